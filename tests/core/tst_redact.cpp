#include "redact.h"

#include <QtTest>

class TestRedact : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void bytesKeepBinary();
};

void TestRedact::text_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");

    // query parameters and form fields
    QTest::newRow("query t") << "GET /file?t=abc123&x=1"
                             << "GET /file?t=***&x=1";
    QTest::newRow("query token last") << "http://h/p?a=1&token=s3cr%3Dt"
                                      << "http://h/p?a=1&token=***";
    QTest::newRow("form fields") << "login=bob&password=hunter2&passHash=0a1b"
                                 << "login=bob&password=***&passHash=***";
    QTest::newRow("case insensitive") << "PASSWORD=x&Token=y"
                                      << "PASSWORD=***&Token=***";
    QTest::newRow("sess_id cookie") << "Cookie: lang=en; sess_id=deadbeef; x=1"
                                    << "Cookie: lang=en; sess_id=***; x=1";
    QTest::newRow("key before fragment") << "/u?key=k1#frag"
                                         << "/u?key=***#frag";
    // not secrets: names that merely end or begin like one
    QTest::newRow("set is no t") << "set=1&tt=2&at=3"
                                 << "set=1&tt=2&at=3";
    QTest::newRow("upload_key untouched") << "upload_key=1&keys=2&mykey=3"
                                          << "upload_key=1&keys=2&mykey=3";
    QTest::newRow("no value") << "t=&x=1"
                              << "t=&x=1";
    // XML elements and attributes
    QTest::newRow("element") << "<token>abc</token><name>n</name>"
                             << "<token>***</token><name>n</name>";
    QTest::newRow("element with ns and attr") << "<ns1:passHash xsi:type=\"xsd:string\">0123</ns1:passHash>"
                                              << "<ns1:passHash xsi:type=\"xsd:string\">***</ns1:passHash>";
    QTest::newRow("element empty") << "<key></key>"
                                   << "<key>***</key>";
    QTest::newRow("element mixed case") << "<Password>p</Password>"
                                        << "<Password>***</Password>";
    QTest::newRow("attribute double") << "<upload key=\"k-1\" size=\"3\"/>"
                                      << "<upload key=\"***\" size=\"3\"/>";
    QTest::newRow("attribute single") << "<a t='9' b='x'/>"
                                      << "<a t='***' b='x'/>";
    QTest::newRow("several elements") << "<token>a</token>\n<sess_id>b</sess_id>"
                                      << "<token>***</token>\n<sess_id>***</sess_id>";
    // header-like lines
    QTest::newRow("header line") << "X: 1\r\ntoken: abc def\r\nY: 2"
                                 << "X: 1\r\ntoken: ***\r\nY: 2";
    QTest::newRow("json-ish") << "{\"password\": \"pw\"}"
                              << "{\"password\": ***";
    QTest::newRow("authorization") << "Authorization: Basic dXNlcjpwdw==\r\nHost: h"
                                   << "Authorization: ***\r\nHost: h";
    QTest::newRow("proxy authorization") << "proxy-authorization: Basic eA=="
                                         << "proxy-authorization: ***";
    QTest::newRow("content-type kept") << "Content-Type: text/xml; key=\"x\""
                                       << "Content-Type: text/xml; key=\"***\"";
    QTest::newRow("plain text") << "nothing secret here: 42"
                                << "nothing secret here: 42";
}

void TestRedact::text()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(Redact::text(in), out);
    // Masking is stable: a second pass changes nothing.
    QCOMPARE(Redact::text(out), out);
}

void TestRedact::bytesKeepBinary()
{
    const QByteArray in("\x00\xff\x80 t=secret&x=\x01", 16);
    const QByteArray want("\x00\xff\x80 t=***&x=\x01", 13);
    QCOMPARE(Redact::bytes(in), want);
}

QTEST_GUILESS_MAIN(TestRedact)
#include "tst_redact.moc"
