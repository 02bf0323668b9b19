// The two option walks of the client's start-up: which options they take out
// of the command line, what they found, and what they leave for the remote
// command of the start.
#include "application.h"
#include "programentry.h"

#include <QTest>

#include <vector>

// Registers StartOptions with Qt's meta-type system, so the type can be held in a QVariant.
Q_DECLARE_METATYPE(Application::StartOptions)

namespace {

// Runs one walk over a command line (argv[0] is "prog"); the arguments left.
QStringList walk(const QStringList& args, int pass, Application::StartOptions* o)
{
    // argv[0] is "prog", as a real start passes the program's name first. The byte arrays own the
    // characters that argv points into, so they must stay alive until the leftovers are read back
    // below.
    QList<QByteArray> bytes = {"prog"};
    // Encodes each argument with the local 8-bit codec, the form main() receives, so the round
    // trip through fromLocal8Bit below returns the same text.
    for (const QString& a : args)
        bytes << a.toLocal8Bit();
    // Pointers into the byte arrays; a walk can move or drop entries of this array in place.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // Ends the array with a null pointer, as C requires of argv[argc]; the check after the walk
    // tests that this still holds once entries are removed.
    argv.push_back(nullptr);
    // Counts "prog" too: {"--skin", "night"} gives argc 3.
    int argc = int(bytes.size());
    // pass 1 or 2 picks the walk, and o collects what it found. The loop below reads argc again
    // after this call, so only the entries the walk left at the front are collected.
    Application::takeStartOptions(argc, argv.data(), pass, o);
    QStringList left;
    // Decodes with the same codec that encoded the arguments, so an argument that no walk took
    // comes back unchanged.
    for (int i = 0; i < argc; ++i)
        left << QString::fromLocal8Bit(argv[size_t(i)]);
    // If the walk shortened argv but left no null pointer at the new end, a marker string is
    // added, so the list comparison fails and shows why.
    if (argv[size_t(argc)] != nullptr)
        left << QStringLiteral("<argv[argc] not null>");
    return left;
}

} // namespace

// Data-driven tests of the start-up option handling in Application and ProgramEntry. No
// application object is created; every function is called with plain argument lists.
class TestShellStartOptions : public QObject
{
    Q_OBJECT

private slots:
    // The first walk: --skin, --install and the expert switches are taken; everything else stays
    // where it was.
    void firstWalk_data();
    void firstWalk();
    // The second walk: --file-server and --update are taken; the skin option stays.
    void secondWalk_data();
    void secondWalk();
    // Feeds the leftovers of the first walk into the second, with one StartOptions object.
    void bothWalksTogether();
    // The command that a start passes on, once every option the start reads for itself is removed.
    void commandOfEveryStart_data();
    void commandOfEveryStart();
    // The text a second start sends to the running one, with relative file names made absolute.
    void secondStartMessage_data();
    void secondStartMessage();
    // Detection of --help or -h, and the options that the help text has to name.
    void helpAsked_data();
    void helpAsked();
};

// Each row: the arguments after "prog", what the first walk leaves (with "prog"), and the skin,
// expert and install values it found.
void TestShellStartOptions::firstWalk_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("skin");
    QTest::addColumn<bool>("expert");
    QTest::addColumn<bool>("install");
    // A joined value is taken as a single argument, leaving only "prog".
    QTest::newRow("skin joined") << QStringList{"--skin=night"} << QStringList{"prog"} << "night" << false
                                 << false;
    // A separate value is taken along with its option; "x" is no option and stays.
    QTest::newRow("skin apart") << QStringList{"--skin", "night", "x"} << QStringList{"prog", "x"} << "night"
                                << false << false;
    // A trailing --skin has no value to take. The option is still removed, and the skin stays
    // empty.
    QTest::newRow("skin last stores nothing")
        << QStringList{"x", "--skin"} << QStringList{"prog", "x"} << "" << false << false;
    // An empty joined value is taken and stores the empty string, which compares equal to the
    // default.
    QTest::newRow("skin empty value")
        << QStringList{"--skin="} << QStringList{"prog"} << "" << false << false;
    // Split at the last "=": the name "--skin=a" is no option of ours.
    QTest::newRow("value with =") << QStringList{"--skin=a=b"} << QStringList{"prog", "--skin=a=b"} << ""
                                  << false << false;
    // --install is a switch and takes no value, so "file.txt" stays for the command.
    QTest::newRow("install keeps the file")
        << QStringList{"--install", "file.txt"} << QStringList{"prog", "file.txt"} << "" << false << true;
    // The first walk does not take -d. --h4x0r sets expert, and "y" stays.
    QTest::newRow("expert") << QStringList{"-d", "--h4x0r", "y"} << QStringList{"prog", "-d", "y"} << ""
                            << true << false;
    // A second spelling that sets the same expert flag.
    QTest::newRow("expert other name")
        << QStringList{"--chakier"} << QStringList{"prog"} << "" << true << false;
    // Options of the second walk pass through the first untouched, values included.
    QTest::newRow("second walk options stay")
        << QStringList{"--file-server", "s1", "--update=success"}
        << QStringList{"prog", "--file-server", "s1", "--update=success"} << "" << false << false;
}

// Runs the first walk on each row and checks the leftovers and every field this walk can set.
void TestShellStartOptions::firstWalk()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, left);
    QFETCH(QString, skin);
    QFETCH(bool, expert);
    QFETCH(bool, install);
    // Rows that set nothing expect an empty skin and false flags, so a default StartOptions must
    // hold exactly those values.
    Application::StartOptions o;
    // Pass 1 is the first walk.
    QCOMPARE(walk(args, 1, &o), left);
    QCOMPARE(o.skin, skin);
    QCOMPARE(o.expert, expert);
    QCOMPARE(o.install, install);
}

// Each row: the arguments, what the second walk leaves, whether a file server was named, its name,
// and the update value.
void TestShellStartOptions::secondWalk_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("fileServer");
    QTest::addColumn<QString>("fileServerName");
    QTest::addColumn<QString>("update");
    // The file server and its name are taken. The upload option and its file stay for the remote
    // command, in their order.
    QTest::newRow("file server before upload") << QStringList{"--file-server", "s12", "-u", "f.txt"}
                                               << QStringList{"prog", "-u", "f.txt"} << true << "s12"
                                               << "";
    // Both spellings are taken, and the later value overwrites the earlier one: "a", then "b".
    QTest::newRow("last file server wins")
        << QStringList{"--file-server=a", "--file-server", "b"} << QStringList{"prog"} << true << "b"
        << "";
    // The separate value "failed" is taken along with --update; "z" is no value of it and stays.
    QTest::newRow("update failed consumed")
        << QStringList{"--update", "failed", "z"} << QStringList{"prog", "z"} << false << ""
        << "failed";
    QTest::newRow("update success") << QStringList{"--update=success"} << QStringList{"prog"} << false << ""
                                    << "success";
    // --skin belongs to the first walk. Here neither the option nor its value is taken, so "x" is
    // not read as a value.
    QTest::newRow("skin stays") << QStringList{"--skin", "x"} << QStringList{"prog", "--skin", "x"} << false
                                << ""
                                << "";
}

// Runs the second walk on each row and checks the leftovers and the three fields this walk sets.
void TestShellStartOptions::secondWalk()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, left);
    QFETCH(bool, fileServer);
    QFETCH(QString, fileServerName);
    QFETCH(QString, update);
    Application::StartOptions o;
    // Pass 2 is the second walk.
    QCOMPARE(walk(args, 2, &o), left);
    QCOMPARE(o.fileServer, fileServer);
    QCOMPARE(o.fileServerName, fileServerName);
    QCOMPARE(o.update, update);
}

// The first walk's leftovers are fed to the second, as at a real start, and the results of both
// end up in the same object.
void TestShellStartOptions::bothWalksTogether()
{
    Application::StartOptions o;
    // The first walk takes --install and --skin=x and keeps the rest in order, including the file
    // name with a space.
    const QStringList first = walk({"--install", "--file-server", "s3", "-u", "a b.txt", "--skin=x"}, 1, &o);
    QCOMPARE(first, QStringList({"prog", "--file-server", "s3", "-u", "a b.txt"}));
    // mid(1) drops "prog", because walk() puts its own "prog" in front again.
    QCOMPARE(walk(first.mid(1), 2, &o), QStringList({"prog", "-u", "a b.txt"}));
    // The second walk keeps the install flag and the skin found by the first. It adds to the
    // object rather than resetting it.
    QVERIFY(o.install);
    QCOMPARE(o.fileServerName, QStringLiteral("s3"));
    QCOMPARE(o.skin, QStringLiteral("x"));
}

// Every start reads its options as options, a later one as the first: the
// settings file of "--config FILE" is never a file to play, and a command
// after the options is the start's command.
void TestShellStartOptions::commandOfEveryStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("fileServer");
    // A settings file and nothing else leaves an empty command, not a file to open.
    QTest::newRow("settings file alone") << QStringList{"--config", "conf.ini"} << QStringList() << "";
    QTest::newRow("settings file, then an upload")
        << QStringList{"--config", "conf.ini", "-u", "file.wav"} << QStringList{"-u", "file.wav"} << "";
    QTest::newRow("settings file joined")
        << QStringList{"--config=conf.ini", "song.mp3"} << QStringList{"song.mp3"} << "";
    // --debug takes its numeric value "7", and --nolog is a switch. Options are removed wherever
    // they stand among the command's arguments.
    QTest::newRow("options among the command's arguments")
        << QStringList{"-u", "a.txt", "--debug", "7", "b.txt", "--nolog"}
        << QStringList{"-u", "a.txt", "b.txt"} << "";
    // Every base and shell option is removed, with any separate or joined values, leaving only the
    // address.
    QTest::newRow("base and shell options")
        << QStringList{"--silent",        "--data-location", "/d",    "--base-config",
                       "b.ini",           "--skin",          "x",     "--h4x0r",
                       "--install",       "--log",           "l.txt", "--update=failed",
                       "vantor://files/5"}
        << QStringList{"vantor://files/5"} << "";
    // The file server's name goes into its own field, not into the command's arguments.
    QTest::newRow("file server apart")
        << QStringList{"--file-server", "s13", "-u", "a.txt"} << QStringList{"-u", "a.txt"} << "s13";
    // --debug takes the next argument only when it is a number, so "x.mp3" stays as the command.
    QTest::newRow("debug without a number keeps the next argument")
        << QStringList{"--debug", "x.mp3"} << QStringList{"x.mp3"} << "";
    QTest::newRow("no options") << QStringList{"-p", "a b.mp3"} << QStringList{"-p", "a b.mp3"} << "";
    // Non-ASCII text and an empty trailing argument come through unchanged and in order.
    QTest::newRow("non-ascii and empty arguments") << QStringList{"--config", "ä.ini", "-u", "Łódź ä.txt", ""}
                                                   << QStringList{"-u", "Łódź ä.txt", ""} << "";
}

// Unlike walk(), commandOfStart takes the arguments without the program's name.
void TestShellStartOptions::commandOfEveryStart()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, command);
    QFETCH(QString, fileServer);
    // The result holds the remaining command in args and the named file server, empty when none
    // was given.
    const Application::StartCommand found = Application::commandOfStart(args);
    QCOMPARE(found.args, command);
    QCOMPARE(found.fileServer, fileServer);
}

// Each row: the arguments of a second start, and the list that it sends to the running one.
void TestShellStartOptions::secondStartMessage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("sent"); // "@" stands for the working folder; none: nothing to run
    // With nothing to run, the message must be a null string.
    QTest::newRow("settings file alone") << QStringList{"--config", "conf.ini"} << QStringList();
    // Only the file argument is made absolute against the working folder; the option -u is sent as
    // it is.
    QTest::newRow("settings file, then an upload")
        << QStringList{"--config", "conf.ini", "-u", "file.wav"} << QStringList{"-u", "@/file.wav"};
    QTest::newRow("settings file, then a file to play")
        << QStringList{"--config", "conf.ini", "song.mp3"} << QStringList{"@/song.mp3"};
    // --file-server is moved to the front and sent as two arguments, even when it was given joined
    // and last.
    QTest::newRow("file server in front") << QStringList{"-u", "a.txt", "--file-server=s13"}
                                          << QStringList{"--file-server", "s13", "-u", "@/a.txt"};
}

// Builds the expected message from the row and compares it with what secondStartMessage produces
// for the folder "/work/here".
void TestShellStartOptions::secondStartMessage()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, sent);
    const QString folder = QStringLiteral("/work/here");
    // Every "@" in any entry becomes the folder: "@/a.txt" turns into "/work/here/a.txt".
    sent.replaceInStrings(QStringLiteral("@"), folder);
    // The expected text is quoted by the same quoteArguments, so the test checks which arguments
    // are sent and in what order, not how they are quoted.
    const QString expected = sent.isEmpty() ? QString() : ProgramEntry::quoteArguments(sent);
    // secondStartMessage takes the arguments without the program's name.
    QCOMPARE(ProgramEntry::secondStartMessage(args, folder), expected);
}

// Each row: the arguments and whether they ask for help.
void TestShellStartOptions::helpAsked_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");
    QTest::newRow("long") << QStringList{"--help"} << true;
    QTest::newRow("short") << QStringList{"-h"} << true;
    // Help is found after options that take values.
    QTest::newRow("after other options") << QStringList{"--config", "c.ini", "--help"} << true;
    QTest::newRow("none") << QStringList{"-u", "a.txt"} << false;
    // "--" ends the options, so the "--help" after it is an argument, not a request for help.
    QTest::newRow("a file after the end of options") << QStringList{"-p", "--", "--help"} << false;
    // An empty argument list asks for no help.
    QTest::newRow("no arguments") << QStringList() << false;
}

// Checks the help detection per row; the same loop over the option names then runs for every row.
void TestShellStartOptions::helpAsked()
{
    QFETCH(QStringList, args);
    QFETCH(bool, help);
    // wantsHelp takes the arguments without the program's name.
    QCOMPARE(ProgramEntry::wantsHelp(args), help);
    // The help names every option a start takes for itself.
    for (const char* option :
         {"--config", "--base-config", "--data-location", "--debug", "--nodebug", "--log", "--nolog",
          "--silent", "--standalone", "--skin", "--file-server", "--install", "--upload", "--download",
          "--folders", "--out-dir", "--folder-id"})
        QVERIFY2(ProgramEntry::helpText().contains(QLatin1String(option)), option);
}

// Starts the tests with a QCoreApplication and no widgets, which is enough for the pure argument
// functions tested here.
QTEST_GUILESS_MAIN(TestShellStartOptions)
#include "tst_shellstartoptions.moc"
