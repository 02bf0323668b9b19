/*
 * Reads the package list XML, with root "upackages" and packages either at the top or inside
 * "domain" elements, and derives two kinds of result. One is a copy of the list where a "status"
 * element marks each package whose checked files are on disk with matching SHA-1. The other is a
 * set of digests, copies, links, commands and removals keyed by the installation folder plus each
 * file's relative name. Each public entry parses the bytes again through readRoot, and all of them
 * walk packages in the same order through packageElements. Names that fail plainRelative are
 * skipped throughout.
 */
#include "installedversions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace InstalledVersions {

namespace {

// Every package element: those at the top and those of every domain.
QList<QDomElement> packageElements(const QDomElement& root)
{
    // Only direct children of the root and of a top-level domain are visited; a package nested
    // deeper is not returned.
    QList<QDomElement> out;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("package"))
            out << e;
        else if (e.tagName() == QLatin1String("domain"))
            for (QDomElement p = e.firstChildElement(QStringLiteral("package")); !p.isNull();
                 p = p.nextSiblingElement(QStringLiteral("package")))
                out << p;
    }
    return out;
}

bool readRoot(const QByteArray& list, QDomDocument* doc)
{
    // Namespace processing is off, so tag names compare exactly as written, prefixes included.
    if (!doc->setContent(list, false))
        return false;
    return doc->documentElement().tagName() == QLatin1String("upackages");
}

// A file name of the list is a plain relative path; anything else never
// names a file of the installation.
bool plainRelative(const QString& name)
{
    // For example "/etc/passwd" and "" are refused before any further check.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    // No control characters: a TAB or a line end cannot stand in a line of
    // the hand-over list, so such a name never names a file there.
    for (const QChar c : name) {
        // Both ASCII controls (including DEL) and any character of the Unicode control category,
        // such as U+0085, are rejected.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    // Splitting on "/" rejects "a//b", a trailing "/", and any "." or ".." part; for example
    // "bin/../x" fails, so installation + name cannot step out of the folder by its spelling.
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

QByteArray sha1OfFile(const QString& path)
{
    // Only a regular file has a digest; nothing at that name may hold us.
    QString error;
    // A negative descriptor gives an empty digest, which never equals the non-empty digest a
    // caller wants, so the file counts as not matching.
    const int fd = SafeFile::openRegular(path, 0, &error);
    if (fd < 0)
        return QByteArray();
    QFile f;
    // With AutoCloseHandle the descriptor is closed together with f; it is closed by hand only
    // when open failed and f never took it.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(64 * 1024);
        // A failed read returns an empty digest instead of the hash of a partial file.
        if (chunk.isEmpty())
            return QByteArray();
        hash.addData(chunk);
    }
    // The hex is lowercase, and callers compare it byte for byte, so an uppercase "sha1" attribute
    // never matches.
    return hash.result().toHex();
}

} // namespace

bool hasInstalledVersion(const QDomElement& package)
{
    return !package.firstChildElement(QStringLiteral("status")).isNull();
}

bool setPackageInstalledVersion(QDomDocument& document, QDomElement& package)
{
    QDomElement status = package.firstChildElement(QStringLiteral("status"));
    if (status.isNull()) {
        status = document.createElement(QStringLiteral("status"));
        package.insertBefore(status, package.firstChild());
    }
    status.setAttribute(QStringLiteral("state"), QStringLiteral("installed"));
    status.setAttribute(QStringLiteral("version"), package.attribute(QStringLiteral("version")));
    return true;
}

bool checkPackageInstalledVersion(QDomDocument& document, QDomElement& package, const QString& installation)
{
    // An empty package is the only false result, and it makes setInstalledVersions fail for the
    // whole list.
    if (!package.hasChildNodes())
        return false;
    for (QDomElement f = package.firstChildElement(QStringLiteral("file")); !f.isNull();
         f = f.nextSiblingElement(QStringLiteral("file"))) {
        const QByteArray want = f.attribute(QStringLiteral("sha1")).toLatin1();
        // Files marked for removal or without a "sha1" are not checked, so a package made only of
        // such files still gets a status.
        if (f.attribute(QStringLiteral("remove")) == QLatin1String("true") || want.isEmpty())
            continue;
        const QString name = f.attribute(QStringLiteral("name"));
        if (!plainRelative(name) || sha1OfFile(installation + name) != want)
            return true; // not installed as listed: no status, no error
    }
    return setPackageInstalledVersion(document, package);
}

bool setInstalledVersions(const QByteArray& list, const QString& installation, QByteArray* out)
{
    QDomDocument doc;
    if (!readRoot(list, &doc))
        return false;
    const QList<QDomElement> packages = packageElements(doc.documentElement());
    for (const QDomElement& p : packages) {
        // A status anywhere means the list has already been processed; its bytes are handed back
        // as they were and nothing is checked.
        if (hasInstalledVersion(p)) {
            *out = list;
            return true;
        }
    }
    for (QDomElement p : packages) {
        if (!checkPackageInstalledVersion(doc, p, installation))
            return false;
    }
    *out = doc.toByteArray(1);
    return true;
}

QHash<QString, SafeFile::Digests> fileDigests(const QByteArray& list, const QString& installation)
{
    QHash<QString, SafeFile::Digests> out;
    QDomDocument doc;
    if (!readRoot(list, &doc))
        return out;
    for (const QDomElement& p : packageElements(doc.documentElement())) {
        for (QDomElement f = p.firstChildElement(QStringLiteral("file")); !f.isNull();
             f = f.nextSiblingElement(QStringLiteral("file"))) {
            const QString name = f.attribute(QStringLiteral("name"));
            if (!plainRelative(name))
                continue;
            const QByteArray sha1 = f.attribute(QStringLiteral("sha1")).toLatin1();
            const QByteArray sha256 = f.attribute(QStringLiteral("sha256")).toLatin1();
            // Indexing creates an entry even when both attributes are empty; a path listed in
            // several packages or domains collects every digest given for it.
            SafeFile::Digests& d = out[installation + name];
            if (!sha1.isEmpty())
                d.sha1.insert(sha1);
            if (!sha256.isEmpty())
                d.sha256.insert(sha256);
        }
    }
    return out;
}

Permissions permissions(const QByteArray& list, const QString& installation)
{
    Permissions out;
    // The digests come from a parse of their own; on a malformed list both it and the loop below
    // give empty results.
    out.digests = fileDigests(list, installation);
    QDomDocument doc;
    if (!readRoot(list, &doc))
        return out;
    const auto isTrue = [](const QDomElement& e, const char* name) {
        return e.attribute(QLatin1String(name)) == QLatin1String("true");
    };
    for (const QDomElement& p : packageElements(doc.documentElement())) {
        // Every child element is visited, and only "file" and "symlink" are used.
        for (QDomElement f = p.firstChildElement(); !f.isNull(); f = f.nextSiblingElement()) {
            const bool link = f.tagName() == QLatin1String("symlink");
            if (!link && f.tagName() != QLatin1String("file"))
                continue;
            const QString name = f.attribute(QStringLiteral("name"));
            const QString source = f.attribute(QStringLiteral("source"));
            // A non-empty source has to pass the same test as the name, because it too is joined
            // to the installation folder.
            if (!plainRelative(name) || (!source.isEmpty() && !plainRelative(source)))
                continue;
            const QString destination = installation + name;
            // A removal is recorded even for an entry without a source, which the check just below
            // then skips.
            if (isTrue(f, "remove"))
                out.removals.insert(destination);
            if (source.isEmpty())
                continue;
            if (link)
                out.links[destination].insert(f.attribute(QStringLiteral("target")));
            else
                out.copies[destination].insert(installation + source);
            // "exec" counts only for entries that have a source, since source-less ones stopped
            // above.
            if (isTrue(f, "exec"))
                out.commands.insert(destination);
        }
    }
    return out;
}

} // namespace InstalledVersions
