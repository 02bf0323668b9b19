#include "thumbnailremover.h"

#include "appinfo.h"
#include "netreqfile.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

namespace {
constexpr int KeyLength = 32;
constexpr int DefaultBatchInterval = 10000;
} // namespace

ThumbnailRemover::ThumbnailRemover(QObject* parent) : QThread(parent)
{
    _wakeTimer = new QTimer(this);
    _wakeTimer->setSingleShot(true);
    _wakeTimer->setTimerType(Qt::PreciseTimer);
    _wakeTimer->setInterval(DefaultBatchInterval);
    connect(_wakeTimer, &QTimer::timeout, this, &ThumbnailRemover::beginWork);
    // Without an absolute cache folder "thumbs/" would name a folder below
    // whatever the working folder happens to be: nothing is deleted then.
    const QString cache = AppInfo::cachelocation;
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache))
        _folder = QDir::cleanPath(cache + QStringLiteral("/thumbs"));
    start();
}

ThumbnailRemover::~ThumbnailRemover()
{
    // Connected before the stop request so the end of the thread cannot slip
    // by between the request and the wait below.
    QEventLoop loop;
    connect(this, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    {
        // Set and wake under the mutex: the thread tests _stop and goes to
        // sleep under the same mutex, so the wake-up cannot fall between.
        QMutexLocker lock(&_mutex);
        _stop = true;
        _wake.wakeAll();
    }
    _wakeTimer->stop();
    if (!isFinished())
        loop.exec();
    wait();
}

QString ThumbnailRemover::thumbnailKey(const NetReqFile& item)
{
    if (item.isNull())
        return QString();
    return QString::fromLatin1(item.userData("MD5").toByteArray());
}

void ThumbnailRemover::add(const NetReqFileList& items)
{
    QStringList keys;
    for (const NetReqFile& item : items) {
        const QString key = thumbnailKey(item);
        if (!key.isEmpty())
            keys << key;
    }
    {
        QMutexLocker lock(&_mutex);
        _pending << keys;
    }
    // A running timer is left alone: the first removal of a batch fixes when
    // the batch is handled.
    if (!_wakeTimer->isActive())
        _wakeTimer->start();
}

void ThumbnailRemover::add(const NetReqFile& item)
{
    add(NetReqFileList(QList<NetReqFile>{item}));
}

void ThumbnailRemover::setBatchInterval(int msec)
{
    _wakeTimer->setInterval(msec);
}

int ThumbnailRemover::batchInterval() const
{
    return _wakeTimer->interval();
}

int ThumbnailRemover::batchTimeLeft() const
{
    return _wakeTimer->isActive() ? _wakeTimer->remainingTime() : -1;
}

void ThumbnailRemover::beginWork()
{
    QMutexLocker lock(&_mutex);
    if (!_pending.isEmpty()) {
        _due = true;
        _wake.wakeAll();
    }
}

void ThumbnailRemover::run()
{
    for (;;) {
        _working.clear();
        {
            // The stop request and the batch timer set their flag and wake
            // under this mutex, and the flags are tested under it too: a
            // wake-up cannot fall between the test and the sleep.
            QMutexLocker lock(&_mutex);
            while (!_due && !_stop)
                _wake.wait(&_mutex);
            _due = false;
            _working.swap(_pending);
            // Once stopping, passes go on while items keep arriving; the
            // first empty one ends the thread.
            if (_working.isEmpty() && _stop)
                return;
        }
        if (!_folder.isEmpty())
            removeThumbnails(_folder, _working);
    }
}

void ThumbnailRemover::removeThumbnails(const QString& folder, const QStringList& keys)
{
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    if (wanted.isEmpty())
        return;
    _walks.fetchAndAddRelease(1);
    // Only the plain files directly in the thumbnail folder are candidates;
    // the key is compared with their names and never becomes part of a path,
    // so whatever an item's key holds cannot reach outside the folder.
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (wanted.contains(it.fileName().left(KeyLength)))
            QFile::remove(path);
    }
}
