// vk-test-labels: unit player
#include "playerservices.h"
#include "playlist.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

// One line per item: type|state|url|display|length|fileId|localPath.
QString describe(const PlaylistItem& i)
{
    // Fields are joined with '|' in a fixed order, so one string comparison checks every field at
    // once; the rows show length in milliseconds, for example "#EXTINF:12" reads back as 12000.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(int(i.type()))
        .arg(int(i.state()))
        .arg(i.url().toString(), i.display())
        .arg(i.length())
        .arg(i.fileId())
        .arg(i.localPath());
}

// Descriptions keep the list's order, so comparing two of these lists also checks the order in
// which items were read.
QStringList describe(const Playlist& list)
{
    QStringList out;
    for (const PlaylistItem& i : list)
        out << describe(i);
    return out;
}

// Only URL, display and length are set; the rows show that the type follows from the URL (a file
// URL describes as type 0, http as 2), and that state and fileId start as 0 and -1.
PlaylistItem item(const QString& url, const QString& display = QString(), qint64 length = -1)
{
    PlaylistItem i;
    i.setUrl(QUrl(url));
    i.setDisplay(display);
    i.setLength(length);
    return i;
}

// The URL is on the music host under the domain that init() sets, so the item is taken for a
// service song; the int state is cast unchecked, so codes outside the enum can be built.
PlaylistItem serviceItem(qint64 id, int state, const QString& local, const QString& display, qint64 length)
{
    PlaylistItem i = item(QStringLiteral("http://music.drommel.test/MusicFile.aspx?id=%1&ext=.mp3").arg(id),
                          display, length);
    i.setState(PlaylistItem::State(state));
    i.setLocalPath(local);
    return i;
}

using TestFiles::readAll;

// On failure QVERIFY returns only from this helper; the calling test is marked failed but keeps
// running.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Each slot builds Playlist objects on files under a temporary folder and checks what read() and
// write() return and what the files hold.
class TestPlaylist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void formats_data();
    void formats();
    void read_data();
    void read();
    void roundTrip_data();
    void roundTrip();
    void relativePathFromAnotherWorkingFolder();
    void folderEntries_data();
    void folderEntries();
    void invalidItemKeepsOldFile();
    void failedWriteKeepsNothing();
    void failedVtplsReadKeepsEarlierItems();
    void lineBreaksInTexts();
    void controlCharactersReadBack_data();
    void controlCharactersReadBack();
    void linesForOtherPlayers_data();
    void linesForOtherPlayers();

private:
    // The folder lives as long as the test object and is removed with it; _dir holds its canonical
    // path, so it compares equal to canonicalFilePath() and toLocalFile() results even when the
    // temporary path runs through a link.
    QTemporaryDir _tmp;
    QString _dir;
};

void TestPlaylist::initTestCase()
{
    QVERIFY(_tmp.isValid());
    _dir = QFileInfo(_tmp.path()).canonicalFilePath();
    // The scripts run everything in C.UTF-8; M3U files follow the locale.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

// Runs before every test function and every data row, so no service state carries over; the
// placeholder host in service blocks reads back as this domain.
void TestPlaylist::init()
{
    PlayerServices::reset();
    PlayerServices::setServiceDomain(QStringLiteral("drommel.test"));
}

void TestPlaylist::formats_data()
{
    // "format" is the numeric code from format(); "readResult" is read()'s return; a "writeResult"
    // of 0 stands for a write that succeeds with its single item.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("readResult");
    QTest::addColumn<int>("writeResult");
    QTest::addColumn<QString>("text");
    // Supported suffixes under a folder that doesn't exist fail with -3 on read but write fine
    // into _dir.
    QTest::newRow("m3u") << "a.m3u" << 1 << -3 << 0 << "Can't open file";
    // The suffix is matched without regard to case.
    QTest::newRow("M3U8 in capitals") << "a.M3U8" << 2 << -3 << 0 << "Can't open file";
    QTest::newRow("vtpls") << "a.vtpls" << 3 << -3 << 0 << "Can't open file";
    // PLS can be read but not written, so its write gives -1.
    QTest::newRow("pls is read only") << "a.pls" << 4 << -3 << -1 << "Unsupported playlist format.";
    QTest::newRow("txt") << "a.txt" << 0 << -1 << -1 << "Unsupported playlist format.";
    QTest::newRow("no suffix") << "a" << 0 << -1 << -1 << "Unsupported playlist format.";
    // An empty path gives -4 for both read and write, before any suffix check.
    QTest::newRow("empty path") << "" << 0 << -4 << -4 << "No file given.";
}

void TestPlaylist::formats()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(int, readResult);
    QFETCH(int, writeResult);
    QFETCH(QString, text);

    // Supported formats are read from a missing folder, so read() fails on opening with -3.
    const QString path = name.isEmpty() ? QString() : _dir + "/missing/" + name;
    // Unsupported names need a file that opens, so the -1 comes from the format and not from a
    // missing file.
    if (readResult == -1) // an unsupported format is found out after opening
        writeFile(_dir + "/" + name, "x\n");
    // Empty names stay empty, unsupported names use the file just written, and every other name
    // uses the missing-folder path.
    Playlist list(name.isEmpty() || readResult == -1 ? (name.isEmpty() ? QString() : _dir + "/" + name)
                                                     : path);
    QCOMPARE(list.format(), format);
    QCOMPARE(list.read(), readResult);
    QCOMPARE(list.error(), readResult);

    // The writer targets _dir itself, which exists, so only the format decides the result.
    Playlist out(name.isEmpty() ? QString() : _dir + "/" + name);
    out.append(item("file:///m/a.mp3"));
    const int written = out.write();
    // A successful write returns the number of items written, here 1.
    QCOMPARE(written, writeResult == 0 ? 1 : writeResult);
    // startsWith allows the message to go on after the expected text; a successful write must
    // report "No error occurred.".
    QVERIFY2(out.errorString().startsWith(written < 0 ? text : QStringLiteral("No error occurred.")),
             qPrintable(out.errorString()));
    // Only open failures are checked in full, with the path in native separators inside the
    // quotes.
    if (readResult == -3)
        QCOMPARE(list.errorString(),
                 QStringLiteral("Can't open file \"%1\".").arg(QDir::toNativeSeparators(path)));
}

void TestPlaylist::read_data()
{
    // "result" is read()'s return: the item count, or a negative code; on failure the rows show
    // that items read before the bad line stay in the list.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("items");

    // clang-format off
    QTest::newRow("EXTINF -1 Radio") << "a.m3u" << QByteArray("#EXTM3U\n#EXTINF:-1,Radio\nhttp://radio.example.org/live\n") << 1 << QStringList{"2|0|http://radio.example.org/live|Radio|-1000|-1|"};
    // The bad EXTINF stops reading with -2; a.mp3, read first, stays and the two later songs are
    // never added.
    QTest::newRow("EXTINF not a number") << "a.m3u" << QByteArray("/m/a.mp3\n#EXTINF:abc,X\n/m/b.mp3\n/m/c.mp3\n") << -2 << QStringList{"0|0|file:///m/a.mp3||-1|-1|"};
    // CR before LF is dropped, "# note" is skipped as a comment and blank lines are ignored; 12
    // seconds become 12000.
    QTest::newRow("CRLF and comments") << "a.m3u" << QByteArray("#EXTM3U\r\n# note\r\n\r\n#EXTINF:12,Song\r\n/m/a.mp3\r\n") << 1 << QStringList{"0|0|file:///m/a.mp3|Song|12000|-1|"};
    // EXTINF data carries over a blank line to the next entry; a trailing EXTINF with no entry
    // after it adds nothing, so the count is 1.
    QTest::newRow("empty line between EXTINF and entry") << "a.m3u" << QByteArray("#EXTINF:3,A\n\n/m/a.mp3\n#EXTINF:4,dangling\n") << 1 << QStringList{"0|0|file:///m/a.mp3|A|3000|-1|"};
    // An empty scheme before "://" is read as a local file.
    QTest::newRow("scheme-less triple slash") << "a.m3u" << QByteArray(":///m/a.mp3\n") << 1 << QStringList{"0|0|file:///m/a.mp3||-1|-1|"};
    // A '#' inside a path belongs to the name; the describe string shows it percent-encoded as
    // %23.
    QTest::newRow("file name with hash") << "a.m3u" << QByteArray("/m/a #1.mp3\n") << 1 << QStringList{"0|0|file:///m/a %231.mp3||-1|-1|"};
    // Each block is six lines: state, address, local path, display, length in seconds, id; blank
    // lines separate blocks. For the first block, 61 becomes 61000 and id 5 becomes fileId 5,
    // while state 4 stays 4.
    QTest::newRow("service block states 1 and 2 read as 0")
        << "a.m3u"
        << QByteArray(
               "#EXTM3U\n\n#VTPLS 1\n#VTPLS ZEK_DOMAIN_HOST/MusicFile.aspx?id=5&ext=.mp3\n#VTPLS _none_\n"
               "#VTPLS Five\n#VTPLS 61\n#VTPLS 5\n\n#VTPLS 2\n#VTPLS ZEK_DOMAIN_HOST/m?vid=6&id=60\n"
               "#VTPLS /c/6.mp3\n#VTPLS Six\n#VTPLS 1\n#VTPLS 6\n\n#VTPLS 4\n"
               "#VTPLS ZEK_DOMAIN_HOST/m?vid=7&id=70\n#VTPLS _none_\n#VTPLS Seven\n#VTPLS 0\n#VTPLS 7\n")
        << 3
        << QStringList{"1|0|http://drommel.test/MusicFile.aspx?id=5&ext=.mp3|Five|61000|5|",
                       // A service song's local path is the cache's to say, never the file's.
                       "1|0|http://drommel.test/m?vid=6&id=60|Six|1000|6|",
                       "1|4|http://drommel.test/m?vid=7&id=70|Seven|0|7|"};
    // A state with no known meaning (61) is kept as written instead of being rejected.
    QTest::newRow("service block with unknown state") << "a.m3u" << QByteArray("#VTPLS 61\n#VTPLS ZEK_DOMAIN_HOST/m?vid=6&id=60\n#VTPLS _none_\n#VTPLS S\n#VTPLS 1\n#VTPLS 6\n") << 1 << QStringList{"1|61|http://drommel.test/m?vid=6&id=60|S|1000|6|"};
    // A service address without an id fails with -2, keeping a.mp3 from before it.
    QTest::newRow("service block without id") << "a.m3u" << QByteArray("/m/a.mp3\n#VTPLS 0\n#VTPLS ZEK_DOMAIN_HOST/m?ext=.mp3\n") << -2 << QStringList{"0|0|file:///m/a.mp3||-1|-1|"};
    // Inside a block, only addresses on the placeholder host are accepted; any other host fails
    // the read.
    QTest::newRow("service block with a web URL") << "a.m3u" << QByteArray("#VTPLS 0\n#VTPLS example.org/a.mp3\n#VTPLS _none_\n#VTPLS A\n#VTPLS 1\n#VTPLS 1\n") << -2 << QStringList{};
    // A block that ends after two of its six lines fails the read.
    QTest::newRow("service block cut short") << "a.m3u" << QByteArray("#VTPLS 0\n#VTPLS ZEK_DOMAIN_HOST/m?vid=1&id=2\n") << -2 << QStringList{};
    // A plain line with a service address that has no id is rejected just as a block is.
    QTest::newRow("bad service URL entry") << "a.m3u" << QByteArray("http://music.drommel.test/m?ext=mp3\n") << -2 << QStringList{};
    // m3u8 is decoded as UTF-8 whatever the locale.
    QTest::newRow("non-ASCII M3U8") << "a.m3u8" << QByteArray("#EXTINF:5,Żółw\n/m/żółw.mp3\n") << 1 << QStringList{QString::fromUtf8("0|0|file:///m/żółw.mp3|Żółw|5000|-1|")};
    // After the count line each record takes seven lines; the count says 3 but only two records
    // follow, so read() fails and, unlike M3U, keeps none of the records it did read.
    QTest::newRow("vtpls says 3, holds 2") << "a.vtpls" << QByteArray("3\n0\n0\n/m/a.mp3\n_none_\nA\n1\n-1\n0\n0\n/m/b.mp3\n_none_\nB\n2\n-1\n") << -2 << QStringList{};
    QTest::newRow("vtpls web and local") << "a.vtpls" << QByteArray("3\n2\n0\nradio.example.org/live\n_none_\nR\n0\n-1\n2\n0\nhttps://secure.example.org/s\n_none_\nS\n0\n-1\n0\n2\n/1music/x.mp3\n/c/x\nX\n4\n-1\n") << 3 << QStringList{"2|0|http://radio.example.org/live|R|0|-1|", "2|0|https://secure.example.org/s|S|0|-1|", "0|0|file:///1music/x.mp3|X|4000|-1|/c/x"};
    // An unknown vtpls state (9) is kept as is.
    QTest::newRow("vtpls unknown state kept") << "a.vtpls" << QByteArray("1\n0\n9\n/m/a.mp3\n_none_\nA\n1\n-1\n") << 1 << QStringList{"0|9|file:///m/a.mp3|A|1000|-1|"};
    // A first line that is not a count fails at once with -2.
    QTest::newRow("vtpls first line not a number") << "a.vtpls" << QByteArray("x\n") << -2 << QStringList{};
    // Lines before the header are ignored, and items follow their entry numbers, not line order;
    // NumberOfEntries and Version add nothing, and Length -1 stays -1 while 61 becomes 61000.
    QTest::newRow("PLS") << "a.pls" << QByteArray("junk=1\n[playlist]\nFile2=http://example.org/b\nTitle2=B\nLength2=-1\nNumberOfEntries=2\nFile1=file:///m/a.mp3\nTitle1=A\nLength1=61\nFile3=/m/no-scheme.mp3\nVersion=2\n") << 3 << QStringList{"0|0|file:///m/a.mp3|A|61000|-1|", "2|0|http://example.org/b|B|-1|-1|", "0|0|file:///m/no-scheme.mp3||-1|-1|"};
    // The locations the format allows: a plain path as well as an address.
    QTest::newRow("PLS plain paths") << "a.pls" << QByteArray("[playlist]\nFile1=/m/plain.mp3\nTitle1=Plain\nLength1=3\nFile2=:///m/odd.mp3\nFile3=/m/with space #1.mp3\nTitle4=no location\nNumberOfEntries=4\n") << 3 << QStringList{"0|0|file:///m/plain.mp3|Plain|3000|-1|", "0|0|file:///m/odd.mp3||-1|-1|", "0|0|file:///m/with space %231.mp3||-1|-1|"};
    // Header and keys match without regard to case, and the value is split at the first '=' only,
    // so "a=b=c" stays whole.
    QTest::newRow("PLS upper-case header") << "a.pls" << QByteArray("[PLAYLIST]\r\nfile1=http://e.org/x?a=b=c\r\n") << 1 << QStringList{"2|0|http://e.org/x?a=b=c||-1|-1|"};
    // Without a [playlist] header nothing is read, and that counts as 0 items, not as an error.
    QTest::newRow("PLS without header") << "a.pls" << QByteArray("File1=http://e.org/x\n") << 0 << QStringList{};
    // clang-format on
}

void TestPlaylist::read()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, items);

    // Every row writes its own file and reads it into a fresh Playlist, so no earlier items are
    // present.
    const QString path = _dir + "/" + name;
    writeFile(path, content);
    Playlist list(path);
    QCOMPARE(list.read(), result);
    QCOMPARE(describe(list), items);
}

void TestPlaylist::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<PlaylistItem>>("items");
    // The written file is only searched for these lines; other lines and their order are not
    // checked.
    QTest::addColumn<QStringList>("lines"); // lines the file must hold

    // Lengths are milliseconds: 61000 is written as "#EXTINF:61", 3000 as "#VTPLS 3", and -1 as 0;
    // a service song without a local path is written with "_none_".
    const QList<PlaylistItem> mixed = {item("file:///m/a.mp3", "A", 61000),
                                       serviceItem(5, 2, "/c/5.mp3", "Five", 3000),
                                       serviceItem(6, 4, QString(), "Six", -1),
                                       item("http://radio.example.org/live/", "Radio", -1),
                                       item("https://secure.example.org/s", "S", 1000),
                                       item(QUrl::fromLocalFile("/1music/x #1.mp3").toString(), "X"),
                                       item("http://example.org/a://b", "Nested", 1000)};
    // clang-format off
    QTest::newRow("m3u") << "rt.m3u" << mixed << QStringList{"#EXTM3U",         "", "#EXTINF:61,A",    "/m/a.mp3", "#VTPLS 2",        "#VTPLS music.drommel.test/MusicFile.aspx?id=5&ext=.mp3", "#VTPLS /c/5.mp3", "#VTPLS Five", "#VTPLS 3",        "#VTPLS 5", "#VTPLS _none_",   "#EXTINF:0,Radio"};
    // For m3u8 only the header is checked; the round trip below checks the rest.
    QTest::newRow("m3u8") << "rt.m3u8" << mixed << QStringList{"#EXTM3U"};
    // One path holds "://" and one holds a line break; the m3u row expects the first as a file
    // URL, so it isn't read as another scheme, and the break as %0A.
    const QList<PlaylistItem> oddPaths = {
        item(QUrl::fromLocalFile("/m/radio://name.mp3").toString(), "R", 1000),
        item(QUrl::fromLocalFile("/m/line\nbreak.mp3").toString(), "L", 1000)};
    QTest::newRow("m3u, paths that look like something else") << "odd.m3u" << oddPaths << QStringList{"file:///m/radio://name.mp3", "file:///m/line%0Abreak.mp3"};
    // No line is checked for vtpls; only the read-back matters here.
    QTest::newRow("vtpls, paths that look like something else") << "odd.vtpls" << oddPaths << QStringList{};
    // An address without "//" has no form in M3U; vtpls keeps it whole.
    QTest::newRow("vtpls") << "rt.vtpls" << (mixed + QList<PlaylistItem>{item("https:no-authority", "Odd", 1000)}) << QStringList{"8", "radio.example.org/live", "https://secure.example.org/s", "http://example.org/a://b", "https:no-authority", "/1music/x #1.mp3", "music.drommel.test/MusicFile.aspx?id=5&ext=.mp3"};
    // The local file and the title both hold non-ASCII letters, which m3u8 and vtpls must store as
    // UTF-8.
    const QList<PlaylistItem> unicode = {item(
        QUrl::fromLocalFile(QString::fromUtf8("/m/żółw.mp3")).toString(), QString::fromUtf8("Żółw"), 2000)};
    QTest::newRow("non-ASCII m3u8") << "u.m3u8" << unicode << QStringList{QString::fromUtf8("/m/żółw.mp3")};
    QTest::newRow("non-ASCII vtpls") << "u.vtpls" << unicode << QStringList{QString::fromUtf8("Żółw")};
    // clang-format on
}

void TestPlaylist::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QList<PlaylistItem>, items);
    QFETCH(QStringList, lines);

    Playlist out(_dir + "/" + name);
    out.append(items);
    // write() returns the count of items written, which must be all of them.
    QCOMPARE(out.write(), items.size());
    // Splitting at '\n' alone means a written CR would stay at a line's end and the line would not
    // match.
    const QStringList written = QString::fromUtf8(readAll(out.path())).split('\n');
    for (const QString& line : lines)
        QVERIFY2(written.contains(line), qPrintable(line + " missing in\n" + written.join('\n')));

    // A new object reads the file, so only what was written can come back.
    Playlist in(out.path());
    QCOMPARE(in.read(), items.size());
    // Unknown lengths (0 or less) may come back as another unknown value.
    const auto normal = [](const PlaylistItem& i) {
        // The pattern takes the last three fields, length|fileId|localPath; a length of 0 or less
        // becomes "unknown", so Radio's "|-1|-1|" written as 0 and read as 0 compares as
        // "|unknown|-1|" on both sides.
        return describe(i).replace(QRegularExpression("\\|-?\\d+(\\|-?\\d+\\|[^|]*)$"),
                                   i.length() > 0 ? "|" + QString::number(i.length()) + "\\1"
                                                  : "|unknown\\1");
    };
    QStringList expected, got;
    for (const PlaylistItem& i : items) {
        // Saved downloads come back as playable; vtpls drops a trailing
        // slash.
        QString d = normal(i);
        // The expected text for vtpls loses the slash after "live", since the radio address comes
        // back without it.
        if (name.endsWith("vtpls"))
            d.replace("live/|", "live|");
        // A downloading service song (type 1, state 2) is expected back as state 0.
        if (i.state() == PlaylistItem::DownloadingState)
            d.replace("1|2|", "1|0|");
        // The local path of a service song is written but never read back:
        // only the media cache sets it.
        if (i.type() == PlaylistItem::DrommelType && !i.localPath().isEmpty())
            d.chop(i.localPath().size());
        expected << d;
    }
    for (const PlaylistItem& i : in)
        got << normal(i);
    QCOMPARE(got, expected);
}

void TestPlaylist::relativePathFromAnotherWorkingFolder()
{
    // "rel-old" starts with the same letters as "rel", to show that a plain prefix test would be
    // wrong.
    QDir(_dir).mkpath("rel/sub");
    QDir(_dir).mkpath("rel-old");
    QDir(_dir).mkpath("elsewhere");
    writeFile(_dir + "/rel/sub/song.mp3", "x");
    writeFile(_dir + "/rel-old/other.mp3", "x");
    writeFile(_dir + "/rel/notes.txt", "x");
    writeFile(_dir + "/rel/tune.ogg", "x");
    writeFile(_dir + "/rel/list.m3u", "x");
    writeFile(_dir + "/rel/#hash.mp3", "x");

    // The playlist sits in rel, so entries under rel are expected as paths relative to it.
    Playlist out(_dir + "/rel/list.m3u8");
    out << item(QUrl::fromLocalFile(_dir + "/rel/sub/song.mp3").toString(), "Song", 5000)
        << item(QUrl::fromLocalFile(_dir + "/rel-old/other.mp3").toString(), "Other", 1000)
        << item(QUrl::fromLocalFile(_dir + "/rel/#hash.mp3").toString(), "Hash", 1000);
    QCOMPARE(out.write(), 3);
    const QByteArray text = readAll(out.path());
    // The song under rel is written relative to the playlist's folder.
    QVERIFY2(text.contains("\nsub/song.mp3\n"), text);
    // A sibling folder whose name begins like the playlist's is not inside it.
    QVERIFY2(text.contains("\n" + (_dir + "/rel-old/other.mp3").toUtf8() + "\n"), text);

    // Reading from another working folder shows that relative lines resolve against the playlist's
    // folder, not the process's.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(_dir + "/elsewhere"));
    Playlist in(out.path());
    const int got = in.read();
    // A folder line takes the music files in it, nothing else.
    writeFile(_dir + "/rel/folder.m3u", "#EXTM3U\n.\n");
    // The "." line names the playlist's own folder.
    Playlist folder(_dir + "/rel/folder.m3u");
    const int inFolder = folder.read();
    // A PLS location relative to its file.
    writeFile(_dir + "/rel/list.pls", "[playlist]\nFile1=sub/song.mp3\n");
    Playlist pls(_dir + "/rel/list.pls");
    const int inPls = pls.read();
    // The working folder is restored before any QCOMPARE, since a failing compare returns at once
    // and would leave it changed for later tests.
    QDir::setCurrent(before);

    // A relative PLS location resolves against the PLS file's folder.
    QCOMPARE(inPls, 1);
    QCOMPARE(pls.at(0).url().toLocalFile(), _dir + "/rel/sub/song.mp3");

    QCOMPARE(got, 3);
    QCOMPARE(in.at(0).url().toLocalFile(), _dir + "/rel/sub/song.mp3");
    // A name that begins like a comment is not taken for one.
    QVERIFY2(text.contains("\n./#hash.mp3\n"), text);
    // The line reads back as "./#hash.mp3", so the paths are compared in canonical form.
    QCOMPARE(QFileInfo(in.at(2).url().toLocalFile()).canonicalFilePath(), _dir + "/rel/#hash.mp3");
    QCOMPARE(in.at(0).display(), QStringLiteral("Song"));
    // Of rel's files only #hash.mp3 and tune.ogg count: notes.txt, the playlists and the sub
    // folder's song are left out, and each item's display is its file name without the suffix.
    QCOMPARE(inFolder, 2);
    QStringList names;
    for (const PlaylistItem& i : folder)
        names << i.url().toLocalFile() + " " + i.display();
    names.sort();
    QCOMPARE(names, (QStringList{_dir + "/rel/#hash.mp3 #hash", _dir + "/rel/tune.ogg tune"}));
}

void TestPlaylist::folderEntries_data()
{
    // '@' in "lines" stands for _dir and is replaced before the file is written.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("names");
    // lib holds song.mp3, the folders album (a.mp3, b.mp3) and fake.mp3
    // (c.mp3), and linked, a link to album.
    const QStringList album{"a.mp3", "b.mp3"};
    // A folder expands in place between songs, and a song listed twice gives two items.
    QTest::newRow("songs around a folder") << QByteArray("lib/song.mp3\nlib/album\nlib/song.mp3\n")
                                           << QStringList{"song.mp3", "a.mp3", "b.mp3", "song.mp3"};
    QTest::newRow("a link to a folder") << QByteArray("lib/linked\n") << album;
    // A folder whose name ends in .mp3 is still expanded as a folder.
    QTest::newRow("a folder named like a song") << QByteArray("lib/fake.mp3\n") << QStringList{"c.mp3"};
    QTest::newRow("a trailing slash") << QByteArray("lib/album/\n") << album;
    QTest::newRow("a folder by its absolute path") << QByteArray("@/lib/album\n") << album;
    // A song whose folder doesn't exist is still added as an item; the same holds when a file
    // stands where its folder should be.
    QTest::newRow("a song in a missing folder") << QByteArray("nowhere/x.mp3\n") << QStringList{"x.mp3"};
    QTest::newRow("a song in a file's place") << QByteArray("lib/song.mp3/x.mp3\n") << QStringList{"x.mp3"};
}

void TestPlaylist::folderEntries()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, names);
    // The folder tree is rebuilt for every row; the file writes overwrite what earlier rows left.
    QDir(_dir).mkpath("lib/album");
    QDir(_dir).mkpath("lib/fake.mp3");
    writeFile(_dir + "/lib/song.mp3", "x");
    writeFile(_dir + "/lib/album/a.mp3", "x");
    writeFile(_dir + "/lib/album/b.mp3", "x");
    writeFile(_dir + "/lib/fake.mp3/c.mp3", "x");
    QFile::link(_dir + "/lib/album", _dir + "/lib/linked");
    // The absolute-path row only works once '@' is replaced with the real folder.
    lines.replace('@', _dir.toUtf8());
    writeFile(_dir + "/folders.m3u8", "#EXTM3U\n" + lines);

    Playlist list(_dir + "/folders.m3u8");
    QCOMPARE(list.read(), names.size());
    QStringList got;
    // Only file names are compared, so the rows need not know the temporary folder.
    for (const PlaylistItem& i : qAsConst(list))
        got << QFileInfo(i.url().toLocalFile()).fileName();
    // A folder's files come in the order the folder gives them.
    got.sort();
    names.sort();
    QCOMPARE(got, names);
}

void TestPlaylist::invalidItemKeepsOldFile()
{
    // Both writable formats are checked in the same way.
    for (const QString& name : {QStringLiteral("keep.m3u"), QStringLiteral("keep.vtpls")}) {
        const QString path = _dir + "/" + name;
        writeFile(path, "old contents\n");
        Playlist out(path);
        // The default PlaylistItem sits between two valid items, so a writer that stopped at it
        // would already have written a.mp3.
        out << item("file:///m/a.mp3") << PlaylistItem() << item("file:///m/b.mp3");
        QCOMPARE(out.write(), -2);
        QCOMPARE(out.errorString(), QStringLiteral("Playlist file is corrupted."));
        // The old file must be left byte for byte when any item is invalid.
        QCOMPARE(readAll(path), QByteArray("old contents\n"));
    }
}

void TestPlaylist::failedWriteKeepsNothing()
{
    // The missing folder makes opening fail with -3.
    Playlist out(_dir + "/no/such/folder/x.m3u");
    out << item("file:///m/a.mp3");
    QCOMPARE(out.write(), -3);
    // A failed write must not leave even an empty file behind.
    QVERIFY(!QFile::exists(out.path()));
}

void TestPlaylist::failedVtplsReadKeepsEarlierItems()
{
    const QString path = _dir + "/short.vtpls";
    // The count line says 2 but only one seven-line record follows.
    writeFile(path, "2\n0\n0\n/m/a.mp3\n_none_\nA\n1\n-1\n");
    Playlist list(path);
    list << item("file:///m/earlier.mp3");
    // The failed read adds nothing from the file and keeps the item appended before it.
    QCOMPARE(list.read(), -2);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).url().toLocalFile(), QStringLiteral("/m/earlier.mp3"));
}

void TestPlaylist::lineBreaksInTexts()
{
    // A title read from a media file must not add entries of its own.
    for (const QString& name : {QStringLiteral("t.m3u8"), QStringLiteral("t.vtpls")}) {
        Playlist out(_dir + "/" + name);
        // One break is a lone LF and the other a CR LF pair, so the expected texts show each
        // control character turned into one space.
        out << item("http://example.org/a", "Two\nfile:///etc/passwd", 1000)
            << serviceItem(5, 0, QString(), "Five\r\n/etc/shadow", 1000);
        QCOMPARE(out.write(), 2);
        Playlist in(out.path());
        QCOMPARE(in.read(), 2);
        // The LF became one space, so the text after it stays part of the title instead of
        // becoming an entry.
        QCOMPARE(in.at(0).display(), QStringLiteral("Two file:///etc/passwd"));
        // CR LF became two spaces, one for each character.
        QCOMPARE(in.at(1).display(), QStringLiteral("Five  /etc/shadow"));
    }
}

// Texts and paths with characters that end a line or a text for a reader
// (NUL, a lone CR, other control characters) are written so that the file
// reads back with the same entries.
void TestPlaylist::controlCharactersReadBack_data()
{
    // "count" is the number of items the input gives, and the writer and the second reader must
    // give the same number.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");

    // clang-format off
    QTest::newRow("found by fuzzing") << "f.m3u" << TestFiles::readAll(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/m3u/writeback-control-characters.m3u")) << 4;
    // Extra slashes after an empty scheme mark still give one local item.
    QTest::newRow("slashes after a bare scheme mark") << "s.m3u" << QByteArray("://////m/b.mp3\n") << 1;
    // The length 26 is given because the literal holds a NUL; without it QByteArray would stop at
    // the NUL.
    QTest::newRow("NUL and CR in a title") << "t.m3u8" << QByteArray("#EXTINF:1,A\0B\rC\x1b\n/m/a.mp3\n", 26) << 1;
    // A CR and a tab sit inside the path, and the line ends in CR CR LF.
    QTest::newRow("CR and tab in a path") << "p.m3u" << QByteArray(":///m/a\r\tb.mp3\r\r\n") << 1;
    // clang-format on
}

void TestPlaylist::controlCharactersReadBack()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, count);

    writeFile(_dir + "/in-" + name, content);
    Playlist list(_dir + "/in-" + name);
    QCOMPARE(list.read(), count);
    Playlist out(_dir + "/out-" + name);
    // The items read are copied into a second playlist with another file name, so the input file
    // is never overwritten.
    out.append(list);
    QCOMPARE(out.write(), count);
    const QByteArray written = readAll(out.path());
    // Every byte below 0x20 except '\n' is checked, so NUL, CR, tab and escape must all be
    // encoded.
    for (char c = 0; c < 0x20; ++c) {
        if (c != '\n')
            QVERIFY2(!written.contains(c), written.toPercentEncoding(" /:#,"));
    }
    Playlist back(out.path());
    QCOMPARE(back.read(), count);
    // Types are compared for every item, but paths only for local ones, since titles may change
    // when control characters are encoded.
    for (int i = 0; i < count; ++i) {
        QCOMPARE(back.at(i).type(), list.at(i).type());
        if (list.at(i).type() == PlaylistItem::LocalType)
            QCOMPARE(back.at(i).url().toLocalFile(), list.at(i).url().toLocalFile());
    }
}

// What another program gets of a saved list: lines outside the client's own
// comment blocks name only what it can open (local files, web streams); a
// service song stays in the block, with the service's host and without the
// session parts of the address it was last played from. No line anywhere
// holds the placeholder host, which no program can reach.
void TestPlaylist::linesForOtherPlayers_data()
{
    // Each of the three writable formats gets the same check.
    QTest::addColumn<QString>("name");
    QTest::newRow("m3u") << "o.m3u";
    QTest::newRow("m3u8") << "o.m3u8";
    QTest::newRow("vtpls") << "o.vtpls";
}

void TestPlaylist::linesForOtherPlayers()
{
    QFETCH(QString, name);

    // The address carries extra query parts beside id and ext; none of them may reach the file.
    const PlaylistItem fetched =
        item("http://music.drommel.test/MusicFile.aspx?vantor_id=77&sess_id=5e55&seed=t0ken24h&id=5&ext=.mp3",
             "Five", 3000);
    const PlaylistItem placeholder = item("http://ZEK_DOMAIN_HOST/get?vid=6&id=60&sess_id=5e56", "Six", 1000);
    // Both items get the service type from their URLs alone, without serviceItem().
    QCOMPARE(fetched.type(), PlaylistItem::DrommelType);
    QCOMPARE(placeholder.type(), PlaylistItem::DrommelType);
    Playlist out(_dir + "/" + name);
    out << item("file:///m/a.mp3", "A", 1000) << fetched << placeholder
        << item("http://radio.example.org/live", "Radio", -1);
    QCOMPARE(out.write(), 4);
    const QString text = QString::fromUtf8(readAll(out.path()));
    // The search ignores case, so no spelling of these parts may appear in any format.
    for (const char* secret : {"ZEK_DOMAIN_HOST", "sess_id", "seed", "t0ken24h", "vantor_id"})
        QVERIFY2(!text.contains(QLatin1String(secret), Qt::CaseInsensitive), qPrintable(text));
    // For M3U the lines outside comments must be exactly the local path and the stream, in that
    // order.
    if (!name.endsWith("vtpls")) {
        QStringList plain;
        for (const QString& line : text.split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#'))
                plain << line;
        }
        QCOMPARE(plain, (QStringList{"/m/a.mp3", "http://radio.example.org/live"}));
        // The saved address keeps the host and only the id and ext parts.
        QVERIFY2(text.contains("\n#VTPLS music.drommel.test/MusicFile.aspx?id=5&ext=.mp3\n"),
                 qPrintable(text));
        // The placeholder host is replaced by the service domain set in init(), and only vid and
        // id stay in the query.
        QVERIFY2(text.contains("\n#VTPLS drommel.test/get?vid=6&id=60\n"), qPrintable(text));
    }

    // Reading back proves that the cut-down addresses still hold enough: fileId 5, extension "mp3"
    // without its dot, and fileId 6 with fileRealId 60.
    Playlist in(out.path());
    QCOMPARE(in.read(), 4);
    QCOMPARE(in.at(1).type(), PlaylistItem::DrommelType);
    QCOMPARE(in.at(1).fileId(), qint64(5));
    QCOMPARE(in.at(1).data(PlaylistItem::ExtensionRole).toString(), QStringLiteral("mp3"));
    QCOMPARE(in.at(2).type(), PlaylistItem::DrommelType);
    QCOMPARE(in.at(2).fileId(), qint64(6));
    QCOMPARE(in.at(2).fileRealId(), qint64(60));
}

// This makes a main() with a QCoreApplication, which has no GUI; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"
