/*
 * Holds the package list in memory. UPackages owns UPackage objects by name, each package owns its
 * UFile entries by name, and adding under a name already present frees the old entry. Download
 * sizes roll up: each file still to fetch adds its compressed or plain size to its package, and
 * each package that is neither downloaded nor complete adds to the list's total.
 */
#include "upackages.h"

#include <QLocale>

bool UFile::needsDownload() const
{
    // A file with a source is made from another installed file, not fetched.
    if (downloaded || uptodate || remove || !source.isEmpty())
        return false;
    return !symlink;
}

void UFile::setFileMode(const QString& text)
{
    bool ok = false;
    const uint bits = text.toUInt(&ok, 16);
    if (!ok) {
        mode = QFileDevice::Permissions();
        return;
    }
    // The file is installed with root's rights for everyone to run: nobody
    // but its owner may ever change it, whatever the list asks.
    uint flags = bits & 0x777 & ~uint(0x22);
    flags |= (bits & 0x700) << 4;
    mode = QFileDevice::Permissions(int(flags));
}

void UPackage::addFile(UFile* f)
{
    if (!f)
        return;
    delete files.take(f->name);
    files.insert(f->name, f);
}

void UPackage::deleteAll()
{
    qDeleteAll(files);
    files.clear();
}

qint64 UPackage::countDownloadSize()
{
    qint64 sum = 0;
    for (const UFile* f : qAsConst(files)) {
        if (f->needsDownload())
            sum += f->compressedFirst ? f->gzSize : f->size;
    }
    downloadSize = sum;
    return sum;
}

QString UPackage::description() const
{
    const QString locale = QLocale().name();
    if (descriptions.contains(locale))
        return descriptions.value(locale);
    return descriptions.value(QString());
}

void UPackages::addPackage(UPackage* p)
{
    if (!p)
        return;
    delete packages.take(p->name);
    packages.insert(p->name, p);
}

void UPackages::deleteAll()
{
    qDeleteAll(packages);
    packages.clear();
    downloadSize = 0;
}

qint64 UPackages::countDownloadSize()
{
    qint64 sum = 0;
    for (UPackage* p : qAsConst(packages)) {
        if (!p->downloaded && !p->complete)
            sum += p->countDownloadSize();
    }
    downloadSize = sum;
    return sum;
}
