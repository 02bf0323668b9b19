// vk-test-labels: unit player gui
// The playlist model: rows and roles, moves by drag (persistent indexes
// follow), file, folder and playlist drops, adding, removing, loading and
// saving, and the choice of the next and previous item in order and shuffled.
#include "inifile.h"
#include "playersettings.h"
#include "playerservices.h"
#include "playlistmodel.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds an item for a local file under /music/ whose display text is the bare name, so tests can
// compare rows by name; the state defaults to OkState, which the next and previous tests treat as
// playable.
PlaylistItem localItem(const QString& name, PlaylistItem::State state = PlaylistItem::OkState)
{
    PlaylistItem i;
    i.setUrl(QUrl::fromLocalFile(QStringLiteral("/music/") + name));
    i.setDisplay(name);
    i.setState(state);
    return i;
}

// Collects the display texts in row order, so an expected order can be written as a plain string
// list.
QStringList names(const Playlist& list)
{
    QStringList out;
    for (const PlaylistItem& i : list)
        out << i.display();
    return out;
}

// Encodes rows as consecutive qint32 values in a QDataStream, the form the tests read from and
// drop under idxListMimeType; for example {3, 1} gives 8 bytes, 4 for each row.
QByteArray rowsData(const QList<int>& rows)
{
    QByteArray encoded;
    QDataStream out(&encoded, QIODevice::WriteOnly);
    for (int r : rows)
        out << qint32(r);
    return encoded;
}

// Creates the parent folders first; true only if the file opened and every byte was written. The
// default content is one byte, so no test file is empty unless bytes are given.
bool writeFile(const QString& path, const QByteArray& bytes = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// QtTest runs every private slot as a test function; the data functions ending in _data feed one
// row at a time into the function of the same name.
class TestPlaylistModel : public QObject
{
    Q_OBJECT

    PlayerTestSettings _settings;
    // One temporary folder for the whole run, so files written by one test (such as r.m3u8) stay
    // there for the tests after it.
    QTemporaryDir _dir;

    // Appends all names in a single append call.
    void fill(PlaylistModel& m, const QStringList& list)
    {
        Playlist p;
        for (const QString& n : list)
            p << localItem(n);
        m.append(p);
    }
    // Writes the shuffle and repeat options that nextItem, previousItem and addUrls read when they
    // are called, so a test can change them between calls on the same model.
    void setOptions(bool shuffle, bool repeat)
    {
        conf0->set("player", "shuffle", shuffle);
        conf0->set("player", "repeat", repeat);
    }

private slots:
    // QtTest calls init before and cleanup after each test function and each data row, so every
    // test runs inside its own begin and end of _settings.
    void init() { _settings.begin(); }
    void cleanup() { _settings.end(); }

    // The model is flat with two columns, a title and a duration: items have no children, rows can
    // be dragged but not dropped on, and only the root accepts drops, so a drop lands between
    // rows.
    void shape()
    {
        PlaylistModel m;
        fill(m, {"a", "b"});
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.columnCount(), 2);
        QVERIFY(m.index(1, 1).isValid());
        QVERIFY(!m.index(2, 0).isValid());
        QVERIFY(!m.index(0, 2).isValid());
        QVERIFY(!m.index(-1, 0).isValid());
        QCOMPARE(m.rowCount(m.index(0, 0)), 0);
        QVERIFY(!m.index(0, 0, m.index(0, 0)).isValid());
        QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsDropEnabled));
        QVERIFY(m.flags(m.index(0, 0)) & Qt::ItemIsDragEnabled);
        QCOMPARE(m.flags(QModelIndex()), Qt::ItemIsDropEnabled);
        QCOMPARE(m.mimeTypes(), QStringList({"application/vantorkiv.player.idx.list", "text/uri-list"}));
        // sibling(5, 0) on a two-row model gives an invalid index, and data on it is an invalid
        // QVariant.
        QVERIFY(!m.data(m.index(0, 0).sibling(5, 0)).isValid());
    }

    // Durations show as minutes and seconds with the minutes never carried into hours: 59999 ms is
    // cut down to 59 s, giving "00:59" rather than "01:00", and 6000000 ms is 100 minutes, giving
    // "100:00". Lengths of zero or below show nothing.
    void durations_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("text");
        QTest::newRow("just under a minute") << qint64(59999) << "00:59";
        QTest::newRow("hundred minutes") << qint64(6000000) << "100:00";
        QTest::newRow("unknown") << qint64(-1) << "";
        QTest::newRow("zero") << qint64(0) << "";
    }
    void durations()
    {
        QFETCH(qint64, length);
        QFETCH(QString, text);
        PlaylistModel m;
        PlaylistItem i = localItem("a");
        i.setLength(length);
        m.append(Playlist(i));
        QCOMPARE(m.data(m.index(0, 1)).toString(), text);
        // Only the horizontal bits are checked: the duration column is right-aligned, whatever its
        // vertical alignment.
        QCOMPARE(m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignRight));
    }

    void purchasableServiceItemShowsNoDuration()
    {
        PlaylistModel m;
        PlaylistItem i;
        // A URL on this host is read as DrommelType, and its id query value 12 is what
        // itemsWithIds matches below.
        i.setUrl(QUrl("http://music.vantor.local/get?id=12&ext=mp3"));
        QCOMPARE(int(i.type()), int(PlaylistItem::DrommelType));
        i.setLength(120000);
        m.append(Playlist(i));
        QCOMPARE(m.data(m.index(0, 1)).toString(), QStringLiteral("02:00"));
        // i is changed after it was appended, and the model's data follows the change, so the row
        // holds the same item that i refers to.
        i.setCanPurchase(true);
        QVERIFY(!m.data(m.index(0, 1)).isValid());
        QCOMPARE(m.data(m.index(0, 0), PlaylistItem::CanPurchaseRole).toBool(), true);
        // Of the ids 12 and 13 only 12 belongs to an item, so exactly one item comes back.
        QCOMPARE(m.itemsWithIds({12, 13}).size(), 1);
        QVERIFY(m.itemsWithIds({13}).isEmpty());
    }

    void displayWithProgress()
    {
        PlaylistModel m;
        PlaylistItem i = localItem("song.mp3");
        m.append(Playlist(i));
        QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("song.mp3"));
        i.setData(PlaylistItem::ProgressTextRole, QStringLiteral("42%"));
        // The progress text is put before the title with one space between them.
        QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("42% song.mp3"));
        QCOMPARE(m.data(m.index(0, 0), PlaylistItem::PlaylistItemRole).value<PlaylistItem>(), i);
    }

    // state and playerState are cast to the item's enums; each expected text ties a value to its
    // suffix after "Local file - ", and the idle item with no error state has no suffix at all.
    void toolTips_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("playerState");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << 0 << 0 << "Local file";
        QTest::newRow("paused") << 0 << 2 << "Local file - paused";
        QTest::newRow("playing") << 0 << 1 << "Local file - playing";
        QTest::newRow("invalid") << 3 << 0 << "Local file - invalid media file";
        QTest::newRow("gone") << 4 << 0 << "Local file - file is no longer available";
        QTest::newRow("no connection") << 1 << 0 << "Local file - no network connection";
    }
    void toolTips()
    {
        QFETCH(int, state);
        QFETCH(int, playerState);
        QFETCH(QString, text);
        PlaylistModel m;
        PlaylistItem i = localItem("a", PlaylistItem::State(state));
        i.setPlayerState(PlaylistItem::PlayerState(playerState));
        m.append(Playlist(i));
        QCOMPARE(m.data(m.index(0, 0), Qt::ToolTipRole).toString(), text);
        // Both columns show the same tool tip.
        QCOMPARE(m.data(m.index(0, 1), Qt::ToolTipRole).toString(), text);
    }

    // The icon is the origin picture with the status picture drawn over it,
    // composed once and then found in the pixmap cache.
    void iconsAreComposedOnce()
    {
        // Clearing the cache first means the composed key checked below can only have come from
        // this test's calls to data.
        QPixmapCache::clear();
        QPixmap origin(8, 8);
        origin.fill(Qt::blue);
        QPixmap status(4, 4);
        status.fill(Qt::red);
        // The pictures go into the cache under their resource paths, which is where the model
        // looks them up by name.
        QPixmapCache::insert(":/skin/player/item.origin.local.png", origin);
        QPixmapCache::insert(":/skin/player/item.status.playing.png", status);
        PlaylistModel m;
        PlaylistItem i = localItem("a");
        m.append(Playlist(i));
        // With no player state only the 8x8 origin picture is drawn, so (6, 6) is blue.
        QCOMPARE(m.data(m.index(0, 0), Qt::DecorationRole).value<QPixmap>().toImage().pixelColor(6, 6),
                 QColor(Qt::blue));
        i.setPlayerState(PlaylistItem::PlayerPlaying);
        // The 4x4 status picture is drawn over the top-left corner of the origin: (1, 1) is red,
        // while (6, 6) lies outside it and stays blue.
        const QImage composed = m.data(m.index(0, 0), Qt::DecorationRole).value<QPixmap>().toImage();
        QCOMPARE(composed.pixelColor(1, 1), QColor(Qt::red));
        QCOMPARE(composed.pixelColor(6, 6), QColor(Qt::blue));
        // The composed picture is cached under the origin key without ".png", followed by
        // "_status.playing.png".
        QVERIFY(isPixmapCachedKey(":/skin/player/item.origin.local_status.playing.png"));
        // Without its origin picture no icon is made.
        i.setUrl(QUrl("http://elsewhere.example/x.mp3"));
        QVERIFY(!m.data(m.index(0, 0), Qt::DecorationRole).isValid());
        QVERIFY(!m.data(m.index(0, 1), Qt::DecorationRole).isValid());
    }

    // Rows are dropped before target, which counts rows of the list as it was before the move; -1
    // or a row past the end appends. Duplicates count once, and rows outside the list are ignored:
    // from {7, -2, 4} only row 4 moves, to row 1. Moving {0, 4} to 2 puts them before "2", giving
    // 1, 0, 4, 2, 3.
    void moves_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("to the top") << QList<int>{1, 3} << 0 << QStringList{"1", "3", "0", "2", "4"};
        QTest::newRow("to the end") << QList<int>{1, 3} << -1 << QStringList{"0", "2", "4", "1", "3"};
        QTest::newRow("row twice") << QList<int>{3, 3} << 0 << QStringList{"3", "0", "1", "2", "4"};
        QTest::newRow("rows outside") << QList<int>{7, -2, 4} << 1 << QStringList{"0", "4", "1", "2", "3"};
        QTest::newRow("in the middle") << QList<int>{0, 4} << 2 << QStringList{"1", "0", "4", "2", "3"};
        QTest::newRow("past the end") << QList<int>{0} << 99 << QStringList{"1", "2", "3", "4", "0"};
    }
    void moves()
    {
        QFETCH(QList<int>, rows);
        QFETCH(int, target);
        QFETCH(QStringList, order);
        PlaylistModel m;
        fill(m, {"0", "1", "2", "3", "4"});
        // Persistent indexes must follow their items to their new rows and keep their column.
        QPersistentModelIndex selected(m.index(1, 1));
        QPersistentModelIndex current(m.index(2, 0));
        QSignalSpy added(&m, &PlaylistModel::itemsAdded);
        QSignalSpy layout(&m, &QAbstractItemModel::layoutChanged);
        QMimeData data;
        data.setData(PlaylistModel::idxListMimeType, rowsData(rows));
        // A drop of row indexes moves rows even under CopyAction: nothing is added, and the move
        // is reported as exactly one layoutChanged.
        QVERIFY(m.dropMimeData(&data, Qt::CopyAction, target, 0, QModelIndex()));
        QCOMPARE(names(m.playlist()), order);
        QCOMPARE(m.data(selected).toString(), m.data(m.index(order.indexOf("1"), 1)).toString());
        QCOMPARE(selected.row(), order.indexOf("1"));
        QCOMPARE(selected.column(), 1);
        QCOMPARE(current.row(), order.indexOf("2"));
        QCOMPARE(added.count(), 0);
        QCOMPARE(layout.count(), 1);
    }

    void dragCarriesRows()
    {
        PlaylistModel m;
        fill(m, {"0", "1", "2", "3"});
        // Both cells of row 3 name the same row, so the rows are listed once, in the order first
        // met: 3, then 1.
        std::unique_ptr<QMimeData> data(m.mimeData({m.index(3, 0), m.index(3, 1), m.index(1, 0)}));
        QCOMPARE(data->data(PlaylistModel::idxListMimeType), rowsData({3, 1}));
        // Truncated data: the whole values count, the broken tail is dropped.
        QMimeData broken;
        // Four whole bytes make the row 3; the two extra bytes cannot make a qint32 and are
        // ignored.
        broken.setData(PlaylistModel::idxListMimeType, rowsData({3}) + QByteArray("\0\0", 2));
        QVERIFY(m.dropMimeData(&broken, Qt::CopyAction, 0, 0, QModelIndex()));
        QCOMPARE(names(m.playlist()), QStringList({"3", "0", "1", "2"}));
    }

    void dropsOfOtherKinds()
    {
        PlaylistModel m;
        QMimeData text;
        text.setText("hello");
        // Text alone is not a kind the model takes, so the drop fails; under IgnoreAction the same
        // drop returns true and adds nothing.
        QVERIFY(!m.dropMimeData(&text, Qt::CopyAction, -1, 0, QModelIndex()));
        QVERIFY(m.dropMimeData(&text, Qt::IgnoreAction, -1, 0, QModelIndex()));
        QMimeData none;
        none.setData("text/uri-list", QByteArray());
        // An empty URL list is accepted but adds no row.
        QVERIFY(m.dropMimeData(&none, Qt::CopyAction, -1, 0, QModelIndex()));
        QCOMPARE(m.rowCount(), 0);
        QMimeData bad;
        // A URL on the service host without an id is refused.
        bad.setUrls({QUrl("http://music.vantor.local/get?x=1")});
        QVERIFY(!m.dropMimeData(&bad, Qt::CopyAction, -1, 0, QModelIndex()));
    }

    // A folder drop adds every supported file below it (links left out) and
    // reads the playlists there; a file whose complete suffix is not a
    // playlist suffix is a media file, while addUrls reads it as a playlist.
    void fileAndFolderDrops()
    {
        // The root holds two media files (one with an upper-case suffix), a text file, a subfolder
        // with a WAV file and a playlist, a link to a folder outside the root and a link to a
        // file; mix.old.m3u lies outside the root.
        const QString root = _dir.path() + "/drop";
        QVERIFY(writeFile(root + "/b.mp3"));
        QVERIFY(writeFile(root + "/a.OGG"));
        QVERIFY(writeFile(root + "/notes.txt"));
        QVERIFY(writeFile(root + "/sub/c.wav"));
        QVERIFY(writeFile(root + "/sub/list.m3u", "#EXTM3U\n/elsewhere/x.flac\n"));
        QVERIFY(writeFile(_dir.path() + "/outside/d.mp3"));
        QVERIFY(QFile::link(_dir.path() + "/outside", root + "/linked"));
        QVERIFY(QFile::link(_dir.path() + "/outside/d.mp3", root + "/e.mp3"));
        QVERIFY(writeFile(_dir.path() + "/mix.old.m3u", "#EXTM3U\n/elsewhere/y.mp3\n"));

        PlaylistModel m;
        fill(m, {"first", "last"});
        QSignalSpy added(&m, &PlaylistModel::itemsAdded);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(root), QUrl::fromLocalFile(_dir.path() + "/mix.old.m3u"),
                      QUrl("http://radio.example/stream")});
        // Row 1 puts the whole drop between "first" and "last".
        QVERIFY(m.dropMimeData(&data, Qt::CopyAction, 1, 0, QModelIndex()));
        QStringList got;
        for (const PlaylistItem& i : m.playlist())
            got << (i.type() == PlaylistItem::LocalType ? QFileInfo(i.url().toLocalFile()).fileName()
                                                        : i.url().toString());
        // a.OGG is taken despite the capital suffix, notes.txt is left out, the subfolder's
        // playlist gives x.flac after c.wav, mix.old.m3u is kept as one media item, and the stream
        // URL comes last. That makes 6 new items, all reported in one itemsAdded.
        QCOMPARE(got, QStringList({"first", "a.OGG", "b.mp3", "c.wav", "x.flac", "mix.old.m3u",
                                   "http://radio.example/stream", "last"}));
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().first().value<Playlist>().size(), 6);
        QCOMPARE(m.playlist().at(1).display(), QStringLiteral("a.OGG"));

        // Here the same file is read as a playlist and yields y.mp3; the stream's display text is
        // the last part of its path. Both are appended, taking the model from 8 to 10 rows.
        const Playlist read = m.addUrls({QUrl::fromLocalFile(_dir.path() + "/mix.old.m3u").toString(),
                                         QStringLiteral("http://radio.example/two")});
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.first().url().toLocalFile(), QStringLiteral("/elsewhere/y.mp3"));
        QCOMPARE(read.last().display(), QStringLiteral("two"));
        QCOMPARE(m.rowCount(), 10);
    }

    void removing()
    {
        PlaylistModel m;
        fill(m, {"a", "b", "c"});
        QVERIFY(QTemporaryDir().isValid());
        // Saving first gives the list a path; savePlaylistToFile returns the number of items
        // written.
        QCOMPARE(m.savePlaylistToFile(_dir.path() + "/r.m3u8"), 3);
        m.removeItems(Playlist(m.playlist().at(1)));
        QCOMPARE(names(m.playlist()), QStringList({"a", "c"}));
        // An item the model does not hold leaves it unchanged.
        m.removeItems(Playlist(localItem("other")));
        QCOMPARE(m.rowCount(), 2);
        // As many items as rows, but one of them twice: only what is named goes.
        Playlist twice;
        twice << m.playlist().at(0) << m.playlist().at(0);
        m.removeItems(twice);
        QCOMPARE(names(m.playlist()), QStringList({"c"}));
        // The path stays while any row remains; once the last row goes, the path is cleared and
        // the format returns to 0.
        QVERIFY(!m.playlist().path().isEmpty());
        m.removeItems(Playlist(m.playlist().at(0)));
        QCOMPARE(m.rowCount(), 0);
        QVERIFY(m.playlist().path().isEmpty());
        QCOMPARE(m.playlist().format(), 0);
    }

    // Only a lower-case .m3u suffix is kept as given; any other name, .pls and .M3U included, gets
    // .m3u8 appended.
    void saveNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("no suffix") << "list"
                                   << "list.m3u8";
        QTest::newRow("txt") << "list.txt"
                             << "list.txt.m3u8";
        QTest::newRow("m3u") << "list.m3u"
                             << "list.m3u";
        QTest::newRow("capital suffix") << "list.M3U"
                                        << "list.M3U.m3u8";
        QTest::newRow("pls") << "list.pls"
                             << "list.pls.m3u8";
    }
    void saveNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        PlaylistModel m;
        fill(m, {"a"});
        QCOMPARE(m.savePlaylistToFile(_dir.path() + "/" + name), 1);
        QCOMPARE(m.playlist().path(), _dir.path() + "/" + written);
        QVERIFY(QFile::exists(_dir.path() + "/" + written));
    }

    void loadAndAdd()
    {
        const QString path = _dir.path() + "/load.m3u8";
        // Titles and lengths come from the EXTINF lines: 61 seconds shows as "01:01". In the
        // broken file the second EXTINF has a length that is not a number.
        QVERIFY(writeFile(path, "#EXTM3U\n#EXTINF:61,One\n/m/one.mp3\n#EXTINF:5,Two\n/m/two.mp3\n"));
        const QString broken = _dir.path() + "/broken.m3u";
        QVERIFY(writeFile(broken, "#EXTM3U\n/m/three.mp3\n#EXTINF:x,Bad\n/m/bad.mp3\n"));
        PlaylistModel m;
        fill(m, {"old"});
        QSignalSpy added(&m, &PlaylistModel::itemsAdded);
        // A load replaces the list: "old" is gone and the path becomes the loaded file.
        QCOMPARE(m.loadPlaylistFromFile(path), 2);
        QCOMPARE(names(m.playlist()), QStringList({"One", "Two"}));
        QCOMPARE(m.playlist().path(), path);
        QCOMPARE(m.data(m.index(0, 1)).toString(), QStringLiteral("01:01"));
        // A failed add adds nothing, even what was read before the failure.
        QCOMPARE(m.addToPlaylistFromFile(broken), -2);
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.addToPlaylistFromFile(path), 2);
        QCOMPARE(m.rowCount(), 4);
        // A load that reads nothing leaves the model as it was.
        QCOMPARE(m.loadPlaylistFromFile(_dir.path() + "/missing.m3u8"), -3);
        QCOMPARE(m.rowCount(), 4);
        // A load that fails half-way leaves the list as it was: what it
        // read is not the list the user chose.
        QString error;
        QCOMPARE(m.loadPlaylistFromFile(broken, &error), -2);
        QCOMPARE(error, QStringLiteral("Playlist file is corrupted."));
        QCOMPARE(m.rowCount(), 4);
        QCOMPARE(m.playlist().path(), path);
        // So does a file read whole that yields no entry.
        const QString empty = _dir.path() + "/empty.pls";
        QVERIFY(writeFile(empty, "[playlist]\nNumberOfEntries=0\nVersion=2\n"));
        QCOMPARE(m.loadPlaylistFromFile(empty, &error), int(Playlist::EmptyError));
        QCOMPARE(error, QStringLiteral("The playlist file holds no entries."));
        QCOMPARE(m.rowCount(), 4);
        // Only the first load and the one successful add emit itemsAdded; none of the failures do.
        QCOMPARE(added.count(), 2);
    }

    // B is skipped in both directions. Without repeat, A has no previous item and C no next; with
    // repeat both wrap around. With no current item, next is the first playable row and previous
    // is nothing, with or without repeat.
    void nextInOrder_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        // Items A, B, C with B no longer available.
        QTest::newRow("A") << false << "A"
                           << "C"
                           << "";
        QTest::newRow("A repeat") << true << "A"
                                  << "C"
                                  << "C";
        QTest::newRow("C") << false << "C"
                           << ""
                           << "A";
        QTest::newRow("C repeat") << true << "C"
                                  << "A"
                                  << "A";
        QTest::newRow("none") << false << ""
                              << "A"
                              << "";
        QTest::newRow("none repeat") << true << ""
                                     << "A"
                                     << "";
    }
    void nextInOrder()
    {
        QFETCH(bool, repeat);
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        setOptions(false, repeat);
        PlaylistModel m;
        Playlist p;
        p << localItem("A") << localItem("B", PlaylistItem::UnavailableState) << localItem("C");
        m.append(p);
        // The letter names the row: 'A' is row 0, 'C' is row 2.
        const PlaylistItem cur = current.isEmpty() ? PlaylistItem() : p.at(current.at(0).unicode() - 'A');
        QCOMPARE(m.nextItem(cur).display(), next);
        QCOMPARE(m.previousItem(cur).display(), previous);
    }

    void orderEdges()
    {
        setOptions(false, true);
        PlaylistModel m;
        Playlist p;
        p << localItem("A", PlaylistItem::InvalidMediaState) << localItem("B")
          << localItem("C", PlaylistItem::InvalidMediaState);
        m.append(p);
        // Only the current item playable: it comes again with repeat.
        QCOMPARE(m.nextItem(p.at(1)), p.at(1));
        // No wrap-around from a row other than the first.
        QVERIFY(!m.previousItem(p.at(1)).isValid());
        // Without repeat, nothing follows the only playable item.
        setOptions(false, false);
        QVERIFY(!m.nextItem(p.at(1)).isValid());
    }

    // Three draws give each of the three items once. A fourth draw is empty without repeat; with
    // repeat it starts a new round whose first item differs from the last one drawn.
    void shuffleCycles_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("once") << false << 1u;
        QTest::newRow("repeat") << true << 7u;
        QTest::newRow("repeat other seed") << true << 12345u;
    }
    void shuffleCycles()
    {
        QFETCH(bool, repeat);
        QFETCH(quint32, seed);
        setOptions(true, repeat);
        PlaylistModel m;
        // The seed is set before the pool is filled, so the same seed on a new model gives the
        // same order.
        m.setRandomSeed(seed);
        fill(m, {"A", "B", "C"});
        m.resetShuffle(true);
        QStringList drawn;
        PlaylistItem cur;
        for (int i = 0; i < 3; ++i) {
            cur = m.nextItem(cur);
            drawn << cur.display();
        }
        QStringList sorted = drawn;
        sorted.sort();
        QCOMPARE(sorted, QStringList({"A", "B", "C"}));
        const PlaylistItem after = m.nextItem(cur);
        QCOMPARE(after.isValid(), repeat);
        if (repeat)
            QVERIFY(after != cur);
        // The same seed draws the same order.
        PlaylistModel again;
        again.setRandomSeed(seed);
        fill(again, {"A", "B", "C"});
        again.resetShuffle(true);
        QStringList second;
        PlaylistItem c2;
        for (int i = 0; i < 3; ++i) {
            c2 = again.nextItem(c2);
            second << c2.display();
        }
        QCOMPARE(second, drawn);
    }

    // resetShuffle(true) puts both items in the pool; nextItem(a) draws B and leaves the pool as
    // {A}.
    void shuffleDrawsTheCurrentItem()
    {
        setOptions(true, false);
        PlaylistModel m;
        fill(m, {"A", "B"});
        const PlaylistItem a = m.playlist().at(0);
        // Whatever the draw, A never comes back while B is there.
        for (quint32 seed = 0; seed < 20; ++seed) {
            m.setRandomSeed(seed);
            m.resetShuffle(true);
            QCOMPARE(m.nextItem(a).display(), QStringLiteral("B"));
            QCOMPARE(names(m.shufflePool()), QStringList({"A"}));
        }
        // The last item in the pool is the current one.
        QVERIFY(!m.nextItem(a).isValid());
        setOptions(true, true);
        m.resetShuffle(false);
        Playlist only;
        only << a;
        PlaylistModel one;
        one.append(only);
        one.resetShuffle(true);
        // A single item with repeat comes back as its own next item.
        QCOMPARE(one.nextItem(a), a);
    }

    // Only A is playable, so the first draw is A and after it there is nothing.
    void shuffleSkipsBrokenItems()
    {
        setOptions(true, false);
        PlaylistModel m;
        m.setRandomSeed(3);
        Playlist p;
        p << localItem("A") << localItem("B", PlaylistItem::InvalidMediaState)
          << localItem("C", PlaylistItem::UnavailableState);
        m.append(p);
        m.resetShuffle(true);
        QCOMPARE(m.nextItem(PlaylistItem()).display(), QStringLiteral("A"));
        QVERIFY(!m.nextItem(p.at(0)).isValid());
        // Becoming playable again does not bring B back before a reset.
        p[1].setState(PlaylistItem::OkState);
        QVERIFY(!m.nextItem(p.at(0)).isValid());
        m.resetShuffle(true);
        // After a reset B is in the pool again and can be drawn.
        QVERIFY(m.nextItem(p.at(0)).isValid());
    }

    // Each draw is added to the history. previousItem takes the last entry off the history and
    // puts it back in the pool; once the history is empty, it makes a new draw.
    void shuffleHistory()
    {
        setOptions(true, false);
        PlaylistModel m;
        m.setRandomSeed(99);
        fill(m, {"A", "B", "C"});
        m.resetShuffle(true);
        PlaylistItem cur;
        QList<PlaylistItem> order;
        for (int i = 0; i < 3; ++i)
            order << (cur = m.nextItem(cur));
        QCOMPARE(m.shuffleHistory().size(), 3);
        QCOMPARE(m.previousItem(order.at(2)), order.at(1));
        QCOMPARE(m.shuffleHistory().size(), 2);
        QVERIFY(m.shufflePool().contains(order.at(2)));
        QCOMPARE(m.previousItem(order.at(1)), order.at(0));
        // Before the first entry: a new draw, and the history starts again.
        const PlaylistItem drawn = m.previousItem(order.at(0));
        QVERIFY(drawn.isValid());
        QVERIFY(drawn != order.at(0));
        QVERIFY(m.shuffleHistory().isEmpty());
    }

    void addUrlsFeedsThePool()
    {
        setOptions(true, false);
        PlaylistModel m;
        // "no scheme" is refused and the ftp URL is taken, so two items are added; with shuffle
        // on, both join the pool.
        const Playlist added = m.addUrls({"file:///music/x.mp3", "no scheme", "ftp://host/y.ogg"});
        QCOMPARE(added.size(), 2);
        QCOMPARE(added.first().display(), QStringLiteral("x.mp3"));
        QCOMPARE(m.shufflePool().size(), 2);
        setOptions(false, false);
        m.addUrls({"file:///music/z.mp3"});
        // With shuffle off, added items do not join the pool, which stays at 2.
        QCOMPARE(m.shufflePool().size(), 2);
    }

private:
    // True only if the key is in the cache and holds a non-null picture.
    static bool isPixmapCachedKey(const QString& key)
    {
        QPixmap pm;
        return QPixmapCache::find(key, &pm) && !pm.isNull();
    }
};

// QTEST_MAIN builds the application object and runs every test slot of the class.
QTEST_MAIN(TestPlaylistModel)
#include "tst_playlistmodel.moc"
