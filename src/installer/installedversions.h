#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QSet>
#include <QString>

#include "safefile.h"

// The installer's side of the package list: it records which package
// versions are installed (only packages whose files are on disk as the list
// describes them) and reads the digests the list gives each file.
namespace InstalledVersions {

// True when the package element already has a "status" child.
bool hasInstalledVersion(const QDomElement& package);
// Verifies the package's files under the installation folder and, when
// they all match, records the package's version as installed. False only
// for a package element without any child node.
bool checkPackageInstalledVersion(QDomDocument& document, QDomElement& package, const QString& installation);
// Sets state "installed" and the package's own version on its first
// "status" child (made when missing). Always true.
bool setPackageInstalledVersion(QDomDocument& document, QDomElement& package);

// Records the installed versions in the list's bytes. False (and `out`
// untouched) for a malformed list, a root other than "upackages" or a
// package without children; true with `out` unchanged when any package
// already carries a status.
bool setInstalledVersions(const QByteArray& list, const QString& installation, QByteArray* out);

// The digests the list gives each file, by its path under the installation
// folder (which ends in "/"), over every package and every domain.
QHash<QString, SafeFile::Digests> fileDigests(const QByteArray& list, const QString& installation);

// What a verified list lets an update do, by paths under the installation
// folder (which ends in "/"), over every package and every domain.
struct Permissions
{
    QHash<QString, SafeFile::Digests> digests; // files the update brings
    QHash<QString, QSet<QString>> copies;      // destination -> installed sources
    QHash<QString, QSet<QString>> links;       // destination -> link targets
    QSet<QString> commands;                    // files run after installation
    QSet<QString> removals;                    // files and folders removed
};
Permissions permissions(const QByteArray& list, const QString& installation);

} // namespace InstalledVersions
