// Moving the media cache to another folder.
#include "bmessagebox.h"
#include "bsysinfo.h"
#include "copyprogressdialog.h"
#include "numbers.h"
#include "playercache.h"
#include "playercachecopythread.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <algorithm>

namespace {

QString folderPath(const QString& dir)
{
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(dir));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString indexIn(const QString& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(PlayerCacheIndex::indexFileName);
}

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool sameFolder(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The first file in the folder that the move would replace and that is not
// the cache's own; empty when there is none.
QString foreignFileIn(const QString& folder, const PlayerCacheTable& moving)
{
    PlayerCacheTable own;
    PlayerCacheIndex::readCacheFile(indexIn(folder), &own);
    QSet<QString> ownPaths;
    for (const PlayerCachedFileInfo& e : qAsConst(own))
        ownPaths.insert(fileNameOf(e.path));
    QStringList names{QLatin1String(PlayerCacheIndex::indexFileName)};
    for (const PlayerCachedFileInfo& e : moving)
        names << fileNameOf(e.path);
    for (const QString& name : qAsConst(names)) {
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo fi(path);
        if (!fi.exists() && !fi.isSymLink())
            continue;
        const bool index = name == QLatin1String(PlayerCacheIndex::indexFileName);
        if (fi.isSymLink() || !fi.isFile())
            return path;
        if (index ? !PlayerCacheIndex::isIndexFile(path) : !ownPaths.contains(name))
            return path;
    }
    return QString();
}

} // namespace

bool PlayerCache::mergeCache(const QString& oldDir, const QString& newDir)
{
    const QString oldFolder = folderPath(oldDir);
    const QString newFolder = folderPath(newDir);
    PlayerCacheTable oldTable, newTable;
    qint64 oldTotal = 0, newTotal = 0;
    PlayerCacheIndex::readCacheFile(indexIn(oldFolder), &oldTable, &oldTotal);
    PlayerCacheIndex::readCacheFile(indexIn(newFolder), &newTable, &newTotal);
    if (oldTable.isEmpty())
        return true;

    if (!moveCache(oldDir, newDir)) {
        PlayerCacheIndex::saveCacheFile(indexIn(oldFolder), oldTable);
        if (!newTable.isEmpty())
            PlayerCacheIndex::saveCacheFile(indexIn(newFolder), newTable);
        return false;
    }

    // The moved entries live in the new folder now; one whose file did not
    // come along is no cache file any more.
    for (auto it = oldTable.begin(); it != oldTable.end();) {
        it->path = newFolder + QLatin1Char('/') + fileNameOf(it->path);
        if (QFileInfo::exists(it->path))
            ++it;
        else
            it = oldTable.erase(it);
    }
    PlayerCacheTable& larger = oldTable.size() > newTable.size() ? oldTable : newTable;
    const PlayerCacheTable& smaller = oldTable.size() > newTable.size() ? newTable : oldTable;
    for (auto it = smaller.cbegin(); it != smaller.cend(); ++it)
        larger.insert(it.key(), it.value());

    _cachedFiles = larger;
    _totalCacheSize = 0;
    QList<PlayerCachedFileInfo> byAccess;
    for (auto it = _cachedFiles.cbegin(); it != _cachedFiles.cend(); ++it) {
        _totalCacheSize += it->size;
        byAccess.append(it.value());
    }
    std::stable_sort(byAccess.begin(), byAccess.end());
    _accessOrder.clear();
    for (const PlayerCachedFileInfo& entry : qAsConst(byAccess))
        _accessOrder.append(entry.fileId);
    _loaded = true;
    trim(newFolder);
    PlayerCacheIndex::saveCacheFile(indexIn(newFolder), _cachedFiles);
    return true;
}

bool PlayerCache::moveCache(const QString& oldDir, const QString& newDir)
{
    const QString oldFolder = folderPath(oldDir);
    const QString newFolder = folderPath(newDir);
    if (sameFolder(oldFolder, newFolder))
        return false;

    // The songs never go into a folder that others can write: the cache
    // would refuse to work there anyway. (A folder that cannot be made or
    // written fails the move as before.)
    QString why;
    if (QFileInfo(newFolder).isDir() && !isFitFolder(newFolder, &why)) {
        BMessageBox::warning(nullptr, tr("Can't move the cache"), why, QMessageBox::Ok);
        return false;
    }
    // Folders the move makes are the cache's, for the user alone; one that
    // was there keeps its mode (it may be anything of the user's).
    makeFolder(newFolder);
    quint64 freeBytes = 0;
    if (!BSysInfo::getFreeSpace(newFolder, &freeBytes)) {
        BMessageBox::warning(nullptr, tr("Can't read directory resources"),
                             tr("VantorKiv couldn't check free space."), QMessageBox::Ok);
        return false;
    }

    PlayerCacheTable table;
    qint64 total = 0;
    PlayerCacheIndex::readCacheFile(indexIn(oldFolder), &table, &total);

    CopyProgressDialog dialog(tr("Copying cache files in progress..."), nullptr);
    dialog.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    dialog.setProperty("messagebox", QVariant(true));

    if (table.isEmpty()) {
        dialog.setState(CopyProgressDialog::CacheEmpty);
        dialog.exec();
        return true;
    }
    if (total > 0 && quint64(total) > freeBytes) {
        BMessageBox::warning(
            nullptr, tr("Not enough space"),
            tr("You don't have enough space in the directory. You need %1.").arg(humanReadableNumber(total)),
            QMessageBox::Ok);
        return false;
    }

    // Only the cache's own files move: an index entry naming a file
    // elsewhere, or one that is gone, stays behind.
    for (auto it = table.begin(); it != table.end();) {
        if (QFileInfo::exists(it->path) && PlayerCacheIndex::liesDirectlyIn(it->path, oldFolder))
            ++it;
        else
            it = table.erase(it);
    }

    // A file of a cache file's name (or an index) in the new folder is
    // replaced only when it is the cache's own: named by the new folder's
    // index, or that index itself. Anything else is another program's.
    const QString foreign = foreignFileIn(newFolder, table);
    if (!foreign.isEmpty()) {
        BMessageBox::warning(nullptr, tr("Can't move the cache"),
                             tr("The folder already holds a file that is not the player's: %1")
                                 .arg(QDir::toNativeSeparators(foreign)),
                             QMessageBox::Ok);
        return false;
    }

    QPointer<PlayerCacheCopyThread> thread = new PlayerCacheCopyThread(oldFolder, newFolder, total, table);
    connect(thread.data(), &QThread::finished, thread.data(), &QObject::deleteLater);
    emit copyStarted();
    dialog.setState(CopyProgressDialog::Run);
    connect(thread.data(), &PlayerCacheCopyThread::progressPercent, &dialog, &CopyProgressDialog::setValue,
            Qt::QueuedConnection);
    connect(thread.data(), &PlayerCacheCopyThread::succFinished, &dialog,
            &CopyProgressDialog::copySuccFinished, Qt::QueuedConnection);
    connect(thread.data(), &PlayerCacheCopyThread::errFinished, &dialog, &CopyProgressDialog::copyErrFinished,
            Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);

    bool moved;
    if (dialog.exec() == QDialog::Accepted) {
        moved = dialog.state() != CopyProgressDialog::Error;
    } else if (dialog.state() == CopyProgressDialog::Finished) {
        moved = true;
    } else {
        if (thread)
            thread->abort();
        dialog.setState(CopyProgressDialog::Rejected);
        dialog.exec();
        moved = false;
    }
    // The caller rewrites the indexes next: a roll-back still moving them
    // back would undo that, so it ends first.
    if (thread && !thread->isFinished()) {
        QEventLoop loop;
        connect(thread.data(), &QThread::finished, &loop, &QEventLoop::quit);
        if (!thread->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return moved;
}
