#include "messageoutput.h"

#include "bprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

MessageOutput* MessageOutput::_instance = nullptr;
QMutex MessageOutput::_mutex;
QRecursiveMutex MessageOutput::_writeMutex;

namespace {

// Messages being handled on this thread right now.
thread_local int t_depth = 0;

struct DepthGuard
{
    DepthGuard() { ++t_depth; }
    ~DepthGuard() { --t_depth; }
};

// The log is readable by its owner alone: at high debug levels it holds
// transfer addresses, which work as links for anyone who has them. A new
// file is created that way; one left readable by an older version is
// closed to others.
void restrictToOwner(const QString& fileName)
{
#ifdef Q_OS_UNIX
    if (fileName.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
        ::fchmod(fd, st.st_mode & ~mode_t(S_IRWXG | S_IRWXO));
    ::close(fd);
#else
    Q_UNUSED(fileName);
#endif
}

[[noreturn]] void endProcess(int action)
{
    if (action == MessageOutput::FatalAbort)
        abort();
    // An immediate, abnormal end that a crash reporter can catch, distinct
    // from abort() so the two ends can be told apart.
    __builtin_trap();
}

} // namespace

MessageOutput::MessageOutput(const QString& path)
{
    QString p = path;
    if (p.isEmpty()) {
        // applicationDirPath() warns without an application object; a warning
        // here would re-enter the handler while the instance is being made.
        p = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    }
    p = QDir::fromNativeSeparators(p);
    if (QFileInfo(p).isDir()) {
        if (p.endsWith(QLatin1Char('/')))
            p.chop(1);
        p += QLatin1String("/message.log");
    }
    _file.setFileName(p);
}

MessageOutput::~MessageOutput()
{
    _file.close();
}

void MessageOutput::install(const QString& path)
{
    QMutexLocker lock(&_mutex);
    if (_instance)
        return;
    _instance = new MessageOutput(path);
    // Qt answers with its built-in handler when none was installed. That one
    // only prints to standard error, which the echo switch does already, so it
    // does not count as a previous handler.
    QtMessageHandler previous = qInstallMessageHandler(nullptr);
    const QtMessageHandler builtIn = qInstallMessageHandler(&MessageOutput::output);
    _instance->_previous = previous == builtIn ? nullptr : previous;
    _instance->_installed = true;
}

MessageOutput* MessageOutput::instance(const QString& path)
{
    QMutexLocker lock(&_mutex);
    if (!_instance)
        _instance = new MessageOutput(path);
    return _instance;
}

void MessageOutput::uninstall()
{
    // A writer on another thread finishes its line before the instance goes.
    QMutexLocker write(&_writeMutex);
    QMutexLocker lock(&_mutex);
    if (!_instance)
        return;
    // An instance made by instance() alone never replaced a handler, so it
    // must not put one back over whatever is installed now.
    if (_instance->_installed)
        qInstallMessageHandler(_instance->_previous);
    delete _instance;
    _instance = nullptr;
}

void MessageOutput::output(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (t_depth > 1)
        return;
    QMutexLocker write(&_writeMutex);
    instance(QString())->messageOutput(type, context, text);
}

QString MessageOutput::levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug");
    case QtWarningMsg:
        return QStringLiteral("Warning");
    case QtCriticalMsg:
        return QStringLiteral("Critical");
    case QtFatalMsg:
        return QStringLiteral("Fatal");
    case QtInfoMsg:
        return QStringLiteral("Info");
    }
    return QStringLiteral("Debug");
}

QString MessageOutput::formatLine(const QDateTime& utc, QtMsgType type, const QString& text)
{
    // Built by concatenation: the text may hold "%1" and must stay as it is.
    QString line = utc.toString(QStringLiteral("yyyyMMdd.hhmmss.zzz")) + QLatin1String(": ") +
                   levelName(type) + QLatin1String(": ") + text;
    line.replace(QLatin1Char('\n'), QLatin1String("\n\t"));
    line += QLatin1Char('\n');
    return line;
}

void MessageOutput::setUnbuffered(bool on)
{
    QMutexLocker lock(&_writeMutex);
    if (_unbuffered == on)
        return;
    _unbuffered = on;
    _file.close();
}

bool MessageOutput::isUnbuffered() const
{
    QMutexLocker lock(&_writeMutex);
    return _unbuffered;
}

void MessageOutput::setEchoToStderr(bool on)
{
    QMutexLocker lock(&_writeMutex);
    _echo = on;
}

bool MessageOutput::echoToStderr() const
{
    QMutexLocker lock(&_writeMutex);
    return _echo;
}

void MessageOutput::setForwardToPrevious(bool on)
{
    QMutexLocker lock(&_writeMutex);
    _forward = on;
}

bool MessageOutput::forwardToPrevious() const
{
    QMutexLocker lock(&_writeMutex);
    return _forward;
}

void MessageOutput::setFatalAction(int action)
{
    QMutexLocker lock(&_writeMutex);
    _fatalAction = action;
}

int MessageOutput::fatalAction() const
{
    QMutexLocker lock(&_writeMutex);
    return _fatalAction;
}

void MessageOutput::setSizeLimit(qint64 bytes, const QString& backupFolder, qint64 backupBytes)
{
    QMutexLocker lock(&_writeMutex);
    _backupFolder = QDir::fromNativeSeparators(backupFolder);
    while (_backupFolder.endsWith(QLatin1Char('/')) && _backupFolder.size() > 1)
        _backupFolder.chop(1);
    _sizeLimit = _backupFolder.isEmpty() ? 0 : qMax<qint64>(0, bytes);
    _backupBytes = qMax<qint64>(0, backupBytes);
    _rotateAt = _sizeLimit;
}

QString MessageOutput::nextBackupPath(const QString& backupFolder)
{
    const QDir dir(backupFolder);
    const QStringList names = dir.entryList(
        QStringList() << QStringLiteral("message_[0-9][0-9][0-9][0-9].log"), QDir::Files, QDir::Name);
    int next = 1;
    if (!names.isEmpty()) {
        QString last = names.last();
        last.chop(4); // ".log"
        next = last.mid(last.lastIndexOf(QLatin1Char('_')) + 1).toInt() + 1;
    }
    return QStringLiteral("%1/message_%2.log").arg(backupFolder).arg(next, 4, 10, QLatin1Char('0'));
}

void MessageOutput::closeLogFile()
{
    QMutexLocker lock(&_writeMutex);
    _file.close();
}

bool MessageOutput::isLogFileOpen() const
{
    QMutexLocker lock(&_writeMutex);
    return _file.isOpen();
}

void MessageOutput::setFileName(const QString& name)
{
    QMutexLocker lock(&_writeMutex);
    if (name == _file.fileName())
        return;
    _file.close();
    _file.setFileName(name);
}

QString MessageOutput::fileName() const
{
    QMutexLocker lock(&_writeMutex);
    return _file.fileName();
}

QDateTime MessageOutput::lastMessageTime() const
{
    QMutexLocker lock(&_writeMutex);
    return _lastMessage;
}

void MessageOutput::openLogFile(const QMessageLogContext& context)
{
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text;
    if (_unbuffered)
        mode |= QIODevice::Unbuffered;
    restrictToOwner(_file.fileName());
    if (_file.open(mode)) {
        _fileSize = _file.size();
        return;
    }
    if (!_previous)
        return;
    // Reported to the previous handler only: our own file is what failed.
    _previous(QtCriticalMsg, context,
              QStringLiteral("Can't open `%1' file for writing. Log ignored.\n").arg(_file.fileName()));
}

void MessageOutput::rotate(const QMessageLogContext& context)
{
    _file.close();
    QDir().mkpath(_backupFolder);
    const QString backup = nextBackupPath(_backupFolder);
    const bool moved = QFile::rename(_file.fileName(), backup);
    if (moved)
        pruneBackups(backup);
    openLogFile(context);
    // A file that could not be moved goes on growing; it is tried again
    // once it has grown by the limit, not at every line.
    _rotateAt = moved ? _sizeLimit : _fileSize + _sizeLimit;
}

void MessageOutput::pruneBackups(const QString& kept)
{
    if (_backupBytes <= 0)
        return;
    const QDir dir(_backupFolder);
    // Newest first: the numbers only grow.
    const QFileInfoList backups =
        dir.entryInfoList(QStringList() << QStringLiteral("message_[0-9][0-9][0-9][0-9].log"),
                          QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& info : backups) {
        total += info.size();
        if (total > _backupBytes && info.absoluteFilePath() != QFileInfo(kept).absoluteFilePath())
            QFile::remove(info.absoluteFilePath());
    }
}

void MessageOutput::messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A message raised while two are being handled on this thread is dropped:
    // that is a loop inside the handler, not a message of the program.
    if (t_depth > 1)
        return;
    DepthGuard depth;
    QMutexLocker lock(&_writeMutex);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!_file.isOpen())
        openLogFile(context);

    const QString line = formatLine(now, type, text);
    if (_echo) {
        const QByteArray local = line.toLocal8Bit();
        fwrite(local.constData(), 1, size_t(local.size()), stderr);
        fflush(stderr);
    }

    const QByteArray bytes = line.toUtf8();
    if (_file.isOpen() && _sizeLimit > 0 && _fileSize > 0 && _fileSize + bytes.size() > _rotateAt)
        rotate(context);
    if (_file.isOpen()) {
        _fileSize += qMax<qint64>(0, _file.write(bytes));
        if (type == QtFatalMsg) {
            QString stack = QLatin1Char('\t') + BProcess::printCallStack();
            stack.replace(QLatin1Char('\n'), QLatin1String("\n\t"));
            stack += QLatin1Char('\n');
            _file.write("\t*************************  CALL STACK:\n");
            _file.write(stack.toUtf8());
            _file.close();
        } else if (type == QtWarningMsg || type == QtCriticalMsg) {
            _file.flush();
        }
    }

    _lastMessage = now;

    if (_forward && _previous)
        _previous(type, context, text);

    if (type == QtFatalMsg && (_fatalAction == FatalCrash || _fatalAction == FatalAbort)) {
        _file.close();
        endProcess(_fatalAction);
    }
}
