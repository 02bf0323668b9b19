// Reading the package list and recording installed versions in it.
#include "uupdater.h"

#include "appinfo.h"
#include "upackagelist.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

// Both parse helpers forward straight to UPackageList and touch no state of the updater.
UFile* UUpdater::parseFileInPackagesXml(const QDomElement& e)
{
    return UPackageList::parseFile(e);
}

UPackage* UUpdater::parsePackageInPackagesXml(const QDomElement& e)
{
    return UPackageList::parsePackage(e);
}

// Empty or unreadable paths give false before any parsing.
bool UUpdater::parsePackagesXml(const QString& path, UPackages* target)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    return parsePackagesData(f.readAll(), target);
}

bool UUpdater::parsePackagesData(const QByteArray& data, UPackages* target)
{
    // A null target reads into the updater's own _packages.
    UPackages* list = target ? target : &_packages;
    // Release notes are gathered for the updater's own list, or for another list only while
    // _changeLog is still empty.
    const bool withNotes = list == &_packages || _changeLog.isEmpty();
    QMap<QString, UUpdaterChangeLog> notes;
    if (!UPackageList::read(data, _serviceDomain, list, withNotes ? &notes : nullptr))
        return false;
    // A language key already present has its tree replaced; localeChanged runs only when new notes
    // arrived.
    if (!notes.isEmpty()) {
        for (auto it = notes.cbegin(); it != notes.cend(); ++it)
            _changeLogs.insert(it.key(), it.value());
        localeChanged(QString());
    }

    // The status file: name, (unread), status text, separated by TABs.
    QFile status(AppInfo::applocation + QStringLiteral("status"));
    // A missing status file leaves the list as read and still returns true.
    if (!AppInfo::applocation.isEmpty() && status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            // trimmed drops the line end and SkipEmptyParts drops empty fields, so the
            // TAB-separated line foo, 0, installed gives three fields and sets the status of
            // package foo to installed; shorter lines and unknown names are skipped.
            const QStringList fields =
                QString::fromUtf8(status.readLine()).trimmed().split(QLatin1Char('\t'), Qt::SkipEmptyParts);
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

// The package is found by the element's name attribute in _packages; an unknown one gives a
// warning and false, which stops setInstalledVersions before anything is written.
bool UUpdater::setPackageInstalledVersion(QDomDocument& doc, QDomElement& pe)
{
    const QString name = pe.attribute(QStringLiteral("name"));
    const UPackage* p = _packages.package(name);
    if (!p) {
        qWarning() << "uupdater:"
                   << "No package" << name;
        return false;
    }
    // An existing status child is reused, so repeated runs add no second one; a new one goes first
    // among the children.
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
    if (!UPackageList::readDocument(f.readAll(), &doc))
        return false;
    f.close();
    const QDomElement root = doc.documentElement();
    // Packages are the top-level package elements plus those in the domain element named after
    // _serviceDomain; other domains are left unchanged.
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
    // QSaveFile replaces the file only on commit, so a failed write keeps the old list.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(doc.toByteArray(1));
    return out.commit();
}
