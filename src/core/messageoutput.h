#pragma once

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// The process-wide message handler: every qDebug/qInfo/qWarning/qCritical/
// qFatal of the program becomes one time-stamped line in the log file,
// optionally echoed to standard error. A fatal message also writes the call
// stack and ends the process.
//
// Line format (UTC): "yyyyMMdd.hhmmss.zzz: <Level>: <text>\n"; continuation
// lines of a multi-line text start with a tab.
//
// Messages may arrive from any thread at once: writing is serialised, so no
// line is lost or torn. A message raised from inside the handler on the same
// thread (for instance a warning of the file layer) must not block: one such
// nested message is still written, a deeper one is dropped.
class MessageOutput
{
public:
    // What happens after a fatal message has been written.
    enum FatalAction {
        FatalLeaveToQt = 0, // Qt ends the process itself after the handler
        FatalCrash = 1,     // immediate abnormal end a crash reporter can record
        FatalAbort = 2      // abort()
    };

    // Creates the instance for the log path and installs the handler; does
    // nothing at all when an instance exists already.
    static void install(const QString& path);
    // The instance, created for the path when there is none (the handler is
    // not installed by this).
    static MessageOutput* instance(const QString& path = QString());
    // Puts the previous handler back and destroys the instance.
    static void uninstall();
    // The handler given to Qt.
    static void output(QtMsgType type, const QMessageLogContext& context, const QString& text);

    // "Debug", "Info", "Warning", "Critical" or "Fatal".
    static QString levelName(QtMsgType type);
    // One log line as written to the file, with its trailing line feed.
    static QString formatLine(const QDateTime& utc, QtMsgType type, const QString& text);

    void setUnbuffered(bool on);
    bool isUnbuffered() const;
    void setEchoToStderr(bool on);
    bool echoToStderr() const;
    void setForwardToPrevious(bool on);
    bool forwardToPrevious() const;
    void setFatalAction(int action);
    int fatalAction() const;

    // Rotation by size: a line that would take the file past `bytes` first
    // moves the file into `backupFolder` under the next backup name
    // (nextBackupPath), and a new file begins. 0 or less, or no folder: no
    // limit. After such a move the oldest numbered backups are removed while
    // all of them together hold more than `backupBytes` (0: none removed),
    // so a log that keeps filling cannot fill the disk through its backups.
    void setSizeLimit(qint64 bytes, const QString& backupFolder, qint64 backupBytes = 0);
    // "message_NNNN.log" in the folder (at least four digits), one above the
    // highest number there; 1 in an empty or missing folder.
    static QString nextBackupPath(const QString& backupFolder);

    void closeLogFile();
    bool isLogFileOpen() const;
    void setFileName(const QString& name);
    QString fileName() const;
    QDateTime lastMessageTime() const;

    void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& text);

private:
    explicit MessageOutput(const QString& path);
    ~MessageOutput();
    Q_DISABLE_COPY(MessageOutput)

    void openLogFile(const QMessageLogContext& context);
    // Moves the full file into the backup folder and opens a new one.
    void rotate(const QMessageLogContext& context);
    // Removes the oldest numbered backups past `_backupBytes`, never `kept`.
    void pruneBackups(const QString& kept);

    static MessageOutput* _instance;
    // Guards the creation and destruction of the instance.
    static QMutex _mutex;
    // Serialises writing and the file's settings. Recursive, so a message
    // raised inside the handler on the same thread does not deadlock.
    static QRecursiveMutex _writeMutex;

    QtMessageHandler _previous = nullptr;
    bool _installed = false; // the handler is ours to take back
    QFile _file;
    bool _unbuffered = false;
    bool _echo = false;
    bool _forward = true;
    int _fatalAction = FatalAbort;
    QDateTime _lastMessage;
    qint64 _sizeLimit = 0;
    QString _backupFolder;
    qint64 _backupBytes = 0;
    qint64 _fileSize = 0; // of the open file
    // Where a rotation is tried next: after a failed one, only when the file
    // has grown by the limit again.
    qint64 _rotateAt = 0;
};
