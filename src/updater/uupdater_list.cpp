// Reading the package list and recording installed versions in it.
#include "uupdater.h"

#include "appinfo.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// A path of the list stays a plain relative path: no control characters
// (a TAB or line end would add lines to the hand-over), nothing absolute,
// no "..", nothing that cleaning would change.
bool isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    if (QDir::cleanPath(path) != path)
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."));
}

// A 32-bit signed decimal; anything else counts as 0.
qint64 readSize(const QDomElement& e, const QString& name)
{
    bool ok = false;
    const int v = e.attribute(name).toInt(&ok);
    return ok ? v : 0;
}

bool readDocument(const QByteArray& data, QDomDocument* doc)
{
    if (!doc->setContent(data, false))
        return false;
    return doc->documentElement().tagName() == QLatin1String("upackages");
}

} // namespace

UFile* UUpdater::parseFileInPackagesXml(const QDomElement& e)
{
    if (e.isNull())
        return nullptr;
    const QString name = e.attribute(QStringLiteral("name"));
    if (name.isEmpty() || !isSafeRelativePath(name))
        return nullptr;
    auto* f = new UFile;
    f->name = name;
    if (e.tagName() == QLatin1String("symlink")) {
        f->symlink = true;
        f->target = e.attribute(QStringLiteral("target"));
    } else {
        f->sha1 = e.attribute(QStringLiteral("sha1")).toLatin1();
        f->sha256 = e.attribute(QStringLiteral("sha256")).toLatin1();
        f->size = readSize(e, QStringLiteral("size"));
        f->gzSize = readSize(e, QStringLiteral("gzSize"));
    }
    const auto isTrue = [&](const char* attr) { return e.attribute(QLatin1String(attr)) == QLatin1String("true"); };
    f->offline = isTrue("offline");
    f->restart = isTrue("restart");
    const QString updater = e.attribute(QStringLiteral("updater"));
    f->updater = updater == QLatin1String("true");
    f->updaterExec = updater == QLatin1String("exec");
    if (e.hasAttribute(QStringLiteral("privileges")))
        f->privileges = e.attribute(QStringLiteral("privileges"));
    if (e.hasAttribute(QStringLiteral("mode")))
        f->setFileMode(e.attribute(QStringLiteral("mode")));
    f->remove = isTrue("remove");
    f->source = e.attribute(QStringLiteral("source"));
    f->exec = isTrue("exec");
    if ((!f->source.isEmpty() && !isSafeRelativePath(f->source)) ||
        (!f->target.isEmpty() && !isSafeRelativePath(f->target))) {
        delete f;
        return nullptr;
    }
    return f;
}

UPackage* UUpdater::parsePackageInPackagesXml(const QDomElement& e)
{
    if (e.isNull() || e.attribute(QStringLiteral("name")).isEmpty())
        return nullptr;
    auto* p = new UPackage(e.attribute(QStringLiteral("name")), Version(e.attribute(QStringLiteral("version"))));
    p->remove = e.attribute(QStringLiteral("remove")) == QLatin1String("true");
    const QString priority = e.attribute(QStringLiteral("priority"));
    if (!priority.isEmpty())
        p->priority = priority;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("file") || tag == QLatin1String("symlink")) {
            UFile* f = parseFileInPackagesXml(c);
            if (!f) {
                qWarning() << "uupdater:" << "File parse failed in package" << p->name;
                delete p;
                return nullptr;
            }
            p->addFile(f);
        } else if (tag == QLatin1String("status")) {
            if (c.attribute(QStringLiteral("state")) == QLatin1String("installed"))
                p->installedVersion = Version(c.attribute(QStringLiteral("version")));
        }
    }
    return p;
}

bool UUpdater::parsePackagesXml(const QString& path, UPackages* target)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    return parsePackagesData(f.readAll(), target);
}

bool UUpdater::parsePackagesData(const QByteArray& data, UPackages* target)
{
    UPackages* list = target ? target : &_packages;
    const bool withNotes = list == &_packages || _changeLog.isEmpty();
    QDomDocument doc;
    if (!readDocument(data, &doc))
        return false;
    const QDomElement root = doc.documentElement();
    bool releaseSeen = false;
    bool notesRead = false;
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("package")) {
            if (UPackage* p = parsePackageInPackagesXml(c))
                list->addPackage(p);
            else
                qWarning() << "uupdater:" << "Package parse failed";
        } else if (tag == QLatin1String("domain")) {
            if (_serviceDomain.isEmpty() || c.attribute(QStringLiteral("name")) != _serviceDomain)
                continue;
            for (QDomElement pe = c.firstChildElement(QStringLiteral("package")); !pe.isNull();
                 pe = pe.nextSiblingElement(QStringLiteral("package"))) {
                if (UPackage* p = parsePackageInPackagesXml(pe))
                    list->addPackage(p);
                else
                    qWarning() << "uupdater:" << "Package parse failed in domain" << _serviceDomain;
            }
        } else if (tag == QLatin1String("changelog") && withNotes) {
            _changeLogs.insert(c.attribute(QStringLiteral("lang")), UUpdaterChangeLog::fromElement(c));
            notesRead = true;
        } else if (tag == QLatin1String("release") && !releaseSeen) {
            releaseSeen = true;
            const QString v = c.attribute(QStringLiteral("version"));
            if (!v.isEmpty())
                list->release = Version(v);
        }
    }
    if (withNotes && notesRead)
        localeChanged(QString());
    list->countDownloadSize();

    // The status file: name, (unread), status text, separated by TABs.
    QFile status(AppInfo::applocation + QStringLiteral("status"));
    if (!AppInfo::applocation.isEmpty() && status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QStringList fields = QString::fromUtf8(status.readLine())
                                           .trimmed()
                                           .split(QLatin1Char('\t'), Qt::SkipEmptyParts);
            if (fields.size() < 3)
                continue;
            if (UPackage* p = list->package(fields.at(0))) {
                if (!fields.at(2).isEmpty())
                    p->status = fields.at(2);
            }
        }
    }
    return true;
}

bool UUpdater::setPackageInstalledVersion(QDomDocument& doc, QDomElement& pe)
{
    const QString name = pe.attribute(QStringLiteral("name"));
    const UPackage* p = _packages.package(name);
    if (!p) {
        qWarning() << "uupdater:" << "No package" << name;
        return false;
    }
    QDomElement status = pe.firstChildElement(QStringLiteral("status"));
    if (status.isNull()) {
        status = doc.createElement(QStringLiteral("status"));
        pe.insertBefore(status, pe.firstChild());
    }
    status.setAttribute(QStringLiteral("state"), QStringLiteral("installed"));
    status.setAttribute(QStringLiteral("version"), p->installedVersion.text());
    return true;
}

bool UUpdater::setInstalledVersions(const QString& path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    QDomDocument doc;
    if (!readDocument(f.readAll(), &doc))
        return false;
    f.close();
    const QDomElement root = doc.documentElement();
    QList<QDomElement> packages;
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() == QLatin1String("package")) {
            packages.append(c);
        } else if (c.tagName() == QLatin1String("domain") && !_serviceDomain.isEmpty() &&
                   c.attribute(QStringLiteral("name")) == _serviceDomain) {
            for (QDomElement pe = c.firstChildElement(QStringLiteral("package")); !pe.isNull();
                 pe = pe.nextSiblingElement(QStringLiteral("package")))
                packages.append(pe);
        }
    }
    for (QDomElement& pe : packages) {
        if (!setPackageInstalledVersion(doc, pe))
            return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(doc.toByteArray(1));
    return out.commit();
}
