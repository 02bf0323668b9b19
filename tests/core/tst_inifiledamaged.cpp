// Damaged settings and queue files: a value that does not decode is dropped
// with a warning, the rest of the file is read, and nothing takes the
// program down. Runs with a GUI application, in which the toolkit's own
// reader would also hand painting types to their loaders.
#include "inicodec.h"
#include "inifile.h"

#include <QGuiApplication>
#include <QTimeZone>
#include <QtTest>

using IniFile::Ini;
using IniFile::IniCodec;

namespace {

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// Every byte as a "\x" escape: the form in which the writer puts binary
// payloads into a settings file.
QByteArray escaped(const QByteArray& payload)
{
    QByteArray out;
    for (const char c : payload)
        out += "\\x" + QByteArray::number(uchar(c), 16);
    return out;
}

// A text as the data stream holds it: its length in bytes, then UTF-16.
QByteArray utf16(const QString& text)
{
    QByteArray b = be32(quint32(text.size() * 2));
    for (const QChar c : text) {
        b += char(c.unicode() >> 8);
        b += char(c.unicode() & 0xff);
    }
    return b;
}

QByteArray variantLine(const QByteArray& payload)
{
    return "@Variant(" + escaped(payload) + ")";
}

QByteArray nestedLists(int depth)
{
    QByteArray p;
    for (int i = 0; i < depth; ++i)
        p += be32(9) + be32(1);
    return p + be32(2) + be32(7);
}

} // namespace

class TestIniFileDamaged : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir _dir;
    int _serial = 0;
    QString freshPath() { return _dir.filePath(QStringLiteral("d%1.ini").arg(++_serial)); }

    QString load(const QByteArray& value, Ini* ini)
    {
        const QString path = freshPath();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("[s]\nbefore=1\nk=" + value + "\nafter=2\n") < 0)
            return QString();
        f.close();
        ini->setFileName(path);
        ini->load();
        return path;
    }

private slots:
    void damagedValueIsDropped_data()
    {
        QTest::addColumn<QByteArray>("value");
        const QByteArray huge = be32(0x7fffffff);
        // clang-format off
        QTest::newRow("list with a huge count") << variantLine(be32(9) + huge);
        QTest::newRow("text list with a huge count") << variantLine(be32(11) + huge);
        QTest::newRow("map with a huge count") << variantLine(be32(8) + huge);
        QTest::newRow("hash with a huge count") << variantLine(be32(28) + huge);
        QTest::newRow("huge count inside a list") << variantLine(be32(9) + be32(1) + be32(9) + huge);
        QTest::newRow("count just above the bytes left") << variantLine(be32(11) + be32(3) + be32(0) + be32(0));
        QTest::newRow("text longer than the payload") << variantLine(be32(10) + be32(1000) + "ab");
        QTest::newRow("text of odd length") << variantLine(be32(10) + be32(3) + "abc");
        QTest::newRow("truncated int") << variantLine(be32(2) + "\x01");
        QTest::newRow("polygon with stray bytes") << variantLine(be32(71) + be32(0x40000000) + QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
        QTest::newRow("polygon that fits") << variantLine(be32(71) + be32(1) + be32(1) + be32(2));
        QTest::newRow("color") << variantLine(be32(67) + QByteArray(11, '\x01'));
        QTest::newRow("pixmap") << variantLine(be32(65) + be32(0x7fffffff) + "junk");
        QTest::newRow("image") << variantLine(be32(70) + "junkjunk");
        QTest::newRow("cursor") << variantLine(be32(74) + be32(24) + "junk");
        QTest::newRow("region") << variantLine(be32(72) + be32(0x7fffffff));
        QTest::newRow("pointer type") << variantLine(be32(136) + be32(0));
        QTest::newRow("unknown type number") << variantLine(be32(999) + be32(0));
        QTest::newRow("unknown user type") << variantLine(be32(127) + be32(11) + QByteArray("NoSuchType", 11));
        QTest::newRow("user type named as a painting type") << variantLine(be32(127) + be32(9) + QByteArray("QPolygon", 9) + be32(0x7fffffff));
        QTest::newRow("user type name without its end") << variantLine(be32(127) + be32(0x7fffffff) + QByteArray("QString"));
        QTest::newRow("nesting too deep") << variantLine(nestedLists(200));
        QTest::newRow("empty payload") << QByteArray("@Variant()");
        QTest::newRow("date-time form of another type") << "@DateTime(" + escaped(be32(9) + "\0" + be32(5)) + ")";
        QTest::newRow("truncated date-time form") << "@DateTime(" + escaped(be32(16) + "\0" + be32(1)) + ")";
        QTest::newRow("date-time with an unknown time spec") << "@DateTime(" + escaped(be32(16) + QByteArray(1, '\0') + QByteArray(12, '\0') + "\x09") + ")";
        // A zone the system does not know: the toolkit reads it as a
        // date-time without a zone, which crashed the program when the file
        // was written back.
        const QByteArray dateTimeHead = be32(16) + QByteArray(1, '\0') + QByteArray(4, '\0') + be32(2459000) +
                                        be32(1000) + QByteArray(1, '\x03');
        QTest::newRow("date-time in an unknown zone") << "@DateTime(" + escaped(dateTimeHead + utf16("Nowhere/Land")) + ")";
        QTest::newRow("unknown zone inside a list") << "a, @DateTime(" + escaped(dateTimeHead + utf16("Nowhere/Land")) + ")";
        // Rectangles whose width or height leaves the integer range: writing
        // them back overflowed.
        QTest::newRow("streamed rectangle wider than the integer range") << variantLine(be32(19) + be32(0x87000000u) + be32(0) + be32(0x72000000u) + be32(5));
        QTest::newRow("streamed rectangle taller than the integer range") << variantLine(be32(19) + be32(0) + be32(0x80000000u) + be32(5) + be32(0x7fffffffu));
        QTest::newRow("rectangle reaching past the integer range") << QByteArray("@Rect(2000000000 0 2000000000 1)");
        QTest::newRow("rectangle reaching below the integer range") << QByteArray("@Rect(0 -2000000000 1 -2000000000)");
        QTest::newRow("damaged element of a list") << "a, " + variantLine(be32(9) + huge) + ", b";
        // clang-format on
    }

    void damagedValueIsDropped()
    {
        QFETCH(QByteArray, value);
        QTest::ignoreMessage(QtWarningMsg, "IniCodec: [s] k: damaged value dropped");
        Ini ini;
        QVERIFY(!load(value, &ini).isEmpty());
        QVERIFY(!ini.hasVariable("s", "k"));
        QCOMPARE(ini.getInt("s", "before", 0), 1);
        QCOMPARE(ini.getInt("s", "after", 0), 2);
    }

    // What the program writes still reads back, also when it nests.
    void soundPayloadsStillDecode_data()
    {
        QTest::addColumn<QVariant>("value");
        // The queue files' older date-time form keeps no offset from UTC.
        QTest::addColumn<bool>("queueFormToo");
        QVariant nested = 7;
        for (int i = 0; i < 20; ++i)
            nested = QVariantList{nested, i};
        // clang-format off
        QTest::newRow("lists nested twenty deep") << QVariant(QVariantMap{{"n", nested}}) << true;
        QTest::newRow("map of everything") << QVariant(QVariantMap{{"date", QDate(2020, 2, 29)}, {"time", QTime(1, 2, 3)}, {"when", QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)}, {"url", QUrl("http://h/p")}, {"f", 1.5f}, {"c", QChar(0x263A)}, {"r", QRectF(0.5, 1, 2, 3)}, {"l", QStringList{"x", "y"}}, {"b", QByteArray("\0\xff", 2)}, {"none", QVariant()}}) << true;
        QTest::newRow("hash") << QVariant(QVariantHash{{"a", 1}, {"b", QSizeF(1, 2)}}) << true;
        QTest::newRow("local date-time") << QVariant(QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::LocalTime)) << true;
        QTest::newRow("date-time with offset") << QVariant(QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600)) << false;
        QTest::newRow("date-time in a named zone") << QVariant(QDateTime(QDate(2021, 6, 1), QTime(12, 0), QTimeZone("UTC+02:00"))) << false;
        // clang-format on
    }

    void soundPayloadsStillDecode()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, queueFormToo);
        for (const IniCodec::Options options : {IniCodec::Options(), IniCodec::queueFileOptions()}) {
            if (options && !queueFormToo)
                continue;
            bool ok = false;
            const QVariant back = IniCodec::decodeValue(IniCodec::encodeValue(value, options), &ok);
            QVERIFY(ok);
            QCOMPARE(back, value);
        }
    }

    // Escapes take every digit that follows; past the largest code point the
    // value stops growing and reads as the replacement character.
    void longEscapes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        const QString replacement(QChar(QChar::ReplacementCharacter));
        // clang-format off
        QTest::newRow("short hex") << QByteArray("\\x41b") << QString(QChar(0x41b));
        QTest::newRow("hex ended by a blank") << QByteArray("\\x41 b") << QStringLiteral("A b");
        QTest::newRow("forty hex digits") << ("\\x" + QByteArray(40, 'f') + "\\n") << replacement + "\n";
        QTest::newRow("nine hex digits") << QByteArray("\\x100000041") << replacement;
        QTest::newRow("beyond the basic plane") << QByteArray("\\x1f600") << QString::fromUtf8("\xf0\x9f\x98\x80");
        QTest::newRow("largest code point") << QByteArray("\\x10ffff") << QString::fromUcs4(U"\U0010FFFF");
        QTest::newRow("one above") << QByteArray("\\x110000") << replacement;
        QTest::newRow("long octal") << ("\\" + QByteArray(30, '7') + "x") << replacement + "x";
        QTest::newRow("short octal") << QByteArray("\\101") << QStringLiteral("A");
        // clang-format on
    }

    void longEscapes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        bool ok = false;
        QCOMPARE(IniCodec::decodeValue(text, &ok).toString(), expected);
        QVERIFY(ok);
    }
};

QTEST_MAIN(TestIniFileDamaged)
#include "tst_inifiledamaged.moc"
