/*
 * Tests BSoapMessage in both directions. Builder functions make fixed messages that are serialised
 * and compared byte for byte with golden files under VK_TEST_DATA/soap. Parse tests feed reply XML
 * to parseSoap and compare a one-line dump of the resulting tree with an expected string. Between
 * them they check how messages built from arguments share children while parsed trees copy on
 * write, fault accessors and the forced-fault flag, the faults made up for a wrong envelope, body
 * or response, text joined across entities, CDATA and comments, and the nesting limit
 * BSoapParser::MaxDepth.
 */
#include "bsoapmessage.h"
#include "bsoapparser.h"

#include <QBuffer>
#include <QtTest>

namespace {

// The method namespace, also given to the child "same" in namespacesMessage, so that a child in
// the method's own namespace is covered.
const QString methodNs = QStringLiteral("http://vantor.example/kiv/");

// The example call of the protocol documentation: text that needs escaping,
// a number, a nested struct and a null.
BSoapMessage authMessage()
{
    BSoapArgs args;
    args.arg("name", QStringLiteral("a<b"))->arg("ver", 4);
    BSoapStruct client(BSoapQName("client"));
    client.arg("name", QStringLiteral("x"))->arg("version", QStringLiteral("2"));
    args.append(client);
    args.append(BSoapNull(BSoapQName("folder")));
    BSoapMessage m(args);
    m.setMethod(QStringLiteral("Auth"), methodNs);
    return m;
}

// Covers two extra namespaces, urn:data used three times and urn:meta once, an id of 9000000000
// that is above the 32-bit maximum 2147483647, an '&' to escape, and a boolean.
BSoapMessage namespacesMessage()
{
    BSoapArgs args;
    args.arg("token", QStringLiteral("t0"));
    args.append(
        BSoapValue(BSoapQName(QStringLiteral("id"), QStringLiteral("urn:data")), qint64(9000000000LL)));
    BSoapStruct entry(BSoapQName(QStringLiteral("entry"), QStringLiteral("urn:data")));
    entry.append(
        BSoapValue(BSoapQName(QStringLiteral("kind"), QStringLiteral("urn:meta")), QStringLiteral("a&b")));
    entry.append(BSoapValue(BSoapQName(QStringLiteral("same"), methodNs), 1));
    entry.append(BSoapValue(BSoapQName(QStringLiteral("again"), QStringLiteral("urn:data")), true));
    args.append(entry);
    BSoapMessage m(args);
    m.setMethod(BSoapQName(QStringLiteral("Download"), methodNs));
    return m;
}

// A message with no method name, covering an empty struct, a null QString, an Empty value, quotes
// with '>', and non-ASCII text; its golden file is plain.xml.
BSoapMessage plainMessage()
{
    BSoapMessage m;
    m.append(BSoapValue(BSoapValue::Invalid, BSoapQName("flag"), QVariant()));
    m.set(0, QVariant(true)); // typed Int, still written as "true"
    m.append(BSoapStruct(BSoapQName("list")));
    m.append(BSoapValue(BSoapQName("text"), QString()));
    m.append(BSoapValue(BSoapValue::Empty, BSoapQName("empty"), QVariant()));
    m.append(BSoapValue(BSoapQName("quote"), QStringLiteral("\"it's\" > 1")));
    m.append(BSoapValue(BSoapQName("utf"), QStringLiteral("\u00e9t\u00e9 \u65e5")));
    return m;
}

// Ten values in urn:n1 to urn:n10, each its own namespace, under a method in urn:n0. The inner
// struct reuses urn:n10 while its child "plain" is added by name only.
BSoapMessage manyNamespacesMessage()
{
    BSoapArgs args;
    for (int i = 1; i <= 10; ++i)
        args.append(
            BSoapValue(BSoapQName(QStringLiteral("v%1").arg(i), QStringLiteral("urn:n%1").arg(i)), i));
    BSoapStruct inner(BSoapQName(QStringLiteral("inner"), QStringLiteral("urn:n10")));
    inner.arg("plain", 0);
    args.append(inner);
    BSoapMessage m(args);
    m.setMethod(QStringLiteral("Many"), QStringLiteral("urn:n0"));
    return m;
}

// The Auth call plus a token password; its byte form is token.xml, and stringEnvelope checks that
// its text form leaves the token out.
BSoapMessage tokenMessage()
{
    BSoapMessage m = authMessage();
    m.setBodyTokenPassword("secret");
    return m;
}

// An unknown id returns an empty message, so a mistyped row fails against its golden file instead
// of crashing.
BSoapMessage messageById(const QString& id)
{
    if (id == QLatin1String("auth"))
        return authMessage();
    if (id == QLatin1String("namespaces"))
        return namespacesMessage();
    if (id == QLatin1String("plain"))
        return plainMessage();
    if (id == QLatin1String("many"))
        return manyNamespacesMessage();
    if (id == QLatin1String("token"))
        return tokenMessage();
    return BSoapMessage();
}

QByteArray golden(const QString& file)
{
    QFile f(QStringLiteral(VK_TEST_DATA "/soap/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("missing golden ") + file.toUtf8();
    return f.readAll();
}

// One line per tree: name{uri} then (children), =text, =nil, ~ for Empty or
// ? for Invalid. Types of scalars are checked separately where they matter.
QString dump(const BSoapValue& v)
{
    QString s = v.name().name();
    if (!v.name().uri().isNull())
        s += QLatin1Char('{') + v.name().uri() + QLatin1Char('}');
    switch (v.type()) {
    case BSoapValue::Struct:
    case BSoapValue::Array: {
        QStringList parts;
        for (const BSoapValue& c : v)
            parts << dump(c);
        s += QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
        break;
    }
    case BSoapValue::Null:
        s += QLatin1String("=nil");
        break;
    case BSoapValue::Empty:
        s += QLatin1Char('~');
        break;
    case BSoapValue::Invalid:
        s += QLatin1Char('?');
        break;
    default:
        // Every other type prints its text, e.g. "id=7", so Int and String values with the same
        // text dump alike.
        s += QLatin1Char('=') + v.toString();
    }
    return s;
}

// inBody wraps a body fragment in this envelope; parse rows that cut it short use envOpen alone.
const QByteArray envOpen = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>";
const QByteArray envClose = "</s:Body></s:Envelope>";

QByteArray inBody(const QByteArray& body)
{
    return envOpen + body + envClose;
}

} // namespace

class TestBSoapMessage : public QObject
{
    Q_OBJECT

private slots:
    void goldenEnvelope_data();
    void goldenEnvelope();
    void stringEnvelope();
    void overflowNamespacesStayWellFormed();
    void messageFromValues();
    void messageCopies();
    void faultAccessors();

    void parseReply_data();
    void parseReply();
    void scalarResultTyped();
    void forcedFault();
    void parseFromDeviceAndText();
    void parsedTreeIsCopyOnWrite();
    void partsOutliveTheReply();
    void splitTextJoined_data();
    void splitTextJoined();
    void nestingLimit();
};

void TestBSoapMessage::goldenEnvelope_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("indent");
    QTest::addColumn<QString>("file");

    QTest::newRow("example call") << "auth" << -1 << "auth.xml";
    QTest::newRow("example call indented") << "auth" << 2 << "auth-indent2.xml";
    QTest::newRow("second namespaces, no null") << "namespaces" << -1 << "namespaces.xml";
    QTest::newRow("no method, empty values") << "plain" << -1 << "plain.xml";
    QTest::newRow("more namespaces than prefixes") << "many" << -1 << "many-namespaces.xml";
    QTest::newRow("token header") << "token" << -1 << "token.xml";
}

void TestBSoapMessage::goldenEnvelope()
{
    QFETCH(QString, message);
    QFETCH(int, indent);
    QFETCH(QString, file);

    const QByteArray out = messageById(message).toXmlByteArray(indent);
    QCOMPARE(out, golden(file));
    // Stable from call to call: namespaces come out in registration order.
    QCOMPARE(messageById(message).toXmlByteArray(indent), out);
}

void TestBSoapMessage::stringEnvelope()
{
    // toXmlString is the text form; toXmlByteArray below is the byte form that declares UTF-8.
    const QString text = tokenMessage().toXmlString(-1);
    // The text form names no encoding and carries no token header.
    QVERIFY(text.startsWith(QLatin1String("<?xml version=\"1.0\"?><s:Envelope")));
    QVERIFY(!text.contains(QLatin1String("Token")));
    QByteArray bytes = golden(QStringLiteral("auth.xml"));
    // Apart from the encoding attribute, the token message's text equals auth.xml byte for byte,
    // so the token header is left out of the text form.
    bytes.replace(" encoding=\"UTF-8\"", "");
    QCOMPARE(text.toUtf8(), bytes);
    QVERIFY(authMessage().toXmlByteArray(-1).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

void TestBSoapMessage::overflowNamespacesStayWellFormed()
{
    const QByteArray out = manyNamespacesMessage().toXmlByteArray(-1);
    QXmlStreamReader reader(out);
    QStringList seen;
    while (!reader.atEnd()) {
        // Collects the resolved namespace of v1 to v10. The reader resolves each prefix, so the
        // right URI in order proves every prefix was declared where it is used.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name().startsWith(QLatin1Char('v')))
            seen << reader.namespaceUri().toString();
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(seen.size(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(seen.at(i), QStringLiteral("urn:n%1").arg(i + 1));
}

void TestBSoapMessage::messageFromValues()
{
    BSoapArgs args;
    args.arg("token", QStringLiteral("t"));
    BSoapMessage m(args);
    QCOMPARE(m.type(), int(BSoapValue::Struct));
    // A message built from arguments gets its own private object of the message type instead of
    // reusing the arguments' one.
    QCOMPARE(m.data_ptr()->whoAmI(), QStringLiteral("BSoapMessagePrivate"));
    QVERIFY(m.data_ptr() != args.data_ptr());
    // Built from arguments it starts without implicit sharing; a default-constructed message
    // starts with it.
    QVERIFY(!m.implicitSharing());
    // Children are shared with the arguments: a new token shows in both.
    m.set(BSoapQName("token"), QStringLiteral("new"));
    QCOMPARE(args["token"].toString(), QStringLiteral("new"));

    // Braces keep this a variable; with parentheses it would declare a function (the most vexing
    // parse).
    BSoapMessage fromNull{BSoapValue()};
    QCOMPARE(fromNull.type(), int(BSoapValue::Struct));
    QCOMPARE(fromNull.count(), 0);
    QVERIFY(BSoapMessage().implicitSharing());

    BSoapStruct s(BSoapQName(QStringLiteral("Call"), QStringLiteral("urn:c")));
    s.arg("a", 1);
    const BSoapMessage fromStruct(s);
    QCOMPARE(fromStruct.name().name(), QStringLiteral("Call"));
    QCOMPARE(fromStruct.count(), 1);
}

void TestBSoapMessage::messageCopies()
{
    BSoapMessage m = authMessage();
    m.setImplictSharing(true);
    m.setBodyTokenPassword("pw");
    // The test only compares this pointer value.
    m.setNetworkReply(reinterpret_cast<QNetworkReply*>(0x10));
    BSoapMessage copy = m;
    // Renaming the copy must leave the original's method name "Auth".
    copy.setMethod(QStringLiteral("Other"), QString());
    QCOMPARE(m.name().name(), QStringLiteral("Auth"));
    // A detached copy keeps the reply but not the token password.
    QCOMPARE(copy.networkReply(), m.networkReply());
    QVERIFY(copy.bodyTokenPassword().isEmpty());
    QCOMPARE(m.bodyTokenPassword(), QByteArray("pw"));
    // The message must round-trip through QVariant, the same path responseReady's argument takes
    // in the manager tests.
    QCOMPARE(QVariant::fromValue(m).value<BSoapMessage>().name().name(), QStringLiteral("Auth"));
}

void TestBSoapMessage::faultAccessors()
{
    BSoapMessage m;
    m.arg("faultcode", QStringLiteral("c"));
    // Fault accessors return an invalid value until setFault(true), even when a faultcode child
    // exists.
    QVERIFY(!m.faultCode().isValid());
    m.setFault(true);
    QCOMPARE(m.faultCode().toString(), QStringLiteral("c"));
    QVERIFY(!m.faultDetail().isValid());
}

// Trees use dump's format. The malformed rows expect a fault but still keep whatever was read
// before the error.
void TestBSoapMessage::parseReply_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QString>("tree");

    // clang-format off
    QTest::newRow("response with namespaced result") << inBody("<AuthResponse xmlns=\"urn:vk\"><AuthResult xmlns:a=\"urn:d\"><a:status>Ok</a:status><a:id>7</a:id></AuthResult></AuthResponse>") << false << "AuthResponse{urn:vk}(status{urn:d}=Ok,id{urn:d}=7)";
    QTest::newRow("empty response") << inBody("<LogoutResponse/>") << false << "LogoutResponse()";
    // nil counts only in the XMLSchema-instance namespace and with "true" in any case: a and c
    // become null, d keeps its text, e (nil in another namespace) and b (an empty element) become
    // Empty.
    QTest::newRow("nil and empty") << inBody("<AResponse><AResult xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><a i:nil=\"true\"/><b/><c i:nil=\"TRUE\"></c><d i:nil=\"false\">y</d><e xmlns:j=\"urn:other\" j:nil=\"true\"/></AResult></AResponse>") << false << "AResponse(a=nil,b~,c=nil,d=y,e~)";
    QTest::newRow("nested structs") << inBody("<FoldersResponse><FoldersResult><folder><id>0</id><folders><f><id>5</id></f><f><id>6</id><folders/></f></folders></folder></FoldersResult></FoldersResponse>") << false << "FoldersResponse(folder(id=0,folders(f(id=5),f(id=6,folders~))))";
    // Elements named Body and Fault inside the SOAP Header must not be taken for the real body or
    // a fault.
    QTest::newRow("header skipped") << QByteArray("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><Session><Body>x</Body><Fault/></Session></s:Header>") + "<s:Body><XResponse><XResult><v>1</v></XResult></XResponse></s:Body></s:Envelope>" << false << "XResponse(v=1)";
    QTest::newRow("soap fault") << inBody("<s:Fault><faultcode>s:Client</faultcode><faultstring>Bad</faultstring><detail><x>1</x></detail></s:Fault>") << true << "Fault{http://schemas.xmlsoap.org/soap/envelope/}(faultcode=s:Client,faultstring=Bad,detail(x=1))";
    // The parser's own faults are named Fault with no namespace and carry a Parse... fault code.
    QTest::newRow("wrong body") << inBody("<Other/>") << true << "Fault(faultcode=ParseWrongBody,faultstring=Wrong body, got Other)";
    QTest::newRow("no envelope") << QByteArray("<Foo><Body/></Foo>") << true << "Fault(faultcode=ParseNoEnvelope,faultstring=)";
    QTest::newRow("wrong envelope") << QByteArray("<Envelope><Other/></Envelope>") << true << "Fault(faultcode=ParseWrongEnvelope,faultstring=Wrong envelope. Header or body expected, got Other)";
    QTest::newRow("wrong response") << inBody("<AResponse><Other/></AResponse>") << true << "Fault(faultcode=ParseWrongResponse,faultstring=Wrong response. Result expected, got Other)";
    // Envelope, Body and the Response and Result suffixes are matched in any letter case.
    QTest::newRow("names in any case") << QByteArray("<ENVELOPE><BODY><GetRESPONSE><GetRESULT><V>1</V></GetRESULT></GetRESPONSE></BODY></ENVELOPE>") << false << "GetRESPONSE(V=1)";
    QTest::newRow("malformed: unclosed") << envOpen + "<AResponse><AResult><v>1</v>" << true << "AResponse(v=1)";
    // The mismatched close tag stops the parse before v gets its text, so v is left Invalid.
    QTest::newRow("malformed: mismatched") << inBody("<AResponse><AResult><v>1</w></AResult></AResponse>") << true << "AResponse(v?)";
    QTest::newRow("malformed: undeclared prefix") << inBody("<AResponse><AResult><x:v>1</x:v></AResult></AResponse>") << true << "AResponse()";
    QTest::newRow("empty input") << QByteArray() << true << "()";
    QTest::newRow("not xml") << QByteArray("HTTP error") << true << "()";
    // The declared encoding is honoured: the Latin-1 bytes come out as the same characters given
    // here in UTF-8.
    QTest::newRow("declared latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Envelope><Body><AResponse><AResult><n>\xe9t\xe9</n></AResult></AResponse></Body></Envelope>") << false << QString::fromUtf8("AResponse(n=\xc3\xa9t\xc3\xa9)");
    // Text after a child replaces w's children, leaving w=y, and parsing goes on to n.
    QTest::newRow("mixed content does not crash") << inBody("<AResponse><AResult><w>x<z>1</z>y</w><n>2</n></AResult></AResponse>") << false << "AResponse(w=y,n=2)";
    // clang-format on
}

void TestBSoapMessage::parseReply()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, fault);
    QFETCH(QString, tree);

    const BSoapMessage m = BSoapMessage::parseSoap(BSoapSettings(), xml);
    QCOMPARE(m.isFault(), fault);
    QCOMPARE(dump(m), tree);
    // Parsing from bytes attaches no network reply.
    QVERIFY(m.networkReply() == nullptr);
}

void TestBSoapMessage::scalarResultTyped()
{
    const BSoapMessage m = BSoapMessage::parseSoap(
        BSoapSettings(), inBody("<CountResponse><CountResult>12345678901</CountResult></CountResponse>"));
    QVERIFY(!m.isFault());
    // A scalar result has no children; the message itself holds the value, and 12345678901 needs
    // 64 bits.
    QCOMPARE(m.count(), 0);
    // Text set on a value is typed by what it converts to.
    QCOMPARE(m.type(), int(BSoapValue::Int));
    QCOMPARE(m.value<qint64>(), 12345678901LL);

    const BSoapMessage f = BSoapMessage::parseSoap(BSoapSettings(), inBody("<Other/>"));
    QCOMPARE(f.faultCode().toString(), QStringLiteral("ParseWrongBody"));
    QCOMPARE(f.faultString().toString(), QStringLiteral("Wrong body, got Other"));
    // Unlike a fault read from the wire, a made-up fault has a null namespace.
    QVERIFY(f.name().uri().isNull());
}

void TestBSoapMessage::forcedFault()
{
    const QByteArray xml = inBody("<s:Fault><faultcode>s:Server</faultcode><faultstring>Down</faultstring>"
                                  "</s:Fault>");
    // The fourth argument forces the result to be a fault even when the body reads cleanly.
    const BSoapMessage m = BSoapMessage::parseSoap(BSoapSettings(), xml, nullptr, true);
    QVERIFY(m.isFault());
    QCOMPARE(m.faultString().toString(), QStringLiteral("Down"));

    const BSoapMessage ok = BSoapMessage::parseSoap(
        BSoapSettings(), inBody("<AResponse><AResult><v>1</v></AResult></AResponse>"), nullptr, true);
    // A forced fault on a normal response keeps its data, but faultCode stays invalid because no
    // faultcode child exists.
    QVERIFY(ok.isFault());
    QCOMPARE(ok["v"].toInt(), 1);
    QVERIFY(!ok.faultCode().isValid());
}

void TestBSoapMessage::parseFromDeviceAndText()
{
    QByteArray xml = inBody("<AResponse><AResult><v>1</v></AResult></AResponse>");
    QBuffer buffer(&xml);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const BSoapMessage fromDevice = BSoapMessage::parseSoap(BSoapSettings(), &buffer, nullptr, false);
    QCOMPARE(dump(fromDevice), QStringLiteral("AResponse(v=1)"));
    QVERIFY(!fromDevice.isFault());

    const BSoapMessage fromText = BSoapMessage::parseXmlDocument(QString::fromUtf8(xml));
    QCOMPARE(dump(fromText), QStringLiteral("AResponse(v=1)"));

    // Nothing to read from: an explicit fault, not an empty success.
    QVERIFY(BSoapMessage::parseSoap(BSoapSettings(), nullptr, nullptr, false).isFault());
}

void TestBSoapMessage::parsedTreeIsCopyOnWrite()
{
    const BSoapMessage m = BSoapMessage::parseSoap(
        BSoapSettings(), inBody("<AResponse><AResult><s><v>1</v></s></AResult></AResponse>"));
    // Every level of a parsed tree shares implicitly, so changes to a handle taken from it detach
    // and leave the message untouched.
    QVERIFY(m.implicitSharing());
    QVERIFY(m["s"].implicitSharing());
    QVERIFY(m["s"]["v"].implicitSharing());
    BSoapValue s = m["s"];
    s.set(BSoapQName("v"), 2);
    s.arg("w", 3);
    QCOMPARE(m["s"]["v"].toInt(), 1);
    QCOMPARE(m["s"].count(), 1);
    BSoapMessage copy = m;
    copy.arg("more", 1);
    // Adding to a copy of the message leaves the original at one child.
    QCOMPARE(m.count(), 1);
}

void TestBSoapMessage::partsOutliveTheReply()
{
    // The records of a reply are freed together, but only once the last
    // handle of any of them is gone: a kept part stays whole and writable.
    BSoapValue kept, leaf;
    // 3000 items, each with a numeric and a text leaf, give the reply a large tree.
    QByteArray many;
    for (int i = 0; i < 3000; ++i)
        many += "<i><n>" + QByteArray::number(i) + "</n><f>false</f></i>";
    {
        const BSoapMessage m = BSoapMessage::parseSoap(
            BSoapSettings(), inBody("<AResponse><AResult><list>" + many + "</list></AResult></AResponse>"));
        QVERIFY(!m.isFault());
        kept = m["list"];
        // A handle straight to a scalar deep inside the list, kept apart from the list handle.
        leaf = kept.variable(2999)["n"];
    }
    // Another reply takes memory now: it must not be what the kept part uses.
    const BSoapMessage other = BSoapMessage::parseSoap(
        BSoapSettings(), inBody("<AResponse><AResult><list>" + QByteArray(many).replace("<n>", "<n>9") +
                                "</list></AResult></AResponse>"));
    // The other reply's n values start with 9, so if kept read the other reply's memory, item 1234
    // would show 91234 instead of 1234.
    QCOMPARE(other["list"].count(), 3000);
    QCOMPARE(kept.count(), 3000);
    QCOMPARE(kept.variable(1234)["n"].toInt(), 1234);
    QCOMPARE(kept.variable(7)["f"].toString(), QStringLiteral("false"));
    QCOMPARE(leaf.toInt(), 2999);
    BSoapValue copy = kept.variable(5);
    copy.set(BSoapQName("n"), 50);
    QCOMPARE(kept.variable(5)["n"].toInt(), 5);
    QCOMPARE(copy["n"].toInt(), 50);
    // Dropping the list handle must leave both the leaf and the detached copy readable.
    kept = BSoapValue();
    QCOMPARE(leaf.toInt(), 2999);
    QCOMPARE(copy["f"].toString(), QStringLiteral("false"));

    // A reply cut short keeps what was read, nested as it was.
    const BSoapMessage cut =
        BSoapMessage::parseSoap(BSoapSettings(), envOpen + "<AResponse><AResult><s><a>1</a><t><b>2</b>");
    QVERIFY(cut.isFault());
    QCOMPARE(cut["s"]["a"].toInt(), 1);
    QCOMPARE(cut["s"]["t"]["b"].toInt(), 2);

    // Text after children replaces them, as setting a value on a struct does.
    const BSoapMessage mixed = BSoapMessage::parseSoap(
        BSoapSettings(), inBody("<AResponse><AResult><s><a>1</a>x</s></AResult></AResponse>"));
    QCOMPARE(dump(mixed), QStringLiteral("AResponse(s=x)"));
}

// Each row's text reaches the parser in several pieces, which must be joined into one value;
// whitespace only between child elements is dropped.
void TestBSoapMessage::splitTextJoined_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("tree");

    // clang-format off
    QTest::newRow("entity inside text") << QByteArray("<v>a&amp;b</v>") << "AResponse(v=a&b)";
    QTest::newRow("character references") << QByteArray("<v>&#x41;&lt;&#66;</v>") << "AResponse(v=A<B)";
    QTest::newRow("cdata between text") << QByteArray("<v>a<![CDATA[<b>]]>c</v>") << "AResponse(v=a<b>c)";
    QTest::newRow("whitespace between children") << QByteArray("\n  <s>\n    <a>1</a>\n    <b>2</b>\n  </s>\n  <c>3</c>\n") << "AResponse(s(a=1,b=2),c=3)";
    // A leaf whose only text is whitespace keeps it, unlike whitespace between children.
    QTest::newRow("whitespace-only leaf kept") << QByteArray("<v> </v>") << "AResponse(v= )";
    QTest::newRow("text with inner spaces") << QByteArray("<v>  a b  </v>") << "AResponse(v=  a b  )";
    QTest::newRow("cdata then whitespace-only text") << QByteArray("<v><![CDATA[x]]>  </v>") << "AResponse(v=x  )";
    // A comment splits the text but adds nothing: "a" and "b" join to "ab".
    QTest::newRow("comment inside text") << QByteArray("<v>a<!-- c -->b</v>") << "AResponse(v=ab)";
    // clang-format on
}

void TestBSoapMessage::splitTextJoined()
{
    QFETCH(QByteArray, result);
    QFETCH(QString, tree);

    const QByteArray xml = inBody("<AResponse><AResult>" + result + "</AResult></AResponse>");
    const BSoapMessage fromBytes = BSoapMessage::parseSoap(BSoapSettings(), xml);
    QVERIFY(!fromBytes.isFault());
    QCOMPARE(dump(fromBytes), tree);
}

void TestBSoapMessage::nestingLimit()
{
    // Parsing must stop with a fault once nesting goes beyond BSoapParser::MaxDepth.
    const int limit = BSoapParser::MaxDepth;
    // Envelope, Body, Response and Result take four levels.
    auto nested = [](int levels) {
        QByteArray open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<f>";
            close += "</f>";
        }
        return inBody("<AResponse><AResult>" + open + close + "</AResult></AResponse>");
    };
    // limit - 4 levels of f plus the four wrapper levels reach exactly the limit; with a limit of
    // 64 that is 60 f levels, and 61 in tooDeep is a fault.
    const BSoapMessage deep = BSoapMessage::parseSoap(BSoapSettings(), nested(limit - 4));
    QVERIFY(!deep.isFault());
    // The result holds the single outermost f, which still holds the rest.
    QCOMPARE(deep.count(), 1);
    const BSoapMessage tooDeep = BSoapMessage::parseSoap(BSoapSettings(), nested(limit - 3));
    QVERIFY(tooDeep.isFault());
}

QTEST_GUILESS_MAIN(TestBSoapMessage)
#include "tst_bsoapmessage.moc"
