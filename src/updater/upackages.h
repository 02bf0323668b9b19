#pragma once

#include "version.h"

#include <QByteArray>
#include <QFileDevice>
#include <QMap>
#include <QString>

// The package list in memory: packages by name, each with its files by name.
// The list owns its packages and each package its files.

class UFile
{
public:
    QString name;
    QByteArray sha1;
    QByteArray sha256; // optional second digest, checked when given
    bool downloaded = false;
    bool uptodate = false;
    bool offline = false;
    bool restart = false;
    bool updater = false;     // a companion file of the installer
    bool updaterExec = false; // the installer program itself
    bool remove = false;
    bool compressedFirst = true;
    bool symlink = false;
    bool exec = false;
    QString privileges = QStringLiteral("admin");
    qint64 size = 0;
    qint64 gzSize = 0;
    QString source;
    QString target;
    QFileDevice::Permissions mode;

    bool needsDownload() const;
    // The attribute's octal-looking digits read as hexadecimal nibbles, the
    // user nibble copied to the owner's; group and other never get write.
    void setFileMode(const QString& text);
};

class UPackage
{
public:
    UPackage() = default;
    UPackage(const QString& name, const Version& version) : name(name), version(version) {}
    ~UPackage() { deleteAll(); }
    UPackage(const UPackage&) = delete;
    UPackage& operator=(const UPackage&) = delete;

    QMap<QString, UFile*> files;
    QString name;
    Version version;
    bool downloaded = false;
    bool complete = false;
    bool remove = false;
    qint64 downloadSize = 0;
    QMap<QString, QString> descriptions;
    QString priority;
    QString status;
    Version installedVersion;

    UFile* file(const QString& name) const { return files.value(name); }
    // Takes ownership; an entry of the same name is freed.
    void addFile(UFile* file);
    void deleteAll();
    qint64 countDownloadSize();
    QString description() const;
};

class UPackages
{
public:
    UPackages() = default;
    ~UPackages() { deleteAll(); }
    UPackages(const UPackages&) = delete;
    UPackages& operator=(const UPackages&) = delete;

    QMap<QString, UPackage*> packages;
    qint64 downloadSize = 0;
    Version release;

    UPackage* package(const QString& name) const { return packages.value(name); }
    void addPackage(UPackage* package);
    void deleteAll();
    qint64 countDownloadSize();
    bool isEmpty() const { return packages.isEmpty(); }
};
