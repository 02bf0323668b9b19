/*
 * Checks that the Ini class reads and writes the same INI dialect as QSettings. Data-driven tests
 * do three things: write one value with both writers and compare the file bytes, feed hand-made
 * texts to both readers and compare what each gets, and round-trip odd names and values through
 * Ini alone. Both readers' results are flattened into a section → key → variant map. The maps are
 * compared through each variant's QDataStream bytes, so differing types count as a mismatch. Every
 * test writes to its own fresh path inside one temporary directory.
 */
#include <QtTest>

#include "inicodec.h"
#include "inifile.h"
#include "testfiles.h"

using IniFile::Ini;

// The settings files must stay in the INI dialect of Qt's settings class:
// files written by it (or by hand) read the same, and our files are
// byte-identical to what it writes wherever it keeps the names and values.

namespace {

using Content = QMap<QString, QMap<QString, QVariant>>;

// A strict variant comparison: type, value, and null-ness of texts.
QByteArray streamed(const QVariant& v)
{
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    // Pinning the stream version keeps the bytes for a given variant fixed, whatever the running
    // library's default version is.
    s.setVersion(QDataStream::Qt_5_15);
    s << v;
    return b;
}

// Builds a failure message with one line per key, "[section] key = hex (TypeName)", using the hex
// of the streamed form so invisible characters and type differences show.
QString describe(const Content& c)
{
    QString out;
    for (auto s = c.constBegin(); s != c.constEnd(); ++s)
        for (auto k = s->constBegin(); k != s->constEnd(); ++k)
            out += QStringLiteral("[%1] %2 = %3 (%4)\n")
                       .arg(s.key(), k.key(), QString::fromLatin1(streamed(*k).toHex()),
                            QString::fromLatin1(k->typeName()));
    return out;
}

// QMap::keys() is sorted, so comparing the key lists checks that both sides hold the same
// sections, regardless of insertion order.
bool same(const Content& a, const Content& b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto s = a.constBegin(); s != a.constEnd(); ++s) {
        // Operator [] on a const map returns a value and inserts nothing; the section is known to
        // exist because the key lists already matched.
        const auto& other = b[s.key()];
        if (s->keys() != other.keys())
            return false;
        for (auto k = s->constBegin(); k != s->constEnd(); ++k)
            if (streamed(*k) != streamed(other.value(k.key())))
                return false;
    }
    return true;
}

// Sections with no values are skipped. readWithQSettings likewise creates a section only when it
// stores a key, so an empty header reads as absent on both sides.
Content contentOf(const Ini& ini)
{
    Content c;
    for (const QString& s : ini.sectionsNames()) {
        // Names come from sectionsNames(), so getSection is expected to find each one.
        const auto* sect = ini.getSection(s);
        if (sect->isEmpty())
            continue;
        for (auto it = sect->values().constBegin(); it != sect->values().constEnd(); ++it)
            c[s][it.key()] = it.value();
    }
    return c;
}

Content readWithQSettings(const QString& path, QSettings::Status* status = nullptr)
{
    QSettings qs(path, QSettings::IniFormat);
    // UTF-8 is set so that non-ASCII names and values decode the same way the Ini codec writes
    // them.
    qs.setIniCodec("UTF-8");
    Content c;
    // Only child groups are visited. Keys under a [General] header are top-level keys to
    // QSettings, so they never reach the map, as in the "top level left out" row.
    for (const QString& g : qs.childGroups()) {
        qs.beginGroup(g);
        for (const QString& k : qs.allKeys()) {
            // A stored invalid value ("@Invalid()") removes the key for us.
            const QVariant v = qs.value(k);
            if (v.isValid())
                c[g][k] = v;
        }
        qs.endGroup();
    }
    // The status is taken after every value has been read, so it reflects the whole parse.
    if (status)
        *status = qs.status();
    return c;
}

using TestFiles::readAll;
using TestFiles::writeAll;

} // namespace

class TestIniFileCodec : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir _dir;
    // Incremented before use, so the first path is f1.ini and no name is ever reused within the
    // run.
    int _serial = 0;
    // QSettings caches files by name within a process: every file is new.
    QString freshPath() { return _dir.filePath(QStringLiteral("f%1.ini").arg(++_serial)); }

private slots:
    // Every other test puts its files in this directory, so none can run without it.
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void bytesMatchQSettings_data()
    {
        // Each row stores one value under one section and key. The rows cover texts that need
        // quoting or escaping, numbers, binary data, geometry, lists, dates, and names with
        // blanks, slashes or non-ASCII characters.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");

        // clang-format off
        QTest::newRow("text") << "s" << "k" << QVariant("plain text");
        QTest::newRow("comma, semicolon and equals quote") << "s" << "k" << QVariant("a,b;c=d");
        QTest::newRow("blank at the ends") << "s" << "k" << QVariant(" padded ");
        QTest::newRow("leading @") << "s" << "k" << QVariant("@x");
        QTest::newRow("quotes and backslashes") << "s" << "k" << QVariant("say \"hi\" C:\\dir");
        QTest::newRow("control characters") << "s" << "k" << QVariant(QString("a\tb\nc\rd\x01" "e\x1f"));
        // The character after NUL is a hex digit, so the escape written for NUL must not merge
        // with the following "bc".
        QTest::newRow("NUL then hex digit") << "s" << "k" << QVariant(QString("a") + QChar(0) + "bc");
        QTest::newRow("non-ASCII") << "s" << "k" << QVariant(QString::fromUtf8("zażółć gęślą jaźń €"));
        QTest::newRow("DEL") << "s" << "k" << QVariant(QString("a\x7f" "b"));
        QTest::newRow("int") << "s" << "k" << QVariant(-42);
        QTest::newRow("qint64") << "s" << "k" << QVariant(qint64(5000000000LL));
        QTest::newRow("double") << "s" << "k" << QVariant(0.1);
        QTest::newRow("bool") << "s" << "k" << QVariant(true);
        QTest::newRow("byte array") << "s" << "k" << QVariant(QByteArray("\x00\x01\x7f\x80\xff;a,\"b\\", 11));
        QTest::newRow("rect") << "s" << "k" << QVariant(QRect(1, -2, 30, 40));
        QTest::newRow("size") << "s" << "k" << QVariant(QSize(1280, 1024));
        QTest::newRow("point") << "s" << "k" << QVariant(QPoint(-3, 4));
        QTest::newRow("string list") << "s" << "k" << QVariant(QStringList{"a", "@b", "c d ", "e,f"});
        QTest::newRow("one-item list") << "s" << "k" << QVariant(QStringList{"only"});
        QTest::newRow("empty list") << "s" << "k" << QVariant(QStringList());
        QTest::newRow("variant list") << "s" << "k" << QVariant(QVariantList{1, QString("x"), QSize(1, 2)});
        QTest::newRow("date-time") << "s" << "k" << QVariant(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
        QTest::newRow("date") << "s" << "k" << QVariant(QDate(2021, 12, 31));
        QTest::newRow("float") << "s" << "k" << QVariant(1.5f);
        QTest::newRow("key with blank and non-ASCII") << "s" << QString::fromUtf8("a key ключ") << QVariant(1);
        // QSettings reads the slash as a group separator while Ini keeps "a/b" as one key name,
        // yet the written bytes must still agree.
        QTest::newRow("key with slash") << "s" << "a/b" << QVariant(1);
        QTest::newRow("section with blank") << "my section" << "k" << QVariant(1);
        // clang-format on
    }

    void bytesMatchQSettings()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QVariant, value);

        const QString ours = freshPath();
        Ini ini;
        ini.setFileName(ours);
        ini.set(section, key, value);
        // A second section, with keys given out of alphabetical order, makes the comparison cover
        // the order in which each writer lays out sections and keys.
        ini.set("another", "x", "1");
        ini.set("another", "a", "2");
        QVERIFY(ini.forceWrite());

        const QString theirs = freshPath();
        {
            // The inner scope destroys the QSettings object, which writes the file before the
            // comparison reads it.
            QSettings qs(theirs, QSettings::IniFormat);
            qs.setIniCodec("UTF-8");
            // QSettings addresses a key inside a group as "group/key".
            qs.setValue(section + "/" + key, value);
            qs.setValue("another/x", "1");
            qs.setValue("another/a", "2");
        }
        QCOMPARE(readAll(ours), readAll(theirs));
    }

    // Hand-written and odd files read exactly as QSettings reads them.
    void readsLikeQSettings_data()
    {
        // Each row is raw file content, written as-is and then parsed by both readers.
        QTest::addColumn<QByteArray>("text");

        // clang-format off
        QTest::newRow("comments") << QByteArray("; head\n[s]\n;x=1\na=1 ; tail\n  b = \"c;d\" \n");
        QTest::newRow("hash is no comment") << QByteArray("[s]\n#c=1\n");
        QTest::newRow("continued line") << QByteArray("[s]\na=one\\\ntwo\nb=x\n");
        QTest::newRow("quoted newline") << QByteArray("[s]\na=\"x\ny\"\n");
        QTest::newRow("repeated section and key") << QByteArray("[s]\na=1\nb=1\n[t]\nc=1\n[s]\na=2\n");
        // QSettings reads such a file but reports a format error for the mark.
        QTest::newRow("byte-order mark, CR LF") << QByteArray("\xef\xbb\xbf[s]\r\na=1\r\nb=2\r\n");
        QTest::newRow("top level left out") << QByteArray("x=0\n[General]\ny=1\n[s]\na=1\n");
        QTest::newRow("header without bracket") << QByteArray("[s]\na=1\n[t\nb=2\n");
        QTest::newRow("line without equals") << QByteArray("[s]\ngarbage\na=1\n");
        QTest::newRow("geometry forms") << QByteArray("[s]\nr=@Rect(1 2 3 4)\nr3=@Rect(1 2 3)\np=@Point(1 2)\nz=@Size(3 4)\nz1=@Size(3)\n");
        QTest::newRow("special forms") << QByteArray("[s]\ni=@Invalid()\nat=@@x\nb=@ByteArray(a\\0b)\nv=@Variant(\\0\\0\\0\\x87?\\xc0\\0\\0)\nstr=@String(a\\0\\x62)\nplain=@other\n");
        QTest::newRow("lists") << QByteArray("[s]\nl=a, b ,c\nq=\"a, b\", c\nempty=a,,b\ntrail=a,\nat=@@a, b\nvar=@Size(1 2), x\n");
        QTest::newRow("escapes") << QByteArray("[s]\na=\\x41\\101\\n\\t\\\"\\\\\\?\\q\nb=\\x\nc=\\x4g\n");
        QTest::newRow("empty values") << QByteArray("[s]\na=\nb=\"\"\nc=  \n");
        QTest::newRow("escaped names") << QByteArray("[s%20t]\n%41b=1\nx%U0444=2\nc\\d=3\n");
        QTest::newRow("%general") << QByteArray("[%general]\na=1\n[%47ENERAL]\nb=2\n");
        QTest::newRow("UTF-8 value") << QByteArray("[s]\na=\xc5\xbc\xc3\xb3\xc5\x82w\n");
        QTest::newRow("blanks around equals") << QByteArray("[s]\n  a \t=  1  \nb=x=y\n");
        QTest::newRow("empty file") << QByteArray("");
        // clang-format on
    }

    void readsLikeQSettings()
    {
        QFETCH(QByteArray, text);
        const QString path = freshPath();
        // Bytes are written verbatim, so byte-order marks, CR LF endings and invalid syntax reach
        // both parsers unchanged.
        QVERIFY(writeAll(path, text));

        QSettings::Status status;
        const Content theirs = readWithQSettings(path, &status);
        Ini ini;
        ini.setFileName(path);
        // The load result is checked against QSettings' status below, so a damaged file must fail
        // in Ini exactly when it fails in QSettings.
        const bool ok = ini.load();
        const Content ours = contentOf(ini);
        // On a mismatch, both maps are printed in the hex-and-type form built by describe.
        QVERIFY2(same(ours, theirs), qPrintable("ours:\n" + describe(ours) + "theirs:\n" + describe(theirs)));
        const bool byteOrderMark = text.startsWith("\xef\xbb\xbf");
        // Success must match QSettings reporting no error. A file starting with a byte-order mark
        // must still load, even though QSettings flags it.
        QCOMPARE(ok, status == QSettings::NoError || byteOrderMark);
    }

    // Names that QSettings' key model cannot keep come back exactly.
    void namesSurvive_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");

        // Every spelling of "General", plain and %-prefixed, is tried, since QSettings gives these
        // names special handling when mapping sections to groups.
        for (const char* s : {"GENERAL", "General", "general", "gEnErAl", "%General", "%general"})
            QTest::addRow("section %s", s) << QString(s) << "k";
        // clang-format off
        QTest::newRow("section with slash") << "a/b" << "k";
        QTest::newRow("section with backslash") << "a\\b" << "k";
        QTest::newRow("section with brackets") << "[x]" << "k";
        QTest::newRow("section with semicolon") << ";x" << "k";
        QTest::newRow("section with blanks") << " x " << "k";
        QTest::newRow("section non-ASCII") << QString::fromUtf8("ключ😀") << "k";
        QTest::newRow("key with slash") << "s" << "a/b";
        QTest::newRow("key with double slash") << "s" << "a//b";
        QTest::newRow("key with leading slash") << "s" << "/a";
        QTest::newRow("key with trailing slash") << "s" << "a/";
        QTest::newRow("key with backslash") << "s" << "a\\b";
        QTest::newRow("key General") << "s" << "General";
        QTest::newRow("key equals") << "s" << "a=b";
        QTest::newRow("key semicolon") << "s" << ";a";
        QTest::newRow("key hash") << "s" << "#a";
        QTest::newRow("key quotes") << "s" << "\"q\"";
        QTest::newRow("key brackets") << "s" << "[k]";
        QTest::newRow("key blanks") << "s" << " k ";
        QTest::newRow("key percent") << "s" << "%41";
        QTest::newRow("key emoji") << "s" << QString::fromUtf8("😀");
        // An empty key name must also be written in a form that reads back.
        QTest::newRow("empty key") << "s" << "";
        // clang-format on
    }

    void namesSurvive()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);

        const QString path = freshPath();
        {
            Ini ini;
            ini.setFileName(path);
            ini.set(section, key, "v");
            // The extra key and the neighbouring section show that an odd name neither swallows
            // nor renames entries around it.
            ini.set(section, "other", "w");
            ini.set("neighbour", "k", "n");
            QVERIFY(ini.forceWrite());
        }
        Ini back(path);
        // Exactly two sections must come back, so an odd section name must not split into several
        // sections or merge with "neighbour".
        QCOMPARE(back.sectionsNames().size(), 2);
        // On failure, the written file is printed so its encoding of the name can be inspected.
        QVERIFY2(back.hasVariable(section, key), readAll(path).constData());
        QCOMPARE(back.getString(section, key), QString("v"));
        QCOMPARE(back.getString(section, "other"), QString("w"));
        QCOMPARE(back.getString("neighbour", "k"), QString("n"));
    }

    // The empty section name is "GENERAL"; QSettings reads that group back too.
    void generalSectionReadableByQSettings()
    {
        const QString path = freshPath();
        {
            Ini ini;
            ini.setFileName(path);
            // The empty section name is written under the GENERAL header.
            ini.set("", "a", "1");
            QVERIFY(ini.forceWrite());
        }
        const Content theirs = readWithQSettings(path);
        // QSettings sees the header as an ordinary child group named "GENERAL", not as its
        // top-level keys.
        QCOMPARE(theirs.keys(), QStringList{"GENERAL"});
        QCOMPARE(theirs["GENERAL"].value("a").toString(), QString("1"));
        Ini back(path);
        QCOMPARE(back.getString("", "a"), QString("1"));
    }

    void valuesSurvive_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");

        // This identity lambda shadows the namespace-level same(); it only pairs each value with
        // itself as the expected result.
        const auto same = [](const QVariant& v) { return v; };
        // These values cover texts that look like special "@" forms, control and surrogate
        // characters, a leading byte-order mark, empty text and bytes, geometry, lists and dates.
        // Each must come back with the same type and value.
        const QVariant tests[] = {
            QString("a,b;c=d"),
            QString(" padded "),
            QString("\"quoted\""),
            QString("back\\slash\\"),
            QString("@x"),
            QString("@@x"),
            QString("@Invalid()"),
            QString("@DEFAULT@"),
            QString("@Rect(1 2 3 4)"),
            QString("line\nbreak\r\n"),
            QString("tab\tand\x01"
                    "ctl"),
            QString("a") + QChar(0) + "1f",
            QString(""),
            QString::fromUtf8("emoji 😀 and ünïcödé"),
            QString::fromUtf8("\xef\xbb\xbf"
                              "bom first"),
            QString("lone ") + QChar(0xD800) + "a",
            QByteArray("\x00\xff\x80 bytes, \"and\" ; more", 24),
            QByteArray(""),
            QRect(0, 0, 10, 20),
            QSize(0, 0),
            QPoint(5, -5),
            QStringList{"a", "b,c", " d ", "", "@e"},
            QVariantList{QString("x"), 2, QPoint(1, 1)},
            QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 7), Qt::UTC),
        };
        for (const QVariant& v : tests) {
            QString tag = v.toString().left(12);
            for (QChar& c : tag)
                if (!c.isPrint() || c.isSurrogate())
                    c = QLatin1Char('?');
            // The type name is included in the row tag, so the empty QString and the empty
            // QByteArray get distinct tags.
            QTest::addRow("%s %s", v.typeName(), qPrintable(tag)) << v << same(v);
        }
        // Numbers and booleans come back as text; the typed getters convert them.
        QTest::newRow("int") << QVariant(7) << QVariant("7");
        // The value is beyond the 32-bit range, so the expected text must hold every digit.
        QTest::newRow("qint64") << QVariant(qint64(-5000000000LL)) << QVariant("-5000000000");
        QTest::newRow("bool") << QVariant(false) << QVariant("false");
        QTest::newRow("double") << QVariant(2.5) << QVariant("2.5");
    }

    void valuesSurvive()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);

        const QString path = freshPath();
        {
            Ini ini;
            ini.setFileName(path);
            // Only the value under test is written, so the file holds a single section and key.
            ini.set("s", "k", value);
            QVERIFY(ini.forceWrite());
        }
        Ini back(path);
        const QVariant got = back.getVariable("s", "k");
        // The check passes if the streamed bytes are identical, or if the values compare equal and
        // share the same user type. On failure, the message shows the value read back, its type
        // and the whole file.
        QVERIFY2(streamed(got) == streamed(expected) ||
                     (got == expected && got.userType() == expected.userType()),
                 qPrintable(QStringLiteral("got %1 (%2), file: %3")
                                .arg(got.toString(), QString::fromLatin1(got.typeName()),
                                     QString::fromUtf8(readAll(path)))));
    }
};

// QTEST_GUILESS_MAIN runs these tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestIniFileCodec)
#include "tst_inifilecodec.moc"
