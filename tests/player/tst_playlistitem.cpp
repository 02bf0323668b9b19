// vk-test-labels: unit player
#include "playerservices.h"
#include "playlistitem.h"

#include <QtTest>

class TestPlaylistItem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void emptyHandle();
    void sharingAndIdentity();
    void setUrl_data();
    void setUrl();
    void sameUrlChangesNothing();
    void badServiceUrlKeepsOldUrl();
    void noDomainUrl_data();
    void noDomainUrl();
    void fileIdClearsRealId();
    void formatDisplay_data();
    void formatDisplay();
    void canPurchaseOnlyForServiceItems();
    void dataRoles();
    void travelsThroughQueuedSignals();
};

void TestPlaylistItem::init()
{
    // Each test starts from reset services with the same domain, so a domain set by one test
    // cannot leak into the next.
    PlayerServices::reset();
    PlayerServices::setServiceDomain(QStringLiteral("drommel.test"));
}

void TestPlaylistItem::emptyHandle()
{
    const PlaylistItem a, b;
    QVERIFY(!a.isValid());
    QCOMPARE(a.type(), PlaylistItem::InvalidType);
    QCOMPARE(a.state(), PlaylistItem::UnknownState);
    QCOMPARE(a.playerState(), PlaylistItem::PlayerIdle);
    QCOMPARE(a.length(), qint64(-1));
    QCOMPARE(a.fileId(), qint64(-1));
    QCOMPARE(a.fileRealId(), qint64(-1));
    QVERIFY(a.url().isEmpty());
    QVERIFY(a.formatDisplay().isEmpty());
    QVERIFY(!a.data(PlaylistItem::ExtensionRole).isValid());
    QVERIFY(!(a == b));
    // A default handle has no record, so equality fails even against itself; equality compares
    // records, not contents.
    QVERIFY(!(a == a));

    // A URL without scheme, one that does not parse, or a path that no file
    // can have does not even create the record.
    PlaylistItem c;
    // The first of three rejected URLs has no scheme, the second does not parse, and the third has
    // a NUL in the path; none of them creates a record, so c still fails self-comparison.
    c.setUrl(QUrl(QStringLiteral("relative/path.mp3")));
    c.setUrl(QUrl(QStringLiteral("http://bad host\x01/"), QUrl::TolerantMode));
    c.setUrl(QUrl::fromLocalFile(QStringLiteral("/m/a") + QChar(0) + QStringLiteral("b.mp3")));
    QVERIFY(!(c == c));
}

void TestPlaylistItem::sharingAndIdentity()
{
    const QUrl url(QStringLiteral("file:///music/a.mp3"));
    PlaylistItem a;
    a.setUrl(url);
    PlaylistItem b;
    b.setUrl(url);
    QVERIFY(a != b); // equal contents, different items

    // The copy shares its record with a: display, length and, further down, state set through one
    // handle are seen through the other.
    PlaylistItem copy = a;
    QVERIFY(copy == a);
    copy.setDisplay(QStringLiteral("Shown"));
    copy.setLength(5000);
    QCOMPARE(a.display(), QStringLiteral("Shown"));
    QCOMPARE(a.length(), qint64(5000));

    PlaylistItem assigned;
    assigned = a;
    // Self-assignment must keep the shared record intact, or the following comparison with a would
    // fail.
    assigned = assigned;
    QVERIFY(assigned == a);
    assigned.setState(PlaylistItem::InvalidMediaState);
    QCOMPARE(a.state(), PlaylistItem::InvalidMediaState);
}

void TestPlaylistItem::setUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<qint64>("fileId");
    QTest::addColumn<qint64>("realId");
    QTest::addColumn<QVariant>("extension");
    QTest::addColumn<QString>("storedHost"); // empty: no URL stored

    const QVariant none;
    // clang-format off
    QTest::newRow("local file") << "file:///music/a.mp3" << 0 << 0 << qint64(-1) << qint64(-1) << none << "";
    // The ext value ".mp3" yields the extension "mp3": a leading dot is dropped.
    QTest::newRow("music host") << "http://music.drommel.test/MusicFile.aspx?id=123&ext=.mp3" << 1 << 0 << qint64(123) << qint64(-1) << QVariant("mp3") << "music.drommel.test";
    QTest::newRow("music host, upper case") << "http://MUSIC.Drommel.TEST/x?id=7&ext=ogg" << 1 << 0 << qint64(7) << qint64(-1) << QVariant("ogg") << "music.drommel.test";
    // With the placeholder host, id goes to the real id, the file id becomes 0, and the stored
    // host becomes the domain itself.
    QTest::newRow("placeholder host") << "http://ZEK_DOMAIN_HOST/MusicFile.aspx?id=123&ext=.mp3" << 1 << 0 << qint64(0) << qint64(123) << QVariant("mp3") << "drommel.test";
    // Here vid gives the file id (55), id gives the real id (66), and the extension is what
    // follows the last dot of name.
    QTest::newRow("placeholder with vid") << "http://ZEK_DOMAIN_HOST/f?vid=55&id=66&name=song.flac" << 1 << 0 << qint64(55) << qint64(66) << QVariant("flac") << "drommel.test";
    // Only the domain itself and names under it are the service.
    QTest::newRow("a host that merely ends like the domain") << "http://xdrommel.test/get?vid=9&id=10" << 2 << 0 << qint64(-1) << qint64(-1) << none << "xdrommel.test";
    QTest::newRow("music host of a look-alike domain") << "http://music.evildrommel.test/MusicFile.aspx?id=123&ext=.mp3" << 2 << 0 << qint64(-1) << qint64(-1) << none << "music.evildrommel.test";
    QTest::newRow("the domain itself") << "http://drommel.test/get?vid=9&id=10" << 1 << 0 << qint64(9) << qint64(10) << none << "drommel.test";
    QTest::newRow("other host of the domain") << "http://www.drommel.test/get?vid=9&id=10" << 1 << 0 << qint64(9) << qint64(10) << none << "www.drommel.test";
    QTest::newRow("built-in domain") << "http://music." + PlayerServices::builtInDomain() + "/m?id=4&ext=wav" << 1 << 0 << qint64(4) << qint64(-1) << QVariant("wav") << "music." + PlayerServices::builtInDomain();
    // A one-letter ext yields no extension at all.
    QTest::newRow("one-letter ext") << "http://music.drommel.test/m?id=1&ext=a" << 1 << 0 << qint64(1) << qint64(-1) << none << "music.drommel.test";
    // A name with no dot gives the whole name, "song", as the extension.
    QTest::newRow("name without dot") << "http://music.drommel.test/m?id=1&name=song" << 1 << 0 << qint64(1) << qint64(-1) << QVariant("song") << "music.drommel.test";
    // A service URL without id makes the item invalid with file id 0 and stores no URL.
    QTest::newRow("service id missing") << "http://music.drommel.test/m?ext=mp3" << -1 << -1 << qint64(0) << qint64(-1) << none << "";
    // vid=1 is still taken as the file id, but the non-numeric id leaves real id 0 and the item
    // invalid.
    QTest::newRow("service id not a number") << "http://www.drommel.test/m?vid=1&id=x1" << -1 << -1 << qint64(1) << qint64(0) << none << "";
    // Only http on the service host is a service item; https falls to type 2.
    QTest::newRow("https on the service") << "https://music.drommel.test/m?id=3" << 2 << 0 << qint64(-1) << qint64(-1) << none << "music.drommel.test";
    QTest::newRow("web radio") << "http://radio.example.org:8000/stream" << 2 << 0 << qint64(-1) << qint64(-1) << none << "radio.example.org";
    QTest::newRow("ftp") << "ftp://files.example.org/a.mp3" << 2 << 0 << qint64(-1) << qint64(-1) << none << "files.example.org";
    // clang-format on
}

void TestPlaylistItem::setUrl()
{
    QFETCH(QString, url);
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(qint64, fileId);
    QFETCH(qint64, realId);
    QFETCH(QVariant, extension);
    QFETCH(QString, storedHost);

    PlaylistItem item;
    item.setData(PlaylistItem::ProgressTextRole, QStringLiteral("kept unless invalid"));
    item.setUrl(QUrl(url));
    QCOMPARE(int(item.type()), type);
    QCOMPARE(int(item.state()), state);
    QCOMPARE(item.isValid(), type != -1);
    QCOMPARE(item.fileId(), fileId);
    QCOMPARE(item.fileRealId(), realId);
    QCOMPARE(item.data(PlaylistItem::ExtensionRole), extension);
    QCOMPARE(item.data(PlaylistItem::ProgressTextRole).isValid(), type != -1);
    // Invalid items keep no URL; service and other remote items keep the query with the host as
    // stored (lower-cased, or the domain for the placeholder); local files keep the exact URL.
    if (storedHost.isEmpty() && type != 0) {
        QVERIFY(item.url().isEmpty());
    } else if (type != 0) {
        QCOMPARE(item.url().host(), storedHost);
        QCOMPARE(item.url().query(), QUrl(url).query());
    } else {
        QCOMPARE(item.url(), QUrl(url));
    }
}

void TestPlaylistItem::sameUrlChangesNothing()
{
    const QUrl url(QStringLiteral("http://music.drommel.test/m?id=1&ext=mp3"));
    PlaylistItem item;
    item.setUrl(url);
    item.setData(PlaylistItem::ExtensionRole, QStringLiteral("changed"));
    item.setState(PlaylistItem::UnavailableState);
    // Setting the URL it already has does not reparse it, so the changed extension and the state
    // survive.
    item.setUrl(url);
    QCOMPARE(item.data(PlaylistItem::ExtensionRole).toString(), QStringLiteral("changed"));
    QCOMPARE(item.state(), PlaylistItem::UnavailableState);
}

void TestPlaylistItem::badServiceUrlKeepsOldUrl()
{
    const QUrl good(QStringLiteral("http://music.drommel.test/m?id=1&ext=mp3"));
    PlaylistItem item;
    item.setUrl(good);
    // A service URL without id invalidates the item and clears its extension, yet url() still
    // returns the last good URL.
    item.setUrl(QUrl(QStringLiteral("http://music.drommel.test/m?ext=mp3")));
    QVERIFY(!item.isValid());
    QCOMPARE(item.url(), good);
    QVERIFY(!item.data(PlaylistItem::ExtensionRole).isValid());
}

void TestPlaylistItem::noDomainUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("music host") << "http://music.drommel.test/MusicFile.aspx?id=5&ext=.mp3" << "http://ZEK_DOMAIN_HOST/MusicFile.aspx?id=5&ext=.mp3";
    QTest::newRow("port kept") << "http://music.drommel.test:8080/m?id=5" << "http://ZEK_DOMAIN_HOST:8080/m?id=5";
    QTest::newRow("path beginning with two slashes") << "http://music.drommel.test//MusicFile.aspx?id=5" << "http://ZEK_DOMAIN_HOST//MusicFile.aspx?id=5";
    QTest::newRow("no path") << "http://music.drommel.test?id=5" << "http://ZEK_DOMAIN_HOST?id=5";
    QTest::newRow("local") << "file:///a.mp3" << "";
    QTest::newRow("web") << "http://example.org/a.mp3" << "";
    // clang-format on
}

void TestPlaylistItem::noDomainUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    PlaylistItem item;
    item.setUrl(QUrl(url));
    QCOMPARE(item.noDomainUrlText(), text);
    QCOMPARE(item.noDomainUrl().isEmpty(), text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(item.noDomainUrl().host(), QStringLiteral("zek_domain_host"));
    // A handle with no record gives an empty URL.
    QVERIFY(PlaylistItem().noDomainUrl().isEmpty());
}

void TestPlaylistItem::fileIdClearsRealId()
{
    PlaylistItem item;
    item.setUrl(QUrl(QStringLiteral("http://www.drommel.test/m?vid=3&id=4")));
    // Setting the file id it already has (3) keeps the real id 4; a different id (8) resets the
    // real id to -1.
    item.setFileId(3);
    QCOMPARE(item.fileRealId(), qint64(4));
    item.setFileId(8);
    QCOMPARE(item.fileId(), qint64(8));
    QCOMPARE(item.fileRealId(), qint64(-1));
}

void TestPlaylistItem::formatDisplay_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("artist and title") << "A" << "T" << "D" << "A - T";
    QTest::newRow("title and display") << "" << "T" << "D" << "T (D)";
    QTest::newRow("title alone") << "" << "T" << "" << "T";
    QTest::newRow("artist alone") << "A" << "" << "D" << "A";
    QTest::newRow("display alone") << "" << "" << "D" << "D";
    // The URL text shows the space unencoded.
    QTest::newRow("nothing: the URL") << "" << "" << "" << "file:///m/a b.mp3";
    // clang-format on
}

void TestPlaylistItem::formatDisplay()
{
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(QString, display);
    QFETCH(QString, expected);
    PlaylistItem item;
    item.setUrl(QUrl::fromLocalFile(QStringLiteral("/m/a b.mp3")));
    item.setMetaArtist(artist);
    item.setMetaTitle(title);
    item.setDisplay(display);
    QCOMPARE(item.formatDisplay(), expected);
}

void TestPlaylistItem::canPurchaseOnlyForServiceItems()
{
    PlaylistItem local, web, service, empty;
    local.setUrl(QUrl(QStringLiteral("file:///a.mp3")));
    web.setUrl(QUrl(QStringLiteral("http://example.org/a.mp3")));
    service.setUrl(QUrl(QStringLiteral("http://music.drommel.test/m?id=1")));
    // The initializer list holds copies, but copies share their records, so setting the flag
    // through them reaches the originals; only the service item keeps it.
    for (const PlaylistItem& i : {local, web, service, empty})
        i.setCanPurchase(true);
    QVERIFY(!local.canPurchase());
    QVERIFY(!web.canPurchase());
    QVERIFY(service.canPurchase());
    QVERIFY(!empty.canPurchase());
    // The flag set on an item with no record creates none.
    QVERIFY(!(empty == empty)); // still no record
}

void TestPlaylistItem::dataRoles()
{
    PlaylistItem item;
    item.setData(Qt::FontRole, QStringLiteral("bold"));
    QCOMPARE(item.data(Qt::FontRole).toString(), QStringLiteral("bold"));
    // Setting an invalid QVariant removes the role, so the read gives an invalid value rather than
    // an empty string.
    item.setData(Qt::FontRole, QVariant());
    QVERIFY(!item.data(Qt::FontRole).isValid());
}

void TestPlaylistItem::travelsThroughQueuedSignals()
{
    // After registration, the type name resolves to the same id as qMetaTypeId, which queued
    // connections need to carry the type by name.
    PlaylistItem::registerMetaType();
    QCOMPARE(QMetaType::type("PlaylistItem"), qMetaTypeId<PlaylistItem>());
    PlaylistItem item;
    item.setDisplay(QStringLiteral("x"));
    const QVariant v = QVariant::fromValue(item);
    // The value taken from the QVariant equals the item, so it shares the same record.
    QVERIFY(v.value<PlaylistItem>() == item);
}

QTEST_GUILESS_MAIN(TestPlaylistItem)
#include "tst_playlistitem.moc"
