// vk-test-labels: integration player net gstreamer gui
// The player window playing songs of the service from the stand-in through
// the media cache on a fake sink: playback while the cache file grows, a cut
// download resumed by range, the download errors and what each does to the
// item, answers that cost something, links and folders of the service, and
// an engine error that must delete nothing but the cache's own file.
#include "appinfo.h"
#include "bmessagebox.h"
#include "downloadagreementwindow.h"
#include "playerpayfileitemdelegate.h"
#include "modalbox.h"
#include "modulehostfake.h"
#include "platform.h"
#include "playlistnameanswer.h"
#include "playlistnamedialog.h"
#include "playercache.h"
#include "playercachefile.h"
#include "playerservices.h"
#include "playerwindow.h"
#include "protosuite.h"
#include "ui_playerwindow.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <cerrno>
#include <sys/stat.h>
#include <memory>

namespace {

const int kLong = 60000;
const char* const kDomain = "vantor.test";

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The visible agreement window, wherever it hangs.
DownloadAgreementWindow* agreementWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<DownloadAgreementWindow*>(w))
            if (a->isVisible())
                return a;
    return nullptr;
}

QUrl fileLink(qint64 id, bool play, const QString& name)
{
    return QUrl(QStringLiteral("vantor://file/%1;%2;%3")
                    .arg(id)
                    .arg(play ? 1 : 0)
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(name))));
}

// Records what would be shown in the file manager.
class RecordingFileManager : public Platform::FileManager
{
public:
    QStringList shown;
    bool showFile(const QString& absolutePath) override
    {
        shown << absolutePath;
        return true;
    }
};

// Records the web pages the window opens.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "catchUrl");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public slots:
    void catchUrl(const QUrl& url) { urls << url; }
};

} // namespace

class TestServiceMusic : public QObject, public ProtoSuite
{
    Q_OBJECT

public:
    TestServiceMusic() : ProtoSuite(QStringLiteral(VK_TEST_DATA "/servicemusic-fixture.txt")) {}

private:
    std::unique_ptr<QTemporaryDir> _data;
    std::unique_ptr<FakeModuleHost> _host;
    std::unique_ptr<PlayerWindow> _w;
    // Every state the first row's item went through.
    QList<int> _firstStates;

    // The stand-in's id of a file or folder of an account, by its path.
    qint64 idOf(const QString& path, const QString& login = QStringLiteral("demo"), bool folder = false)
    {
        const QJsonObject tree =
            _svc.control(QStringLiteral("tree"), QUrlQuery{{QStringLiteral("login"), login}}, false).object();
        std::function<qint64(const QJsonObject&, const QString&)> find = [&](const QJsonObject& f,
                                                                             const QString& at) -> qint64 {
            if (folder && at == path)
                return qint64(f.value(QStringLiteral("clientId")).toDouble());
            for (const QJsonValue& v : f.value(QStringLiteral("files")).toArray())
                if (!folder && at + "/" + v.toObject().value(QStringLiteral("name")).toString() == path)
                    return qint64(v.toObject().value(QStringLiteral("id")).toDouble());
            for (const QJsonValue& v : f.value(QStringLiteral("folders")).toArray()) {
                const QJsonObject sub = v.toObject();
                if (qint64 id = find(sub, at + "/" + sub.value(QStringLiteral("name")).toString()))
                    return id;
            }
            return 0;
        };
        return find(tree, QString());
    }

    PlayerWindow* open(const QString& playlist = QString())
    {
        _data.reset(new QTemporaryDir);
        setUpCase(
            {{QStringLiteral("proto-wekiv/webservice-storage-host"), QStringLiteral("music.") + kDomain},
             {QStringLiteral("proto-wekiv/webservice-storage"), _svc.hostPort()},
             {QStringLiteral("player/connection-retry"), 1},
             {QStringLiteral("player/cache-directory"), _data->path() + "/cache/"}});
        AppInfo::datalocation = _data->path() + "/";
        AppInfo::cachelocation = _data->path() + "/appcache/";
        if (!playlist.isEmpty()) {
            QFile f(_data->path() + "/playlist.m3u8");
            if (!f.open(QIODevice::WriteOnly) || f.write(playlist.toUtf8()) < 0)
                return nullptr;
        }
        ProbeProto* proto = loggedIn(Ready::Session);
        if (!proto)
            return nullptr;
        PlayerCacheFile::setProtocol(proto);
        _host.reset(new FakeModuleHost);
        _host->domainName = QLatin1String(kDomain);
        // The download module's payment dialog, as the shell hands it on.
        _host->payments = &DownloadAgreementWindow::askPayment;
        _w.reset(new PlayerWindow(QStringLiteral("player"), nullptr, _host.get()));
        _w->setNetProtoKiv(proto);
        _w->init();
        _firstStates.clear();
        connect(_w->playlistModel(), &QAbstractItemModel::dataChanged, this, [this] {
            const PlaylistItem first = _w->playlistModel()->playlistItem(_w->playlistModel()->index(0, 0));
            if (first.isValid() && (_firstStates.isEmpty() || _firstStates.last() != first.state()))
                _firstStates << first.state();
        });
        return _w.get();
    }

    PlaylistItem row(int r) const
    {
        return _w->playlistModel()->playlistItem(_w->playlistModel()->index(r, 0));
    }

    // The song as the cache holds it, unscrambled.
    QByteArray cachedBytes(qint64 id) const
    {
        const PlayerCacheTable files = PlayerCache::instance()->cachedFiles();
        QByteArray bytes = readFile(files.value(id).path);
        PlayerCacheFile::scramble(bytes.data(), bytes.size(), 0);
        return bytes;
    }

    QJsonArray musicGets(qint64 since) { return _svc.calls(QString(), QStringLiteral("music"), since); }
    int musicRequests(qint64 since)
    {
        return _svc.calls(QStringLiteral("Download"), QString(), since).size();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<PlayerCacheFile::Error>("PlayerCacheFile::Error");
        _svc.setExtraArguments({QStringLiteral("--domain"), QLatin1String(kDomain)});
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }
    void init()
    {
        QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=false"));
        PlayerServices::setServiceDomain(QLatin1String(kDomain));
    }
    void cleanup()
    {
        // The window aborts its replies as it goes, and they may still
        // report rows changing: the watch on the first row ends first.
        if (_w)
            disconnect(_w->playlistModel(), nullptr, this, nullptr);
        _w.reset();
        _host.reset();
        PlayerCacheFile::setProtocol(nullptr);
        tearDownCase();
        PlayerServices::reset();
    }

    // A link that asks to play: the song starts while its cache file is
    // still partial, the download ends with the service's bytes, and the
    // song ends cleanly. A cut download goes on by range after the retry.
    void playsWhileItDownloads_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole") << false;
        QTest::newRow("cut, resumed by range") << true;
    }
    void playsWhileItDownloads()
    {
        QFETCH(bool, cut);
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 id = idOf(QStringLiteral("/Music/long.wav"));
        QVERIFY(id > 0);
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("96000"));
        // The answer that brings byte 360000 holds there until the song
        // plays, however long a loaded machine takes to start it (it is
        // ready from 256 KiB on). Cut, that is the answer to the request
        // for the rest, the first one that asks for a range: the access
        // manager may send the dropped request again on a new connection
        // before it, and drop that copy once the reply has failed.
        if (cut) {
            _svc.addFault(QStringLiteral("get"), QStringLiteral("drop"), QStringLiteral("300000"), 1);
            _svc.addFault(QStringLiteral("get:ranged"), QStringLiteral("hold"), QStringLiteral("60000"), 1);
        } else {
            _svc.addFault(QStringLiteral("get"), QStringLiteral("hold"), QStringLiteral("360000"), 1);
        }
        const qint64 since = _svc.lastCallId();

        qint64 onDiskAtStart = -1, sizeAtStart = -1;
        connect(w->engine(), &QGStreamer::stateChanged, this, [&](QGStreamer::State s) {
            if (s == QGStreamer::PlayingState && onDiskAtStart < 0 && w->cacheFile()) {
                onDiskAtStart = w->cacheFile()->downloadedSize();
                sizeAtStart = w->cacheFile()->size();
            }
        });
        QSignalSpy finished(w->engine(), &QGStreamer::finished);
        w->addDrommelUrls({fileLink(id, true, QStringLiteral("long.wav"))});
        QCOMPARE(w->playlistModel()->rowCount(), 1);
        QCOMPARE(row(0).fileId(), id);
        QCOMPARE(row(0).display(), QStringLiteral("long"));
        QVERIFY(w->currentItem() == row(0));

        QTRY_VERIFY_WITH_TIMEOUT(onDiskAtStart >= 0, kLong);
        QVERIFY2(onDiskAtStart < sizeAtStart,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(onDiskAtStart).arg(sizeAtStart)));
        // While the rest is on its way the row says how far it is (its
        // reports come a few times a second).
        QTRY_VERIFY_WITH_TIMEOUT(!row(0).data(PlaylistItem::ProgressTextRole).toString().isEmpty(), kLong);
        QTRY_COMPARE_WITH_TIMEOUT(_svc.hangingCount(), 1, kLong);
        _svc.clearFaults();

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
        QCOMPARE(row(0).state(), PlaylistItem::OkState);
        QVERIFY(!row(0).data(PlaylistItem::ProgressTextRole).isValid());
        QVERIFY(!_firstStates.contains(PlaylistItem::InvalidMediaState));
        QCOMPARE(sha(cachedBytes(id)), sha(readFile(storedPath(id))));
        if (cut) {
            QVERIFY(_firstStates.contains(PlaylistItem::NoConnectionState));
            bool ranged = false;
            for (const QJsonValue& c : musicGets(since)) {
                const QString range = c.toObject().value("args").toObject().value("range").toString();
                ranged = ranged || (range.startsWith("bytes=") && range != "bytes=0-");
            }
            QVERIFY(ranged);
        }
        // The end of the list: nothing current, and the window says so.
        QTRY_VERIFY_WITH_TIMEOUT(!w->currentItem().isValid(), kLong);
        QCOMPARE(w->form()->fileName->text(), PlayerWindow::tr("<no file>"));
    }

    // Each download error of the table, from a fault of the stand-in's music
    // host: the state the song is left in, and whether the player moves on
    // to the next song (which plays).
    void downloadErrors_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("skips");
        QTest::addColumn<int>("requests"); // music requests for the first song, at least

        // clang-format off
        QTest::newRow("404: unavailable, next song") << "status" << "404" << 1 << int(PlaylistItem::UnavailableState) << true << 1;
        QTest::newRow("302 elsewhere: unavailable, next song") << "redirect" << "/Login.aspx" << 1 << int(PlaylistItem::UnavailableState) << true << 1;
        QTest::newRow("expired once: a fresh address, plays") << "expire" << "" << 1 << int(PlaylistItem::OkState) << false << 2;
        QTest::newRow("always expired: given up after a few") << "expire" << "" << 4 << int(PlaylistItem::UnavailableState) << true << 4;
        QTest::newRow("dropped: no connection, retried, plays") << "drop" << "20000" << 1 << int(PlaylistItem::OkState) << false << 1;
        // clang-format on
    }
    void downloadErrors()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(int, count);
        QFETCH(int, state);
        QFETCH(bool, skips);
        QFETCH(int, requests);
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 first = idOf(QStringLiteral("/Music/short.wav"));
        const qint64 second = idOf(QStringLiteral("/Music/Mix/A.wav"));
        w->addDrommelUrls({fileLink(first, false, "short.wav"), fileLink(second, false, "A.wav")});
        QCOMPARE(w->playlistModel()->rowCount(), 2);
        _svc.addFault(QStringLiteral("get"), mode, value, count);
        const qint64 since = _svc.lastCallId();

        // The test's sink plays a song as fast as its bytes come: the next
        // song may have ended before a poll would see it current.
        bool secondWasCurrent = false;
        connect(w, qOverload<>(&PlayerWindow::stateChanged), this,
                [&] { secondWasCurrent = secondWasCurrent || w->currentItem() == row(1); });
        emit w->form()->playlist->doubleClicked(w->form()->playlist->model()->index(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(int(row(0).state()), state, kLong);
        QVERIFY(musicRequests(since) >= requests);
        if (skips) {
            QTRY_VERIFY_WITH_TIMEOUT(secondWasCurrent || w->currentItem() == row(1), kLong);
            QTRY_COMPARE_WITH_TIMEOUT(int(row(1).state()), int(PlaylistItem::OkState), kLong);
            QTRY_VERIFY_WITH_TIMEOUT(!w->currentItem().isValid() || w->currentItem() == row(1), kLong);
        } else {
            if (mode == "drop")
                QVERIFY(_firstStates.contains(PlaylistItem::NoConnectionState));
            QCOMPARE(sha(cachedBytes(first)), sha(readFile(storedPath(first))));
        }
        QVERIFY(!row(0).data(PlaylistItem::ProgressTextRole).isValid() ||
                row(0).state() == PlaylistItem::OkState);
    }

    // A playlist file naming a file of the user as a service song's local
    // path; the song is noise, so the engine fails: the user's file stays,
    // and the cache's own copy of the song goes.
    void engineErrorDeletesOnlyTheCachesFile()
    {
        const qint64 id = idOf(QStringLiteral("/Music/noise.wav"));
        QVERIFY(id > 0);
        QTemporaryDir mine;
        const QString victim = mine.filePath(QStringLiteral("precious.txt"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own words");
        }
        const QString list =
            QStringLiteral("#EXTM3U\n\n#VTPLS 0\n#VTPLS ZEK_DOMAIN_HOST/get?vid=%1&id=%1&ext=wav\n"
                           "#VTPLS %2\n#VTPLS noise\n#VTPLS 2\n#VTPLS %1\n")
                .arg(id)
                .arg(victim);
        PlayerWindow* w = open(list);
        QVERIFY(w);
        QCOMPARE(w->playlistModel()->rowCount(), 1);
        QVERIFY(row(0).localPath().isEmpty());

        emit w->form()->playlist->doubleClicked(w->form()->playlist->model()->index(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(int(row(0).state()), int(PlaylistItem::InvalidMediaState), kLong);
        QCOMPARE(readFile(victim), QByteArray("the user's own words"));
        QVERIFY(!PlayerCache::instance()->cachedFiles().contains(id));
        QVERIFY(!w->currentItem().isValid() || w->currentItem().state() == PlaylistItem::InvalidMediaState);
    }

    // A song that costs points: played on from the song before, the answer
    // marks it purchasable, keeps the mark in the list of purchasable files
    // and moves on; asked for by the user, the agreement window opens
    // without a destination, and refusing it marks the song as well. The
    // "Buy" button then shows in its row, and a click on it asks again.
    void costlyAnswers_data()
    {
        QTest::addColumn<bool>("user");
        QTest::newRow("played on: marked, skipped") << false;
        QTest::newRow("asked for: the agreement window") << true;
    }
    void costlyAnswers()
    {
        QFETCH(bool, user);
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 free = idOf(QStringLiteral("/Music/Mix/A.wav"));
        const qint64 id = idOf(QStringLiteral("/Shared/dear.wav"), QStringLiteral("friend"));
        QVERIFY(id > 0);
        const qint64 since = _svc.lastCallId();
        int costly = 0;
        if (user) {
            w->addDrommelUrls({fileLink(id, true, QStringLiteral("dear.wav"))});
        } else {
            w->addDrommelUrls({fileLink(free, false, QStringLiteral("A.wav")),
                               fileLink(id, false, QStringLiteral("dear.wav"))});
            costly = 1;
            emit w->form()->playlist->doubleClicked(w->form()->playlist->model()->index(0, 0));
        }
        if (user) {
            DownloadAgreementWindow* window = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((window = agreementWindow()), kLong);
            QWidget* destination = window->findChild<QWidget*>(QStringLiteral("destinationFrame"));
            QVERIFY(destination);
            QVERIFY(destination->isHidden());
            QVERIFY(!row(costly).canPurchase());
            QDialogButtonBox* buttons = window->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            QAbstractButton* cancel = nullptr;
            for (QAbstractButton* b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::RejectRole)
                    cancel = b;
            QVERIFY(cancel);
            cancel->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(row(costly).canPurchase(), kLong);
        const QModelIndex cell = w->form()->playlist->model()->index(costly, 1);
        QVERIFY(cell.data(PlaylistItem::CanPurchaseRole).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(w->paylistPath()).size() > 0, kLong);
        QTRY_VERIFY_WITH_TIMEOUT(w->engine()->state() != QGStreamer::PlayingState &&
                                     (!w->currentItem().isValid() || w->currentItem() != row(costly) ||
                                      w->currentItem().playerState() != PlaylistItem::PlayerPlaying),
                                 kLong);
        // Nothing of the song was fetched.
        for (const QJsonValue& c : musicGets(since))
            QVERIFY(!c.toObject().value("args").toObject().value("query").toString().contains(
                QString::number(id)));

        // As wide as the button, and as high as the cell would be without
        // it: the list's rows are all one line high.
        QStyleOptionViewItem option;
        const QSize hint = w->payDelegate()->sizeHint(option, cell);
        QCOMPARE(hint.width(), w->payDelegate()->purchaseButton()->sizeHint().width());
        row(costly).setCanPurchase(false);
        QCOMPARE(hint.height(), w->payDelegate()->sizeHint(option, cell).height());
        row(costly).setCanPurchase(true);
        QCOMPARE(w->payDelegate()->purchaseButton()->text(), PlayerWindow::tr("Buy"));
        const int asked = musicRequests(since);
        w->indexClicked(cell);
        QTRY_VERIFY_WITH_TIMEOUT(musicRequests(since) > asked, kLong);
        QTRY_VERIFY_WITH_TIMEOUT(agreementWindow(), kLong);
        delete agreementWindow();
    }

    // A name whose extension cannot name a file of the cache: the song is
    // cached under a name without one (nothing of the name reaches the
    // file system), and as its format is known only from its bytes it plays
    // once the whole file is there.
    void oddExtensionPlaysWhenWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("trailing mark") << "short.wav~";
        QTest::newRow("too long") << "short.waveformaudio";
        QTest::newRow("climbs out") << "short./../../x";
    }
    void oddExtensionPlaysWhenWhole()
    {
        QFETCH(QString, name);
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 id = idOf(QStringLiteral("/Music/short.wav"));
        QSignalSpy finished(w->engine(), &QGStreamer::finished);
        w->addDrommelUrls({fileLink(id, true, name)});
        QCOMPARE(w->playlistModel()->rowCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
        QCOMPARE(row(0).state(), PlaylistItem::OkState);
        QVERIFY(!_firstStates.contains(PlaylistItem::InvalidMediaState));

        const QString path = PlayerCache::instance()->cachedFiles().value(id).path;
        const QString folder = PlayerCache::instance()->playerCachePath();
        QCOMPARE(QFileInfo(path).absolutePath() + "/", folder);
        QVERIFY2(!QFileInfo(path).fileName().contains('.'), qPrintable(path));
        QStringList inCache = QDir(folder).entryList(QDir::Files);
        inCache.sort();
        QStringList expected{QStringLiteral("cache.cfg"), QFileInfo(path).fileName()};
        expected.sort();
        QCOMPARE(inCache, expected);
        QCOMPARE(sha(cachedBytes(id)), sha(readFile(storedPath(id))));
        QVERIFY(!QFileInfo::exists(_data->path() + "/x") && !QFileInfo::exists(folder + "../../x"));
    }

    // The user agrees to what a song costs: the agreed list goes to the
    // service with the agreement, the window goes, the song loses its mark,
    // downloads and plays to its end with the service's bytes.
    void agreementAccepted()
    {
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 id = idOf(QStringLiteral("/Shared/dear.wav"), QStringLiteral("friend"));
        QVERIFY(id > 0);
        const qint64 since = _svc.lastCallId();
        QSignalSpy finished(w->engine(), &QGStreamer::finished);
        w->addDrommelUrls({fileLink(id, true, QStringLiteral("dear.wav"))});
        DownloadAgreementWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = agreementWindow()), kLong);
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("destinationFrame"))->isHidden());
        QVERIFY(musicGets(since).isEmpty());
        const qint64 beforeAccept = _svc.lastCallId();
        QPointer<DownloadAgreementWindow> gone(window);
        QVERIFY(window->okButton() && window->okButton()->isEnabled());
        window->okButton()->click();

        // One request for the song, carrying what the user agreed to.
        QTRY_VERIFY_WITH_TIMEOUT(!_svc.calls(QStringLiteral("Download"), QString(), beforeAccept).isEmpty(),
                                 kLong);
        const QJsonArray agreed = _svc.calls(QStringLiteral("Download"), QString(), beforeAccept);
        const QByteArray args = QJsonDocument(agreed.first().toObject().value("args").toObject()).toJson();
        QVERIFY2(args.contains(QByteArray::number(id)) && args.contains("points") && args.contains("40"),
                 args.constData());
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), kLong);

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
        QVERIFY(!row(0).canPurchase());
        QCOMPARE(row(0).state(), PlaylistItem::OkState);
        QVERIFY(!_firstStates.contains(PlaylistItem::InvalidMediaState));
        QCOMPARE(sha(cachedBytes(id)), sha(readFile(storedPath(id, QStringLiteral("friend")))));
        QCOMPARE(_svc.calls(QStringLiteral("Download"), QString(), beforeAccept).size(), 1);
    }

    // Music added from links and folders is announced once per addition:
    // one song by its name (kept as text, whatever it looks like), several
    // by their count; a link that adds nothing announces nothing.
    void addMusicNotifications_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("notification");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("one song") << QStringList{"My song.wav"} << "add-music-file" << "Added 1 music file" << "My song";
        QTest::newRow("markup in a name stays text") << QStringList{"<i>loud</i>.wav"} << "add-music-file" << "Added 1 music file" << "&lt;i&gt;loud&lt;/i&gt;";
        QTest::newRow("three songs") << QStringList{"a.wav", "b.mp3", "c.ogg"} << "add-music-files" << "Added 3 music files" << "";
        // clang-format on
    }
    void addMusicNotifications()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, notification);
        QFETCH(QString, title);
        QFETCH(QString, text);
        PlayerWindow* w = open();
        QVERIFY(w);
        QList<QUrl> links;
        for (int i = 0; i < names.size(); ++i)
            links << fileLink(9000 + i, false, names.at(i));
        w->addDrommelUrls(links);
        QCOMPARE(w->playlistModel()->rowCount(), names.size());
        QCOMPARE(_host->notifications.size(), 1);
        const BNotification note = _host->notifications.first();
        QCOMPARE(note.name, notification);
        QCOMPARE(note.translatedTitle(), title);
        QCOMPARE(note.translatedText(), text);
        QCOMPARE(note.group, names.size() == 1);
        if (note.group) {
            QCOMPARE(note.translatedGroupedTitle(2), QStringLiteral("Added music files"));
            QCOMPARE(note.translatedGroupedText(2), QStringLiteral("Added 2 music files"));
        }
        // The same song again is played, not added, and not announced.
        w->addDrommelUrls({fileLink(9000, true, names.first())});
        QCOMPARE(w->playlistModel()->rowCount(), names.size());
        QCOMPARE(_host->notifications.size(), 1);

        // A folder announces its songs once, by their count.
        const qint64 folder = idOf(QStringLiteral("/Music/Mix"), QStringLiteral("demo"), true);
        w->addDrommelUrls({QUrl(QStringLiteral("vantor://folder/1;%1;0").arg(folder))});
        QTRY_COMPARE_WITH_TIMEOUT(_host->notifications.size(), 2, kLong);
        QCOMPARE(_host->notifications.last().name, QStringLiteral("add-music-files"));
        QCOMPARE(_host->notifications.last().translatedTitle(), QStringLiteral("Added 2 music files"));
    }

    // Links: a play link adds and plays, the same link again plays the
    // song it added, odd links add nothing; a folder link adds the folder's
    // music in name order, whatever the case.
    void links()
    {
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 id = idOf(QStringLiteral("/Music/short.wav"));
        w->addDrommelUrls({QUrl(QStringLiteral("vantor://file/abc;1;song.mp3")),
                           QUrl(QStringLiteral("vantor://file/123;1;song.")),
                           QUrl(QStringLiteral("vantor://file/123;1")),
                           QUrl(QStringLiteral("other://file/1;1;a.mp3"))});
        QCOMPARE(w->playlistModel()->rowCount(), 0);
        w->addDrommelUrls({QUrl(QStringLiteral("vantor://file/124;0;song"))});
        QCOMPARE(w->playlistModel()->rowCount(), 1);
        QCOMPARE(row(0).display(), QString());
        QCOMPARE(row(0).data(PlaylistItem::ExtensionRole).toString(), QStringLiteral("song"));
        QVERIFY(!w->currentItem().isValid());

        w->addDrommelUrls({fileLink(id, true, QStringLiteral("My short.wav"))});
        QCOMPARE(w->playlistModel()->rowCount(), 2);
        QCOMPARE(row(1).display(), QStringLiteral("My short"));
        QVERIFY(w->currentItem() == row(1));
        QTRY_COMPARE_WITH_TIMEOUT(row(1).state(), PlaylistItem::OkState, kLong);
        w->addDrommelUrls({fileLink(id, true, QStringLiteral("My short.wav"))});
        QCOMPARE(w->playlistModel()->rowCount(), 2);
        QVERIFY(w->currentItem() == row(1));

        const qint64 folder = idOf(QStringLiteral("/Music/Mix"), QStringLiteral("demo"), true);
        QVERIFY(folder > 0);
        w->addDrommelUrls({QUrl(QStringLiteral("vantor://folder/1;%1;0").arg(folder)),
                           QUrl(QStringLiteral("vantor://folder/1;%1;0").arg(folder))});
        QTRY_COMPARE_WITH_TIMEOUT(w->playlistModel()->rowCount(), 4, kLong);
        QCOMPARE(row(2).display(), QStringLiteral("A"));
        QCOMPARE(row(3).display(), QStringLiteral("b"));
        // The second answer is not taken.
        QTRY_VERIFY_WITH_TIMEOUT(_proto->pendingMessages().isEmpty(), kLong);
        QCOMPARE(w->playlistModel()->rowCount(), 4);
    }

    // A refused folder link (another account's folder) leaves nothing
    // listening: the remote chooser's later listing of a folder adds no
    // song and asks for no music. An answered link is taken once.
    void folderLinksLeaveNoListener()
    {
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 folder = idOf(QStringLiteral("/Music/Mix"), QStringLiteral("demo"), true);
        QVERIFY(folder > 0);
        w->addDrommelUrls({QUrl(QStringLiteral("vantor://folder/2;%1;0").arg(folder))});
        QSignalSpy files(_proto.get(), &NetProtoKiv::folderFiles);
        const qint64 since = _svc.lastCallId();
        // What the "Add files from" chooser asks when it opens.
        _proto->sendGetFolderFiles(NetProtoKiv::DispositionPlayer, int(folder));
        QVERIFY(files.wait(kLong));
        QCOMPARE(files.at(0).at(1).value<NetReqFileList>().size(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(w->playlistModel()->rowCount(), 0);
        QVERIFY(w->pendingMusicIds().isEmpty());
        QCOMPARE(musicRequests(since), 0);

        w->addDrommelUrls({QUrl(QStringLiteral("vantor://folder/1;%1;0").arg(folder))});
        QTRY_COMPARE_WITH_TIMEOUT(w->playlistModel()->rowCount(), 2, kLong);
        files.clear();
        _proto->sendGetFolderFiles(NetProtoKiv::DispositionPlayer, int(folder));
        QVERIFY(files.wait(kLong));
        QCoreApplication::processEvents();
        QCOMPARE(w->playlistModel()->rowCount(), 2);
    }

    // A link to another account's folder cannot be played: the user is told
    // which link, in one box for the links that come while it is open, and
    // nothing is added; a link to an own folder is played as ever.
    void foreignFolderLinkIsTold()
    {
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 folder = idOf(QStringLiteral("/Music/Mix"), QStringLiteral("demo"), true);
        QVERIFY(folder > 0);
        const QString first = QStringLiteral("vantor://folder/2;%1;0").arg(folder);
        const QString second = QStringLiteral("vantor://folder/3;77;1");
        const qint64 since = _svc.lastCallId();
        w->addDrommelUrls({QUrl(first)});
        auto* box = w->findChild<BMessageBox*>(QStringLiteral("refusedFolderLinksBox"));
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(),
                 QStringLiteral("This folder is not on your Drommel: its music cannot be played.\n") + first);
        w->addDrommelUrls({QUrl(second), QUrl(QStringLiteral("vantor://folder/1;%1;0").arg(folder))});
        QCOMPARE(w->findChildren<BMessageBox*>(QStringLiteral("refusedFolderLinksBox")).size(), 1);
        QCOMPARE(box->text(),
                 QStringLiteral("These folders are not on your Drommel: their music cannot be played.\n") +
                     first + QLatin1Char('\n') + second);
        // The own folder's songs come all the same.
        QTRY_COMPARE_WITH_TIMEOUT(w->playlistModel()->rowCount(), 2, kLong);
        QCOMPARE(_svc.calls(QStringLiteral("FolderFiles"), QString(), since).size(), 1);
        QPointer<BMessageBox> guard(box);
        ModalBox::findButton(box, QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(guard.isNull());
        // A later refusal opens a box of its own, with its link alone.
        w->addDrommelUrls({QUrl(second)});
        box = w->findChild<BMessageBox*>(QStringLiteral("refusedFolderLinksBox"));
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(),
                 QStringLiteral("This folder is not on your Drommel: its music cannot be played.\n") +
                     second);
    }

    // Saving the list on the user's space: the question names every local
    // file that would go up (music only), No sends nothing, Yes and a name
    // make the folder and hand the files to the uploader for it.
    void savesToTheSpace()
    {
        const qint64 song = idOf(QStringLiteral("/Music/short.wav"));
        QTemporaryDir local;
        QStringList music;
        for (const QString& name :
             {QStringLiteral("one.wav"), QStringLiteral("two.mp3"), QStringLiteral("notes.txt")}) {
            QFile f(local.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1024, 'x'));
            if (!name.endsWith(".txt"))
                music << QFileInfo(f).absoluteFilePath();
        }
        QString list = QStringLiteral("#EXTM3U\n");
        for (const QString& name :
             {QStringLiteral("one.wav"), QStringLiteral("two.mp3"), QStringLiteral("notes.txt")})
            list += local.filePath(name) + "\n";
        list += QStringLiteral("\n#VTPLS 0\n#VTPLS ZEK_DOMAIN_HOST/get?vid=%1&id=%1&ext=wav\n#VTPLS _none_\n"
                               "#VTPLS short\n#VTPLS 2\n#VTPLS %1\n")
                    .arg(song);
        PlayerWindow* w = open(list);
        QVERIFY(w);
        QVERIFY(w->playlistModel()->rowCount() >= 3);

        QString detail;
        const qint64 before = _svc.lastCallId();
        ModalBox::answer(QDialogButtonBox::NoRole, [&](QDialog* box) {
            if (auto* b = qobject_cast<BMessageBox*>(box))
                detail = b->detailsArea() ? b->detailsArea()->toPlainText() : QString();
        });
        w->savePlaylistToDrommel();
        for (const QString& path : music)
            QVERIFY2(detail.contains(QDir::toNativeSeparators(path)), qPrintable(detail));
        QVERIFY(!detail.contains("notes.txt"));
        QVERIFY(_svc.calls(QStringLiteral("SavePlaylist"), QString(), before).isEmpty());

        ModalBox::answer(QDialogButtonBox::YesRole);
        PlayerTest::answerPlaylistName(QStringLiteral("Mix"));
        w->savePlaylistToDrommel();
        QVERIFY(!w->form()->playlistFrame->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(_host->uploads.size(), 1, kLong);
        QVERIFY(w->form()->playlistFrame->isEnabled());
        QStringList queued = _host->uploads.first().first;
        queued.sort();
        music.sort();
        QCOMPARE(queued, music);
        const qint64 folder = idOf(QStringLiteral("/Mix"), QStringLiteral("demo"), true);
        QVERIFY(folder > 0);
        QCOMPARE(qint64(_host->uploads.first().second), folder);
        // The service song went into the new folder by its id.
        QVERIFY(idOf(QStringLiteral("/Mix/short.wav")) > 0);
        // The service chose where the folder went (here its Drommel's top
        // level): the player says where.
        const auto savedText = [w] {
            for (BMessageBox* box : w->findChildren<BMessageBox*>()) {
                if (box->isVisible())
                    return box->text();
            }
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!savedText().isEmpty(), kLong);
        QVERIFY2(savedText().contains(QStringLiteral("folder <b>/Demo/Mix</b>")), qPrintable(savedText()));
        for (BMessageBox* box : w->findChildren<BMessageBox*>())
            box->close();
    }

    // A cache folder that cannot be made: the box offers Cancel, which
    // gives the song up instead of asking for ever.
    void cacheErrorCanBeCancelled()
    {
        PlayerWindow* w = open();
        QVERIFY(w);
        QFile blocker(_data->path() + "/blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        conf0->set("player", "cache-directory", _data->path() + "/blocked/cache/");
        PlayerCache::instance()->read();
        const qint64 id = idOf(QStringLiteral("/Music/short.wav"));
        QString title;
        ModalBox::answer(QDialogButtonBox::RejectRole, [&](QDialog* box) { title = box->windowTitle(); });
        w->addDrommelUrls({fileLink(id, true, QStringLiteral("short.wav"))});
        QCOMPARE(title, PlayerWindow::tr("Player cache error"));
        QCOMPARE(row(0).state(), PlaylistItem::UnavailableState);
        QVERIFY(!w->cacheFile());
        QVERIFY(w->engine()->state() != QGStreamer::PlayingState);
    }

    // A cache folder that cannot serve: the box says which folder and why.
    // "Restore default cache directory" is on disk at once, before any quit
    // (the user settings are written late otherwise, as in the program), and
    // the song then plays from the default folder.
    void cacheErrorSaysWhereAndWhy_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("a file where a folder must be") << "file";
        QTest::newRow("a folder others can write") << "shared";
    }
    void cacheErrorSaysWhereAndWhy()
    {
        QFETCH(QString, blocker);
        PlayerWindow* w = open();
        QVERIFY(w);
        conf0->setDelayedWrite(60000, 300000);
        QString folder, why;
        if (blocker == QLatin1String("file")) {
            QFile file(_data->path() + "/blocked");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            folder = _data->path() + "/blocked/cache/";
            why = QStringLiteral("The folder \"%1\" cannot be made: %2.")
                      .arg(QDir::toNativeSeparators(_data->path() + "/blocked/cache"),
                           qt_error_string(ENOTDIR));
        } else {
            folder = _data->path() + "/shared/";
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
            why = QStringLiteral("Other users can write to the folder \"%1\".")
                      .arg(QDir::toNativeSeparators(_data->path() + "/shared"));
        }
        conf0->set("player", "cache-directory", folder);
        QVERIFY(conf0->forceWrite());
        PlayerCache::instance()->read();
        const qint64 id = idOf(QStringLiteral("/Music/short.wav"));
        QString title, text;
        auto* watcher = new QTimer(this);
        watcher->setInterval(5);
        connect(watcher, &QTimer::timeout, this, [&, watcher] {
            auto* box = qobject_cast<BMessageBox*>(ModalBox::active());
            if (!box || !box->isVisible())
                return;
            for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
                if (b->text() != PlayerWindow::tr("Restore default cache directory"))
                    continue;
                watcher->stop();
                watcher->deleteLater();
                title = box->title();
                text = box->text();
                b->click();
                return;
            }
        });
        watcher->start();
        w->addDrommelUrls({fileLink(id, true, QStringLiteral("short.wav"))});
        QCOMPARE(title, PlayerWindow::tr("Player cache error"));
        QCOMPARE(text, QStringLiteral("Can't open file from cache.\n") + why);
        // As a crash now would leave the file: the default folder again.
        QVERIFY(!IniFile::Ini(conf0->fileName())
                     .hasVariable(QStringLiteral("player"), QStringLiteral("cache-directory")));
        QCOMPARE(PlayerCache::instance()->playerCachePath(), _data->path() + "/appcache/player/");
        QVERIFY(w->cacheFile());
        QTRY_COMPARE_WITH_TIMEOUT(row(0).state(), PlaylistItem::OkState, kLong);
        QVERIFY(QFileInfo(PlayerCache::instance()->cachedFiles().value(id).path)
                    .absolutePath()
                    .startsWith(_data->path() + "/appcache/player"));
        ::chmod(QFile::encodeName(_data->path() + "/shared").constData(), 0700);
    }

    // The list's context menu: its entries follow the selection, the hard
    // drive entry goes to the file manager, the web entry to the file's page.
    void contextMenu()
    {
        QTemporaryDir local;
        const QString song = local.filePath(QStringLiteral("here.wav"));
        {
            QFile f(song);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString list =
            QStringLiteral("#EXTM3U\n%1\n%2\n\n#VTPLS 0\n"
                           "#VTPLS ZEK_DOMAIN_HOST/MusicFile.aspx?id=77&ext=.mp3\n#VTPLS _none_\n"
                           "#VTPLS far\n#VTPLS 2\n#VTPLS -1\n")
                .arg(song, local.filePath(QStringLiteral("gone.wav")));
        PlayerWindow* w = open(list);
        QVERIFY(w);
        QCOMPARE(w->playlistModel()->rowCount(), 3);
        RecordingFileManager files;
        Platform::setFileManager(&files);
        UrlCatcher pages;
        QAbstractItemView* view = w->form()->playlist;
        const auto entries = [&](QMenu* menu) {
            QStringList texts;
            for (QAction* a : menu->actions())
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return texts.join('|');
        };
        const auto select = [&](QList<int> rows) {
            view->clearSelection();
            for (int r : rows)
                view->selectionModel()->select(view->model()->index(r, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        QVERIFY(!w->makeContextMenu());
        select({0});
        std::unique_ptr<QMenu> menu(w->makeContextMenu());
        QCOMPARE(entries(menu.get()),
                 QStringLiteral("&Play|&Remove selected|-|&Show file at hard drive|Select &All"));
        menu->actions().at(3)->trigger();
        QCOMPARE(files.shown, QStringList{QFileInfo(song).absoluteFilePath()});
        select({1});
        menu.reset(w->makeContextMenu());
        QCOMPARE(entries(menu.get()), QStringLiteral("&Play|&Remove selected|-|Select &All"));
        select({2});
        menu.reset(w->makeContextMenu());
        QCOMPARE(entries(menu.get()), QStringLiteral("&Play|&Remove selected|-|&Show file at %1|Select &All")
                                          .arg(QLatin1String(kDomain)));
        menu->actions().at(3)->trigger();
        QCOMPARE(pages.urls.size(), 1);
        QVERIFY2(pages.urls.first().toString().contains("77"), qPrintable(pages.urls.first().toString()));
        select({0, 2});
        menu.reset(w->makeContextMenu());
        QCOMPARE(entries(menu.get()), QStringLiteral("&Play|&Remove selected|-|Select &All"));
        menu.reset();
        Platform::setFileManager(nullptr);
    }

    // Removing the song that plays from its cache file stops it, lets the
    // cache file go and leaves nothing current; the list on disk follows.
    void removingThePlayingSongStops()
    {
        PlayerWindow* w = open();
        QVERIFY(w);
        const qint64 id = idOf(QStringLiteral("/Music/long.wav"));
        _svc.addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("96000"));
        w->addDrommelUrls(
            {fileLink(id, true, QStringLiteral("long.wav")),
             fileLink(idOf(QStringLiteral("/Music/short.wav")), false, QStringLiteral("short.wav"))});
        QTRY_COMPARE_WITH_TIMEOUT(w->engine()->state(), QGStreamer::PlayingState, kLong);
        QVERIFY(w->cacheFile());
        QAbstractItemView* view = w->form()->playlist;
        view->selectionModel()->select(view->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ModalBox::answer(QDialogButtonBox::YesRole);
        w->removeSelectedItems();
        QCOMPARE(w->playlistModel()->rowCount(), 1);
        QVERIFY(!w->currentItem().isValid());
        QVERIFY(!w->cacheFile());
        QVERIFY(w->engine()->state() != QGStreamer::PlayingState);
        // Written in the background, at the next turn of the event loop.
        QCoreApplication::processEvents();
        w->playlistStore()->waitForDone();
        QVERIFY(!readFile(_data->path() + "/playlist.m3u8").contains("long"));
    }
};

QTEST_MAIN(TestServiceMusic)
#include "tst_servicemusic.moc"
