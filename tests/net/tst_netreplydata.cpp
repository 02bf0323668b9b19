/*
 * Unit tests for NetReplyData, a handle to a shared key/value record. Copies and assignments share
 * one record, and equality, hashing and recordId go by record identity rather than contents. A
 * null handle answers defaults and stays null on reads and removes, while set() creates a record.
 * The typed getters fall back to a default only when a key is absent or its value cannot be
 * converted. Further tests cover the meta-type registration that QVariant and queued signals rely
 * on, and debugLines, whose dump masks tokens and URL secrets.
 */
#include "netreplydata.h"

#include <QObject>
#include <QSet>
#include <QtTest>

class TestNetReplyData : public QObject
{
    Q_OBJECT
private slots:
    void sharingIsExplicit();
    void identityNotContents();
    void hashKeyIsRecord();
    void typedGetters_data();
    void typedGetters();
    void latin1KeysForward();
    void abortedNotTimedOut_data();
    void abortedNotTimedOut();
    void copyFromPrefix();
    void removeOnNullCreatesNothing();
    void lifetimeAcrossCopies();
    void metaTypesRegistered();
    void queuedDeliveryKeepsRecord();
    void dumpFormatAndRedaction();
};

void TestNetReplyData::sharingIsExplicit()
{
    NetReplyData a;
    // Copying a null handle copies no record; the later set() creates one for a only.
    NetReplyData fromNull = a;
    a.set("k", 1);
    // The copy was taken while a had no record: it stays null.
    QVERIFY(fromNull.isNull());
    QVERIFY(a != fromNull);

    NetReplyData b;
    // Assignment shares a's record, so a change made through b is visible through a.
    b = a;
    b.set("x", QStringLiteral("y"));
    QCOMPARE(a.getString("x"), QStringLiteral("y"));
    QVERIFY(a == b);
    // set() never makes a private copy.
    NetReplyData c(a);
    c.set("k", 2);
    QCOMPARE(a.getInt("k"), 2);
}

void TestNetReplyData::identityNotContents()
{
    NetReplyData a, b;
    // Same contents in two records: the handles differ, and two null handles compare equal.
    a.set("k", 1);
    b.set("k", 1);
    QVERIFY(a != b);
    QVERIFY(NetReplyData() == NetReplyData());
}

void TestNetReplyData::hashKeyIsRecord()
{
    NetReplyData a, b;
    a.set("k", 1);
    b.set("k", 1);
    QSet<NetReplyData> set;
    // NetReplyData(a) shares a's record, so the set holds two entries, one per record.
    set << a << b << NetReplyData(a);
    QCOMPARE(set.size(), 2);
    QVERIFY(set.contains(a));
    // The id of the null handle is 0, the same value the dump header prints.
    QCOMPARE(NetReplyData().recordId(), quintptr(0));
}

void TestNetReplyData::typedGetters_data()
{
    QTest::addColumn<QVariant>("value"); // invalid: key absent
    QTest::addColumn<int>("asInt");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<QString>("asString");
    QTest::addColumn<qlonglong>("asLong");

    // clang-format off
    QTest::newRow("absent") << QVariant() << -7 << true << "def" << qlonglong(-9);
    QTest::newRow("text 12") << QVariant(QStringLiteral("12")) << 12 << true << "12" << qlonglong(12);
    // Converts but does not parse: the conversion's own result, not the default.
    QTest::newRow("text abc") << QVariant(QStringLiteral("abc")) << 0 << true << "abc" << qlonglong(0);
    QTest::newRow("false") << QVariant(false) << 0 << false << "false" << qlonglong(0);
    // The int column holds the same cast of the value, so the row accepts whatever the int
    // conversion yields for a value beyond the int range.
    QTest::newRow("big") << QVariant(qlonglong(5000000000LL)) << int(qlonglong(5000000000LL)) << true << "5000000000" << qlonglong(5000000000LL);
    // A value that converts to none of them answers the defaults.
    QTest::newRow("list") << QVariant(QVariantList{1, 2}) << -7 << true << "def" << qlonglong(-9);
    // clang-format on
}

void TestNetReplyData::typedGetters()
{
    QFETCH(QVariant, value);
    QFETCH(int, asInt);
    QFETCH(bool, asBool);
    QFETCH(QString, asString);
    QFETCH(qlonglong, asLong);
    NetReplyData r;
    // A second key makes the record exist, so the "absent" row tests a missing key rather than a
    // null handle.
    r.set("other", 1);
    if (value.isValid())
        r.set("k", value);
    QCOMPARE(r.getInt("k", -7), asInt);
    QCOMPARE(r.getBool("k", true), asBool);
    QCOMPARE(r.getString("k", QStringLiteral("def")), asString);
    QCOMPARE(r.getLongLong(QStringLiteral("k"), -9), qint64(asLong));
    QCOMPARE(r.contains("k"), value.isValid());
    QCOMPARE(r.get("k").isValid(), value.isValid());
}

void TestNetReplyData::latin1KeysForward()
{
    NetReplyData r;
    r.set(QStringLiteral("soap:method"), QStringLiteral("Login"));
    QCOMPARE(r.getString("soap:method"), QStringLiteral("Login"));
    QVERIFY(r.contains("soap:method"));
    QVERIFY(r.remove("soap:method"));
    QVERIFY(!r.remove("soap:method"));
    QVERIFY(!r.contains(QStringLiteral("soap:method")));
    // A null handle answers defaults.
    NetReplyData n;
    QCOMPARE(n.getInt("x", 5), 5);
    QVERIFY(!n.get(QStringLiteral("x")).isValid());
}

void TestNetReplyData::abortedNotTimedOut_data()
{
    // -1 leaves the flag unset, 0 sets it false and 1 sets it true.
    QTest::addColumn<int>("abort"); // -1 unset
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("aborted");
    QTest::newRow("nothing set") << -1 << -1 << false;
    QTest::newRow("aborted") << 1 << -1 << true;
    QTest::newRow("aborted, timeout false") << 1 << 0 << true;
    // Aborted and timed out together does not count as aborted; only an abort without a true
    // timeout does.
    QTest::newRow("timed out") << 1 << 1 << false;
    QTest::newRow("abort false") << 0 << -1 << false;
}

void TestNetReplyData::abortedNotTimedOut()
{
    QFETCH(int, abort);
    QFETCH(int, timeout);
    QFETCH(bool, aborted);
    NetReplyData r;
    // setSending is written as the ":sending" key, which the test reads back with getBool.
    r.setSending(true);
    if (abort >= 0)
        r.setAborted(abort);
    if (timeout >= 0)
        r.setTimeouted(timeout);
    QCOMPARE(r.isAborted(), aborted);
    QCOMPARE(r.getBool(":sending"), true);
    QVERIFY(!NetReplyData().isAborted());
}

void TestNetReplyData::copyFromPrefix()
{
    NetReplyData src;
    src.set("kiv:a", 1);
    src.set("kiv:b", 2);
    src.set("KIV:action", QStringLiteral("x"));
    src.set(":messageId", 9);

    NetReplyData dst;
    dst.set("kiv:a", 100);
    // With the overwrite flag off, a key that already exists in the target keeps its value; only
    // the missing "kiv:b" is added.
    dst.copyFrom(src, QStringLiteral("kiv:"), false);
    QCOMPARE(dst.getInt("kiv:a"), 100);
    QCOMPARE(dst.getInt("kiv:b"), 2);
    QVERIFY(!dst.contains("KIV:action")); // prefixes compare with case
    QVERIFY(!dst.contains(":messageId"));

    // With the overwrite flag on, the source value 1 replaces 100.
    dst.copyFrom(src, QStringLiteral("kiv:"), true);
    QCOMPARE(dst.getInt("kiv:a"), 1);

    // Into a null handle: creates a record of its own, the source is untouched.
    NetReplyData fresh;
    fresh.copyFrom(src, QStringLiteral(":"), true);
    QCOMPARE(fresh.getInt(":messageId"), 9);
    QVERIFY(fresh != src);
    fresh.set(":messageId", 10);
    QCOMPARE(src.getInt(":messageId"), 9);

    // From a null handle: nothing, and no record appears.
    NetReplyData none;
    none.copyFrom(NetReplyData(), QString(), true);
    QVERIFY(none.isNull());
}

void TestNetReplyData::removeOnNullCreatesNothing()
{
    NetReplyData r;
    QVERIFY(!r.remove("x"));
    QVERIFY(r.isNull());
    QVERIFY(r.keys().isEmpty());
}

void TestNetReplyData::lifetimeAcrossCopies()
{
    // The record outlives the deleted handle it was made through, because b still shares it.
    auto* a = new NetReplyData;
    a->set("k", 1);
    NetReplyData b = *a;
    delete a;
    QCOMPARE(b.getInt("k"), 1);
    // Moving leaves the source handle null, and the target keeps the record.
    NetReplyData c = std::move(b);
    QVERIFY(b.isNull());
    QCOMPARE(c.getInt("k"), 1);
    c = c; // self-assignment keeps the record
    QCOMPARE(c.getInt("k"), 1);
}

void TestNetReplyData::metaTypesRegistered()
{
    QVERIFY(netReplyDataMetaTypeRegistered);
    QVERIFY(QMetaType::type("NetReplyData") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("NetReplyDataList") != QMetaType::UnknownType);
    NetReplyData r;
    r.set("k", 3);
    const QVariant v = QVariant::fromValue(r);
    // A round trip through QVariant returns a handle to the same record, not a copy of it.
    QVERIFY(v.value<NetReplyData>() == r);

    QObject o;
    o.setProperty("request", v);
    QCOMPARE(o.property("request").value<NetReplyData>().getInt("k"), 3);
}

class Relay : public QObject
{
    Q_OBJECT
signals:
    // Both arguments are passed by value, so a queued connection has to copy them through their
    // registered meta types.
    void reply(NetReplyData data, NetReplyDataList list);
};

void TestNetReplyData::queuedDeliveryKeepsRecord()
{
    Relay relay;
    NetReplyData got;
    int listSize = -1;
    QObject receiver;
    connect(
        &relay, &Relay::reply, &receiver,
        [&](NetReplyData d, NetReplyDataList l) {
            got = d;
            listSize = l.size();
        },
        Qt::QueuedConnection);
    NetReplyData r;
    r.set("k", 1);
    emit relay.reply(r, NetReplyDataList{r, NetReplyData()});
    // QTRY_COMPARE runs the event loop, which delivers the queued call.
    QTRY_COMPARE(listSize, 2);
    QVERIFY(got == r);
}

void TestNetReplyData::dumpFormatAndRedaction()
{
    QStringList nullLines = NetReplyData().debugLines();
    // A null handle dumps as a header with id 0 and a time stamp, followed by the line "  null".
    QCOMPARE(nullLines.size(), 2);
    QVERIFY(QRegularExpression(QStringLiteral("^  -- NetReplyData#0  \\(@ \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\)$"))
                .match(nullLines.at(0))
                .hasMatch());
    QCOMPARE(nullLines.at(1), QStringLiteral("  null"));

    NetReplyData r;
    QObject obj;
    r.set(":messageId", 42);
    r.set("kiv:token", QStringLiteral("s3cret-token"));
    r.set("soap:message", QStringLiteral("<env><token>abc123</token><name>bob</name></env>"));
    r.set("KIV:url", QStringLiteral("http://h/x?t=zz9&id=4"));
    r.set("KIV:netFile", QVariant::fromValue(&obj));
    const QStringList lines = r.debugLines();
    // Six lines: the header and one line for each of the five keys.
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("  -- NetReplyData#%1  (@ ").arg(r.recordId())));
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("  :messageId          : 42")), qPrintable(all));
    // Neither the token key's value nor the token inside the message XML may appear, while the
    // rest of the XML stays readable.
    QVERIFY(!all.contains(QLatin1String("s3cret")));
    QVERIFY(!all.contains(QLatin1String("abc123")));
    // In the URL, only the t parameter is masked; id=4 is kept.
    QVERIFY(!all.contains(QLatin1String("zz9")));
    QVERIFY(all.contains(QLatin1String("<name>bob</name>")));
    QVERIFY(all.contains(QLatin1String("id=4")));
    // A QObject pointer is printed as hexadecimal, zero-padded to at least 8 digits.
    const QString ptr =
        QStringLiteral("  KIV:netFile         : %1").arg(quintptr(&obj), 8, 16, QLatin1Char('0'));
    QVERIFY2(lines.contains(ptr), qPrintable(all));

    // The stream operator writes the same dump and hands the stream back.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("NetReplyData#")));
    QTest::ignoreMessage(QtDebugMsg, "  null");
    qDebug() << NetReplyData();
}

QTEST_GUILESS_MAIN(TestNetReplyData)
#include "tst_netreplydata.moc"
