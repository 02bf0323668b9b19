/*
 * Tests the masking of secrets in log text, in raw bytes and in addresses, with Qt Test data rows
 * of input and expected output. For text and addresses, each row is also run a second time on its
 * own output, which must come back unchanged, so masking must never create new text that would be
 * masked again. Rows cover query and form parameters, cookies, XML elements and attributes,
 * header-like lines, settings dumps, transfer addresses, and names that only look like secret
 * names.
 */
#include "redact.h"

#include <QtTest>

class TestRedact : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void bytesKeepBinary();
    void address_data();
    void address();
};

void TestRedact::address_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // clang-format off
    QTest::newRow("download") << "http://storage.test:8084/get/AbC123/file%20name.zip" << "http://storage.test:8084/***";
    QTest::newRow("query only") << "https://s?key=k" << "https://s/***";
    // Credentials in the user-info part are removed rather than masked.
    QTest::newRow("credentials dropped") << "http://u:p@s/x" << "http://s/***";
    QTest::newRow("host only") << "http://s" << "http://s";
    // Empty input stays empty, and an address that has a host but no path is already in its final
    // form.
    QTest::newRow("empty") << "" << "";
    // Without a scheme no host can be found, so the whole address is masked.
    QTest::newRow("no scheme") << "storage/get/T0K" << "***";
    // clang-format on
}

void TestRedact::address()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(Redact::address(in), out);
    // The expected output must be a fixed point of Redact::address.
    QCOMPARE(Redact::address(out), out);
}

void TestRedact::text_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");

    // query parameters and form fields
    // clang-format off
    QTest::newRow("query t") << "GET /file?t=abc123&x=1" << "GET /file?t=***&x=1";
    QTest::newRow("query token last") << "http://h/p?a=1&token=s3cr%3Dt" << "http://h/p?a=1&token=***";
    QTest::newRow("form fields") << "login=bob&password=hunter2&passHash=0a1b" << "login=bob&password=***&passHash=***";
    QTest::newRow("case insensitive") << "PASSWORD=x&Token=y" << "PASSWORD=***&Token=***";
    QTest::newRow("sess_id cookie") << "Cookie: lang=en; sess_id=deadbeef; x=1" << "Cookie: lang=en; sess_id=***; x=1";
    // Masking stops at '#', so the fragment survives.
    QTest::newRow("key before fragment") << "/u?key=k1#frag" << "/u?key=***#frag";
    // not secrets: names that merely end or begin like one
    QTest::newRow("set is no t") << "set=1&tt=2&at=3" << "set=1&tt=2&at=3";
    QTest::newRow("upload_key untouched") << "upload_key=1&keys=2&mykey=3" << "upload_key=1&keys=2&mykey=3";
    // An empty value is left as it is rather than becoming "***".
    QTest::newRow("no value") << "t=&x=1" << "t=&x=1";
    // XML elements and attributes
    QTest::newRow("element") << "<token>abc</token><name>n</name>" << "<token>***</token><name>n</name>";
    QTest::newRow("element with ns and attr") << "<ns1:passHash xsi:type=\"xsd:string\">0123</ns1:passHash>" << "<ns1:passHash xsi:type=\"xsd:string\">***</ns1:passHash>";
    QTest::newRow("element empty") << "<key></key>" << "<key>***</key>";
    QTest::newRow("element mixed case") << "<Password>p</Password>" << "<Password>***</Password>";
    QTest::newRow("attribute double") << "<upload key=\"k-1\" size=\"3\"/>" << "<upload key=\"***\" size=\"3\"/>";
    QTest::newRow("attribute single") << "<a t='9' b='x'/>" << "<a t='***' b='x'/>";
    QTest::newRow("several elements") << "<token>a</token>\n<sess_id>b</sess_id>" << "<token>***</token>\n<sess_id>***</sess_id>";
    // header-like lines
    QTest::newRow("header line") << "X: 1\r\ntoken: abc def\r\nY: 2" << "X: 1\r\ntoken: ***\r\nY: 2";
    // With no line break, the mask takes the rest of the text, including the closing quote and
    // brace.
    QTest::newRow("json-ish") << "{\"password\": \"pw\"}" << "{\"password\": ***";
    QTest::newRow("authorization") << "Authorization: Basic dXNlcjpwdw==\r\nHost: h" << "Authorization: ***\r\nHost: h";
    QTest::newRow("proxy authorization") << "proxy-authorization: Basic eA==" << "proxy-authorization: ***";
    QTest::newRow("content-type kept") << "Content-Type: text/xml; key=\"x\"" << "Content-Type: text/xml; key=\"***\"";
    // transfer addresses work as links: only scheme, host and port stay
    QTest::newRow("url element") << "<url>http://storage.test:81/get/T0K3N/a%20b.mp3</url><id>4</id>" << "<url>http://storage.test:81/***</url><id>4</id>";
    QTest::newRow("url element with ns") << "<ns1:url xsi:type=\"xsd:string\">https://s/get/x?a=1&amp;b=2</ns1:url>" << "<ns1:url xsi:type=\"xsd:string\">https://s/***</ns1:url>";
    QTest::newRow("url field") << "   url=http://user:pw@s/get/T0K3N/name.bin" << "   url=http://s/***";
    // An address with no path is left unchanged here too.
    QTest::newRow("url without path") << "<url>http://s:8080</url>" << "<url>http://s:8080</url>";
    // Only the exact name "url" gets the address rule; "fileUrl" and "myurl" are left alone.
    QTest::newRow("other url names kept") << "<fileUrl>http://w/p</fileUrl> myurl=http://w/q" << "<fileUrl>http://w/p</fileUrl> myurl=http://w/q";
    // the user settings as they would appear in a dump
    QTest::newRow("settings hash") << "[userinfo]\npassword-hash=0a1b2c3d\npassword-len=8\nlogin=bob" << "[userinfo]\npassword-hash=***\npassword-len=8\nlogin=bob";
    QTest::newRow("proxy password") << "[proxy]\npassword=@ByteArray(aHVudGVyMg==)\nuser=u" << "[proxy]\npassword=***\nuser=u";
    QTest::newRow("property name") << "passwordHash: 0a1b2c3d" << "passwordHash: ***";
    QTest::newRow("plain text") << "nothing secret here: 42" << "nothing secret here: 42";
    // clang-format on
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
    // The lengths are given explicitly because the data begins with a NUL byte, which would end a
    // plain C-string constructor. The 16 input bytes shrink to 13 because "secret" (6 bytes)
    // becomes "***" (3 bytes), and the non-text bytes around it must come back exactly as they
    // went in.
    const QByteArray in("\x00\xff\x80 t=secret&x=\x01", 16);
    const QByteArray want("\x00\xff\x80 t=***&x=\x01", 13);
    QCOMPARE(Redact::bytes(in), want);
}

QTEST_GUILESS_MAIN(TestRedact)
#include "tst_redact.moc"
