/*
 * Tests NetReqFile's URL builders (fileUrl, folderUrl and buildUrl) against expected strings. Each
 * URL depends on static state shared by every item: the web page, the signed-in page prefix and
 * the asterisk-encoding flag. init sets these to known values before each case, and cleanup
 * restores them after it. The data rows choose which builder to call and whether the user is
 * logged in. urls() then fills one item from the row and compares the result with the expected
 * URL.
 */
#include "netreqfile.h"

#include <QtTest>

class TestNetReqFileUrl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void urls_data();
    void urls();
    void nullItemAndNullPattern();
};

// Every case starts from the same statics, so a row that logs in cannot pass asterisk encoding or
// the signed-in page on to the next row.
void TestNetReqFileUrl::init()
{
    NetReqFile::_drommelWebPage = QStringLiteral("www.vantor.test");
    NetReqFile::_drommelWebPageWithAuth.clear();
    NetReqFile::_asteriskEncoding = false;
}

void TestNetReqFileUrl::cleanup()
{
    // Restoring the statics after each case keeps them from reaching tests that run later in the
    // same process.
    init();
}

void TestNetReqFileUrl::urls_data()
{
    // Selects the method urls() calls: fileUrl or folderUrl with auth false or true, or buildUrl
    // for anything else.
    QTest::addColumn<QString>("call"); // file, file-auth, folder, folder-auth or build
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("folderPath");
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("drommelName");
    QTest::addColumn<qint64>("fileLinkId");
    QTest::addColumn<QString>("url");

    // The é is two UTF-8 bytes. Rows 606 and 607 show them as %C3%A9 before login and with each %
    // turned into * after login.
    const QString cafe = QString::fromUtf8("Caf\xc3\xa9");
    // name                                    call  pattern  login  path  folder  file  space  id  url
    // clang-format off
    QTest::newRow("file page before login") << "file" << QString() << false << "/My files" << "" << "a b.txt" << "" << qint64(1) << "http://www.vantor.test/My+files/a+b.txt";
    QTest::newRow("file page after login") << "file" << QString() << true << "/My files" << "" << "a b.txt" << "" << qint64(1) << "http://www.vantor.test/My+files/a+b.txt";
    QTest::newRow("folder name before login") << "build" << "${d}" << false << "" << cafe << "" << "" << qint64(1) << "Caf%C3%A9";
    QTest::newRow("folder name after login") << "build" << "${d}" << true << "" << cafe << "" << "" << qint64(1) << "Caf*C3*A9";
    // With no folder path, the expected URL is the space name followed by ?fid= and the file link
    // id, here 42.
    QTest::newRow("file without folder path") << "file" << QString() << false << "" << "" << "x.txt" << "user7" << qint64(42) << "http://www.vantor.test/user7?fid=42";
    QTest::newRow("asterisk placeholder") << "build" << "${*}/${f}" << false << "" << "" << "a&b c.txt" << "" << qint64(1) << "/a*26b+c.txt";
    QTest::newRow("signed-in form before login") << "file-auth" << QString() << false << "/P" << "" << "f" << "" << qint64(1) << "http://www.vantor.test/P/f";
    // Signed in, the auth prefix comes first and the plain path /P/f is appended after returnUrl=
    // without encoding.
    QTest::newRow("signed-in form after login") << "file-auth" << QString() << true << "/P" << "" << "f" << "" << qint64(1) << "http://kiv.vantor.test/login?token=T&returnUrl=/P/f";
    QTest::newRow("folder page") << "folder" << QString() << false << "/A/B c" << "" << "" << "" << qint64(1) << "http://www.vantor.test/A/B+c";
    QTest::newRow("folder page signed in") << "folder-auth" << QString() << true << "/A" << "" << "" << "" << qint64(1) << "http://kiv.vantor.test/login?token=T&returnUrl=/A";
    QTest::newRow("kept characters") << "build" << "${p}" << false << "/a-b_c.d~e/f" << "" << "" << "" << qint64(1) << "/a-b_c.d~e/f";
    // ${U}, ${D} and ${F} become the drommel id 5, the folder id 9 and the file link id -1 set in
    // urls(). The space name keeps its % but its blank becomes +.
    QTest::newRow("space name not encoded") << "build" << "${u}|${U}|${D}|${F}" << false << "" << "" << "" << "a%b c" << qint64(-1) << "a%b+c|5|9|-1";
    // Under asterisk encoding the literal % that ${u} brings in also becomes *, not only the
    // escapes made for ${f}.
    QTest::newRow("percent from earlier placeholder with asterisks") << "build" << "${u}/${f}" << true << "" << "" << cafe << "a%b" << qint64(1) << "a*b/Caf*C3*A9";
    // An empty but non-null pattern gives an empty URL. The rows with QString() get the built-in
    // pattern instead.
    QTest::newRow("empty pattern used as it is") << "file" << "" << false << "/P" << "" << "f" << "" << qint64(1) << "";
    QTest::newRow("own pattern") << "folder" << "https://${w}/d/${D}" << false << "/P" << "" << "" << "" << qint64(1) << "https://www.vantor.test/d/9";
    // clang-format on
}

void TestNetReqFileUrl::urls()
{
    QFETCH(QString, call);
    QFETCH(QString, pattern);
    QFETCH(bool, loggedIn);
    QFETCH(QString, folderPath);
    QFETCH(QString, folderName);
    QFETCH(QString, fileName);
    QFETCH(QString, drommelName);
    QFETCH(qint64, fileLinkId);
    QFETCH(QString, url);

    // Logging in sets both the encoding flag and the signed-in prefix. The next init clears them
    // again.
    if (loggedIn) {
        NetReqFile::_asteriskEncoding = true;
        NetReqFile::_drommelWebPageWithAuth = QStringLiteral("kiv.vantor.test/login?token=T&returnUrl=");
    }
    NetReqFile r;
    // These fixed ids are the 5 and 9 that ${U} and ${D} produce in the expected strings.
    r.setDrommelId(5);
    r.setFolderId(9);
    r.setFileLinkId(fileLinkId);
    r.setFolderPath(folderPath);
    r.setFolderName(folderName);
    r.setFileName(fileName);
    r.setDrommelName(drommelName);

    QString got;
    if (call == QLatin1String("file"))
        got = r.fileUrl(false, pattern);
    else if (call == QLatin1String("file-auth"))
        got = r.fileUrl(true, pattern);
    else if (call == QLatin1String("folder"))
        got = r.folderUrl(false, pattern);
    else if (call == QLatin1String("folder-auth"))
        got = r.folderUrl(true, pattern);
    else
        got = r.buildUrl(pattern);
    QCOMPARE(got, url);
}

void TestNetReqFileUrl::nullItemAndNullPattern()
{
    // A default item gives a null string even from the signed-in folder call, where the prefix
    // would otherwise apply.
    QCOMPARE(NetReqFile().fileUrl(), QString());
    QCOMPARE(NetReqFile().folderUrl(true), QString());
    NetReqFile r;
    r.setFolderPath(QStringLiteral("/x"));
    // A null pattern falls back to the default page URL. An empty pattern in the next line yields
    // an empty result.
    QCOMPARE(r.folderUrl(false, QString()), QStringLiteral("http://www.vantor.test/x"));
    QCOMPARE(r.folderUrl(false, QStringLiteral("")), QString());
}

QTEST_GUILESS_MAIN(TestNetReqFileUrl)
#include "tst_netreqfileurl.moc"
