/*
 * Tests the Ini settings store. Typed getters look in the file first, then in a default layer
 * file, then return the caller's value. The tests also cover edits and the modified flag, loading
 * and merging, writing, delayed writes driven by two QTimer children, file modes, and writes that
 * stay whole when the writing process is killed. Every test builds its files in one shared
 * QTemporaryDir through fileWith, whose counter gives each file a new name. For the kill test,
 * main runs this same program again with writerOption and a path, so the child runs runWriter
 * instead of the tests while the parent kills it and inspects the file.
 */
#include <QtTest>

#include "inifile.h"
#include "testfiles.h"

#include <sys/stat.h>

using IniFile::Ini;
using IniFile::IniSect;

namespace {

// main and killedWriterLeavesWholeFile must both use this exact text to switch the child into
// writer mode.
const char writerOption[] = "--ini-writer";
// 20 sections of 20 keys, each holding a value of over 500 characters, make a file of more than
// 200,000 bytes. A write therefore takes long enough for a kill to land in the middle of one.
const int writerSections = 20;
const int writerKeys = 20;

using TestFiles::readAll;
using TestFiles::writeAll;

// Returns only the permission bits (mask 0777), or -1 when stat fails. encodeName converts the
// path into the local 8-bit form that stat expects.
int fileMode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The generation that every value of a writer's file carries, or -1 when the
// file is incomplete or mixes generations.
int writerGeneration(const Ini& ini)
{
    // A file that lacks a section or holds an extra one fails this count check.
    if (ini.sectionsNames().size() != writerSections)
        return -1;
    int gen = -1;
    for (int s = 0; s < writerSections; ++s) {
        const IniSect* sect = ini.getSection(QStringLiteral("section-%1").arg(s));
        // getSection returns null for a missing section; a missing or extra key fails the size
        // check.
        if (!sect || sect->values().size() != writerKeys)
            return -1;
        for (const QVariant& v : sect->values()) {
            // Each value starts with its generation and a colon, as runWriter builds it. Text with
            // no leading number reads as 0, which the parent rejects because it requires a
            // generation above 0.
            const int g = v.toString().section(QLatin1Char(':'), 0, 0).toInt();
            if (gen == -1)
                gen = g;
            else if (g != gen)
                return -1;
        }
    }
    return gen;
}

// Child mode: rewrites a large settings file in a loop until it is killed
// (bounded, should the parent die first).
int runWriter(const QString& path)
{
    Ini ini(path);
    // Loads whatever an earlier child left, so generations keep rising across children. qMax turns
    // the -1 of an unreadable or torn file into 0, so writing restarts at 1.
    int gen = qMax(0, writerGeneration(ini));
    const QString payload(500, QLatin1Char('x'));
    QElapsedTimer clock;
    clock.start();
    // The 100000-round and 60-second limits make an orphaned child stop on its own.
    for (int round = 0; round < 100000 && clock.elapsed() < 60000; ++round) {
        ++gen;
        // Every key in every section gets this same string, so one complete write carries exactly
        // one generation.
        const QString value = QStringLiteral("%1:%2").arg(gen).arg(payload);
        for (int s = 0; s < writerSections; ++s) {
            IniSect* sect = ini.newSection(QStringLiteral("section-%1").arg(s));
            for (int k = 0; k < writerKeys; ++k)
                sect->set(QStringLiteral("key-%1").arg(k), value);
        }
        // A failed write ends the child with status 2.
        if (!ini.forceWrite())
            return 2;
        // "ready" is printed only after the first complete write, so the parent never kills before
        // a whole file exists. fflush is needed because stdout to a pipe is block-buffered and the
        // parent blocks waiting for this line.
        if (round == 0) {
            fputs("ready\n", stdout);
            fflush(stdout);
        }
    }
    return 0;
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT
private:
    // One folder serves the whole test object and is removed when the object is destroyed;
    // initTestCase checks that it was created.
    QTemporaryDir _dir;
    int _serial = 0;
    // Each call increments _serial, so t1.ini, t2.ini and so on never repeat and no test sees
    // another's file.
    QString freshPath() { return _dir.filePath(QStringLiteral("t%1.ini").arg(++_serial)); }
    QString fileWith(const QByteArray& text)
    {
        const QString path = freshPath();
        // A null array skips writing, which yields the path of a file that does not exist.
        if (!text.isNull())
            writeAll(path, text);
        return path;
    }

    // Calls the getter named by getter for section "s" and key "k", converting def to that
    // getter's type. Results come back as a QVariant so one table can cover every type. An unknown
    // name gives an invalid QVariant.
    static QVariant call(const Ini& ini, const QString& getter, const QVariant& def)
    {
        const QString s("s"), k("k");
        if (getter == "int")
            return ini.getInt(s, k, def.toInt());
        if (getter == "qint64")
            return ini.getQInt64(s, k, def.toLongLong());
        if (getter == "real")
            return ini.getQReal(s, k, def.toDouble());
        if (getter == "point")
            return ini.getPoint(s, k, def.toPoint());
        if (getter == "size")
            return ini.getSize(s, k, def.toSize());
        if (getter == "rect")
            return ini.getRect(s, k, def.toRect());
        if (getter == "string")
            return ini.getString(s, k, def.toString());
        if (getter == "bool")
            return ini.getBool(s, k, def.toBool());
        if (getter == "bytes")
            return ini.getByteArray(s, k, def.toByteArray());
        if (getter == "variant")
            return ini.getVariable(s, k, def);
        return QVariant();
    }

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void noConf0()
    {
        // With no global configuration, conf0 is null and __noConf0 has no file and no sections,
        // so lookups return the caller's default.
        QVERIFY(conf0 == nullptr);
        QVERIFY(__noConf0.sectionsNames().isEmpty());
        QCOMPARE(__noConf0.getInt("debug", "level", 3), 3);
        QCOMPARE(__noConf0.getString("main", "title", "T"), QString("T"));
        QVERIFY(__noConf0.fileName().isEmpty());
    }

    // own: the file itself; layer: the default file ("-": none); the key is [s] k.
    void getters_data()
    {
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QByteArray>("layer");
        QTest::addColumn<QVariant>("def");
        QTest::addColumn<QVariant>("expected");

        const QByteArray none("-");
        // clang-format off
        QTest::newRow("int: text falls back to layer") << "int" << QByteArray("[s]\nk=abc\n") << QByteArray("[s]\nk=30\n") << QVariant(7) << QVariant(30);
        // @DEFAULT@ in the layer means the caller's own default of 7.
        QTest::newRow("int: @DEFAULT@ gives caller's") << "int" << QByteArray("[s]\nk=abc\n") << QByteArray("[s]\nk=@DEFAULT@\n") << QVariant(7) << QVariant(7);
        QTest::newRow("int: nowhere") << "int" << QByteArray("[s]\nk=abc\n") << none << QVariant(7) << QVariant(7);
        QTest::newRow("int: own wins") << "int" << QByteArray("[s]\nk=12\n") << QByteArray("[s]\nk=30\n") << QVariant(7) << QVariant(12);
        // "12.5" is not an int, so the lookup falls back to the layer.
        QTest::newRow("int: fraction is no int") << "int" << QByteArray("[s]\nk=12.5\n") << QByteArray("[s]\nk=30\n") << QVariant(7) << QVariant(30);
        // The layer's value is converted without a check: "abc" there gives 0, not the caller's 7.
        QTest::newRow("int: layer converted untested") << "int" << QByteArray("[s]\nk=abc\n") << QByteArray("[s]\nk=abc\n") << QVariant(7) << QVariant(0);
        QTest::newRow("int: no own section") << "int" << QByteArray("[t]\nk=1\n") << QByteArray("[s]\nk=30\n") << QVariant(7) << QVariant(30);
        QTest::newRow("int: own section lacks key") << "int" << QByteArray("[s]\nother=1\n") << QByteArray("[s]\nk=30\n") << QVariant(7) << QVariant(30);
        // The own file is empty, and the layer's "S" does not match "s", so the caller's 7 is
        // returned.
        QTest::newRow("int: section names are exact") << "int" << QByteArray("") << QByteArray("[S]\nk=30\n") << QVariant(7) << QVariant(7);
        QTest::newRow("qint64: large") << "qint64" << QByteArray("[s]\nk=5000000000\n") << none << QVariant(qint64(1)) << QVariant(qint64(5000000000LL));
        QTest::newRow("qint64: text falls back") << "qint64" << QByteArray("[s]\nk=x\n") << QByteArray("[s]\nk=-1\n") << QVariant(qint64(1)) << QVariant(qint64(-1));
        QTest::newRow("real: own") << "real" << QByteArray("[s]\nk=1.5\n") << none << QVariant(0.0) << QVariant(1.5);
        QTest::newRow("real: text falls back") << "real" << QByteArray("[s]\nk=abc\n") << QByteArray("[s]\nk=2.5\n") << QVariant(0.0) << QVariant(2.5);
        // For points, (0,0) counts as unset and falls back, while (1,0) is taken. A (0,0) in the
        // layer is returned as it stands.
        QTest::newRow("point: (0,0) falls back") << "point" << QByteArray("[s]\nk=@Point(0 0)\n") << QByteArray("[s]\nk=@Point(3 4)\n") << QVariant(QPoint(9, 9)) << QVariant(QPoint(3, 4));
        QTest::newRow("point: (0,0) to caller's") << "point" << QByteArray("[s]\nk=@Point(0 0)\n") << none << QVariant(QPoint(9, 9)) << QVariant(QPoint(9, 9));
        QTest::newRow("point: (1,0) taken") << "point" << QByteArray("[s]\nk=@Point(1 0)\n") << none << QVariant(QPoint(9, 9)) << QVariant(QPoint(1, 0));
        QTest::newRow("point: layer's (0,0) untested") << "point" << QByteArray("") << QByteArray("[s]\nk=@Point(0 0)\n") << QVariant(QPoint(9, 9)) << QVariant(QPoint(0, 0));
        // A size with a negative side falls back, but (0,0) is taken. Text in the layer converts
        // to QSize(-1,-1).
        QTest::newRow("size: negative falls back") << "size" << QByteArray("[s]\nk=@Size(-1 5)\n") << QByteArray("[s]\nk=@Size(10 10)\n") << QVariant(QSize(1, 1)) << QVariant(QSize(10, 10));
        QTest::newRow("size: (0,0) taken") << "size" << QByteArray("[s]\nk=@Size(0 0)\n") << none << QVariant(QSize(1, 1)) << QVariant(QSize(0, 0));
        QTest::newRow("size: text to caller's") << "size" << QByteArray("[s]\nk=text\n") << none << QVariant(QSize(1, 1)) << QVariant(QSize(1, 1));
        QTest::newRow("size: layer's text is invalid size") << "size" << QByteArray("") << QByteArray("[s]\nk=text\n") << QVariant(QSize(1, 1)) << QVariant(QSize(-1, -1));
        // A zero-width rect is invalid, so the layer's rect is used.
        QTest::newRow("rect: invalid falls back") << "rect" << QByteArray("[s]\nk=@Rect(0 0 0 10)\n") << QByteArray("[s]\nk=@Rect(1 1 2 2)\n") << QVariant(QRect()) << QVariant(QRect(1, 1, 2, 2));
        QTest::newRow("rect: valid taken") << "rect" << QByteArray("[s]\nk=@Rect(5 5 1 1)\n") << none << QVariant(QRect()) << QVariant(QRect(5, 5, 1, 1));
        QTest::newRow("rect: @DEFAULT@") << "rect" << QByteArray("") << QByteArray("[s]\nk=@DEFAULT@\n") << QVariant(QRect(1, 2, 3, 4)) << QVariant(QRect(1, 2, 3, 4));
        // An empty string is a stored value, not a miss, so the layer's "x" is not used.
        QTest::newRow("string: empty is a value") << "string" << QByteArray("[s]\nk=\n") << QByteArray("[s]\nk=x\n") << QVariant("d") << QVariant("");
        QTest::newRow("string: @DEFAULT@") << "string" << QByteArray("") << QByteArray("[s]\nk=@DEFAULT@\n") << QVariant("d") << QVariant("d");
        // A doubled @ escapes the marker: the text is returned with one @ removed rather than
        // being treated as @DEFAULT@.
        QTest::newRow("string: escaped @@DEFAULT@ is text") << "string" << QByteArray("") << QByteArray("[s]\nk=@@DEFAULT@ x\n") << QVariant("d") << QVariant("@DEFAULT@ x");
        QTest::newRow("bool: own false") << "bool" << QByteArray("[s]\nk=false\n") << QByteArray("[s]\nk=true\n") << QVariant(true) << QVariant(false);
        QTest::newRow("bool: layer") << "bool" << QByteArray("") << QByteArray("[s]\nk=true\n") << QVariant(false) << QVariant(true);
        // "0" reads as false.
        QTest::newRow("bool: 0") << "bool" << QByteArray("[s]\nk=0\n") << none << QVariant(true) << QVariant(false);
        QTest::newRow("bytes") << "bytes" << QByteArray("[s]\nk=@ByteArray(xyz)\n") << none << QVariant(QByteArray("d")) << QVariant(QByteArray("xyz"));
        // The variant getter returns the value as parsed, so "a, b" comes back as a string list.
        QTest::newRow("variant: list") << "variant" << QByteArray("[s]\nk=a, b\n") << none << QVariant() << QVariant(QStringList{"a", "b"});
        QTest::newRow("variant: layer") << "variant" << QByteArray("") << QByteArray("[s]\nk=@Size(2 3)\n") << QVariant() << QVariant(QSize(2, 3));
        // clang-format on
    }

    void getters()
    {
        QFETCH(QString, getter);
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, layer);
        QFETCH(QVariant, def);
        QFETCH(QVariant, expected);

        Ini ini(fileWith(own));
        // "-" rows get no layer file at all.
        if (layer != "-")
            ini.setDefaultIni(fileWith(layer));
        const QVariant got = call(ini, getter, def);
        QCOMPARE(got, expected);
        // QVariant equality can match numbers of different types, so the type is checked
        // separately.
        QCOMPARE(got.userType(), expected.userType());

        // The section's own getter follows the same chain.
        if (const IniSect* s = ini.getSection("s"); s && getter == "int")
            QCOMPARE(s->getInt("k", def.toInt()), expected.toInt());
        // Reads never mark the Ini modified, even when a getter stores the converted number in
        // memory.
        QVERIFY(!ini.isModified());
    }

    void latin1Overloads()
    {
        // The file holds a raw byte that is not valid UTF-8; the const char* overloads read names
        // as Latin-1, so the lookup matches.
        Ini ini(fileWith(QByteArray("[s\xe9]\nk\xe9=5\n")));
        // Names are Latin-1 in the const char* forms; a raw byte that is no
        // UTF-8 is read as Latin-1 too.
        QCOMPARE(ini.getInt("s\xe9", "k\xe9", 0), 5);
        // The same character spelled %E9 in the file is found through the same Latin-1 name.
        Ini utf(fileWith("[s%E9]\nk%E9=5\n"));
        QCOMPARE(utf.getInt("s\xe9", "k\xe9", 0), 5);
        QVERIFY(utf.hasVariable("s\xe9", "k\xe9"));
        // The stored 5 is clamped into [0,3], giving 3.
        QCOMPARE(utf.getIntInBound("s\xe9", "k\xe9", 0, 0, 3), 3);
    }

    // A getter that parses stored text keeps the number in memory: the type changes from QString
    // to Int, or to LongLong for getQInt64, and the Ini still reads as unmodified.
    void intTextIsKeptAsNumber()
    {
        Ini ini(fileWith("[s]\nk=12\nq=5000000000\n"));
        QCOMPARE(ini.getVariable("s", "k").userType(), int(QMetaType::QString));
        QCOMPARE(ini.getInt("s", "k", 0), 12);
        QCOMPARE(ini.getVariable("s", "k").userType(), int(QMetaType::Int));
        QCOMPARE(ini.getQInt64("s", "q", 0), 5000000000LL);
        QCOMPARE(ini.getVariable("s", "q").userType(), int(QMetaType::LongLong));
        QVERIFY(!ini.isModified());
    }

    void intInBound_data()
    {
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QByteArray>("layer");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("def");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("expected");

        // clang-format off
        QTest::newRow("above max") << QByteArray("[s]\nk=500\n") << QByteArray("-") << 5 << 10 << 120 << 120;
        // Unlike getInt, the own "abc" is not replaced by the layer's 50: it reads as 0 and is
        // then raised to the min of 5.
        QTest::newRow("no number: 0 bounded") << QByteArray("[s]\nk=abc\n") << QByteArray("[s]\nk=50\n") << 5 << 10 << 120 << 5;
        QTest::newRow("missing, no layer") << QByteArray("") << QByteArray("-") << 5 << 10 << 120 << 10;
        // The layer's 200 is clamped to 120.
        QTest::newRow("missing, layer") << QByteArray("[s]\nx=1\n") << QByteArray("[s]\nk=200\n") << 5 << 10 << 120 << 120;
        QTest::newRow("layer @DEFAULT@") << QByteArray("") << QByteArray("[s]\nk=@DEFAULT@\n") << 5 << 10 << 120 << 10;
        // With min above max, min wins: 50 is first cut to 20 and then raised to 100.
        QTest::newRow("min above max") << QByteArray("[s]\nk=50\n") << QByteArray("-") << 100 << 10 << 20 << 100;
        QTest::newRow("inside") << QByteArray("[s]\nk=50\n") << QByteArray("-") << 5 << 10 << 120 << 50;
        // clang-format on
    }

    void intInBound()
    {
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, layer);
        QFETCH(int, min);
        QFETCH(int, def);
        QFETCH(int, max);
        QFETCH(int, expected);

        Ini ini(fileWith(own));
        if (layer != "-")
            ini.setDefaultIni(fileWith(layer));
        QCOMPARE(ini.getIntInBound("s", "k", min, def, max), expected);
        if (const IniSect* s = ini.getSection("s"))
            QCOMPARE(s->getInBound<int>("k", min, def, max), expected);
        // No rewrite of a stored text here.
        if (ini.hasVariable("s", "k"))
            QCOMPARE(ini.getVariable("s", "k").userType(), int(QMetaType::QString));
    }

    // getDefaultVariable reads only the layer and is invalid when there is none. @DEFAULT@ there
    // also gives an invalid value, and hasVariable ignores the layer. A second setDefaultIni warns
    // and keeps the first layer.
    void defaultVariable()
    {
        Ini ini(fileWith("[s]\nk=1\n"));
        QVERIFY(!ini.getDefaultVariable("s", "k").isValid());
        ini.setDefaultIni(fileWith("[s]\nk=@Size(1 2)\nd=@DEFAULT@\n"));
        QCOMPARE(ini.getDefaultVariable("s", "k"), QVariant(QSize(1, 2)));
        QVERIFY(!ini.getDefaultVariable("s", "d").isValid());
        QVERIFY(!ini.hasVariable("s", "d"));

        QTest::ignoreMessage(QtWarningMsg, "Ini::setDefaultIni: default ini already set");
        ini.setDefaultIni(fileWith("[s]\nk=other\n"));
        QCOMPARE(ini.getDefaultVariable("s", "k"), QVariant(QSize(1, 2)));
    }

    // Setting an equal value, removing a missing key, or setting an invalid QVariant (which still
    // creates the section) leaves the Ini unmodified. Only a real change sets the flag, and
    // forceWrite clears it.
    void setRules()
    {
        const QString path = fileWith("[s]\nk=v\n");
        Ini ini(path);
        QVERIFY(!ini.isModified());
        ini.set("s", "k", "v");
        QVERIFY(!ini.isModified());
        ini.remove("s", "missing");
        QVERIFY(!ini.isModified());
        ini.set("new", "k", QVariant());
        QVERIFY(ini.getSection("new"));
        QVERIFY(!ini.isModified());
        ini.set("s", "k", "w");
        QVERIFY(ini.isModified());
        QVERIFY(ini.forceWrite());
        QVERIFY(!ini.isModified());
        // The empty section exists only in memory.
        QCOMPARE(readAll(path), QByteArray("[s]\nk=w\n"));

        // Removing a present key through the section pointer marks the whole Ini modified.
        ini.newSection("s")->remove("k");
        QVERIFY(ini.isModified());
        QVERIFY(!ini.hasVariable("s", "k"));
    }

    void emptySectionNameIsGeneral()
    {
        // Empty section names map to "GENERAL", with a debug message, for set, getSection and
        // getInt alike.
        Ini ini;
        QTest::ignoreMessage(QtDebugMsg, "Empty section name, defaulting to \"GENERAL\"");
        ini.set("", "k", 1);
        QCOMPARE(ini.sectionsNames(), QStringList{"GENERAL"});
        QCOMPARE(ini.getSection(""), ini.getSection("GENERAL"));
        QCOMPARE(ini.getInt("", "k", 0), 1);
    }

    void constructionAndFileName()
    {
        // Constructing on a missing file gives an empty, unmodified Ini.
        Ini missing(freshPath());
        QVERIFY(!missing.isModified());
        QVERIFY(missing.sectionsNames().isEmpty());

        Ini ini(fileWith("[s]\nk=1\n"));
        QVERIFY(!ini.isModified());
        // Setting the same file name again is no change. A new name marks the Ini modified, so
        // write() saves everything to the new path.
        ini.setFileName(ini.fileName());
        QVERIFY(!ini.isModified());
        const QString other = freshPath();
        ini.setFileName(other);
        QVERIFY(ini.isModified());
        QVERIFY(ini.write());
        QCOMPARE(readAll(other), QByteArray("[s]\nk=1\n"));
    }

    void loadMerges()
    {
        Ini ini(fileWith("[a]\nx=1\ny=1\n"));
        QVERIFY(!ini.isModified());
        // load() merges the new file into memory: its keys replace equal keys, and the others
        // stay. The result differs from the new file, so the Ini is modified.
        ini.setFileName(fileWith("[a]\ny=2\n[b]\nz=3\n"));
        QVERIFY(ini.load());
        QVERIFY(ini.isModified());
        QCOMPARE(ini.getString("a", "x"), QString("1"));
        QCOMPARE(ini.getString("a", "y"), QString("2"));
        QCOMPARE(ini.getString("b", "z"), QString("3"));

        Ini empty;
        empty.setFileName(fileWith("[a]\nx=1\n"));
        QVERIFY(empty.load());
        // Loading into an empty Ini leaves memory equal to the file, so the Ini is not modified.
        QVERIFY(!empty.isModified());

        Ini broken;
        broken.setFileName(fileWith("[a]\nx=1\nno equals here\n"));
        // A line without "=" makes load fail, but the keys read before it are kept.
        QVERIFY(!broken.load());
        QCOMPARE(broken.getInt("a", "x", 0), 1);
    }

    void reloadAndClear()
    {
        Ini ini(fileWith("[a]\nx=1\n"));
        ini.setDefaultIni(fileWith("[a]\ny=2\n"));
        ini.set("a", "x", "changed");
        // reload(false) drops the edit and rereads the own file while keeping the layer. The
        // default reload() also drops the layer, so y then reads 0.
        QVERIFY(ini.reload(false));
        QCOMPARE(ini.getString("a", "x"), QString("1"));
        QCOMPARE(ini.getInt("a", "y", 0), 2);
        QVERIFY(ini.reload());
        QCOMPARE(ini.getInt("a", "y", 0), 0);

        Ini blank;
        blank.clear();
        QVERIFY(!blank.isModified());
        blank.set("a", "b", 1);
        QVERIFY(blank.forceWrite() == false); // no file to write to
        // A failed write leaves the modified flag set.
        QVERIFY(blank.isModified());
    }

    void writeOnlyWhenModified()
    {
        const QString path = fileWith("[s]\nk=1\n");
        Ini ini(path);
        // With the file deleted and no edits, both write calls return true yet recreate nothing.
        QVERIFY(QFile::remove(path));
        QVERIFY(ini.write());
        QVERIFY(ini.forceWrite());
        QVERIFY(!QFile::exists(path));
    }

    // The file holds exactly the sections in memory.
    void forceWriteReplacesContent()
    {
        // The comment line, the removed section b, section c (emptied of its only key) and the
        // section appended on disk after loading all disappear. Only [a] with its new value is
        // written.
        const QString path = fileWith("; comment\n[a]\nx=1\n[b]\ny=2\n[c]\nz=3\n");
        Ini ini(path);
        QVERIFY(writeAll(path, readAll(path) + "[late]\nw=1\n"));
        QVERIFY(ini.removeSection("b"));
        ini.set("a", "x", "10");
        ini.remove("c", "z");
        QVERIFY(ini.forceWrite());
        QCOMPARE(readAll(path), QByteArray("[a]\nx=10\n"));
    }

    void removeSection()
    {
        const QString path = fileWith("[a]\nx=1\n[b]\ny=2\n");
        Ini ini(path);
        // removeSection returns true only for a present section and sets the flag only then.
        QVERIFY(!ini.removeSection("nothere"));
        QVERIFY(!ini.isModified());
        QVERIFY(ini.removeSection("a"));
        QVERIFY(ini.isModified());
        QVERIFY(!ini.getSection("a"));
        QVERIFY(!ini.removeSection("a"));
        QCOMPARE(ini.sectionsNames(), QStringList{"b"});
        QVERIFY(ini.write());
        QCOMPARE(Ini(path).sectionsNames(), QStringList{"b"});
    }

    // append copies sections but not the layer or file name. assign copies sections, file name and
    // layer, replacing c's own sections. == compares only section contents, since a equals b
    // although b has neither a layer nor a file.
    void appendAssignEquality()
    {
        const QString layer = fileWith("[d]\nk=9\n");
        Ini a(fileWith("[s]\nx=1\ny=2\n"));
        a.setDefaultIni(layer);
        Ini b;
        QVERIFY(!(a == b));
        b.append(a);
        QVERIFY(a == b);
        QCOMPARE(b.getInt("d", "k", 0), 0); // append takes no layer

        Ini c;
        c.set("other", "q", 1);
        c.assign(a);
        QVERIFY(c == a);
        QCOMPARE(c.fileName(), a.fileName());
        QCOMPARE(c.getInt("d", "k", 0), 9);
        QVERIFY(!c.getSection("other"));

        c.set("s", "x", "changed");
        QVERIFY(c != a);
        c.set("s", "x", "1");
        c.set("s", "extra", 1);
        QVERIFY(c != a);
    }

    // Delayed writing: intervals and their bounds.
    void delayedIntervals_data()
    {
        QTest::addColumn<int>("shortIn");
        QTest::addColumn<int>("longIn");
        QTest::addColumn<int>("shortOut");
        QTest::addColumn<int>("longOut");

        // A zero long interval becomes five times the short one. Short is clamped to [50, 60000],
        // and long to at least short and at most 300000; for example 10 becomes 50 and 250.
        QTest::newRow("100, default long") << 100 << 0 << 100 << 500;
        QTest::newRow("short below bound") << 10 << 0 << 50 << 250;
        QTest::newRow("short above bound") << 100000 << 0 << 60000 << 300000;
        QTest::newRow("long below short") << 1000 << 50 << 1000 << 1000;
        QTest::newRow("long above bound") << 100 << 999999 << 100 << 300000;
        QTest::newRow("explicit") << 200 << 3000 << 200 << 3000;
    }

    void delayedIntervals()
    {
        QFETCH(int, shortIn);
        QFETCH(int, longIn);
        QFETCH(int, shortOut);
        QFETCH(int, longOut);

        Ini ini;
        // setDelayedWrite creates two QTimer children, and (0,0) deletes them.
        ini.setDelayedWrite(shortIn, longIn);
        const QList<QTimer*> timers = ini.findChildren<QTimer*>();
        QCOMPARE(timers.size(), 2);
        QList<int> intervals{timers[0]->interval(), timers[1]->interval()};
        std::sort(intervals.begin(), intervals.end());
        QCOMPARE(intervals, (QList<int>{shortOut, longOut}));
        ini.setDelayedWrite(0, 0);
        QVERIFY(ini.findChildren<QTimer*>().isEmpty());
    }

    // A burst of writes restarts the short timer each time but leaves the long
    // one running, so the burst is stored no later than the long interval.
    void delayedWriteCoalesces()
    {
        const QString path = freshPath();
        Ini ini;
        ini.setFileName(path);
        ini.setDelayedWrite(100, 0);
        QTimer* shortTimer = nullptr;
        QTimer* longTimer = nullptr;
        for (QTimer* t : ini.findChildren<QTimer*>())
            (t->interval() == 100 ? shortTimer : longTimer) = t;
        QVERIFY(shortTimer && longTimer);

        ini.set("s", "k", 1);
        // With delayed writing on, write() returns true at once and only starts the timers.
        QVERIFY(ini.write());
        QVERIFY(!QFile::exists(path));
        QVERIFY(shortTimer->isActive() && longTimer->isActive());
        // A write while the short timer runs does not start the long one.
        longTimer->stop();
        ini.set("s", "k", 2);
        QVERIFY(ini.write());
        QVERIFY(shortTimer->isActive());
        QVERIFY(!longTimer->isActive());
        // Nor does it stop a running long timer.
        longTimer->start();
        ini.set("s", "k", 3);
        QVERIFY(ini.write());
        QVERIFY(shortTimer->isActive() && longTimer->isActive());

        // QTRY polls while running the event loop, which the timers need in order to fire; 20 s is
        // only an upper limit.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
        QVERIFY(!ini.isModified());
        QVERIFY(!shortTimer->isActive() && !longTimer->isActive());
        QCOMPARE(readAll(path), QByteArray("[s]\nk=3\n"));

        // Unmodified: nothing is scheduled.
        QVERIFY(ini.write());
        QVERIFY(!shortTimer->isActive());
    }

    // The destructor saves a write that was delayed. A change never passed to write() is not
    // saved, as the second block shows.
    void destructorFlushesPendingWrite()
    {
        const QString path = freshPath();
        {
            Ini ini;
            ini.setFileName(path);
            ini.setDelayedWrite(60000, 0);
            ini.set("s", "k", "kept");
            QVERIFY(ini.write());
            QVERIFY(!QFile::exists(path));
        }
        QCOMPARE(readAll(path), QByteArray("[s]\nk=kept\n"));

        // Without a pending delayed write the destructor writes nothing.
        const QString other = freshPath();
        {
            Ini ini;
            ini.setFileName(other);
            ini.set("s", "k", "v");
        }
        QVERIFY(!QFile::exists(other));
    }

    void delayedWriteSwitchedOff()
    {
        const QString path = freshPath();
        Ini ini;
        ini.setFileName(path);
        ini.setDelayedWrite(60000, 0);
        ini.set("s", "k", 1);
        QVERIFY(ini.write());
        // Turning delayed writing off drops the pending write without saving. The Ini stays
        // modified, so the next write() saves at once.
        ini.setDelayedWrite(0, 0);
        QVERIFY(!QFile::exists(path));
        QVERIFY(ini.isModified());
        QVERIFY(ini.write());
        QVERIFY(QFile::exists(path));
    }

    // Settings files are the user's alone after every write: new ones, and
    // existing ones that an older version, a copy or a restore left readable
    // by others. The program's shared base settings keep their mode.
    void filePermissions_data()
    {
        QTest::addColumn<int>("before"); // -1: no file yet
        QTest::addColumn<bool>("ownerOnly");
        QTest::addColumn<int>("after");
        QTest::newRow("new file") << -1 << true << 0600;
        QTest::newRow("existing file readable by all") << 0644 << true << 0600;
        QTest::newRow("existing file writable by the group") << 0664 << true << 0600;
        QTest::newRow("existing owner-only file") << 0600 << true << 0600;
        QTest::newRow("shared file keeps its mode") << 0644 << false << 0644;
    }

    void filePermissions()
    {
        QFETCH(int, before);
        QFETCH(bool, ownerOnly);
        QFETCH(int, after);
        QString path = freshPath();
        if (before >= 0) {
            path = fileWith("[s]\nk=1\n");
            // chmod sets the starting mode. With setOwnerOnly(true) every write ends at 0600,
            // while false keeps the existing mode; reading back shows the content is intact.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0);
        }
        Ini ini(path);
        ini.setOwnerOnly(ownerOnly);
        ini.set("login", "password-hash", "secret");
        QVERIFY(ini.forceWrite());
        QCOMPARE(fileMode(path), after);
        QCOMPARE(Ini(path).getString("login", "password-hash"), QString("secret"));
    }

    // Even with a umask that lets everybody read, a new settings file and
    // the copy it is written through are the user's alone, and nothing else
    // is left beside it.
    void newFileOwnerOnlyUnderOpenUmask()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("conf.ini"));
        // umask(0) lets new files take whatever mode the code asks for, so 0600 has to come from
        // the Ini itself. The saved mask is restored before any QVERIFY can return early.
        const mode_t saved = ::umask(0);
        Ini ini;
        ini.setFileName(path);
        ini.set("userinfo", "password-hash", "0a1b2c3d");
        const bool written = ini.forceWrite();
        ::umask(saved);
        QVERIFY(written);
        QCOMPARE(fileMode(path), 0600);
        // Hidden entries are listed too, so a dot-named temporary file left behind would show up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"conf.ini"});
        QCOMPARE(Ini(path).getString("userinfo", "password-hash"), QString("0a1b2c3d"));
    }

    void writeFailureKeepsModified()
    {
        // The target path runs through a regular file as if it were a folder, so the write fails.
        // The Ini stays modified and the blocking file is untouched.
        const QString blocker = fileWith("not a folder");
        Ini ini;
        ini.setFileName(blocker + "/conf.ini");
        ini.set("s", "k", 1);
        QVERIFY(!ini.forceWrite());
        QVERIFY(ini.isModified());
        QCOMPARE(readAll(blocker), QByteArray("not a folder"));
    }

    void writeCreatesFolder()
    {
        // The missing folders on the way to the file are created by forceWrite.
        const QString path = _dir.filePath("new/folder/conf.ini");
        Ini ini;
        ini.setFileName(path);
        ini.set("s", "k", 1);
        QVERIFY(ini.forceWrite());
        QCOMPARE(Ini(path).getInt("s", "k", 0), 1);
    }

    // A writer killed at random moments leaves the old or the new file,
    // never a torn or empty one.
    void killedWriterLeavesWholeFile()
    {
        const QString path = freshPath();
        int lastGen = 0;
        for (int round = 0; round < 30; ++round) {
            QProcess child;
            // The child's stderr is forwarded so its errors appear in the test log.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Runs this same test program in writer mode on the shared path.
            child.start(QCoreApplication::applicationFilePath(), {QLatin1String(writerOption), path});
            QVERIFY(child.waitForStarted(30000));
            QByteArray out;
            // Reads until "ready" arrives or the child exits; a child that exits early fails the
            // next check.
            while (!out.contains("ready\n") && child.state() == QProcess::Running) {
                child.waitForReadyRead(30000);
                out += child.readAllStandardOutput();
            }
            QVERIFY2(out.contains("ready\n"), out.constData());
            // Kills between 0 and 24 ms after the first complete write, so kills land at varied
            // points of later writes.
            QThread::msleep(QRandomGenerator::global()->bounded(0, 25));
            child.kill();
            QVERIFY(child.waitForFinished(30000));

            Ini ini;
            ini.setFileName(path);
            // The file must still parse as a whole after each kill.
            QVERIFY(ini.load());
            const int gen = writerGeneration(ini);
            QVERIFY2(gen > 0, qPrintable(QStringLiteral("round %1: torn file of %2 bytes")
                                             .arg(round)
                                             .arg(QFileInfo(path).size())));
            // Each child starts one above the generation it loaded and had finished that write
            // before "ready". A strictly higher generation therefore shows the file never went
            // back to an older one.
            QVERIFY(gen > lastGen);
            lastGen = gen;
        }
    }
};

int main(int argc, char** argv)
{
    // Checked before QCoreApplication and QTest start, so writer mode runs no tests and prints
    // nothing but "ready".
    if (argc == 3 && qstrcmp(argv[1], writerOption) == 0)
        return runWriter(QFile::decodeName(argv[2]));
    QCoreApplication app(argc, argv);
    TestIniFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inifile.moc"
