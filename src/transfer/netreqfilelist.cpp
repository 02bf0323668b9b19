#include "netreqfilelist.h"

#include "inicodec.h"
#include "netfile.h"
#include "queuefilereader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

NetReqFileList::WriteHook writeHook = nullptr;

// key "=" value CR LF, encoded as the settings reader expects it.
void appendLine(QByteArray& out, const QString& key, const QVariant& value)
{
    const IniFile::IniCodec::Options options = IniFile::IniCodec::queueFileOptions();
    out += IniFile::IniCodec::escapeName(key, options);
    out += '=';
    IniFile::IniCodec::appendValue(out, value, options);
    out += "\r\n";
}

// "[i/count]", as the warnings name an item.
QString itemPosition(int i, int count)
{
    return QStringLiteral("[%1/%2]").arg(i).arg(count);
}

// One warning for a run of item sections that the count promises but the
// file lacks.
void warnMissing(int from, int to, int count)
{
    if (to - from == 1)
        qWarning().noquote() << "read" << QStringLiteral("[%1/%2]").arg(from).arg(count) << "no section";
    else if (to > from)
        qWarning().noquote() << "read" << QStringLiteral("[%1-%2/%3]").arg(from).arg(to - 1).arg(count)
                             << "no section";
}

} // namespace

// --- NetReqFileList ---

NetReqFileList::NetReqFileList(const QList<NetReqFile>& items) : QList<NetReqFile>(items) {}

NetReqFileList::NetReqFileList(const NetReqFileList& other) : QList<NetReqFile>(other) {}

NetReqFileList& NetReqFileList::operator=(const NetReqFileList& other)
{
    if (this == &other)
        return *this;
    if (other._writer != _writer) {
        // A writer bound to this list would otherwise keep a pending write of
        // the old items and a pointer to a list that no longer tells it
        // anything: it writes what is pending and lets go of the list.
        if (NetReqFileListWriter* w = boundWriter()) {
            w->listFlush(this);
            w->_list = nullptr;
            w->stopTimers();
        }
    }
    QList<NetReqFile>::operator=(other);
    _writer = other._writer;
    _fileName = other._fileName;
    return *this;
}

NetReqFileList::~NetReqFileList()
{
    if (NetReqFileListWriter* w = boundWriter())
        w->listDestroyed(this);
}

NetReqFileListWriter* NetReqFileList::boundWriter() const
{
    NetReqFileListWriter* w = _writer.data();
    return (w && w->_list == this) ? w : nullptr;
}

bool NetReqFileList::write(const QString& name, bool force) const
{
    if (name.isEmpty() || name == _fileName) {
        NetReqFileListWriter* w = boundWriter();
        if (!w || force)
            return forceWrite();
        return w->write();
    }
    return forceWrite(name);
}

bool NetReqFileList::forceWrite() const
{
    const bool ok = forceWrite(_fileName);
    if (NetReqFileListWriter* w = boundWriter())
        w->listWritten(this, ok);
    return ok;
}

void NetReqFileList::reset(const QString& name)
{
    NetReqFileListWriter* w = boundWriter();
    if (w)
        w->listFlush(this);
    clear();
    _fileName = name;
    if (w)
        w->reset();
}

void NetReqFileList::flushDelayedWrite() const
{
    if (NetReqFileListWriter* w = boundWriter())
        w->listFlush(this);
}

bool NetReqFileList::isDelayedWrite() const
{
    NetReqFileListWriter* w = boundWriter();
    return w && w->isDelayedWrite();
}

void NetReqFileList::setWriter(NetReqFileListWriter* writer)
{
    if (writer == _writer.data())
        return;
    if (NetReqFileListWriter* old = boundWriter()) {
        old->listFlush(this);
        old->_list = nullptr;
        old->stopTimers();
    }
    _writer = writer;
    if (writer)
        writer->bind(this);
}

int NetReqFileList::indexOf(qint64 fileLinkId, int from) const
{
    if (fileLinkId == -1)
        return -1;
    for (int i = std::max(0, from); i < size(); ++i) {
        if (at(i).fileLinkId() == fileLinkId)
            return i;
    }
    return -1;
}

int NetReqFileList::indexOf(const NetFile* netFile, int from) const
{
    if (!netFile)
        return -1;
    for (int i = std::max(0, from); i < size(); ++i) {
        if (at(i).netFile() == netFile)
            return i;
    }
    return -1;
}

bool NetReqFileList::hasTransferTypeCost(NetRequester::TransferType type) const
{
    for (const NetReqFile& item : *this) {
        if (item.cost(type) > 0)
            return true;
    }
    return false;
}

void NetReqFileList::sortByFileName(Qt::CaseSensitivity cs, Qt::SortOrder order)
{
    const bool descending = order == Qt::DescendingOrder;
    if (cs == Qt::CaseInsensitive) {
        std::sort(begin(), end(), [descending](const NetReqFile& a, const NetReqFile& b) {
            const QString la = a.fileName().toLower();
            const QString lb = b.fileName().toLower();
            return descending ? lb < la : la < lb;
        });
    } else {
        std::sort(begin(), end(), [descending](const NetReqFile& a, const NetReqFile& b) {
            return descending ? b.fileName() < a.fileName() : a.fileName() < b.fileName();
        });
    }
}

// --- queue file: writing ---

namespace {

// The keys of one item, after its section header: what the writer keeps
// with the item, so that a queue of thousands of items written again for a
// few changed ones encodes only those.
QByteArray itemSection(const NetReqFile& item, int globalDrommelId, const QString& globalDrommelName)
{
    QByteArray out;
    out.reserve(1024);
    appendLine(out, QStringLiteral("state"), int(item.state()));
    appendLine(out, QStringLiteral("action"), int(item.action()));
    const QString types = item.typeListToString();
    if (!types.isEmpty())
        appendLine(out, QStringLiteral("types"), types);
    if (item.fileLinkId() != -1)
        appendLine(out, QStringLiteral("fileId"), item.fileLinkId());
    if (item.fileRealId() != -1)
        appendLine(out, QStringLiteral("fileRealId"), item.fileRealId());
    appendLine(out, QStringLiteral("fileName"), item.fileName());
    if (item.drommelId() != globalDrommelId)
        appendLine(out, QStringLiteral("drommelId"), item.drommelId());
    if (item.drommelName() != globalDrommelName &&
        !(item.drommelName().isEmpty() && globalDrommelName.isEmpty()))
        appendLine(out, QStringLiteral("drommelName"), item.drommelName());
    if (item.folderId() != -1)
        appendLine(out, QStringLiteral("folderId"), item.folderId());
    if (!item.folderPath().endsWith(item.folderName()))
        appendLine(out, QStringLiteral("folderName"), item.folderName());
    appendLine(out, QStringLiteral("folderPath"), item.folderPath());
    if (item.size() != 0)
        appendLine(out, QStringLiteral("size"), item.size());
    appendLine(out, QStringLiteral("localFolderName"), item.localFolderName());
    if (item.localFileName() != item.fileName())
        appendLine(out, QStringLiteral("localFileName"), item.localFileName());
    if (item.hasExpire())
        appendLine(out, QStringLiteral("expire"), item.expireSecsSinceEpoch());
    if (item.bytesTransmited() > 0)
        appendLine(out, QStringLiteral("bytesTransmited"), item.bytesTransmited());
    const QString resumeAddress =
        item.directUrl().isEmpty() ? item.userData(NetReqFile::addressAheadKey).toString() : item.directUrl();
    if (!resumeAddress.isEmpty())
        appendLine(out, QStringLiteral("directUrl"), resumeAddress);
    // Keys that begin with "~" belong to a running transfer and say what
    // only this run may rely on: they are not stored.
    QStringList keys = item.userDataKeys();
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const QString& k) { return k.startsWith(QLatin1Char('~')); }),
               keys.end());
    if (!keys.isEmpty()) {
        appendLine(out, QStringLiteral("extraKeys"), keys);
        for (const QString& key : keys)
            appendLine(out, QLatin1String("userdata-") + key, item.userData(key));
    }
    return out;
}

} // namespace

QByteArray NetReqFileList::queueFileContent() const
{
    QByteArray out;

    const NetReqFile first = isEmpty() ? NetReqFile() : at(0);
    const int globalDrommelId = first.drommelId();
    const QString globalDrommelName = first.drommelName();
    // What an item's keys depend on besides the item: the [global] values.
    const QByteArray context = QByteArray::number(globalDrommelId) + '\0' + globalDrommelName.toUtf8();

    QVector<QByteArray> sections;
    sections.reserve(size());
    int total = 64;
    for (const NetReqFile& item : *this) {
        QByteArray section = item.queueSection(context);
        if (section.isNull()) {
            section = itemSection(item, globalDrommelId, globalDrommelName);
            item.setQueueSection(context, section);
        }
        total += section.size() + 16;
        sections << section;
    }
    out.reserve(total);

    out += "[global]\r\n";
    appendLine(out, QStringLiteral("count"), size());
    if (!isEmpty()) {
        appendLine(out, QStringLiteral("drommelId"), globalDrommelId);
        appendLine(out, QStringLiteral("drommelName"), globalDrommelName);
    }

    for (int i = 0; i < sections.size(); ++i) {
        out += "\r\n[";
        out += QByteArray::number(i);
        out += "]\r\n";
        out += sections.at(i);
    }
    return out;
}

namespace {

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Queue files hold upload addresses: only their owner may read them.
int createOwnerOnly(const QByteArray& path, bool exclusive)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    if (exclusive)
        flags |= O_EXCL;
    int fd;
    do {
        fd = ::open(path.constData(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void syncFolderOf(const QString& name)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(name).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A queue file as the writer leaves it when it is done: it reads without a
// format error and ends with a line end, and its [global] count names item
// sections that all exist, each with the keys every item is written with.
// An empty file, a torn one and a file of another kind are not complete.
bool isCompleteQueueFile(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError || !data.endsWith('\n'))
        return false;
    QVector<IniFile::IniCodec::Entry> entries;
    if (!IniFile::IniCodec::parse(data, &entries))
        return false;
    QHash<QString, QSet<QString>> keys;
    QVariant count;
    for (const IniFile::IniCodec::Entry& e : qAsConst(entries)) {
        keys[e.section].insert(e.key);
        if (e.section == QLatin1String("global") && e.key == QLatin1String("count"))
            count = e.value;
    }
    bool ok = false;
    const int n = count.toInt(&ok);
    if (!ok || n < 0 || n > keys.size())
        return false;
    for (int i = 0; i < n; ++i) {
        const auto it = keys.constFind(QString::number(i));
        if (it == keys.constEnd() || !it->contains(QStringLiteral("state")) ||
            !it->contains(QStringLiteral("action")) || !it->contains(QStringLiteral("localFolderName")))
            return false;
    }
    return true;
}

void removeTemp(const QString& tempName)
{
    if (QFile::exists(tempName) && !QFile::remove(tempName))
        qWarning() << "forceWrite"
                   << "Could not remove temp file" << tempName;
}

// The writes of queue files, from the caller's thread and from the
// background thread. A write holds its file's lock from the open of name~
// to the rename and carries a number taken when its content was made: a
// write whose content is older than what the file holds already is dropped,
// so that a background write done late never puts an older queue over a
// newer one.
class QueueFileWrites
{
public:
    QueueFileWrites() { _thread.setMaxThreadCount(1); }
    // Waits for the background writes: a queue handed to the thread is on
    // disk when the program ends.
    ~QueueFileWrites() { _thread.waitForDone(); }

    quint64 take() { return ++_next; }

    std::shared_ptr<QMutex> lockOf(const QString& name)
    {
        QMutexLocker locker(&_registry);
        std::shared_ptr<QMutex>& lock = _locks[name];
        if (!lock)
            lock = std::make_shared<QMutex>();
        return lock;
    }
    quint64 written(const QString& name) { return valueIn(_written, name); }
    void setWritten(const QString& name, quint64 number) { raiseIn(_written, name, number); }
    quint64 queued(const QString& name) { return valueIn(_queued, name); }
    void setQueued(const QString& name, quint64 number) { raiseIn(_queued, name, number); }
    // A write of the file ended, written or not.
    void setEnded(const QString& name, quint64 number)
    {
        raiseIn(_ended, name, number);
        _endedChanged.wakeAll();
    }
    void waitEnded(const QString& name, quint64 number)
    {
        QMutexLocker locker(&_registry);
        while (_ended.value(name) < number)
            _endedChanged.wait(&_registry);
    }

    QThreadPool& thread() { return _thread; }

private:
    quint64 valueIn(const QHash<QString, quint64>& table, const QString& name)
    {
        QMutexLocker locker(&_registry);
        return table.value(name);
    }
    void raiseIn(QHash<QString, quint64>& table, const QString& name, quint64 number)
    {
        QMutexLocker locker(&_registry);
        quint64& value = table[name];
        value = qMax(value, number);
    }

    std::atomic<quint64> _next{0};
    QMutex _registry;
    QHash<QString, std::shared_ptr<QMutex>> _locks;
    QHash<QString, quint64> _written; // the newest content on disk, by name
    QHash<QString, quint64> _queued;  // the newest content handed to the thread
    QHash<QString, quint64> _ended;   // the newest write that ended, written or not
    QWaitCondition _endedChanged;
    QThreadPool _thread; // destroyed first: its writes end before the tables go
};

QueueFileWrites& queueFileWrites()
{
    static QueueFileWrites writes;
    return writes;
}

// The new queue is written completely to name~ in the same folder, synced,
// and then renamed over the old file: at every moment the file under the
// queue's name is either the old queue or the new one.
bool writeQueueFile(const QString& name, const QByteArray& content, quint64 number)
{
    QueueFileWrites& writes = queueFileWrites();
    const std::shared_ptr<QMutex> lock = writes.lockOf(name);
    QMutexLocker locker(lock.get());
    if (writes.written(name) > number)
        return true; // a newer queue is in place already

    const QString tempName = name + QLatin1Char('~');
    const QByteArray tempPath = QFile::encodeName(tempName);
    const QByteArray path = QFile::encodeName(name);

    // The first queue of a folder: an empty file stands for the empty old
    // queue, so that an interrupted first write never leaves a torn name~ as
    // the only copy (the reader falls back to name~ when the name is missing).
    if (!QFileInfo::exists(name)) {
        const int placeholder = createOwnerOnly(path, false);
        if (placeholder >= 0)
            ::close(placeholder);
    }

    // A stale name~ (an earlier crash) is replaced, never written through.
    ::unlink(tempPath.constData());
    const int fd = createOwnerOnly(tempPath, true);
    if (fd < 0) {
        qWarning() << "forceWrite"
                   << "Could not open temporaty filefor writting.";
        return false;
    }

    if (!writeAll(fd, content) || ::fsync(fd) != 0) {
        qWarning() << "forceWrite"
                   << "Could not write queue to temp file.";
        ::close(fd);
        removeTemp(tempName);
        return false;
    }
    if (::close(fd) != 0) {
        qWarning() << "forceWrite"
                   << "Could not write queue to temp file.";
        removeTemp(tempName);
        return false;
    }

    if (writeHook)
        writeHook(name);
    if (::rename(tempPath.constData(), path.constData()) != 0) {
        qWarning() << "forceWrite"
                   << "Could not rename queue file" << tempName << "->" << name;
        removeTemp(tempName);
        return false;
    }
    syncFolderOf(name);
    writes.setWritten(name, number);
    return true;
}

} // namespace

void NetReqFileList::setWriteHook(WriteHook hook)
{
    writeHook = hook;
}

bool NetReqFileList::forceWrite(const QString& name) const
{
    if (name.isEmpty())
        return false;
    QueueFileWrites& writes = queueFileWrites();
    const quint64 number = writes.take();
    const bool ok = writeQueueFile(name, queueFileContent(), number);
    writes.setEnded(name, number);
    return ok;
}

quint64 NetReqFileList::writeInBackground() const
{
    if (_fileName.isEmpty())
        return 0;
    QueueFileWrites& writes = queueFileWrites();
    const quint64 number = writes.take();
    const QString name = _fileName;
    const QByteArray content = queueFileContent();
    writes.setQueued(name, number);
    writes.thread().start([name, content, number] {
        // A newer content waits behind this one: only it is written.
        if (queueFileWrites().queued(name) > number)
            return;
        writeQueueFile(name, content, number);
        queueFileWrites().setEnded(name, number);
    });
    return number;
}

void NetReqFileList::waitForWrite(const QString& name, quint64 ticket)
{
    if (ticket > 0)
        queueFileWrites().waitEnded(name, ticket);
}

bool NetReqFileList::isWrittenThrough(const QString& name, quint64 ticket)
{
    return ticket > 0 && queueFileWrites().written(name) >= ticket;
}

void NetReqFileList::waitForBackgroundWrites()
{
    queueFileWrites().thread().waitForDone();
}

// --- queue file: reading ---

bool NetReqFileList::read(const QString& name)
{
    flushDelayedWrite();
    if (name.isEmpty())
        return false;
    // A write of this file still going on (on the background thread) ends
    // first: its name~ is not the leftover of a crash, to be taken over.
    const std::shared_ptr<QMutex> fileLock = queueFileWrites().lockOf(name);
    QMutexLocker locker(fileLock.get());

    // A crash between the sync of name~ and its rename leaves the new queue
    // complete under name~ only: beside the old queue, beside the empty
    // file that stands for the first one, or (an older writer removed the
    // old file first) alone. Where the file under the name is empty or
    // damaged and name~ is complete, name~ is the queue: it takes its place
    // at once, so that the next write cannot lose it.
    QString source = name;
    const QString tempName = name + QLatin1Char('~');
    if (QFileInfo::exists(tempName)) {
        const bool tempComplete = isCompleteQueueFile(tempName);
        if (!QFileInfo::exists(name)) {
            source = tempName;
        } else if (tempComplete && !isCompleteQueueFile(name)) {
            qWarning() << "read" << name << "is empty or damaged, taking" << tempName;
            source = tempName;
        }
        if (source == tempName && tempComplete &&
            ::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(name).constData()) == 0) {
            syncFolderOf(name);
            source = name;
        }
    }

    const QueueFileReader ini(source);
    const int count = ini.count();
    const QString globalDrommelName = ini.globalDrommelName();
    const int globalDrommelId = ini.globalDrommelId();

    // The item sections that exist, in order: a damaged count of thousands of
    // millions must not mean as many look-ups and warnings.
    const QVector<int> present = ini.itemNumbers();

    using F = QueueFileReader::Field;
    int expected = 0;
    for (const int i : present) {
        warnMissing(expected, i, count);
        expected = i + 1;
        NetReqFile req;
        const int state = ini.getInt(i, F::State, 0);
        int action = ini.getInt(i, F::Action, 0);
        if (action < NetRequester::DoNothing || action > NetRequester::TransmitNow)
            action = NetRequester::DoNothing;
        req.setAction(NetRequester::Action(action));
        req.setType(ini.getString(i, F::Types, QString()));
        req.setFileLinkId(ini.getQInt64(i, F::FileId, -1));
        req.setFileRealId(ini.getQInt64(i, F::FileRealId, -1));
        req.setFileName(ini.getString(i, F::FileName, QString()));
        req.setDrommelId(ini.getInt(i, F::DrommelId, globalDrommelId));
        req.setDrommelName(ini.getString(i, F::DrommelName, globalDrommelName));

        if (state < NetReqFile::Request || state > NetReqFile::Suspended) {
            qWarning().noquote() << "read" << itemPosition(i, count) << "Invalid state" << state
                                 << "drommelId" << req.drommelId() << "fileId" << req.fileLinkId()
                                 << "fileRealId" << req.fileRealId()
                                 << "file name:" << ('"' + req.fileName() + '"');
            continue;
        }
        req.setState(NetReqFile::State(state));
        req.setFolderId(ini.getInt(i, F::FolderId, -1));
        req.setFolderName(ini.getString(i, F::FolderName, QString()));
        req.setFolderPath(ini.getString(i, F::FolderPath, QString()));
        req.setSize(ini.getQInt64(i, F::Size, 0));
        req.setLocalFolderName(ini.getString(i, F::LocalFolderName, QString()));
        const QString localFileName = ini.getString(i, F::LocalFileName, QString());
        req.setLocalFileName(localFileName.isEmpty() ? req.fileName() : localFileName);
        req.setExpire(time_t(ini.getQInt64(i, F::Expire, 0)));
        req.setBytesTransmited(ini.getQInt64(i, F::BytesTransmited, 0));
        req.setDirectUrl(ini.getString(i, F::DirectUrl, QString()));
        const QStringList extraKeys = ini.getVariable(i, F::ExtraKeys, QVariant()).toStringList();
        for (const QString& key : extraKeys) {
            const QString iniKey = QLatin1String("userdata-") + key;
            if (ini.hasOther(i, iniKey))
                req.setUserData(key, ini.getOther(i, iniKey));
            else
                qWarning("%s ASSERT: %d userData not present in section", Q_FUNC_INFO, __LINE__);
        }
        if (req.folderName().isEmpty())
            req.setFolderName(req.folderPath().mid(req.folderPath().lastIndexOf(QLatin1Char('/')) + 1));

        if (req.action() == NetRequester::DoNothing) {
            qWarning().noquote() << "read" << itemPosition(i, count) << "wrong action" << req;
            continue;
        }
        if (req.localFolderName().isEmpty()) {
            qWarning().noquote() << "read" << itemPosition(i, count) << "no localFolderName" << req;
            continue;
        }
        if (req.state() != NetReqFile::Queued && req.localFileName().isEmpty())
            qWarning("%s ASSERT: %d : req.state() == NetReqFile::Queued || ! req.localFileName().isEmpty()",
                     Q_FUNC_INFO, __LINE__);
        if (req.folderId() < 0) {
            qWarning().noquote() << "read" << itemPosition(i, count) << "folderId" << req.folderId() << req;
            continue;
        }
        append(req);
    }
    warnMissing(expected, count, count);
    return true;
}

QDebug operator<<(QDebug debug, const NetReqFileList& list)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "NetReqFileList(" << static_cast<const void*>(&list) << ",count:" << list.size()
                    << ",fileName:" << list.fileName() << ",writer:" << list.writer() << ")";
    return debug;
}

// --- NetReqFileListWriter ---

NetReqFileListWriter::NetReqFileListWriter(NetReqFileList* list, QObject* parent) : QObject(parent)
{
    if (list) {
        list->setWriter(this);
        connect(this, qOverload<>(&NetReqFileListWriter::listDestroyed), this, &QObject::deleteLater);
    }
    setDelayedWrite(150, 0);
}

NetReqFileListWriter::~NetReqFileListWriter()
{
    if (_list && isDelayedWrite())
        _list->forceWrite();
}

void NetReqFileListWriter::bind(NetReqFileList* list)
{
    if (_list == list)
        return;
    if (_list && isDelayedWrite())
        forceWrite();
    stopTimers();
    _list = list;
}

void NetReqFileListWriter::stopTimers()
{
    if (_writeTimer)
        _writeTimer->stop();
    if (_forceWriteTimer)
        _forceWriteTimer->stop();
}

void NetReqFileListWriter::setDelayedWrite(int writeDelay, int forceWriteDelay)
{
    if (writeDelay == 0) {
        delete _writeTimer;
        delete _forceWriteTimer;
        _writeTimer = nullptr;
        _forceWriteTimer = nullptr;
        return;
    }
    if (!_writeTimer) {
        _writeTimer = new QTimer(this);
        _writeTimer->setSingleShot(true);
        connect(_writeTimer, &QTimer::timeout, this, &NetReqFileListWriter::forceWrite);
    }
    if (!_forceWriteTimer) {
        _forceWriteTimer = new QTimer(this);
        _forceWriteTimer->setSingleShot(true);
        connect(_forceWriteTimer, &QTimer::timeout, this, &NetReqFileListWriter::forceWrite);
    }
    const int shortInterval = qBound(50, writeDelay, 60000);
    int longInterval = forceWriteDelay == 0 ? 5 * shortInterval : forceWriteDelay;
    longInterval = std::max(std::min(longInterval, 300000), shortInterval);
    _writeTimer->setInterval(shortInterval);
    _forceWriteTimer->setInterval(longInterval);
}

int NetReqFileListWriter::writeDelay() const
{
    return _writeTimer ? _writeTimer->interval() : 0;
}

int NetReqFileListWriter::forceWriteDelay() const
{
    return _forceWriteTimer ? _forceWriteTimer->interval() : 0;
}

bool NetReqFileListWriter::isDelayedWrite() const
{
    return (_writeTimer && _writeTimer->isActive()) || (_forceWriteTimer && _forceWriteTimer->isActive());
}

void NetReqFileListWriter::reset()
{
    stopTimers();
}

bool NetReqFileListWriter::write()
{
    if (!_list)
        return false;
    if (!_writeTimer || !_forceWriteTimer)
        return _list->forceWrite();
    if (!isDelayedWrite())
        _forceWriteTimer->start();
    else
        _writeTimer->start();
    return true;
}

bool NetReqFileListWriter::forceWrite()
{
    if (!_list)
        return false;
    stopTimers();
    return _list->forceWrite();
}

void NetReqFileListWriter::listWritten(const NetReqFileList* list, bool ok)
{
    if (list != _list)
        return;
    stopTimers();
    if (ok)
        emit written();
}

void NetReqFileListWriter::listFlush(const NetReqFileList* list)
{
    if (list == _list && isDelayedWrite())
        forceWrite();
}

void NetReqFileListWriter::listDestroyed(const NetReqFileList* list)
{
    if (list != _list)
        return;
    if (isDelayedWrite())
        forceWrite();
    _list = nullptr;
    emit listDestroyed();
}

void NetReqFileListWriter::listNeedWrite(const NetReqFileList* list)
{
    Q_UNUSED(list)
}

QDebug operator<<(QDebug debug, const NetReqFileListWriter* writer)
{
    QDebugStateSaver saver(debug);
    if (!writer) {
        debug.nospace() << "NetReqFileListWriter(NULL)";
        return debug;
    }
    debug.nospace() << "NetReqFileListWriter(" << static_cast<const void*>(writer)
                    << ",isDelayedWrite:" << (writer->isDelayedWrite() ? "true" : "false");
    if (writer->list())
        debug << ",list:#" << writer->list()->size();
    else
        debug << ",list:NULL";
    debug << ")";
    return debug;
}
