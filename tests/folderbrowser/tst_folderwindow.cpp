// vk-test-labels: gui integration
// The folder chooser and its tree view against the local stand-in: what the
// window shows is compared with the stand-in's own tree after every step.
#include "bmessagebox.h"
#include "folderbrowser.h"
#include "folderchooser.h"
#include "foldermodel.h"
#include "folderoptions.h"
#include "folderview.h"
#include "folderwindow.h"
#include "kivfolder.h"
#include "modalbox.h"
#include "protosuite.h"
#include "greenskin.h"
#include "standintree.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

QStringList g_menu;
void recordMenu(QMenu* menu, const QPoint&)
{
    g_menu.clear();
    for (QAction* a : menu->actions())
        g_menu << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : "*"));
}

// Runs `fn` once the condition holds, from the event loop (a nested loop of
// the code under test included).
void when(std::function<bool()> condition, std::function<void()> fn)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, condition, fn] {
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        fn();
    });
    timer->start();
}

// A box's text as the user reads it.
QString plainText(const QString& text)
{
    return QTextDocumentFragment::fromHtml(text)
        .toPlainText()
        .replace(QChar::LineSeparator, QLatin1Char('\n'))
        .replace(QChar::Nbsp, QLatin1Char(' '));
}

// Presses the button of the next message box (not of the chooser, which
// is modal too).
void answerBox(QDialogButtonBox::StandardButton which, std::function<void(BMessageBox*)> inspect = {})
{
    when([] { return qobject_cast<BMessageBox*>(ModalBox::active()) && ModalBox::active()->isVisible(); },
         [which, inspect] {
             if (inspect)
                 inspect(qobject_cast<BMessageBox*>(ModalBox::active()));
             ModalBox::press(which);
         });
}

} // namespace

// Records the addresses the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestFolderWindow : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<FolderWindow> _window;

    ProbeProto* start(const QVariantMap& settings = QVariantMap())
    {
        // Every case changes the tree: each starts on a fresh stand-in.
        if (!_svc.start())
            return nullptr;
        setUpCase(settings);
        ProbeProto* proto = loggedIn();
        if (!proto || !QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000))
            return nullptr;
        return proto;
    }

    // A chooser shown without its modal run, so that a case drives it.
    FolderWindow* open(int folderId, const QVariantMap& settings = QVariantMap())
    {
        ProbeProto* proto = start(settings);
        if (!proto)
            return nullptr;
        _window.reset(new FolderWindow(proto, folderId));
        _window->resize(400, 420);
        _window->show();
        if (!QTest::qWaitForWindowExposed(_window.get()))
            return nullptr;
        return _window.get();
    }

    static FolderView* tree(FolderWindow* w)
    {
        return w->findChild<FolderView*>(QStringLiteral("folderTreeView"));
    }
    static QFrame* operations(FolderWindow* w)
    {
        return w->findChild<QFrame*>(QStringLiteral("folderOperationFrame"));
    }

    // Every folder the view shows, as paths below the account's root ("/"
    // for the root), sorted.
    static QStringList shown(FolderView* view)
    {
        QStringList out;
        QAbstractItemModel* m = view->model();
        std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& i,
                                                                           const QString& path) {
            out << (path.isEmpty() ? QStringLiteral("/") : path);
            for (int r = 0; r < m->rowCount(i); ++r) {
                const QModelIndex c = m->index(r, 0, i);
                walk(c, path + QLatin1Char('/') + c.data().toString());
            }
        };
        if (m->rowCount() > 0)
            walk(m->index(0, 0), QString());
        out.sort();
        return out;
    }

    QStringList standIn()
    {
        return StandInTree::folderPaths(_svc, QStringLiteral("demo"), QStringLiteral("/"));
    }
    QStringList standInAll()
    {
        QStringList out = StandInTree::folders(_svc, QStringLiteral("demo")).keys();
        out.sort();
        return out;
    }

    static QModelIndex row(FolderWindow* w, int id) { return tree(w)->proxyIndex(id); }

    // A click on the picture of the folder's row, which opens its quick
    // options.
    static void clickFolderPicture(FolderWindow* w, int id)
    {
        FolderView* view = tree(w);
        const QModelIndex i = row(w, id);
        const QRect deco =
            view->delegate()->folderDecorationRect(i, view->visualRect(i), QStyleOptionViewItem());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          deco.isEmpty() ? view->visualRect(i).topLeft() + QPoint(2, 2) : deco.center());
    }

    // A drop of the folders onto the middle of the target's row.
    static void drop(FolderWindow* w, const QList<int>& ids, int target)
    {
        FolderView* view = tree(w);
        view->scrollTo(row(w, target));
        const QPoint at = view->visualRect(row(w, target)).center();
        FolderModelMimeData data(ids);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        view->dragMoveEvent(&move);
        QDropEvent ev(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        view->dropEvent(&ev);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
        FolderBrowser::execMenuHook = recordMenu;
        QVERIFY(GreenSkin::load());
    }
    void cleanup()
    {
        _window.reset();
        tearDownCase();
    }

    void refreshInterval_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("ms");
        QTest::newRow("0") << 0 << 5000;
        QTest::newRow("negative") << -4 << 5000;
        QTest::newRow("3") << 3 << 5000;
        QTest::newRow("5") << 5 << 5000;
        QTest::newRow("6") << 6 << 6000;
        QTest::newRow("301") << 301 << 300000;
        QTest::newRow("1000") << 1000 << 300000;
    }
    void refreshInterval()
    {
        QFETCH(int, seconds);
        QFETCH(int, ms);
        QCOMPARE(FolderWindow::refreshInterval(seconds), ms);
    }

    void editTriggers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("triggers");
        // clang-format off
        QTest::newRow("comma") << "EditKeyPressed,DoubleClicked" << int(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
        QTest::newRow("lower case") << "selectedclicked" << int(QAbstractItemView::NoEditTriggers);
        QTest::newRow("none") << "Everything" << int(QAbstractItemView::NoEditTriggers);
        QTest::newRow("defaults file") << "SelectedClicked | EditKeyPressed" << int(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        // clang-format on
    }
    void editTriggers()
    {
        QFETCH(QString, text);
        QFETCH(int, triggers);
        QCOMPARE(int(FolderView::parseEditTriggers(text)), triggers);
    }

    void viewSettings()
    {
        TempConf conf({{QStringLiteral("proto-kiv/check-events-folders-period"), 0}});
        QCOMPARE(FolderView::checkEventsInterval(), 1000);
        conf.set(QStringLiteral("proto-kiv/check-events-folders-period"), -3);
        QCOMPARE(FolderView::checkEventsInterval(), 1000);
        conf.set(QStringLiteral("proto-kiv/check-events-folders-period"), 7);
        QCOMPARE(FolderView::checkEventsInterval(), 7000);

        FolderView view;
        QCOMPARE(view.iconOrderList(), QStringList({"password", "adult"}));
        view.setIconOrderList({QStringLiteral("adult password")});
        QCOMPARE(view.iconOrderList(), QStringList({"adult", "password"}));
        view.setIconOrderList({QStringLiteral("password")});
        QCOMPARE(view.iconOrderList(), QStringList({"password"}));
        QCOMPARE(view.newFolder(), -1);
    }

    // While the window lives, its tree keeps one event-poll registration
    // and the refresh timer runs at the set interval.
    void pollingWhileOpen()
    {
        FolderWindow* w = open(1003, {{QStringLiteral("proto-kiv/check-events-folders-period"), 0},
                                      {QStringLiteral("folder-window/refresh-folders-interval"), 6}});
        QVERIFY(w);
        QCOMPARE(_proto->checkEventsIntervals().count(1000), 1);
        QCOMPARE(w->refreshTimer()->interval(), 6000);
        QVERIFY(w->refreshTimer()->isActive());
        _window.reset();
        QCOMPARE(_proto->checkEventsIntervals().count(1000), 0);
    }

    // With "auto-show-sublevel", opening a folder at the bottom of the view
    // scrolls its contents into view, the folder itself kept in sight.
    void openedFolderScrolledIntoView()
    {
        QVERIFY(start({{QStringLiteral("folderwindow/auto-show-sublevel"), true}}));
        FolderView view;
        view.setModel(_proto->folderModel());
        view.setHeaderHidden(true);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex music = view.proxyIndex(1002), tones = view.proxyIndex(1003);
        view.collapse(music);
        const int row = view.sizeHintForRow(0);
        view.resize(240, 3 * row + view.height() - view.viewport()->height());
        view.scrollTo(music, QAbstractItemView::PositionAtBottom);
        QTRY_VERIFY(view.viewport()->rect().contains(view.visualRect(music)));
        QVERIFY(!view.viewport()->rect().contains(view.visualRect(tones)));
        view.expand(music);
        QTRY_VERIFY(view.viewport()->rect().contains(view.visualRect(tones)));
        QVERIFY(view.viewport()->rect().contains(view.visualRect(music)));
    }

    // The tree the client holds is reused while it is current: opening the
    // chooser asks the service only whether the tree changed (the event
    // poll); a newer stamp brings the tree, and so does a service that
    // gives no stamps.
    void treeReusedWhileCurrent_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("asked");
        QTest::newRow("current") << "current" << false;
        QTest::newRow("changed elsewhere") << "changed" << true;
        QTest::newRow("no stamps") << "no stamps" << true;
    }
    void treeReusedWhileCurrent()
    {
        QFETCH(QString, service);
        QFETCH(bool, asked);
        QVERIFY(_svc.start());
        if (service == QLatin1String("no stamps"))
            _svc.control(QStringLiteral("account"), QUrlQuery({{"login", "demo"}, {"stamps", "0"}}));
        setUpCase();
        ProbeProto* proto = loggedIn(Ready::Settled);
        QVERIFY(proto);
        QVERIFY(QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000));
        if (service == QLatin1String("changed"))
            _svc.control(
                QStringLiteral("tree"),
                QUrlQuery({{"login", "demo"}, {"op", "add"}, {"parent", "0"}, {"name", "Elsewhere"}}));
        const qint64 since = _svc.lastCallId();
        _window.reset(new FolderWindow(proto, 1003));
        _window->show();
        QVERIFY(_svc.waitForCalls(QStringLiteral("CheckEvents"), 1, since));
        QTRY_VERIFY(!_window->refreshPending());
        if (asked) {
            QVERIFY(_svc.waitForCalls(QStringLiteral("Folders"), 1, since));
            if (service == QLatin1String("changed"))
                QTRY_VERIFY(shown(tree(_window.get())).contains(QStringLiteral("/Elsewhere")));
        } else {
            QTRY_COMPARE(proto->waitingForFolders(), 0);
            QVERIFY(_svc.calls(QStringLiteral("Folders"), QString(), since).isEmpty());
            QCOMPARE(shown(tree(_window.get())), standInAll());
        }
    }

    // The chooser opens on the folder it is given, returns the folder OK
    // chose, the root as 0, and -1 for Cancel and for closing; its geometry
    // reaches the settings.
    void chooserReturns()
    {
        ProbeProto* proto = start();
        QVERIFY(proto);
        const int documents = proto->rootFolder()->folder(QStringLiteral("Documents"))->id();
        const int tones = proto->rootFolder()->folderByPath(QStringLiteral("/Music/Tones"))->id();
        int opened = -2;
        QString title, label;
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* d) {
            opened = FolderChooser::current(d);
            title = qobject_cast<BWindow*>(d)->title();
            label = d->findChild<QLabel*>(QStringLiteral("titleLabel"))->text();
            QVERIFY(FolderChooser::select(d, documents));
        });
        QCOMPARE(FolderWindow::folderDialog(proto, tones, nullptr, QString(), QString()), documents);
        QCOMPARE(opened, tones);
        QCOMPARE(title, QStringLiteral("Select folder"));
        QCOMPARE(label, QStringLiteral("Select folder where you want to save your files:"));
        QVERIFY(_conf->ini()->getRect("folderwindow", "geometry").isValid());

        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* d) {
            title = qobject_cast<BWindow*>(d)->title();
            label = d->findChild<QLabel*>(QStringLiteral("titleLabel"))->text();
            QVERIFY(FolderChooser::select(d, 0));
        });
        QCOMPARE(FolderWindow::folderDialog(proto, -1, nullptr, "Pick <b>one</b>", "Where to?"), 0);
        QCOMPARE(title, QStringLiteral("Pick <b>one</b>"));
        QCOMPARE(label, QStringLiteral("Where to?"));

        ModalBox::answer(QDialogButtonBox::Cancel);
        QCOMPARE(FolderWindow::folderDialog(proto, tones, nullptr, QString(), QString()), -1);
        ModalBox::escape();
        QCOMPARE(FolderWindow::folderDialog(proto, tones, nullptr, QString(), QString()), -1);
        when([] { return ModalBox::active() && ModalBox::active()->isVisible(); },
             [] { ModalBox::active()->close(); });
        QCOMPARE(FolderWindow::folderDialog(proto, tones, nullptr, QString(), QString()), -1);
    }

    // OK with nothing current does nothing; a double click is OK unless the
    // settings make it start renaming.
    void okAndDoubleClick()
    {
        FolderWindow* w =
            open(-1, {{QStringLiteral("folder-window/edit-triggers"), QStringLiteral("SelectedClicked")}});
        QVERIFY(w);
        tree(w)->setCurrentIndex(QModelIndex());
        QSignalSpy selected(w, &FolderWindow::folderSelected);
        w->okButton();
        QVERIFY(selected.isEmpty());
        QVERIFY(w->isVisible());
        const QModelIndex music = row(w, 1002);
        tree(w)->setCurrentIndex(music);
        w->folderTreeViewDoubleClicked(music);
        QCOMPARE(selected.value(0).value(0).toInt(), 1002);
        QCOMPARE(w->result(), int(QDialog::Accepted));

        _conf->set(QStringLiteral("folder-window/edit-triggers"), QStringLiteral("DoubleClicked"));
        _window.reset(new FolderWindow(_proto.get(), 1002));
        _window->show();
        QSignalSpy again(_window.get(), &FolderWindow::folderSelected);
        _window->folderTreeViewDoubleClicked(row(_window.get(), 1002));
        QVERIFY(again.isEmpty());
    }

    // New folder: the inline editor opens on a default name; OK on it waits
    // for the service to create it and returns the service's id.
    void createWithInlineEditor()
    {
        ProbeProto* proto = start();
        QVERIFY(proto);
        const int uploads = proto->rootFolder()->folder(QStringLiteral("Uploads"))->id();
        bool editorOpen = false;
        int pseudo = 0;
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog* d) {
            FolderView* view = FolderChooser::tree(d);
            d->findChild<QPushButton*>(QStringLiteral("newFolderButton"))->click();
            pseudo = view->currentFolderId();
            auto* editor = qobject_cast<QLineEdit*>(view->delegate()->editor());
            editorOpen = editor && editor->text() == QStringLiteral("New folder");
            if (editor)
                editor->setText(QStringLiteral("Fresh"));
        });
        const int chosen = FolderWindow::folderDialog(proto, uploads, nullptr, QString(), QString());
        QVERIFY(editorOpen);
        QVERIFY(pseudo < -1);
        QVERIFY(chosen > 0);
        const QJsonObject fresh = StandInTree::folders(_svc, QStringLiteral("demo")).value("/Uploads/Fresh");
        QCOMPARE(qint64(fresh.value(QStringLiteral("id")).toDouble()), qint64(chosen));
        QCOMPARE(proto->folderName(chosen), QStringLiteral("Fresh"));
    }

    // Folders are listed by name in the locale's order, capitals or not.
    void namesInOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("case") << QStringList({"beta", "Gamma", "alpha"})
                              << QStringList({"alpha", "beta", "Gamma"});
        QTest::newRow("prefix") << QStringList({"Zed", "ab", "Abc", "a"})
                                << QStringList({"a", "ab", "Abc", "Zed"});
    }
    void namesInOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, order);
        FolderWindow* w = open(1004);
        QVERIFY(w);
        FolderView* view = tree(w);
        FolderModel* model = _proto->folderModel();
        const int uploads = _proto->rootFolder()->folder(QStringLiteral("Uploads"))->id();
        for (const QString& name : names)
            QVERIFY(model->newDefaultPseudoFolder(model->index(uploads), name, -1) < -1);
        const QModelIndex parent = view->proxyIndex(uploads);
        QStringList shownOrder;
        for (int r = 0; r < view->model()->rowCount(parent); ++r) {
            const QString name = view->model()->index(r, 0, parent).data().toString();
            if (names.contains(name))
                shownOrder << name;
        }
        QCOMPARE(shownOrder, order);
    }

    // Rename through the button and the editor; the stand-in and the view agree.
    void renameAndTreesAgree()
    {
        FolderWindow* w = open(1004);
        QVERIFY(w);
        QTRY_COMPARE(shown(tree(w)), standInAll());
        QCOMPARE(tree(w)->currentFolderId(), 1004);
        w->findChild<QPushButton*>(QStringLiteral("renameFolderButton"))->click();
        auto* editor = qobject_cast<QLineEdit*>(tree(w)->delegate()->editor());
        QVERIFY(editor);
        editor->setText(QStringLiteral("Papers"));
        tree(w)->closeCurrentEditor();
        QTRY_VERIFY(standInAll().contains(QStringLiteral("/Papers")));
        QTRY_COMPARE(shown(tree(w)), standInAll());
        QVERIFY(!shown(tree(w)).contains(QStringLiteral("/Documents")));
    }

    // A drop onto a folder asks first: No leaves both trees as they were,
    // Yes moves the folder on the service; a drop between rows is refused.
    void moveByDrop()
    {
        FolderWindow* w = open(1002);
        QVERIFY(w);
        QTRY_COMPARE(shown(tree(w)), standInAll());
        const QStringList before = standInAll();
        QString question;
        ModalBox::answer(QDialogButtonBox::No, [&](QDialog* d) {
            if (auto* box = qobject_cast<BMessageBox*>(d))
                question = box->textLabel()->text();
        });
        drop(w, {1004}, 1006);
        QVERIFY2(question.contains(QStringLiteral("Documents")) &&
                     question.contains(QStringLiteral("Uploads")),
                 qPrintable(question));
        QCOMPARE(standInAll(), before);
        QCOMPARE(shown(tree(w)), before);

        ModalBox::answer(QDialogButtonBox::Yes);
        drop(w, {1004}, 1006);
        QTRY_VERIFY(standInAll().contains(QStringLiteral("/Uploads/Documents")));
        QTRY_COMPARE(shown(tree(w)), standInAll());

        // The gap between two rows is no folder.
        FolderView* view = tree(w);
        const QRect r = view->visualRect(row(w, 1002));
        FolderModelMimeData data({1005});
        QDropEvent gap(QPoint(r.center().x(), r.top()), Qt::CopyAction, &data, Qt::LeftButton,
                       Qt::NoModifier);
        view->dropEvent(&gap);
        QVERIFY(!gap.isAccepted());
        // Nor are drops of anything but the folder model's own data.
        QMimeData foreign;
        foreign.setData(FolderModelMimeData::format(), "1005");
        QDropEvent other(view->visualRect(row(w, 1002)).center(), Qt::CopyAction, &foreign, Qt::LeftButton,
                         Qt::NoModifier);
        view->dropEvent(&other);
        QVERIFY(!other.isAccepted());
        QCOMPARE(shown(tree(w)), standInAll());
    }

    // Three folders with contents removed at once: one question for the
    // batch; Yes sends all three with force, No keeps them, usable.
    void removeNonEmptyFolders_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void removeNonEmptyFolders()
    {
        QFETCH(bool, yes);
        FolderWindow* w = open(1002);
        QVERIFY(w);
        QTRY_COMPARE(shown(tree(w)), standInAll());
        const QStringList before = standInAll();
        const qint64 since = _svc.lastCallId();
        FolderView* view = tree(w);
        view->clearSelection();
        for (int id : {1002, 1004, 1005})
            view->selectionModel()->select(row(w, id),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The question names what it removes: every folder of the batch,
        // also those refused while it is open.
        int questions = 0;
        QString question;
        QElapsedTimer asked;
        when(
            [&] {
                auto* box = qobject_cast<BMessageBox*>(ModalBox::active());
                if (!box || !box->isVisible())
                    return false;
                if (!asked.isValid())
                    asked.start();
                question = plainText(box->text());
                return (question.contains(QStringLiteral("\"Music\"")) &&
                        question.contains(QStringLiteral("\"Documents\"")) &&
                        question.contains(QStringLiteral("\"Private\""))) ||
                       asked.elapsed() > 15000;
            },
            [&] {
                ++questions;
                ModalBox::press(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No);
            });
        QVERIFY(view->removeFolder());
        const bool called = _svc.waitForCalls(QStringLiteral("RemoveFolder"), yes ? 6 : 3, since);
        QVERIFY2(called, QJsonDocument(_svc.calls(QString(), QString(), since)).toJson().constData());
        if (yes) {
            QTRY_VERIFY(!standInAll().contains(QStringLiteral("/Music")));
            QTRY_COMPARE(shown(view), standInAll());
            QCOMPARE(shown(view), QStringList({"/", "/Uploads"}));
            int forced = 0;
            for (const QJsonValue& c : _svc.calls(QStringLiteral("RemoveFolder"), QString(), since))
                forced +=
                    c.toObject().value(QStringLiteral("status")).toString() != "NotEmptyOrNotExistsFolder";
            QCOMPARE(forced, 3);
        } else {
            QTRY_COMPARE(w->forcedRemovalAnswer(), 0);
            QCOMPARE(standInAll(), before);
            QTRY_COMPARE(shown(view), before);
            for (int id : {1002, 1004, 1005})
                QTRY_VERIFY(view->model()->flags(row(w, id)) & Qt::ItemIsEnabled);
        }
        QTRY_COMPARE(questions, 1);
        QVERIFY2(question.startsWith(QStringLiteral("The folders ")) &&
                     question.contains(QStringLiteral("\"Music\"")) &&
                     question.contains(QStringLiteral("\"Documents\"")) &&
                     question.contains(QStringLiteral("\"Private\"")),
                 qPrintable(question));
        // The next batch asks again.
        QTRY_COMPARE(w->forcedRemovalAnswer(), 0);
    }

    // Logging out disables the folder controls; logging in enables them.
    void loginState()
    {
        FolderWindow* w = open(1002);
        QVERIFY(w);
        QTRY_VERIFY(operations(w)->isEnabled());
        QVERIFY(tree(w)->editTriggers() != QAbstractItemView::NoEditTriggers);
        _proto->logout();
        QTRY_VERIFY(!operations(w)->isEnabled());
        QCOMPARE(tree(w)->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(w->refreshPending());
        w->folderTreeViewMenuRequested(tree(w)->visualRect(row(w, 1002)).center());
        QCOMPARE(g_menu, QStringList({"&New folder*", "&Show at " + _proto->domain() + "*", "&Rename*",
                                      "&Options*", "-", "R&emove*"}));
        _proto->login();
        QTRY_VERIFY(operations(w)->isEnabled());
        QCOMPARE(tree(w)->editTriggers(), tree(w)->defaultEditTriggers());
        QTRY_VERIFY(!w->refreshPending());
        // The root has no options entry.
        w->folderTreeViewMenuRequested(tree(w)->visualRect(row(w, 0)).center());
        QCOMPARE(g_menu,
                 QStringList({"&New folder", "&Show at " + _proto->domain(), "&Rename", "-", "R&emove"}));
    }

    // After a model reset the folder that was current is current again; the
    // pointed folder never overrides a folder the user made current.
    void currentFolderSurvivesResets()
    {
        FolderWindow* w = open(1003);
        QVERIFY(w);
        QCOMPARE(tree(w)->currentFolderId(), 1003);
        tree(w)->setCurrentIndex(row(w, 1004));
        FolderModel* model = _proto->folderModel();
        model->setProto(nullptr);
        QVERIFY(!tree(w)->currentIndex().isValid());
        model->setProto(_proto.get());
        QCOMPARE(tree(w)->currentFolderId(), 1004);
        QCOMPARE(w->currentFolderId(), 1004);
        tree(w)->setPointedFolder(1006);
        QCOMPARE(w->currentFolderId(), 1004);
    }

    // "Show at" opens the folder's page through the desktop services.
    void webPage()
    {
        FolderWindow* w = open(1003);
        QVERIFY(w);
        UrlRecorder urls;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open");
        tree(w)->selectionModel()->select(row(w, 1003),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(tree(w)->goToFolderAtWeb());
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(urls.urls.size(), 1);
        QVERIFY2(urls.urls.first().toString().contains(QStringLiteral("Tones")),
                 qPrintable(urls.urls.first().toString()));
    }

    // The wait after OK on a folder not yet on the service ends on the
    // answer only: a logout, closing the window and the message time-out
    // end it too, with nothing accepted.
    void waitForNewFolder_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("logout") << "logout";
        QTest::newRow("close") << "close";
        QTest::newRow("time-out") << "timeout";
    }
    void waitForNewFolder()
    {
        QFETCH(QString, end);
        QVariantMap settings;
        if (end == QLatin1String("timeout"))
            settings.insert(QStringLiteral("network/message-resent-timeout"), TempConf::kShortResentTimeout);
        FolderWindow* w = open(1006, settings);
        QVERIFY(w);
        _svc.addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"));
        QVERIFY(tree(w)->newFolder() < -1);
        tree(w)->closeCurrentEditor();
        QSignalSpy selected(w, &FolderWindow::folderSelected);
        bool waited = false;
        when([w] { return w->isWaiting(); },
             [&] {
                 waited = true;
                 if (end == QLatin1String("logout"))
                     _proto->logout();
                 else if (end == QLatin1String("close"))
                     w->close();
             });
        // A logout fails the creation: its failure is reported.
        if (end == QLatin1String("logout"))
            answerBox(QDialogButtonBox::Ok);
        w->okButton();
        QVERIFY(waited);
        QVERIFY(!w->isWaiting());
        QVERIFY(selected.isEmpty());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(w->result() != QDialog::Accepted);
        if (end == QLatin1String("logout"))
            QTRY_VERIFY(!qobject_cast<BMessageBox*>(ModalBox::active()));
        _svc.clearFaults();
    }

    // The folder being created is removed during the wait: the window stays
    // and works.
    void currentFolderRemovedDuringWait()
    {
        FolderWindow* w = open(1006);
        QVERIFY(w);
        _svc.addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"));
        const int pseudo = tree(w)->newFolder();
        QVERIFY(pseudo < -1);
        tree(w)->closeCurrentEditor();
        QSignalSpy selected(w, &FolderWindow::folderSelected);
        when([w] { return w->isWaiting(); },
             [&] {
                 _proto->folderModel()->folderRemoved(pseudo);
                 // The creation's answer can no longer name a folder: it fails.
                 answerBox(QDialogButtonBox::Ok);
                 _svc.clearFaults();
             });
        w->okButton();
        QVERIFY(selected.isEmpty());
        QTRY_VERIFY(!qobject_cast<BMessageBox*>(ModalBox::active()));
        QVERIFY(w->isVisible());
        QVERIFY(FolderChooser::select(w, 1003));
        w->okButton();
        QCOMPARE(selected.value(0).value(0).toInt(), 1003);
    }

    // One folder refused: the question names it.
    void removeNonEmptyFolderNamed()
    {
        FolderWindow* w = open(1004);
        QVERIFY(w);
        QString question;
        answerBox(QDialogButtonBox::No, [&](BMessageBox* box) { question = plainText(box->text()); });
        QVERIFY(tree(w)->removeFolder());
        QTRY_VERIFY(!question.isEmpty());
        QCOMPARE(question,
                 QStringLiteral("The folder \"Documents\" contains some files. Do you want to try to "
                                "remove it with its content?"));
        QTRY_VERIFY(tree(w)->model()->flags(row(w, 1004)) & Qt::ItemIsEnabled);
    }

    // A name a folder cannot have is refused where it is typed: the user is
    // told which characters, the editor stays open with the typed name and
    // nothing is sent; mended, it goes through.
    void refusedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");
        // clang-format off
        QTest::newRow("markup, Enter") << "<b>Bold</b> & co" << "enter";
        QTest::newRow("leading full stop, Tab") << ".hidden" << "tab";
        QTest::newRow("slash, OK") << "a/b" << "ok";
        QTest::newRow("question mark, new folder") << "what?" << "new";
        QTest::newRow("colon, other row") << "c:d" << "other";
        // clang-format on
    }
    void refusedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        FolderWindow* w = open(1004, {{QStringLiteral("folder-window/edit-triggers"),
                                       QStringLiteral("SelectedClicked | EditKeyPressed")}});
        QVERIFY(w);
        FolderView* view = tree(w);
        const qint64 since = _svc.lastCallId();
        w->findChild<QPushButton*>(QStringLiteral("renameFolderButton"))->click();
        auto* editor = qobject_cast<QLineEdit*>(view->delegate()->editor());
        QVERIFY(editor);
        editor->setText(name);
        w->activateWindow();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QString told;
        answerBox(QDialogButtonBox::Ok, [&](BMessageBox* box) { told = plainText(box->text()); });
        QSignalSpy selected(w, &FolderWindow::folderSelected);
        if (how == QLatin1String("enter"))
            QTest::keyClick(editor, Qt::Key_Return);
        else if (how == QLatin1String("tab"))
            QTest::keyClick(editor, Qt::Key_Tab);
        else if (how == QLatin1String("ok"))
            w->okButton();
        else if (how == QLatin1String("new"))
            QCOMPARE(view->newFolder(), -1);
        else
            view->edit(row(w, 1006));
        QTRY_VERIFY(!told.isEmpty());
        QCOMPARE(told, KivFolder::forbiddenNameText());
        QVERIFY(told.contains(QStringLiteral("/ : * ? \" < > |")));
        QCOMPARE(view->delegate()->editor(), editor);
        QCOMPARE(editor->text(), name);
        QCOMPARE(view->delegate()->editedIndex(), QModelIndex(row(w, 1004)));
        QVERIFY(selected.isEmpty());
        QVERIFY(w->isVisible());
        QCOMPARE(_proto->folderName(1004), QStringLiteral("Documents"));
        QVERIFY(_proto->rootFolder()->virtualFolders().isEmpty());

        editor->setText(QStringLiteral("Bold and co"));
        QVERIFY(view->closeCurrentEditor());
        QTRY_VERIFY(!view->delegate()->editor());
        QTRY_VERIFY(standInAll().contains(QStringLiteral("/Bold and co")));
        // Nothing went out for the refused name.
        const QJsonArray renames = _svc.calls(QStringLiteral("RenameFolder"), QString(), since);
        QCOMPARE(renames.size(), 1);
        QVERIFY(_svc.calls(QStringLiteral("AddFolder"), QString(), since).isEmpty());
    }

    // The filter text is matched literally; a text no folder holds leaves
    // nothing, and taking it back shows the tree again with its current
    // folder.
    void literalFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("plain") << "tones" << QStringList({"Demo", "Music", "Tones"});
        QTest::newRow("star") << "*" << QStringList();
        QTest::newRow("star after letters") << "Mu*" << QStringList();
        QTest::newRow("question mark") << "Ton?s" << QStringList();
        QTest::newRow("dot") << "." << QStringList();
        QTest::newRow("bracket") << "[" << QStringList();
    }
    void literalFilter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        FolderWindow* w = open(1003);
        QVERIFY(w);
        FolderView* view = tree(w);
        const auto visible = [view] {
            QStringList out;
            for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i))
                out << i.data().toString();
            return out;
        };
        const QStringList all({"Demo", "Documents", "Music", "Tones", "Private", "Uploads"});
        QTRY_COMPARE(visible(), all);
        w->activateWindow();
        view->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), view->filterEdit());
        QTest::keyClicks(view->filterEdit(), text);
        QCOMPARE(view->filterEdit()->text(), text);
        QCOMPARE(visible(), rows);
        // What the filter hides is not current; what it shows is.
        QCOMPARE(w->currentFolderId(), rows.contains(QStringLiteral("Tones")) ? 1003 : -1);
        view->filterEdit()->selectAll();
        QTest::keyClick(view->filterEdit(), Qt::Key_Backspace);
        QCOMPARE(visible(), all);
        QCOMPARE(view->currentFolderId(), 1003);
        QCOMPARE(w->currentFolderId(), 1003);
    }

    // A folder added or renamed elsewhere reaches the tree through the
    // service's events and takes its place among its siblings by name,
    // whatever its capitals.
    void changedElsewhereInOrder_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("added") << "add"
                               << "Movies"
                               << QStringList({"Documents", "Movies", "Music", "Private", "Uploads"});
        QTest::newRow("added in lower case")
            << "add"
            << "apps" << QStringList({"apps", "Documents", "Music", "Private", "Uploads"});
        QTest::newRow("renamed") << "rename"
                                 << "Videos" << QStringList({"Music", "Private", "Uploads", "Videos"});
    }
    void changedElsewhereInOrder()
    {
        QFETCH(QString, op);
        QFETCH(QString, name);
        QFETCH(QStringList, order);
        FolderWindow* w = open(1003, {{QStringLiteral("proto-kiv/check-events-folders-period"), 1}});
        QVERIFY(w);
        FolderView* view = tree(w);
        const auto rows = [view] {
            QStringList names;
            const QModelIndex root = view->model()->index(0, 0);
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                names << view->model()->index(r, 0, root).data().toString();
            return names;
        };
        QTRY_COMPARE(rows(), QStringList({"Documents", "Music", "Private", "Uploads"}));
        _svc.control(
            QStringLiteral("tree"),
            QUrlQuery({{"login", "demo"}, {"op", op}, {"parent", "0"}, {"folder", "1004"}, {"name", name}}));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), order, 20000);
        // The view follows its folder to the new row.
        QCOMPARE(view->currentFolderId(), 1003);
        QCOMPARE(view->currentIndex(), row(w, 1003));
    }

    // Filtering and taking the filter back leaves the tree as it was: the
    // folders that were open, the selection, the current folder and the
    // place the view was scrolled to, also when the filter hid them.
    void filterKeepsTheTree_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("hides them") << "Doc";
        QTest::newRow("shows them") << "o";
        QTest::newRow("hides every row") << "*";
    }
    void filterKeepsTheTree()
    {
        QFETCH(QString, text);
        FolderWindow* w = open(1004);
        QVERIFY(w);
        FolderView* view = tree(w);
        const int uploads = _proto->rootFolder()->folder(QStringLiteral("Uploads"))->id();
        QTRY_COMPARE(shown(view), standInAll());
        view->expand(row(w, 1002));
        view->setCurrentIndex(row(w, uploads));
        view->selectionModel()->select(row(w, 1004), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Short enough to scroll, the current folder in sight at the bottom.
        const int rowHeight = view->sizeHintForRow(0);
        view->setFixedHeight(3 * rowHeight + view->height() - view->viewport()->height());
        QScrollBar* bar = view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const int scrolled = bar->value();
        const auto selected = [view] {
            QList<int> ids;
            for (const QModelIndex& i : view->selectionModel()->selectedRows())
                ids << i.data(FolderModel::FolderIdRole).toInt();
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        const QList<int> chosen = selected();
        QCOMPARE(chosen.size(), 2);

        view->setFilter(text);
        view->setFilter(QString());
        QVERIFY(view->isExpanded(row(w, 1002)));
        QVERIFY(view->isExpanded(row(w, 0)));
        QCOMPARE(selected(), chosen);
        QCOMPARE(view->currentFolderId(), uploads);
        QCOMPARE(view->currentIndex(), row(w, uploads));
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(shown(view), standInAll());
    }

    // An options change the service refuses is told with the service's
    // reason; the folder keeps its old options.
    void refusedOptionsChange()
    {
        FolderWindow* w = open(1004);
        QVERIFY(w);
        _svc.addFault(QStringLiteral("ModifyFolder"), QStringLiteral("status"),
                      QStringLiteral("AccessDenied"), 1,
                      QStringLiteral("Options of <this> folder are locked."));
        QString title, told;
        answerBox(QDialogButtonBox::Ok, [&](BMessageBox* box) {
            title = box->title();
            told = plainText(box->text());
        });
        KivFolderModifyInfo info(_proto->rootFolder()->folder(1004));
        info.adult = true;
        info.hidden = true;
        tree(w)->setFolderOptions(info);
        QTRY_VERIFY(!told.isEmpty());
        QCOMPARE(title, QStringLiteral("Folder operation failed!"));
        QCOMPARE(
            told,
            QStringLiteral(
                "Could not change the options of folder Documents.\nOptions of <this> folder are locked."));
        const KivFolder* documents = _proto->rootFolder()->folder(1004);
        QVERIFY(!documents->info.adult && !documents->info.hidden);
        QTRY_VERIFY(tree(w)->model()->flags(row(w, 1004)) & Qt::ItemIsEnabled);
        QVERIFY(w->isVisible());
    }

    // A folder operation the service refuses is told with the folder as the
    // user knew it and the service's reason (its words, else what its
    // status means: the stand-in's own refusal of a name that exists, which
    // gives no words); the trees agree again afterwards.
    void refusedFolderOperations_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("told");
        // clang-format off
        QTest::newRow("rename") << "RenameFolder" << "AccessDenied" << "Renaming is <off> today." << "Could not rename folder Documents to Papers.\nRenaming is <off> today.";
        QTest::newRow("remove") << "RemoveFolder" << "AccessDenied" << "Kept by the owner." << "Could not remove folder Documents.\nKept by the owner.";
        QTest::newRow("new folder") << "AddFolder" << "" << "" << "Could not add new folder New folder.\nA folder of this name exists already.";
        QTest::newRow("move") << "MoveFolder" << "AccessDenied" << "Moves are off." << "Could not move folder Documents into Uploads.\nMoves are off.";
        // clang-format on
    }
    void refusedFolderOperations()
    {
        QFETCH(QString, action);
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(QString, told);
        FolderWindow* w = open(1004);
        QVERIFY(w);
        QTRY_COMPARE(shown(tree(w)), standInAll());
        FolderView* view = tree(w);
        if (!status.isEmpty()) {
            QVERIFY(_svc.addFault(action, QStringLiteral("status"), status, 1, message) > 0);
        } else {
            // A folder of the new one's name, made elsewhere: the client does
            // not know it yet, and the stand-in refuses the name.
            _svc.control(QStringLiteral("tree"), QUrlQuery({{"op", "add"},
                                                            {"parent", "1004"},
                                                            {"name", "New folder"},
                                                            {"stamp", "0"},
                                                            {"login", "demo"}}));
        }
        const QStringList before = standInAll();
        if (action == QLatin1String("RenameFolder")) {
            w->findChild<QPushButton*>(QStringLiteral("renameFolderButton"))->click();
            auto* editor = qobject_cast<QLineEdit*>(view->delegate()->editor());
            QVERIFY(editor);
            editor->setText(QStringLiteral("Papers"));
            QVERIFY(view->closeCurrentEditor());
        } else if (action == QLatin1String("RemoveFolder")) {
            QVERIFY(view->removeFolder());
        } else if (action == QLatin1String("AddFolder")) {
            QVERIFY(view->newFolder() < -1);
            QVERIFY(view->closeCurrentEditor());
        } else {
            ModalBox::answer(QDialogButtonBox::Yes);
            drop(w, {1004}, 1006);
        }
        QString title, text;
        answerBox(QDialogButtonBox::Ok, [&](BMessageBox* box) {
            title = box->title();
            text = plainText(box->text());
        });
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 20000);
        QCOMPARE(title, QStringLiteral("Folder operation failed!"));
        QCOMPARE(text, told);
        QCOMPARE(standInAll(), before);
        QTRY_COMPARE_WITH_TIMEOUT(shown(tree(w)), before, 20000);
        QTRY_VERIFY(tree(w)->model()->flags(row(w, 1004)) & Qt::ItemIsEnabled);
        QVERIFY(w->isVisible());
    }

    // The quick options close, refill and toggle from the folder picture.
    void quickOptionsFromTheView()
    {
        FolderWindow* w = open(1002, {{QStringLiteral("folder-window/folder-options"), true}});
        QVERIFY(w);
        FolderView* view = tree(w);
        QVERIFY(view->delegate()->quickOptionsEnabled());
        const auto clickPicture = [w](int id) { clickFolderPicture(w, id); };
        clickPicture(1005);
        QVERIFY(view->quickOptions());
        QTRY_VERIFY(view->quickOptions()->isVisible());
        QCOMPARE(view->quickOptions()->folderId(), 1005);
        QVERIFY(view->quickOptions()->passwordCheck()->isChecked());
        QCOMPARE(view->quickOptions()->passwordEdit()->echoMode(), QLineEdit::Password);
        clickPicture(1004);
        QCOMPARE(view->quickOptions()->folderId(), 1004);
        QVERIFY(view->quickOptions()->isVisible());
        clickPicture(1004);
        QVERIFY(!view->quickOptions()->isVisible());
        // A click that first closed the popup by taking its focus does not
        // open it again.
        clickPicture(1004);
        QVERIFY(!view->quickOptions()->isVisible());
        // The view goes first: the popup goes with it, applying nothing.
        clickPicture(1005);
        QVERIFY(view->quickOptions()->isVisible());
        QPointer<FolderQuickOptions> popup = view->quickOptions();
        view->quickOptions()->adultCheck()->setChecked(true);
        _window.reset();
        QVERIFY(popup.isNull());
    }

    // In the chooser, Escape closes the card and not the chooser, and the
    // tree has the keyboard again. Opened for the root after a folder with
    // more options, the card has the root's own size.
    void quickOptionsEscapeAndSize()
    {
        FolderWindow* w = open(1002, {{QStringLiteral("folder-window/folder-options"), true}});
        QVERIFY(w);
        FolderView* view = tree(w);
        QSignalSpy finished(w, &QDialog::finished);
        QSize shown[2];
        const int folders[2] = {1005, 0};
        for (int i = 0; i < 2; ++i) {
            clickFolderPicture(w, folders[i]);
            FolderQuickOptions* card = view->quickOptions();
            QVERIFY(card);
            QCOMPARE(card->folderId(), folders[i]);
            QVERIFY(QTest::qWaitForWindowActive(card));
            shown[i] = card->size();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(card->isHidden());
            QVERIFY(w->isVisible());
            QVERIFY(finished.isEmpty());
            QTRY_VERIFY(view->hasFocus());
        }
        FolderQuickOptions fresh;
        fresh.setFolder(view->kivFolder(row(w, 0)));
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCOMPARE(shown[1], fresh.size());
        QVERIFY(shown[0] != shown[1]);
    }
};

QTEST_MAIN(TestFolderWindow)
#include "tst_folderwindow.moc"
