// Start-up rules of the application base: the two walks over the options,
// the application name from the base settings, folder values, log backups.
#include "baseapplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

Q_DECLARE_METATYPE(BaseApplication::StartOptions)

namespace {

// Runs one walk over "prog" + args; answers what stayed in argv.
QStringList walk(const QStringList& args, int which, BaseApplication::StartOptions* o)
{
    // Owns the argument bytes so that the char pointers stay valid while takeOptions rearranges
    // argv. "prog" stands in the place of the program path.
    std::vector<QByteArray> store;
    store.push_back("prog");
    for (const QString& a : args)
        store.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : store)
        argv.push_back(b.data());
    // As in a real main, argv[argc] is null; argc below does not count it.
    argv.push_back(nullptr);
    int argc = int(store.size());
    // which selects the walk, 1 or 2. Options that the walk consumes are removed from argv, and
    // argc is lowered to match.
    BaseApplication::takeOptions(argc, argv.data(), which, o);
    QStringList rest;
    // Starts at 1 so that the program path is never reported as left over.
    for (int i = 1; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[size_t(i)]);
    // The array keeps its closing null.
    if (argv[size_t(argc)] != nullptr)
        rest << QStringLiteral("<no closing null>");
    return rest;
}

} // namespace

class TestStartOptions : public QObject
{
    Q_OBJECT

private slots:
    // A debug level of -1 means that no level was set, and -2 means that debugging was turned off.
    // An empty string means that the option was not given.
    void firstWalk_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("rest");
        QTest::addColumn<int>("debug");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("dataLocation");
        QTest::addColumn<QString>("baseConfig");
        QTest::addColumn<bool>("standalone");
        QTest::addColumn<bool>("silent");

        // clang-format off
        QTest::newRow("--debug=7 x") << QStringList{"--debug=7", "x"} << QStringList{"x"} << 7 << "" << "" << "" << false << false;
        QTest::newRow("--debug 7 x") << QStringList{"--debug", "7", "x"} << QStringList{"x"} << 7 << "" << "" << "" << false << false;
        // x is not a number, so it is left in argv and the level stays -1.
        QTest::newRow("--debug x") << QStringList{"--debug", "x"} << QStringList{"x"} << -1 << "" << "" << "" << false << false;
        // A negative value is not taken as the level, so -1 is left in argv.
        QTest::newRow("--debug -1") << QStringList{"--debug", "-1"} << QStringList{"-1"} << -1 << "" << "" << "" << false << false;
        QTest::newRow("--debug at the end") << QStringList{"a", "--debug"} << QStringList{"a"} << -1 << "" << "" << "" << false << false;
        // The bad value is dropped together with the option, and the next argument is not taken as
        // its value.
        QTest::newRow("--debug=x") << QStringList{"--debug=x", "5"} << QStringList{"5"} << -1 << "" << "" << "" << false << false;
        // The later option wins over the earlier level.
        QTest::newRow("--nodebug after --debug") << QStringList{"--debug", "3", "--nodebug"} << QStringList{} << -2 << "" << "" << "" << false << false;
        QTest::newRow("--no-debug") << QStringList{"--no-debug", "y"} << QStringList{"y"} << -2 << "" << "" << "" << false << false;
        // A value that contains "=" is refused and the whole option stays in argv.
        QTest::newRow("--config=a=b stays") << QStringList{"--config=a=b"} << QStringList{"--config=a=b"} << -1 << "" << "" << "" << false << false;
        QTest::newRow("--config a") << QStringList{"--config", "a", "b"} << QStringList{"b"} << -1 << "a" << "" << "" << false << false;
        QTest::newRow("--config=a") << QStringList{"--config=a", "b"} << QStringList{"b"} << -1 << "a" << "" << "" << false << false;
        // The next argument is taken as the value even when it looks like an option.
        QTest::newRow("--config takes an option as value") << QStringList{"--config", "--silent"} << QStringList{} << -1 << "--silent" << "" << "" << false << false;
        QTest::newRow("--standalone=1") << QStringList{"--standalone=1", "z"} << QStringList{"z"} << -1 << "" << "" << "" << true << false;
        QTest::newRow("--silent keeps next") << QStringList{"--silent", "z"} << QStringList{"z"} << -1 << "" << "" << "" << false << true;
        QTest::newRow("case matters") << QStringList{"--Silent", "--STANDALONE"} << QStringList{"--Silent", "--STANDALONE"} << -1 << "" << "" << "" << false << false;
        // A slash is appended when the folder does not end with one.
        QTest::newRow("--data-location gets a slash") << QStringList{"--data-location", "/d/x"} << QStringList{} << -1 << "" << "/d/x/" << "" << false << false;
        QTest::newRow("--data-location keeps its slash") << QStringList{"--data-location=/d/x/"} << QStringList{} << -1 << "" << "/d/x/" << "" << false << false;
        QTest::newRow("--base-config") << QStringList{"u", "--base-config", "b.ini", "v"} << QStringList{"u", "v"} << -1 << "" << "" << "b.ini" << false << false;
        // The first walk leaves log options in place for the second walk.
        QTest::newRow("log options wait for the second walk") << QStringList{"--log", "f", "--nolog"} << QStringList{"--log", "f", "--nolog"} << -1 << "" << "" << "" << false << false;
        QTest::newRow("program path untouched") << QStringList{} << QStringList{} << -1 << "" << "" << "" << false << false;
        // clang-format on
    }

    void firstWalk()
    {
        QFETCH(QStringList, args);
        BaseApplication::StartOptions o;
        const QStringList rest = walk(args, 1, &o);
        QTEST(rest, "rest");
        QTEST(o.debugLevel, "debug");
        QTEST(o.config, "config");
        QTEST(o.dataLocation, "dataLocation");
        QTEST(o.baseConfig, "baseConfig");
        QTEST(o.standalone, "standalone");
        QTEST(o.silent, "silent");
    }

    // The second walk handles only the log options: logFile is empty unless a value is given, and
    // noLog records --nolog or --no-log wherever it appears.
    void secondWalk_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("rest");
        QTest::addColumn<QString>("logFile");
        QTest::addColumn<bool>("noLog");

        // clang-format off
        QTest::newRow("--log \"\"") << QStringList{"--log", "", "x"} << QStringList{"x"} << "" << false;
        QTest::newRow("--log f") << QStringList{"--log", "/tmp/f.log", "x"} << QStringList{"x"} << "/tmp/f.log" << false;
        QTest::newRow("--log=f") << QStringList{"--log=f", "x"} << QStringList{"x"} << "f" << false;
        QTest::newRow("--log last") << QStringList{"x", "--log"} << QStringList{"x"} << "" << false;
        QTest::newRow("--nolog anywhere") << QStringList{"x", "--nolog", "y"} << QStringList{"x", "y"} << "" << true;
        QTest::newRow("--no-log") << QStringList{"--no-log"} << QStringList{} << "" << true;
        QTest::newRow("start options stay") << QStringList{"--silent"} << QStringList{"--silent"} << "" << false;
        // clang-format on
    }

    void secondWalk()
    {
        QFETCH(QStringList, args);
        BaseApplication::StartOptions o;
        QTEST(walk(args, 2, &o), "rest");
        QTEST(o.logFile, "logFile");
        QTEST(o.noLog, "noLog");
    }

    // nameFromBase answers the name if one is given. Otherwise it answers the title with a suffix:
    // the locale if given, else a two-letter top-level domain. "x.de" gives T.de, while "de"
    // without a dot and ".com" give no suffix, and an empty title gives an empty result.
    void nameFromBase_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("result");
        // clang-format off
        QTest::newRow("name wins") << "T" << "N" << "pl" << "x.de" << "N";
        QTest::newRow("domain locale") << "T" << "" << "" << "x.de" << "T.de";
        QTest::newRow("two-letter domain") << "T" << "" << "" << "de" << "T";
        QTest::newRow("locale wins over domain") << "T" << "" << "pl" << "x.de" << "T.pl";
        QTest::newRow("long top-level domain") << "T" << "" << "" << "x.com" << "T";
        QTest::newRow("dot and two letters") << "T" << "" << "" << ".de" << "T.de";
        QTest::newRow("nothing") << "" << "" << "pl" << "x.de" << "";
        // clang-format on
    }

    void nameFromBase()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, locale);
        QFETCH(QString, domain);
        QTEST(BaseApplication::nameFromBase(title, name, locale, domain), "result");
    }

    // resolveLocation replaces every ${app} with the program folder and appends a closing slash. A
    // relative value is ignored without being rejected. An unknown placeholder such as ${home}, or
    // ${APP} in capitals, empties the result and sets rejected.
    void dataLocation_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("rejected");
        // clang-format off
        QTest::newRow("${app}data") << "${app}data" << "/prog/data/" << false;
        QTest::newRow("relative ignored") << "relative/dir" << "" << false;
        QTest::newRow("${home} rejected") << "${home}/x" << "" << true;
        QTest::newRow("absolute") << "/abs" << "/abs/" << false;
        // ${cwd} is replaced only as text, by "./", so "${cwd}/d" becomes ".//d" and then gets its
        // slash.
        QTest::newRow("${cwd} textual") << "${cwd}/d" << ".//d/" << false;
        QTest::newRow("trimmed") << "  /abs  " << "/abs/" << false;
        QTest::newRow("empty") << "" << "" << false;
        QTest::newRow("case-sensitive placeholder") << "${APP}x" << "" << true;
        // The result already ends with a slash, so none is added.
        QTest::newRow("every occurrence") << "${app}a${app}" << "/prog/a/prog/" << false;
        // clang-format on
    }

    void dataLocation()
    {
        QFETCH(QString, value);
        bool rejected = false;
        QTEST(BaseApplication::resolveLocation(value, QStringLiteral("/prog/"), &rejected), "result");
        QTEST(rejected, "rejected");
    }

    // Where the resources are found from the program's own folder: the build
    // tree (bin/ beside share/), an installed tree (lib/vantorkiv/ two levels
    // below share/), and a folder with neither.
    void resourceLocation_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("result");
        // clang-format off
        QTest::newRow("build tree") << QStringList{"bin", "share/vantorkiv"} << "bin" << "share/vantorkiv/";
        QTest::newRow("installed") << QStringList{"bin", "lib/vantorkiv", "share/vantorkiv"} << "lib/vantorkiv" << "share/vantorkiv/";
        // The sibling top/share/vantorkiv of top/bin is found before the outer share/vantorkiv.
        QTest::newRow("nearer wins") << QStringList{"top/bin", "top/share/vantorkiv", "share/vantorkiv"} << "top/bin" << "top/share/vantorkiv/";
        // Without any share folder the parent of the program folder is answered.
        QTest::newRow("none: the parent") << QStringList{"lib/vantorkiv"} << "lib/vantorkiv" << "lib/";
        // share/vantorkiv is a file here, so the parent of bin is answered, which is the temporary
        // folder itself; hence the empty suffix.
        QTest::newRow("a file is no folder") << QStringList{"bin", "share", "file:share/vantorkiv"} << "bin" << "";
        // clang-format on
    }

    void resourceLocation()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, program);
        QFETCH(QString, result);
        // Builds the folder layout in a fresh temporary folder; an entry with the "file:" prefix
        // becomes an empty file instead of a folder.
        QTemporaryDir tmp;
        const QString top = tmp.path() + QLatin1Char('/');
        for (const QString& f : folders) {
            if (f.startsWith("file:")) {
                QFile file(top + f.mid(5));
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir().mkpath(top + f));
            }
        }
        QCOMPARE(BaseApplication::resourceLocation(top + program), top + result);
    }

    // nextLogBackupPath answers backup/message_ followed by the highest existing four-digit number
    // plus one. It does not fill gaps: 3 and 10 give 0011.
    void backupNumbering_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("next");
        // clang-format off
        QTest::newRow("empty") << QStringList{} << "message_0001.log";
        QTest::newRow("3 and 10") << QStringList{"message_0003.log", "message_0010.log"} << "message_0011.log";
        // Only names with exactly four digits and .log count, so 0002 gives 0003 and
        // message_12.log, the .txt file and other_ are ignored.
        QTest::newRow("others ignored") << QStringList{"message_0002.log", "message_12.log", "message_0009.txt", "other_0040.log"} << "message_0003.log";
        // The folder named message_0007.log is ignored, so 5 + 1 gives 0006.
        QTest::newRow("folder of that name ignored") << QStringList{"message_0005.log", "dir:message_0007.log"} << "message_0006.log";
        // 9999 + 1 no longer fits four digits, so the number grows to five.
        QTest::newRow("past four digits") << QStringList{"message_9999.log"} << "message_10000.log";
        // clang-format on
    }

    void backupNumbering()
    {
        QFETCH(QStringList, present);
        QTemporaryDir tmp;
        const QString data = tmp.path() + QLatin1Char('/');
        QDir().mkpath(data + "backup");
        for (const QString& p : present) {
            if (p.startsWith("dir:")) {
                QDir().mkpath(data + "backup/" + p.mid(4));
            } else {
                QFile f(data + "backup/" + p);
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        QFETCH(QString, next);
        QCOMPARE(BaseApplication::nextLogBackupPath(data), data + "backup/" + next);
    }
};

// Only class functions of BaseApplication are called, so no GUI application object is needed.
QTEST_GUILESS_MAIN(TestStartOptions)
#include "tst_startoptions.moc"
