// The download engine: scheduling, ranged requests, splitting over several
// connections, writing at offsets, resuming, the final rename and the
// retries.
#include "downloadengine.h"

#include "bdebug.h"
#include "directnetworkreply.h"
#include "downloadenginehost.h"
#include "downloadvouch.h"
#include "numbers.h"
#include "filetools.h"
#include "httpfields.h"
#include "netfile.h"
#include "netprotokiv.h"
#include "netrequest.h"
#include "platform.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRunnable>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool directClientAllowed = true;
DownloadEngine::CheckpointHook checkpointHook = nullptr;

void checkpoint(const char* point, const NetReqFile& item)
{
    if (checkpointHook)
        checkpointHook(point, item);
}

// The temporary name is one the engine gave (the agreement may suggest
// one): it may make its file under it. Recorded with the name, before the
// file exists.
const char kTempOwned[] = "tempFileOwned";
// The engine made the file under the temporary name: set once it created
// the file where none was, and recorded from then on.
const char kTempMade[] = "tempFileMade";

// Where the temporary file cannot be made without a name (and given one
// only where none is), it is made under its name: the queue file says so
// first, so that a program ended before the file is marked leaves an empty
// file the next start takes as the item's.
const char kTempMaking[] = "tempFileMaking";
// The final name claimed by an empty file of the engine's own, which the
// finished file then replaces (a folder that can neither rename without
// replacing nor hard-link): recorded before the claim, so that a program
// ended in between leaves nothing the next start does not remove.
const char kFinalClaim[] = "finalNameClaim";

// Set by the intake when the user chose to overwrite existing files.
const char kReplaceExisting[] = "replaceExisting";

// The file system cannot do it (renameat2 without its flags, a file system
// without hard links or without files that have no name): no answer about
// this very file.
bool notOnThisFileSystem(int err)
{
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// The folder's file system would not give a file the name: it lacks the
// calls, takes no such name, or fails at it. Any other failure (the user's
// rights, a read-only folder, a folder of that name) keeps its own words.
bool refusedByFileSystem(int err)
{
    return err == EPERM || err == EIO || err == ENAMETOOLONG || err == EILSEQ || notOnThisFileSystem(err);
}

// Answer of moveWithoutReplacing where the folder's file system can neither
// rename without replacing nor hard-link.
const int kNoSafeMove = -1;

// A file or a link (even a dangling one) holds the path.
bool nameHeld(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// Moves the file to the name only where no file nor link holds it: 0,
// EEXIST where one does, kNoSafeMove where the file system cannot tell,
// else the errno.
int moveWithoutReplacing(const QString& from, const QString& to)
{
    Platform::Storage* disk = Platform::storage();
    int err = disk->renameNoReplace(from, to);
    if (err == 0 || err == EEXIST || !notOnThisFileSystem(err))
        return err;
    // Without the flag: a hard link fails on an existing name. EPERM: no
    // hard links on this file system (the file is the engine's own, so no
    // rule about others' files forbids it).
    err = disk->hardLink(from, to);
    if (err == 0) {
        disk->removeName(from);
        return 0;
    }
    if (err == EEXIST || (err != EPERM && !notOnThisFileSystem(err)))
        return err;
    return kNoSafeMove;
}

// The file at path is an empty plain file of one name: the placeholder the
// engine made to claim a name (with `made`: that very file).
bool isPlaceholder(const QString& path, const struct stat* made = nullptr)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
        st.st_nlink != 1)
        return false;
    return !made || (st.st_dev == made->st_dev && st.st_ino == made->st_ino);
}

// Moves the file to the name where the file system can neither rename
// without replacing nor hard-link: the name is claimed by an empty file
// made only where no file nor link holds it, and the file replaces that
// placeholder once it is still that very file, empty and of one name (a
// swap between that look and the rename is what no call of the system can
// rule out). 0; EEXIST where the name is held, or the placeholder was
// replaced meanwhile (what holds the name then stays as it is); else the
// errno, the placeholder gone.
int moveOverPlaceholder(const QString& from, const QString& to, const NetReqFile& item)
{
    Platform::Storage* disk = Platform::storage();
    int fd = -1;
    int err = disk->createFile(to, &fd);
    if (err != 0)
        return err;
    struct stat made;
    const bool known = ::fstat(fd, &made) == 0;
    err = known ? 0 : errno;
    ::close(fd);
    checkpoint("claimed", item);
    if (!known) {
        bDebug(1) << "downloader: can't look at the placeholder" << to << std::strerror(err);
    } else if (!isPlaceholder(to, &made)) {
        bDebug(1) << "downloader: the placeholder of" << to << "was replaced meanwhile; left as it is";
        return EEXIST;
    } else {
        err = disk->rename(from, to);
        if (err == 0)
            return 0;
    }
    if (known && isPlaceholder(to, &made))
        disk->removeName(to);
    return err;
}

// How many waiting items get their temporary names along with a queue write
// that names one anyway: a queue of many small files is written once for
// this many starts, not once for each. A long queue names an eighth of what
// waits, so that the number of whole-queue writes stays flat as it grows.
const int kNameAhead = 64;
const int kNameAheadShare = 8;

// Attempts in a row that end in a protocol violation before the item fails.
const int kMaxViolations = 4;
// A split transfer records its ranges after this much progress of one
// connection, or after kRecordMs with any progress: a restart fetches at
// most about this much again per connection, however fast the transfer.
// Each record syncs what was written since the last one, so the step is
// also the most a record syncs per connection.
// Where the temporary file keeps a note of its ranges (see noteRanges),
// the record comes by time and when a connection's range ends, and the note
// follows each step of this much progress of the whole transfer, once a
// sync off the engine's thread covered it: a kill then loses about one
// step, and no sync stalls the transfer.
const qint64 kRecordBytes = 512 * 1024;
const qint64 kRecordMs = 3000;

// A finished file up to this size, in a folder that lies in memory, is
// finished on the engine's thread: there is no disk to wait for, and the
// hand-over to the sync thread and back costs more than the work. A larger
// one still goes there (a same-named file may be compared byte by byte).
const qint64 kInlineFinishBytes = 4 * 1024 * 1024;

// The note of the ranges still to fetch, an extended attribute of the
// temporary file: "3 BOOT TOKEN SIZE VOUCH OFFSET LENGTH ...", the boot id
// of the system that wrote it, the token the queue item holds for this file,
// the item's size, what vouches for its bytes (DownloadVouch::noteWord) and
// the ranges, in plain decimal. It names only bytes that a completed sync of
// the file covered: a file system may commit the note before the bytes it
// speaks of, and a disk pulled out (a power cut without a new boot) would
// keep a note of bytes it never got. Notes of the first form ("1 ...") were
// written at every step, before any sync: they are not taken. Those of the
// second ("2 ...", without VOUCH) say nothing of what vouches for the bytes.
const char kRangeNote[] = "user.vantorkiv.ranges";
const char kNoteVersion[] = "3";
const char kVouchlessNoteVersion[] = "2";
const char kNoteToken[] = "rangesToken";
const int kMaxNotedRanges = 128;
int refusedNoteErrno = 0;
int refusedWriteErrno = 0;

// The temporary name of a finished file whose rename the disk may not hold
// yet (its folder could not be synced): the next start looks for it.
const char kFinishedFrom[] = "finishedFromTemp";

// 0, or the errno of the failure.
int setNote(int fd, const QByteArray& note)
{
    if (refusedNoteErrno)
        return refusedNoteErrno;
    return Platform::storage()->setAttribute(fd, kRangeNote, note);
}

// The note of the file at path; false when it has none or it cannot be read.
bool readNote(const QString& path, QByteArray* note)
{
    if (refusedNoteErrno)
        return false;
    return Platform::storage()->readAttribute(path, kRangeNote, note) == 0;
}

// Removes the note; fd when open, else the path. False (and said) only
// when a note may be left behind.
bool dropNote(int fd, const QString& path)
{
    if (refusedNoteErrno)
        return true;
    const int err = Platform::storage()->removeAttribute(fd, path, kRangeNote);
    // No note, or a file system without notes: nothing is left.
    if (err == 0 || err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP || err == ENOENT)
        return true;
    bDebug(1) << "downloader: can't remove the range note of" << path;
    return false;
}

QByteArray rangeNote(const QByteArray& boot, const QByteArray& token, qint64 size, const QByteArray& vouch,
                     const DownloadPartsList& parts)
{
    QByteArray note =
        QByteArray(kNoteVersion) + ' ' + boot + ' ' + token + ' ' + QByteArray::number(size) + ' ' + vouch;
    for (qint64 v : parts)
        note += ' ' + QByteArray::number(v);
    return note;
}

// A plain decimal number: digits only, not too many for a qint64.
bool plainNumber(const QByteArray& word, qint64* value)
{
    if (word.isEmpty() || word.size() > 18)
        return false;
    for (char ch : word)
        if (ch < '0' || ch > '9')
            return false;
    bool ok = false;
    *value = word.toLongLong(&ok);
    return ok;
}

// The ranges sorted by offset when each is inside the size, none is
// empty and none overlaps another; false otherwise.
bool saneRanges(const DownloadPartsList& parts, qint64 size, DownloadPartsList* sorted)
{
    if (parts.size() % 2 != 0)
        return false;
    QVector<QPair<qint64, qint64>> ranges;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const qint64 offset = parts.at(i), length = parts.at(i + 1);
        if (offset < 0 || length <= 0 || offset > size || length > size - offset)
            return false;
        ranges.append(qMakePair(offset, length));
    }
    std::sort(ranges.begin(), ranges.end());
    sorted->clear();
    qint64 end = 0;
    for (const auto& r : ranges) {
        if (r.first < end)
            return false;
        end = r.first + r.second;
        *sorted << r.first << r.second;
    }
    return true;
}

// The noted ranges (and what vouches for the bytes, "-" for nothing) when
// the note is whole and belongs to this boot, this token and this size;
// false for anything else.
bool parseNote(const QByteArray& note, const QByteArray& boot, const QByteArray& token, qint64 size,
               DownloadPartsList* parts, QByteArray* vouch = nullptr)
{
    const QList<QByteArray> words = note.split(' ');
    const bool vouching = words.value(0) == kNoteVersion;
    const int first = vouching ? 5 : 4;
    if ((!vouching && words.value(0) != kVouchlessNoteVersion) || words.size() < first ||
        (words.size() - first) % 2 != 0 || (words.size() - first) / 2 > kMaxNotedRanges)
        return false;
    qint64 noted = -1;
    if (boot.size() != 36 || words.at(1) != boot || token.isEmpty() || words.at(2) != token ||
        !plainNumber(words.at(3), &noted) || noted != size ||
        (vouching && !DownloadVouch::isNoteWord(words.at(4))))
        return false;
    DownloadPartsList list;
    for (int i = first; i < words.size(); ++i) {
        qint64 v = 0;
        if (!plainNumber(words.at(i), &v))
            return false;
        list << v;
    }
    DownloadPartsList sorted;
    if (!saneRanges(list, size, &sorted) || sorted != list)
        return false;
    *parts = sorted;
    if (vouch)
        *vouch = vouching ? words.at(4) : QByteArray("-");
    return true;
}

// The bytes both lists still lack: each list alone says truly what is on
// disk, so a byte either of them has is there.
DownloadPartsList commonRanges(const DownloadPartsList& a, const DownloadPartsList& b)
{
    DownloadPartsList out;
    int i = 0, j = 0;
    while (i + 1 < a.size() && j + 1 < b.size()) {
        const qint64 aEnd = a.at(i) + a.at(i + 1), bEnd = b.at(j) + b.at(j + 1);
        const qint64 from = qMax(a.at(i), b.at(j)), to = qMin(aEnd, bEnd);
        if (from < to)
            out << from << to - from;
        if (aEnd <= bEnd)
            i += 2;
        else
            j += 2;
    }
    return out;
}

// The temporary name is one this engine gave (or one it wrote to): a plain
// name in the item's folder. Whether a file under it is the engine's is
// another question (madeByEngine).
bool ownsTempFile(const NetReqFile& item)
{
    const QString temp = item.userData("tempFileName").toString();
    return !temp.isEmpty() && NetReqFile::pathSegment(temp) == temp &&
           (item.userData(kTempOwned).toBool() || item.userData(kTempMade).toBool() ||
            item.hasUserData("parts") || item.bytesTransmited() > 0);
}

// A file of its own at path: not a link, not a folder, nothing else.
bool isPlainFile(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The token the note of the file at path names; empty without a note.
QByteArray noteTokenOf(const QString& path)
{
    QByteArray note;
    if (!readNote(path, &note))
        return QByteArray();
    const QList<QByteArray> words = note.split(' ');
    return words.size() >= 4 ? words.at(2) : QByteArray();
}

// Drops the note of the file at path only where it is the one of the
// token: the file may be another by now.
void dropOwnNote(const QString& path, const QByteArray& token)
{
    if (!token.isEmpty() && noteTokenOf(path) == token)
        dropNote(-1, path);
}

// A plain file of `size` bytes whose note, of this boot and the token, names
// every byte as there: one the engine finished and synced.
bool wholeByNote(const QString& path, const QByteArray& token, qint64 size)
{
    QByteArray note;
    DownloadPartsList missing;
    return size > 0 && isPlainFile(path) && QFileInfo(path).size() == size && readNote(path, &note) &&
           parseNote(note, Platform::systemInfo()->bootId(), token, size, &missing) && missing.isEmpty();
}

// The file under the item's temporary name carries the item's own token.
bool carriesMark(const NetReqFile& item)
{
    const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
    return !token.isEmpty() && noteTokenOf(localFilePath(item)) == token;
}

// The file under the item's temporary name is one this engine made: the
// record says it made the file (or wrote bytes to it), or the file carries
// the item's token in its note, which the engine puts on every file it
// makes. A name given by the engine says nothing of a file found under it:
// anyone who can write the folder may have put it there.
bool madeByEngine(const NetReqFile& item)
{
    if (!ownsTempFile(item) || !isPlainFile(localFilePath(item)))
        return false;
    if (item.userData(kTempMade).toBool() || item.hasUserData("parts") || item.bytesTransmited() > 0)
        return true;
    // Made under its name after the queue file said so, before it was
    // marked: still empty and of one name, it is the one made then.
    if (item.userData(kTempMaking).toBool() && isPlaceholder(localFilePath(item)))
        return true;
    return carriesMark(item);
}

// A new token that ties an item to the notes of its temporary file.
QString newNoteToken()
{
    QRandomGenerator* random = QRandomGenerator::system();
    return QStringLiteral("%1%2")
        .arg(random->generate64(), 16, 16, QLatin1Char('0'))
        .arg(random->generate64(), 16, 16, QLatin1Char('0'));
}

// The path of a name in a folder, as the items of the queue are compared.
QString heldPath(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder) + QLatin1Char('/') + name;
}

// What the answer on a connection names of its file.
DownloadVouch::Answer answerOf(const NetFile* connection)
{
    return {connection->rawHeader("ETag"), connection->rawHeader("Last-Modified"),
            connection->rawHeader("Date")};
}

// The transfer coding of a connection's answer; empty for none. The
// client's own connections refuse any; Qt's access manager takes one off
// itself, and a chunk size it cannot read (2^64-1, -16) makes it deliver
// the framing and the bytes after it as the body: a download takes no
// answer in a transfer coding, whatever the connection.
QByteArray transferCoding(const NetFile* connection)
{
    const QByteArray coding = connection->rawHeader("Transfer-Encoding").trimmed();
    return coding.compare("identity", Qt::CaseInsensitive) == 0 ? QByteArray() : coding;
}

// What one read of a connection takes at most.
const int kReadChunk = 256 * 1024;

// Writes all of data at offset; 0 or the errno of the failure.
int writeAt(int fd, const char* p, qint64 size, qint64 offset)
{
    qint64 left = size;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(left), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        left -= n;
        offset += n;
    }
    return 0;
}

// Two files with the same bytes.
bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20);
        if (x.isEmpty() || x != fb.read(x.size()))
            return false;
    }
    return true;
}

qint64 sizeOnDisk(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

DownloadPartsList storedParts(const NetReqFile& item, bool* has)
{
    QVariant v = item.userData(DownloadEngine::kLiveParts);
    if (!v.isValid())
        v = item.userData("parts");
    *has = v.isValid() && v.canConvert<DownloadPartsList>();
    return *has ? v.value<DownloadPartsList>() : DownloadPartsList();
}

} // namespace

QString numberedFileName(const QString& name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        return QStringLiteral("%1 (%2)%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
    return QStringLiteral("%1 (%2)").arg(name).arg(n);
}

QString localFilePath(const NetReqFile& item)
{
    const QString temp = item.userData("tempFileName").toString();
    if (!temp.isEmpty())
        return item.localFolderName() + QLatin1Char('/') + temp;
    return item.localPath();
}

DownloadEngine::DownloadEngine(TransferQueue* queue, DownloadEngineHost* host, QObject* parent)
    : QObject(parent), _queue(queue), _host(host)
{
    _clock.start();
    DownloadPartsList::registerMetaType();
    NetReqFile::registerMetaType();
    connect(_queue, &TransferQueue::changing, this,
            [this](const NetReqFile& item, TransferQueue::Change change) { updateForcedList(item, change); });
    connect(_queue->list(), &TransferList::fileWritten, this, [this] { dropFinishedMarks(); });
    connect(_queue, &TransferQueue::limitShareChanged, this, [this](qint64 share) {
        for (const NetReqFile& item : _queue->session().activeFiles)
            if (NetFile* f = item.netFile())
                f->setReadLimit(share);
    });
}

DownloadEngine::~DownloadEngine()
{
    // A sync that ends now finds no engine to tell.
    _syncs.waitForDone();
    // Transfers that did not report their end yet: their devices go with
    // the engine, their files are closed.
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        for (NetFile* c : it.key()->connections())
            disconnect(c, nullptr, this, nullptr);
        delete it.value()->file;
        delete it.value()->readTimer;
        delete it.value();
    }
    _entries.clear();
}

void DownloadEngine::setDirectClientAllowed(bool allowed)
{
    directClientAllowed = allowed;
}

void DownloadEngine::setCheckpointHook(CheckpointHook hook)
{
    checkpointHook = hook;
}

void DownloadEngine::setRangeNotesRefused(int err)
{
    refusedNoteErrno = err;
}

void DownloadEngine::setWritesRefused(int err)
{
    refusedWriteErrno = err;
}

const char* DownloadEngine::rangeNoteName()
{
    return kRangeNote;
}

// --- retries

namespace {
int retryUnitMs = 1000;
}

void DownloadEngine::setRetryDelayUnit(int ms)
{
    retryUnitMs = qBound(1, ms, 1000);
}

int DownloadEngine::retryDelayMs(int failures)
{
    if (failures <= 1)
        return retryUnitMs;
    int base = Settings::networkDownloadRetryDelay.get();
    if (base < 2)
        base = 1;
    if (base > 300)
        base = 300;
    qint64 ms = qint64(base) * retryUnitMs;
    for (int i = 2; i < failures && ms < 300 * retryUnitMs; ++i)
        ms *= 2;
    return int(qMin<qint64>(ms, 300 * retryUnitMs));
}

qint64 DownloadEngine::retryWaitMs(const NetReqFile& item) const
{
    const ItemRecord r = recordOf(item.fileLinkId());
    if (!r.retrying)
        return 0;
    return qMax<qint64>(0, r.notBefore - _clock.elapsed());
}

void DownloadEngine::noteFailure(const NetReqFile& item)
{
    int failures = 0;
    changeRecord(item.fileLinkId(), [&](ItemRecord& r) {
        r.retrying = true;
        failures = ++r.failures;
        r.notBefore = _clock.elapsed() + retryDelayMs(failures);
    });
    bDebug(6) << "downloader retry" << item.fileLinkId() << "failures" << failures << "in"
              << retryDelayMs(failures) << "ms";
    scheduleRetryPass();
}

void DownloadEngine::noteProgress(const NetReqFile& item)
{
    clearRetry(item.fileLinkId());
}

void DownloadEngine::scheduleRetryPass()
{
    qint64 soonest = -1;
    // Items already due wait for a slot, and a finishing transfer runs the
    // next pass: only the ones still waiting need the timer.
    for (auto it = _records.cbegin(); it != _records.cend(); ++it) {
        if (!it->retrying)
            continue;
        const qint64 wait = it->notBefore - _clock.elapsed();
        if (wait > 0 && (soonest < 0 || wait < soonest))
            soonest = wait;
    }
    if (soonest < 0)
        return;
    const int ms = int(qMin<qint64>(soonest + 5, 300000));
    _queue->requestRetryPass(ms);
}

// --- scheduling

int DownloadEngine::slotCount(const NetReqFile& item) const
{
    const int max = Settings::downloaderMaxAvailableSlots.get();
    int count = qBound(1, Settings::downloaderAvailableSlots.get(), qMax(1, max));
    const qint32 small = qint32(Settings::downloaderForceDownloadSize.get()) * 1048576;
    if (Settings::downloaderForceDownload.get() && item.size() <= qint64(small))
        count += Settings::downloaderForceDownloadSlots.get();
    return count;
}

bool DownloadEngine::walkStart(const NetReqFile& item, bool* stop)
{
    const NetReqFile::State s = item.state();
    if (s != NetReqFile::Queued && s != NetReqFile::Suspended)
        return false;
    if (retryWaitMs(item) > 0) {
        bDebug(7) << "downloader: not due" << item.fileName() << retryWaitMs(item);
        return false;
    }
    const StartResult r = tryStart(item, false);
    // Only a full set of slots ends the walk: an item that cannot start for
    // a reason of its own must not hold back the ones behind it.
    if (r == NoSlot)
        *stop = true;
    return r == Started;
}

void DownloadEngine::slotAvailable()
{
    bDebug(7) << "downloader pass; logged in:" << _host->isLoggedIn() << "paused:" << _queue->isPaused();
    if (!_host->isLoggedIn())
        return;
    if (_queue->isPaused()) {
        _queue->refreshProgress();
        return;
    }
    bool stop = false;
    // The names of new temporary files reach the queue file once for the
    // whole pass, before any of the files is made.
    _inPass = true;
    const NetReqFileList forced(_forced);
    for (const NetReqFile& item : forced) {
        walkStart(item, &stop);
        if (stop)
            break;
    }
    stop = false;
    for (int row = _queue->list()->transmitedCount(); row < _queue->list()->size() && !stop; ++row)
        walkStart(_queue->list()->file(row), &stop);
    if (_tempNamesPending)
        nameAhead();
    _inPass = false;
    _pathsKnown = false;
    flushTempNames();
    scheduleRetryPass();
    _queue->list()->writeList();
    _queue->refreshProgress();
}

bool DownloadEngine::startTransmission(const NetReqFile& item, bool force)
{
    return tryStart(item, force) == Started;
}

DownloadEngine::StartResult DownloadEngine::tryStart(const NetReqFile& constItem, bool force)
{
    NetReqFile item = constItem;
    if (item.isNull())
        return NotStarted;
    const bool forced =
        force || item.action() == NetRequester::TransmitNow || item.action() == NetRequester::TemporaryFile;
    const int slotLimit = slotCount(item);
    if (!forced && slotLimit != 0 && _queue->activeCount() >= slotLimit)
        return NoSlot;

    if (item.netFile()) {
        bDebug(1) << "creating new NetFile, while DownReqFile (state:" << item.state()
                  << ") still has old one";
        removeNetFile(item, true);
    }

    // The program ended while an empty file of its own claimed the final
    // name: it goes.
    dropFinalClaim(item);
    // The program ended right after the final name was given, before the
    // queue file said so: the finished file carries the item's note.
    const bool named = finishedBefore(item);
    if (!named)
        claimTempFile(item);
    // A kill leaves the file's own note ahead of the queue file's record;
    // and a file of the item's size is whole only where its note says so.
    if (!named && !item.netFile()) {
        adoptNotedRanges(item);
        adoptMissingOfWhole(item);
        adoptNotedVouch(item);
    }
    // Every range already on disk (the program ended before the rename):
    // nothing to fetch, only the name to give.
    bool hasParts = false;
    const DownloadPartsList parts = storedParts(item, &hasParts);
    // A file of the item's size that is all there (every range written, or
    // one connection that reached the end): nothing to fetch, only the name
    // to give. A request from the item's end would only be refused. Only
    // bytes the engine fetched count: a file it did not make is never taken.
    const qint64 onDisk = madeByEngine(item) ? sizeOnDisk(localFilePath(item)) : -1;
    const bool whole = item.size() > 0 && onDisk == item.size() && (!hasParts || parts.isEmpty());
    if (whole || named) {
        bDebug(4) << (named ? "finished before the program ended:" : "resume with no chunks: finishing")
                  << item.fileName();
        if (!_queue->isActive(item))
            _queue->start(item);
        if (item.state() != NetReqFile::Transmiting) {
            _queue->list()->updateFileState(item, NetReqFile::Transmiting);
            _queue->list()->updateFile(item);
        }
        completeItem(item, nullptr);
        return Started;
    }
    if (DownloadVouch::mustStartOver(item) && (onDisk > 0 || hasParts)) {
        // Bytes of an answer that no validator could ask for again (the file
        // may have been written anew since, with the same date), or kept
        // under a date an older build did not judge.
        bDebug(4) << "downloader: no validator to resume under, from its start:" << item.fileName();
        restartFromZero(item, false);
    } else if (hasParts && parts.isEmpty()) {
        // The list says done, the file says otherwise: its bytes cannot be
        // trusted, the item starts over.
        bDebug(1) << "resume with no chunks, but the file holds" << onDisk << "of" << item.size();
        forgetParts(item);
        if (onDisk > 0)
            QFile::resize(localFilePath(item), 0);
        item.setBytesTransmited(0);
    }

    NetFile* netFile = createNetFile(item);
    if (!netFile)
        return NotStarted;

    item.setUserData("updateBytesTransmitted", item.bytesTransmited());
    item.setUserData("updateFileSize", item.size());
    item.setBytesTransmited(netFile->totalBytesPreviouslyTransfered());
    item.setSize(netFile->totalSize());
    _queue->change(item, TransferQueue::Change::Update, true);
    if (item.state() != NetReqFile::Transmiting) {
        _queue->list()->updateFileState(item, NetReqFile::Transmiting);
        _queue->list()->updateFile(item);
    }
    _queue->start(item);
    if (!_inPass)
        flushTempNames();
    checkpoint("started", item);
    return Started;
}

// --- opening a transfer

bool DownloadEngine::prepareTempFile(NetReqFile& item, QString* error)
{
    const QString folder = item.localFolderName();
    if (!QDir().mkpath(folder)) {
        *error = tr("Can't open %1 file for writing").arg(QDir::toNativeSeparators(item.localPath()));
        return false;
    }
    // A name given by someone else may belong to a file that is not ours;
    // only a name this engine chose, or one it already wrote to, is resumed.
    if (ownsTempFile(item))
        return true;
    const QString base = item.localFileName();
    for (int n = 0; n < 1000; ++n) {
        const QString candidate =
            n == 0 ? base + QStringLiteral(".tmp") : base + QStringLiteral(".%1.tmp").arg(n);
        const QString path = folder + QLatin1Char('/') + candidate;
        // Neither a file of that name nor another item's name, even one
        // whose file is not made yet: two items never share one.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink() ||
            isPathHeld(heldPath(folder, candidate), item.fileLinkId()))
            continue;
        // Recorded in the queue file before the file is made (that waits
        // for the first byte, made only where no file is), with the token
        // the file is marked with when it is made: a restart resumes from
        // this file and from no other, and a program ended in between leaves
        // a name the next start creates, never a file that no queue knows of.
        forgetTempName(item);
        item.setUserData("tempFileName", candidate);
        item.setUserData(kTempOwned, true);
        item.setUserData(kNoteToken, newNoteToken());
        DownloadVouch::keepFromNowOn(item);
        holdPath(heldPath(folder, candidate), item.fileLinkId());
        if (_queue->list()->hasFile())
            _queue->list()->updateFile(item);
        _tempNamesPending = true;
        _namedInPass.insert(item.fileLinkId());
        return true;
    }
    *error = tr("Can't open %1 file for writing").arg(QDir::toNativeSeparators(item.localPath()));
    return false;
}

void DownloadEngine::forgetTempName(NetReqFile& item)
{
    item.removeUserData("tempFileName");
    item.removeUserData(kTempOwned);
    item.removeUserData(kTempMade);
    item.removeUserData(kTempMaking);
    item.removeUserData(kNoteToken);
    forgetParts(item);
    DownloadVouch::forget(item);
    item.setBytesTransmited(0);
}

bool DownloadEngine::madeTempFile(const NetReqFile& item) const
{
    return madeByEngine(item);
}

// --- the paths the queue's items hold

void DownloadEngine::learnHeldPaths()
{
    if (_pathsKnown)
        return;
    _pathsHeld.clear();
    const TransferList* list = _queue->list();
    for (int row = 0; row < list->size(); ++row) {
        const NetReqFile* item = list->stored(row);
        const QString folder = item->localFolderName();
        const QString temp = item->userData("tempFileName").toString();
        if (!temp.isEmpty())
            holdPath(heldPath(folder, temp), item->fileLinkId());
        if (!item->localFileName().isEmpty())
            holdPath(heldPath(folder, item->localFileName()), item->fileLinkId());
    }
    // Kept while a pass runs (the engine alone changes names then); any
    // other time the queue may have changed since.
    _pathsKnown = _inPass;
}

bool DownloadEngine::isPathHeld(const QString& path, qint64 id)
{
    learnHeldPaths();
    const auto it = _pathsHeld.constFind(path);
    return it != _pathsHeld.constEnd() && *it != id;
}

void DownloadEngine::holdPath(const QString& path, qint64 id)
{
    auto it = _pathsHeld.find(path);
    if (it == _pathsHeld.end())
        _pathsHeld.insert(path, id);
    else if (*it != id)
        *it = -2; // held by several items
}

bool DownloadEngine::isTempNameShared(const NetReqFile& item)
{
    const QString path = heldPath(item.localFolderName(), item.userData("tempFileName").toString());
    const qint64 id = item.fileLinkId();
    const TransferList* list = _queue->list();
    for (int row = 0; row < list->size(); ++row) {
        const NetReqFile* other = list->stored(row);
        if (other->fileLinkId() == id)
            continue;
        const QString temp = other->userData("tempFileName").toString();
        if ((!temp.isEmpty() && heldPath(other->localFolderName(), temp) == path) ||
            heldPath(other->localFolderName(), other->localFileName()) == path)
            return true;
    }
    return false;
}

// --- a new start

void DownloadEngine::claimTempFile(NetReqFile& item)
{
    const QString temp = item.userData("tempFileName").toString();
    if (temp.isEmpty())
        return;
    const QString path = localFilePath(item);
    const QFileInfo info(path);
    const bool present = info.exists() || info.isSymLink();
    bool keep = ownsTempFile(item) && (!present || madeByEngine(item));
    // Two records of one name (written before names were kept apart): the
    // file is the one item's whose token it carries, and no other's.
    if (keep && present && !item.userData(kTempMade).toBool() && !carriesMark(item) && isTempNameShared(item))
        keep = false;
    if (!keep) {
        if (present) {
            bDebug(1) << "downloader: a file the engine cannot show it made lies under the temporary name"
                      << path << "- left as it is";
        }
        // The item fetches its bytes into a file of another name.
        forgetTempName(item);
        _queue->list()->updateFile(item);
        return;
    }
    if (present) {
        // Shown to be ours: the record says so from now on, also once its
        // bytes are forgotten.
        item.setUserData(kTempMade, true);
        if (item.hasUserData(kTempMaking)) {
            bDebug(2) << "downloader: taking the empty file made before the program ended:" << path;
            item.removeUserData(kTempMaking);
            _queue->list()->updateFile(item);
        }
        return;
    }
    bool changed = item.hasUserData(kTempMaking);
    item.removeUserData(kTempMaking);
    if (item.userData(kTempMade).toBool() || item.hasUserData("parts") || item.bytesTransmited() > 0) {
        // The file it made is gone: nothing of it is on disk.
        bDebug(1) << "downloader: the temporary file is gone, starting from nothing:" << path;
        item.removeUserData(kTempMade);
        forgetParts(item);
        item.setBytesTransmited(0);
        changed = true;
    }
    if (item.userData(kNoteToken).toString().isEmpty()) {
        // The file will carry the token: the queue file names it first.
        item.setUserData(kNoteToken, newNoteToken());
        _tempNamesPending = true;
        _namedInPass.insert(item.fileLinkId());
        changed = true;
    }
    if (changed)
        _queue->list()->updateFile(item);
}

void DownloadEngine::dropFinalClaim(NetReqFile& item)
{
    if (!item.hasUserData(kFinalClaim))
        return;
    const QString claim = item.userData(kFinalClaim).toString();
    item.removeUserData(kFinalClaim);
    const QString path = item.localFolderName() + QLatin1Char('/') + claim;
    // Still empty and of one name: the placeholder itself (the finished file
    // that replaced it has its bytes, and so has anyone else's file).
    if (!claim.isEmpty() && NetReqFile::pathSegment(claim) == claim && path != localFilePath(item) &&
        isPlaceholder(path)) {
        bDebug(2) << "downloader: removing the empty file that claimed the final name:" << path;
        const int err = Platform::storage()->removeName(path);
        if (err != 0) {
            bDebug(1) << "downloader: can't remove" << path << std::strerror(err);
        }
    }
    _queue->list()->updateFile(item);
}

bool DownloadEngine::finishedBefore(NetReqFile& item)
{
    const QString temp = item.userData("tempFileName").toString();
    const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
    if (!ownsTempFile(item) || token.isEmpty() || item.size() <= 0)
        return false;
    const QFileInfo left(localFilePath(item));
    if (left.exists() || left.isSymLink())
        return false;
    if (!wholeByNote(item.localPath(), token, item.size()))
        return false;
    // The file under the final name is the item's, every byte of it synced
    // before its note said so: only the record is missing.
    item.removeUserData("tempFileName");
    item.removeUserData(kTempOwned);
    item.removeUserData(kTempMade);
    forgetParts(item);
    return true;
}

void DownloadEngine::nameAhead()
{
    int named = 0;
    const int waiting = _queue->list()->size() - _queue->list()->transmitedCount() + _forced.size();
    const int ahead = qMax(kNameAhead, waiting / kNameAheadShare);
    const auto give = [&](const NetReqFile& constItem) {
        NetReqFile item = constItem;
        // Only fresh items that wait for their turn: one that ran before
        // keeps the name it had.
        if (item.isNull() || item.fileLinkId() == -1 || item.state() != NetReqFile::Queued ||
            item.netFile() || _queue->isActive(item) || ownsTempFile(item) || item.bytesTransmited() > 0 ||
            item.hasUserData("parts") || item.localFileName().isEmpty() || retryWaitMs(item) > 0)
            return;
        QString error;
        if (prepareTempFile(item, &error) && ownsTempFile(item)) {
            _namedAhead.insert(item.fileLinkId());
            ++named;
        }
    };
    const NetReqFileList forced(_forced);
    for (int i = 0; i < forced.size() && named < ahead; ++i)
        give(forced.at(i));
    for (int row = _queue->list()->transmitedCount(); row < _queue->list()->size() && named < ahead; ++row)
        give(_queue->list()->file(row));
}

bool DownloadEngine::releaseNamesAhead()
{
    bool released = false;
    for (const qint64 id : qAsConst(_namedAhead)) {
        NetReqFile item = _queue->list()->fileWithId(id);
        // A transfer on its way keeps its name, as any started item does.
        if (item.isNull() || item.netFile())
            continue;
        forgetTempName(item);
        _queue->list()->updateFile(item);
        released = true;
    }
    _namedAhead.clear();
    return released;
}

void DownloadEngine::showProgress(NetFile* netFile, qint64 bytesTransmitted)
{
    // Found through the transfer's entry: a walk of the list for every
    // report would grow with the queue.
    const DownloadEntry* entry = _entries.value(netFile);
    NetReqFile item = entry ? _queue->list()->fileWithId(entry->item.fileLinkId()) : NetReqFile();
    if (item.isNull() || item.netFile() != netFile)
        item = _queue->list()->file(netFile);
    if (item.isNull())
        return;
    // The connections count the whole file on disk; the item never more
    // than its size.
    if (item.size() > 0)
        bytesTransmitted = qMin(bytesTransmitted, item.size());
    _queue->showTransmittedBytes(item, bytesTransmitted);
}

void DownloadEngine::flushTempNames()
{
    if (!_tempNamesPending)
        return;
    _tempNamesPending = false;
    // One write for the pass, on the writer's thread: the transfers are on
    // their way meanwhile, and each waits for it only when its first bytes
    // would make its file.
    const quint64 ticket = _queue->list()->writeInBackground();
    for (const qint64 id : qAsConst(_namedInPass)) {
        if (ticket || _records.contains(id))
            changeRecord(id, [ticket](ItemRecord& r) { r.nameWrite = ticket; });
    }
    _namedInPass.clear();
}

bool DownloadEngine::openEntryFile(DownloadEntry* entry)
{
    if (entry->file->isOpen())
        return true;
    // The queue file names the temporary file before it exists: a restart
    // resumes from this file and from no other, and never finds a file no
    // queue knows of.
    const qint64 id = entry->item.fileLinkId();
    if (_tempNamesPending && _namedInPass.contains(id))
        flushTempNames();
    if (const quint64 ticket = recordOf(id).nameWrite) {
        changeRecord(id, [](ItemRecord& r) { r.nameWrite = 0; });
        _queue->list()->waitForWrite(ticket);
    }
    NetReqFile item = entry->item;
    // Unbuffered: the bytes go to the file at once by their offset, and a
    // failed write says why. A file the engine made is opened again; any
    // other is made here, only where no file is, never through a link.
    if (madeByEngine(item)) {
        if (!entry->file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            return false;
        _namedAhead.remove(id);
        return true;
    }
    FileMade made = makeEntryFile(entry, item);
    if (made == FileMade::Taken) {
        // Someone made a file under the name meanwhile: it is left as it is,
        // and the bytes go to a file of another name, recorded before it is
        // made.
        bDebug(2) << "downloader: the temporary name was taken meanwhile:" << entry->file->fileName();
        _namedAhead.remove(id);
        forgetTempName(item);
        QString error;
        if (!prepareTempFile(item, &error))
            return false;
        _namedInPass.remove(id);
        _queue->list()->writeNow(item);
        entry->file->setFileName(QFileInfo(localFilePath(item)).absoluteFilePath());
        made = makeEntryFile(entry, item);
    }
    if (made != FileMade::Made)
        return false;
    _namedAhead.remove(id);
    return true;
}

DownloadEngine::FileMade DownloadEngine::makeEntryFile(DownloadEntry* entry, NetReqFile& item)
{
    const QString path = entry->file->fileName();
    const bool recorded = _queue->list()->hasFile();
    bool noted = false;
    // The file is the item's: its note names the item's token and no byte
    // as there yet. Where the file system keeps no notes the record alone
    // can tell: it reaches the queue file first. Without a queue file
    // nothing is recorded, and nothing resumes.
    const auto mark = [&](int fd) {
        item.setUserData(kTempMade, true);
        if (item.userData(kNoteToken).toString().isEmpty())
            item.setUserData(kNoteToken, newNoteToken());
        if (!recorded)
            return;
        const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
        const DownloadPartsList missing =
            item.size() > 0 ? DownloadPartsList{0, item.size()} : DownloadPartsList();
        const int err = setNote(fd, rangeNote(Platform::systemInfo()->bootId(), token, item.size(),
                                              DownloadVouch::noteWord(item), missing));
        noted = err == 0;
        if (!noted) {
            bDebug(2) << "downloader: no mark on" << path << std::strerror(err)
                      << "- the queue file records it first";
            _queue->list()->writeNow(item);
        }
    };
    // Made here: the record says so with its next write, and until then the
    // file itself does.
    const auto made = [&] {
        entry->created = true;
        if (noted)
            _queue->list()->updateFile(item);
        return FileMade::Made;
    };
    // The file is made without a name in its folder, marked, and only then
    // linked under its name (which fails where any file is): a program
    // ended at any moment leaves no file there, or one the next start can
    // show it made. A file made under its name and marked after would lie
    // there unmarked for a moment, and a kill then left it to no one.
    // Opened by its name for the transfer, only while the name still holds
    // that very file (fd).
    const auto openSame = [&](int fd) {
        struct stat mine, opened;
        const bool same = entry->file->open(QIODevice::ReadWrite | QIODevice::Unbuffered) &&
                          ::fstat(fd, &mine) == 0 && ::fstat(entry->file->handle(), &opened) == 0 &&
                          mine.st_dev == opened.st_dev && mine.st_ino == opened.st_ino;
        ::close(fd);
        if (!same)
            entry->file->close();
        return same;
    };
    Platform::Storage* disk = Platform::storage();
    int unnamed = -1;
    if (disk->makeUnnamedFile(QFileInfo(path).absolutePath(), &unnamed) == 0) {
        mark(unnamed);
        const int err = disk->nameUnnamedFile(unnamed, path);
        if (err == 0) {
            checkpoint("made", item);
            return openSame(unnamed) ? made() : FileMade::Taken;
        }
        ::close(unnamed);
        if (err == EEXIST)
            return FileMade::Taken;
    }
    // Where no file can be made without a name, or given one so (no /proc,
    // no hard links), it is made under its name, only where none is, and
    // marked right after. The queue file says first that the name is being
    // made: a program ended before the mark leaves an empty file of one name
    // that the next start takes as the item's (nothing else of it can tell).
    item.removeUserData(kTempMade);
    noted = false;
    if (recorded) {
        item.setUserData(kTempMaking, true);
        _queue->list()->writeNow(item);
    }
    int fd = -1;
    const int err = disk->createFile(path, &fd);
    if (err != 0) {
        item.removeUserData(kTempMaking);
        return err == EEXIST || nameHeld(path) ? FileMade::Taken : FileMade::Failed;
    }
    checkpoint("made", item);
    // The mark (or the record that it made the file) says more from now on.
    item.removeUserData(kTempMaking);
    mark(fd);
    return openSame(fd) ? made() : FileMade::Taken;
}

NetRequest DownloadEngine::downloadRequest(const QUrl& url, qint64 offset, const QByteArray& validator) const
{
    NetRequest request(url);
    if (NetProtoKiv* p = _host->netProto()) {
        request = p->httpGetRequest(url, offset, true);
    } else {
        request.setRawHeader("Accept-Encoding", " ");
        if (offset > 0)
            request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(offset).toLatin1());
    }
    // The bytes before the offset are of the file the validator names: the
    // range is wanted only from that file, the whole new one otherwise.
    if (offset > 0 && !validator.isEmpty())
        request.setRawHeader("If-Range", validator);
    return request;
}

NetFile* DownloadEngine::openTransfer(const QUrl& url, qint64 offset, const QByteArray& validator)
{
    NetRequest request = downloadRequest(url, offset, validator);
    QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    if (NetProtoKiv* p = _host->netProto())
        if (p->proxy().type() != QNetworkProxy::DefaultProxy)
            proxy = p->proxy();
    const bool noProxy =
        proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy;
    NetFile* netFile = nullptr;
    // A manager of its own per download: a shared one opens at most six
    // connections per host, and the rest would wait unseen until their
    // inactivity time-out.
    if (directClientAllowed && noProxy && request.url().scheme() == QLatin1String("http")) {
        netFile = request.directGet();
    } else {
        auto* manager = new QNetworkAccessManager(this);
        manager->setProxy(proxy);
        netFile = request.get(manager);
        connect(netFile, &QObject::destroyed, manager, &QObject::deleteLater);
    }
    netFile->setTotalBytesPreviouslyTransfered(offset);
    return netFile;
}

NetFile* DownloadEngine::createNetFile(const NetReqFile& constItem, const QString& url, QFile* file)
{
    NetReqFile item = constItem;
    if (item.localFileName().isEmpty()) {
        item.setLocalFileName(
            QFileInfo(uniqueFileName(QDir(item.localFolderName()), item.fileNameSegment())).fileName());
        _queue->list()->updateFile(item);
    }
    const QUrl target(url.isEmpty() ? item.directUrl() : url);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Only web addresses: the access manager would also read local and
        // resource files.
        failItem(item, tr("Unsupported address"), QString());
        return nullptr;
    }
    QString error;
    if (!file && !prepareTempFile(item, &error)) {
        failItem(item, error, tr("Check folder's permission"));
        return nullptr;
    }
    if (!file)
        file = new QFile(QFileInfo(localFilePath(item)).absoluteFilePath());

    bool hasParts = false;
    DownloadPartsList parts = storedParts(item, &hasParts);
    qint64 offset = QFileInfo(file->fileName()).size();
    if (!file->exists())
        offset = 0;
    if (hasParts && parts.size() % 2 != 0 && !parts.isEmpty()) {
        // Only the first offset can be trusted: what lies behind it is
        // fetched again by one connection, and the file says so.
        bDebug(1) << "odd parts numbers" << parts;
        forgetParts(item);
        hasParts = false;
        offset = qMin(offset, qMax<qint64>(0, parts.first()));
        if (file->exists())
            file->resize(offset);
        parts.clear();
    }
    if (!hasParts && item.size() > 0 && offset > item.size()) {
        // More than the whole file: none of it can be trusted.
        file->resize(0);
        offset = 0;
    }
    if (hasParts && !parts.isEmpty())
        offset = parts.first();
    if (hasParts && parts.isEmpty()) {
        bDebug(1) << "resume with no chunks";
        delete file;
        return nullptr;
    }

    // Nothing of an older answer stays on disk: the validator of the next
    // first answer is the item's.
    if (!hasParts && offset == 0)
        DownloadVouch::forgetAnswer(item);
    const QByteArray validator = DownloadVouch::keptValidator(item);
    NetFile* netFile = openTransfer(target, offset, validator);
    // Its parts and resumed connections ask under the same condition, also
    // where its own first request asks for no range.
    if (!validator.isEmpty())
        netFile->setFollowUpHeader("If-Range", validator);
    netFile->setTimeout(Settings::downloaderDownloadStillTimeout.get(5, 120) * 1000);
    if (Settings::downloaderLimitDownloadEnabled.get()) {
        const qint64 kb = qMax<qint64>(
            16, qMin<qint64>(128, qint64(Settings::downloaderLimitDownloadValue.get()) * 16 / 200));
        if (netFile->reply())
            netFile->reply()->setReadBufferSize(kb * 1024);
        else if (netFile->directReply())
            netFile->directReply()->setReadBufferSize(kb * 1024);
    }
    const int type = int(item.type());
    if (!item.isExternal() && type > 5 && !_startedOnce.contains(item.fileLinkId())) {
        if (NetProtoKiv* p = _host->netProto())
            p->sendCheckEvents();
    }
    _startedOnce.insert(item.fileLinkId());
    netFile->setFollowRedirects(item.isExternal());

    connect(netFile, &NetFile::metaDataChanged, this, [this, netFile] { metaDataChanged(netFile); });
    watchConnection(netFile);
    connect(netFile, &NetFile::finished, this, [this, netFile] { netFileDataFinished(netFile); });
    connect(netFile, &NetFile::downloadTotalProgress, this,
            [this, netFile](qint64 done, qint64) { showProgress(netFile, done); });
    auto* entry = new DownloadEntry;
    entry->file = file;
    entry->item = item;
    entry->serial = ++_nextSerial;
    if (hasParts) {
        // Already in the queue file as they stand.
        entry->recordedParts = parts;
        entry->recordedAt = _clock.elapsed();
    }
    _entries.insert(netFile, entry);
    netFile->setTotalSize(item.size());

    if (hasParts) {
        {
            qint64 previously = item.size();
            for (int i = 0; i + 1 < parts.size(); i += 2) {
                const qint64 o = parts.at(i), r = parts.at(i + 1);
                if (r <= 0) {
                    bDebug(1) << "resume, anty-parts:" << i / 2 << "offset:" << o << "size:" << r;
                    continue;
                }
                previously -= r;
                if (i == 0) {
                    netFile->setRangePosition(o);
                    netFile->setRangeEnd(o + r - 1);
                } else if (netFile->createPart(o, r)) {
                    watchConnection(netFile->connections().last());
                }
            }
            netFile->setTotalBytesPreviouslyTransfered(previously);
            netFile->setTotalSize(item.size());
            // Parts that could not be opened again stay in the stored list:
            // the next start asks for them.
        }
        connect(netFile, &NetFile::partConnectionClose, this, [this, netFile] { readNetFileData(netFile); });
    } else {
        netFile->setTotalBytesPreviouslyTransfered(offset);
    }
    netFile->setSlowProgress(true, -1);
    item.setNetFile(netFile);
    return netFile;
}

void DownloadEngine::removeNetFile(const NetReqFile& constItem, bool closeFile)
{
    NetReqFile item = constItem;
    NetFile* netFile = item.netFile();
    if (!netFile)
        return;
    disconnect(netFile, nullptr, this, nullptr);
    for (NetFile* c : netFile->connections())
        disconnect(c, nullptr, this, nullptr);
    if (DownloadEntry* entry = _entries.take(netFile)) {
        if (closeFile && entry->file) {
            entry->file->close();
            delete entry->file;
        }
        if (entry->readTimer) {
            entry->readTimer->stop();
            delete entry->readTimer;
        }
        delete entry;
    }
    netFile->abort();
    netFile->deleteLater();
    item.setNetFile(nullptr);
}

QTimer* DownloadEngine::netFileTimer(NetFile* netFile, DownloadEntry* entry)
{
    if (!entry)
        entry = _entries.value(netFile);
    if (!entry)
        return nullptr;
    if (!entry->readTimer) {
        entry->readTimer = new QTimer(this);
        entry->readTimer->setSingleShot(true);
        entry->readTimer->setInterval(qMax(0, Settings::downloaderReadDelay.get()));
        connect(
            entry->readTimer, &QTimer::timeout, this, [this, netFile] { readNetFileData(netFile); },
            Qt::DirectConnection);
    }
    return entry->readTimer;
}

void DownloadEngine::watchConnection(NetFile* connection)
{
    connect(connection, &NetFile::answered, this, [this, connection] { answerArrived(connection); });
    connect(connection, &QIODevice::readyRead, this,
            [this, connection] { netFileDataAvailable(connection); });
}

// --- headers

DownloadPartsList DownloadEngine::partsOf(NetFile* netFile) const
{
    DownloadPartsList parts;
    for (NetFile* c : netFile->connections())
        parts << c->rangePosition() << c->rangeEnd() + 1 - c->rangePosition();
    return parts;
}

void DownloadEngine::storeParts(NetReqFile& item, const DownloadPartsList& parts, bool recorded)
{
    item.setUserData(kLiveParts, QVariant::fromValue(parts));
    if (recorded)
        item.setUserData("parts", QVariant::fromValue(parts));
}

void DownloadEngine::forgetParts(NetReqFile& item)
{
    item.removeUserData("parts");
    item.removeUserData(kLiveParts);
}

bool DownloadEngine::splitTransfer(NetFile* netFile, NetReqFile& item)
{
    // Parts would ask for ranges that no validator guards.
    if (_singleConnection.contains(item.fileLinkId()) || !DownloadVouch::maySplit(item))
        return false;
    const int limit = qBound(1, Settings::downloaderMaxConnectionCount.get(), 100);
    const int n = qBound(1, Settings::downloaderConnectionCount.get(), limit);
    const int minKb = Settings::downloaderMulticonnectMinFileSize.get();
    const qint64 minSize = qint64(minKb <= 64 ? 64 : minKb) * 1024;
    const qint64 s = item.size();
    // A resumed single transfer keeps its one connection: slices over the
    // whole file would start behind what it already wrote.
    if (n <= 1 || s < minSize || netFile->rangeStart() != 0 || netFile->rangePosition() != 0)
        return false;
    const qint64 p = s / n;
    netFile->setRangeEnd(s - (n - 1) * p - 1);
    for (int j = n - 1; j >= 1; --j) {
        if (netFile->createPart(s - j * p, p)) {
            watchConnection(netFile->connections().last());
        } else {
            // What no part took stays with the main connection.
            netFile->setRangeEnd(s - 1);
            for (NetFile* c : netFile->connections())
                if (c != netFile)
                    netFile->setRangeEnd(qMin(netFile->rangeEnd(), c->rangeStart() - 1));
            bDebug(1) << "downloader: no more parts for" << item.fileName() << "at" << j;
            break;
        }
    }
    storeParts(item, partsOf(netFile), true);
    if (DownloadEntry* entry = _entries.value(netFile)) {
        entry->recordedParts = partsOf(netFile);
        entry->recordedAt = _clock.elapsed();
        // The file starts again from nothing: no older note may speak for
        // it. One this attempt made carries only its mark, which names no
        // byte, and keeps it.
        if (!entry->created)
            renewNoteToken(entry, item);
    }
    connect(netFile, &NetFile::partConnectionClose, this, [this, netFile] { readNetFileData(netFile); });
    // The list reaches the queue file before the file is sized to the whole
    // item: a restart must find the ranges, never a full-size file without
    // them.
    _queue->list()->writeNow(item);
    checkpoint("split", item);
    return true;
}

// The answers a download takes, and what becomes of the others. Each answer
// of each connection (the first one, a part's, a resumed or redirected one)
// is judged here by its head, before a byte of its body is read; an answer
// that is not taken ends the whole attempt, and its connection closes (it is
// never kept for another request: what follows on it is not known).
//
//   status                     asked        the answer                     verdict
//   204, 205, 304, 3xx without a Location (item of known size, or a range asked)
//                                                                          Bodyless
//   3xx to "/File.aspx" (service's item)                                   Expired
//   other 3xx                                                              Fail
//   416                        a range      (transfer's own connection)    NotSatisfiable
//   400-499                    (transfer's own connection)                 Fail
//   4xx of a part (not 416), 5xx                                           Retry
//   other than 200-299 (a part's 416, a status no answer has)              Refused
//   2xx coded (Content-Encoding, Transfer-Encoding)                        Refused
//   2xx, a length that is no number                                        Refused
//   206                        no range                                    Refused
//   206 multipart/byteranges   a range      (one range is asked, never parts)
//                                                                          Refused
//   206 naming another file    a range                                     Changed
//   206                        from F       Content-Range "bytes F-L/T", T the item's
//                                           size (or any, size unknown), the length
//                                           none or L-F+1                  Take (F..L)
//   206                        otherwise                                   Refused
//   other 2xx                  a range      a validator kept that the
//                                           answer does not name           Changed
//   other 2xx                  a range      length the item's size (or size unknown)
//                                                                          WholeAgain
//   other 2xx                  a range      otherwise                      Refused
//   other 2xx naming another file, no range, ranges of the file on disk    Changed
//   other 2xx                  no range     length the item's size, none,
//                                           or any (size unknown)          Take (whole)
//   other 2xx                  no range     another length                 Refused
//
// An answer names another file when the item keeps the validator (strong
// tag, else date) of its file's first answer and the answer's own differs; or
// when the item keeps none while it should and the answer names one: the
// bytes on disk then cannot be shown to be of the file the server has now.
// A 200 to a range asked under the kept validator (If-Range) is the server
// saying the file changed, unless it names that very validator (a server
// that serves no ranges). Changed: the bytes on disk are dropped and the
// item starts over from byte 0; a new size fails it.
//
// A whole answer without a length is read at most to the item's size: it
// ends there (its connection closes) and a byte beyond makes the attempt
// fail (readNetFileData). Bodyless and Refused answers, and Changed ones,
// count as violations: after a few in a row the item fails.
DownloadEngine::Verdict DownloadEngine::judgeAnswer(const NetFile* c, const NetReqFile& item) const
{
    const auto verdict = [](Verdict::Kind kind, const QString& reason) {
        Verdict v;
        v.kind = kind;
        v.reason = reason;
        return v;
    };
    const int status = c->httpStatus();
    const QString said =
        tr("Server replied: %1")
            .arg(HttpFields::statusText(status,
                                        c->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    const qint64 size = item.size();
    const bool sized = size > 0;
    const QByteArray rangeAsked = c->request().rawHeader("Range");
    const bool ranged = !rangeAsked.isEmpty();
    HttpFields::RangeRequest asked;
    const bool askedFrom = ranged && HttpFields::parseRangeRequest(rangeAsked, &asked) && asked.first >= 0;
    const bool own = !c->isPart();
    const bool located = !c->rawHeader("Location").trimmed().isEmpty();
    // Whether the answer is of the file whose bytes are on disk: they are
    // relied on by a range asked, and by the ranges of a split transfer.
    bool split = false;
    const bool onDisk = ranged || !storedParts(item, &split).isEmpty();
    const DownloadVouch::Answer answer = answerOf(c);
    const bool unvouched = DownloadVouch::unvouched(item, onDisk, answer);
    const bool otherFile = onDisk && DownloadVouch::namesOtherFile(item, answer);
    const auto changed = [&](qint64 newSize) {
        Verdict v;
        v.kind = Verdict::Changed;
        v.reason = unvouched
                       ? tr("The file on the server cannot be shown to be the one whose bytes are on disk")
                       : tr("The file changed on the server since its download began");
        v.size = newSize;
        return v;
    };

    if (status == 204 || status == 205 || status == 304 || (status >= 300 && status <= 399 && !located)) {
        if (sized || ranged)
            return verdict(Verdict::Bodyless, said);
        if (status >= 300)
            return verdict(Verdict::Fail, tr("Redirected elsewhere"));
        Verdict empty; // a file of unknown size that is empty
        return empty;
    }
    if (status >= 300 && status <= 399) {
        const QUrl location = c->url().resolved(QUrl::fromEncoded(c->rawHeader("Location").trimmed()));
        if (!item.isExternal() && location.path() == QLatin1String("/File.aspx"))
            return verdict(Verdict::Expired, QString());
        return verdict(Verdict::Fail, tr("Redirected elsewhere"));
    }
    if (status == 416 && own && ranged)
        return verdict(Verdict::NotSatisfiable, said);
    if (status >= 400 && status <= 499 && own)
        return verdict(Verdict::Fail, said);
    if (status >= 400 && status <= 599 && status != 416)
        return verdict(Verdict::Retry, said);
    if (status < 200 || status > 299)
        return verdict(Verdict::Refused,
                       status >= 400 ? said
                                     : tr("The server's answer has no valid HTTP status (%1)").arg(status));

    // The client asks for the bytes as they are; a coded body is another
    // file than the one named.
    const QByteArray coding = c->rawHeader("Content-Encoding").trimmed().toLower();
    if (!coding.isEmpty() && coding != "identity")
        return verdict(
            Verdict::Refused,
            tr("The server sent the file encoded (%1)").arg(QString::fromLatin1(coding.left(100))));
    if (!transferCoding(c).isEmpty())
        return verdict(Verdict::Refused, tr("The server sent the file in a transfer coding (%1)")
                                             .arg(QString::fromLatin1(transferCoding(c).left(100))));
    qint64 length = -1;
    if (c->hasRawHeader("Content-Length") &&
        !HttpFields::parseDecimal(c->rawHeader("Content-Length").trimmed(), &length))
        return verdict(Verdict::Refused,
                       tr("The server's length (%1) is not a number")
                           .arg(QString::fromLatin1(c->rawHeader("Content-Length").left(40))));

    if (status == 206) {
        const QByteArray answered = c->rawHeader("Content-Range");
        HttpFields::ContentRange got;
        if (!ranged)
            return verdict(Verdict::Refused,
                           tr("The server answered a request for the whole file with a part (%1)")
                               .arg(QString::fromLatin1(answered.left(100))));
        // One range is asked: parts in a multipart body are never the file's
        // bytes, whatever the range and the length around them say.
        const QByteArray type = HttpFields::mediaType(c->rawHeader("Content-Type"));
        if (type == "multipart/byteranges")
            return verdict(
                Verdict::Refused,
                tr("The server answered one range with several (%1)").arg(QString::fromLatin1(type)));
        if (otherFile || unvouched)
            return changed(HttpFields::parseContentRange(answered, &got) ? got.total : -1);
        if (!askedFrom || !HttpFields::parseContentRange(answered, &got))
            return verdict(
                Verdict::Refused,
                tr("The server answered the range request %1 with an unreadable range (%2)")
                    .arg(QString::fromLatin1(rangeAsked.left(100)), QString::fromLatin1(answered.left(100))));
        if (got.first != asked.first)
            return verdict(Verdict::Refused,
                           tr("The server answered the range request from byte %1 with another range (%2)")
                               .arg(asked.first)
                               .arg(QString::fromLatin1(answered.left(100))));
        if (got.total < 0 || (sized && got.total != size))
            return verdict(Verdict::Refused, tr("The server's range (%1) names another size than the file's "
                                                "%2 bytes")
                                                 .arg(QString::fromLatin1(answered.left(100)))
                                                 .arg(size));
        if (length >= 0 && length != got.last - got.first + 1)
            return verdict(Verdict::Refused, tr("The server's length %1 disagrees with its range %2")
                                                 .arg(length)
                                                 .arg(QString::fromLatin1(answered.left(100))));
        Verdict take;
        take.ranged = true;
        take.first = got.first;
        take.last = got.last;
        take.size = got.total;
        return take;
    }
    if (ranged) {
        // The whole file where a range was asked under the kept validator:
        // the file changed, unless the answer names that validator (a server
        // that does not serve ranges).
        if (unvouched ||
            (!DownloadVouch::keptValidator(item).isEmpty() && !DownloadVouch::namesKeptFile(item, answer)))
            return changed(length);
        // The whole file where a range was asked: a server that does not
        // serve ranges, when it names the item's size; else not this file.
        const QString why = tr("The server did not answer the range request from byte %1 (status %2, "
                               "length %3)")
                                .arg(asked.first)
                                .arg(status)
                                .arg(length);
        if (!sized || length == size)
            return verdict(Verdict::WholeAgain, why);
        return verdict(Verdict::Refused, why);
    }
    if (otherFile || unvouched)
        return changed(length);
    if (sized && length >= 0 && length != size)
        return verdict(Verdict::Refused,
                       tr("The server announced %1 bytes for a file of %2 bytes").arg(length).arg(size));
    Verdict take;
    take.size = length;
    return take;
}

void DownloadEngine::answerArrived(NetFile* connection)
{
    NetFile* netFile = connection->isPart() ? connection->owner() : connection;
    DownloadEntry* entry = _entries.value(netFile);
    if (!entry || !_queue->isActive(entry->item))
        return;
    const Verdict v = judgeAnswer(connection, entry->item);
    if (v.kind == Verdict::Take)
        return;
    bDebug(2) << "downloader: answer not taken:" << v.kind << v.reason << "status" << connection->httpStatus()
              << "asked" << connection->request().rawHeader("Range") << "range"
              << connection->rawHeader("Content-Range") << "length" << connection->rawHeader("Content-Length")
              << "kept connection"
              << (connection->directReply() && connection->directReply()->cameOnKeptConnection());
    // Everything is said to the entry before the abort: the transfer may end
    // inside it.
    switch (v.kind) {
    case Verdict::Take:
        break;
    case Verdict::Expired:
        fileTokenExpired(netFile);
        break;
    case Verdict::Bodyless:
    case Verdict::Refused:
        refuseAnswer(netFile, v.reason);
        break;
    case Verdict::WholeAgain:
        entry->restart = true;
        refuseAnswer(netFile, v.reason);
        break;
    case Verdict::Changed: {
        // The bytes on disk are of another file than the server's: they go,
        // and the item starts over, as a fresh download of its link; a file
        // of another size now is not the item's any more.
        const NetReqFile item = entry->item;
        entry->restart = true;
        entry->changed = true;
        const bool resized = item.size() > 0 && v.size >= 0 && v.size != item.size();
        if (resized)
            entry->failReason = tr("The file changed on the server: it has %1 bytes now, not %2")
                                    .arg(v.size)
                                    .arg(item.size());
        qWarning().noquote() << QStringLiteral("downloader: %1: %2; %3")
                                    .arg(item.fileName(), v.reason,
                                         resized ? entry->failReason
                                                 : QStringLiteral(
                                                       "the bytes fetched before are dropped and it is "
                                                       "fetched again from its start"));
        refuseAnswer(netFile, v.reason);
        break;
    }
    case Verdict::Fail:
    case Verdict::Retry:
    case Verdict::NotSatisfiable:
        if (v.kind == Verdict::Fail)
            entry->failReason = v.reason;
        else if (v.kind == Verdict::Retry)
            entry->retryOnly = true;
        else
            entry->notSatisfiable = true;
        disconnect(netFile, &NetFile::metaDataChanged, this, nullptr);
        netFile->abort();
        break;
    }
}

void DownloadEngine::metaDataChanged(NetFile* netFile)
{
    DownloadEntry* entry = _entries.value(netFile);
    if (!netFile || !entry)
        return;
    NetReqFile item = entry->item;
    if (entry->readBytes > 0)
        return;
    // Only an answer taken when it came reaches here (answerArrived).
    const Verdict v = judgeAnswer(netFile, item);
    if (v.kind != Verdict::Take)
        return;
    const int status = netFile->httpStatus();
    if (item.size() <= 0 && v.size > 0) {
        // The service named no size: the answer's is the file's.
        item.setUserData("updateFileSize", item.size());
        item.setSize(v.size);
        _queue->change(item, TransferQueue::Change::Update, true);
    }
    keepValidator(netFile, item);
    bool hasParts = false;
    storedParts(item, &hasParts);
    if (hasParts) {
        netFile->setTotalSize(item.size());
        return;
    }
    // A file an earlier attempt made, taken again for this whole answer.
    bool reused = false;
    if (v.ranged) {
        netFile->setTotalSize(item.size());
        netFile->setTotalBytesPreviouslyTransfered(v.first);
        netFile->setRangePosition(v.first);
        netFile->setRangeEnd(v.last);
        item.setUserData("updateFileSize", item.size());
        _queue->change(item, TransferQueue::Change::Update, true);
    } else if (status >= 200 && status <= 299 && item.size() > 0) {
        // The whole file from byte 0, of the item's size. Without a length
        // the connection has no end of its own: the reader stops at the size
        // and fails the attempt on a byte beyond.
        const qint64 n = item.size();
        netFile->setTotalSize(n);
        netFile->setRangePosition(0);
        if (v.size >= 0)
            netFile->setRangeEnd(n - 1);
        netFile->setTotalBytesPreviouslyTransfered(0);
        item.setUserData("updateFileSize", item.size());
        _queue->change(item, TransferQueue::Change::Update, true);
        // The whole file comes again: nothing of an older attempt may stay
        // behind its end.
        if (openEntryFile(entry)) {
            entry->file->resize(0);
            reused = !entry->created;
        }
    } else {
        netFile->setTotalBytesPreviouslyTransfered(0);
        return;
    }
    // A split transfer's record names its validator with its ranges, at once.
    if (!splitTransfer(netFile, item) && reused)
        markReused(entry, item);
}

void DownloadEngine::keepValidator(NetFile* netFile, NetReqFile& item)
{
    const DownloadVouch::Kept kept = DownloadVouch::keep(item, answerOf(netFile));
    if (kept == DownloadVouch::Kept::Nothing)
        return;
    // The parts made from here on, and every connection resumed, ask under it.
    if (kept == DownloadVouch::Kept::Validator)
        netFile->setFollowUpHeader("If-Range", DownloadVouch::keptValidator(item));
    // The file's own note says it first: the file is made (or marked again)
    // with it, before a byte of this answer is on disk. The queue file gets
    // it with its next write (a split transfer's comes at once, with its
    // ranges); where neither reached the disk before the program ended, the
    // bytes vouched for by nothing are fetched again (judgeAnswer), never
    // resumed.
    if (_queue->list()->hasFile())
        _queue->list()->updateFile(item);
}

void DownloadEngine::markReused(DownloadEntry* entry, NetReqFile& item)
{
    const int fd = entry->file && entry->file->isOpen() ? entry->file->handle() : -1;
    const QByteArray boot = Platform::systemInfo()->bootId();
    if (!_queue->list()->hasFile() || !ownsTempFile(item) || item.size() <= 0 || fd < 0 || boot.isEmpty())
        return;
    // A token the queue file does not hold yet makes the note count only
    // once it does: it is written off this thread.
    bool record = false;
    if (item.userData(kNoteToken).toString().isEmpty()) {
        renewNoteToken(entry, item);
        record = true;
    }
    const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
    const int err = entry->notesRefused
                        ? ENOTSUP
                        : setNote(fd, rangeNote(boot, token, item.size(), DownloadVouch::noteWord(item),
                                                {0, item.size()}));
    if (err != 0) {
        entry->notesRefused = true;
        // No note on this file system: the validator reaches the queue file
        // soon, so that a program ended in the first seconds resumes.
        record = record || !DownloadVouch::keptValidator(item).isEmpty();
    }
    if (record) {
        _queue->list()->updateFile(item);
        _queue->list()->writeInBackground();
    }
}

// --- reading and writing

void DownloadEngine::netFileDataAvailable(NetFile* netFile)
{
    if (!netFile)
        return;
    // A connection whose receiver writes the file tells its progress in
    // notices of its own pace: taken as they come, the note of the ranges
    // stays as close behind the file as it can.
    const bool receiving = netFile->isReceiving();
    if (netFile->isPart())
        netFile = netFile->owner();
    DownloadEntry* entry = _entries.value(netFile);
    if (!entry || !_queue->isActive(entry->item))
        return;
    QTimer* timer = netFileTimer(netFile, entry);
    if (entry->drainAgain || receiving) {
        timer->stop();
        readNetFileData(netFile);
        return;
    }
    if (!timer->isActive())
        timer->start();
}

// The read delay batches the reads of a slow transfer. A read that finds a
// full buffer means the connection stopped reading its socket while it
// waited: then the transfer reads as its bytes come until a whole delay
// passes with less than one buffer read.
void DownloadEngine::updateDrainMode(DownloadEntry* entry, NetFile* netFile, bool fullBuffer, qint64 written)
{
    const qint64 now = _clock.elapsed();
    if (fullBuffer) {
        entry->drainAgain = true;
        entry->drainSince = now;
        entry->drainBytes = 0;
        return;
    }
    if (!entry->drainAgain)
        return;
    entry->drainBytes += written;
    const int delay = qMax(0, Settings::downloaderReadDelay.get());
    if (now - entry->drainSince < delay)
        return;
    if (entry->drainBytes < NetFile::readBufferFor(netFile->readLimit()))
        entry->drainAgain = false;
    entry->drainSince = now;
    entry->drainBytes = 0;
}

void DownloadEngine::keepReadBuffer(NetFile* netFile, QByteArray* buffer)
{
    // One spare buffer serves the next read of any transfer: a transfer of
    // a small file would otherwise get a buffer of its own, and pay for its
    // pages, only to end after one read.
    if (_spareReadBuffer.isEmpty())
        _spareReadBuffer.swap(*buffer);
    else if (DownloadEntry* still = _entries.value(netFile))
        still->readBuffer.swap(*buffer);
}

bool DownloadEngine::readNetFileData(NetFile* netFile)
{
    DownloadEntry* entry = _entries.value(netFile);
    if (!entry || entry->item.isNull() || !_queue->isActive(entry->item))
        return false;
    NetReqFile item = entry->item;
    if (item.state() == NetReqFile::Error)
        return false;
    if (item.state() != NetReqFile::Transmiting && item.state() != NetReqFile::Paused) {
        bDebug(2) << "DownReqFile state:" << item.state();
    }
    QFile* file = entry->file;
    bool hasParts = false;
    DownloadPartsList parts = storedParts(item, &hasParts);
    if (!file->isOpen()) {
        if (!openEntryFile(entry)) {
            bDebug(1) << "Can't open file for writing:" << file->errorString() << file->error()
                      << file->fileName();
        } else if (hasParts && file->size() != item.size() && !file->resize(item.size())) {
            bDebug(1) << "Can't resize file" << file->fileName() << "from" << file->size() << item.size()
                      << file->errorString();
        }
    }
    const QString writeError =
        tr("Can't open %1 file for writing").arg(QDir::toNativeSeparators(item.localPath()));
    const auto writeFailed = [&](int err) {
        if (err == ENOSPC || err == EDQUOT)
            return localWriteFailure(
                netFile,
                tr("Can't write %1 file: the disk is full").arg(QDir::toNativeSeparators(item.localPath())),
                tr("Disk full"));
        return netFileLocalError(netFile, writeError);
    };
    qint64 written = 0;
    bool fullBuffer = false;
    // One buffer per transfer for all its reads, held here while it is
    // read: a connection's end may end the transfer and its entry.
    QByteArray buffer;
    buffer.swap(entry->readBuffer);
    if (buffer.isEmpty())
        buffer.swap(_spareReadBuffer);
    if (buffer.size() < kReadChunk)
        buffer.resize(kReadChunk);
    const QList<NetFile*> connections = netFile->connections();
    for (NetFile* c : connections) {
        // A connection that filled its buffer stopped reading the socket:
        // its next bytes are read as they come, or the read delay would
        // cap the rate at one buffer per delay.
        const qint64 full = NetFile::readBufferFor(c->readLimit());
        // A connection without an end of its own (a whole answer without a
        // length) is read to the item's size, and no further.
        const bool unbounded = c->rangeEnd() <= 0 && item.size() > 0;
        qint64 got = 0, put = 0;
        bool close = false, beyond = false;
        while (!close) {
            qint64 n = c->read(buffer.data(), buffer.size());
            if (n <= 0)
                break;
            got += n;
            if (c->rangeEnd() > 0 && c->rangePosition() + n > c->rangeEnd() + 1) {
                n = qMax<qint64>(0, c->rangeEnd() + 1 - c->rangePosition());
                bDebug(9) << "data truncate";
                close = true;
            } else if (unbounded && c->rangePosition() + n > item.size()) {
                n = qMax<qint64>(0, item.size() - c->rangePosition());
                close = beyond = true;
            }
            if (n == 0)
                break;
            const int fd = file->isOpen() ? file->handle() : -1;
            if (fd < 0) {
                bDebug(1) << "Can't seek file:" << file->fileName();
                return netFileLocalError(netFile, writeError);
            }
            const int err = refusedWriteErrno ? refusedWriteErrno
                                              : writeAt(fd, buffer.constData(), n, c->rangePosition());
            if (err != 0)
                return writeFailed(err);
            c->setRangePosition(c->rangePosition() + n);
            put += n;
        }
        // What the connection's receiver wrote at its place meanwhile; from
        // here on it receives and writes the rest off this thread.
        int storeError = 0;
        const qint64 stored = c->takeStored(&storeError);
        c->setRangePosition(c->rangePosition() + stored);
        put += stored;
        if (storeError != 0)
            return writeFailed(storeError);
        // A whole answer without a length ends with the item's last byte:
        // its bytes are kept, and its connection (which the server may hold
        // open after them) closes instead of waiting for an end that may
        // never come. It cannot serve another request: where the answer ends
        // is only the item's size.
        if (unbounded && !beyond && c->rangePosition() == item.size())
            close = true;
        if (beyond) {
            // More than the item has: the answer is not the item, and none
            // of what it brought stays (the file starts again from nothing).
            if (DownloadEntry* still = _entries.value(netFile)) {
                still->restart = true;
                still->violation = tr("The server sent more than the file's %1 bytes without naming a length")
                                       .arg(item.size());
            }
            keepReadBuffer(netFile, &buffer);
            disconnect(netFile, &NetFile::metaDataChanged, this, nullptr);
            netFile->abort();
            return false;
        }
        if (!close && !unbounded && file->isOpen() && !refusedWriteErrno)
            c->receiveInto(file->handle());
        written += put;
        if (got >= full)
            fullBuffer = true;
        if (put > 0 && c->rangeEnd() > 0 && hasParts) {
            for (int i = 0; i + 1 < parts.size(); i += 2) {
                if (parts.at(i) + parts.at(i + 1) == c->rangeEnd() + 1) {
                    const qint64 rest = c->rangeEnd() + 1 - c->rangePosition();
                    if (rest <= 0) {
                        parts.removeAt(i);
                        parts.removeAt(i);
                    } else {
                        parts[i] = c->rangePosition();
                        parts[i + 1] = rest;
                    }
                    break;
                }
            }
        }
        if (close && c != netFile)
            c->abort(false, true);
        else if (close && c == netFile && connections.size() == 1)
            c->abort(false, true);
    }
    keepReadBuffer(netFile, &buffer);
    if (written > 0) {
        if (DownloadEntry* still = _entries.value(netFile))
            still->readBytes += written;
        // Bytes that a break drops are no progress yet: the end of the
        // attempt tells whether it got further than the ones before.
        if (!DownloadVouch::isWeak(item))
            noteProgress(item);
    }
    // An aborted connection may have ended the transfer and its entry.
    if (DownloadEntry* still = _entries.value(netFile))
        updateDrainMode(still, netFile, fullBuffer, written);
    if (hasParts) {
        storeParts(item, parts);
        bDebug(12) << "done. Parts:" << parts;
        if (DownloadEntry* still = _entries.value(netFile)) {
            // Whether the file keeps notes is learnt with the record, whose
            // bytes a sync covered.
            if (!still->notesKept && !still->notesRefused && item.hasUserData("parts"))
                noteRanges(still, item, item.userData("parts").value<DownloadPartsList>());
            recordParts(still, item, parts, false);
        }
    } else if (DownloadEntry* still = _entries.value(netFile)) {
        // The bytes go to disk as they come: the sync before the final name
        // then finds little left to write.
        if (still->readBytes - still->flushedBytes >= kRecordBytes && !still->syncing)
            syncInBackground(still, DownloadPartsList(), SyncWriteback);
    }
    if (written > 0)
        checkpoint("written", item);
    return true;
}

bool DownloadEngine::netFileLocalError(NetFile* netFile, const QString& errMessage)
{
    return localWriteFailure(netFile, errMessage, tr("Check folder's permission"));
}

bool DownloadEngine::localWriteFailure(NetFile* netFile, const QString& errMessage, const QString& comment)
{
    DownloadEntry* entry = _entries.value(netFile);
    if (!entry)
        return false;
    NetReqFile item = entry->item;
    if (_queue->isActive(item)) {
        _queue->list()->updateFileState(item, NetReqFile::Error);
        item.setUserData("errorCode", errMessage);
        item.setUserData("commentText", comment);
        _queue->list()->updateFile(item);
        if (entry->readTimer)
            entry->readTimer->stop();
        disconnect(netFile, &QIODevice::readyRead, this, nullptr);
        disconnect(netFile, &NetFile::metaDataChanged, this, nullptr);
        netFile->abort();
    }
    return false;
}

void DownloadEngine::recordParts(DownloadEntry* entry, NetReqFile& item, const DownloadPartsList& parts,
                                 bool now)
{
    // Without a queue file nothing is recorded or noted, and nothing relies
    // on a sync.
    if (!_queue->list()->hasFile() || parts == entry->recordedParts)
        return;
    bool due = now;
    if (!due) {
        // Where the file keeps notes, the record waits for its time or the
        // end of a range.
        const qint64 step = entry->notesKept ? std::numeric_limits<qint64>::max() : kRecordBytes;
        // The largest advance of one connection since the last record.
        qint64 advance = 0;
        for (int i = 0; i + 1 < parts.size(); i += 2) {
            const qint64 end = parts.at(i) + parts.at(i + 1);
            qint64 before = -1;
            for (int j = 0; j + 1 < entry->recordedParts.size(); j += 2)
                if (entry->recordedParts.at(j) + entry->recordedParts.at(j + 1) == end)
                    before = entry->recordedParts.at(j);
            if (before >= 0)
                advance = qMax(advance, parts.at(i) - before);
            else
                advance = step;
        }
        // A range that ended counts too: its connection is done.
        if (parts.size() < entry->recordedParts.size())
            advance = step;
        due = advance >= step || _clock.elapsed() - entry->recordedAt >= kRecordMs;
    }
    if (entry->syncing)
        return;
    // The ranges say these bytes are on disk: they must be, before the queue
    // file or the note says so. Where the file keeps notes the sync runs off
    // this thread (at full speed it writes out hundreds of MiB) and the
    // transfer goes on meanwhile; a note follows every small step, the
    // record its time.
    if (entry->notesKept) {
        if (due && syncInBackground(entry, parts, SyncRecord))
            return;
        if (!due) {
            if (entry->readBytes - entry->flushedBytes >= kRecordBytes && parts != entry->notedParts)
                syncInBackground(entry, parts, SyncNote);
            return;
        }
    }
    if (!due)
        return;
    const int fd = entry->file && entry->file->isOpen() ? entry->file->handle() : -1;
    if (fd >= 0) {
        const int err = Platform::storage()->syncData(fd);
        if (err != 0) {
            bDebug(1) << "downloader: can't sync" << entry->file->fileName() << std::strerror(err);
            return;
        }
    }
    noteRanges(entry, item, parts);
    writeRecord(entry, item, parts);
}

bool DownloadEngine::syncInBackground(DownloadEntry* entry, const DownloadPartsList& parts, SyncKind kind)
{
    const int fd = entry->file && entry->file->isOpen() ? entry->file->handle() : -1;
    const int copy = fd >= 0 && !entry->syncing ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0)
        return false;
    entry->syncing = true;
    entry->flushedBytes = entry->readBytes;
    DownloadEngine* engine = this;
    const quint64 serial = entry->serial;
    _syncs.start(QRunnable::create([engine, copy, serial, parts, kind] {
        int err = 0;
        if (kind == SyncWriteback)
            Platform::storage()->startWriteback(copy);
        else
            err = Platform::storage()->syncData(copy);
        ::close(copy);
        // Back to the engine's thread, which alone touches the entries; the
        // engine waits for its syncs before it goes.
        QMetaObject::invokeMethod(
            engine, [engine, serial, parts, kind, err] { engine->partsSynced(serial, parts, kind, err); },
            Qt::QueuedConnection);
    }));
    return true;
}

void DownloadEngine::partsSynced(quint64 serial, const DownloadPartsList& parts, SyncKind kind, int err)
{
    DownloadEntry* entry = nullptr;
    for (DownloadEntry* e : qAsConst(_entries))
        if (e->serial == serial)
            entry = e;
    // A transfer that ended meanwhile wrote its own state.
    if (!entry)
        return;
    entry->syncing = false;
    // Only a writeback was started: nothing is known on disk.
    if (kind == SyncWriteback)
        return;
    if (err != 0) {
        bDebug(1) << "downloader: can't sync" << entry->file->fileName() << std::strerror(err);
        return;
    }
    NetReqFile item = entry->item;
    bool hasParts = false;
    storedParts(item, &hasParts);
    if (!hasParts)
        return;
    // Every byte outside these ranges was written before the sync began.
    noteRanges(entry, item, parts);
    if (kind == SyncRecord)
        writeRecord(entry, item, parts);
}

void DownloadEngine::writeRecord(DownloadEntry* entry, NetReqFile& item, const DownloadPartsList& parts)
{
    entry->recordedParts = parts;
    entry->recordedAt = _clock.elapsed();
    // The queue file gets the ranges the sync covered, not the ones taken
    // since it began: those stay in the live ranges, which are never stored.
    item.setUserData("parts", QVariant::fromValue(parts));
    _queue->list()->writeNow(item);
}

void DownloadEngine::noteRanges(DownloadEntry* entry, NetReqFile& item, const DownloadPartsList& parts)
{
    if (entry->notesRefused || parts == entry->notedParts || !_queue->list()->hasFile() ||
        !ownsTempFile(item))
        return;
    const int fd = entry->file && entry->file->isOpen() ? entry->file->handle() : -1;
    const QByteArray boot = Platform::systemInfo()->bootId();
    if (fd < 0 || boot.isEmpty())
        return;
    if (item.userData(kNoteToken).toString().isEmpty())
        renewNoteToken(entry, item);
    const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
    const int err = setNote(fd, rangeNote(boot, token, item.size(), DownloadVouch::noteWord(item), parts));
    if (err != 0) {
        // A file system without user attributes (or one that is full): the
        // queue file's record alone, in its small steps.
        entry->notesRefused = true;
        entry->notesKept = false;
        if (!_noteFailureLogged) {
            _noteFailureLogged = true;
            bDebug(1) << "downloader: no range notes on" << entry->file->fileName() << std::strerror(err);
        }
        return;
    }
    entry->notedParts = parts;
    entry->notesKept = true;
}

void DownloadEngine::renewNoteToken(DownloadEntry* entry, NetReqFile& item)
{
    const int fd = entry->file && entry->file->isOpen() ? entry->file->handle() : -1;
    dropNote(fd, localFilePath(item));
    item.setUserData(kNoteToken, newNoteToken());
    entry->notedParts.clear();
}

void DownloadEngine::adoptNotedRanges(NetReqFile& item)
{
    bool hasParts = false;
    const DownloadPartsList recorded = storedParts(item, &hasParts);
    const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
    if (!hasParts || recorded.isEmpty() || item.size() <= 0 || token.isEmpty() || !ownsTempFile(item))
        return;
    const QString path = localFilePath(item);
    QByteArray note;
    DownloadPartsList noted, sorted;
    if (!readNote(path, &note))
        return;
    if (!parseNote(note, Platform::systemInfo()->bootId(), token, item.size(), &noted) ||
        !saneRanges(recorded, item.size(), &sorted)) {
        bDebug(2) << "downloader: the range note of" << path << "is not taken:" << note.left(200);
        return;
    }
    const DownloadPartsList left = commonRanges(sorted, noted);
    if (left == recorded)
        return;
    // The queue file may be written at any time from here on: what it will
    // say of these bytes must hold after a power loss too.
    QFile file(path);
    const int err = file.open(QIODevice::ReadOnly) ? Platform::storage()->syncData(file.handle()) : ENOENT;
    if (err != 0) {
        bDebug(1) << "downloader: can't sync" << path << std::strerror(err);
        return;
    }
    bDebug(4) << "downloader: resuming" << item.fileName() << "from its note:" << left
              << "recorded:" << recorded;
    storeParts(item, left, true);
    qint64 done = item.size();
    for (int i = 1; i < left.size(); i += 2)
        done -= left.at(i);
    item.setBytesTransmited(done);
}

void DownloadEngine::adoptMissingOfWhole(NetReqFile& item)
{
    bool hasParts = false;
    const DownloadPartsList recorded = storedParts(item, &hasParts);
    const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
    const QString path = localFilePath(item);
    if (item.size() <= 0 || token.isEmpty() || (hasParts && !recorded.isEmpty()) || !madeByEngine(item) ||
        sizeOnDisk(path) != item.size())
        return;
    // Without the item's mark the size on disk is all there is to go by (a
    // file system that keeps no notes).
    QByteArray note;
    if (!readNote(path, &note))
        return;
    const QList<QByteArray> words = note.split(' ');
    if (words.size() < 4 || words.at(2) != token)
        return;
    DownloadPartsList missing;
    if (parseNote(note, Platform::systemInfo()->bootId(), token, item.size(), &missing)) {
        if (missing.isEmpty())
            return;
    } else {
        // The item's mark, with ranges that cannot be trusted (another boot,
        // or torn): nothing of the file is known to be there.
        missing = DownloadPartsList{0, item.size()};
    }
    // The file is as large as the item from its start (a split transfer
    // sizes it first), whatever of it came: the note says what is there.
    bDebug(2) << "downloader: a file of the item's size whose note names missing bytes:" << path << missing;
    storeParts(item, missing, true);
    qint64 done = item.size();
    for (int i = 1; i < missing.size(); i += 2)
        done -= missing.at(i);
    item.setBytesTransmited(done);
    _queue->list()->updateFile(item);
}

void DownloadEngine::adoptNotedVouch(NetReqFile& item)
{
    const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
    if (token.isEmpty() || item.hasUserData(DownloadVouch::kValidator) || DownloadVouch::isWeak(item) ||
        !madeByEngine(item))
        return;
    const QString path = localFilePath(item);
    QByteArray note, vouch;
    DownloadPartsList noted;
    if (!readNote(path, &note) ||
        !parseNote(note, Platform::systemInfo()->bootId(), token, item.size(), &noted, &vouch) ||
        !DownloadVouch::adoptNoteWord(item, vouch))
        return;
    bDebug(4) << "downloader: what vouches for" << item.fileName() << "from its note:" << vouch.left(80);
    _queue->list()->updateFile(item);
}

void DownloadEngine::refuseAnswer(NetFile* netFile, const QString& reason)
{
    bDebug(2) << "downloader: answer refused:" << reason;
    if (DownloadEntry* entry = _entries.value(netFile))
        entry->violation = reason;
    disconnect(netFile, &NetFile::metaDataChanged, this, nullptr);
    netFile->abort();
}

QString DownloadEngine::violationOf(const DownloadEntry& entry, NetFile* netFile, Outcome outcome,
                                    bool timedOut) const
{
    if (outcome != Incomplete && outcome != Restart)
        return QString();
    if (!entry.violation.isEmpty())
        return entry.violation;
    // A resume beyond what the server has, over a file that is not whole.
    if (entry.notSatisfiable)
        return tr("Server replied: %1")
            .arg(HttpFields::statusText(
                416, netFile->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    for (NetFile* c : netFile->connections())
        if (c->error() == QNetworkReply::ProtocolFailure)
            return c->errorString();
    if (netFile->error() == QNetworkReply::ProtocolFailure)
        return netFile->errorString();
    if (timedOut && netFile->httpStatus() == 0 && entry.readBytes == 0)
        return tr("The server did not answer");
    return QString();
}

void DownloadEngine::dropEmptyTempFile(NetReqFile& item)
{
    if (!ownsTempFile(item))
        return;
    _namedAhead.remove(item.fileLinkId());
    const QString path = localFilePath(item);
    const QFileInfo info(path);
    const bool present = info.exists() || info.isSymLink();
    const bool mine = madeByEngine(item);
    // A file with bytes the engine wrote stays for a later resume.
    if (mine && info.size() > 0)
        return;
    // Nothing was written (a split file gets its size with its first
    // bytes): the item starts afresh with a new name when tried again. A
    // file the engine did not make stays as it is; only the name goes.
    if (mine) {
        QFile::remove(path);
    } else if (present) {
        bDebug(2) << "downloader: left as it is, not made by the engine:" << path;
    }
    forgetTempName(item);
}

// --- finishing

bool DownloadEngine::isOnDisk(const NetReqFile& item, NetFile* netFile) const
{
    bool hasParts = false;
    const DownloadPartsList parts = storedParts(item, &hasParts);
    if (hasParts)
        return parts.isEmpty();
    if (item.size() <= 0)
        return netFile && netFile->rangeEnd() <= 0 && netFile->error() == QNetworkReply::NoError;
    if (netFile && netFile->rangePosition() == item.size())
        return true;
    return QFileInfo(localFilePath(item)).size() == item.size();
}

DownloadEngine::Outcome DownloadEngine::judgeFinish(const DownloadEntry& entry, NetFile* netFile,
                                                    const NetReqFile& item, bool aborted, bool timedOut,
                                                    QString* reason)
{
    // The engine ended the attempt on an answer (judgeAnswer) or on bytes
    // beyond the item. A file that changed to another size is not the item's
    // any more.
    if (entry.restart && entry.changed && !entry.failReason.isEmpty()) {
        *reason = entry.failReason;
        return Failed;
    }
    if (entry.restart)
        return Restart;
    if (!entry.failReason.isEmpty()) {
        *reason = entry.failReason;
        return Failed;
    }
    if (!entry.violation.isEmpty() || entry.retryOnly)
        return Incomplete;
    if (entry.notSatisfiable) {
        // Asked from the end of what is stored: complete when it is all
        // there, else the stored bytes are not of this file.
        const qint64 have = QFileInfo(localFilePath(item)).size();
        bool hasParts = false;
        storedParts(item, &hasParts);
        if (!hasParts && item.size() > 0 && have == item.size())
            return Complete;
        return Restart;
    }
    if (aborted)
        return Aborted;
    switch (netFile->error()) {
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
        // A redirect loop, or one to an address that is not fetched (a
        // local file, say): the same again and again on every try.
        *reason = netFile->errorString();
        return Failed;
    default:
        break;
    }
    if (!timedOut && isOnDisk(item, netFile))
        return Complete;
    return Incomplete;
}

void DownloadEngine::failItem(NetReqFile& item, const QString& errorCode, const QString& comment)
{
    item.setUserData("errorCode", errorCode);
    if (!comment.isEmpty())
        item.setUserData("commentText", comment);
    else
        item.removeUserData("commentText");
    _queue->list()->updateFileState(item, NetReqFile::Error);
    _queue->list()->updateFile(item);
}

void DownloadEngine::restartFromZero(NetReqFile& item, bool oneConnection)
{
    if (oneConnection)
        _singleConnection.insert(item.fileLinkId());
    const QString path = localFilePath(item);
    if (madeByEngine(item)) {
        forgetParts(item);
        // A new tie between the item and its file: no older note counts, and
        // the one the next answer gives the file (markReused) counts as soon
        // as the write below is on disk.
        item.setUserData(kNoteToken, newNoteToken());
        // Still the engine's file once nothing else says so.
        item.setUserData(kTempMade, true);
        QFile::resize(path, 0);
        dropNote(-1, path);
        // The next first answer vouches for the bytes.
        DownloadVouch::startOver(item);
    } else {
        // Not a file the engine made (or none): it stays as it is, and the
        // next try names a file of its own.
        forgetTempName(item);
    }
    item.setBytesTransmited(0);
    _queue->list()->writeNow(item);
}

DownloadEngine::FinishResult DownloadEngine::finishOnDisk(const FinishJob& job)
{
    FinishResult result;
    result.name = job.wanted;
    // A name claimed by a placeholder: the file was found whole and synced
    // before the claim was recorded.
    const bool claimed = !job.claim.isEmpty();
    result.marked = job.marked;
    if (!claimed) {
        // The last word on completeness is the file itself.
        const qint64 have = sizeOnDisk(job.from);
        if (job.size > 0 && have != job.size) {
            result.error = tr("The downloaded file %1 holds %2 of %3 bytes")
                               .arg(QDir::toNativeSeparators(job.from))
                               .arg(qMax<qint64>(0, have))
                               .arg(job.size);
            return result;
        }
        // Every byte on the disk before a name says the file is whole, and
        // before its note does: until the queue file says the item is done,
        // the note tells a new start that the file is the item's, whole.
        if (!syncFileData(job.from, &result.error, job.mark, &result.marked) || !job.renamed)
            return result;
    }
    Platform::Storage* disk = Platform::storage();
    // Only an item whose owner chose to overwrite replaces a file that holds
    // the final name; any other takes the next free numbered name, decided
    // by the move itself so that a file appearing meanwhile is kept. Where
    // the folder's file system can neither rename without replacing nor
    // hard-link, a free name is claimed by an empty file of the engine's own
    // once the queue file says so (the engine's thread writes it), and the
    // file replaces that.
    NetReqFile item = NetReqFile::downReqFile(job.id);
    item.setFileName(job.wanted);
    item.setLocalFolderName(job.folder);
    int err = 0;
    QString name = job.wanted;
    bool claiming = claimed;
    for (int n = claimed ? job.claimIndex : 0; n < 10000; ++n) {
        name = n == 0 ? job.wanted : numberedFileName(job.wanted, n);
        const QString target = job.folder + QLatin1Char('/') + name;
        if (job.replace) {
            err = disk->rename(job.from, target);
            break;
        }
        if (!claiming) {
            err = moveWithoutReplacing(job.from, target);
            claiming = err == kNoSafeMove;
        }
        if (claiming) {
            if (name == job.claim) {
                err = moveOverPlaceholder(job.from, target, item);
            } else if (!nameHeld(target)) {
                result.claim = name;
                result.claimIndex = n;
                return result;
            } else {
                err = EEXIST;
            }
        }
        if (err != EEXIST)
            break;
        if (sameContent(job.from, target)) {
            // This very download already took the name (the program ended
            // before the queue file said so): it is done, nothing doubles.
            disk->removeName(job.from);
            err = 0;
            break;
        }
    }
    if (err != 0) {
        const QString target = job.folder + QLatin1Char('/') + name;
        const QString reason = QString::fromLocal8Bit(std::strerror(err));
        if (refusedByFileSystem(err)) {
            // Not the user's rights: the folder's file system would not give
            // the file this name (it stays under its temporary one).
            result.error = tr("The folder's file system refused to name the file %1.").arg(name);
            result.comment =
                tr("The downloaded file stays as %1 (%2).").arg(QFileInfo(job.from).fileName(), reason);
        } else {
            result.error =
                tr("Can't rename %1 to %2: %3")
                    .arg(QDir::toNativeSeparators(job.from), QDir::toNativeSeparators(target), reason);
            result.comment = tr("Check folder's permission");
        }
        bDebug(1) << "downloader: can't rename" << job.from << "to" << target << reason;
        return result;
    }
    result.name = name;
    // The new name on the disk before the queue file says the item is done:
    // on another file system than the queue file's, a power cut would leave
    // only the temporary name.
    result.folderSynced = disk->syncFolder(job.folder) == 0;
    return result;
}

bool DownloadEngine::syncFileData(const QString& path, QString* error, const QByteArray& mark, bool* marked)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int err = fd < 0 ? errno : Platform::storage()->syncData(fd);
    if (fd >= 0 && err == 0) {
        *marked = !mark.isEmpty() && setNote(fd, mark) == 0;
        // No note of older ranges stays on a whole file.
        if (!*marked)
            dropNote(fd, path);
    }
    if (fd >= 0)
        ::close(fd);
    // A file system that has no syncs to give: as good as it gets there.
    if (err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS)
        err = 0;
    if (err != 0) {
        *error = tr("Can't write %1 file: %2")
                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    return true;
}

bool DownloadEngine::checkFinished(const NetReqFile& constItem)
{
    NetReqFile item = constItem;
    if (item.state() != NetReqFile::Transmited)
        return false;
    const QByteArray token = item.userData(kNoteToken).toString().toLatin1();
    // The note that said a finished file is whole, where the program ended
    // before it went: it goes now, as the record says done.
    const auto dropMark = [&item, &token](const QString& path) {
        dropOwnNote(path, token);
        item.removeUserData(kNoteToken);
    };
    if (!item.hasUserData(kFinishedFrom)) {
        if (!token.isEmpty()) {
            dropMark(item.localPath());
            _queue->list()->updateFile(item);
        }
        return false;
    }
    const QString temp = item.userData(kFinishedFrom).toString();
    item.removeUserData(kFinishedFrom);
    const QString folder = item.localFolderName();
    const QFileInfo done(item.localPath());
    if (done.isFile() && !done.isSymLink()) {
        // The rename reached the disk after all.
        dropMark(item.localPath());
        _queue->list()->updateFile(item);
        return false;
    }
    // Only a plain name in the item's own folder, and a file that carries
    // the item's note, are ours.
    const bool named = !temp.isEmpty() && NetReqFile::pathSegment(temp) == temp;
    const QString tempPath = folder + QLatin1Char('/') + temp;
    const bool there = named && isPlainFile(tempPath) && !token.isEmpty() && noteTokenOf(tempPath) == token;
    if (there && wholeByNote(tempPath, token, item.size())) {
        // Every byte came and was synced, the name was lost: it is given
        // again, where the file system can do neither call by a placeholder
        // recorded first.
        int err = moveWithoutReplacing(tempPath, item.localPath());
        if (err == kNoSafeMove) {
            err = EEXIST;
            if (!nameHeld(item.localPath())) {
                item.setUserData(kFinalClaim, item.localFileName());
                _queue->list()->writeNow(item);
                err = moveOverPlaceholder(tempPath, item.localPath(), item);
            }
            item.removeUserData(kFinalClaim);
        }
        if (err == 0) {
            const int err = Platform::storage()->syncFolder(folder);
            if (err != 0) {
                bDebug(1) << "downloader: can't sync the folder" << folder << std::strerror(err);
                item.setUserData(kFinishedFrom, temp);
            } else {
                dropMark(item.localPath());
            }
            bDebug(2) << "downloader: finished again" << item.fileName();
            _queue->list()->updateFile(item);
            return false;
        }
        bDebug(1) << "downloader: can't finish again" << tempPath << std::strerror(err);
    }
    // The file is not there as the record says: it goes back to the queue,
    // from byte 0, since what a power cut left of it cannot be trusted.
    bDebug(1) << "downloader: a finished file is missing, fetched again:" << item.localPath();
    forgetTempName(item);
    if (there) {
        item.setUserData("tempFileName", temp);
        item.setUserData(kTempOwned, true);
        item.setUserData(kTempMade, true);
        QFile::resize(tempPath, 0);
        dropNote(-1, tempPath);
    } else if (named && QFileInfo(tempPath).exists()) {
        bDebug(1) << "downloader: left as it is, not shown to be the engine's:" << tempPath;
    }
    _queue->list()->updateFileState(item, NetReqFile::Queued);
    _queue->list()->updateFile(item);
    return true;
}

void DownloadEngine::completeItem(NetReqFile& item, NetFile* netFile)
{
    checkpoint("complete", item);
    FinishJob job;
    job.id = item.fileLinkId();
    job.serial = ++_nextSerial;
    job.from = QFileInfo(localFilePath(item)).absoluteFilePath();
    job.folder = QFileInfo(item.localPath()).absolutePath();
    job.wanted = item.localFileName();
    job.renamed = !item.userData("tempFileName").toString().isEmpty();
    job.replace = item.userData(kReplaceExisting).toBool();
    job.size = item.size();
    // A reply that named no size: the bytes that came are the file.
    if (netFile && netFile->rangeEnd() <= 0 && item.size() <= 0)
        job.sizeless = netFile->rangePosition();
    // The note of the ranges becomes one that names every byte as there;
    // it goes once the queue file says the item is done (the user's file
    // then carries nothing of ours). Without a queue file no record
    // follows, and no note is left.
    const QByteArray boot = Platform::systemInfo()->bootId();
    if (job.size > 0 && !boot.isEmpty() && _queue->list()->hasFile()) {
        if (item.userData(kNoteToken).toString().isEmpty())
            item.setUserData(kNoteToken, newNoteToken());
        job.token = item.userData(kNoteToken).toString().toLatin1();
        job.mark = rangeNote(boot, job.token, job.size, DownloadVouch::noteWord(item), {});
    }
    item.setNetFile(nullptr);
    // The syncs wait for the disk: they run off this thread, and the item
    // stays in its transfer until its file has its name on the disk. A small
    // file in a folder that lies in memory is finished here; its result
    // still comes from the event loop, as from the sync thread.
    changeRecord(job.id, [&job](ItemRecord& r) { r.finishing = job.serial; });
    runFinish(job);
}

void DownloadEngine::runFinish(const FinishJob& job)
{
    DownloadEngine* engine = this;
    if (job.size > 0 && job.size <= kInlineFinishBytes && Platform::storage()->isMemoryBacked(job.folder)) {
        const FinishResult result = finishOnDisk(job);
        QMetaObject::invokeMethod(
            engine, [engine, job, result] { engine->finishedOnDisk(job, result); }, Qt::QueuedConnection);
        return;
    }
    _syncs.start(QRunnable::create([engine, job] {
        const FinishResult result = finishOnDisk(job);
        // Back to the engine's thread, which alone touches the items; the
        // engine waits for its syncs before it goes.
        QMetaObject::invokeMethod(
            engine, [engine, job, result] { engine->finishedOnDisk(job, result); }, Qt::QueuedConnection);
    }));
}

void DownloadEngine::finishedOnDisk(const FinishJob& job, const FinishResult& result)
{
    if (recordOf(job.id).finishing != job.serial)
        return;
    NetReqFile item = _queue->list()->fileWithId(job.id);
    const bool still = !item.isNull() && !item.netFile() && item.state() == NetReqFile::Transmiting;
    if (!result.claim.isEmpty() && still) {
        // The file system can neither rename without replacing nor
        // hard-link: the name is claimed by an empty file of the engine's
        // own, only once the queue file says so. A program ended in between
        // leaves a record the next start follows to remove that file.
        bDebug(2) << "downloader: claiming the final name" << result.claim;
        item.setUserData(kFinalClaim, result.claim);
        _queue->list()->writeNow(item);
        FinishJob claim = job;
        claim.claim = result.claim;
        claim.claimIndex = result.claimIndex;
        claim.marked = result.marked;
        runFinish(claim);
        return;
    }
    changeRecord(job.id, [](ItemRecord& r) { r.finishing = 0; });
    // Removed or started again meanwhile: the file on disk stays as it is,
    // without the note no record will clear.
    if (!still) {
        const QString final = result.claim.isEmpty() ? job.folder + QLatin1Char('/') + result.name : job.from;
        if (result.marked && result.error.isEmpty())
            dropOwnNote(final, job.token);
        return;
    }
    item.removeUserData(kFinalClaim);
    if (!result.error.isEmpty()) {
        bDebug(1) << "downloader:" << result.error;
        failItem(item, result.error,
                 result.comment.isNull() ? tr("Check folder's permission") : result.comment);
        _queue->change(item, TransferQueue::Change::Error, true);
        _queue->list()->writeList();
        _queue->releaseSlot();
        return;
    }
    if (job.renamed) {
        if (result.name != job.wanted) {
            bDebug(2) << "downloader: the final name was taken meanwhile; saved as" << result.name;
            item.setLocalFileName(result.name);
        }
        // Where the folder could not be synced the record keeps the
        // temporary name, and the next start looks.
        if (!result.folderSynced) {
            bDebug(1) << "downloader: can't sync the folder" << job.folder;
            item.setUserData(kFinishedFrom, item.userData("tempFileName"));
        }
        item.removeUserData("tempFileName");
        item.removeUserData(kTempOwned);
        item.removeUserData(kTempMade);
    }
    // The file's note stays until the queue file says the item is done; a
    // finished file whose name the disk may not hold keeps it until the next
    // start has looked.
    if (result.marked && result.folderSynced)
        _finishedMarks.append({job.id, job.folder + QLatin1Char('/') + result.name,
                               item.userData(kNoteToken).toString().toLatin1()});
    else if (!result.marked)
        item.removeUserData(kNoteToken);
    if (job.sizeless >= 0)
        item.setSize(job.sizeless);
    // Every byte is on disk, whatever the progress reports counted.
    item.setBytesTransmited(item.size());
    forgetParts(item);
    DownloadVouch::forget(item);
    clearRetry(item.fileLinkId());
    _singleConnection.remove(item.fileLinkId());
    _queue->list()->updateFileState(item, NetReqFile::Transmited);
    _host->notifyDownloaded(item);
    _queue->change(item, TransferQueue::Change::Done, true);
    if (item.action() == NetRequester::TemporaryFile) {
        bDebug(4) << "Removing temporary file" << item.fileName();
        _queue->list()->remove(item);
        _queue->change(item, TransferQueue::Change::Remove, true);
        _host->openLocal(item.localPath());
    } else {
        _queue->list()->updateFile(item);
    }
    checkpoint("done", item);
    _queue->list()->writeList();
    emit fileDownloaded(item);
    _queue->releaseSlot();
}

void DownloadEngine::dropFinishedMarks()
{
    const QList<FinishedMark> marks = _finishedMarks;
    _finishedMarks.clear();
    for (const FinishedMark& mark : marks) {
        // Only the note the item put there: the file may be another by now.
        dropOwnNote(mark.path, mark.token);
        // The record loses the token with its next write.
        NetReqFile item = _queue->list()->fileWithId(mark.id);
        if (!item.isNull() && item.userData(kNoteToken).toString().toLatin1() == mark.token)
            item.removeUserData(kNoteToken);
    }
}

void DownloadEngine::netFileDataFinished(NetFile* netFile)
{
    DownloadEntry* entry = _entries.value(netFile);
    if (!netFile || !entry || entry->item.isNull() || !_queue->isActive(entry->item))
        return;
    NetReqFile item = entry->item;
    bool aborted = netFile->isAborted();
    bool timedOut = netFile->isTimeouted();
    const bool stateKept = entry->keepState;
    entry->keepState = false;

    if (!aborted && !timedOut && item.state() == NetReqFile::Transmiting) {
        disconnect(netFile, &NetFile::downloadTotalProgress, this, nullptr);
        if (!readNetFileData(netFile))
            aborted = true;
    }
    QString reason;
    Outcome outcome = judgeFinish(*entry, netFile, item, aborted, timedOut, &reason);
    // A server that keeps answering what cannot be the file is not tried
    // for ever: after a few such attempts in a row the item fails with the
    // reason. An attempt that brought bytes of the file starts the count
    // again.
    const qint64 linkId = item.fileLinkId();
    // The bytes of an attempt judged for a restart are not of this file.
    bool discard = entry->restart;
    const bool changed = entry->changed;
    const QString violation = stateKept ? QString() : violationOf(*entry, netFile, outcome, timedOut);
    if (!violation.isEmpty()) {
        int count = 0;
        changeRecord(linkId, [&count](ItemRecord& r) { count = ++r.violations; });
        bDebug(2) << "downloader: protocol violation" << count << "of" << kMaxViolations << violation;
        if (count >= kMaxViolations) {
            outcome = Failed;
            reason = violation;
        }
    } else if (outcome == Complete) {
        if (_records.contains(linkId))
            changeRecord(linkId, [](ItemRecord& r) {
                r.violations = 0;
                r.reached = 0;
                r.changes = 0;
                r.startsOver = {};
            });
    } else if (entry->readBytes > 0) {
        // Bytes again from where an earlier attempt already was are no
        // progress: a server that cuts off and then refuses the resume at the
        // same place would be tried for ever.
        bool split = false;
        const DownloadPartsList left = storedParts(item, &split);
        qint64 done = netFile->totalBytesPreviouslyTransfered() + entry->readBytes;
        if (split) {
            done = item.size();
            for (int i = 1; i < left.size(); i += 2)
                done -= left.at(i);
        }
        if (done > recordOf(linkId).reached) {
            changeRecord(linkId, [done](ItemRecord& r) {
                r.reached = done;
                r.violations = 0;
            });
        }
    }
    if (outcome == Incomplete && !stateKept && DownloadVouch::isWeak(item)) {
        // Nothing to resume under: the next try starts over from byte 0. One
        // that gets no further than every earlier one is a failed try, and a
        // server that always breaks off the file is not tried for ever.
        const qint64 got = netFile->totalBytesPreviouslyTransfered() + entry->readBytes;
        DownloadVouch::StartsOver startsOver;
        changeRecord(linkId, [&](ItemRecord& r) {
            r.startsOver.broke(got);
            startsOver = r.startsOver;
        });
        bDebug(2) << "downloader: broken off at" << got << "with nothing to resume under; the most so far"
                  << startsOver.best << "tries in a row without getting further" << startsOver.inARow;
        if (startsOver.inARow == 0)
            clearRetry(linkId);
        if (startsOver.exhausted()) {
            outcome = Failed;
            discard = true;
            reason = gaveUpReason(startsOver.best, item.size());
        }
    }
    if (outcome == Incomplete) {
        bDebug(4) << "Force timeout." << item.size() << item.bytesTransmited()
                  << netFile->totalBytesPreviouslyTransfered() << entry->readBytes << netFile->errorString();
    }

    _queue->recountLimit();
    _entries.remove(netFile);
    if (entry->readTimer) {
        entry->readTimer->stop();
        entry->readTimer->deleteLater();
    }
    if (entry->file) {
        entry->file->close();
        entry->file->deleteLater();
    }
    delete entry;
    disconnect(netFile, nullptr, this, nullptr);
    for (NetFile* c : netFile->connections())
        disconnect(c, nullptr, this, nullptr);

    switch (outcome) {
    case Aborted:
        if (!stateKept) {
            if (item.state() == NetReqFile::Transmiting)
                _queue->list()->updateFileState(item, NetReqFile::Paused);
            if (item.state() != NetReqFile::Paused)
                _queue->list()->updateFileState(item, NetReqFile::Error);
        }
        item.setNetFile(nullptr);
        if (item.state() == NetReqFile::Error)
            dropEmptyTempFile(item);
        _queue->list()->updateFile(item);
        if (!stateKept)
            _queue->change(item,
                           item.state() == NetReqFile::Paused ? TransferQueue::Change::Pause
                                                              : TransferQueue::Change::Error,
                           true);
        break;
    case Failed:
        item.setNetFile(nullptr);
        if (_records.contains(linkId))
            changeRecord(linkId, [](ItemRecord& r) {
                r.violations = 0;
                r.retrying = false;
                r.notBefore = 0;
                r.failures = 0;
                r.reached = 0;
                r.changes = 0;
                r.startsOver = {};
            });
        if (discard) {
            const bool mine = madeByEngine(item);
            forgetParts(item);
            DownloadVouch::forgetAnswer(item);
            item.setBytesTransmited(0);
            if (mine) {
                item.setUserData(kTempMade, true);
                QFile::resize(localFilePath(item), 0);
            }
        }
        dropEmptyTempFile(item);
        failItem(item, reason, QString());
        _queue->change(item, TransferQueue::Change::Error, true);
        _queue->list()->writeList();
        break;
    case Complete:
        completeItem(item, netFile);
        break;
    case Restart:
    case Incomplete:
        bDebug(4) << "Timeouted:" << item.fileName() << item.fileLinkId();
        if (outcome == Restart && changed) {
            // A fresh download of the file as it is now, split as any. A
            // server whose answers keep naming other files (machines that
            // disagree on the tag) asks again over one connection, whose
            // single answer needs no condition.
            int changes = 0;
            changeRecord(linkId, [&changes](ItemRecord& r) { changes = ++r.changes; });
            restartFromZero(item, changes >= 2);
        } else if (outcome == Restart) {
            restartFromZero(item);
        }
        if (!stateKept) {
            if (item.state() == NetReqFile::Transmiting) {
                _queue->stop(item, NetReqFile::Paused);
                _queue->list()->updateFileState(item, NetReqFile::Suspended);
            }
            if (item.state() != NetReqFile::Suspended)
                _queue->list()->updateFileState(item, NetReqFile::Error);
        }
        item.setNetFile(nullptr);
        _queue->list()->updateFile(item);
        if (item.state() == NetReqFile::Suspended) {
            noteFailure(item);
            _queue->change(item, TransferQueue::Change::Suspend, true);
        } else if (!stateKept) {
            _queue->change(item, TransferQueue::Change::Error, true);
        }
        _queue->list()->writeList();
        break;
    }

    _queue->releaseSlot();
}

// --- expired links

void DownloadEngine::fileTokenExpired(NetFile* netFile)
{
    DownloadEntry* entry = _entries.value(netFile);
    if (!entry || !_queue->isActive(entry->item))
        return;
    NetReqFile item = entry->item;
    bDebug(4) << "stopping (with error) file:" << item.fileName() << item.fileLinkId();
    disconnect(netFile, &NetFile::metaDataChanged, this, nullptr);
    stopTransmission(item, NetReqFile::Error, true);
    _queue->list()->updateFileState(item, NetReqFile::Error);
    _queue->list()->updateFile(item);
    if (NetProtoKiv* p = _host->netProto())
        p->sendRefreshFileUrl(item);
}

void DownloadEngine::refreshFileUrl(qint64 fileId, realid_t fileRealId, const QString& url,
                                    const QString& expire)
{
    NetReqFile item = _queue->list()->fileWithId(fileId);
    if (item.isNull()) {
        bDebug(1) << "No req, fileId:" << fileId << fileRealId;
        return;
    }
    if (!url.isEmpty()) {
        item.setDirectUrl(url);
        if (!expire.isEmpty())
            item.setExpire(expire, true);
        _queue->list()->updateFileState(item, NetReqFile::Paused);
        item.setAction(NetRequester::TransmitNow);
        _queue->list()->updateFile(item);
        _queue->change(item, TransferQueue::Change::Add, false);
        startTransmission(item, false);
        _queue->list()->writeList();
    } else {
        _queue->list()->updateFileState(item, NetReqFile::Error);
        item.setUserData("errorCode", tr("Error downloading file"));
        _queue->list()->updateFile(item);
        _host->showDesktopMessage(tr("Error downloading file"), item.fileName());
    }
}

// --- stopping

bool DownloadEngine::stopTransmission(const NetReqFile& constItem, NetReqFile::State state, bool flag)
{
    NetReqFile item = constItem;
    if (item.isNull())
        return false;
    // Every byte is there, only its name is being given: it is done in a
    // moment.
    if (recordOf(item.fileLinkId()).finishing != 0 && !item.netFile()) {
        bDebug(2) << "downloader: not stopped while its name is given:" << item.fileName();
        return false;
    }
    if (item.state() != NetReqFile::Transmiting) {
        bDebug(2) << QStringLiteral("Can't stop downloading file(%1/%2) %3 . State is %4")
                         .arg(item.folderPath(), item.fileName())
                         .arg(item.fileLinkId())
                         .arg(item.state());
        return false;
    }
    if (flag) {
        _queue->list()->updateFileState(item, NetReqFile::Paused);
        _queue->list()->updateFile(item);
    }
    if (NetFile* netFile = item.netFile()) {
        disconnect(netFile, &NetFile::downloadTotalProgress, this, nullptr);
        disconnect(netFile, &NetFile::metaDataChanged, this, nullptr);
        netFile->abort();
    }
    _queue->stop(item, state);
    return !item.isNull();
}

// --- the small files that start before the others

void DownloadEngine::updateForcedList(const NetReqFile& item, TransferQueue::Change change)
{
    switch (change) {
    case TransferQueue::Change::Add: {
        const qint32 limit = qint32(Settings::downloaderForceDownloadSize.get()) * 1048576;
        if (Settings::downloaderForceDownload.get() && item.size() <= qint64(limit))
            _forced.append(item);
        break;
    }
    case TransferQueue::Change::Done:
    case TransferQueue::Change::Remove:
    case TransferQueue::Change::Error:
        _forced.removeOne(item);
        break;
    case TransferQueue::Change::Reset:
        _forced.clear();
        break;
    default:
        break;
    }
}

void DownloadEngine::stopKeepingState(const NetReqFile& item)
{
    if (NetFile* f = item.netFile())
        if (DownloadEntry* entry = _entries.value(f))
            entry->keepState = true;
    stopTransmission(item, NetReqFile::Paused, true);
}

QString DownloadEngine::gaveUpReason(qint64 best, qint64 size)
{
    // What the user can act on first: the row shows the start of it.
    const QString gaveUp = tr("The server keeps cutting the download off, and this file cannot be "
                              "continued from where it stopped, so the download was given up. Try again "
                              "later.");
    return gaveUp + QLatin1Char(' ') +
           (size > 0 ? tr("No try got further than %1 of %2.")
                           .arg(humanReadableNumber(best), humanReadableNumber(size))
                     : tr("No try got further than %1.").arg(humanReadableNumber(best)));
}

void DownloadEngine::forgetFailures(qint64 fileLinkId, bool connections)
{
    clearRetry(fileLinkId);
    if (_records.contains(fileLinkId))
        changeRecord(fileLinkId, [](ItemRecord& r) { r.startsOver = {}; });
    if (connections)
        _singleConnection.remove(fileLinkId);
}
