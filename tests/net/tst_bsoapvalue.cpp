/*
 * Checks the SOAP value tree: how null and missing handles read, how children are found by
 * qualified name and by index, which appends are accepted, and how set() chooses a type. By
 * default, copies of a handle share one record, so a write through any copy shows in all of them.
 * After setImplictSharing(true), writes copy first, and the flag reaches every descendant. Other
 * slots cover the token string built from leaf values, prefix assignment by BSoapUriShorter, and
 * the debug printout, which is captured by a temporary message handler.
 */
#include "bsoapmessage.h"
#include "bsoapvalue.h"

#include <QPoint>
#include <QtTest>

// Lets ValueType serve as a QTest data column in setTyping_data.
Q_DECLARE_METATYPE(BSoapValue::ValueType)

namespace {

// Filled by captureMessages only while printTree has the handler installed. printTree clears it
// first.
QStringList capturedLines;

// Keeps only the text, ignoring message type and context, so the comparison sees each line exactly
// as it was printed.
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    capturedLines.append(msg);
}

} // namespace

class TestBSoapValue : public QObject
{
    Q_OBJECT

private slots:
    void nullHandle();
    void missingChildReadsEmpty();
    void qnameMatching_data();
    void qnameMatching();
    void appendRules();
    void arrayRules_data();
    void arrayRules();
    void setTyping_data();
    void setTyping();
    void setValueList();
    void setOnStructDropsChildren();
    void setChildByNameAndIndex();
    void constructorsType();
    void int64Value_data();
    void int64Value();
    void explicitSharing();
    void implicitSharingCopyOnWrite();
    void implicitSharingReachesDescendants();
    void appendedChildTakesParentFlag();
    void detachKeepsRecordClass();
    void iteration();
    void argChains();
    void soapTokenValue();
    void uriShorterPrefixes();
    void printTree();
    void metaTypes();
};

// A default handle has no record: its type is invalid, its name and URI are null, and it has no
// children. It still reports itself as detached.
void TestBSoapValue::nullHandle()
{
    BSoapValue v;
    QCOMPARE(v.type(), int(BSoapValue::Invalid));
    QVERIFY(!v.isValid());
    QVERIFY(v.isDetached());
    QVERIFY(v.name().name().isNull());
    QVERIFY(v.name().uri().isNull());
    QCOMPARE(v.count(), 0);
    QVERIFY(!v.value().isValid());
    QVERIFY(v.begin() == v.end());
}

// An absent name yields an invalid handle whose readers return 0, a null string and false instead
// of failing. The char* and QLatin1String lookups find the same child.
void TestBSoapValue::missingChildReadsEmpty()
{
    BSoapArgs args;
    args.arg("present", 3);
    const BSoapValue missing = args["absent"];
    QVERIFY(!missing.isValid());
    QCOMPARE(missing.toInt(), 0);
    QCOMPARE(missing.toString(), QString());
    QCOMPARE(missing.toBool(), false);
    QCOMPARE(args["present"].toInt(), 3);
    QCOMPARE(args[QLatin1String("present")].toInt(), 3);
}

void TestBSoapValue::qnameMatching_data()
{
    // The columns are the URI given to x, the URI used to look it up, and the expected index. x is
    // appended after y, so a match means index 1.
    QTest::addColumn<QString>("childUri");
    QTest::addColumn<QString>("lookupUri");
    QTest::addColumn<int>("index");

    // clang-format off
    QTest::newRow("no uri finds any namespace") << "urn:u" << QString() << 1;
    QTest::newRow("same uri") << "urn:u" << "urn:u" << 1;
    QTest::newRow("other uri") << "urn:u" << "urn:v" << -1;
    QTest::newRow("child without uri, lookup with uri") << QString() << "urn:v" << 1;
    // clang-format on
}

void TestBSoapValue::qnameMatching()
{
    QFETCH(QString, childUri);
    QFETCH(QString, lookupUri);
    QFETCH(int, index);

    BSoapStruct s(BSoapQName("s"));
    s.append(BSoapValue(BSoapQName("y"), 1));
    s.append(BSoapValue(BSoapQName(QStringLiteral("x"), childUri), 2));
    // variable() is valid exactly when indexOf() finds the child. A null URI on either side
    // matches anything, but two different non-null URIs do not.
    QCOMPARE(s.indexOf(BSoapQName(QStringLiteral("x"), lookupUri)), index);
    QCOMPARE(s.variable(BSoapQName(QStringLiteral("x"), lookupUri)).isValid(), index >= 0);
    // operator[] ignores namespaces altogether.
    QCOMPARE(s["x"].toInt(), 2);
}

// A scalar refuses children and keeps its type. An invalid handle becomes a Struct on its first
// append. A String refuses even a struct child.
void TestBSoapValue::appendRules()
{
    BSoapValue number(BSoapQName("n"), 4);
    QVERIFY(!number.append(BSoapValue(BSoapQName("c"), 1)));
    QCOMPARE(number.type(), int(BSoapValue::Int));
    QCOMPARE(number.count(), 0);

    BSoapValue none;
    QVERIFY(none.append(BSoapValue(BSoapQName("c"), 1)));
    QCOMPARE(none.type(), int(BSoapValue::Struct));
    QCOMPARE(none.count(), 1);

    BSoapValue text(BSoapQName("t"), QStringLiteral("x"));
    QVERIFY(!text.append(BSoapStruct(BSoapQName("c"))));
}

void TestBSoapValue::arrayRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isText");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("same name and type") << "item" << false << true;
    QTest::newRow("other type") << "item" << true << false;
    QTest::newRow("other name") << "other" << false << false;
}

void TestBSoapValue::arrayRules()
{
    QFETCH(QString, name);
    QFETCH(bool, isText);
    QFETCH(bool, accepted);

    BSoapValue array(BSoapValue::Array, BSoapQName("list"), QVariant());
    // The first item sets what the array takes. A later child needs the same name and type, so a
    // String item or an Int with another name is refused and the count stays at 1.
    QVERIFY(array.append(BSoapValue(BSoapQName("item"), 1)));
    const BSoapValue child =
        isText ? BSoapValue(BSoapQName(name), QStringLiteral("2")) : BSoapValue(BSoapQName(name), 2);
    QCOMPARE(array.append(child), accepted);
    QCOMPARE(array.count(), accepted ? 2 : 1);
    QVERIFY(array.isArray());
}

void TestBSoapValue::setTyping_data()
{
    // Expected type after set(): bool, double and even non-numeric text map to Int, a null string
    // to Null, a 64-bit value to LongLong, and a value with no conversion to Invalid.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<BSoapValue::ValueType>("type");

    QTest::newRow("bool is typed int") << QVariant(true) << BSoapValue::Int;
    QTest::newRow("int") << QVariant(7) << BSoapValue::Int;
    QTest::newRow("64-bit") << QVariant(qint64(1) << 40) << BSoapValue::LongLong;
    QTest::newRow("text converts to int") << QVariant(QStringLiteral("abc")) << BSoapValue::Int;
    QTest::newRow("null text") << QVariant(QString()) << BSoapValue::Null;
    QTest::newRow("double") << QVariant(1.5) << BSoapValue::Int;
    QTest::newRow("no conversion") << QVariant(QPoint(1, 2)) << BSoapValue::Invalid;
}

void TestBSoapValue::setTyping()
{
    QFETCH(QVariant, value);
    QFETCH(BSoapValue::ValueType, type);

    BSoapValue v;
    v.set(value);
    QCOMPARE(v.type(), int(type));
    // value() returns the QVariant as it was given, so only type() shows the mapping.
    QCOMPARE(v.value(), value);
}

// Setting a BSoapValueList turns a scalar into a Struct holding those children and clears its own
// value.
void TestBSoapValue::setValueList()
{
    BSoapValue v(BSoapQName("v"), 3);
    const BSoapValueList list{BSoapValue(BSoapQName("a"), 1), BSoapValue(BSoapQName("b"), 2)};
    v.set(QVariant::fromValue(list));
    QVERIFY(v.isStruct());
    QCOMPARE(v.count(), 2);
    QVERIFY(!v.value().isValid());
    QCOMPARE(v["b"].toInt(), 2);
}

// Setting a scalar value on a Struct drops its children and retypes it.
void TestBSoapValue::setOnStructDropsChildren()
{
    BSoapStruct s(BSoapQName("s"));
    s.arg("a", 1);
    s.set(QVariant(5));
    QCOMPARE(s.type(), int(BSoapValue::Int));
    QCOMPARE(s.count(), 0);
    QCOMPARE(s.toInt(), 5);
}

void TestBSoapValue::setChildByNameAndIndex()
{
    BSoapArgs args;
    args.arg("token", QStringLiteral("old"))->arg("n", 1);
    args.set(BSoapQName("token"), QStringLiteral("new"));
    QCOMPARE(args["token"].toString(), QStringLiteral("new"));
    // Setting a name that is absent neither adds a child nor changes the count.
    args.set(BSoapQName("absent"), QStringLiteral("x"));
    QCOMPARE(args.count(), 2);
    args.set(BSoapQName("n"), QVariant()); // invalid values are ignored
    QCOMPARE(args["n"].toInt(), 1);
    // Index 1 is n, the second child added. Indexes 2 and -1 are out of range and change nothing.
    args.set(1, 9);
    QCOMPARE(args["n"].toInt(), 9);
    args.set(2, 9);
    args.set(-1, 9);
    QCOMPARE(args.count(), 2);
}

// The bool constructor keeps the Bool type, unlike set(), which maps a bool to Int. A C string
// literal gives String. BSoapArgs is a Struct with a null name.
void TestBSoapValue::constructorsType()
{
    QCOMPARE(BSoapValue(BSoapQName("b"), true).type(), int(BSoapValue::Bool));
    QCOMPARE(BSoapValue(BSoapQName("s"), QStringLiteral("x")).type(), int(BSoapValue::String));
    QCOMPARE(BSoapValue(BSoapQName("s"), "x").type(), int(BSoapValue::String));
    QCOMPARE(BSoapValue(BSoapQName("i"), 1).type(), int(BSoapValue::Int));
    QCOMPARE(BSoapValue(BSoapQName("l"), qint64(1)).type(), int(BSoapValue::LongLong));
    QCOMPARE(BSoapArgs().type(), int(BSoapValue::Struct));
    QVERIFY(BSoapArgs().name().name().isNull());
    QCOMPARE(BSoapStruct(BSoapQName("s")).type(), int(BSoapValue::Struct));
    const BSoapNull null(BSoapQName("n"));
    QVERIFY(null.isNullValue());
    QVERIFY(!null.value().isValid());
    QCOMPARE(BSoapValue(BSoapValue::Empty).type(), int(BSoapValue::Empty));
}

void TestBSoapValue::int64Value_data()
{
    // value<qint64>() returns a stored 64-bit number as it is and parses text as a whole number.
    // Text with trailing non-digits, such as 12ab, gives 0.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<qint64>("result");

    QTest::newRow("stored 64-bit") << QVariant(qint64(9000000000LL)) << qint64(9000000000LL);
    QTest::newRow("text") << QVariant(QStringLiteral("9000000001")) << qint64(9000000001LL);
    QTest::newRow("not a number") << QVariant(QStringLiteral("12ab")) << qint64(0);
    QTest::newRow("int") << QVariant(12) << qint64(12);
}

void TestBSoapValue::int64Value()
{
    QFETCH(QVariant, value);
    QFETCH(qint64, result);

    BSoapValue v;
    v.set(value);
    QCOMPARE(v.value<qint64>(), result);
}

// A copied handle shares its record, so writes through b, including adding y, show in a. Neither
// handle is detached while they share.
void TestBSoapValue::explicitSharing()
{
    BSoapArgs a;
    a.arg("x", 1);
    BSoapValue b = a;
    QVERIFY(!b.isDetached());
    b.set(BSoapQName("x"), 2);
    b.arg("y", 3);
    QCOMPARE(a["x"].toInt(), 2);
    QCOMPARE(a.count(), 2);

    // A child held by a parent is the same record as the handle it came from.
    BSoapStruct child(BSoapQName("c"));
    BSoapArgs parent;
    parent.append(child);
    // A child added after the append still shows through the parent, so append() keeps the same
    // record, not a copy.
    child.arg("late", 1);
    QCOMPARE(parent["c"]["late"].toInt(), 1);
}

// With implicit sharing on, the first write through b copies the record. a keeps x=1 and one
// child, b has x=2 and two children, and each then holds its own record.
void TestBSoapValue::implicitSharingCopyOnWrite()
{
    BSoapArgs a;
    a.arg("x", 1);
    a.setImplictSharing(true);
    BSoapValue b = a;
    b.set(BSoapQName("x"), 2);
    b.arg("y", 3);
    QCOMPARE(a["x"].toInt(), 1);
    QCOMPARE(a.count(), 1);
    QCOMPARE(b["x"].toInt(), 2);
    QCOMPARE(b.count(), 2);
    QVERIFY(a.isDetached());
    QVERIFY(b.isDetached());
}

void TestBSoapValue::implicitSharingReachesDescendants()
{
    BSoapArgs a;
    BSoapStruct inner(BSoapQName("inner"));
    inner.arg("leaf", 1);
    a.append(inner);
    a.setImplictSharing(true);
    QVERIFY(a.implicitSharing());
    QVERIFY(a["inner"].implicitSharing());
    QVERIFY(a["inner"]["leaf"].implicitSharing());
    // The caller's handle was detached from the tree when the flag changed.
    inner.arg("after", 2);
    QCOMPARE(a["inner"].count(), 1);

    // A handle taken out of the tree also copies on write, so setting it to 5 leaves the tree's
    // leaf at 1.
    BSoapValue leaf = a["inner"]["leaf"];
    leaf.set(5);
    QCOMPARE(a["inner"]["leaf"].toInt(), 1);
}

// append() gives a child the parent's flag. The child added to a sharing parent gets it, and the
// same child added to a plain parent loses it.
void TestBSoapValue::appendedChildTakesParentFlag()
{
    BSoapArgs parent;
    parent.setImplictSharing(true);
    parent.append(BSoapValue(BSoapQName("c"), 1));
    QVERIFY(parent["c"].implicitSharing());

    BSoapArgs plain;
    plain.append(parent["c"]);
    QVERIFY(!plain["c"].implicitSharing());
}

// detach() gives a handle copied from a message a new record that is still the message's private
// class, so the method name Auth survives. A plain BSoapArgs record reports BSoapValuePrivate.
void TestBSoapValue::detachKeepsRecordClass()
{
    BSoapMessage m;
    m.setMethod(QStringLiteral("Auth"), QStringLiteral("urn:n"));
    BSoapValue v = m;
    QCOMPARE(v.data_ptr()->whoAmI(), QStringLiteral("BSoapMessagePrivate"));
    v.detach();
    QVERIFY(v.data_ptr() != m.data_ptr());
    QCOMPARE(v.data_ptr()->whoAmI(), QStringLiteral("BSoapMessagePrivate"));
    QCOMPARE(v.name().name(), QStringLiteral("Auth"));
    QCOMPARE(BSoapArgs().data_ptr()->whoAmI(), QStringLiteral("BSoapValuePrivate"));
}

// The range-for visits every child, 1+2+3=6. value(i) is positional, while value(3), which is past
// the end, and value() with no index on a Struct are invalid. A scalar has no children to iterate
// or index.
void TestBSoapValue::iteration()
{
    BSoapArgs a;
    a.arg("a", 1)->arg("b", 2)->arg("c", 3);
    int sum = 0;
    for (const BSoapValue& c : a)
        sum += c.toInt();
    QCOMPARE(sum, 6);
    QCOMPARE(a.value(1).toInt(), 2);
    QVERIFY(!a.value(3).isValid());
    QVERIFY(!a.value().isValid());
    const BSoapValue scalar(BSoapQName("s"), 1);
    QVERIFY(scalar.begin() == scalar.end());
    QVERIFY(!scalar.variable(0).isValid());
}

// arg() returns the object it was called on, so calls chain. A qint64 argument stays LongLong, and
// on an invalid handle arg() first turns it into a Struct.
void TestBSoapValue::argChains()
{
    BSoapArgs a;
    BSoapArgs* same = a.arg("s", QStringLiteral("t"))->arg("i", 1)->arg("l", qint64(2))->arg("c", "lit");
    QCOMPARE(same, &a);
    QCOMPARE(a.count(), 4);
    QCOMPARE(a["l"].type(), int(BSoapValue::LongLong));
    QCOMPARE(a["c"].toString(), QStringLiteral("lit"));
    BSoapValue v;
    QCOMPARE(v.arg("x", 1), &v);
    QVERIFY(v.isStruct());
}

// Leaves are written in tree order, each followed by the separator, and nested structs are entered
// in place. token abc, then n 4, then s's flag 1 and bool true give abc;4;1;true;. A null handle
// gives an empty array.
void TestBSoapValue::soapTokenValue()
{
    BSoapArgs a;
    a.arg("token", QStringLiteral("abc"))->arg("n", 4);
    BSoapStruct s(BSoapQName("s"));
    s.arg("flag", 1);
    s.append(BSoapValue(BSoapQName("b"), true));
    a.append(s);
    QCOMPARE(a.soapTokenValue(";"), QByteArray("abc;4;1;true;"));
    QCOMPARE(BSoapValue().soapTokenValue(";"), QByteArray());
}

// With 9 as the limit argument, the first URI gets an empty but non-null prefix and the next eight
// get a to h. The tenth comes back as its own URI and is not registered. Asking again for urn:3
// returns the prefix it already has.
void TestBSoapValue::uriShorterPrefixes()
{
    BSoapUriShorter shorter(nullptr, 9);
    QStringList prefixes;
    for (int i = 0; i < 10; ++i)
        prefixes << shorter.shortcat(QStringLiteral("urn:%1").arg(i));
    QCOMPARE(prefixes, QStringList({QString(""), "a", "b", "c", "d", "e", "f", "g", "h", "urn:9"}));
    QVERIFY(!prefixes.first().isNull());
    QCOMPARE(shorter.shortcat(QStringLiteral("urn:3")), QStringLiteral("c"));
    QVERIFY(!shorter.isRegistered(QStringLiteral("urn:9")));
    QCOMPARE(shorter.uris().size(), 9);
}

void TestBSoapValue::printTree()
{
    BSoapArgs a;
    a.arg("token", QStringLiteral("t"));
    BSoapValue list(BSoapValue::Array, BSoapQName("list"), QVariant());
    list.append(BSoapValue(BSoapQName("item"), 1));
    a.append(list);
    a.append(BSoapNull(BSoapQName("none")));

    capturedLines.clear();
    // captureMessages is installed only around the print calls, and the previous handler is
    // restored before comparing.
    QtMessageHandler old = qInstallMessageHandler(captureMessages);
    a.printSoapValue(1);
    BSoapValue().printSoapValue(2);
    qInstallMessageHandler(old);
    // Indentation starts at the given level and adds one space per level down. The unnamed root
    // prints as " :", an array gets [], and a null value prints NULL after its name. A null handle
    // prints a single None line.
    QCOMPARE(capturedLines, QStringList({" :", "  token=t", "  list[]", "   item=1", "  noneNULL",
                                         "printSoapValue   None!"}));

    // QDebug of a null handle mentions d: NULL. For a message, it names the private class and
    // contains is: true.
    QString text;
    QDebug(&text) << BSoapValue();
    QVERIFY(text.contains(QLatin1String("d: NULL")));
    text.clear();
    QDebug(&text) << BSoapMessage();
    QVERIFY(text.contains(QLatin1String("\"BSoapMessagePrivate\"")));
    QVERIFY(text.contains(QLatin1String("is: true")));
}

// The three types are registered with QMetaType by name, and a BSoapArgs keeps its children
// through a round trip in a QVariant.
void TestBSoapValue::metaTypes()
{
    QVERIFY(QMetaType::type("BSoapArgs") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("BSoapValueList") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("BSoapMessage") != QMetaType::UnknownType);
    BSoapArgs a;
    a.arg("x", 1);
    const QVariant v = QVariant::fromValue(a);
    QCOMPARE(v.value<BSoapArgs>()["x"].toInt(), 1);
}

QTEST_GUILESS_MAIN(TestBSoapValue)
#include "tst_bsoapvalue.moc"
