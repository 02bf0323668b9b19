// Reading the package list format.
#include "upackagelist.h"

#include <QDebug>
#include <QDir>

namespace {

// A path of the list stays a plain relative path: no control characters
// (a TAB or line end would add lines to the hand-over), nothing absolute,
// no "..", nothing that cleaning would change.
bool isSafeRelativePath(const QString& path)
{
    // A leading slash would make the path absolute; a backslash is refused outright.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : path) {
        // Below 0x20 covers TAB, LF and CR; the category test also catches Unicode control
        // characters above 0x7f.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    // Cleaning changes "a//b", "a/./b", "a/../b" and "a/", so each of these is refused here.
    if (QDir::cleanPath(path) != path)
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    // Cleaning leaves ".", ".." and "../x" unchanged, so those are caught by looking at each path
    // segment.
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."));
}

// A 32-bit signed decimal; anything else counts as 0.
qint64 readSize(const QDomElement& e, const QString& name)
{
    bool ok = false;
    // toInt fails above 2^31-1 or on anything non-numeric, so a value such as "3000000000" reads
    // as 0.
    const int v = e.attribute(name).toInt(&ok);
    return ok ? v : 0;
}

} // namespace

bool UPackageList::readDocument(const QByteArray& data, QDomDocument* doc)
{
    // The document is parsed without namespace processing, so tag names are compared exactly as
    // written.
    if (!doc->setContent(data, false))
        return false;
    return doc->documentElement().tagName() == QLatin1String("upackages");
}

UFile* UPackageList::parseFile(const QDomElement& e)
{
    if (e.isNull())
        return nullptr;
    const QString name = e.attribute(QStringLiteral("name"));
    // The name is checked before anything is allocated, so a refused entry costs nothing to undo.
    if (name.isEmpty() || !isSafeRelativePath(name))
        return nullptr;
    auto* f = new UFile;
    f->name = name;
    if (e.tagName() == QLatin1String("symlink")) {
        f->symlink = true;
        // A symlink gets a target but no digests or sizes, and needsDownload never asks to fetch
        // it.
        f->target = e.attribute(QStringLiteral("target"));
    } else {
        f->sha1 = e.attribute(QStringLiteral("sha1")).toLatin1();
        f->sha256 = e.attribute(QStringLiteral("sha256")).toLatin1();
        f->size = readSize(e, QStringLiteral("size"));
        f->gzSize = readSize(e, QStringLiteral("gzSize"));
    }
    // Only the exact text "true" sets a flag; "1" or "True" leave it false.
    const auto isTrue = [&](const char* attr) {
        return e.attribute(QLatin1String(attr)) == QLatin1String("true");
    };
    f->offline = isTrue("offline");
    f->restart = isTrue("restart");
    // "updater" has three states: "true" marks a companion file, "exec" the installer program, and
    // any other value neither.
    const QString updater = e.attribute(QStringLiteral("updater"));
    f->updater = updater == QLatin1String("true");
    f->updaterExec = updater == QLatin1String("exec");
    // Without the attribute, the UFile default "admin" stays.
    if (e.hasAttribute(QStringLiteral("privileges")))
        f->privileges = e.attribute(QStringLiteral("privileges"));
    if (e.hasAttribute(QStringLiteral("mode")))
        f->setFileMode(e.attribute(QStringLiteral("mode")));
    f->remove = isTrue("remove");
    f->source = e.attribute(QStringLiteral("source"));
    f->exec = isTrue("exec");
    // source and target are checked last; on failure the partly filled entry is freed, so the
    // caller gets either a whole entry or null.
    if ((!f->source.isEmpty() && !isSafeRelativePath(f->source)) ||
        (!f->target.isEmpty() && !isSafeRelativePath(f->target))) {
        delete f;
        return nullptr;
    }
    return f;
}

UPackage* UPackageList::parsePackage(const QDomElement& e)
{
    // A package without a name is refused before anything is allocated.
    if (e.isNull() || e.attribute(QStringLiteral("name")).isEmpty())
        return nullptr;
    auto* p =
        new UPackage(e.attribute(QStringLiteral("name")), Version(e.attribute(QStringLiteral("version"))));
    p->remove = e.attribute(QStringLiteral("remove")) == QLatin1String("true");
    const QString priority = e.attribute(QStringLiteral("priority"));
    if (!priority.isEmpty())
        p->priority = priority;
    // Children other than file, symlink and status are ignored.
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("file") || tag == QLatin1String("symlink")) {
            UFile* f = parseFile(c);
            // One bad file drops the whole package; deleting p also frees the files already added
            // to it.
            if (!f) {
                qWarning() << "uupdater:"
                           << "File parse failed in package" << p->name;
                delete p;
                return nullptr;
            }
            // addFile frees any earlier entry of the same name, so the later duplicate wins.
            p->addFile(f);
        } else if (tag == QLatin1String("status")) {
            // Only a status whose state is "installed" records a version; any other state leaves
            // installedVersion empty.
            if (c.attribute(QStringLiteral("state")) == QLatin1String("installed"))
                p->installedVersion = Version(c.attribute(QStringLiteral("version")));
        }
    }
    return p;
}

bool UPackageList::read(const QByteArray& data, const QString& domain, UPackages* list,
                        QMap<QString, UUpdaterChangeLog>* notes)
{
    QDomDocument doc;
    if (!readDocument(data, &doc))
        return false;
    const QDomElement root = doc.documentElement();
    bool releaseSeen = false;
    // Top-level children are read in document order, and addPackage lets a later package of the
    // same name replace an earlier one, including one from a domain.
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("package")) {
            // A broken package is skipped with a warning, and reading goes on; read still returns
            // true.
            if (UPackage* p = parsePackage(c))
                list->addPackage(p);
            else
                qWarning() << "uupdater:"
                           << "Package parse failed";
        } else if (tag == QLatin1String("domain")) {
            // An empty domain means no domain's packages are read at all.
            if (domain.isEmpty() || c.attribute(QStringLiteral("name")) != domain)
                continue;
            // Only direct "package" children of the matching domain count.
            for (QDomElement pe = c.firstChildElement(QStringLiteral("package")); !pe.isNull();
                 pe = pe.nextSiblingElement(QStringLiteral("package"))) {
                if (UPackage* p = parsePackage(pe))
                    list->addPackage(p);
                else
                    qWarning() << "uupdater:"
                               << "Package parse failed in domain" << domain;
            }
        } else if (tag == QLatin1String("changelog") && notes) {
            // A second changelog for the same language replaces the first.
            notes->insert(c.attribute(QStringLiteral("lang")), UUpdaterChangeLog::fromElement(c));
        } else if (tag == QLatin1String("release") && !releaseSeen) {
            releaseSeen = true;
            const QString v = c.attribute(QStringLiteral("version"));
            if (!v.isEmpty())
                list->release = Version(v);
        }
    }
    // Sizes are totalled once every package is in. read fails only on an unreadable document or a
    // wrong root, never because packages were skipped.
    list->countDownloadSize();
    return true;
}
