/*
 * Drives MessageOutput, the Qt message handler that writes a log file, and the bDebug and B_ASSERT
 * macros through real log files. init installs the handler on a fresh temporary folder with bDebug
 * at -1 and forwarding to the previous handler (QtTest's) off. cleanup uninstalls it and deletes
 * the folder, so no case reads another's log. Cases call closeLogFile before reading where the
 * file must be complete. The cases cover line format, permissions, reopening, rotation and backup
 * bounds, forwarding, re-entry and concurrent writers, plus fatal messages and echo through a
 * helper process.
 */
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "bdebug.h"
#include "messageoutput.h"

namespace {

// Start of every log line: a stamp as date.time.milliseconds in digits, the level name, then ": ".
const char* const kLinePattern = "^\\d{8}\\.\\d{6}\\.\\d{3}: (Debug|Info|Warning|Critical|Fatal): ";

// An unreadable file gives an empty string, so content checks fail instead of aborting.
QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// A previous handler that hands a new message straight back to the log for
// every one it receives. (Qt itself sends messages raised inside a handler to
// standard error; a direct call is how re-entry can still happen.)
int g_echoes = 0;
void reraisingHandler(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    ++g_echoes;
    // Each call raises the count once, so g_echoes tells how many messages reached this previous
    // handler.
    MessageOutput::output(QtDebugMsg, context, QStringLiteral("nested %1 after %2").arg(g_echoes).arg(text));
}

// Logs count two-line messages from its own thread, every third one as a warning, so both levels
// share the file.
class Writer : public QThread
{
public:
    Writer(int id, int count) : m_id(id), m_count(count) {}
    void run() override
    {
        for (int i = 0; i < m_count; ++i) {
            // Two lines per message, so a torn write would show as well.
            if (i % 3 == 0)
                qWarning("thread %d line %d\nsecond of %d/%d", m_id, i, m_id, i);
            else
                qDebug("thread %d line %d\nsecond of %d/%d", m_id, i, m_id, i);
        }
    }

private:
    int m_id;
    int m_count;
};

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private:
    // A pointer so that init can make a fresh folder for every case; deleting it removes the
    // folder and its logs.
    QTemporaryDir* m_dir = nullptr;
    QString logPath() const { return m_dir->filePath(QStringLiteral("message.log")); }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        // Every case starts from the same debug level; debugLevelGate sets its own.
        BDebug::_bDebugLevel = -1;
        MessageOutput::install(m_dir->path());
        // QtTest's own handler is the previous one; it should not see the
        // flood of the suite unless a case asks for it.
        MessageOutput::instance()->setForwardToPrevious(false);
    }

    void cleanup()
    {
        MessageOutput::uninstall();
        delete m_dir;
        m_dir = nullptr;
    }

    // install was given a folder, so the log is message.log inside it.
    void pathOfADirectoryGetsTheLogName() { QCOMPARE(MessageOutput::instance()->fileName(), logPath()); }

    // At high debug levels the log holds transfer addresses, which work as
    // links: others may not read it, also when an older version left it open.
    void logFileIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existedReadable");
        QTest::newRow("new file") << false;
        QTest::newRow("left readable by others") << true;
    }

    void logFileIsOwnerOnly()
    {
        QFETCH(bool, existedReadable);
        // The file is created first with group and other read access, so the handler must narrow
        // permissions on an existing file too.
        if (existedReadable) {
            QFile f(logPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(
                f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        qWarning("a line");
        // Closing makes the permissions and content final before they are checked.
        MessageOutput::instance()->closeLogFile();
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        const QFile::Permissions p = QFileInfo(logPath()).permissions();
        QCOMPARE(p & others, QFile::Permissions());
        QCOMPARE(p & (QFile::ReadOwner | QFile::WriteOwner), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(readAll(logPath()).contains(QStringLiteral("Warning: a line")));
    }

    void emptyPathMeansTheProgramFolder()
    {
        MessageOutput::uninstall();
        // An empty path puts message.log in the program's own folder.
        QCOMPARE(MessageOutput::instance(QString())->fileName(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/message.log"));
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("level");
        QTest::newRow("debug") << int(QtDebugMsg) << "Debug";
        QTest::newRow("info") << int(QtInfoMsg) << "Info";
        QTest::newRow("warning") << int(QtWarningMsg) << "Warning";
        QTest::newRow("critical") << int(QtCriticalMsg) << "Critical";
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, level);
        // One millisecond earlier, so a stamp cut to the millisecond can't fall before it.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        const QString text = QStringLiteral("first %1 line\nsecond line");
        switch (QtMsgType(type)) {
        case QtDebugMsg:
            qDebug().noquote() << text;
            break;
        case QtInfoMsg:
            qInfo().noquote() << text;
            break;
        case QtWarningMsg:
            qWarning().noquote() << text;
            break;
        default:
            qCritical().noquote() << text;
            break;
        }
        MessageOutput::instance()->closeLogFile();
        const QString content = readAll(logPath());
        // Continuation lines are indented with a tab. The literal "%1" must survive, showing the
        // message text is not treated as a format string.
        QRegularExpression re(QStringLiteral("^(\\d{8}\\.\\d{6}\\.\\d{3}): ") + level +
                              QStringLiteral(": first %1 line\n\tsecond line\n$"));
        const QRegularExpressionMatch m = re.match(content);
        QVERIFY2(m.hasMatch(), qPrintable(content));
        // The stamp is UTC, to the millisecond.
        const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd.hhmmss.zzz"));
        QVERIFY(stamp.isValid());
        // fromString yields local time; the fields are rebuilt as UTC, the spec the stamp is
        // written in.
        QDateTime stampUtc(stamp.date(), stamp.time(), Qt::UTC);
        QVERIFY(stampUtc >= before);
        QVERIFY(stampUtc <= QDateTime::currentDateTimeUtc().addMSecs(1));
        QCOMPARE(MessageOutput::instance()->lastMessageTime().timeSpec(), Qt::UTC);
    }

    void debugLevelGate()
    {
        BDebug::_bDebugLevel = 6;
        int evaluated = 0;
        auto mark = [&evaluated](const char* s) {
            ++evaluated;
            return s;
        };
        // Only levels at or below 6 pass: 9 is dropped, 6 and 1 are written.
        bDebug(9) << mark("level nine");
        bDebug(6) << mark("level six");
        bDebug(1) << mark("level one");
        BDebug::_bDebugLevel = -2; // switched off
        // -2 switches bDebug off, so even level 0 is dropped.
        bDebug(0) << mark("level zero while off");
        qWarning("warnings are not gated");
        MessageOutput::instance()->closeLogFile();
        const QStringList lines = readAll(logPath()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).endsWith(QLatin1String(": Debug: level six")));
        QVERIFY(lines.at(1).endsWith(QLatin1String(": Debug: level one")));
        QVERIFY(lines.at(2).endsWith(QLatin1String(": Warning: warnings are not gated")));
        // A gated statement does not even build its text.
        QCOMPARE(evaluated, 2);
    }

    void assertionsWriteALineAndGoOn()
    {
        bool reached = false;
        // The B_ASSERT on the next line; B_ASSERT_X follows one line later.
        const int line = __LINE__ + 1;
        B_ASSERT(1 + 1 == 3);
        B_ASSERT_X(false, QStringLiteral("queue %1 missing").arg(7));
        B_ASSERT(true);
        reached = true;
        QVERIFY(reached);
        MessageOutput::instance()->closeLogFile();
        const QStringList lines = readAll(logPath()).split('\n', Qt::SkipEmptyParts);
        // Two lines: B_ASSERT(true) writes nothing.
        QCOMPARE(lines.size(), 2);
        // The line is a warning, names the function, and ends with "ASSERT:", the line number and
        // the condition's text.
        QVERIFY2(lines.at(0).contains(QStringLiteral(": Warning: ")) &&
                     lines.at(0).contains(QLatin1String("assertionsWriteALineAndGoOn")) &&
                     lines.at(0).endsWith(QStringLiteral("ASSERT: %1 1 + 1 == 3").arg(line)),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).endsWith(QStringLiteral("ASSERT: %1 queue 7 missing").arg(line + 1)),
                 qPrintable(lines.at(1)));
    }

    void fileReopensAfterClosingSwitches()
    {
        MessageOutput* log = MessageOutput::instance();
        qDebug("one");
        QVERIFY(log->isLogFileOpen());
        // Changing the buffering mode closes the file; the next message reopens it.
        log->setUnbuffered(true);
        QVERIFY(!log->isLogFileOpen());
        qDebug("two");
        QVERIFY(log->isLogFileOpen());
        log->setUnbuffered(true); // no change: stays open
        QVERIFY(log->isLogFileOpen());
        log->setFileName(logPath()); // same name: stays open
        QVERIFY(log->isLogFileOpen());

        const QString other = m_dir->filePath(QStringLiteral("other.log"));
        log->setFileName(other);
        QVERIFY(!log->isLogFileOpen());
        QCOMPARE(log->fileName(), other);
        qDebug("three");
        log->closeLogFile();
        // message.log got "one" and "two", so two lines.
        QCOMPARE(readAll(logPath()).count('\n'), 2);
        QVERIFY(readAll(other).endsWith(QLatin1String(": Debug: three\n")));

        // Appends, never truncates.
        log->setFileName(logPath());
        qDebug("four");
        log->closeLogFile();
        // "four" is added after the earlier two lines: three in all.
        QCOMPARE(readAll(logPath()).count('\n'), 3);
    }

    // Rotation by size: a line that would take the file past the limit
    // first moves the file into the backup folder under the next backup
    // name. No line is lost, split or doubled, and only a line longer than
    // the limit stands in a file larger than it. A file that cannot be
    // moved goes on in place.
    void rotatesBySize_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("existing"); // bytes in the file before the first line
        QTest::addColumn<QStringList>("backupsBefore");
        QTest::addColumn<bool>("backupFolderBlocked");
        QTest::addColumn<QString>("firstBackup");
        // clang-format off
        QTest::newRow("small limit") << qint64(300) << 0 << QStringList() << false << "message_0001.log";
        QTest::newRow("lines longer than the limit") << qint64(20) << 0 << QStringList() << false << "message_0001.log";
        QTest::newRow("full file from an earlier run") << qint64(300) << 280 << QStringList() << false << "message_0001.log";
        QTest::newRow("numbering goes on") << qint64(300) << 0 << QStringList{"message_0002.log", "message_0007.log"} << false << "message_0008.log";
        QTest::newRow("backup folder cannot be made") << qint64(300) << 0 << QStringList() << true << QString();
        QTest::newRow("no limit") << qint64(0) << 0 << QStringList() << false << QString();
        // clang-format on
    }

    void rotatesBySize()
    {
        QFETCH(qint64, limit);
        QFETCH(int, existing);
        QFETCH(QStringList, backupsBefore);
        QFETCH(bool, backupFolderBlocked);
        QFETCH(QString, firstBackup);
        const QString backup = m_dir->filePath(QStringLiteral("backup"));
        if (backupFolderBlocked) {
            // A plain file at the backup path keeps the folder from being made.
            QFile blocker(backup);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(backup));
        }
        for (const QString& name : backupsBefore) {
            QFile f(backup + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The earlier run's content ends with a line feed and must come first when all files are
        // joined.
        QByteArray expected(existing, 'x');
        if (existing) {
            expected.back() = '\n';
            QFile f(logPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(expected), qint64(existing));
        }
        MessageOutput::instance()->setSizeLimit(limit, backup + QLatin1Char('/'));
        const int lines = 40;
        for (int i = 0; i < lines; ++i)
            qDebug("line %02d of the test", i);
        MessageOutput::instance()->closeLogFile();

        QStringList files;
        // Name order is rotation order, since the numbers are zero-padded to four digits;
        // pre-existing backups are left out.
        for (const QString& name :
             QDir(backup).entryList({QStringLiteral("message_*.log")}, QDir::Files, QDir::Name)) {
            if (!backupsBefore.contains(name))
                files << backup + QLatin1Char('/') + name;
        }
        if (firstBackup.isEmpty()) {
            QVERIFY(files.isEmpty());
        } else {
            QVERIFY(!files.isEmpty());
            QCOMPARE(QFileInfo(files.first()).fileName(), firstBackup);
        }
        files << logPath();
        QByteArray all;
        for (const QString& f : qAsConst(files)) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // Each file stays within the limit unless it holds a single line.
            if (limit > 0 && !backupFolderBlocked)
                QVERIFY2(bytes.size() <= limit || bytes.count('\n') == 1, qPrintable(f));
            QVERIFY2(bytes.endsWith('\n'), qPrintable(f));
            all += bytes;
        }
        QVERIFY(all.startsWith(expected));
        // Split after the earlier content, 40 lines give 41 parts.
        const QList<QByteArray> written = all.mid(expected.size()).split('\n');
        QCOMPARE(written.size(), lines + 1); // the last one empty
        for (int i = 0; i < lines; ++i)
            QVERIFY2(
                written.at(i).endsWith(
                    QStringLiteral(": Debug: line %1 of the test").arg(i, 2, 10, QLatin1Char('0')).toUtf8()),
                written.at(i).constData());
    }

    void backupsKeepTheirBound_data()
    {
        QTest::addColumn<qint64>("backupBytes");
        QTest::addColumn<int>("oldBackup"); // bytes of an earlier backup, 0: none
        QTest::addColumn<bool>("oldKept");
        // clang-format off
        QTest::newRow("full logs past the bound go") << qint64(900) << 0 << false;
        QTest::newRow("a large old backup goes") << qint64(900) << 5000 << false;
        QTest::newRow("within the bound all stay") << qint64(100000) << 100 << true;
        QTest::newRow("no bound") << qint64(0) << 5000 << true;
        // clang-format on
    }

    // A log that keeps filling must not fill the disk through its backups:
    // the oldest go, the newest lines stay, in order and without a gap.
    void backupsKeepTheirBound()
    {
        QFETCH(qint64, backupBytes);
        QFETCH(int, oldBackup);
        QFETCH(bool, oldKept);
        const QString backup = m_dir->filePath(QStringLiteral("backup"));
        QVERIFY(QDir().mkpath(backup));
        // Numbered below the backups this run makes, so it is the oldest.
        const QString old = backup + QStringLiteral("/message_0003.log");
        if (oldBackup) {
            QFile f(old);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(QByteArray(oldBackup, 'o')), qint64(oldBackup));
        }
        MessageOutput::instance()->setSizeLimit(300, backup, backupBytes);
        const int lines = 80;
        for (int i = 0; i < lines; ++i)
            qDebug("line %02d of the test", i);
        MessageOutput::instance()->closeLogFile();

        QCOMPARE(QFile::exists(old), oldBackup && oldKept);
        qint64 total = 0;
        QByteArray all;
        for (const QFileInfo& info :
             QDir(backup).entryInfoList({QStringLiteral("message_*.log")}, QDir::Files, QDir::Name)) {
            total += info.size();
            // The old backup's bytes are counted toward the bound but are not log lines, so its
            // content is left out.
            if (info.absoluteFilePath() != QFileInfo(old).absoluteFilePath())
                all += readAll(info.absoluteFilePath()).toUtf8();
        }
        if (backupBytes > 0)
            QVERIFY2(total <= backupBytes, qPrintable(QString::number(total)));
        all += readAll(logPath()).toUtf8();
        const QList<QByteArray> written = all.split('\n');
        QVERIFY(written.size() > 1);
        const int first = lines - (written.size() - 1);
        // No line is lost exactly when there is no bound or the old backup survived.
        QCOMPARE(first == 0, backupBytes == 0 || oldKept);
        for (int i = first; i < lines; ++i)
            QVERIFY2(
                written.at(i - first).endsWith(
                    QStringLiteral(": Debug: line %1 of the test").arg(i, 2, 10, QLatin1Char('0')).toUtf8()),
                written.at(i - first).constData());
    }

    void forwardsToThePreviousHandler()
    {
        MessageOutput::instance()->setForwardToPrevious(true);
        // QtTest's handler fails the case when an expected message is missing.
        QTest::ignoreMessage(QtWarningMsg, "forwarded");
        qWarning("forwarded");
        QVERIFY(readAll(logPath()).endsWith(QLatin1String(": Warning: forwarded\n")));
    }

    void unwritableFileIsReportedToThePreviousHandler()
    {
        MessageOutput* log = MessageOutput::instance();
        const QString bad = m_dir->filePath(QStringLiteral("missing/folder/message.log"));
        log->setFileName(bad);
        log->setForwardToPrevious(true);
        // The failure to open is reported to the previous handler as a critical message.
        QTest::ignoreMessage(
            QtCriticalMsg,
            qPrintable(QStringLiteral("Can't open `%1' file for writing. Log ignored.\n").arg(bad)));
        QTest::ignoreMessage(QtWarningMsg, "still forwarded");
        qWarning("still forwarded");
        // The file stays closed after the failed open.
        QVERIFY(!log->isLogFileOpen());
        // Retried with the next message once the folder exists.
        QVERIFY(QDir().mkpath(QFileInfo(bad).path()));
        log->setForwardToPrevious(false);
        qWarning("written now");
        QVERIFY(readAll(bad).endsWith(QLatin1String(": Warning: written now\n")));
    }

    void installAfterInstanceInstallsNoHandler()
    {
        MessageOutput::uninstall();
        const QString first = m_dir->filePath(QStringLiteral("first.log"));
        // instance() creates the log with its own file first; install then keeps it and installs
        // no handler, so messages reach only QtTest.
        MessageOutput::instance(first);
        MessageOutput::install(m_dir->path());
        QCOMPARE(MessageOutput::instance()->fileName(), first);
        QTest::ignoreMessage(QtDebugMsg, "goes to QtTest only");
        qDebug("goes to QtTest only");
        QVERIFY(!QFile::exists(first));
        // Taking the instance away leaves QtTest's handler in place.
        MessageOutput::uninstall();
        QTest::ignoreMessage(QtDebugMsg, "still QtTest");
        qDebug("still QtTest");
    }

    void nestedMessageDoesNotBlock()
    {
        MessageOutput::uninstall();
        // reraisingHandler becomes the previous handler that install captures; QtTest's handler is
        // kept to be put back.
        QtMessageHandler qtTest = qInstallMessageHandler(&reraisingHandler);
        MessageOutput::install(m_dir->path());
        g_echoes = 0;
        qDebug("outer");
        MessageOutput::uninstall();
        qInstallMessageHandler(qtTest);
        // Reinstalled on the same folder, so cleanup has a handler to take away.
        MessageOutput::install(m_dir->path());

        const QStringList lines = readAll(logPath()).split('\n', Qt::SkipEmptyParts);
        // The outer message and one nested in it are written; the message
        // nested two deep is a loop and is dropped.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(QLatin1String(": Debug: outer")));
        QVERIFY(lines.at(1).endsWith(QLatin1String(": Debug: nested 1 after outer")));
        // The previous handler saw the outer and the first nested message; the second nested one
        // was dropped before it.
        QCOMPARE(g_echoes, 2);
    }

    void concurrentWritersLoseNoLine()
    {
        const int threads = 8;
        const int perThread = 400;
        // Unbuffered, so each message goes to the file as it is written while the threads race.
        MessageOutput::instance()->setUnbuffered(true);
        QList<Writer*> writers;
        for (int t = 0; t < threads; ++t)
            writers << new Writer(t, perThread);
        for (Writer* w : writers)
            w->start();
        for (Writer* w : writers) {
            QVERIFY(w->wait(120000));
            delete w;
        }
        MessageOutput::instance()->closeLogFile();

        const QStringList lines = readAll(logPath()).split('\n');
        // 8 threads x 400 messages x 2 lines = 6400 lines, plus the empty part after the last line
        // feed.
        QCOMPARE(lines.size(), threads * perThread * 2 + 1); // trailing empty part
        const QRegularExpression head(QString::fromLatin1(kLinePattern) +
                                      QStringLiteral("thread (\\d+) line (\\d+)$"));
        QVector<int> next(threads, 0);
        // Steps over line pairs: a stamped head line, then its tab-indented second line.
        for (int i = 0; i + 1 < lines.size(); i += 2) {
            const QRegularExpressionMatch m = head.match(lines.at(i));
            QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
            const int t = m.captured(2).toInt();
            const int n = m.captured(3).toInt();
            QCOMPARE(lines.at(i + 1), QStringLiteral("\tsecond of %1/%2").arg(t).arg(n));
            // Each thread's lines arrive complete and in its own order.
            QCOMPARE(n, next[t]);
            ++next[t];
        }
        for (int t = 0; t < threads; ++t)
            QCOMPARE(next[t], perThread);
    }

    void fatalWritesTheCallStackAndEnds_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("crash") << int(MessageOutput::FatalCrash);
        QTest::newRow("abort") << int(MessageOutput::FatalAbort);
        QTest::newRow("left to Qt") << int(MessageOutput::FatalLeaveToQt);
    }

    void fatalWritesTheCallStackAndEnds()
    {
#ifndef VK_LOG_HELPER
        QSKIP("the helper program is not built");
#else
        QFETCH(int, action);
        const QString path = m_dir->filePath(QStringLiteral("child.log"));
        QProcess child;
        // The helper logs to path and ends with a fatal message handled as the given action.
        child.start(QStringLiteral(VK_LOG_HELPER), {QStringLiteral("fatal"), path, QString::number(action)});
        QVERIFY(child.waitForFinished(60000));
        // Every action, even leaving it to Qt, ends the child as a crash.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QStringList lines = readAll(path).split('\n');
        QVERIFY2(lines.size() >= 5, qPrintable(lines.join('\n')));
        QVERIFY(lines.at(0).endsWith(QLatin1String(": Debug: before the end")));
        QVERIFY(QRegularExpression(QString::fromLatin1(kLinePattern)).match(lines.at(1)).hasMatch());
        QVERIFY(lines.at(1).endsWith(QLatin1String(": Fatal: the end now")));
        // The stack dump follows directly after the fatal line.
        QCOMPARE(lines.at(2), QStringLiteral("\t*************************  CALL STACK:"));
        // Then at least one frame, every one indented, and the final line feed.
        QCOMPARE(lines.last(), QString());
        for (int i = 3; i < lines.size() - 1; ++i)
            QVERIFY2(lines.at(i).startsWith('\t') && lines.at(i).size() > 1, qPrintable(lines.at(i)));
        // The frames name the functions of the program.
        QVERIFY2(lines.mid(3).join(QLatin1Char('\n')).contains(QLatin1String("MessageOutput::output")),
                 qPrintable(lines.join('\n')));
#endif
    }

    void echoToStandardError()
    {
#ifndef VK_LOG_HELPER
        QSKIP("the helper program is not built");
#else
        const QString path = m_dir->filePath(QStringLiteral("echo.log"));
        QProcess child;
        child.start(QStringLiteral(VK_LOG_HELPER), {QStringLiteral("echo"), path});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(
            QRegularExpression(QString::fromLatin1(kLinePattern) + "echoed line\n$").match(err).hasMatch(),
            qPrintable(err));
        // The file holds exactly what went to standard error.
        QCOMPARE(readAll(path), err);
#endif
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
