/*
 * Tests `Version`, which splits text into items (numbers, text runs and separators) and orders two
 * versions item by item. `ordering` checks both directions and the overload that takes a string.
 * `parsing` prints each item as position, length and value. `contains` tests whether one version
 * is a prefix of another. The remaining slots cover the text round trip, the free `compare` on
 * Latin-1 text and copy versus assignment.
 */
#include <QtTest>

#include "version.h"

class TestVersion : public QObject
{
    Q_OBJECT
private slots:
    void ordering_data();
    void ordering();
    void parsing_data();
    void parsing();
    void contains_data();
    void contains();
    void equalTexts();
    void latin1Compare();
    void assignment();
};

// expected: -1 left before right, 0 equal, 1 after.
void TestVersion::ordering_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("expected");

    // clang-format off
    QTest::newRow("numbers by value") << "1.10" << "1.9" << 1;
    QTest::newRow("more items after") << "1.0" << "1.0beta" << -1;
    QTest::newRow("text before separator") << "1.0beta" << "1.0.1" << -1;
    QTest::newRow("dash before dot") << "1.0-2" << "1.0.2" << -1;
    QTest::newRow("plus before dash") << "1+2" << "1-2" << -1;
    QTest::newRow("dot before colon") << "1.2" << "1:2" << -1;
    QTest::newRow("separator run length ignored") << "1..2" << "1.2" << 0;
    QTest::newRow("leading zeros ignored") << "01.2" << "1.2" << 0;
    QTest::newRow("case-sensitive text") << "Beta" << "beta" << -1;
    QTest::newRow("text by code units") << "1.0rc" << "1.0beta" << 1;
    QTest::newRow("number before text") << "1.0.5" << "1.0.x" << -1;
    QTest::newRow("number before separator") << "1.5" << "1.-" << -1;
    // Seventeen digits make a text item. A number sorts before text, so the left side is greater
    // despite the numbers involved.
    QTest::newRow("seventeen digits count as text") << "1.10000000000000000" << "1.9999999999999999" << 1;
    // Sixteen digits still parse as a number, so the two sides are compared by value.
    QTest::newRow("sixteen nines still a number") << "1.9999999999999999" << "1.9999999999999998" << 1;
    // Both runs are text, so they compare by code units: '2' comes after '1'.
    QTest::newRow("long runs compared as text") << "1.20000000000000000" << "1.100000000000000000000" << 1;
    // Both items are text: '9' (0x39) sorts before 'a' (0x61), giving -1.
    QTest::newRow("run too long for 64 bits") << "1.99999999999999999999999" << "1.abc" << -1;
    // Values above 32 bits must compare in full: 4294967297 is not confused with 1.
    QTest::newRow("beyond 32 bits") << "1" << "4294967297" << -1;
    QTest::newRow("beyond 32 bits low word") << "4294967296" << "1" << 1;
    QTest::newRow("empty before anything") << "" << "0" << -1;
    QTest::newRow("both empty") << "" << "" << 0;
    // The Arabic-Indic digits are read as the number 10, which sorts after 9.
    QTest::newRow("non-ASCII digits by value") << QString::fromUtf8("1.\u0661\u0660") << "1.9" << 1;
    // clang-format on
}

void TestVersion::ordering()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, expected);

    const Version a(left);
    const Version b(right);
    // `compare` may return any magnitude, so `qBound` clamps it to its sign. Swapping the sides
    // must flip that sign.
    QCOMPARE(qBound(-1, a.compare(b), 1), expected);
    QCOMPARE(qBound(-1, b.compare(a), 1), -expected);
    QCOMPARE(qBound(-1, a.compare(right), 1), expected);
}

void TestVersion::parsing_data()
{
    QTest::addColumn<QString>("text");
    // "position:length:value" for each item; value t = text, +N = separator.
    QTest::addColumn<QStringList>("items");

    // clang-format off
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("plain") << "1.10" << QStringList{"0:1:1", "1:1:+3", "2:2:10"};
    QTest::newRow("separator run") << "2..3" << QStringList{"0:1:2", "1:2:+3", "3:1:3"};
    QTest::newRow("mixed separators") << "1.-:+" << QStringList{"0:1:1", "1:1:+3", "2:1:+2", "3:1:+4", "4:1:+1"};
    // "beta" is one text item of length 4 at position 3, between the numbers 0 and 2.
    QTest::newRow("text between") << "1.0beta2" << QStringList{"0:1:1", "1:1:+3", "2:1:0", "3:4:t", "7:1:2"};
    QTest::newRow("text with blanks") << "v 1" << QStringList{"0:2:t", "2:1:1"};
    QTest::newRow("largest number") << "9999999999999999" << QStringList{"0:16:9999999999999999"};
    // Seventeen digits pass the largest number, so the whole run becomes one text item.
    QTest::newRow("too large") << "10000000000000000" << QStringList{"0:17:t"};
    QTest::newRow("far too large") << "123456789012345678901234567890" << QStringList{"0:30:t"};
    // The leading zeros are skipped before the size limit is applied, so twenty characters still
    // read as the number 1.
    QTest::newRow("zeros then digit") << "00000000000000000001" << QStringList{"0:20:1"};
    // clang-format on
}

void TestVersion::parsing()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);

    QStringList got;
    const Version version(text);
    for (const Version::VersionItem& item : version.items()) {
        QString value;
        // `valText` marks text. Values above it are separators offset by `valText`, and values
        // below it are numbers.
        if (item.value == Version::valText)
            value = QStringLiteral("t");
        else if (item.value > Version::valText)
            value = QStringLiteral("+%1").arg(item.value - Version::valText);
        else
            value = QString::number(item.value);
        got << QStringLiteral("%1:%2:%3").arg(item.position).arg(item.length).arg(value);
    }
    QCOMPARE(got, items);
}

void TestVersion::contains_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("expected");

    // clang-format off
    QTest::newRow("prefix") << "1.2" << "1.2.3" << true;
    QTest::newRow("longer") << "1.2.3" << "1.2" << false;
    QTest::newRow("itself") << "1.2.3" << "1.2.3" << true;
    QTest::newRow("empty contains all") << "" << "4.5" << true;
    // Separator runs and leading zeros are ignored, so "1..02" equals the first two items of
    // "1.2.7".
    QTest::newRow("equal by order") << "1..02" << "1.2.7" << true;
    QTest::newRow("differs") << "1.3" << "1.2.3" << false;
    QTest::newRow("text item differs") << "1.0a" << "1.0b" << false;
    // clang-format on
}

void TestVersion::contains()
{
    QFETCH(QString, version);
    QFETCH(QString, other);
    QFETCH(bool, expected);
    QCOMPARE(Version(version).contains(Version(other)), expected);
}

void TestVersion::equalTexts()
{
    const Version v(QStringLiteral("2.0.5"));
    QCOMPARE(v.compare(QStringLiteral("2.0.5")), 0);
    QCOMPARE(v.text(), QStringLiteral("2.0.5"));
    QCOMPARE(QString(v), QStringLiteral("2.0.5"));
}

void TestVersion::latin1Compare()
{
    const Version v(QStringLiteral("2.0.5"));
    // The free `compare` takes Latin-1 text on the left and follows the same rules, including
    // separator runs.
    QCOMPARE(compare("2.0.5", v), 0);
    QCOMPARE(compare("2..0.5", v), 0);
    QVERIFY(compare("2.0.4", v) < 0);
    QVERIFY(compare("2.0.5a", v) > 0);
}

void TestVersion::assignment()
{
    Version v(QStringLiteral("1.0"));
    const Version copy = v;
    v = QStringLiteral("1.0.1");
    // "1.0.1" has five items: 1, ".", 0, ".", 1. The copy keeps its own three items and its text.
    QCOMPARE(v.items().size(), 5);
    QVERIFY(v.compare(copy) > 0);
    QCOMPARE(copy.text(), QStringLiteral("1.0"));
    QCOMPARE(copy.items().size(), 3);
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
