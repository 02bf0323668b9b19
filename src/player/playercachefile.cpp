#include "playercachefile.h"

#include "netfile.h"
#include "netprotokiv.h"
#include "playercachedfileinfo.h"
#include "settings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QStringList PlayerCacheFile::_supportedStreams = {
    QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("flac"),
    QStringLiteral("wav"), QStringLiteral("ac3"), QStringLiteral("dts"), QStringLiteral("wma")};
QHash<QString, qint64> PlayerCacheFile::_requiredStreamLastBytes;
QPointer<NetProtoKiv> PlayerCacheFile::_proto;

namespace {

// Scrambling table, one entry per file position modulo 4. Changing it makes
// every cache file written before unreadable.
const unsigned char XorValues[4] = {0x5A, 0xC3, 0x96, 0x3C};

const char* const kPartialSuffix = ".vrtzpart";
const int kRequestTimeoutMs = 5000;
// Bytes on disk from which a song counts as ready to play.
const qint64 kReadyBytes = 262144;

// The total size that a success answer names: Content-Range's total for a
// part, else the bytes before it plus Content-Length; -1 when unknown.
qint64 answeredTotal(NetFile* request, qint64 offset)
{
    if (request->httpStatus() == 206) {
        const QByteArray range = request->rawHeader("Content-Range");
        const int slash = range.lastIndexOf('/');
        bool ok = false;
        const qint64 total = slash < 0 ? -1 : range.mid(slash + 1).trimmed().toLongLong(&ok);
        if (ok && total >= 0)
            return total;
    }
    if (!request->hasRawHeader("Content-Length"))
        return -1;
    bool ok = false;
    const qint64 length = request->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? offset + length : -1;
}

} // namespace

PlayerCacheFile::PlayerCacheFile(const PlaylistItem& item, const QString& path, QObject* parent)
    : QIODevice(parent), _item(item), _file(new QFile), _path(path)
{
    if (_requiredStreamLastBytes.isEmpty()) {
        _requiredStreamLastBytes.insert(QStringLiteral("ogg"), 8500);
        _requiredStreamLastBytes.insert(QStringLiteral("mp3"), 128);
    }
    const QString ext = item.data(PlaylistItem::ExtensionRole).toString().toLower();
    _tailLength = requiredStreamLastBytes(ext);
    _supportedStream = _supportedStreams.contains(ext);
    _playsWhenComplete =
        PlayerCacheIndex::cacheExtension(item.data(PlaylistItem::ExtensionRole).toString()).isEmpty();
    _partial = path.endsWith(QLatin1String(kPartialSuffix)) || !QFile::exists(path);
    open(ReadOnly);
}

PlayerCacheFile::~PlayerCacheFile()
{
    close();
    if (_tailRequest)
        _tailRequest->disconnect(this);
    delete _file;
}

void PlayerCacheFile::setProtocol(NetProtoKiv* proto)
{
    _proto = proto;
}

NetProtoKiv* PlayerCacheFile::protocol()
{
    return _proto;
}

qint64 PlayerCacheFile::requiredStreamLastBytes(const QString& extension)
{
    if (extension == QLatin1String("ogg"))
        return 8500;
    if (extension == QLatin1String("mp3"))
        return 128;
    return _requiredStreamLastBytes.value(extension, 0);
}

void PlayerCacheFile::scramble(char* data, qint64 count, qint64 position)
{
    qint64 i = 0;
    // Up to a position that is a multiple of 4, then eight bytes at a time
    // with the table laid out twice, then the rest.
    for (; i < count && (position + i) % 4 != 0; ++i)
        data[i] = char(uchar(data[i]) ^ XorValues[(position + i) % 4]);
    unsigned char pattern[8];
    for (int k = 0; k < 8; ++k)
        pattern[k] = XorValues[k % 4];
    quint64 key;
    memcpy(&key, pattern, sizeof key);
    for (; i + 8 <= count; i += 8) {
        quint64 word;
        memcpy(&word, data + i, sizeof word);
        word ^= key;
        memcpy(data + i, &word, sizeof word);
    }
    for (; i < count; ++i)
        data[i] = char(uchar(data[i]) ^ XorValues[(position + i) % 4]);
}

qint64 PlayerCacheFile::unsizedLimit() const
{
    return qMax<qint64>(0, Settings::playerMaxCacheSize.get());
}

int PlayerCacheFile::refreshInterval() const
{
    return Settings::playerDownloadRefresh.get();
}

namespace {

// Opens a cache file for the device: never through a link (one planted
// under a cache name would have the song written over, or read from, any
// file of the user), only a regular file (a pipe would block the player),
// and a new one for the user alone. -1 when it cannot, with the reason in
// `error` (an errno value; EINVAL for what is no regular file).
int openCacheFd(const QString& path, bool write, int* error)
{
    *error = ENOENT;
    if (path.isEmpty())
        return -1;
    const QByteArray native = QFile::encodeName(path);
    const int flags = (write ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd;
    do
        fd = ::open(native.constData(), flags, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The name of a renamed file is on disk only once its folder is synced.
void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool PlayerCacheFile::open(OpenMode mode)
{
    if (mode != ReadOnly)
        return false;
    if (isOpen())
        return true;
    QMutexLocker lock(&_mutex);
    const bool opened = openFile(_path, _partial);
    if (opened && !_partial)
        _size = _file->size();
    _downloaded = opened ? _file->size() : 0;
    if (opened)
        QIODevice::open(ReadOnly | Unbuffered);
    return opened;
}

bool PlayerCacheFile::openFile(const QString& path, bool write)
{
    int error = 0;
    const int fd = openCacheFd(path, write, &error);
    if (fd < 0) {
        // Said to the user: which file and why.
        setErrorString(error == EINVAL ? tr("It is not a regular file.") : qt_error_string(error));
        return false;
    }
    // Unbuffered, so a disk that is full shows at the write itself.
    if (!_file->open(fd, (write ? ReadWrite : ReadOnly) | Unbuffered, QFileDevice::AutoCloseHandle)) {
        setErrorString(_file->errorString());
        ::close(fd);
        return false;
    }
    return true;
}

void PlayerCacheFile::close()
{
    if (!isOpen())
        return;
    emit aboutToClose();
    if (!_partial)
        emit updateCacheFileSize(_item.fileId(), _file->size());
    if (NetFile* request = _mainRequest.data()) {
        request->abort();
        if (_mainRequest) {
            request->disconnect(this);
            request->deleteLater();
            _mainRequest = nullptr;
        }
    }
    {
        QMutexLocker lock(&_mutex);
        _file->close();
    }
    setOpenMode(NotOpen);
}

qint64 PlayerCacheFile::pos() const
{
    return _readPos;
}

qint64 PlayerCacheFile::size() const
{
    return _size;
}

bool PlayerCacheFile::seek(qint64 offset)
{
    QMutexLocker lock(&_mutex);
    if (_size < 0 || offset < 0 || offset > _size)
        return false;
    _readPos = offset;
    QIODevice::seek(offset);
    return true;
}

bool PlayerCacheFile::atEnd() const
{
    return _readPos == _size;
}

bool PlayerCacheFile::reset()
{
    QMutexLocker lock(&_mutex);
    _readPos = 0;
    QIODevice::seek(0);
    return true;
}

qint64 PlayerCacheFile::bytesAvailable() const
{
    QMutexLocker lock(&_mutex);
    return _downloaded - _readPos;
}

qint64 PlayerCacheFile::downloadedSize() const
{
    QMutexLocker lock(&_mutex);
    return _downloaded;
}

bool PlayerCacheFile::streamIsReady() const
{
    // A whole file needs no tail fetched apart: one whose tail request
    // failed still plays once its download is complete.
    if (_size >= 0 && _downloaded == _size && _size > 0)
        return true;
    if (_tail.size() != _tailLength)
        return false;
    return _downloaded > kReadyBytes || (_size >= 0 && _downloaded == _size);
}

void PlayerCacheFile::beginDownload()
{
    if (_mainRequest) {
        _mainRequest->disconnect(this);
        _mainRequest = nullptr;
    }
    NetProtoKiv* proto = _proto.data();
    if (!proto) {
        emit error(NoDataError);
        return;
    }
    qint64 offset;
    {
        QMutexLocker lock(&_mutex);
        offset = _downloaded;
        _requestOffset = offset;
        _answerTaken = false;
        _answerJudged = false;
        _size = -1;
        _lastProgress.start();
    }
    NetFile* request = proto->httpGet(_item.url(), offset, true);
    _item.setState(PlaylistItem::DownloadingState);
    request->setAutoDelete(false);
    request->setFollowRedirects(false);
    request->setTimeout(kRequestTimeoutMs);
    _mainRequest = request;
    connect(request, &NetFile::readyRead, this, &PlayerCacheFile::getNetFileData);
    connect(request, &NetFile::metaDataChanged, this, &PlayerCacheFile::netFileMetaDataChanged);
    connect(request, &NetFile::finished, this, &PlayerCacheFile::downloadFinished);
}

PlayerCacheFile::Verdict PlayerCacheFile::judgeAnswer(NetFile* request)
{
    const int status = request->httpStatus();
    switch (status / 100) {
    case 2: {
        const qint64 total = answeredTotal(request, _requestOffset);
        if (_requestOffset > 0) {
            // Resume only onto the same file: a whole answer, a total unlike
            // the one known, or fewer bytes than are on disk start over.
            if (status != 206 || total < 0 || (_knownTotal >= 0 && total != _knownTotal) ||
                _downloaded > total)
                return Restart;
        }
        return Accept;
    }
    case 3: {
        // Only the service's 302 to "/File.aspx" means something (the
        // address expired); any other redirect is an error, never an end of
        // the download that looks like success.
        const QUrl location = request->url().resolved(QUrl::fromEncoded(request->rawHeader("Location")));
        request->setProperty("redirected", true);
        return status == 302 && location.path() == QLatin1String("/File.aspx") ? FailRedirect : FailHttp;
    }
    default:
        // More bytes on disk than the file has now: it was replaced.
        if (status == 416 && _requestOffset > 0)
            return Restart;
        return FailHttp;
    }
}

void PlayerCacheFile::acceptAnswer(NetFile* request)
{
    QPointer<NetFile> tailRequest;
    qint64 tailOffset = 0;
    {
        QMutexLocker lock(&_mutex);
        _answerTaken = true;
        if (_size >= 0)
            return;
        _size = answeredTotal(request, _requestOffset);
        if (_size >= 0)
            _knownTotal = _size;
        if (_tailLength <= 0 || _size < 0)
            return;
        _tail.clear();
        _tail.reserve(int(_tailLength));
        tailOffset = _size - _tailLength;
    }
    if (_tailRequest)
        _tailRequest->disconnect(this);
    NetFile* tail = _proto ? _proto->httpGet(_item.url(), tailOffset, true) : nullptr;
    _tailRequest = tail;
    if (tail)
        connect(tail, &NetFile::readyRead, this, &PlayerCacheFile::getNetFileData);
}

void PlayerCacheFile::netFileMetaDataChanged()
{
    NetFile* request = qobject_cast<NetFile*>(sender());
    if (!request || request != _mainRequest)
        return;
    if (_answerJudged)
        return;
    _answerJudged = true;
    switch (judgeAnswer(request)) {
    case Accept:
        acceptAnswer(request);
        break;
    case Ignore:
        break;
    case Restart:
        request->setProperty("restart", true);
        request->abort();
        break;
    case FailRedirect:
        request->abort();
        emit error(RedirectError);
        break;
    case FailHttp:
        request->setProperty("httperr", true);
        request->abort();
        emit error(HttpError);
        break;
    }
}

void PlayerCacheFile::getNetFileData()
{
    NetFile* request = qobject_cast<NetFile*>(sender());
    if (!request)
        return;
    if (request == _tailRequest)
        takeTailData(request);
    else if (request == _mainRequest)
        takeMainData(request);
}

void PlayerCacheFile::takeTailData(NetFile* request)
{
    const QByteArray bytes = request->readAll();
    QMutexLocker lock(&_mutex);
    _tail.append(bytes);
}

void PlayerCacheFile::takeMainData(NetFile* request)
{
    bool progress = false;
    bool failed = false;
    bool overLimit = false;
    qint64 downloaded = 0;
    qint64 size = 0;
    {
        QMutexLocker lock(&_mutex);
        if (!_answerTaken || !_file->isOpen())
            return;
        QByteArray bytes = request->readAll();
        if (_size >= 0 && _downloaded + bytes.size() > _size)
            bytes.truncate(int(qMax<qint64>(0, _size - _downloaded)));
        // An answer that named no size ends at the cache's limit: a body
        // that never ends would otherwise fill the disk.
        if (_size < 0 && _downloaded + bytes.size() > unsizedLimit()) {
            overLimit = true;
            bytes.truncate(int(qMax<qint64>(0, unsizedLimit() - _downloaded)));
        }
        if (bytes.isEmpty() && !overLimit)
            return;
        scramble(bytes.data(), bytes.size(), _downloaded);
        qint64 written = -1;
        if (_file->seek(_downloaded))
            written = _file->write(bytes);
        written = qMax<qint64>(0, written);
        _downloaded += written;
        failed = written < bytes.size();
        const qint64 since = _lastProgress.isValid() ? _lastProgress.elapsed() : -1;
        progress = failed || since < 0 || since >= refreshInterval();
        if (progress)
            _lastProgress.start();
        if (failed)
            _file->close();
        downloaded = _downloaded;
        size = _size;
    }
    if (progress)
        emit downloadProgress(downloaded, size);
    if (failed) {
        request->setProperty("hdderr", true);
        request->abort();
        emit error(DiskWriteError);
        return;
    }
    if (overLimit) {
        request->setProperty("httperr", true);
        request->abort();
        emit error(HttpError);
        return;
    }
    // Wakes a reader that found no bytes a moment ago.
    emit readyRead();
}

void PlayerCacheFile::restartFromZero()
{
    {
        QMutexLocker lock(&_mutex);
        if (_file->isOpen() && ::ftruncate(_file->handle(), 0) != 0)
            qWarning() << "restartFromZero"
                       << "cannot empty the cache file:" << _path;
        _downloaded = 0;
        _knownTotal = -1;
        _tail.clear();
    }
    beginDownload();
}

void PlayerCacheFile::downloadFinished()
{
    NetFile* request = qobject_cast<NetFile*>(sender());
    if (!request || request != _mainRequest)
        return;
    qint64 downloaded;
    qint64 size;
    bool lateProgress;
    {
        QMutexLocker lock(&_mutex);
        lateProgress = _lastProgress.isValid() && _lastProgress.elapsed() < refreshInterval();
        downloaded = _downloaded;
        size = _size;
    }
    if (lateProgress)
        emit downloadProgress(downloaded, size);

    const QNetworkReply::NetworkError code = request->error();
    const bool timeouted = request->property("timeouted").toBool();
    const bool hdderr = request->property("hdderr").toBool();
    const bool redirected = request->property("redirected").toBool();
    const bool restart = request->property("restart").toBool();
    const bool httperr = request->property("httperr").toBool();
    const bool judged = _answerJudged;
    request->disconnect(this);
    request->deleteLater();
    _mainRequest = nullptr;

    if (restart) {
        restartFromZero();
        return;
    }
    if (!judged && !timeouted && request->httpStatus() != 0) {
        // The network file refuses some answers before their headers are
        // passed on (error statuses, a range it did not get): judge them now.
        _answerJudged = true;
        switch (judgeAnswer(request)) {
        case Restart:
            restartFromZero();
            return;
        case FailRedirect:
            emit error(RedirectError);
            return;
        case FailHttp:
            emit error(HttpError);
            return;
        case Ignore:
            return;
        case Accept:
            // A success the network file refused is a part it did not ask
            // for: never append it, start over.
            if (_requestOffset > 0) {
                restartFromZero();
                return;
            }
            break;
        }
    }
    if (redirected || hdderr || httperr)
        return;
    bool failed =
        timeouted || (code != QNetworkReply::NoError && code != QNetworkReply::OperationCanceledError);
    if (!failed && code == QNetworkReply::NoError) {
        // A clean end short of the size the answer named is a dropped
        // connection all the same: say so, or the player waits for ever.
        QMutexLocker lock(&_mutex);
        failed = _answerTaken && _size >= 0 && _downloaded < _size;
    }
    if (failed)
        emit error(NoDataError);

    bool done = false;
    {
        QMutexLocker lock(&_mutex);
        // Without a length only a clean download from the start tells the
        // size; a resumed one never does.
        if (_size < 0 && !failed && code == QNetworkReply::NoError && _requestOffset == 0 && _answerTaken)
            _size = _downloaded;
        done = _size >= 0 && _downloaded == _size;
        size = _size;
    }
    if (!done)
        return;
    if (size == 0) {
        qWarning() << "downloadFinished"
                   << "No data in file (neterr:" << code << ")" << _item.fileId();
        emit error(NoDataError);
        return;
    }
    complete();
}

void PlayerCacheFile::complete()
{
    QString path;
    {
        QMutexLocker lock(&_mutex);
        // The bytes are on disk before the name says the song is whole.
        if (_file->isOpen())
            ::fdatasync(_file->handle());
        _file->close();
        const QString partial = _path;
        path = partial;
        if (path.endsWith(QLatin1String(kPartialSuffix))) {
            path.chop(int(qstrlen(kPartialSuffix)));
            if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
                qWarning() << "downloadFinished"
                           << "cannot rename the cache file:" << strerror(errno);
                path = partial;
            } else {
                syncFolderOf(path);
            }
        }
        _partial = path.endsWith(QLatin1String(kPartialSuffix));
        _tail.clear();
        _path = path;
        openFile(path, _partial);
    }
    _item.setLocalPath(path);
    emit fileCached();
}

qint64 PlayerCacheFile::readData(char* data, qint64 maxSize)
{
    QMutexLocker lock(&_mutex);
    if (_readPos < _downloaded && _file->isOpen()) {
        if (!_file->seek(_readPos))
            return -1;
        const qint64 count = _file->read(data, qMin(maxSize, _downloaded - _readPos));
        if (count < 0)
            return -1;
        if (count == 0)
            return 0;
        scramble(data, count, _readPos);
        _readPos += count;
        return count;
    }
    if (_size >= 0 && _size - _readPos <= _tailLength && _tail.size() == _tailLength && _readPos < _size) {
        const qint64 offset = _readPos - (_size - _tailLength);
        if (offset < 0)
            return 0;
        const qint64 count = qMin(maxSize, qint64(_tail.size()) - offset);
        if (count <= 0)
            return 0;
        memcpy(data, _tail.constData() + offset, size_t(count));
        _readPos += count;
        return count;
    }
    return 0;
}
