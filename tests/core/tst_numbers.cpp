/*
 * Tests the human-readable size formatting and the locale-to-text conversion hook, using Qt Test
 * rows that pair each input with its exact expected text. For numbers, rows set the unit,
 * separator and minimum power, including values that sit on a rounding or unit boundary and the
 * extreme values of int, qint64 and quint64. The int, qint64 and quint64 overloads must produce
 * the same text. For the conversion hook, registerBVariant and unregisterBVariant act as a counted
 * pair, and every test that registers also unregisters before its checks run.
 */
#include <QtTest>

#include <limits>

#include "bvariant.h"
#include "numbers.h"

class TestNumbers : public QObject
{
    Q_OBJECT
private slots:
    // Expected strings use '.' as the decimal point, so every test starts in the C locale.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // Runs after each test function, so the German default set in localeDecimalPoint cannot leak
    // into later rows.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void formatting_data();
    void formatting();
    void limits_data();
    void limits();
    void instancesAgree_data();
    void instancesAgree();
    void localeDecimalPoint();

    void plainToStringIgnoresLocale();
    void localeAsText();
    void otherVariantsUnchanged_data();
    void otherVariantsUnchanged();
};

namespace {
// A null QString and an empty one are passed separately: null asks for the default unit "B" or the
// default separator " ", while empty asks for none.
const QString null;
const QString empty = QStringLiteral("");
} // namespace

void TestNumbers::formatting_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("minPower");
    QTest::addColumn<QString>("expected");

    // Columns are value, unit, separator, minPower and expected text.
    QTest::newRow("zero") << qint64(0) << null << null << 0 << "0 B";
    QTest::newRow("below 1024") << qint64(1023) << null << null << 0 << "1023 B";
    QTest::newRow("1024") << qint64(1024) << null << null << 0 << "1.0 KB";
    QTest::newRow("1536") << qint64(1536) << null << null << 0 << "1.5 KB";
    // 1587 / 1024 ≈ 1.55, and the expected one-decimal text is 1.6.
    QTest::newRow("rounded up") << qint64(1587) << null << null << 0 << "1.6 KB";
    QTest::newRow("ten or more: no decimal") << qint64(10240) << null << null << 0 << "10 KB";
    QTest::newRow("1 MB") << qint64(1048576) << null << null << 0 << "1.0 MB";
    // Byte values up to 1023 stay plain, so 1048575 B (1023.999 KB) must move up to MB rather than
    // print as 1024 KB.
    QTest::newRow("just under 1 MB") << qint64(1048575) << null << null << 0 << "1.0 MB";
    // 1048474 / 1024 ≈ 1023.90 goes over to "1.0 MB", while the next row, 1048473 / 1024 ≈
    // 1023.899, stays at "1023 KB"; the boundary lies between these two values.
    QTest::newRow("1023.9 KB rounds over") << qint64(1048474) << null << null << 0 << "1.0 MB";
    QTest::newRow("1023 KB") << qint64(1048473) << null << null << 0 << "1023 KB";
    // minPower forces at least that many steps of 1024, so 500 B with power 1 becomes 500 / 1024 ≈
    // 0.49, printed as "0.5 KB".
    QTest::newRow("min power 1") << qint64(500) << null << null << 1 << "0.5 KB";
    QTest::newRow("min power 2") << qint64(500) << null << null << 2 << "0.0 MB";
    // Y is the eighth and last prefix, so a minimum power of 12 is clamped to it.
    QTest::newRow("min power beyond Y stops at Y") << qint64(5) << null << null << 12 << "0.0 YB";
    // An empty unit still keeps the prefix letter: 1536 gives "1.5K".
    QTest::newRow("empty unit and separator") << qint64(1536) << empty << empty << 0 << "1.5K";
    QTest::newRow("null unit, empty separator") << qint64(5) << null << empty << 0 << "5B";
    QTest::newRow("empty unit, null separator") << qint64(5) << empty << null << 0 << "5";
    QTest::newRow("own unit") << qint64(2048) << "B/s" << null << 0 << "2.0 KB/s";
    // A negative value stays in plain bytes when minPower is 0, even when its magnitude is 5000;
    // it is scaled only once minPower is at least 1.
    QTest::newRow("negative plain") << qint64(-5000) << null << null << 0 << "-5000 B";
    QTest::newRow("negative scaled") << qint64(-1536) << null << null << 1 << "-1.5 KB";
    QTest::newRow("negative below a unit") << qint64(-500) << null << null << 1 << "-0.5 KB";
}

void TestNumbers::formatting()
{
    QFETCH(qint64, value);
    QFETCH(QString, unit);
    QFETCH(QString, separator);
    QFETCH(int, minPower);
    QFETCH(QString, expected);
    QCOMPARE(humanReadableNumber(value, unit, separator, minPower), expected);
}

// Values at the ends of each type: no overflow on the way.
void TestNumbers::limits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Each text is built here, while the rows are being created; limits() only compares the
    // results.
    const int intMax = std::numeric_limits<int>::max();
    const qint64 int64Max = std::numeric_limits<qint64>::max();
    const quint64 uint64Max = std::numeric_limits<quint64>::max();
    // clang-format off
    QTest::newRow("int max") << humanReadableNumber(intMax) << "2.0 GB";
    QTest::newRow("int max - 50") << humanReadableNumber(intMax - 50) << "2.0 GB";
    QTest::newRow("int min") << humanReadableNumber(std::numeric_limits<int>::min()) << "-2147483648 B";
    // With minPower 1, int min is scaled: 2147483648 / 2^30 = 2, giving "-2.0 GB".
    QTest::newRow("int min scaled") << humanReadableNumber(std::numeric_limits<int>::min(), null, null, 1) << "-2.0 GB";
    QTest::newRow("qint64 max") << humanReadableNumber(int64Max) << "8.0 EB";
    QTest::newRow("qint64 max - 1") << humanReadableNumber(int64Max - 1) << "8.0 EB";
    QTest::newRow("qint64 min scaled") << humanReadableNumber(std::numeric_limits<qint64>::min(), null, null, 1) << "-8.0 EB";
    // 2^64 / 2^60 = 16, and values of 10 or more are printed without a decimal.
    QTest::newRow("quint64 max") << humanReadableNumber(uint64Max) << "16 EB";
    QTest::newRow("quint64 max - 101") << humanReadableNumber(uint64Max - 101) << "16 EB";
    // 2^64 / 2^80 is tiny, so forcing YB prints "0.0".
    QTest::newRow("quint64 max, min power 8") << humanReadableNumber(uint64Max, null, null, 8) << "0.0 YB";
    // 15 << 59 = 7.5 × 2^60, which is exactly 7.5 EB.
    QTest::newRow("quint64 7.5 EB") << humanReadableNumber(quint64(15) << 59) << "7.5 EB";
    // clang-format on
}

void TestNumbers::limits()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestNumbers::instancesAgree_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("minPower");
    // Values sit on the edges between plain and scaled output (1023/1024), between one decimal and
    // none (10239/10240) and between KB and MB (1048473/1048474); each one is paired with several
    // minimum powers.
    for (int value : {0, 1, 9, 1023, 1024, 1126, 10239, 10240, 1048473, 1048474, 123456789})
        for (int minPower : {0, 1, 3})
            QTest::addRow("%d/%d", value, minPower) << value << minPower;
}

void TestNumbers::instancesAgree()
{
    QFETCH(int, value);
    QFETCH(int, minPower);
    // The int overload is taken as the reference; the 64-bit signed and unsigned overloads must
    // match it for every non-negative int.
    const QString asInt = humanReadableNumber(value, null, null, minPower);
    QCOMPARE(humanReadableNumber(qint64(value), null, null, minPower), asInt);
    QCOMPARE(humanReadableNumber(quint64(value), null, null, minPower), asInt);
}

void TestNumbers::localeDecimalPoint()
{
    // A German default locale changes the decimal point to a comma but leaves the no-decimal form
    // unchanged.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(humanReadableNumber(1536), QStringLiteral("1,5 KB"));
    QCOMPARE(humanReadableNumber(15360), QStringLiteral("15 KB"));
}

// Qt 5 converts between two built-in variant types by its own table alone
// and refuses, at compile time, a converter registered for such a pair: so
// QVariant::toString() of a locale stays empty whatever the hook does, and
// readers go through BVariant::toString().
void TestNumbers::plainToStringIgnoresLocale()
{
    const QVariant locale = QLocale(QLocale::Polish, QLocale::Poland);
    BVariant::registerBVariant();
    // Both results are captured while the hook is registered, and the hook is unregistered before
    // the checks, because a failed QVERIFY returns early and would otherwise leave it registered
    // for later tests.
    const QString plain = locale.toString();
    const bool canConvert = locale.canConvert<QString>();
    BVariant::unregisterBVariant();
    QVERIFY(plain.isEmpty());
    QVERIFY(!canConvert);
}

void TestNumbers::localeAsText()
{
    const QVariant locale = QLocale(QLocale::Polish, QLocale::Poland);
    // Without a registration, BVariant::toString gives an empty text for a locale, the same as
    // QVariant::toString.
    QVERIFY(!BVariant::isRegistered());
    QCOMPARE(BVariant::toString(locale), QString());

    BVariant::registerBVariant();
    QCOMPARE(BVariant::toString(locale), QStringLiteral("pl_PL"));
    QCOMPARE(BVariant::toString(QVariant(QLocale::c())), QStringLiteral("C"));

    // A nested registration keeps the hook until the outer one ends.
    BVariant::registerBVariant();
    BVariant::unregisterBVariant();
    QVERIFY(BVariant::isRegistered());
    QCOMPARE(BVariant::toString(locale), QStringLiteral("pl_PL"));

    BVariant::unregisterBVariant();
    QVERIFY(!BVariant::isRegistered());
    QCOMPARE(BVariant::toString(locale), QString());
}

void TestNumbers::otherVariantsUnchanged_data()
{
    QTest::addColumn<QVariant>("value");
    // Rows cover the invalid, text, numeric, binary, date, list and geometry variant types; none
    // of them is a locale.
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("string") << QVariant(QStringLiteral("pl_PL"));
    QTest::newRow("int") << QVariant(42);
    QTest::newRow("double") << QVariant(1.5);
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("bytes") << QVariant(QByteArray("abc"));
    QTest::newRow("date") << QVariant(QDate(2026, 12, 14));
    QTest::newRow("list") << QVariant(QStringList{"a", "b"});
    QTest::newRow("size") << QVariant(QSize(3, 4));
}

void TestNumbers::otherVariantsUnchanged()
{
    QFETCH(QVariant, value);
    // The text is taken while the hook is registered and compared against QVariant::toString, so
    // the hook must leave every non-locale conversion exactly as Qt performs it.
    BVariant::registerBVariant();
    const QString text = BVariant::toString(value);
    BVariant::unregisterBVariant();
    QCOMPARE(text, value.toString());
}

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
