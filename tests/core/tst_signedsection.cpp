/*
 * Checks the signature that `Ini` computes over one section and the signing tool that writes it
 * into a file. In-memory cases compare `Ini::signature` and `IniSect::signature` with fixed
 * digests, then store the digest under the sign key and expect `checkSignature` to accept only
 * that lowercase text. File cases copy the sample `base.ini` into the shared temporary folder
 * `_dir`, run the tool on it, alter the text and check again. The tool is also tested for the
 * sections it leaves alone, a damaged value and bad arguments.
 */
#include <QtTest>

#include "inifile.h"
#include "testfiles.h"

using IniFile::Ini;
using IniFile::IniSect;

// Registered so the algorithm enum can be a `QTest` column and read back with `QFETCH`.
Q_DECLARE_METATYPE(QCryptographicHash::Algorithm)

namespace {

using TestFiles::readAll;
using TestFiles::writeAll;

// Checks section "main" with sign key "key", a null salt (the built-in one), no excluded keys and
// MD5. After `runTool` this check passes, so these are the parameters the tool signs with.
bool checkMain(const QString& path)
{
    Ini ini(path);
    return ini.checkSignature("main", "key", QByteArray(), QStringList(), QCryptographicHash::Md5);
}

// Waits up to 60 s for the tool. A timeout returns -1, and stderr is read only when `err` is
// given.
int runTool(const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(VK_SIGNINI_TOOL), args);
    if (!p.waitForFinished(60000))
        return -1;
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    // A crash also returns -1, so it is never mistaken for an exit code the tool chose.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestSignedSection : public QObject
{
    Q_OBJECT
private:
    // One temporary folder serves every slot of this object, so each test picks its own file
    // names.
    QTemporaryDir _dir;

private slots:
    // Digests computed independently from the stream layout: salt, then for
    // each other key in sorted order "|", key, "|" and the value as a variant.
    void knownDigests_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QCryptographicHash::Algorithm>("algorithm");
        QTest::addColumn<QByteArray>("expected");

        const auto md5 = QCryptographicHash::Md5;
        // clang-format off
        QTest::newRow("only the sign key: the salt alone") << QVariantMap{{"key", "whatever"}} << QByteArray("abc") << QStringList() << md5 << QByteArray("dd17992972185826ae5a155df794a0de");
        // The sign key "key" adds nothing here: only "a" and "b" are hashed, in sorted order,
        // after the empty salt.
        QTest::newRow("empty salt is written with length 0, keys sorted") << QVariantMap{{"b", "2"}, {"a", "1"}, {"key", "x"}} << QByteArray("") << QStringList() << md5 << QByteArray("6b786f833f4429189e60c2f15fb88ef0");
        QTest::newRow("excluded key skipped") << QVariantMap{{"a", "1"}, {"skip", "z"}, {"key", "q"}} << QByteArray("s") << QStringList{"skip"} << md5 << QByteArray("bfad2be03cd921d09dbf4117d0b7abbc");
        // The value is hashed as a variant with its type, so the number 5 and the text "5" on the
        // next row give different digests.
        QTest::newRow("number 5") << QVariantMap{{"n", 5}} << QByteArray("s") << QStringList() << md5 << QByteArray("96c2f68dac9f25ec62b7894db1b90146");
        QTest::newRow("text 5 differs from number 5") << QVariantMap{{"n", "5"}} << QByteArray("s") << QStringList() << md5 << QByteArray("1049e341c3d2a14a72e19df35e991d7f");
        // Sorting is by UTF-16 code units, so "B" comes before "a", and both come before the
        // Cyrillic key.
        QTest::newRow("non-ASCII key, code-unit order, SHA-1") << QVariantMap{{QString::fromUtf8("ключ"), QString::fromUtf8("значение")}, {"B", "x"}, {"a", "y"}} << QByteArray("s") << QStringList() << QCryptographicHash::Sha1 << QByteArray("0d3df612168edcc163c486c9773e8f27178ed0af");
        QTest::newRow("string list") << QVariantMap{{"l", QStringList{"a", "b"}}} << QByteArray("s") << QStringList() << md5 << QByteArray("3641fe76b74dcde0ea38f560ca4f620c");
        // clang-format on
    }

    void knownDigests()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QByteArray, salt);
        QFETCH(QStringList, excluded);
        QFETCH(QCryptographicHash::Algorithm, algorithm);
        QFETCH(QByteArray, expected);

        Ini ini;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            ini.set("s", it.key(), it.value());
        QCOMPARE(ini.signature("s", "key", salt, excluded, algorithm), expected);
        // The whole-file call and the section call must give the same digest.
        QCOMPARE(ini.getSection("s")->signature("key", salt, excluded, algorithm), expected);

        // The sign key still holds its row value, not the digest, so the check fails.
        QVERIFY(!ini.checkSignature("s", "key", salt, excluded, algorithm));
        // The sign key is left out of the digest, so storing the digest under it does not change
        // what is checked.
        ini.set("s", "key", QString::fromLatin1(expected));
        QVERIFY(ini.checkSignature("s", "key", salt, excluded, algorithm));
        // The stored text must be lowercase.
        ini.set("s", "key", QString::fromLatin1(expected).toUpper());
        QVERIFY(!ini.checkSignature("s", "key", salt, excluded, algorithm));
    }

    void nullSaltIsTheBuiltInOne()
    {
        Ini ini;
        ini.set("s", "a", "1");
        // A null `QByteArray` picks the built-in salt. 32 is the length of an MD5 digest in hex.
        const QByteArray builtIn = ini.signature("s", "key", QByteArray(), {}, QCryptographicHash::Md5);
        QCOMPARE(builtIn.size(), 32);
        // An empty but non-null salt is a real salt of length 0, not the built-in one.
        QVERIFY(builtIn != ini.signature("s", "key", QByteArray(""), {}, QCryptographicHash::Md5));
        // The same built-in salt every time.
        QCOMPARE(ini.signature("s", "key", QByteArray(), {}, QCryptographicHash::Md5), builtIn);
    }

    void missingSection()
    {
        Ini ini;
        ini.set("other", "a", "1");
        // Without the section there is no digest, and the check fails instead of matching an empty
        // value.
        QVERIFY(ini.signature("main", "key", QByteArray(), {}, QCryptographicHash::Md5).isEmpty());
        QVERIFY(!ini.checkSignature("main", "key", QByteArray(), {}, QCryptographicHash::Md5));
    }

    void orderOfKeysAndSectionsDoesNotMatter()
    {
        QVERIFY(_dir.isValid());
        const QString a = _dir.filePath("order-a.ini");
        const QString b = _dir.filePath("order-b.ini");
        QVERIFY(writeAll(a, "[main]\nx=1\ny=2\nz=3\n[app]\nq=1\n"));
        QVERIFY(writeAll(b, "[app]\nq=1\n[main]\nz=3\nx=1\ny=2\n"));
        Ini ia(a), ib(b);
        const auto sig = [](const Ini& i) {
            return i.signature("main", "key", QByteArray(), {}, QCryptographicHash::Md5);
        };
        QCOMPARE(sig(ia), sig(ib));

        // Only the letter case of one key name changes, so key names count with their case.
        QVERIFY(writeAll(b, "[main]\nX=1\ny=2\nz=3\n"));
        Ini ic(b);
        QVERIFY(sig(ic) != sig(ia));
    }

    // Excluded keys and the sign key can change without breaking the check. Any other key breaks
    // it.
    void excludedAndSignKeyMayChange()
    {
        Ini ini;
        ini.set("s", "a", "1");
        ini.set("s", "free", "x");
        const QStringList excluded{"free"};
        ini.set(
            "s", "key",
            QString::fromLatin1(ini.signature("s", "key", QByteArray(), excluded, QCryptographicHash::Md5)));
        QVERIFY(ini.checkSignature("s", "key", QByteArray(), excluded, QCryptographicHash::Md5));
        ini.set("s", "free", "changed");
        QVERIFY(ini.checkSignature("s", "key", QByteArray(), excluded, QCryptographicHash::Md5));
        ini.set("s", "a", "2");
        QVERIFY(!ini.checkSignature("s", "key", QByteArray(), excluded, QCryptographicHash::Md5));
    }

    // The signing tool signs a sample file in place; then only changes to the
    // signed section's keys and values break the check.
    void toolSignsAndTamperingFails_data()
    {
        // Each row replaces the first `from` in the signed file with `to`. An empty `from` leaves
        // the file as signed. A `to` of "<upper>" capitalises the 32 digest characters that follow
        // `from`.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("valid");

        // clang-format off
        QTest::newRow("as signed") << QByteArray() << QByteArray() << true;
        QTest::newRow("value changed") << QByteArray("title=Sample Title") << QByteArray("title=Sample Titles") << false;
        QTest::newRow("empty value filled") << QByteArray("\nname=\n") << QByteArray("\nname=x\n") << false;
        QTest::newRow("key added") << QByteArray("[main]\n") << QByteArray("[main]\nextra=1\n") << false;
        QTest::newRow("key removed") << QByteArray("domain=sample.example\n") << QByteArray() << false;
        QTest::newRow("key letter case") << QByteArray("domain=") << QByteArray("Domain=") << false;
        // The text barely changes, but the value's type changes from list to string, so the
        // variant digest differs.
        QTest::newRow("list becomes text") << QByteArray("mirrors=one, two") << QByteArray("mirrors=\"one, two\"") << false;
        QTest::newRow("size becomes text") << QByteArray("size=@Size(10 20)") << QByteArray("size=10 20") << false;
        QTest::newRow("digest in capitals") << QByteArray("key=") << QByteArray("<upper>") << false;
        // "data-location" belongs to [app], so changes outside [main] keep the signature valid.
        QTest::newRow("other section changed") << QByteArray("data-location=${app}data") << QByteArray("data-location=/elsewhere") << true;
        QTest::newRow("section added") << QByteArray("[main]\n") << QByteArray("[zzz]\nq=1\n\n[main]\n") << true;
        QTest::newRow("comment added") << QByteArray("[main]\n") << QByteArray("[main]\n; note\n") << true;
        // clang-format on
    }

    void toolSignsAndTamperingFails()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, valid);

        QVERIFY(_dir.isValid());
        // One file per data tag, so rows never reuse an already signed file. The remove is needed
        // because `QFile::copy` does not overwrite an existing file.
        const QString path = _dir.filePath(QStringLiteral("base-%1.ini").arg(QTest::currentDataTag()));
        QFile::remove(path);
        QVERIFY(QFile::copy(QStringLiteral(VK_TEST_DATA "/ini/base.ini"), path));
        // The copy takes the source's permissions, so the owner is given write access for the tool
        // and for `writeAll`.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // The unsigned sample must fail first, so that the later pass shows the tool's work.
        QVERIFY(!checkMain(path));

        QString err;
        QCOMPARE(runTool({path, "main"}, &err), 0);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QVERIFY(checkMain(path));

        QByteArray text = readAll(path);
        if (to == "<upper>") {
            // `at` is just past "key=", where the 32 hex characters of the MD5 digest start.
            const int at = text.indexOf(from) + from.size();
            text.replace(at, 32, text.mid(at, 32).toUpper());
        } else if (!from.isEmpty()) {
            QVERIFY2(text.contains(from), text.constData());
            // `QVERIFY2` prints the file when `from` is absent, so a changed sample fails clearly
            // instead of being edited at index -1.
            text.replace(text.indexOf(from), from.size(), to);
        }
        QVERIFY(writeAll(path, text));
        QCOMPARE(checkMain(path), valid);
    }

    void toolKeepsOtherSections()
    {
        const QString path = _dir.filePath("keep.ini");
        QVERIFY(QFile::copy(QStringLiteral(VK_TEST_DATA "/ini/base.ini"), path));
        // Group and other read bits are set so the last check can see that signing keeps the
        // file's mode.
        QFile::setPermissions(path,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        Ini before(path);
        QCOMPARE(runTool({path, "main"}), 0);
        Ini after(path);
        QCOMPARE(after.getString("app", "data-location"), QString("${app}data"));
        // Signing adds exactly one value to [main], the sign key. Removing it must give back an
        // `Ini` equal to the unsigned one.
        QCOMPARE(after.getSection("main")->values().size(), before.getSection("main")->values().size() + 1);
        after.remove("main", "key");
        QVERIFY(after == before);
        // A file that others may read stays readable: signing keeps its mode.
        QCOMPARE(QFileInfo(path).permissions() & QFile::ReadOther, QFile::ReadOther);
    }

    // A damaged value (40 bytes of text whose list claims two thousand
    // million entries) is dropped with a warning: the tool neither aborts
    // nor signs the damage.
    void toolSurvivesADamagedValue()
    {
        const QString path = _dir.filePath("damaged.ini");
        QByteArray text = readAll(QStringLiteral(VK_TEST_DATA "/ini/base.ini"));
        QVERIFY(text.contains("[main]\n"));
        // The damaged value is put first in [main]. The tool must still exit with 0, warn on
        // stderr, sign what remains and write the file without "bad=".
        text.replace("[main]\n", "[main]\nbad=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n");
        QVERIFY(writeAll(path, text));
        QString err;
        QCOMPARE(runTool({path, "main"}, &err), 0);
        QVERIFY2(err.contains("[main] bad: damaged value dropped"), qPrintable(err));
        QVERIFY(checkMain(path));
        QVERIFY(!readAll(path).contains("bad="));
    }

    void toolRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no section") << QStringList{"base.ini"};
        QTest::newRow("missing file") << QStringList{"no-such.ini", "main"};
        QTest::newRow("missing section") << QStringList{"base.ini", "nothere"};
        QTest::newRow("empty section name") << QStringList{"base.ini", ""};
    }

    void toolRefusesBadArguments()
    {
        QFETCH(QStringList, args);
        // `base.ini` is copied only for the first row. Later rows reuse it, and it must stay
        // unchanged through every refusal.
        const QString path = _dir.filePath("base.ini");
        if (!QFile::exists(path))
            QVERIFY(QFile::copy(QStringLiteral(VK_TEST_DATA "/ini/base.ini"), path));
        // Names ending in ".ini" are resolved inside `_dir`, so "no-such.ini" names a file that is
        // absent there.
        for (QString& a : args)
            if (a.endsWith(".ini"))
                a = _dir.filePath(a);
        const QByteArray before = readAll(path);
        QString err;
        QVERIFY(runTool(args, &err) != 0);
        QVERIFY(!err.isEmpty());
        // A refusal must leave the file byte for byte as it was.
        QCOMPARE(readAll(path), before);
    }

    // The build signs the base.ini beside the programs.
    void builtBaseIniIsSigned()
    {
        // The build writes this file beside the programs. It must pass `checkMain` and keep its
        // values and its [app] section.
        const QString path = QStringLiteral(VK_BINARY_DIR "/bin/base.ini");
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(checkMain(path));
        Ini ini(path);
        QCOMPARE(ini.getString("main", "title"), QString("VantorKiv"));
        QCOMPARE(ini.getString("main", "name"), QString("VantorKiv"));
        QVERIFY(ini.getSection("app"));
    }
};

QTEST_GUILESS_MAIN(TestSignedSection)
#include "tst_signedsection.moc"
