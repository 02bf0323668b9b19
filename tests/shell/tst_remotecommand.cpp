// Remote commands: the second start's message split back into arguments,
// each command read from its arguments and run against a fake application
// (what reaches the uploader, downloader, player and protocol object), and
// the queue that holds commands back until their login state is reached.
#include "netprotokiv.h"
#include "remotecommandqueue.h"
#include "urlrouting.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// Records every hand-over as one line of text.
class FakeHost : public RemoteCommandHost
{
public:
    // Login states are compared as ordered numbers by isLoginState, so a command passes when the
    // state it needs is at or below this one. The data rows use 0 for no login, 1 for the folder
    // tree and 2 for logged in.
    RemoteCommand::LoginState state = RemoteCommand::NoLoginState;
    // Module names that isModuleEnabled reports as switched off; the gating rows put "uploader" or
    // "player" here.
    QStringList disabled;
    // Remote folder paths with their ids. Both "" and "/" map to the root id 0, so "/New" gets
    // parent 0, and "/A/B/New" finds its parent "/A/B" as 21, giving "add 21 New".
    QHash<QString, int> folders{{"", 0},       {"/", 0},   {"/Photos", 11}, {"/Music", 12},
                                {"/Docs", 13}, {"/A", 20}, {"/A/B", 21},    {"/B", 22}};
    // Returned by webAddress. It stays empty unless a test fills it; commands() copies it from a
    // NetProtoKiv for "vantor.test".
    QString web;
    // Every hand-over in the order it arrived. The tests compare the whole list, so extra, missing
    // or reordered calls all fail.
    QStringList calls;

    // With state 1 this accepts commands needing 0 or 1 and refuses those needing 2.
    bool isLoginState(RemoteCommand::LoginState s) const override { return s <= state; }
    bool isModuleEnabled(const QString& name) const override { return !disabled.contains(name); }
    // Answers an id only if some path in folders maps to it, and -1 otherwise. For example, 999
    // gives -1, so "--folder-id 999" uploads with no folder.
    int folderById(int id) const override
    {
        for (int v : folders)
            if (v == id)
                return id;
        return -1;
    }
    // An unknown path such as "/Nope" gives -1, the same "no folder" as an unknown id.
    int folderByPath(const QString& path) const override { return folders.value(path, -1); }
    QString webAddress() const override { return web; }
    // Logs one line per URL in the given order. It uses FullyEncoded so a name holding "?", "#" or
    // "%" compares equal to what fileUrl builds.
    void uploadUrls(const QList<QUrl>& urls) override
    {
        for (const QUrl& url : urls)
            calls << "upload " + url.toString(QUrl::FullyEncoded);
    }
    // Downloads and links both end here; the rows show the final URL after query rewriting.
    void routeUrl(const QUrl& url) override { calls << "route " + url.toString(QUrl::FullyEncoded); }
    // Bare local paths and file: arguments arrive with start true; files given with -p arrive with
    // it false.
    void playFile(const QString& text, bool start) override
    {
        calls << QString("play %1 %2").arg(text, start ? "start" : "add");
    }
    // The parent is an id, so the log shows which folder the command resolved the path to.
    void addFolder(int parent, const QString& name) override
    {
        calls << QString("add %1 %2").arg(parent).arg(name);
    }
    // The log shows "force" only when --force was given.
    void removeFolder(int id, bool force) override
    {
        calls << QString("remove %1 %2").arg(id).arg(force ? "force" : "keep");
    }
    void forceFileServer(const QString& name) override { calls << "server " + name; }
    // Logs links the command will not use, so a refused link is visible in the calls.
    void refuseLink(const QString& text) override { calls << "refuse " + text; }
};

} // namespace

// Runs the parser, the message codec and the queue against FakeHost, using real files in a
// temporary folder.
class TestRemoteCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Absolute paths of the files made in initTestCase, substituted for %A, %B, %S and %O by
    // expand.
    QString _a, _b, _spaced, _odd;

    // Writes one byte so the file exists. The parser skips paths that do not exist, as the
    // "missing paths skipped" row shows. It returns the path inside the temporary folder.
    QString file(const QString& name)
    {
        const QString path = _dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }

    // Placeholders: %A, %B, %S (name with a blank), %O (name with ?, # and %).
    QStringList expand(const QStringList& in) const
    {
        QStringList out;
        // s is taken by value, so replacing in it leaves the input list unchanged.
        for (QString s : in) {
            s.replace("%A", _a).replace("%B", _b).replace("%S", _spaced).replace("%O", _odd);
            out << s;
        }
        return out;
    }
    // Builds the expected upload URL with the same RemoteCommand::uploadUrl the code under test
    // uses. A folder of -1 adds no query, as uploadUrlKeepsTheWholeName checks.
    QString fileUrl(const QString& path, int folder = -1) const
    {
        return RemoteCommand::uploadUrl(path, folder).toString(QUrl::FullyEncoded);
    }

private slots:
    // Every test reads these files, so they must exist before any row runs.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _a = file("a.txt");
        _b = file("b.mp3");
        _spaced = file("a b.txt");
        // "?", "#" and "%" in the name check that a path is never read as a query or fragment.
        _odd = file("x?folderId=5#%41.txt");
    }

    // --- the message of a second start --------------------------------------

    // The sender makes local paths absolute against its own working folder;
    // options, remote folders and addresses stay as they were given.
    void withAbsolutePaths_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("sent"); // "@" stands for the sender's folder
        // With no arguments the result is an empty list.
        QTest::newRow("nothing") << QStringList{} << QStringList{};
        QTest::newRow("upload") << QStringList{"-u", "a.txt", "sub/b c.txt", "/abs/d"}
                                << QStringList{"-u", "@/a.txt", "@/sub/b c.txt", "/abs/d"};
        // The value attached to "-u" is made absolute. "--upload" takes no value, so "../up.txt"
        // is a path; it becomes "@/../up.txt" without being simplified.
        QTest::newRow("upload attached") << QStringList{"-ua.txt", "--upload", "../up.txt"}
                                         << QStringList{"-u@/a.txt", "--upload", "@/../up.txt"};
        // Values of --folder, -f and --folder-id name remote folders and stay as given; only the
        // trailing "x" is a local path.
        QTest::newRow("upload folders are remote")
            << QStringList{"--upload", "--folder", "Docs", "-f", "/Music", "--folder-id", "12", "x"}
            << QStringList{"--upload", "--folder", "Docs", "-f", "/Music", "--folder-id", "12", "@/x"};
        // After "--", a name starting with "-" is still a path and gets the folder prefix.
        QTest::newRow("upload after --")
            << QStringList{"-u", "--", "-odd.txt"} << QStringList{"-u", "--", "@/-odd.txt"};
        // Out-dir values are made absolute in all three forms (separate, attached and "="), while
        // the URLs pass through untouched.
        QTest::newRow("download out dir")
            << QStringList{"-d",      "--out-dir",       "dl",        "vantor://files/5",
                           "-Oother", "--out-dir=third", "http://h/f"}
            << QStringList{"-d",        "--out-dir",         "@/dl",      "vantor://files/5",
                           "-O@/other", "--out-dir=@/third", "http://h/f"};
        QTest::newRow("download absolute out dir") << QStringList{"--download", "-O", "/tmp/x", "u"}
                                                   << QStringList{"--download", "-O", "/tmp/x", "u"};
        QTest::newRow("play") << QStringList{"-p", "a.mp3", "-pb.mp3", "file:c.mp3", "file:///d.mp3"}
                              << QStringList{"-p", "@/a.mp3", "-p@/b.mp3", "file:@/c.mp3", "file:///d.mp3"};
        QTest::newRow("links and files")
            << QStringList{"a b.mp3", "vantor://file/12", "http://www.vantor.test/f/1", "-pc.mp3", "file:d"}
            << QStringList{"@/a b.mp3", "vantor://file/12", "http://www.vantor.test/f/1", "-p@/c.mp3",
                           "file:@/d"};
        // An empty argument is neither dropped nor turned into the folder.
        QTest::newRow("empty argument stays empty") << QStringList{""} << QStringList{""};
        QTest::newRow("remote folders")
            << QStringList{"--folders", "create", "A/B"} << QStringList{"--folders", "create", "A/B"};
        QTest::newRow("remote folder removal") << QStringList{"--folders=remove", "--folder", "x", "y"}
                                               << QStringList{"--folders=remove", "--folder", "x", "y"};
        QTest::newRow("file server") << QStringList{"--file-server", "s12"}
                                     << QStringList{"--file-server", "s12"};
    }

    // The folder holds a blank and non-ASCII letters, which shows it is inserted as plain text.
    void withAbsolutePaths()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, sent);
        const QString folder = QStringLiteral("/home/u/Łódź dir");
        // Replaces every "@" in every expected argument; no input argument contains "@" itself.
        sent.replaceInStrings(QStringLiteral("@"), folder);
        // Parsing the result must give only absolute upload and play paths, whatever the receiving
        // side's working folder is.
        QCOMPARE(RemoteCommand::withAbsolutePaths(args, folder), sent);
        // What the running client reads from it no longer depends on its
        // own working folder.
        const RemoteCommand cmd = RemoteCommand::parse(ArgList(sent));
        for (const RemoteCommand::UploadItem& u : cmd.uploads)
            QVERIFY2(QDir::isAbsolutePath(u.path), qPrintable(u.path));
        for (const RemoteCommand::LocalFile& f : cmd.playFiles)
            QVERIFY2(QDir::isAbsolutePath(f.path), qPrintable(f.path));
    }

    void split_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("upload") << "\"-u\" \"/tmp/a b.txt\"" << QStringList{"-u", "/tmp/a b.txt"};
        QTest::newRow("bare url") << "vantor://file:123" << QStringList{"vantor://file:123"};
        QTest::newRow("bare with blank") << "a b" << QStringList{"a b"};
        QTest::newRow("escaped quote") << "\"-u\" \"a b\" \"c\\\"d\"" << QStringList{"-u", "a b", "c\"d"};
        // The backslash before the closing quote is escaped, so the quote still closes the
        // argument and leaves "a\".
        QTest::newRow("trailing backslash") << "\"a\\\\\"" << QStringList{"a\\"};
        QTest::newRow("backslash then next") << "\"a\\\\\" \"b\"" << QStringList{"a\\", "b"};
        QTest::newRow("empty argument") << "\"\"" << QStringList{""};
        QTest::newRow("empty among others") << "\"-p\" \"\" \"x\"" << QStringList{"-p", "", "x"};
        QTest::newRow("quote blank quote inside") << "\"a\\\" \\\"b\"" << QStringList{"a\" \"b"};
        QTest::newRow("backslash quote") << "\"\\\\\\\"\"" << QStringList{"\\\""};
        // A single quote cannot be a quoted argument, so the whole message is one argument.
        QTest::newRow("lone quote") << "\"" << QStringList{"\""};
        // An empty message yields one empty argument, not an empty list.
        QTest::newRow("empty message") << "" << QStringList{""};
        // The first quote-blank-quote follows an escaped quote, so it is not a separator: the
        // argument is "a\" " and the next one is "b".
        QTest::newRow("quote blank at an end") << "\"a\\\" \" \"b\"" << QStringList{"a\" ", "b"};
        // A lone unescaped quote inside an argument is kept as it stands.
        QTest::newRow("unescaped quote inside") << "\"a\"b\"" << QStringList{"a\"b"};
        QTest::newRow("other escape kept") << "\"a\\b\" \"c\"" << QStringList{"a\\b", "c"};
        // Two blanks between quotes do not separate arguments, so the message is taken whole.
        QTest::newRow("two blanks") << "\"a\"  \"b\"" << QStringList{"a\"  \"b"};
        // An unclosed quote also falls back to the raw message as one argument.
        QTest::newRow("unclosed") << "\"-u\" \"a" << QStringList{"\"-u\" \"a"};
    }
    void split()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, args);
        QCOMPARE(RemoteMessage::split(message), args);
    }

    void joinAndSplitRoundTrip_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("quote in one") << QStringList{"a\"b", "c\\d"};
        QTest::newRow("sample") << QStringList{"-u", "a b", "c\"d"};
        QTest::newRow("ends in backslash") << QStringList{"a\\", "\\", "\\\\"};
        QTest::newRow("quotes and blanks") << QStringList{"\" \"", "\"", " ", ""};
        QTest::newRow("unicode") << QStringList{"Zdjęcia/żółw.jpg", "−O"};
        // Cutting at every quote-blank-quote would split this one wrongly.
        QTest::newRow("ends in quote and blank") << QStringList{"a\" ", "b", "\" ", "\" \" "};
    }
    void joinAndSplitRoundTrip()
    {
        QFETCH(QStringList, args);
        // For every row, join must produce text that split turns back into exactly the same list.
        QCOMPARE(RemoteMessage::split(RemoteMessage::join(args)), args);
    }

    void joinQuotesAsTheSenderDoes()
    {
        // a"b and c\d travel as "a\"b" "c\\d".
        QCOMPARE(RemoteMessage::join({"a\"b", "c\\d"}), QString("\"a\\\"b\" \"c\\\\d\""));
        // An empty argument travels as two quotes, which split reads back as one empty argument.
        QCOMPARE(RemoteMessage::join({""}), QString("\"\""));
    }

    // --- reading and running commands -------------------------------------

    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("calls");

        // No arguments give no calls, yet execute still reports success.
        QTest::newRow("empty") << QStringList{} << QStringList{};
        QTest::newRow("upload to current folder") << QStringList{"-u", "%A"} << QStringList{"upload %A"};
        // "/Photos" resolves to 11, so the upload URL carries folder 11.
        QTest::newRow("upload -f") << QStringList{"-u", "-f", "/Photos", "%A"}
                                   << QStringList{"upload %A @11"};
        QTest::newRow("upload -f attached")
            << QStringList{"-u", "-f/Photos", "%A"} << QStringList{"upload %A @11"};
        // A folder option applies only to paths after it; here it comes last and is unused.
        QTest::newRow("upload file then -f")
            << QStringList{"-u", "%A", "-f", "/Photos"} << QStringList{"upload %A"};
        // Each folder option lasts until the next one: A gets none, B and S get 12 (/Music) and O
        // gets 13 (/Docs).
        QTest::newRow("folders apply to later paths")
            << QStringList{"-u", "%A", "--folder", "/Music", "%B", "%S", "-f", "/Docs", "%O"}
            << QStringList{"upload %A", "upload %B @12", "upload %S @12", "upload %O @13"};
        QTest::newRow("--folder-id") << QStringList{"-u", "--folder-id", "12", "%A"}
                                     << QStringList{"upload %A @12"};
        QTest::newRow("--folder-id=")
            << QStringList{"-u", "--folder-id=13", "%A"} << QStringList{"upload %A @13"};
        // An id of -1 clears the folder that -f set.
        QTest::newRow("--folder-id -1 clears")
            << QStringList{"-u", "-f", "/Photos", "--folder-id", "-1", "%A"} << QStringList{"upload %A"};
        // A value that is not a number leaves the current folder, 11, in place.
        QTest::newRow("--folder-id not a number keeps")
            << QStringList{"-u", "-f", "/Photos", "--folder-id", "x", "%A"} << QStringList{"upload %A @11"};
        QTest::newRow("--folder-id unknown is none")
            << QStringList{"-u", "--folder-id", "999", "%A"} << QStringList{"upload %A"};
        QTest::newRow("missing folder path is none")
            << QStringList{"-u", "-f", "/Nope", "%A"} << QStringList{"upload %A"};
        QTest::newRow("-uPATH") << QStringList{"-u%A"} << QStringList{"upload %A"};
        // The value after "--upload=" is not uploaded; only the following path B is.
        QTest::newRow("--upload=PATH skipped")
            << QStringList{"--upload=%A", "%B"} << QStringList{"upload %B"};
        // Both the missing file and the empty argument are skipped without a call.
        QTest::newRow("missing paths skipped")
            << QStringList{"-u", "/no/such/file", "%A", ""} << QStringList{"upload %A"};
        // "-d" after "-u" does not start a second command, so the URL is neither uploaded nor
        // routed.
        QTest::newRow("-u then -d is one upload")
            << QStringList{"-u", "%A", "-d", "http://h/x"} << QStringList{"upload %A"};
        QTest::newRow("after -- options are paths")
            << QStringList{"-u", "--", "-f", "%A"} << QStringList{"upload %A"};

        QTest::newRow("download") << QStringList{"-d", "vantor://x/1"} << QStringList{"route vantor://x/1"};
        // -O adds a silenceDownloadPath query, percent-encoded ("/out" gives "%2Fout"), only to
        // URLs after it.
        QTest::newRow("download out dir applies to later")
            << QStringList{"-d", "vantor://x/1", "-O", "/out", "vantor://x/2"}
            << QStringList{"route vantor://x/1", "route vantor://x/2?silenceDownloadPath=%2Fout"};
        // The blank in the out dir becomes %20, and the parameter is appended after the URL's own
        // query with "&".
        QTest::newRow("--out-dir=") << QStringList{"--download", "--out-dir=/o p", "http://h/f?a=1"}
                                    << QStringList{"route http://h/f?a=1&silenceDownloadPath=%2Fo%20p"};
        QTest::newRow("-dURL") << QStringList{"-dvantor://x/3"} << QStringList{"route vantor://x/3"};
        // A silenceDownloadPath given inside the URL is removed even without -O; the other items
        // are kept.
        QTest::newRow("own silence path dropped")
            << QStringList{"-d", "vantor://x/1?silenceDownloadPath=/etc&a=1"}
            << QStringList{"route vantor://x/1?a=1"};
        QTest::newRow("own silence path replaced")
            << QStringList{"-d", "-O", "/out", "vantor://x/1?silenceDownloadPath=/etc"}
            << QStringList{"route vantor://x/1?silenceDownloadPath=%2Fout"};

        // The parent path is looked up by folderByPath and the last segment becomes the new
        // folder's name.
        QTest::newRow("create") << QStringList{"--folders", "create", "/A/B/New"}
                                << QStringList{"add 21 New"};
        // The unknown "--x" is passed over, and "/A/New" creates "New" under 20.
        QTest::newRow("create=") << QStringList{"--folders=create", "--x", "/A/New"}
                                 << QStringList{"add 20 New"};
        QTest::newRow("create in root")
            << QStringList{"--folders", "create", "/New"} << QStringList{"add 0 New"};
        // An unknown parent path makes no call at all.
        QTest::newRow("create under missing")
            << QStringList{"--folders", "create", "/X/Y/New"} << QStringList{};
        // Only the first path is created.
        QTest::newRow("create only one")
            << QStringList{"--folders", "create", "/A/N1", "/A/N2"} << QStringList{"add 20 N1"};
        QTest::newRow("remove force id") << QStringList{"--folders", "remove", "--force", "--folder-id", "12"}
                                         << QStringList{"remove 12 force"};
        // Without --folder, the first plain path is the one removed.
        QTest::newRow("remove first plain path")
            << QStringList{"--folders", "remove", "/A", "/B"} << QStringList{"remove 20 keep"};
        // A later --folder wins over an earlier plain path.
        QTest::newRow("remove --folder overrides")
            << QStringList{"--folders", "remove", "/A", "--folder", "/B"} << QStringList{"remove 22 keep"};
        QTest::newRow("remove unknown id")
            << QStringList{"--folders", "remove", "--folder-id", "999"} << QStringList{};
        // An id of -1 selects nothing, so the plain path "/B" is removed.
        QTest::newRow("remove -1 then plain")
            << QStringList{"--folders", "remove", "--folder-id", "-1", "/B"} << QStringList{"remove 22 keep"};
        // Any subcommand other than create and remove does nothing.
        QTest::newRow("other subcommand") << QStringList{"--folders", "rename", "/A"} << QStringList{};

        QTest::newRow("file server") << QStringList{"--file-server", "s12"} << QStringList{"server s12"};
        QTest::newRow("file server=") << QStringList{"--file-server=s7"} << QStringList{"server s7"};
        // With no value, no file server is forced.
        QTest::newRow("file server empty") << QStringList{"--file-server"} << QStringList{};

        // The "file:" prefix is resolved to the local file, and the missing path is skipped.
        QTest::newRow("play") << QStringList{"-p", "%B", "file:%A", "/no/such"}
                              << QStringList{"play file://%B add", "play file://%A add"};
        // The value attached to -p is not played; only the next argument is.
        QTest::newRow("play attached value unused")
            << QStringList{"-p%A", "%B"} << QStringList{"play file://%B add"};

        // The old "file:123" form is rewritten to "file/123" before routing.
        QTest::newRow("vantor file link old form")
            << QStringList{"vantor://file:123"} << QStringList{"route vantor://file/123"};
        // The old folder form loses its trailing slash as well.
        QTest::newRow("vantor folder link old form trailing slash")
            << QStringList{"vantor://folder:1;2;0/"} << QStringList{"route vantor://folder/1;2;0"};
        QTest::newRow("vantor link silence path stripped")
            << QStringList{"vantor://d/5?silenceDownloadPath=%2Fhome&x=1"}
            << QStringList{"route vantor://d/5?x=1"};
        QTest::newRow("web link") << QStringList{"http://www.vantor.test/f/1?silenceDownloadPath=/x"}
                                  << QStringList{"route http://www.vantor.test/f/1"};
        // A link of another site is no file either: the user is told.
        QTest::newRow("other web link is not used")
            << QStringList{"http://elsewhere/f"} << QStringList{"refuse http://elsewhere/f"};
        QTest::newRow("web link on the domain itself")
            << QStringList{"https://vantor.test/f/2"} << QStringList{"route https://vantor.test/f/2"};
        // The host must be the domain itself or below it; a name that merely ends in the same
        // letters is refused.
        QTest::newRow("look-alike host is not used")
            << QStringList{"http://notvantor.test/f"} << QStringList{"refuse http://notvantor.test/f"};
        QTest::newRow("service host in the path is not used")
            << QStringList{"http://elsewhere/www.vantor.test/f"}
            << QStringList{"refuse http://elsewhere/www.vantor.test/f"};
        // A refused link does not stop the command: the local file after it is still played with
        // start.
        QTest::newRow("link of another scheme is not used")
            << QStringList{"ftp://vantor.test/f", "%B"}
            << QStringList{"refuse ftp://vantor.test/f", "play file://%B start"};
        // A bare path and a "file:" path play with start, while -p adds.
        QTest::newRow("local files") << QStringList{"%B", "-p%A", "file:%A"}
                                     << QStringList{"play file://%B start", "play file://%A add",
                                                    "play file://%A start"};
    }
    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, calls);
        FakeHost host;
        // Logged in, so no command in these rows waits for a login state.
        host.state = RemoteCommand::LoggedInState;
        // What the protocol object holds for the domain "vantor.test": the
        // web pages' address, which page links ("www.") lie below.
        const NetProtoKiv proto(QStringLiteral("vantor.test"));
        host.web = proto.webAddress();
        RemoteCommandQueue queue(&host);
        RemoteCommand::LoginState request = RemoteCommand::NoLoginState;
        // execute runs the command at once and writes the login state it needed into request.
        QVERIFY(queue.execute(ArgList(expand(args)), &request));
        QStringList expected;
        // Expected upload lines are rewritten into URLs; for example, "upload PATH @11" becomes
        // "upload " + fileUrl(PATH, 11), and lines without " @" use no folder.
        for (QString c : expand(calls)) {
            if (c.startsWith("upload ")) {
                const QString rest = c.mid(7);
                const int at = rest.indexOf(" @");
                c = "upload " + (at < 0 ? fileUrl(rest) : fileUrl(rest.left(at), rest.mid(at + 2).toInt()));
            }
            expected << c;
        }
        QCOMPARE(host.calls, expected);
    }

    void uploadUrlKeepsTheWholeName()
    {
        // "?", "#" and "%" belong to the file name, not to a query.
        const QUrl url = RemoteCommand::uploadUrl(_odd, 11);
        QCOMPARE(url.scheme(), QString("file"));
        QCOMPARE(url.toLocalFile(), _odd);
        QCOMPARE(QUrlQuery(url).queryItemValue("folderId"), QString("11"));
        QVERIFY(!RemoteCommand::uploadUrl(_a, -1).hasQuery());
        // A relative path is the file that was tested: relative to the
        // working folder.
        const QString saved = QDir::currentPath();
        // The working folder is restored before the comparison, so a failing check cannot leave it
        // changed for later tests.
        QDir::setCurrent(_dir.path());
        const QUrl relative = RemoteCommand::uploadUrl("a.txt", -1);
        QDir::setCurrent(saved);
        QCOMPARE(relative.toLocalFile(), _a);
    }

    // needs is the login state the command waits for, and module is the module that must be on; an
    // empty name means no module.
    void commandNeeds_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("needs");
        QTest::addColumn<QString>("module");
        QTest::newRow("-u") << QStringList{"-u", "x"} << 1 << "uploader";
        QTest::newRow("--upload") << QStringList{"--upload"} << 1 << "uploader";
        QTest::newRow("-d") << QStringList{"-d"} << 1 << "downloader";
        QTest::newRow("--folders") << QStringList{"--folders", "create", "/x"} << 2 << "";
        QTest::newRow("-p") << QStringList{"-p"} << 0 << "player";
        QTest::newRow("-pfile") << QStringList{"-px"} << 0 << "player";
        QTest::newRow("link") << QStringList{"vantor://file/1"} << 1 << "";
        QTest::newRow("unknown option") << QStringList{"--what"} << 1 << "";
        QTest::newRow("file server") << QStringList{"--file-server", "x"} << 0 << "";
    }
    void commandNeeds()
    {
        QFETCH(QStringList, args);
        QFETCH(int, needs);
        QFETCH(QString, module);
        const RemoteCommand cmd = RemoteCommand::parse(args);
        QCOMPARE(int(cmd.needs()), needs);
        QCOMPARE(cmd.module(), module);
    }

    // --- the queue ------------------------------------------------------------

    void gating_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("disabled");
        // Each string is one message as a second start sends it, in the quoted form split reads.
        QTest::addColumn<QStringList>("commands"); // one message each
        QTest::addColumn<QStringList>("calls");
        // Commands still in the queue after dispatching.
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("request"); // what the head asked for

        QTest::newRow("play runs without login")
            << 0 << "" << QStringList{"\"-p\" \"%B\""} << QStringList{"play file://%B add"} << 0 << 0;
        // At state 0 the upload (needing 1) blocks the head, and play behind it waits too, because
        // the queue keeps its order.
        QTest::newRow("upload waits for the tree, play behind it too")
            << 0 << "" << QStringList{"\"-u\" \"%A\" \"-f\" \"/Photos\"", "\"-p\" \"%B\""} << QStringList{}
            << 2 << 1;
        QTest::newRow("tree: both run in order")
            << 1 << "" << QStringList{"\"-u\" \"-f\" \"/Photos\" \"%A\"", "\"-p\" \"%B\""}
            << QStringList{"upload %A @11", "play file://%B add"} << 0 << 0;
        // Folder commands need state 2, so at state 1 both messages wait and the head asks for 2.
        QTest::newRow("folders wait for full login")
            << 1 << "" << QStringList{"\"--folders\" \"create\" \"/A/N\"", "\"-p\" \"%B\""} << QStringList{}
            << 2 << 2;
        QTest::newRow("logged in: folders run") << 2 << "" << QStringList{"\"--folders\" \"create\" \"/A/N\""}
                                                << QStringList{"add 20 N"} << 0 << 0;
        // A switched-off module holds the queue like a missing login; the head still reports state
        // 1.
        QTest::newRow("module off holds the queue")
            << 2 << "uploader" << QStringList{"\"-u\" \"%A\"", "\"-p\" \"%B\""} << QStringList{} << 2 << 1;
        QTest::newRow("file server runs before login")
            << 0 << "" << QStringList{"\"--file-server\" \"s3\""} << QStringList{"server s3"} << 0 << 0;
        // Needing nothing is not enough: the file server command waits behind the link, which
        // needs 1.
        QTest::newRow("file server behind a waiting command waits")
            << 0 << "" << QStringList{"vantor://file:1", "\"--file-server\" \"s3\""} << QStringList{} << 2
            << 1;
        // With the player off, the local file command leaves the queue without a call, and the
        // download after it runs.
        QTest::newRow("player off drops a local file but runs")
            << 1 << "player" << QStringList{"%B", "\"-d\" \"vantor://x/1\""}
            << QStringList{"route vantor://x/1"} << 0 << 0;
    }
    void gating()
    {
        QFETCH(int, state);
        QFETCH(QString, disabled);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, calls);
        QFETCH(int, waiting);
        QFETCH(int, request);
        FakeHost host;
        host.state = RemoteCommand::LoginState(state);
        // An empty name is added only when one is given, because commands with no module report ""
        // and would otherwise count as switched off.
        if (!disabled.isEmpty())
            host.disabled << disabled;
        RemoteCommandQueue queue(&host);
        QSignalSpy dispatched(&queue, &RemoteCommandQueue::dispatched);
        for (const QString& message : expand(commands))
            queue.enqueueMessage(message);
        // Nothing runs inside the call that queued it.
        QVERIFY(host.calls.isEmpty());
        // Right after enqueuing, every message is still queued, since dispatching happens later.
        QCOMPARE(queue.size(), commands.size());
        // Waits for one dispatched signal per message before checking what ran and what is left.
        QTRY_COMPARE_WITH_TIMEOUT(dispatched.count(), commands.size(), 10000);
        QCOMPARE(queue.size(), waiting);
        QStringList expected;
        for (QString c : expand(calls)) {
            if (c.startsWith("upload ")) {
                const QString rest = c.mid(7);
                const int at = rest.indexOf(" @");
                // Every upload row here carries a folder, so the " @" split always applies.
                c = "upload " + fileUrl(rest.left(at), rest.mid(at + 2).toInt());
            }
            expected << c;
        }
        QCOMPARE(host.calls, expected);
        // The head entry's first member is the login state it is waiting for.
        if (waiting > 0)
            QCOMPARE(int(queue.entries().first().first), request);
    }

    void waitingCommandsRunWhenTheStateArrives()
    {
        // The host's state stays at no login, so the upload waits.
        FakeHost host;
        RemoteCommandQueue queue(&host);
        QSignalSpy executed(&queue, &RemoteCommandQueue::executed);
        queue.enqueueMessage(RemoteMessage::join(expand({"-u", "-f", "/Photos", "%A"})));
        queue.enqueueMessage(RemoteMessage::join(expand({"-p", "%B"})));
        // Polls until the head entry reports that it needs state 1, which happens on the deferred
        // dispatch.
        QTRY_COMPARE_WITH_TIMEOUT(int(queue.entries().value(0).first), 1, 10000);
        QCOMPARE(queue.size(), 2);
        // A new command retries the head and waits behind it.
        QSignalSpy dispatched(&queue, &RemoteCommandQueue::dispatched);
        // enqueue takes arguments directly, with no message text to split.
        queue.enqueue(ArgList(QStringList{"--file-server", "s1"}));
        QVERIFY(dispatched.wait(10000));
        QCOMPARE(queue.size(), 3);
        QVERIFY(host.calls.isEmpty());
        // The tree arrives: the application dispatches.
        host.state = RemoteCommand::FolderTreeState;
        queue.dispatch();
        // dispatch runs everything that is ready before it returns, so the queue is empty and the
        // calls are in order right after.
        QCOMPARE(queue.size(), 0);
        QCOMPARE(host.calls,
                 QStringList({"upload " + fileUrl(_a, 11), "play file://" + _b + " add", "server s1"}));
        // executed is emitted once per command that ran.
        QCOMPARE(executed.count(), 3);
    }

    void disabledModuleWaitsUntilEnabled()
    {
        FakeHost host;
        host.state = RemoteCommand::LoggedInState;
        host.disabled << "uploader";
        RemoteCommandQueue queue(&host);
        QSignalSpy dispatched(&queue, &RemoteCommandQueue::dispatched);
        queue.enqueue(ArgList(expand({"-u", "%A"})));
        queue.enqueue(ArgList(expand({"-p", "%B"})));
        // Both commands were dispatched, but the upload blocks the head, so both are still
        // waiting.
        QTRY_COMPARE_WITH_TIMEOUT(dispatched.count(), 2, 10000);
        QCOMPARE(queue.size(), 2);
        host.disabled.clear();
        queue.dispatch();
        QCOMPARE(queue.size(), 0);
        QCOMPARE(host.calls.size(), 2);
    }
};

// The spies and QTRY waits need an event loop but no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestRemoteCommand)
#include "tst_remotecommand.moc"
