/*
 * Test doubles for the platform backends: most record each call in public lists and answer with a
 * preset result. FakeStorage passes file operations through to the Linux backend unless a refusal
 * errno is set for that kind of call, logs them by file name, and models a disk that loses what
 * was not synced. watch() takes a folder's names and bytes as the first durable state; syncData()
 * and syncFolder() move that state forward, cutPower() turns later syncs into no-ops, and
 * restore() rewrites the watched folders to the last durable state. All its state sits behind one
 * mutex, since syncs can be held while other threads wait.
 */
#include "fakes.h"

#include "linuxbackends.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QTimer>

namespace Platform {

int FakeElevation::runAsAdministrator(const QString& program, const QStringList& arguments)
{
    calls.append({program, arguments});
    return result;
}

int FakeUserLauncher::runAsDesktopUser(const QString& program, const QStringList& arguments)
{
    calls.append({program, arguments});
    return result;
}

int FakePower::powerOff()
{
    calls << QStringLiteral("PowerOff");
    return result;
}

int FakePower::suspend()
{
    calls << QStringLiteral("Suspend");
    return result;
}

bool FakeLoginItem::isEnabled(const LoginItemEntry& entry)
{
    for (const LoginItemEntry& e : entries)
        if (e.id == entry.id && e.program == entry.program)
            return true;
    return false;
}

// Entries match on id and program; enabling a present entry or disabling an absent one changes
// nothing and counts no write; the answer is always true.
bool FakeLoginItem::setEnabled(const LoginItemEntry& entry, bool enabled)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == entry.id && entries.at(i).program == entry.program) {
            if (!enabled) {
                entries.removeAt(i);
                ++writes;
            }
            return true;
        }
    }
    if (enabled) {
        entries.append(entry);
        ++writes;
    }
    return true;
}

bool FakeFileManager::showFile(const QString& absolutePath)
{
    shown << absolutePath;
    return result;
}

bool FakeSystemInfo::storageSpace(const QString& path, quint64* free, quint64* total)
{
    // The path is recorded even when the call then fails.
    storagePaths << path;
    if (!free || !storageReadable)
        return false;
    *free = freeBytes;
    if (total)
        *total = totalBytes;
    return true;
}

namespace {

// Sizes the buffer from fstat and reads by offset, retrying interrupted reads; at end of file or
// on an error it keeps what it read and still returns true.
bool readWhole(int fd, QByteArray* bytes)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    bytes->resize(int(st.st_size));
    qint64 at = 0;
    while (at < st.st_size) {
        const ssize_t n = ::pread(fd, bytes->data() + at, size_t(st.st_size - at), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += n;
    }
    bytes->resize(int(at));
    return true;
}

// Opens without creating, so the file must already exist, and never through a symlink; a short
// write returns false.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, 0) == 0 &&
              ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

} // namespace

// Folders are keyed by canonical path, so two spellings of one folder share an entry. Each file
// read here counts as synced, stamped with the shared snapshot counter.
void FakeStorage::watch(const QString& folder)
{
    QMutexLocker lock(&_mutex);
    const QString path = QFileInfo(folder).canonicalFilePath();
    snapshotNames(path);
    for (auto it = _names[path].cbegin(); it != _names[path].cend(); ++it) {
        const int fd = ::open(QFile::encodeName(path + QLatin1Char('/') + it.key()).constData(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            FileId id;
            QByteArray bytes;
            if (readFile(fd, &id, &bytes)) {
                _bytes.insert(id, bytes);
                _taken.insert(id, ++_snapshots);
            }
            ::close(fd);
        }
    }
}

// The regular files of the folder by name (called with the lock held).
void FakeStorage::snapshotNames(const QString& folder)
{
    // lstat keeps symlinks out; only regular files are named, each by device and inode, and the
    // folder's earlier list is replaced.
    QHash<QString, FileId> names;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        struct stat st;
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) == 0 &&
            S_ISREG(st.st_mode))
            names.insert(name, FileId(quint64(st.st_dev), quint64(st.st_ino)));
    }
    _names.insert(folder, names);
}

// The file and its bytes as they are now; read through a descriptor of our
// own, whatever the caller's is open for.
bool FakeStorage::readFile(int fd, FileId* id, QByteArray* bytes)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    // Reopening through /proc reads even a write-only descriptor, and positional reads leave the
    // caller's offset alone. The id comes from the caller's descriptor.
    const int own = ::open(QFile::encodeName(QStringLiteral("/proc/self/fd/%1").arg(fd)).constData(),
                           O_RDONLY | O_CLOEXEC);
    if (own < 0)
        return false;
    const bool ok = readWhole(own, bytes);
    ::close(own);
    *id = FileId(quint64(st.st_dev), quint64(st.st_ino));
    return ok;
}

QByteArray FakeStorage::syncedBytes(const QString& path) const
{
    struct stat st;
    // stat follows the name to its inode, so bytes synced under an old name are found after a
    // rename; an unknown or never-synced file gives empty bytes.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    QMutexLocker lock(&_mutex);
    return _bytes.value(FileId(quint64(st.st_dev), quint64(st.st_ino)));
}

int FakeStorage::syncData(int fd)
{
    FileId id;
    QByteArray bytes;
    bool kept = false;
    quint64 taken = 0;
    {
        QMutexLocker lock(&_mutex);
        // Counted while blocked so that heldDataSyncs() can tell how many syncs are waiting.
        ++_waiting;
        while (_hold)
            _released.wait(&_mutex);
        --_waiting;
        // After a cut a sync reports success but changes nothing.
        if (_cut)
            return 0;
        // What the file holds when the sync begins is what it covers; only
        // the files of watched folders are kept.
        const QString path = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
        // The folder list keys are canonical, so the resolved path matches the key of a watched
        // folder.
        if (_names.contains(QFileInfo(path).absolutePath())) {
            kept = readFile(fd, &id, &bytes);
            taken = ++_snapshots;
        }
    }
    // The real sync runs without the lock, so other calls go on while it takes its time.
    const int err = ::fdatasync(fd) == 0 ? 0 : errno;
    // Only a sync that ended before the power went counts; and of two syncs
    // of one file that ran at once, the disk holds at least what the later
    // one began with, whichever of them ended last.
    QMutexLocker lock(&_mutex);
    // Stamps decide between overlapping syncs: if the sync stamped 6 ends first and stores its
    // bytes, the one stamped 5 ending later is dropped; a file never stored has stamp 0, so its
    // first sync always counts.
    if (kept && err == 0 && !_cut && taken > _taken.value(id)) {
        _bytes.insert(id, bytes);
        _taken.insert(id, taken);
    }
    return err;
}

void FakeStorage::setMemoryBacked(bool memory)
{
    QMutexLocker lock(&_mutex);
    _memory = memory;
}

bool FakeStorage::isMemoryBacked(const QString&)
{
    QMutexLocker lock(&_mutex);
    return _memory;
}

int FakeStorage::syncFolder(const QString& folder)
{
    QMutexLocker lock(&_mutex);
    if (_cut)
        return 0;
    if (_folderSyncError != 0)
        return _folderSyncError;
    const QString path = QFileInfo(folder).canonicalFilePath();
    // A folder sync makes the current names durable, but only for watched folders.
    if (_names.contains(path))
        snapshotNames(path);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

// No writeback is modelled; the data counts only once synced.
void FakeStorage::startWriteback(int fd)
{
    Q_UNUSED(fd)
}

int FakeStorage::setAttribute(int fd, const char* name, const QByteArray& value)
{
    QMutexLocker lock(&_mutex);
    // After a cut an attribute change reports success and is not made.
    if (_cut)
        return 0;
    if (_refused.value(Attributes))
        return _refused.value(Attributes);
    return ::fsetxattr(fd, name, value.constData(), size_t(value.size()), 0) == 0 ? 0 : errno;
}

int FakeStorage::removeAttribute(int fd, const QString& path, const char* name)
{
    QMutexLocker lock(&_mutex);
    if (_cut)
        return 0;
    if (_refused.value(Attributes))
        return _refused.value(Attributes);
    // With a descriptor the attribute goes off the open file; otherwise off the name itself, not a
    // symlink's target.
    const int rc =
        fd >= 0 ? ::fremovexattr(fd, name) : ::lremovexattr(QFile::encodeName(path).constData(), name);
    return rc == 0 ? 0 : errno;
}

int FakeStorage::refusal(Call call) const
{
    QMutexLocker lock(&_mutex);
    const int err = _refused.value(call);
    // -1 means no refusal is set; otherwise the errno to answer with.
    return err ? err : -1;
}

int FakeStorage::logged(const QString& call, const QString& a, const QString& b, int err)
{
    // Each line holds only file names, such as "rename a.part a.txt -> 17" when the call failed
    // with 17, and err is passed back for the caller to return.
    QString line = call + QLatin1Char(' ') + QFileInfo(a).fileName();
    if (!b.isEmpty())
        line += QLatin1Char(' ') + QFileInfo(b).fileName();
    if (err != 0)
        line += QStringLiteral(" -> %1").arg(err);
    QMutexLocker lock(&_mutex);
    _fileCalls << line;
    return err;
}

void FakeStorage::refuse(Call call, int err)
{
    QMutexLocker lock(&_mutex);
    // An error of 0 takes the refusal away.
    if (err)
        _refused.insert(call, err);
    else
        _refused.remove(call);
}

void FakeStorage::actAsFolderWithoutLinks()
{
    refuse(UnnamedFiles, EOPNOTSUPP);
    refuse(RenameNoReplace, EINVAL);
    refuse(HardLinks, EPERM);
    refuse(Attributes, ENOTSUP);
}

QStringList FakeStorage::fileCalls() const
{
    QMutexLocker lock(&_mutex);
    return _fileCalls;
}

int FakeStorage::makeUnnamedFile(const QString& folder, int* fd)
{
    *fd = -1;
    // A refused call skips the real one and leaves the descriptor at -1.
    int err = refusal(UnnamedFiles);
    if (err < 0)
        err = LinuxStorage().makeUnnamedFile(folder, fd);
    return logged(QStringLiteral("makeUnnamed"), folder, QString(), err);
}

int FakeStorage::nameUnnamedFile(int fd, const QString& path)
{
    int err = refusal(NamingUnnamed);
    if (err < 0)
        err = LinuxStorage().nameUnnamedFile(fd, path);
    return logged(QStringLiteral("nameUnnamed"), path, QString(), err);
}

int FakeStorage::createFile(const QString& path, int* fd)
{
    *fd = -1;
    int err = refusal(CreateFile);
    if (err < 0)
        err = LinuxStorage().createFile(path, fd);
    return logged(QStringLiteral("create"), path, QString(), err);
}

int FakeStorage::renameNoReplace(const QString& from, const QString& to)
{
    int err = refusal(RenameNoReplace);
    if (err < 0)
        err = LinuxStorage().renameNoReplace(from, to);
    return logged(QStringLiteral("renameNoReplace"), from, to, err);
}

int FakeStorage::hardLink(const QString& from, const QString& to)
{
    int err = refusal(HardLinks);
    if (err < 0)
        err = LinuxStorage().hardLink(from, to);
    return logged(QStringLiteral("link"), from, to, err);
}

int FakeStorage::rename(const QString& from, const QString& to)
{
    int err = refusal(Rename);
    if (err < 0)
        err = LinuxStorage().rename(from, to);
    return logged(QStringLiteral("rename"), from, to, err);
}

int FakeStorage::removeName(const QString& path)
{
    // Removing a name is never refused, only logged.
    return logged(QStringLiteral("remove"), path, QString(), LinuxStorage().removeName(path));
}

int FakeStorage::readAttribute(const QString& path, const char* name, QByteArray* value)
{
    // Attribute reads can be refused but are not logged.
    const int err = refusal(Attributes);
    return err > 0 ? err : LinuxStorage().readAttribute(path, name, value);
}

void FakeStorage::cutPower()
{
    // From here syncs and attribute changes are no-ops that report success; other file calls still
    // go through.
    QMutexLocker lock(&_mutex);
    _cut = true;
}

bool FakeStorage::isPowerCut() const
{
    QMutexLocker lock(&_mutex);
    return _cut;
}

bool FakeStorage::restore()
{
    QMutexLocker lock(&_mutex);
    bool ok = true;
    for (auto folder = _names.cbegin(); folder != _names.cend(); ++folder) {
        const QString path = folder.key();
        // Every file moves aside, known by its inode, and what the disk
        // names comes back under its name: a rename keeps the inode and its
        // attributes.
        const QString aside = path + QStringLiteral("/.power-cut");
        // A folder that cannot take the aside folder stops restoring at once, and the power stays
        // cut.
        if (!QDir().mkpath(aside))
            return false;
        const QStringList entries = QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QHash<FileId, QString> held;
        for (const QString& name : entries) {
            const QByteArray from = QFile::encodeName(path + QLatin1Char('/') + name);
            struct stat st;
            if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const QString to = aside + QLatin1Char('/') + QString::number(quint64(st.st_ino));
            if (::rename(from.constData(), QFile::encodeName(to).constData()) == 0)
                held.insert(FileId(quint64(st.st_dev), quint64(st.st_ino)), to);
        }
        // Each name of the last durable list gets back the file with its inode, or an empty new
        // file when that inode is gone, and then the last synced bytes. A file renamed after the
        // last folder sync thus returns under its old name.
        for (auto name = folder.value().cbegin(); name != folder.value().cend(); ++name) {
            const QString target = path + QLatin1Char('/') + name.key();
            const QString from = held.take(name.value());
            if (!from.isEmpty())
                ok = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) ==
                         0 &&
                     ok;
            else
                ok = QFile(target).open(QIODevice::WriteOnly) && ok;
            ok = writeWhole(target, _bytes.value(name.value())) && ok;
        }
        // Files named in no durable list are deleted.
        for (const QString& gone : qAsConst(held))
            QFile::remove(gone);
        QDir().rmdir(aside);
    }
    _cut = false;
    // The disk as it is now is the new start.
    const QStringList folders = _names.keys();
    for (const QString& path : folders)
        snapshotNames(path);
    return ok;
}

void FakeStorage::setFolderSyncError(int err)
{
    QMutexLocker lock(&_mutex);
    _folderSyncError = err;
}

void FakeStorage::holdDataSyncs(bool hold)
{
    QMutexLocker lock(&_mutex);
    _hold = hold;
    if (!hold)
        _released.wakeAll();
}

int FakeStorage::heldDataSyncs() const
{
    QMutexLocker lock(&_mutex);
    // 0 whenever syncs are not held, even if some are still leaving the wait.
    return _hold ? _waiting : 0;
}

void FakeDefaultApplications::setDefault(const QString& desktopFileId, const QStringList& mimeTypes,
                                         QObject* context, Done done)
{
    calls.append({desktopFileId, mimeTypes});
    // The answer is fixed now, so changing ok or error afterwards does not alter a pending reply.
    const bool answer = ok;
    const QString why = ok ? QString() : error;
    // The answer comes from the event loop after setDefault returns, never inside it, and is
    // dropped if the context object is gone by then.
    QTimer::singleShot(0, context, [done, answer, why] { done(answer, why); });
}

FakePlatform::FakePlatform()
{
    // Each member fake goes to its setter for as long as this object lives; the destructor hands
    // null to every one.
    setElevation(&elevation);
    setUserLauncher(&userLauncher);
    setPower(&power);
    setLoginItem(&loginItem);
    setFileManager(&fileManager);
    setSystemInfo(&systemInfo);
    setStorage(&storage);
    setDefaultApplications(&defaultApplications);
}

FakePlatform::~FakePlatform()
{
    setElevation(nullptr);
    setUserLauncher(nullptr);
    setPower(nullptr);
    setLoginItem(nullptr);
    setFileManager(nullptr);
    setSystemInfo(nullptr);
    setStorage(nullptr);
    setDefaultApplications(nullptr);
}

} // namespace Platform
