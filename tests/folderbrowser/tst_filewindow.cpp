// vk-test-labels: gui integration
// The remote music chooser against the local stand-in.
#include "filewindow.h"
#include "foldermodel.h"
#include "folderview.h"
#include "greenskin.h"
#include "kivfolder.h"
#include "protosuite.h"
#include "screenlayout.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <memory>

class TestFileWindow : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<FileWindow> _window;

    ProbeProto* start(const QVariantMap& settings = QVariantMap())
    {
        setUpCase(settings);
        ProbeProto* proto = loggedIn();
        if (!proto || !QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000))
            return nullptr;
        return proto;
    }

    FileWindow* open(int folderId = -1)
    {
        _window.reset(FileWindow::createPlaylistsWindow(_proto.get(), folderId, nullptr));
        _window->resize(640, 420);
        _window->show();
        return QTest::qWaitForWindowExposed(_window.get()) ? _window.get() : nullptr;
    }

    static FolderView* tree(FileWindow* w)
    {
        return w->findChild<FolderView*>(QStringLiteral("folderTreeView"));
    }
    static QTreeView* files(FileWindow* w)
    {
        return w->findChild<QTreeView*>(QStringLiteral("fileTreeView"));
    }
    static QPushButton* button(FileWindow* w, const char* name)
    {
        return w->findChild<QPushButton*>(QLatin1String(name));
    }

    // The file list as shown: "name|size text" per row, top to bottom.
    static QStringList shown(FileWindow* w)
    {
        QStringList out;
        QAbstractItemModel* m = files(w)->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString() + QLatin1Char('|') + m->index(r, 1).data().toString();
        return out;
    }

    int folderId(const QString& path) { return _proto->rootFolder()->folderByPath(path)->id(); }
    int storedFolder() { return _conf->ini()->getInt("data-1", "playlist-folder-id", -1); }

    static NetReqFile musicFile(qint64 id, const QString& name, qint64 size)
    {
        NetReqFile f;
        f.setFileLinkId(id);
        f.setFileName(name);
        f.setSize(size);
        return f;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
        QVERIFY(GreenSkin::load());
    }
    void cleanup()
    {
        _window.reset();
        tearDownCase();
    }

    // Nothing stored, no "Playlisty": nothing current, an empty list, and
    // adding the whole folder adds nothing.
    void startsEmpty()
    {
        QVERIFY(start());
        FileWindow* w = open();
        QVERIFY(w);
        QCOMPARE(w->title(), QStringLiteral("Add music files"));
        QVERIFY(!tree(w)->currentIndex().isValid());
        QCOMPARE(files(w)->model()->rowCount(), 0);
        QSignalSpy all(w, &FileWindow::addMusicFiles);
        w->addAllAction();
        QVERIFY(all.isEmpty());
    }

    // The stored folder's music is listed; visiting another folder stores it
    // at once, before its files arrive; a folder without music says so.
    void listsAndStoresTheFolder()
    {
        QVERIFY(start({{QStringLiteral("data-1/playlist-folder-id"), 1003}}));
        FileWindow* w = open();
        QVERIFY(w);
        QCOMPARE(tree(w)->currentFolderId(), 1003);
        QTRY_COMPARE(shown(w).size(), 3);
        QVERIFY(w->statusText().isEmpty());
        QVERIFY(shown(w).first().startsWith(QStringLiteral("A 440.wav|")));
        QVERIFY(button(w, "addFolderButton")->isEnabled());

        _svc.addFault(QStringLiteral("FolderFiles"), QStringLiteral("hang"));
        tree(w)->setCurrentIndex(tree(w)->proxyIndex(1006));
        QCOMPARE(storedFolder(), 1006);
        QCOMPARE(w->statusText(), QStringLiteral("Loading folder contents..."));
        QVERIFY(!files(w)->isEnabled());
        _svc.clearFaults();
        // Uploads is empty.
        QTRY_COMPARE(w->statusText(), QStringLiteral("No music files in directory"));
        QVERIFY(!w->findChild<QFrame*>(QStringLiteral("fileOperationFrame"))->isEnabled());
    }

    // A stored folder that is gone falls back to the root's "Playlisty".
    void fallsBackToPlaylisty()
    {
        QVERIFY(start({{QStringLiteral("data-1/playlist-folder-id"), 424242}}));
        FolderModel* model = _proto->folderModel();
        QVERIFY(model->newFolder(model->index(0), QStringLiteral("Playlisty")) < -1);
        QTRY_VERIFY(_proto->rootFolder()->folder(QStringLiteral("Playlisty")) &&
                    _proto->rootFolder()->folder(QStringLiteral("Playlisty"))->id() > 0);
        const int playlists = _proto->rootFolder()->folder(QStringLiteral("Playlisty"))->id();
        FileWindow* w = open();
        QVERIFY(w);
        QCOMPARE(tree(w)->currentFolderId(), playlists);
        QCOMPARE(storedFolder(), playlists);
    }

    // The chosen files are emitted: one by double click, the selection, and
    // the whole folder in the list's order.
    void emitsChosenFiles()
    {
        QVERIFY(start());
        FileWindow* w = open(1003);
        QVERIFY(w);
        QTRY_COMPARE(shown(w).size(), 3);
        QSignalSpy one(w, static_cast<void (FileWindow::*)(NetReqFile)>(&FileWindow::addMusicFile));
        QSignalSpy withSize(
            w, static_cast<void (FileWindow::*)(fileid_t, const QString&, int)>(&FileWindow::addMusicFile));
        QSignalSpy lists(w, &FileWindow::addMusicFiles);
        QAbstractItemModel* m = files(w)->model();
        w->fileTreeViewDoubleClicked(m->index(1, 1));
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.last().value(0).value<NetReqFileList>().first().fileName(),
                 QStringLiteral("C 523.wav"));
        QCOMPARE(withSize.last().value(1).toString(), QStringLiteral("C 523.wav"));
        QVERIFY(withSize.last().value(2).toInt() > 0);

        files(w)->selectionModel()->select(m->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        files(w)->selectionModel()->select(m->index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w->addFileButton();
        QCOMPARE(lists.last().value(0).value<NetReqFileList>().size(), 2);

        w->addAllAction();
        QStringList names;
        for (const NetReqFile& f : lists.last().value(0).value<NetReqFileList>())
            names << f.fileName();
        QCOMPARE(names, QStringList({"A 440.wav", "C 523.wav", "E 659.wav"}));
        QCOMPARE(one.size(), 1 + 2 + 3);
        QCOMPARE(withSize.size(), 1 + 2 + 3);
    }

    // Sizes sort by their byte count, not by their text; an answer for a
    // folder that is no longer current is dropped.
    void sizeOrderAndStaleAnswers()
    {
        QVERIFY(start());
        FileWindow* w = open(1003);
        QVERIFY(w);
        QTRY_COMPARE(shown(w).size(), 3);
        w->folderFiles(1003,
                       NetReqFileList({musicFile(1, "b.mp3", 10 * 1024), musicFile(2, "a.mp3", 9 * 1024),
                                       musicFile(3, "c.mp3", 100 * 1024 * 1024)}));
        files(w)->sortByColumn(1, Qt::AscendingOrder);
        const auto names = [w] {
            QStringList out;
            for (const QString& row : shown(w))
                out << row.section(QLatin1Char('|'), 0, 0);
            return out;
        };
        QCOMPARE(names(), QStringList({"a.mp3", "b.mp3", "c.mp3"}));
        files(w)->sortByColumn(1, Qt::DescendingOrder);
        QCOMPARE(names(), QStringList({"c.mp3", "b.mp3", "a.mp3"}));
        w->folderFiles(1002, NetReqFileList({musicFile(4, "other.mp3", 1)}));
        QCOMPARE(shown(w).size(), 3);
    }

    // The window opens in front of the window that made it, wherever that
    // is, at the size it keeps.
    void opensInFrontOfItsWindow_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("middle") << QPoint(400, 200);
        QTest::newRow("low right") << QPoint(900, 500);
    }
    void opensInFrontOfItsWindow()
    {
        QFETCH(QPoint, at);
        ScreenLayoutOverride screens({BDesktop::Screen{QRect(0, 0, 1600, 1000), QRect(0, 40, 1600, 960)}});
        QVERIFY(start());
        QWidget player;
        player.setGeometry(QRect(at, QSize(360, 420)));
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        // Goes before the window that made it.
        std::unique_ptr<FileWindow> window(FileWindow::createPlaylistsWindow(_proto.get(), -1, &player));
        window->resize(640, 420);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(window->frameGeometry().center(), player.frameGeometry().center());
        const QSize size = window->size();
        window->hide();
        player.move(at + QPoint(-40, 60));
        window->show();
        QTRY_COMPARE(window->frameGeometry().center(), player.frameGeometry().center());
        QCOMPARE(window->size(), size);
    }

    // The status row fills the view whatever size the window takes, its
    // text wrapped to the view's width.
    void statusFillsTheView()
    {
        QVERIFY(start());
        _svc.addFault(QStringLiteral("FolderFiles"), QStringLiteral("hang"));
        FileWindow* w = open(1003);
        QVERIFY(w);
        QCOMPARE(w->statusText(), QStringLiteral("Loading folder contents..."));
        auto* model = qobject_cast<QStandardItemModel*>(w->fileModel());
        QTRY_COMPARE(model->item(0)->sizeHint(), files(w)->viewport()->size());
        QVERIFY(files(w)->wordWrap());
        w->resize(460, 300);
        QTRY_COMPARE(model->item(0)->sizeHint(), files(w)->viewport()->size());
        _svc.clearFaults();
        QTRY_COMPARE(shown(w).size(), 3);
        QVERIFY(!files(w)->wordWrap());
    }

    // A list the service never sends ends in an error row after the
    // message time-out; a double click asks again.
    void loadingEndsAfterTheTimeOut()
    {
        QVERIFY(start({{QStringLiteral("network/message-resent-timeout"), TempConf::kShortResentTimeout}}));
        _svc.addFault(QStringLiteral("FolderFiles"), QStringLiteral("hang"));
        FileWindow* w = open(1003);
        QVERIFY(w);
        QCOMPARE(w->statusText(), QStringLiteral("Loading folder contents..."));
        QTRY_VERIFY_WITH_TIMEOUT(w->statusText().startsWith(QStringLiteral("Could not load")), 20000);
        QVERIFY(files(w)->isEnabled());
        QSignalSpy lists(w, &FileWindow::addMusicFiles);
        // Asked again while the service still holds every answer: clearing
        // the faults first would release the first request's answer, which
        // the window takes even late, and the row clicked would be a file.
        w->fileTreeViewDoubleClicked(files(w)->model()->index(0, 0));
        QVERIFY(lists.isEmpty());
        QCOMPARE(w->statusText(), QStringLiteral("Loading folder contents..."));
        _svc.clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(shown(w).size(), 3, 20000);
        QVERIFY(lists.isEmpty());
    }
};

QTEST_MAIN(TestFileWindow)
#include "tst_filewindow.moc"
