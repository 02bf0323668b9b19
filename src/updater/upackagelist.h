#pragma once

#include "upackages.h"
#include "uupdaterchangelog.h"

#include <QByteArray>
#include <QDomDocument>
#include <QMap>
#include <QString>

// The package list format, read into UPackages.
namespace UPackageList {

// A well-formed document whose root is "upackages".
bool readDocument(const QByteArray& data, QDomDocument* doc);
// A "package" element; null when it or one of its files is invalid.
UPackage* parsePackage(const QDomElement& element);
// A "file" or "symlink" element; null without a name or with a path that
// is not a plain relative one.
UFile* parseFile(const QDomElement& element);
// Adds the packages (and those of the domain of that name) to the list and
// sets its release; release notes by language go to `notes` when given.
bool read(const QByteArray& data, const QString& domain, UPackages* list,
          QMap<QString, UUpdaterChangeLog>* notes = nullptr);

} // namespace UPackageList
