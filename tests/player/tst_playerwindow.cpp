// vk-test-labels: player gstreamer gui
// vk-test-sources: mediafixture.cpp
// The player window on a fake sink with tones the suite makes: the stored
// playlist and its faults, playing, next and previous in order and shuffled,
// the play/pause/stop buttons, the time and volume read-outs, the panel and
// its height on a small screen, drops in the list, the mascot event.
#include "appinfo.h"
#include "bmessagebox.h"
#include "inifile.h"
#include "playersettings.h"
#include "mediafixture.h"
#include "modalbox.h"
#include "playerservices.h"
#include "playerwindow.h"
#include "playliststore.h"
#include "screenlayout.h"
#include "ui_playerwindow.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int kLong = 60000;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray m3u(const QStringList& paths)
{
    QByteArray out = "#EXTM3U\n";
    for (const QString& p : paths)
        out += "\n#EXTINF:2," + QFileInfo(p).fileName().toUtf8() + "\n" + p.toUtf8() + "\n";
    return out;
}

QByteArray serviceBlock(qint64 id)
{
    return "\n#VTPLS 0\n#VTPLS ZEK_DOMAIN_HOST/get?vid=" + QByteArray::number(id) +
           "&id=" + QByteArray::number(id) + "&ext=mp3\n#VTPLS _none_\n#VTPLS song" + QByteArray::number(id) +
           "\n#VTPLS 2\n#VTPLS " + QByteArray::number(id) + "\n";
}

} // namespace

class TestPlayerWindow : public QObject
{
    Q_OBJECT

    MediaFixture::Tones _tones;
    std::unique_ptr<QTemporaryDir> _data;
    PlayerTestSettings _settings;

    QString media(const QString& f) const { return _tones.path(f); }
    QString data(const QString& f) const { return _data->path() + "/" + f; }

    std::unique_ptr<PlayerWindow> make()
    {
        std::unique_ptr<PlayerWindow> w(new PlayerWindow(QStringLiteral("player"), nullptr));
        w->init();
        return w;
    }

    static QModelIndex viewIndex(PlayerWindow* w, int row)
    {
        return w->form()->playlist->model()->index(row, 0);
    }
    static int currentRow(PlayerWindow* w) { return w->playlistModel()->row(w->currentItem()); }
    static QString checkedControl(PlayerWindow* w)
    {
        QStringList on;
        if (w->form()->playSong->isChecked())
            on << "play";
        if (w->form()->pauseSong->isChecked())
            on << "pause";
        if (w->form()->stopSong->isChecked())
            on << "stop";
        return on.join('+');
    }
    // The write that the changes so far asked for has ended: it goes out at
    // the next turn of the event loop and is written on the store's thread.
    static void settle(PlayerWindow* w)
    {
        QCoreApplication::processEvents();
        w->playlistStore()->waitForDone();
        QCoreApplication::processEvents();
    }
    static bool waitState(PlayerWindow* w, QGStreamer::State s)
    {
        return QTest::qWaitFor([w, s] { return w->engine()->state() == s; }, kLong);
    }

private slots:
    void initTestCase()
    {
        QString message;
        QVERIFY2(_tones.make(true, &message), qPrintable(message));
    }
    void init()
    {
        QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));
        _data.reset(new QTemporaryDir);
        AppInfo::datalocation = _data->path() + "/";
        AppInfo::cachelocation = _data->path() + "/cache/";
        _settings.begin();
    }
    void cleanup() { _settings.end(); }

    void startsEmptyWithoutPlaylist()
    {
        auto w = make();
        QCOMPARE(w->playlistModel()->rowCount(), 0);
        QVERIFY(!ModalBox::active());
        QCOMPARE(w->animationEvents().value("player-playing"), 60);
        QVERIFY(w->shortcutNames().isEmpty());
        QVERIFY(w->defaultShortcut("play").isEmpty());
        QCOMPARE(w->form()->duration->text(), QStringLiteral("--:--"));
        QCOMPARE(checkedControl(w.get()), QStringLiteral("stop"));
        QVERIFY(!w->form()->playlistNew->isEnabled());
        // Nothing played: a window alone makes no pipeline.
        QVERIFY(!w->engine()->isInitialized());
        QVERIFY(!w->engine()->hasFailed());
        QVERIFY(w->contentFrame()->isEnabled());
        // No service here: its buttons do nothing and say so by being off.
        QVERIFY(!w->form()->drommelAddFrom->isEnabled());
        // The cache folder made for the songs is the user's alone.
        QCOMPARE(QFile::permissions(AppInfo::cachelocation + "player") &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }

    // A window deleted while it plays stops the engine but answers none of
    // its signals any more: nothing of it runs while it is half gone, and
    // nobody listening hears from it.
    void deletedWhilePlayingSaysNothing()
    {
        QVERIFY(writeFile(data("playlist.m3u8"), m3u({media("tone.wav")})));
        auto w = make();
        emit w->form()->playlist->doubleClicked(viewIndex(w.get(), 0));
        QVERIFY(waitState(w.get(), QGStreamer::PlayingState));
        QSignalSpy state(w.get(), QOverload<>::of(&PlayerWindow::stateChanged));
        QSignalSpy rows(w->playlistModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy engine(w->engine(), &QGStreamer::stateChanged);
        w.reset();
        QVERIFY(engine.count() > 0);
        QCOMPARE(state.count(), 0);
        QCOMPARE(rows.count(), 0);
    }

    // Playing the stored list: double-click plays, pause and stop leave
    // exactly one control checked, next and previous walk the rows, and the
    // end of the list without repeat leaves no current item.
    void playsTheStoredPlaylist()
    {
        QVERIFY(
            writeFile(data("playlist.m3u8"), m3u({media("tone.wav"), media("tone.ogg"), media("tone.mp3")})));
        conf0->set("player", "last-played-idx", 1);
        auto w = make();
        PlayerWindow* p = w.get();
        QCOMPARE(p->playlistModel()->rowCount(), 3);
        QCOMPARE(currentRow(p), 1);
        QCOMPARE(int(p->currentItem().playerState()), int(PlaylistItem::PlayerStopped));
        QVERIFY(p->currentItem().data(Qt::FontRole).value<QFont>().bold());

        QSignalSpy added(p, &ModuleWindow::addAnimationEvent);
        emit p->form()->playlist->doubleClicked(viewIndex(p, 0));
        QVERIFY(waitState(p, QGStreamer::PlayingState));
        QCOMPARE(currentRow(p), 0);
        QVERIFY(p->isBusy());
        QCOMPARE(checkedControl(p), QStringLiteral("play"));
        QCOMPARE(p->form()->status->text(), QStringLiteral("Playing"));
        QVERIFY(added.wait(kLong));
        QCOMPARE(added.first().first().toString(), QStringLiteral("player-playing"));

        p->form()->pauseSong->click();
        QVERIFY(waitState(p, QGStreamer::PausedState));
        QCOMPARE(checkedControl(p), QStringLiteral("pause"));
        // Next while paused: the next item becomes current, stopped.
        p->playNextSong();
        QCOMPARE(currentRow(p), 1);
        QCOMPARE(int(p->currentItem().playerState()), int(PlaylistItem::PlayerStopped));
        QCOMPARE(checkedControl(p), QStringLiteral("stop"));
        // The play button plays; pressing it again does not pause.
        p->form()->playSong->click();
        QVERIFY(waitState(p, QGStreamer::PlayingState));
        QCOMPARE(checkedControl(p), QStringLiteral("play"));
        p->form()->playSong->click();
        QCOMPARE(int(p->currentItem().playerState()), int(PlaylistItem::PlayerPlaying));
        // Playing, then next: the next item plays.
        p->playNextSong();
        QCOMPARE(currentRow(p), 2);
        QVERIFY(waitState(p, QGStreamer::PlayingState));
        p->playPreviousSong();
        QCOMPARE(currentRow(p), 1);
        QVERIFY(waitState(p, QGStreamer::PlayingState));
        p->form()->stopSong->click();
        QVERIFY(waitState(p, QGStreamer::StoppedState));
        QCOMPARE(checkedControl(p), QStringLiteral("stop"));
        QVERIFY(!p->isBusy());
        // The end of the list without repeat.
        p->playNextSong();
        p->playNextSong();
        QVERIFY(!p->currentItem().isValid());
        QCOMPARE(p->form()->fileName->text(), QStringLiteral("<no file>"));
        QCOMPARE(p->form()->status->text(), QStringLiteral("Stopped"));
        QCOMPARE(checkedControl(p), QStringLiteral("stop"));

        // The last row played is kept for the next start.
        p->playPreviousSong();
        w.reset();
        QCOMPARE(conf0->getInt("player", "last-played-idx", -9), -1);
    }

    // The end of a song moves on to the next one, still playing; with
    // repeat the last one wraps round to the first.
    void songsFollowEachOther()
    {
        QVERIFY(writeFile(data("playlist.m3u8"), m3u({media("tone.wav"), media("tone.ogg")})));
        conf0->set("player", "repeat", true);
        auto w = make();
        PlayerWindow* p = w.get();
        QVERIFY(p->form()->repeat->isChecked());
        p->indexDoubleClicked(viewIndex(p, 1));
        QVERIFY(waitState(p, QGStreamer::PlayingState));
        QVERIFY(QTest::qWaitFor([p] { return currentRow(p) == 0; }, kLong));
        QVERIFY(waitState(p, QGStreamer::PlayingState));
        QCOMPARE(checkedControl(p), QStringLiteral("play"));
        // The length read from the stream reaches the list.
        QVERIFY(QTest::qWaitFor([p] { return p->playlistModel()->playlist().at(1).length() > 1500; }, kLong));
    }

    void shuffledNextAndPrevious_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::newRow("once") << false;
        QTest::newRow("repeat") << true;
    }
    void shuffledNextAndPrevious()
    {
        QFETCH(bool, repeat);
        QVERIFY(
            writeFile(data("playlist.m3u8"), m3u({media("tone.wav"), media("tone.ogg"), media("tone.mp3")})));
        conf0->set("player", "repeat", repeat);
        auto w = make();
        PlayerWindow* p = w.get();
        p->playlistModel()->setRandomSeed(4242);
        p->form()->shuffle->click();
        QCOMPARE(conf0->getBool("player", "shuffle", false), true);
        QCOMPARE(p->playlistModel()->shufflePool().size(), 3);
        QList<int> rows;
        for (int i = 0; i < 3; ++i) {
            p->playNextSong();
            rows << currentRow(p);
        }
        QList<int> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, QList<int>({0, 1, 2}));
        // Back through the order drawn.
        p->playPreviousSong();
        QCOMPARE(currentRow(p), rows.at(1));
        p->playNextSong();
        QVERIFY(currentRow(p) >= 0);
        p->playNextSong();
        QCOMPARE(p->currentItem().isValid(), repeat);
        // The click on repeat stores repeat alone.
        p->form()->repeat->click();
        QCOMPARE(conf0->getBool("player", "repeat", repeat), !repeat);
        QCOMPARE(conf0->getBool("player", "shuffle", false), true);
    }

    void lastPlayedRowOutsideTheList()
    {
        QVERIFY(writeFile(data("playlist.m3u8"), m3u({media("tone.wav"), media("tone.ogg")})));
        conf0->set("player", "last-played-idx", 3);
        auto w = make();
        QVERIFY(!w->currentItem().isValid());
        QCOMPARE(w->form()->fileName->text(), QStringLiteral("<no file>"));
        // Return in the list plays the selected row.
        PlayerWindow* p = w.get();
        p->form()->playlist->selectionModel()->select(viewIndex(p, 1), QItemSelectionModel::Select |
                                                                           QItemSelectionModel::Rows);
        QTest::keyClick(p->form()->playlist, Qt::Key_Return);
        QCOMPARE(currentRow(p), 1);
        QVERIFY(waitState(p, QGStreamer::PlayingState));
        // With a current item, Return never pauses.
        QTest::keyClick(p->form()->playlist, Qt::Key_Return);
        QCOMPARE(p->engine()->state(), QGStreamer::PlayingState);
    }

    void timeDisplay()
    {
        QVERIFY(writeFile(data("playlist.m3u8"), m3u({media("tone.wav")})));
        conf0->set("player", "last-played-idx", 0);
        auto w = make();
        PlayerWindow* p = w.get();
        PlaylistItem item = p->currentItem();
        QVERIFY(item.isValid());
        item.setLength(200000);
        p->updateSongTime(61500);
        QCOMPARE(p->form()->duration->text(), QStringLiteral("01:01"));
        QTest::mouseClick(p->form()->duration, Qt::LeftButton);
        QCOMPARE(p->timeMode(), 1);
        p->updateSongTime(61500);
        QCOMPARE(p->form()->duration->text(), QStringLiteral("-02:18"));
        item.setState(PlaylistItem::InvalidMediaState);
        p->updateSongTime(61500);
        QCOMPARE(p->form()->duration->text(), QStringLiteral("--:--"));
    }

    void volumeReadOut()
    {
        conf0->set("player", "volume", 0.555);
        auto w = make();
        PlayerWindow* p = w.get();
        QCOMPARE(p->form()->volume->value(), 55);
        QCOMPARE(conf0->getQReal("player", "volume", 0), 0.555);
        QVERIFY(!p->form()->status->text().startsWith("Volume"));
        p->form()->volume->setValue(42);
        QCOMPARE(conf0->getQReal("player", "volume", 0), 0.42);
        QCOMPARE(p->form()->status->text(), QStringLiteral("Volume: 42%"));
        QCOMPARE(p->form()->status->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QTRY_COMPARE_WITH_TIMEOUT(p->form()->status->text(), QStringLiteral("Stopped"), kLong);
        QCOMPARE(p->form()->status->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    }

    void volumeDefaultsToFull()
    {
        auto w = make();
        QCOMPARE(w->form()->volume->value(), 100);
        QVERIFY(!conf0->hasVariable("player", "volume"));
    }

    // What the slider stores comes back as the same step.
    void volumeSurvivesARestart()
    {
        for (int v : {57, 29, 1, 99}) {
            auto w = make();
            w->form()->volume->setValue(v);
            w.reset();
            w = make();
            QCOMPARE(w->form()->volume->value(), v);
        }
    }

    // The panel keeps its height between hide and show, cut to the room
    // left below the window on the screen.
    void panelHeightIsClampedToTheScreen()
    {
        ScreenLayoutOverride layout({{QRect(0, 0, 800, 600), QRect(0, 0, 800, 560)}});
        conf0->set("player", "playlist-visible", false);
        auto w = make();
        PlayerWindow* p = w.get();
        QVERIFY(p->form()->playlistFrame->isHidden());
        p->move(20, 20);
        p->show();
        QVERIFY(QTest::qWaitForWindowExposed(p));
        conf0->set("player", "playlist-frame-h", 500);
        const QRect frame(p->frame()->mapToGlobal(QPoint(0, 0)), p->frame()->size());
        // Room below: 200 pixels.
        p->move(p->pos() + QPoint(0, 559 - 200 - frame.bottom()));
        QTRY_COMPARE(p->frame()->mapToGlobal(QPoint(0, p->frame()->height() - 1)).y(), 359);
        p->form()->togglePlaylist->click();
        QVERIFY(conf0->getBool("player", "playlist-visible", false));
        QTRY_COMPARE(p->form()->playlistFrame->height(), 200);
        // Hiding stores the height and shrinks the window to the controls.
        p->form()->togglePlaylist->click();
        QCOMPARE(conf0->getInt("player", "playlist-frame-h", 0), 200);
        QVERIFY(p->form()->playlistFrame->isHidden());
        QCOMPARE(p->resizingOrientations(), Qt::Horizontal);
        // A stored height below the panel's least is raised to it.
        conf0->set("player", "playlist-frame-h", 1);
        p->form()->togglePlaylist->click();
        QTRY_COMPARE(p->form()->playlistFrame->height(),
                     p->form()->playlistFrame->minimumSizeHint().height());
        QCOMPARE(p->resizingOrientations(), Qt::Horizontal | Qt::Vertical);
    }

    // Only the older playlist.m3u: read, written as playlist.m3u8, and only
    // then deleted.
    void olderPlaylistMovesOnlyOnceWritten()
    {
        QVERIFY(writeFile(data("playlist.m3u"), m3u({media("tone.wav"), media("tone.ogg")})));
        auto w = make();
        QCOMPARE(w->playlistModel()->rowCount(), 2);
        QVERIFY(!QFile::exists(data("playlist.m3u")));
        QVERIFY(readFile(data("playlist.m3u8")).contains("tone.ogg"));
    }

    void damagedOlderPlaylistStays()
    {
        const QByteArray bad = "#EXTM3U\n#EXTINF:x,Bad\n/m/bad.mp3\n";
        QVERIFY(writeFile(data("playlist.m3u"), bad));
        QString text;
        ModalBox::answer(QDialogButtonBox::Ok, [&text](QDialog* box) {
            if (auto* b = qobject_cast<BMessageBox*>(box))
                text = b->text();
        });
        auto w = make();
        QCOMPARE(text, QStringLiteral("Can't load playlist. Playlist file is corrupted."));
        w.reset();
        QCOMPARE(readFile(data("playlist.m3u")), bad);
    }

    // A damaged current playlist is left as it is; once the list changes the
    // damaged file is kept aside before the new one is written.
    void damagedPlaylistIsKept()
    {
        const QByteArray bad =
            "#EXTM3U\n" + QFile::encodeName(media("tone.wav")) + "\n#EXTINF:x,Bad\n/m/bad.mp3\n";
        QVERIFY(writeFile(data("playlist.m3u8"), bad));
        int boxes = 0;
        ModalBox::answer(QDialogButtonBox::Ok, [&boxes](QDialog*) { ++boxes; });
        auto w = make();
        QCOMPARE(boxes, 1);
        w.reset();
        QCOMPARE(readFile(data("playlist.m3u8")), bad);

        ModalBox::answer(QDialogButtonBox::Ok);
        w = make();
        w->addFile(media("tone.ogg"), false);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(data("playlist.m3u8")).contains("tone.ogg"), kLong);
        QCOMPARE(readFile(data("playlist.m3u8.damaged")), bad);
        w.reset();
    }

    void paylistIsReadWithinBounds()
    {
        QByteArray list = "#EXTM3U\n";
        for (qint64 id : {5, 7, 9, 11})
            list += serviceBlock(id);
        QVERIFY(writeFile(data("playlist.m3u8"), list));
        QByteArray ids;
        {
            QDataStream out(&ids, QIODevice::WriteOnly);
            out << qint64(5) << qint64(-1) << qint64(0);
            for (int i = 3; i < PlayerWindow::maxPaylistIds; ++i)
                out << qint64(0);
            out << qint64(7); // past the bound
        }
        QVERIFY(writeFile(data("paylist"), ids));
        auto w = make();
        const Playlist& pl = w->playlistModel()->playlist();
        QCOMPARE(pl.size(), 4);
        QVERIFY(pl.at(0).canPurchase());
        QVERIFY(!pl.at(1).canPurchase());
        w.reset();

        // A damaged tail: the whole values before it count.
        QByteArray tail;
        {
            QDataStream out(&tail, QIODevice::WriteOnly);
            out << qint64(9) << qint64(11);
        }
        QVERIFY(writeFile(data("paylist"), tail + QByteArray("\x01\x02\x03", 3)));
        w = make();
        QVERIFY(w->playlistModel()->playlist().at(2).canPurchase());
        QVERIFY(w->playlistModel()->playlist().at(3).canPurchase());
        w.reset();
        // Written back with the playlist: the purchasable ids in list order.
        QByteArray back = readFile(data("paylist"));
        QDataStream in(back);
        qint64 a = 0, b = 0;
        in >> a >> b;
        QCOMPARE(a, qint64(9));
        QCOMPARE(b, qint64(11));
        QVERIFY(in.atEnd());
    }

    // A playlist that cannot be written is said once per streak of failures.
    void failedWritesAreReportedOnce()
    {
        QVERIFY(QDir().mkpath(data("playlist.m3u8")));
        auto w = make();
        const auto boxes = [] {
            int n = 0;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (qobject_cast<BMessageBox*>(t) && t->isVisible())
                    ++n;
            return n;
        };
        // Written in the background: the failure is said when it is known.
        w->addFile(media("tone.wav"), false);
        QTRY_COMPARE_WITH_TIMEOUT(boxes(), 1, kLong);
        w->addFile(media("tone.ogg"), false);
        settle(w.get());
        QCOMPARE(boxes(), 1);
        for (QWidget* t : QApplication::topLevelWidgets())
            if (qobject_cast<BMessageBox*>(t))
                t->close();
        QTRY_COMPARE(boxes(), 0);
        w->addFile(media("tone.mp3"), false);
        settle(w.get());
        QCOMPARE(boxes(), 0);
        // A good write ends the streak; the next failure is said again.
        QVERIFY(QDir(data("playlist.m3u8")).removeRecursively());
        w->addFile(media("tone.mp3"), false);
        settle(w.get());
        QVERIFY(QFile::exists(data("playlist.m3u8")));
        QVERIFY(QFile::remove(data("playlist.m3u8")));
        QVERIFY(QDir().mkpath(data("playlist.m3u8")));
        w->addFile(media("tone.wav"), false);
        QTRY_COMPARE_WITH_TIMEOUT(boxes(), 1, kLong);
        w.reset();
        QTRY_COMPARE(boxes(), 0);
    }

    // With repeat on and nothing that can play, one pass and the player stops.
    void nothingPlayableStopsAfterOnePass()
    {
        QByteArray list = "#EXTM3U\n";
        for (qint64 id : {5, 7})
            list += serviceBlock(id);
        QVERIFY(writeFile(data("playlist.m3u8"), list));
        conf0->set("player", "repeat", true);
        auto w = make();
        PlayerWindow* p = w.get();
        p->indexDoubleClicked(viewIndex(p, 0));
        QTRY_COMPARE_WITH_TIMEOUT(p->form()->status->text(), QStringLiteral("Nothing playable"), kLong);
        QVERIFY(!p->isBusy());
        QCOMPARE(p->engine()->state(), QGStreamer::StoppedState);
        // Order mode too: missing files are marked and skipped, then it ends.
        QVERIFY(writeFile(data("list2.m3u8"), m3u({data("gone1.mp3"), data("gone2.mp3")})));
        QVERIFY(p->playlistModel()->loadPlaylistFromFile(data("list2.m3u8")) == 2);
        p->indexDoubleClicked(viewIndex(p, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!p->isBusy() && p->playlistModel()->playlist().at(1).state() ==
                                                     PlaylistItem::InvalidMediaState,
                                 kLong);
    }

    // Rows moved in the view by their drag data; the selection follows. Files
    // and folders dropped from a tree land in the list and in the stored
    // playlist.
    void dropsInTheView()
    {
        QVERIFY(
            writeFile(data("playlist.m3u8"), m3u({media("tone.wav"), media("tone.ogg"), media("tone.mp3")})));
        auto w = make();
        PlayerWindow* p = w.get();
        p->show();
        QVERIFY(QTest::qWaitForWindowExposed(p));
        BFilterTreeView* view = p->form()->playlist;
        view->selectionModel()->select(viewIndex(p, 2),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->setCurrentIndex(viewIndex(p, 2));
        std::unique_ptr<QMimeData> rows(view->model()->mimeData({viewIndex(p, 2)}));
        QVERIFY(view->model()->dropMimeData(rows.get(), Qt::CopyAction, 0, 0, QModelIndex()));
        QCOMPARE(QFileInfo(p->playlistModel()->playlist().at(0).url().toLocalFile()).fileName(),
                 QStringLiteral("tone.mp3"));
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(view->selectionModel()->selectedRows().first().row(), 0);
        settle(p);
        QVERIFY(readFile(data("playlist.m3u8")).indexOf("tone.mp3") <
                readFile(data("playlist.m3u8")).indexOf("tone.wav"));
        QVERIFY(p->form()->selectionRemove->isEnabled());

        // A tree dropped through the view's own drop handling.
        QTemporaryDir tree;
        QVERIFY(QDir().mkpath(tree.path() + "/a"));
        QVERIFY(QFile::copy(media("tone.wav"), tree.path() + "/a/one.wav"));
        QVERIFY(QDir().mkpath(tree.path() + "/a/b") &&
                QFile::copy(media("tone.ogg"), tree.path() + "/a/b/two.ogg"));
        QVERIFY(writeFile(tree.path() + "/a/readme.txt", "x"));
        QMimeData urls;
        urls.setUrls({QUrl::fromLocalFile(tree.path() + "/a")});
        const QPoint at = view->viewport()->rect().bottomLeft() + QPoint(5, -5);
        QDragEnterEvent enter(at, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        QCOMPARE(p->playlistModel()->rowCount(), 5);
        settle(p);
        const QByteArray stored = readFile(data("playlist.m3u8"));
        QVERIFY(stored.contains("one.wav") && stored.contains("two.ogg"));
        QVERIFY(!stored.contains("readme"));
        // And the new rows play.
        p->indexDoubleClicked(
            viewIndex(p, p->playlistModel()->index(p->playlistModel()->playlist().last()).row()));
        QVERIFY(waitState(p, QGStreamer::PlayingState));
    }

    void deleteKeyRemovesAfterTheQuestion()
    {
        QVERIFY(writeFile(data("playlist.m3u8"), m3u({media("tone.wav"), media("tone.ogg")})));
        auto w = make();
        PlayerWindow* p = w.get();
        BFilterTreeView* view = p->form()->playlist;
        view->selectionModel()->select(viewIndex(p, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ModalBox::answer(QDialogButtonBox::YesRole);
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(p->playlistModel()->rowCount(), 1);
        settle(p);
        QVERIFY(!readFile(data("playlist.m3u8")).contains("tone.wav"));
        conf0->set("player", "dontask-remove", true);
        view->selectionModel()->select(viewIndex(p, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(p->playlistModel()->rowCount(), 0);
    }

    // Several state changes inside 300 ms make one mascot update.
    void mascotEventIsDebounced()
    {
        QVERIFY(writeFile(data("playlist.m3u8"), m3u({media("tone.wav")})));
        conf0->set("player", "last-played-idx", 0);
        auto w = make();
        PlayerWindow* p = w.get();
        QSignalSpy added(p, &ModuleWindow::addAnimationEvent);
        QSignalSpy removed(p, &ModuleWindow::removeAnimationEvent);
        // A burst of engine changes: playing, then paused.
        PlaylistItem item = p->currentItem();
        item.setPlayerState(PlaylistItem::PlayerPlaying);
        p->stateChanged(QGStreamer::PlayingState, QGStreamer::StoppedState);
        item.setPlayerState(PlaylistItem::PlayerPaused);
        p->stateChanged(QGStreamer::PausedState, QGStreamer::PlayingState);
        QVERIFY(removed.wait(kLong));
        QCOMPARE(added.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toString(), QStringLiteral("player-playing"));
        item.setPlayerState(PlaylistItem::PlayerPlaying);
        p->stateChanged(QGStreamer::PlayingState, QGStreamer::PausedState);
        QVERIFY(added.wait(kLong));
        QCOMPARE(added.first(), QVariantList({QStringLiteral("player-playing"), true}));
        QCOMPARE(removed.count(), 1);
    }

    // A playlist file that cannot be opened leaves the list, its file and
    // the title line as they were, and the message says why.
    void failedLoadChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: no such file
        QTest::addColumn<QString>("reason");
        QTest::newRow("random bytes")
            << "noise.m3u" << QByteArray("\x8f\x12w\xfe\xa0q\n\x01\x00\x02\xc3\n\xd7\x05", 14)
            << "Playlist file is corrupted.";
        QTest::newRow("broken half-way")
            << "half.m3u8" << QByteArray("#EXTM3U\n/m/one.mp3\n#EXTINF:x,Bad\n/m/bad.mp3\n")
            << "Playlist file is corrupted.";
        QTest::newRow("no entry in it") << "none.pls" << QByteArray("[playlist]\nNumberOfEntries=0\n")
                                        << "The playlist file holds no entries.";
        QTest::newRow("missing") << "gone.m3u" << QByteArray() << "Can't open file";
    }
    void failedLoadChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QByteArray stored = m3u({media("tone.wav"), media("tone.ogg"), media("tone.mp3")});
        QVERIFY(writeFile(data("playlist.m3u8"), stored));
        conf0->set("player", "last-played-idx", 1);
        auto w = make();
        PlayerWindow* p = w.get();
        const PlaylistItem current = p->currentItem();
        const QString title = p->form()->fileName->text();
        const QString listPath = p->playlistModel()->playlist().path();
        QVERIFY(current.isValid());
        if (!content.isEmpty())
            QVERIFY(writeFile(data(name), content));
        QString text;
        ModalBox::answer(QDialogButtonBox::Ok, [&text](QDialog* box) {
            if (auto* b = qobject_cast<BMessageBox*>(box))
                text = b->text();
        });
        p->openPlaylistFile(data(name));
        QVERIFY2(text.startsWith("Can't load playlist. " + reason), qPrintable(text));
        QCOMPARE(p->playlistModel()->rowCount(), 3);
        QVERIFY(p->currentItem() == current);
        QCOMPARE(currentRow(p), 1);
        QCOMPARE(p->form()->fileName->text(), title);
        QCOMPARE(p->playlistModel()->playlist().path(), listPath);
        settle(p);
        QCOMPARE(readFile(data("playlist.m3u8")), stored);
        QCOMPARE(conf0->getInt("player", "last-played-idx", -9), 1);
    }

    // A playlist file opened replaces the list and leaves nothing current;
    // the stored playlist follows with one write (the new rows and the
    // opening ask for it together), made in the background.
    void openedPlaylistIsStoredOnce()
    {
        QVERIFY(writeFile(data("playlist.m3u8"), m3u({media("tone.wav")})));
        conf0->set("player", "last-played-idx", 0);
        auto w = make();
        PlayerWindow* p = w.get();
        int writes = 0;
        connect(p->playlistStore(), &PlaylistStore::stored, p, [&writes] { ++writes; });
        QVERIFY(writeFile(data("other.m3u"), m3u({media("tone.ogg"), media("tone.mp3")})));
        p->openPlaylistFile(data("other.m3u"));
        QCOMPARE(p->playlistModel()->rowCount(), 2);
        QVERIFY(!p->currentItem().isValid());
        QCOMPARE(conf0->getInt("player", "last-played-idx", 9), -1);
        settle(p);
        QCOMPARE(writes, 1);
        const QByteArray now = readFile(data("playlist.m3u8"));
        QVERIFY(now.contains("tone.ogg") && now.contains("tone.mp3") && !now.contains("tone.wav"));
    }

    // A long list where nothing can play: the walk over it goes on across
    // turns of the event loop, and Stop ends it at once, where it is.
    void stopEndsTheWalk()
    {
        QStringList gone;
        for (int i = 0; i < 5000; ++i)
            gone << data(QStringLiteral("gone/%1.mp3").arg(i));
        QVERIFY(writeFile(data("playlist.m3u8"), m3u(gone)));
        auto w = make();
        PlayerWindow* p = w.get();
        const auto tried = [p] {
            int n = 0;
            for (const PlaylistItem& i : p->playlistModel()->playlist())
                n += i.state() == PlaylistItem::InvalidMediaState;
            return n;
        };
        // The user's click comes at a turn of the event loop, as any click.
        QTimer::singleShot(0, p->form()->stopSong, &QAbstractButton::click);
        p->indexDoubleClicked(viewIndex(p, 0));
        const int atStop = tried();
        QVERIFY(atStop > 0);
        QTRY_VERIFY_WITH_TIMEOUT(p->form()->stopSong->isChecked() && !p->isBusy(), kLong);
        QVERIFY2(atStop < gone.size(), "the walk held the window to its end");
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(tried(), atStop);
        QCOMPARE(p->form()->status->text(), QStringLiteral("Stopped"));
        QCOMPARE(p->engine()->state(), QGStreamer::StoppedState);
    }

    // The walk ends with the player stopped and saying why: after the whole
    // list (from its start, or round it with repeat), or at its end.
    void walkEndsSayingWhy_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("status");
        QTest::newRow("from the start") << 0 << false << "Nothing playable";
        QTest::newRow("from the middle") << 20 << false << "No more playable";
        QTest::newRow("round with repeat") << 20 << true << "Nothing playable";
    }
    void walkEndsSayingWhy()
    {
        QFETCH(int, start);
        QFETCH(bool, repeat);
        QFETCH(QString, status);
        QStringList gone;
        for (int i = 0; i < 50; ++i)
            gone << data(QStringLiteral("gone/%1.mp3").arg(i));
        QVERIFY(writeFile(data("playlist.m3u8"), m3u(gone)));
        conf0->set("player", "repeat", repeat);
        auto w = make();
        PlayerWindow* p = w.get();
        p->indexDoubleClicked(viewIndex(p, start));
        QTRY_COMPARE_WITH_TIMEOUT(p->form()->status->text(), status, kLong);
        QVERIFY(!p->isBusy());
        QCOMPARE(checkedControl(p), QStringLiteral("stop"));
        QCOMPARE(p->engine()->state(), QGStreamer::StoppedState);
        QCOMPARE(p->playlistModel()->playlist().at(49).state(), PlaylistItem::InvalidMediaState);
        QCOMPARE(p->playlistModel()->playlist().at(0).state(),
                 start == 0 || repeat ? PlaylistItem::InvalidMediaState : PlaylistItem::OkState);
    }

    // Windows made and destroyed in turn both play: the engine is never
    // taken down under a later window.
    void windowsInTurnBothPlay()
    {
        QVERIFY(writeFile(data("playlist.m3u8"), m3u({media("tone.wav")})));
        for (int i = 0; i < 2; ++i) {
            auto w = make();
            w->indexDoubleClicked(viewIndex(w.get(), 0));
            QVERIFY2(waitState(w.get(), QGStreamer::PlayingState), qPrintable(QString::number(i)));
        }
        // Switched off and on again before the old window is gone: both
        // share the cache, and the later one outlives it.
        auto first = make();
        auto second = make();
        first.reset();
        second->indexDoubleClicked(viewIndex(second.get(), 0));
        QVERIFY(waitState(second.get(), QGStreamer::PlayingState));
        second.reset();
    }
};

QTEST_MAIN(TestPlayerWindow)
#include "tst_playerwindow.moc"
