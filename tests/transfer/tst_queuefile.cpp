// vk-test-sources: queuefixtures.cpp
#include "inicodec.h"
#include "inifile.h"
#include "netreqfilelist.h"
#include "queuefixtures.h"
#include "queuefilereader.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

// A module's own value type, kept in user data and read back through its
// stream operators.
struct TestPartList
{
    // Its only data is this list, which the equality check and both stream operators use.
    QList<qint64> starts;
    bool operator==(const TestPartList& o) const { return starts == o.starts; }
};
// Lets QVariant hold the type. Together with the stream operators registered in initTestCase, this
// lets the queue file store it in user data and read it back with its type.
Q_DECLARE_METATYPE(TestPartList)

QDataStream& operator<<(QDataStream& s, const TestPartList& p)
{
    // The reading operator must take the fields in this same order, or a value read back would
    // differ.
    return s << p.starts;
}
QDataStream& operator>>(QDataStream& s, TestPartList& p)
{
    return s >> p.starts;
}

// Checks the queue file format end to end: byte-exact writes against golden files, reads by the
// queue's own reader and by QSettings, value encoding rules, and how a read recovers after an
// interrupted or killed write.
class TestQueueFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void goldenWrite_data();
    void goldenWrite();
    void goldenReadByReader();
    void goldenReadByQSettings();
    void readerAgreesWithSettingsReader_data();
    void readerAgreesWithSettingsReader();
    void invalidItemsDropped();
    void hugeCountWalksTheSectionsThatExist_data();
    void hugeCountWalksTheSectionsThatExist();
    void roundTripEveryField();
    void roundTripRules();
    void dateTimesKeepTheirMoment_data();
    void dateTimesKeepTheirMoment();
    void valueEncodingMatchesSettingsWriter_data();
    void valueEncodingMatchesSettingsWriter();
    void valueEncodingRules_data();
    void valueEncodingRules();
    void failedWritesLeaveOldFile();
    void ownerOnlyFiles();
    void readFallsBackToTempFile();
    void readTakesCompleteTempFile_data();
    void readTakesCompleteTempFile();
    void killedWriterLeavesWholeQueue_data();
    void killedWriterLeavesWholeQueue();

private:
    // Returns an empty array when the file cannot be opened, so a missing file compares as empty
    // content.
    static QByteArray readAll(const QString& path);
    QTemporaryDir _dir;
    // Counts rows of valueEncodingRules so that each row writes a file of its own.
    int _rulesFiles = 0;
};

void TestQueueFile::initTestCase()
{
    QVERIFY(_dir.isValid());
    // Registration has to happen before any case reads user data. Otherwise the stored custom
    // values could not be turned back into their types.
    NetReqFile::registerMetaType();
    qRegisterMetaTypeStreamOperators<TestPartList>("TestPartList");
}

QByteArray TestQueueFile::readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void TestQueueFile::goldenWrite_data()
{
    QTest::addColumn<NetReqFileList>("list");
    QTest::addColumn<QString>("golden");
    QTest::newRow("downloads") << QueueFixtures::goldenDownloads() << "queue-download.ini";
    QTest::newRow("uploads") << QueueFixtures::goldenUploads() << "queue-upload-7.ini";
    // The empty list is also compared byte for byte, so even a queue with no items has a fixed
    // written form.
    QTest::newRow("empty") << NetReqFileList() << "queue-empty.ini";
}

void TestQueueFile::goldenWrite()
{
    QFETCH(NetReqFileList, list);
    QFETCH(QString, golden);
    const QString path = _dir.filePath(golden);
    // forceWrite writes at once, so the file can be compared right away.
    QVERIFY(list.forceWrite(path));
    const QByteArray expected = readAll(QStringLiteral(VK_TEST_DATA "/") + golden);
    // Guards against a missing golden file: its empty content would otherwise match an empty
    // write.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readAll(path), expected);
    // A successful write leaves no temporary name~ beside the file.
    QVERIFY(!QFile::exists(path + "~"));
}

void TestQueueFile::goldenReadByReader()
{
    NetReqFileList list;
    // read appends the file's items to the list. This golden file holds two items.
    QVERIFY(list.read(QStringLiteral(VK_TEST_DATA "/queue-download.ini")));
    QCOMPARE(list.size(), 2);

    const NetReqFile a = list.at(0);
    QCOMPARE(a.state(), NetReqFile::Queued);
    QCOMPARE(a.action(), NetRequester::Queue);
    QCOMPARE(a.typeListToString(), QStringLiteral("own,points.40"));
    QCOMPARE(a.fileLinkId(), qint64(1001));
    QCOMPARE(a.fileRealId(), qint64(5001));
    QCOMPARE(a.fileName(), QStringLiteral("report, final.pdf"));
    QCOMPARE(a.drommelId(), 7);
    QCOMPARE(a.drommelName(), QStringLiteral("user7"));
    QCOMPARE(a.folderId(), 12);
    QCOMPARE(a.folderName(), QStringLiteral("Movies"));
    QCOMPARE(a.folderPath(), QStringLiteral("/Movies"));
    QCOMPARE(a.size(), qint64(1048576));
    QCOMPARE(a.localFolderName(), QStringLiteral("/home/u/Downloads"));
    QCOMPARE(a.localFileName(), a.fileName());
    // The expiry comes back as a UTC moment. QSettings sees the same value as 1577934245 seconds:
    // 1577836800 for 2020-01-01, plus one day, 3 h, 4 min and 5 s.
    QCOMPARE(a.expire(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QCOMPARE(a.bytesTransmited(), qint64(4096));
    QCOMPARE(a.directUrl(), QStringLiteral("http://files.example/d/1001?x=1"));
    QCOMPARE(a.userDataKeys(), QStringList({"MD5", "note"}));
    QCOMPARE(a.userData("MD5"), QVariant(QByteArray("0123456789abcdef0123456789abcdef")));
    QCOMPARE(a.userData("note"), QVariant(QStringLiteral("@home")));

    const NetReqFile b = list.at(1);
    QCOMPARE(b.state(), NetReqFile::Paused);
    QCOMPARE(b.action(), NetRequester::TransmitNow);
    QVERIFY(b.typeList().isEmpty());
    QCOMPARE(b.fileRealId(), qint64(-1));
    QCOMPARE(b.fileName(), QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x8e\xb5.mp3"));
    QCOMPARE(b.drommelId(), 8);
    QCOMPARE(b.drommelName(), QStringLiteral("other"));
    QCOMPARE(b.folderId(), 0);
    // folderName "ovies" was not written: it comes back as the path's last part.
    QCOMPARE(b.folderName(), QStringLiteral("Movies"));
    // localFileName is read back even though it differs from fileName, unlike the first item.
    QCOMPARE(b.localFileName(), QStringLiteral("cafe.mp3"));
    // Written without expire: back as the start of 1970, a valid time.
    QCOMPARE(b.expire(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    QCOMPARE(b.userData("__privateModificationDate").toDateTime(),
             QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), Qt::UTC));
    // Tab, newline, a control byte, quotes and a backslash all survive through the escapes in the
    // file.
    QCOMPARE(b.userData("text").toString(), QString::fromLatin1("a\tb\nc\x01"
                                                                "f \"q\" \\"));

    // Uploads: one space for every item, so only [global] holds it.
    NetReqFileList up;
    // The upload file writes the space once, in [global], and every item takes it from there.
    QVERIFY(up.read(QStringLiteral(VK_TEST_DATA "/queue-upload-7.ini")));
    QCOMPARE(up.size(), 2);
    for (const NetReqFile& r : qAsConst(up)) {
        QCOMPARE(r.drommelId(), 7);
        QCOMPARE(r.drommelName(), QStringLiteral("user7"));
    }
    QCOMPARE(up.at(0).directUrl(), QStringLiteral("http://storage.example/upload?key=K3Y&stamp=123"));
    // The leading blank of the name survives reading, so the value must have been protected
    // against the usual trimming of blanks.
    QCOMPARE(up.at(1).fileName(), QStringLiteral(" notes.txt"));
    QCOMPARE(up.at(1).folderName(), QStringLiteral("Root"));
    QCOMPARE(up.at(1).localFolderName(), QStringLiteral("/tmp/x y"));

    // Reading appends; an empty queue appends nothing.
    QVERIFY(up.read(QStringLiteral(VK_TEST_DATA "/queue-empty.ini")));
    QCOMPARE(up.size(), 2);
    // A missing file counts as a successful read of nothing. Only an empty file name fails.
    QVERIFY(up.read(_dir.filePath("missing.ini")));
    QCOMPARE(up.size(), 2);
    QVERIFY(!up.read(QString()));
}

void TestQueueFile::goldenReadByQSettings()
{
    // QSettings reads the same golden files as an independent reader, showing that the format
    // stays readable as an ordinary settings file.
    QSettings s(QStringLiteral(VK_TEST_DATA "/queue-download.ini"), QSettings::IniFormat);
    // With UTF-8 set, the reader decodes the non-ASCII file name correctly.
    s.setIniCodec("UTF-8");
    QCOMPARE(s.status(), QSettings::NoError);
    QCOMPARE(s.value("global/count").toInt(), 2);
    QCOMPARE(s.value("global/drommelName").toString(), QStringLiteral("user7"));
    QCOMPARE(s.value("0/types").toString(), QStringLiteral("own,points.40"));
    QCOMPARE(s.value("0/fileName").toString(), QStringLiteral("report, final.pdf"));
    QCOMPARE(s.value("0/expire").toLongLong(), qint64(1577934245));
    QCOMPARE(s.value("0/directUrl").toString(), QStringLiteral("http://files.example/d/1001?x=1"));
    // extraKeys lists the user data keys. Each value sits under its key prefixed with "userdata-".
    QCOMPARE(s.value("0/extraKeys").toStringList(), QStringList({"MD5", "note"}));
    QCOMPARE(s.value("0/userdata-MD5"), QVariant(QByteArray("0123456789abcdef0123456789abcdef")));
    QCOMPARE(s.value("0/userdata-note").toString(), QStringLiteral("@home"));
    QCOMPARE(s.value("1/fileName").toString(),
             QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x8e\xb5.mp3"));
    const QVariant date = s.value("1/userdata-__privateModificationDate");
    // The date keeps its QDateTime type through the @Variant form, not only its text.
    QCOMPARE(date.userType(), int(QMetaType::QDateTime));
    QCOMPARE(date.toDateTime(), QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), Qt::UTC));
    QCOMPARE(s.value("1/userdata-text").toString(), QString::fromLatin1("a\tb\nc\x01"
                                                                        "f \"q\" \\"));

    QSettings u(QStringLiteral(VK_TEST_DATA "/queue-upload-7.ini"), QSettings::IniFormat);
    u.setIniCodec("UTF-8");
    QCOMPARE(u.status(), QSettings::NoError);
    QCOMPARE(u.value("0/directUrl").toString(),
             QStringLiteral("http://storage.example/upload?key=K3Y&stamp=123"));
    QCOMPARE(u.value("1/fileName").toString(), QStringLiteral(" notes.txt"));
    QCOMPARE(u.value("1/folderPath").toString(), QString());
    // Upload items list sourceFilePath as their only user data key.
    QCOMPARE(u.value("1/extraKeys").toStringList(), QStringList({"sourceFilePath"}));
}

void TestQueueFile::readerAgreesWithSettingsReader_data()
{
    // Files as a hand, another version or a damage may leave them: the
    // queue's one-pass reader must take every value as the settings-file
    // reader takes it.
    QTest::addColumn<QByteArray>("file");
    // Every row except the last starts with count=3, so only sections 0, 1 and 2 can hold items.
    const QByteArray head = "[global]\r\ncount=3\r\ndrommelId=7\r\ndrommelName=owner\r\n";
    QTest::newRow("written form")
        << head + "[0]\r\nstate=2\r\naction=1\r\nfileId=11\r\nfileName=a.txt\r\n"
                  "localFolderName=/d\r\nfolderId=1\r\nfolderPath=/x\r\nexpire=1600000000\r\n";
    QTest::newRow("escapes, quotes and lists")
        << head + "[0]\r\nstate = 2 \r\naction=1\r\nfileName=\"a, b\"\r\nfolderName=caf\xc3\xa9\\t1\r\n"
                  "folderPath=  /x y  \r\nlocalFolderName=/d\\\\e\r\ntypes=own, points.40\r\nsize=+42\r\n"
                  "directUrl=\"  spaced  \"\r\nfolderId=0012\r\n";
    // Repeats a key and returns to a section later, so both readers must agree on which value
    // wins.
    QTest::newRow("later key wins, sections come back")
        << head +
               "[0]\r\nstate=1\r\nfileName=first\r\n[1]\r\nstate=2\r\n[0]\r\nstate=2\r\nfileName=second\r\n"
               "fileName=third\r\nlocalFolderName=/d\r\n";
    // Mixes broken @Variant data, @Invalid(), a number too big for 64 bits, a folder id above the
    // int range and a doubled @, which both readers must handle alike.
    QTest::newRow("damaged and invalid values")
        << head + "[0]\r\nstate=2\r\nfileName=kept\r\nfileName=@Variant(\\0\\0\\0\\x7f)\r\n"
                  "drommelName=x\r\ndrommelName=@Invalid()\r\nfileId=@Variant("
                  "\\0\\0\\0\\x4\\0\\0\\0\\0\\0\\0\\0\\x5)\r\n"
                  "size=99999999999999999999\r\nfolderId=3000000000\r\nlocalFolderName=@@at\r\n";
    // Section and key names with % escapes and names that are not plain numbers. Only sections
    // that the check in the next function accepts are compared.
    QTest::newRow("escaped names and odd sections")
        << head + "[%30]\r\nst%61te=2\r\nfileName=a\r\n[01]\r\nstate=2\r\n[2 ]\r\nstate=5\r\nfile%4Eame=b\r\n"
                  "[-1]\r\nstate=2\r\n[general]\r\nstate=3\r\n";
    // The count comes after an item section and is then given again as text that is not a number.
    QTest::newRow("count elsewhere") << QByteArray(
        "[1]\r\nstate=4\r\nfileName=late\r\n[global]\r\ncount=2\r\ncount=x\r\n");
}

void TestQueueFile::readerAgreesWithSettingsReader()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();

    // Both readers load the same bytes. Every value the queue reader returns is checked against
    // the settings reader's answer.
    const QueueFileReader reader(path);
    const IniFile::Ini ini(path);
    const QString global = QStringLiteral("global");
    // The defaults passed here are the ones the queue reader is expected to use when a key is
    // absent.
    QCOMPARE(reader.count(), ini.getInt(global, QStringLiteral("count"), 0));
    QCOMPARE(reader.globalDrommelId(), ini.getInt(global, QStringLiteral("drommelId"), -1));
    QCOMPARE(reader.globalDrommelName(), ini.getString(global, QStringLiteral("drommelName"), QString()));

    QVector<int> sections;
    for (const QString& name : ini.sectionsNames()) {
        bool ok = false;
        const int i = name.toInt(&ok);
        // An item section is a number in [0, count) written exactly in its shortest form. With
        // count 3, "0" and "1" qualify, while "01", "3" and "-1" do not.
        if (ok && i >= 0 && i < reader.count() && name == QString::number(i))
            sections.append(i);
    }
    // Sorted because the reader is expected to list item numbers in ascending order, whatever
    // order the sections appear in.
    std::sort(sections.begin(), sections.end());
    QCOMPARE(reader.itemNumbers(), sections);

    const char* keys[] = {"state",           "action",    "types",           "fileId",        "fileRealId",
                          "fileName",        "drommelId", "drommelName",     "folderId",      "folderName",
                          "folderPath",      "size",      "localFolderName", "localFileName", "expire",
                          "bytesTransmited", "directUrl", "extraKeys"};
    // The key names must line up with the Field enumeration. This size check fails if a field is
    // added without a key.
    QCOMPARE(int(sizeof keys / sizeof keys[0]), int(QueueFileReader::FieldCount));
    for (const int i : qAsConst(sections)) {
        const QString s = QString::number(i);
        for (int f = 0; f < QueueFileReader::FieldCount; ++f) {
            const auto field = QueueFileReader::Field(f);
            const QString key = QLatin1String(keys[f]);
            const QByteArray where = QStringLiteral("[%1] %2").arg(s, key).toUtf8();
            // Each failure message names its section and key.
            QVERIFY2(reader.has(i, field) == ini.hasVariable(s, key), where.constData());
            // Texts first, then the wider number: the settings reader keeps a
            // number it has read in place of its text.
            QVERIFY2(reader.getString(i, field, QStringLiteral("-")) ==
                         ini.getString(s, key, QStringLiteral("-")),
                     where.constData());
            QVERIFY2(reader.getVariable(i, field, QVariant()) == ini.getVariable(s, key, QVariant()),
                     where.constData());
            // -77 matches no value in the rows, so a default used where a value was expected is
            // noticed.
            QVERIFY2(reader.getQInt64(i, field, -77) == ini.getQInt64(s, key, -77), where.constData());
            QVERIFY2(reader.getInt(i, field, -77) == ini.getInt(s, key, -77), where.constData());
        }
    }
}

void TestQueueFile::invalidItemsDropped()
{
    // The file holds 10 items. %1 is the item index and %2 the text of its warning.
    const QRegularExpression line(QStringLiteral("^read \\[%1/10\\] %2"));
    auto expect = [&](int i, const QString& text) {
        // QTest fails a case when an announced warning never arrives, so each expected drop must
        // really be logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(line.pattern().arg(i).arg(text)));
    };
    expect(0, QStringLiteral("Invalid state 0 drommelId 3 fileId 10 fileRealId -1 file name: \"a\"$"));
    expect(1, QStringLiteral("Invalid state 8 "));
    expect(2, QStringLiteral("Invalid state -1 "));
    expect(3, QStringLiteral("wrong action NetReqFile\\(id=13,state=2:Queued,action=0:DoNothing,"));
    expect(4, QStringLiteral("folderId -1 NetReqFile\\(id=14,"));
    expect(5, QStringLiteral("no localFolderName NetReqFile\\(id=15,"));
    expect(6, QStringLiteral("no section$"));
    // Here an assertion shows up as a warning message, and the read goes on.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("ASSERT: \\d+ : req.state\\(\\) == NetReqFile::Queued \\|\\| ! "
                                            "req.localFileName\\(\\).isEmpty\\(\\)$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ASSERT: \\d+ userData not present in section$"));

    NetReqFileList list;
    QVERIFY(list.read(QStringLiteral(VK_TEST_DATA "/queue-invalid.ini")));
    // Items 0 to 6 are dropped with warnings, and the remaining three of the ten are kept in
    // order.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).fileLinkId(), qint64(17)); // Queued without a name: silent
    QCOMPARE(list.at(1).fileLinkId(), qint64(18)); // Paused without a name: kept after the assertion
    const NetReqFile last = list.at(2);
    QCOMPARE(last.fileLinkId(), qint64(19));
    QCOMPARE(last.drommelId(), 3);
    QCOMPARE(last.drommelName(), QStringLiteral("u3"));
    QCOMPARE(last.folderName(), QStringLiteral("q"));
    QCOMPARE(last.localFileName(), QStringLiteral("x"));
    QCOMPARE(last.userDataKeys(), QStringList({"a"}));
}

namespace {
// Holds every warning text seen while collectWarnings is the message handler.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Only warnings are kept. All other message types are dropped.
    if (type == QtWarningMsg)
        g_warnings << text;
}
} // namespace

void TestQueueFile::hugeCountWalksTheSectionsThatExist_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("hundred thousand") << 100000;
    // Close to the largest int, so the gap bounds count - 1 must not overflow.
    QTest::newRow("two thousand million") << 2000000000;
}

// A damaged count costs one warning per gap, not one look-up and warning per
// missing section (two thousand million of them would take hours).
void TestQueueFile::hugeCountWalksTheSectionsThatExist()
{
    QFETCH(int, count);
    // The smallest item body the reader keeps. The fileId is added per section.
    const QByteArray item = "state=2\r\naction=1\r\nfileName=a\r\nfolderId=1\r\nfolderPath=/a\r\n"
                            "localFolderName=/tmp\r\n";
    const QString path = _dir.filePath("huge-count.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The sections are written in the order 5, 0, -1, 05 and count. Only 0 and 5 are valid, the
    // rest lie outside the range or are not in shortest form.
    f.write("[global]\r\ncount=" + QByteArray::number(count) + "\r\ndrommelId=3\r\n\r\n[5]\r\n" + item +
            "fileId=5\r\n\r\n[0]\r\n" + item + "fileId=0\r\n\r\n[-1]\r\n" + item + "\r\n[05]\r\n" + item +
            "\r\n[" + QByteArray::number(count) + "]\r\n" + item);
    f.close();

    g_warnings.clear();
    // The previous handler is put back before any check, so the failure messages from QCOMPARE are
    // shown as usual.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    NetReqFileList list;
    const bool ok = list.read(path);
    qInstallMessageHandler(previous);

    QVERIFY(ok);
    QCOMPARE(list.size(), 2);
    // Items come out in index order, 0 then 5, not in file order.
    QCOMPARE(list.at(0).fileLinkId(), qint64(0));
    QCOMPARE(list.at(1).fileLinkId(), qint64(5));
    // For a count of 100000 the two expected warnings are "read [1-4/100000] no section" and "read
    // [6-99999/100000] no section".
    QCOMPARE(g_warnings,
             QStringList({QStringLiteral("read [1-4/%1] no section").arg(count),
                          QStringLiteral("read [6-%1/%2] no section").arg(count - 1).arg(count)}));
}

void TestQueueFile::roundTripEveryField()
{
    NetReqFile r;
    r.setState(NetReqFile::Suspended);
    r.setAction(NetRequester::TemporaryFile);
    r.setType(QStringLiteral("own.3,small.1,free,edu.2,access,transfer.9,points.40"));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The id must therefore
    // travel as integer text.
    r.setFileLinkId(Q_INT64_C(9007199254740993));
    r.setFileRealId(Q_INT64_C(-5));
    // Quotes, separators, a backslash, a character outside the basic plane and a trailing blank,
    // all in one name.
    r.setFileName(QString::fromUtf8("\"quoted\" ;=, \\ \xf0\x9f\x8e\xb5 "));
    r.setDrommelId(11);
    r.setDrommelName(QStringLiteral("@space"));
    // The largest int, so the folder id may use the full range.
    r.setFolderId(2147483647);
    r.setFolderName(QStringLiteral("Sub"));
    r.setFolderPath(QStringLiteral("/A/B"));
    // Larger than 32 bits, like the byte count below.
    r.setSize(Q_INT64_C(5000000000));
    // Control characters in local names must be escaped and restored.
    r.setLocalFolderName(QStringLiteral("/data/d\x01r"));
    r.setLocalFileName(QStringLiteral("local\rname"));
    r.setExpire(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    r.setBytesTransmited(Q_INT64_C(4000000000));
    r.setDirectUrl(QStringLiteral("http://h/u?key=k&stamp=s"));
    TestPartList parts;
    parts.starts << 0 << 1000 << 2000;
    const QVariantMap map{{"x", 1}, {"y", QStringLiteral("z")}};
    // One user data value of each kind the writer encodes differently: typed values, the custom
    // type, byte arrays, lists, a map and texts with awkward content.
    const QHash<QString, QVariant> values{
        {"date", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC)},
        {"parts", QVariant::fromValue(parts)},
        {"rect", QRect(1, 2, 30, 40)},
        {"size", QSize(640, 480)},
        {"point", QPoint(-3, 7)},
        {"bytes", QByteArray("\x00\x01\xff\x80zz", 6)},
        {"list", QStringList({"a,b", " c", "@d"})},
        {"map", map},
        {"nul", QString::fromLatin1("a\0"
                                    "b",
                                    3)},
        {"at", QStringLiteral("@x")},
        {"empty", QString("")},
        {"utf", QString::fromUtf8("\xe2\x82\xac \xf0\x9f\x98\x80")},
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        r.setUserData(it.key(), it.value());

    NetReqFileList list;
    list.append(r);
    const QString path = _dir.filePath("roundtrip.ini");
    QVERIFY(list.forceWrite(path));

    NetReqFileList back;
    QVERIFY(back.read(path));
    QCOMPARE(back.size(), 1);
    const NetReqFile b = back.at(0);
    QCOMPARE(b.state(), r.state());
    QCOMPARE(b.action(), r.action());
    QCOMPARE(b.typeListToString(), r.typeListToString());
    QCOMPARE(b.fileLinkId(), r.fileLinkId());
    QCOMPARE(b.fileRealId(), r.fileRealId());
    QCOMPARE(b.fileName(), r.fileName());
    QCOMPARE(b.drommelId(), r.drommelId());
    QCOMPARE(b.drommelName(), r.drommelName());
    QCOMPARE(b.folderId(), r.folderId());
    QCOMPARE(b.folderName(), r.folderName());
    QCOMPARE(b.folderPath(), r.folderPath());
    QCOMPARE(b.size(), r.size());
    QCOMPARE(b.localFolderName(), r.localFolderName());
    QCOMPARE(b.localFileName(), r.localFileName());
    QCOMPARE(b.expire(), r.expire());
    QCOMPARE(b.bytesTransmited(), r.bytesTransmited());
    QCOMPARE(b.directUrl(), r.directUrl());
    // Keys come back in the same order as well as the same set.
    QCOMPARE(b.userDataKeys(), r.userDataKeys());
    // Typed values come back with their type; texts and text lists as texts.
    for (const char* key : {"date", "rect", "size", "point", "bytes", "list", "map"})
        QCOMPARE(b.userData(key), r.userData(key));
    // The custom type is restored through its registered stream operators, not left as raw bytes.
    QCOMPARE(b.userData("parts").userType(), qMetaTypeId<TestPartList>());
    QVERIFY(b.userData("parts").value<TestPartList>() == parts);
    // These are compared as text only, because only their text, not their variant type, is
    // expected to come back the same.
    for (const char* key : {"nul", "at", "empty", "utf"})
        QCOMPARE(b.userData(key).toString(), r.userData(key).toString());

    // Written again, the file is the same.
    QCOMPARE(back.queueFileContent(), list.queueFileContent());
}

void TestQueueFile::roundTripRules()
{
    // An item read without expire is written with expire 0 next time.
    NetReqFileList list;
    QVERIFY(list.read(QStringLiteral(VK_TEST_DATA "/queue-download.ini")));
    // Checks that item 1's section is present before cutting the content at it.
    QVERIFY(list.queueFileContent().contains("\r\n[1]\r\n"));
    // Everything from item 1's section on, so that the expire check below looks only at that item.
    const QByteArray second = list.queueFileContent().mid(list.queueFileContent().indexOf("[1]"));
    // The golden file stores item 1 without an expire. Written again, it gets expire=0.
    QVERIFY(second.contains("\r\nexpire=0\r\n"));

    // fileExists leaves its date in user data, written as "@Variant(": in
    // quotes when the date's bytes happen to hold a separator, as the time of
    // day of the file's date may.
    NetReqFile r = NetReqFile::upReqFile(_dir.filePath("exists.txt"));
    QFile f(r.localPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    r.setState(NetReqFile::Queued);
    r.setAction(NetRequester::Queue);
    r.setFolderId(1);
    // fileExists(true) leaves the file's modification date in user data, which is then written
    // out.
    QVERIFY(r.fileExists(true));
    NetReqFileList one;
    one.append(r);
    const QByteArray content = one.queueFileContent();
    // Either form is accepted because whether quotes are needed depends on the date's bytes.
    QVERIFY2(content.contains("\r\nuserdata-__privateModificationDate=@Variant(") ||
                 content.contains("\r\nuserdata-__privateModificationDate=\"@Variant("),
             content.constData());

    // What a running transfer keeps under "~" is for this run only: neither
    // listed nor written.
    NetReqFile running = r;
    // Keys that start with ~ hold values for this run only. The key without ~ is written as usual.
    running.setUserData("~parts", QStringLiteral("live"));
    running.setUserData("parts", QStringLiteral("recorded"));
    NetReqFileList held;
    held.append(running);
    const QByteArray written = held.queueFileContent();
    QVERIFY(written.contains("\r\nuserdata-parts=recorded\r\n"));
    QVERIFY2(!written.contains("~parts") && !written.contains("live"), written.constData());
}

void TestQueueFile::dateTimesKeepTheirMoment_data()
{
    QTest::addColumn<QDateTime>("time");
    const QDate d(2020, 5, 31);
    const QTime t(0, 0, 1);
    QTest::newRow("universal") << QDateTime(d, t, Qt::UTC);
    // 5400 seconds is an offset of +1:30 from UTC.
    QTest::newRow("offset") << QDateTime(d, t, Qt::OffsetFromUTC, 5400);
    // A zone given as a fixed +9 hour offset.
    QTest::newRow("zone") << QDateTime(d, t, QTimeZone(9 * 3600));
    QTest::newRow("zone UTC") << QDateTime(d, t, QTimeZone(QByteArrayLiteral("UTC")));
}

// A date-time in user data, alone or in a list or map, reads back as the
// same moment, and a queue read back writes the same file again.
void TestQueueFile::dateTimesKeepTheirMoment()
{
    QFETCH(QDateTime, time);
    QVERIFY(time.isValid());
    NetReqFile r = NetReqFile::downReqFile(qint64(7));
    r.setState(NetReqFile::Queued);
    r.setAction(NetRequester::Queue);
    r.setFolderId(1);
    r.setLocalFolderName(QStringLiteral("/d"));
    r.setExpire(time_t(1700000000));
    r.setUserData("when", time);
    r.setUserData("times", QVariantList{time, 1});
    r.setUserData("named", QVariantMap{{"at", time}});
    NetReqFileList list;
    list.append(r);
    const QString path = _dir.filePath("times.ini");
    QVERIFY(list.forceWrite(path));
    NetReqFileList back;
    QVERIFY(back.read(path));
    QCOMPARE(back.size(), 1);
    const NetReqFile b = back.at(0);
    // Compared as milliseconds since the epoch, because the zone form of the value read back may
    // differ from the one written.
    QCOMPARE(b.userData("when").toDateTime().toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
    QCOMPARE(b.userData("times").toList().value(0).toDateTime().toMSecsSinceEpoch(),
             time.toMSecsSinceEpoch());
    QCOMPARE(b.userData("named").toMap().value("at").toDateTime().toMSecsSinceEpoch(),
             time.toMSecsSinceEpoch());
    // A list read back writes the same bytes again.
    QCOMPARE(back.queueFileContent(), list.queueFileContent());
}

void TestQueueFile::valueEncodingMatchesSettingsWriter_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("plain") << QVariant(QStringLiteral("plain text"));
    QTest::newRow("empty") << QVariant(QString(""));
    QTest::newRow("comma") << QVariant(QStringLiteral("a,b"));
    QTest::newRow("semicolon") << QVariant(QStringLiteral("a;b"));
    QTest::newRow("equals") << QVariant(QStringLiteral("a=b"));
    QTest::newRow("leading blank") << QVariant(QStringLiteral(" a"));
    QTest::newRow("trailing blank") << QVariant(QStringLiteral("a "));
    QTest::newRow("at") << QVariant(QStringLiteral("@at"));
    QTest::newRow("controls") << QVariant(QString::fromLatin1("\a\b\t\n\v\f\r\x1b"
                                                              "9\x7f"));
    QTest::newRow("hex after escape") << QVariant(QString::fromLatin1("\x01"
                                                                      "abcdefg"));
    QTest::newRow("quote backslash") << QVariant(QStringLiteral("\"\\"));
    QTest::newRow("latin and bmp") << QVariant(QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x95"));
    QTest::newRow("int") << QVariant(-42);
    QTest::newRow("uint") << QVariant(42u);
    QTest::newRow("longlong") << QVariant(Q_INT64_C(-9007199254740993));
    QTest::newRow("ulonglong") << QVariant(Q_UINT64_C(18446744073709551615));
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("double") << QVariant(0.1);
    QTest::newRow("invalid list") << QVariant(QStringList());
    QTest::newRow("string list") << QVariant(QStringList({"a", "b,c", " d", "@e"}));
    QTest::newRow("one-item list") << QVariant(QStringList({"only"}));
    QTest::newRow("variant list") << QVariant(QVariantList({1, QStringLiteral("x"), QRect(1, 2, 3, 4)}));
    QTest::newRow("rect") << QVariant(QRect(-1, 2, 3, 4));
    QTest::newRow("size") << QVariant(QSize(5, 6));
    QTest::newRow("point") << QVariant(QPoint(7, -8));
    QTest::newRow("ascii bytes") << QVariant(QByteArray("0123abc"));
    QTest::newRow("ascii variant") << QVariant(QVariantMap{{"k", 1}});
}

// Where the rules agree with the settings writer of the toolkit, our bytes
// are its bytes.
void TestQueueFile::valueEncodingMatchesSettingsWriter()
{
    QFETCH(QVariant, value);
    const QString path = _dir.filePath("qsettings-value.ini");
    QFile::remove(path);
    {
        QSettings s(path, QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        // QSettings writes the value so that its bytes can be taken as the reference.
        s.setValue("s/k", value);
    }
    const QByteArray file = readAll(path);
    // When "\nk=" is missing, indexOf gives -1 and start becomes 2. The check start > 3 catches
    // that case.
    const int start = file.indexOf("\nk=") + 3;
    QVERIFY(start > 3);
    // The value runs from just after k= up to the next newline.
    const QByteArray theirs = file.mid(start, file.indexOf('\n', start) - start);
    QByteArray ours;
    // The queue encoder, with the options the queue file uses, must give exactly the same bytes.
    IniFile::IniCodec::appendValue(ours, value, IniFile::IniCodec::queueFileOptions());
    QCOMPARE(ours, theirs);
}

void TestQueueFile::valueEncodingRules_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("encoded");
    // After the \0 escape, the digits 1 and 2 are written as \x31 and \x32 so they cannot be read
    // as part of the escape. g is not a hex digit and stays as it is.
    QTest::newRow("nul then hex digits") << QVariant(QString::fromLatin1("\0"
                                                                         "12g",
                                                                         4))
                                         << QByteArray("\\0\\x31\\x32g");
    QTest::newRow("non-bmp") << QVariant(QString::fromUtf8("\xf0\x9f\x8e\xb5"))
                             << QByteArray("\xf0\x9f\x8e\xb5");
    // The single byte 0xE9 is written as its UTF-8 form, c3 a9, inside @ByteArray().
    QTest::newRow("bytes above 127") << QVariant(QByteArray("\xe9", 1)) << QByteArray("@ByteArray(\xc3\xa9)");
    QTest::newRow("invalid") << QVariant() << QByteArray("@Invalid()");
    // Written as escapes: UTF-8 has no form for a lone half of a pair, and a
    // byte-order mark in UTF-8 would be dropped by the reader.
    QTest::newRow("lone surrogate") << QVariant(QString(QChar(0xd800)) + QLatin1String("b"))
                                    << QByteArray("\\xd800\\x62");
    QTest::newRow("byte-order mark") << QVariant(QString(QChar(0xfeff)) + QLatin1String("x"))
                                     << QByteArray("\\xfeffx");
}

// Where the rules differ from the settings writer of this toolkit version:
// NUL escapes, whole characters outside the basic plane, UTF-8 for every
// character from 127 up.
void TestQueueFile::valueEncodingRules()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, encoded);
    QByteArray ours;
    IniFile::IniCodec::appendValue(ours, value, IniFile::IniCodec::queueFileOptions());
    QCOMPARE(ours, encoded);
    // ... and the settings reader still reads them back. A file per row:
    // the reader keeps what it parsed of a file and reads it again only when
    // its size or time changed, and two rows of one size within the same
    // second would find the other row's value.
    const QString path = _dir.filePath(QStringLiteral("rules-%1.ini").arg(++_rulesFiles));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[s]\r\nk=" + ours + "\r\n");
    f.close();
    QSettings s(path, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    // QSettings must read the encoded bytes back to the original value, type included.
    QCOMPARE(s.value("s/k"), value);
}

void TestQueueFile::failedWritesLeaveOldFile()
{
    NetReqFileList list = QueueFixtures::goldenDownloads();
    // With an empty name there is nothing to open, so the write fails without a warning.
    QVERIFY(!list.forceWrite(QString()));

    // The warning text must match byte for byte, as it is logged.
    QTest::ignoreMessage(QtWarningMsg, "forceWrite Could not open temporaty filefor writting.");
    QVERIFY(!list.forceWrite(_dir.filePath("no-such-folder/q.ini")));

    // The rename cannot replace a folder: the old "file" stays, name~ goes.
    const QString folder = _dir.filePath("is-a-folder.ini");
    // A folder takes the target name, so the final rename has to fail.
    QVERIFY(QDir().mkpath(folder));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^forceWrite Could not rename queue file"));
    QVERIFY(!list.forceWrite(folder));
    QVERIFY(QFileInfo(folder).isDir());
    // The failed rename also removes the temporary name~.
    QVERIFY(!QFile::exists(folder + "~"));
}

void TestQueueFile::ownerOnlyFiles()
{
    const QString path = _dir.filePath("perm.ini");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[global]\r\ncount=0\r\n");
    old.close();
    // The old file is readable by group and others before it is replaced.
    QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                               QFileDevice::ReadOther));
    QVERIFY(QueueFixtures::goldenUploads().forceWrite(path));
    // The written queue carries no group or other bits: it does not take over the old file's
    // permissions.
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    const QString fresh = _dir.filePath("fresh.ini");
    QVERIFY(QueueFixtures::goldenUploads().forceWrite(fresh));
    // A newly created queue is owner-only too.
    QCOMPARE(QFileInfo(fresh).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void TestQueueFile::readFallsBackToTempFile()
{
    // Left by a writer that removed the old file before renaming name~.
    const QString path = _dir.filePath("fallback.ini");
    // Only name~ exists, as after a writer that removed the file but was stopped before the
    // rename.
    QVERIFY(QFile::copy(QStringLiteral(VK_TEST_DATA "/queue-upload-7.ini"), path + "~"));
    NetReqFileList list;
    QVERIFY(list.read(path));
    QCOMPARE(list.size(), 2);

    // The complete name~ took the name at once.
    QVERIFY(!QFile::exists(path + "~"));
    // The name now holds exactly the bytes that were under name~.
    QCOMPARE(readAll(path), readAll(QStringLiteral(VK_TEST_DATA "/queue-upload-7.ini")));

    // With a sound main file present, name~ is ignored.
    QVERIFY(QFile::remove(path));
    // An empty but well-formed queue under the name, with a full name~ beside it.
    QVERIFY(QFile::copy(QStringLiteral(VK_TEST_DATA "/queue-empty.ini"), path));
    QVERIFY(QFile::copy(QStringLiteral(VK_TEST_DATA "/queue-upload-7.ini"), path + "~"));
    NetReqFileList again;
    QVERIFY(again.read(path));
    // The sound main file wins: no items are read and name~ is left in place.
    QCOMPARE(again.size(), 0);
    QVERIFY(QFile::exists(path + "~"));
}

// A kill between the sync of name~ and its rename: where the file under the
// name is empty or damaged and name~ is complete, name~ is the queue, and it
// takes the name at once. A sound file under the name, or a torn name~,
// leaves everything as it is.
void TestQueueFile::readTakesCompleteTempFile_data()
{
    const QByteArray uploads = QueueFixtures::goldenUploads().queueFileContent();     // 2 items
    const QByteArray downloads = QueueFixtures::goldenDownloads().queueFileContent(); // 2 items
    const QByteArray big = QueueFixtures::bigList(5, 1).queueFileContent();
    // This marker row value means that no file is written under the name.
    const QByteArray none = "-"; // no such file
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<QByteArray>("temp");
    QTest::addColumn<QByteArray>("expected"); // the content read, and under the name afterwards
    QTest::addColumn<bool>("tempStays");
    QTest::newRow("first queue: empty placeholder") << QByteArray() << uploads << uploads << false;
    QTest::newRow("empty old queue") << QByteArray() << big << big << false;
    QTest::newRow("no file under the name") << none << uploads << uploads << false;
    // Cut in the middle of an item, so the old queue counts as damaged and the complete name~ is
    // taken.
    QTest::newRow("old queue torn in an item") << downloads.left(downloads.size() / 2) << big << big << false;
    // The +2 keeps the CRLF before [1], so the file ends on a clean line but item 1 is missing.
    // This still counts as damaged.
    QTest::newRow("old queue torn at a line end")
        << downloads.left(downloads.lastIndexOf("\r\n[1]") + 2) << big << big << false;
    QTest::newRow("old queue of another kind") << QByteArray("<html>\n") << big << big << false;
    QTest::newRow("sound old queue stays") << downloads << big << downloads << true;
    QTest::newRow("sound empty queue stays")
        << QByteArray("[global]\r\ncount=0\r\n") << big << QByteArray("[global]\r\ncount=0\r\n") << true;
    // name~ is torn too, so nothing is taken: the empty file stays and reads as no items.
    QTest::newRow("torn copy beside an empty file")
        << QByteArray() << big.left(big.size() - 40) << QByteArray() << true;
}

void TestQueueFile::readTakesCompleteTempFile()
{
    QFETCH(QByteArray, main);
    QFETCH(QByteArray, temp);
    QFETCH(QByteArray, expected);
    QFETCH(bool, tempStays);
    // One file name per row, from its data tag, so rows do not see each other's files.
    const QString path = _dir.filePath(QStringLiteral("taken-%1.ini").arg(QTest::currentDataTag()));
    const auto put = [](const QString& p, const QByteArray& bytes) {
        QFile f(p);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    if (main != "-")
        QVERIFY(put(path, main));
    QVERIFY(put(path + "~", temp));
    // The warning about taking name~ is expected only where a main file existed and name~ replaces
    // it.
    if (main != "-" && !tempStays)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^read .* is empty or damaged, taking "));

    // What the expected content reads as on its own.
    NetReqFileList want;
    // Reading the expected bytes from a separate file gives the list that the read under the name
    // must match.
    const QString alone = _dir.filePath(QStringLiteral("alone-%1.ini").arg(QTest::currentDataTag()));
    QVERIFY(put(alone, expected));
    QVERIFY(want.read(alone));

    NetReqFileList list;
    QVERIFY(list.read(path));
    QCOMPARE(list.size(), want.size());
    QCOMPARE(list.queueFileContent(), want.queueFileContent());
    // The name now holds the expected bytes, so a taken name~ has been renamed into place.
    QCOMPARE(readAll(path), expected);
    QCOMPARE(QFile::exists(path + "~"), tempStays);
}

void TestQueueFile::killedWriterLeavesWholeQueue_data()
{
    QTest::addColumn<bool>("withOldFile");
    QTest::newRow("old queue present") << true;
    QTest::newRow("first queue") << false;
}

void TestQueueFile::killedWriterLeavesWholeQueue()
{
    QFETCH(bool, withOldFile);
    // Large enough that a write takes long enough for the kill to land in the middle of it.
    const int count = 1500;
    // The two complete queues the file may hold after a kill. Any other content counts as a torn
    // write.
    const QByteArray contents[2] = {QueueFixtures::bigList(count, 1).queueFileContent(),
                                    QueueFixtures::bigList(count, 2).queueFileContent()};
    const QByteArray oldContent = QueueFixtures::goldenDownloads().queueFileContent();

    int sawNew = 0;
    for (int round = 0; round < 8; ++round) {
        const QString path = _dir.filePath(QStringLiteral("killed-%1-%2.ini").arg(withOldFile).arg(round));
        if (withOldFile)
            QVERIFY(QueueFixtures::goldenDownloads().forceWrite(path));

        QProcess helper;
        // The helper gets the path and the item count and prints "ready" before it starts writing.
        helper.start(QStringLiteral(VK_QUEUE_WRITER_HELPER), {path, QString::number(count)});
        QVERIFY(helper.waitForStarted(30000));
        QVERIFY(helper.waitForReadyRead(60000));
        QCOMPARE(helper.readAll().trimmed(), QByteArray("ready"));
        // Kill at a different moment of the write cycle each round.
        QThread::msleep(QRandomGenerator::global()->bounded(1, 80));
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        const QByteArray bytes = readAll(path);
        // Whole means one of the two new queues, or else the old queue, or an empty file when
        // there was no old queue.
        const bool whole = bytes == contents[0] || bytes == contents[1] ||
                           (withOldFile ? bytes == oldContent : bytes.isEmpty());
        QVERIFY2(whole, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(bytes.size())));
        if (bytes == contents[0] || bytes == contents[1])
            ++sawNew;

        // The next start reads it whole, and takes a complete new queue that
        // the kill left under name~ only.
        const QByteArray temp = readAll(path + "~");
        // Compared with the two complete contents, so a torn name~ does not count.
        const bool completeTemp = temp == contents[0] || temp == contents[1];
        NetReqFileList next;
        QVERIFY(next.read(path));
        // Any read gives 0 items (empty file), 2 (the old queue) or count (a new queue).
        QVERIFY(next.size() == 0 || next.size() == 2 || next.size() == count);
        // An empty file under the name beside a complete name~ means the read must take name~.
        if (completeTemp && bytes.isEmpty())
            QCOMPARE(next.size(), count);
    }
    // Only reported, not checked, because the random kill times decide how many rounds end with a
    // new queue.
    qDebug() << "rounds that ended with a new queue:" << sawNew;
}

QTEST_GUILESS_MAIN(TestQueueFile)
#include "tst_queuefile.moc"
