/*
 * Table-driven checks of ArgList, the command-line reader. The current() rows check how the first
 * argument is split into an option, its value and the flags saying whether and where a value was
 * found. The walk() rows read a whole list the way the interpreter does, alternating
 * opt()/optArg()/arg() with next(). The last two slots cover an empty or one-element list and a
 * list built from argc/argv.
 */
#include <QtTest>

#include "arglist.h"

class TestArgList : public QObject
{
    Q_OBJECT
private slots:
    void current_data();
    void current();
    void walk_data();
    void walk();
    void emptyList();
    void fromArgv();
};

// The analysis of the first argument of a list.
void TestArgList::current_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("isOpt");
    QTest::addColumn<bool>("isLongOpt");
    QTest::addColumn<QString>("opt");
    QTest::addColumn<QString>("optArg");
    QTest::addColumn<bool>("hasOptArg");
    // True only when the value sits inside the same argument, either attached to a short option or
    // after "=" on a long one.
    QTest::addColumn<bool>("hasOptDirectArg");

    // clang-format off
    QTest::newRow("plain") << QStringList{"file.txt", "x"} << false << false << "" << "" << false << false;
    // A lone "-" counts as an option that takes the next argument as its value, yet hasOptArg()
    // stays false for it, as for short options with a separate value.
    QTest::newRow("lone dash") << QStringList{"-", "x"} << true << false << "-" << "x" << false << false;
    QTest::newRow("short, value follows") << QStringList{"-O", "dir"} << true << false << "-O" << "dir" << false << false;
    QTest::newRow("short, last") << QStringList{"-u"} << true << false << "-u" << "" << false << false;
    QTest::newRow("short, attached") << QStringList{"-O/tmp/out", "x"} << true << false << "-O" << "/tmp/out" << true << true;
    // For short options everything after the letter is the value, so the "=" is kept: "-f=a" gives
    // "=a".
    QTest::newRow("short, attached equals") << QStringList{"-f=a"} << true << false << "-f" << "=a" << true << true;
    QTest::newRow("long, value follows") << QStringList{"--folder", "Music"} << true << true << "--folder" << "Music" << true << false;
    QTest::newRow("long, last") << QStringList{"--force"} << true << true << "--force" << "" << false << false;
    // Long options split at the first "=" only, so "/a=b" keeps its later "=".
    QTest::newRow("long, equals") << QStringList{"--out-dir=/a=b", "x"} << true << true << "--out-dir" << "/a=b" << true << true;
    // "--skin=" still has a value, an empty one, so both value flags are true.
    QTest::newRow("long, empty value") << QStringList{"--skin="} << true << true << "--skin" << "" << true << true;
    // With "--" first, opt() is empty. isOpt() reports whether the argument after the marker
    // starts with a dash, as this row and the next two show.
    QTest::newRow("options end") << QStringList{"--", "-u", "x"} << true << false << "" << "" << false << false;
    QTest::newRow("options end, plain") << QStringList{"--", "name"} << false << false << "" << "" << false << false;
    QTest::newRow("options end, last") << QStringList{"--"} << false << false << "" << "" << false << false;
    QTest::newRow("non-ASCII value") << QStringList{QString::fromUtf8("--folder=Ärger/Łódź")} << true << true << "--folder" << QString::fromUtf8("Ärger/Łódź") << true << true;
    // clang-format on
}

void TestArgList::current()
{
    QFETCH(QStringList, args);
    QFETCH(bool, isOpt);
    QFETCH(bool, isLongOpt);
    QFETCH(QString, opt);
    QFETCH(QString, optArg);
    QFETCH(bool, hasOptArg);
    QFETCH(bool, hasOptDirectArg);

    ArgList list(args);
    QCOMPARE(list.isOpt(), isOpt);
    QCOMPARE(list.isLongOpt(), isLongOpt);
    QCOMPARE(list.opt(), opt);
    QCOMPARE(list.hasOptArg(), hasOptArg);
    QCOMPARE(list.hasOptDirectArg(), hasOptDirectArg);
    // The table's optArg is only compared where there is an option; for plain arguments its empty
    // string is a placeholder.
    if (!opt.isEmpty())
        QCOMPARE(list.optArg(), optArg);
}

// Reads a whole list the way the command interpreter does: options with a
// value are taken with optArg(); everything is logged as "opt=value" or
// "arg".
void TestArgList::walk_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("withValue"); // options read with optArg()
    QTest::addColumn<QStringList>("expected");

    // The options read with optArg() in the walk. The lone "-" is listed so it takes the following
    // argument as its value.
    const QStringList valued{"-O", "-f", "--folder", "--out-dir", "-"};
    // clang-format off
    QTest::newRow("short value consumed") << QStringList{"-O", "dir", "file"} << valued << QStringList{"-O=dir", "file"};
    QTest::newRow("attached value only") << QStringList{"-Odir", "file"} << valued << QStringList{"-O=dir", "file"};
    // With "=" the value lives inside the argument, so optArg() consumes nothing and "file" is
    // still logged.
    QTest::newRow("equals keeps next") << QStringList{"--out-dir=/x", "file"} << valued << QStringList{"--out-dir=/x", "file"};
    QTest::newRow("long value consumed") << QStringList{"--folder", "A B", "-u", "f"} << valued << QStringList{"--folder=A B", "-u", "f"};
    QTest::newRow("flag without value") << QStringList{"--force", "file"} << valued << QStringList{"--force", "file"};
    // "-O" is last, so optArg() finds nothing and the entry logs an empty value.
    QTest::newRow("value missing at end") << QStringList{"file", "-O"} << valued << QStringList{"file", "-O="};
    // After the first "--", "-O" comes back from arg() as a plain argument, and its neighbour "x"
    // is not taken as its value. A second "--" is an ordinary argument.
    QTest::newRow("options end") << QStringList{"-u", "--", "-O", "x", "--", "y"} << valued << QStringList{"-u", "-O", "x", "--", "y"};
    // The value of "-O" is taken as is even when it equals the options-end marker, and "-u" after
    // it is still an option.
    QTest::newRow("value looks like end") << QStringList{"-O", "--", "-u"} << valued << QStringList{"-O=--", "-u"};
    QTest::newRow("lone dash takes next") << QStringList{"-", "x", "y"} << valued << QStringList{"-=x", "y"};
    // clang-format on
}

void TestArgList::walk()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, withValue);
    QFETCH(QStringList, expected);

    ArgList list(args);
    QStringList got;
    int guard = 0;
    if (!list.isEmpty()) {
        do {
            // Caps the walk at 100 steps, so a next() that never returns false fails the test
            // instead of hanging it.
            QVERIFY(++guard < 100);
            // Only options in withValue call optArg(). That call is what consumes the following
            // argument, as the "--force" row shows by keeping "file".
            if (!list.opt().isEmpty() && withValue.contains(list.opt()))
                got << list.opt() + QLatin1Char('=') + list.optArg();
            else if (!list.opt().isEmpty())
                got << list.opt();
            else
                got << list.arg();
        } while (list.next());
    }
    QCOMPARE(got, expected);
    // After a full walk nothing remains in the list.
    QVERIFY(list.isEmpty());
}

void TestArgList::emptyList()
{
    ArgList list;
    QVERIFY(!list.next());
    QVERIFY(list.isEmpty());
    QCOMPARE(list.arg(), QString());
    QVERIFY(!list.isOpt());
    QVERIFY(!list.hasOptArg());

    ArgList one(QStringList{"only"});
    // On a one-element list next() returns false and leaves nothing current; further calls keep
    // returning false.
    QVERIFY(!one.next());
    QVERIFY(!one.next());
    QCOMPARE(one.arg(), QString());
}

void TestArgList::fromArgv()
{
    QByteArray program("VantorKiv"), first("-u"), second("plik.txt");
    char* argv[] = {program.data(), first.data(), second.data()};
    // The argc/argv constructor leaves out argv[0], the program name, as the comparison below
    // shows.
    ArgList list(3, argv);
    QCOMPARE(QStringList(list), (QStringList{"-u", "plik.txt"}));
    QCOMPARE(list.opt(), QStringLiteral("-u"));

    // A list whose only entry is the program name is empty.
    ArgList none(1, argv);
    QVERIFY(none.isEmpty());
}

QTEST_GUILESS_MAIN(TestArgList)
#include "tst_arglist.moc"
