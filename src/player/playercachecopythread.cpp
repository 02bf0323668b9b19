#include "playercachecopythread.h"

#include "bdebug.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

std::function<void(PlayerCacheCopyThread*, int)> g_fileMovedHook;

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

void PlayerCacheCopyThread::setFileMovedHook(std::function<void(PlayerCacheCopyThread*, int)> hook)
{
    g_fileMovedHook = std::move(hook);
}

PlayerCacheCopyThread::PlayerCacheCopyThread(const QString& source, const QString& target,
                                             const qint64& total, const PlayerCacheTable& entries)
    : QThread(nullptr), _source(source), _target(target), _entries(entries), _total(total)
{
}

bool PlayerCacheCopyThread::moveOne(const QString& from, const QString& to, bool* renamed)
{
    *renamed = false;
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        const QString aside = QStringLiteral("%1/.%2.vkreplaced").arg(_target, fileNameOf(to));
        if (QFileInfo::exists(aside) ||
            ::rename(QFile::encodeName(to).constData(), QFile::encodeName(aside).constData()) != 0)
            return false;
        _setAside.append(qMakePair(aside, to));
    }
    // The system's own rename: it fails across volumes, where Qt's would
    // fall back to copying and removing the source at once.
    *renamed = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    if (*renamed)
        return true;
    // Another volume: rename cannot cross it.
    return QFile::copy(from, to);
}

void PlayerCacheCopyThread::run()
{
    QList<Pair> renamed;
    QList<Pair> copied;
    bool failed = false;
    // An index of partial files records no sizes: progress then counts files.
    const bool bySize = _total > 0;
    const qint64 whole = bySize ? _total : qint64(_entries.size());
    qint64 done = 0;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (_abort.load())
            break;
        const QString from = it->path;
        const QString to = QStringLiteral("%1/%2").arg(_target, fileNameOf(from));
        bool byRename = false;
        if (!moveOne(from, to, &byRename)) {
            bDebug(4) << "PlayerCacheCopyThread: cannot move" << fileNameOf(from);
            failed = true;
            break;
        }
        (byRename ? renamed : copied).append(qMakePair(from, to));
        done += bySize ? it->size : 1;
        if (whole > 0)
            emit progressPercent(int(done * 100 / whole));
        if (g_fileMovedHook)
            g_fileMovedHook(this, renamed.size() + copied.size());
    }

    const QString indexFrom = _source + QLatin1String("/") + QLatin1String(PlayerCacheIndex::indexFileName);
    const QString indexTo = _target + QLatin1String("/") + QLatin1String(PlayerCacheIndex::indexFileName);
    if (QFileInfo::exists(indexFrom)) {
        bool byRename = false;
        if (moveOne(indexFrom, indexTo, &byRename))
            (byRename ? renamed : copied).append(qMakePair(indexFrom, indexTo));
        else
            failed = true;
    }

    if (_abort.load() || failed) {
        rollBack(renamed, copied);
        emit errFinished();
        return;
    }
    // Only what reached the target leaves the source: a copied file now has
    // its twin there, complete. The copied index stays; the caller rewrites
    // both. What the moved files replaced goes only now.
    for (const Pair& p : qAsConst(copied)) {
        if (p.first != indexFrom)
            QFile::remove(p.first);
    }
    for (const Pair& p : qAsConst(_setAside))
        QFile::remove(p.first);
    emit progressPercent(100);
    emit succFinished();
}

void PlayerCacheCopyThread::rollBack(const QList<Pair>& renamed, const QList<Pair>& copied)
{
    // The target goes only once the source is back: a file that cannot be
    // returned stays in the new folder rather than nowhere.
    for (const Pair& p : copied) {
        // A copy never overwrites: a source still in place stays untouched.
        QFile::copy(p.second, p.first);
        if (QFileInfo::exists(p.first))
            QFile::remove(p.second);
    }
    for (const Pair& p : renamed) {
        // Never over a file that came back into the source folder meanwhile.
        if (!QFileInfo::exists(p.first))
            ::rename(QFile::encodeName(p.second).constData(), QFile::encodeName(p.first).constData());
        if (QFileInfo::exists(p.first))
            QFile::remove(p.second);
    }
    // What stood in the target folder before comes back as it was.
    for (const Pair& p : qAsConst(_setAside)) {
        if (!QFileInfo::exists(p.second))
            ::rename(QFile::encodeName(p.first).constData(), QFile::encodeName(p.second).constData());
    }
}
