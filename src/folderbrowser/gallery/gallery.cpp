// Shows the folder windows against the built stand-in of the service, for a
// person to look at.
//
//   vantor-folder-gallery --screenshot FOLDER [--skin NAME]
//
// Logs the demo account in (with the run command's deeper folder tree) and
// saves folder-chooser.png (the tree with its pictures),
// folder-chooser-editor.png (a new folder's inline editor),
// folder-chooser-menu.png (the context menu), folder-quickoptions.png and
// folder-quickoptions-root.png (a folder's quick options, then the root's in
// the same window, each at its own size),
// folder-name-refused.png (a name with forbidden characters, told),
// folder-options-refused.png (an options change the service refuses),
// folder-rename-refused.png (a rename the service refuses),
// folder-remove-question.png (a folder with contents to remove),
// folder-filter.png, folder-filter-star.png, folder-filter-placeholder.png
// and folder-filter-cleared.png (the filter with a text, with a "*" no
// folder holds, emptied and saying what it is for, and taken back),
// folder-options.png, file-chooser.png, file-chooser-in-front.png (the
// whole screen: the chooser in front of the window that made it) and
// file-chooser-timeout.png (a list the service never sends) into the
// folder, then ends.
#include "bmessagebox.h"
#include "filewindow.h"
#include "folderbrowser.h"
#include "folderoptions.h"
#include "folderview.h"
#include "folderwindow.h"
#include "gallerystart.h"
#include "kivfolder.h"
#include "localservicerunner.h"
#include "protofixture.h"
#include "settings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace {

QString g_folder;
bool g_ok = true;

bool save(const QImage& image, const QString& name)
{
    const QString file = g_folder + QLatin1Char('/') + name;
    const bool ok = image.save(file);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
    g_ok = g_ok && ok;
    return ok;
}

// The screen around a window and whatever pops up beside it.
QImage screenAround(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = area.adjusted(-16, -16, 16, 16).intersected(screen->geometry());
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

QRect g_menuArea;
void showMenu(QMenu* menu, const QPoint& pos)
{
    menu->popup(pos);
    (void)QTest::qWaitForWindowExposed(menu);
    QTest::qWait(300);
    save(screenAround(g_menuArea.united(menu->geometry())), QStringLiteral("folder-chooser-menu.png"));
    menu->close();
}

KivFolder* byPath(NetProtoKiv& proto, const QString& path)
{
    return proto.rootFolder()->folderByPath(path);
}

// Once a message box is up and drawn: saves the screen around it and the
// window behind it, then presses the button. Call it before what opens the
// box; waitForBox() then waits until it was answered.
bool g_boxAnswered = false;
void onBox(QWidget* behind, const QString& name, QDialogButtonBox::StandardButton press)
{
    g_boxAnswered = false;
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto* box = qobject_cast<BMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        QTimer::singleShot(400, box, [=] {
            save(screenAround(behind->frameGeometry().united(box->frameGeometry())), name);
            if (QAbstractButton* b = box->buttonBox()->button(press))
                b->click();
            g_boxAnswered = true;
        });
    });
    timer->start();
}

void waitForBox()
{
    if (!QTest::qWaitFor([] { return g_boxAnswered; }, 20000)) {
        std::printf("no message box came\n");
        g_ok = false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    readGalleryArguments(argc, argv, &skin, &g_folder);
    if (g_folder.isEmpty()) {
        std::fprintf(stderr, "usage: vantor-folder-gallery --screenshot FOLDER [--skin NAME]\n");
        return 2;
    }
    GalleryApplication gallery(argv[0], skin);
    QDir().mkpath(g_folder);

    LocalServiceRunner service(LocalServiceRunner::demoFixture());
    service.setExtraArguments(
        {QStringLiteral("--fixture"), QStringLiteral(VK_SOURCE_DIR "/resources/demo-folders.txt")});
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    const QVariantMap settings = service.clientSettings();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        conf0->set(it.key().section(QLatin1Char('/'), 0, 0), it.key().section(QLatin1Char('/'), 1),
                   it.value());
    Settings::networkMessageValidatorInterval.set(1);
    Settings::folderWindowFolderOptions.set(true);
    Settings::folderwindowAutoShowSublevel.set(true);

    NetProtoKiv proto(QStringLiteral("vantor.example"));
    if (!loginDemo(&proto) || !QTest::qWaitFor([&] { return proto.isQueuingPossible(); }, 20000) ||
        !byPath(proto, QStringLiteral("/Photos/Late night/Archive"))) {
        std::fprintf(stderr, "the demo account's folders did not arrive\n");
        return 1;
    }

    {
        FolderWindow w(&proto, byPath(proto, QStringLiteral("/Music/Albums/Studio"))->id());
        w.setTitle(QObject::tr("Select folder"));
        w.resize(400, 480);
        w.show();
        (void)QTest::qWaitForWindowExposed(&w);
        auto* tree = w.findChild<FolderView*>(QStringLiteral("folderTreeView"));
        tree->expandAll();
        tree->setCurrentIndex(tree->proxyIndex(byPath(proto, QStringLiteral("/Photos/Late night"))->id()));
        QTest::qWait(400);
        save(w.grab().toImage(), QStringLiteral("folder-chooser.png"));

        // The context menu of a folder.
        g_menuArea = w.frameGeometry();
        FolderBrowser::execMenuHook = showMenu;
        const QModelIndex family = tree->proxyIndex(byPath(proto, QStringLiteral("/Photos/Family"))->id());
        tree->setCurrentIndex(family);
        w.folderTreeViewMenuRequested(tree->visualRect(family).center());

        // The quick options under a folder's picture, then under the root's
        // (one option only): the card is filled again, at the root's size.
        const QModelIndex root = tree->proxyIndex(0);
        for (const auto& shot : {qMakePair(family, QStringLiteral("folder-quickoptions.png")),
                                 qMakePair(root, QStringLiteral("folder-quickoptions-root.png"))}) {
            const QRect item = tree->visualRect(shot.first);
            QStyleOptionViewItem option;
            option.initFrom(tree);
            const QRect deco = tree->delegate()->folderDecorationRect(shot.first, item, option);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                              deco.isEmpty() ? item.topLeft() + QPoint(8, item.height() / 2) : deco.center());
            FolderQuickOptions* popup = tree->quickOptions();
            if (!popup || !QTest::qWaitForWindowExposed(popup)) {
                std::printf("the quick options did not open\n");
                g_ok = false;
                break;
            }
            QTest::qWait(300);
            std::printf("quick options of %s: %dx%d, %s\n", qPrintable(shot.first.data().toString()),
                        popup->width(), popup->height(),
                        popup->isActiveWindow() ? "with the keyboard" : "without the keyboard");
            save(screenAround(w.frameGeometry().united(popup->frameGeometry())), shot.second);
            // Put away as a user would: Escape.
            QTest::keyClick(popup, Qt::Key_Escape);
            if (!popup->isHidden()) {
                std::printf("Escape left the quick options open\n");
                g_ok = false;
                popup->close();
            }
        }

        // A new folder with its name editor open.
        tree->setCurrentIndex(tree->proxyIndex(byPath(proto, QStringLiteral("/Photos"))->id()));
        tree->newFolder();
        QTest::qWait(400);
        save(w.grab().toImage(), QStringLiteral("folder-chooser-editor.png"));
        tree->delegate()->closeCurrentEditor();
        (void)QTest::qWaitFor([&] { return proto.waitingForFolders() == 0; }, 10000);

        // A name with characters no folder name may hold: told, the editor
        // kept with what was typed.
        const QModelIndex family2 = tree->proxyIndex(byPath(proto, QStringLiteral("/Photos/Family"))->id());
        tree->setCurrentIndex(family2);
        tree->edit(family2);
        if (auto* editor = qobject_cast<QLineEdit*>(tree->delegate()->editor())) {
            editor->setText(QStringLiteral("<b>Bold</b> & co"));
            editor->setFocus();
            onBox(&w, QStringLiteral("folder-name-refused.png"), QDialogButtonBox::Ok);
            QTest::keyClick(editor, Qt::Key_Return);
            waitForBox();
            editor->setText(QStringLiteral("Family"));
            tree->closeCurrentEditor();
        } else {
            std::printf("the name editor did not open\n");
            g_ok = false;
        }

        // An options change the service refuses.
        service.addFault(QStringLiteral("ModifyFolder"), QStringLiteral("status"),
                         QStringLiteral("AccessDenied"), 1,
                         QStringLiteral("The options of this folder are locked by the account's owner."));
        onBox(&w, QStringLiteral("folder-options-refused.png"), QDialogButtonBox::Ok);
        KivFolderModifyInfo info(byPath(proto, QStringLiteral("/Photos/Family")));
        info.adult = true;
        tree->setFolderOptions(info);
        waitForBox();

        // A rename the service refuses: the folder as the user knew it, the
        // name it was to get and the service's reason.
        service.addFault(QStringLiteral("RenameFolder"), QStringLiteral("status"),
                         QStringLiteral("AccessDenied"), 1,
                         QStringLiteral("Folders shared with other users keep their names."));
        const QModelIndex family3 = tree->proxyIndex(byPath(proto, QStringLiteral("/Photos/Family"))->id());
        tree->setCurrentIndex(family3);
        tree->edit(family3);
        if (auto* editor = qobject_cast<QLineEdit*>(tree->delegate()->editor())) {
            editor->setText(QStringLiteral("Family and friends, summer holidays"));
            onBox(&w, QStringLiteral("folder-rename-refused.png"), QDialogButtonBox::Ok);
            tree->closeCurrentEditor();
            waitForBox();
            (void)QTest::qWaitFor([&] { return byPath(proto, QStringLiteral("/Photos/Family")); }, 10000);
        } else {
            std::printf("the name editor did not open\n");
            g_ok = false;
        }

        // A folder with contents to remove.
        const QModelIndex live =
            tree->proxyIndex(byPath(proto, QStringLiteral("/Music/Albums/Live 2019"))->id());
        tree->setCurrentIndex(live);
        tree->selectionModel()->select(live, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        onBox(&w, QStringLiteral("folder-remove-question.png"), QDialogButtonBox::No);
        tree->removeFolder();
        waitForBox();
        (void)QTest::qWaitFor([&] { return proto.waitingForFolders() == 0; }, 10000);

        // The filter: a text, a "*" that no folder name holds, and taken back.
        tree->setCurrentIndex(tree->proxyIndex(byPath(proto, QStringLiteral("/Photos/Family"))->id()));
        w.activateWindow();
        tree->setFocus();
        QTest::keyClicks(tree->filterEdit(), QStringLiteral("holi"));
        QTest::qWait(800);
        save(w.grab().toImage(), QStringLiteral("folder-filter.png"));
        tree->filterEdit()->clear();
        QTest::keyClicks(tree->filterEdit(), QStringLiteral("*"));
        QTest::qWait(800);
        save(w.grab().toImage(), QStringLiteral("folder-filter-star.png"));
        QTest::keyClick(tree->filterEdit(), Qt::Key_Backspace);
        // Emptied, the box says what it is for until the bar slides away.
        QTest::qWait(200);
        save(w.grab().toImage(), QStringLiteral("folder-filter-placeholder.png"));
        QTest::qWait(1300);
        save(w.grab().toImage(), QStringLiteral("folder-filter-cleared.png"));
    }

    {
        FolderOptions options;
        options.setFolder(byPath(proto, QStringLiteral("/Photos/Family")));
        options.show();
        (void)QTest::qWaitForWindowExposed(&options);
        QTest::qWait(300);
        save(options.grab().toImage(), QStringLiteral("folder-options.png"));
    }

    {
        std::unique_ptr<FileWindow> files(FileWindow::createPlaylistsWindow(
            &proto, byPath(proto, QStringLiteral("/Music/Tones"))->id(), nullptr));
        files->resize(660, 420);
        files->show();
        (void)QTest::qWaitForWindowExposed(files.get());
        auto* list = files->findChild<QTreeView*>(QStringLiteral("fileTreeView"));
        (void)QTest::qWaitFor([&] { return files->statusText().isEmpty() && list->model()->rowCount() > 1; },
                              10000);
        files->findChild<FolderView*>(QStringLiteral("folderTreeView"))->expandAll();
        list->selectionModel()->select(list->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::qWait(400);
        save(files->grab().toImage(), QStringLiteral("file-chooser.png"));
    }

    {
        // The chooser opens in front of the window that made it (here a
        // window standing for the player, away from the screen's middle).
        QWidget player;
        player.setWindowTitle(QStringLiteral("Player"));
        player.setGeometry(QRect(600, 240, 320, 380));
        player.show();
        (void)QTest::qWaitForWindowExposed(&player);
        QTest::qWait(300);
        std::unique_ptr<FileWindow> files(FileWindow::createPlaylistsWindow(
            &proto, byPath(proto, QStringLiteral("/Music/Tones"))->id(), &player));
        files->show();
        (void)QTest::qWaitForWindowExposed(files.get());
        QTest::qWait(800);
        QScreen* screen = QGuiApplication::primaryScreen();
        save(screen->grabWindow(0).toImage(), QStringLiteral("file-chooser-in-front.png"));
    }

    {
        // A list the service never sends: after the message time-out the
        // chooser says so, whole.
        Settings::networkMessageResentTimeout.set(2);
        service.addFault(QStringLiteral("FolderFiles"), QStringLiteral("hang"));
        std::unique_ptr<FileWindow> files(FileWindow::createPlaylistsWindow(
            &proto, byPath(proto, QStringLiteral("/Music/Tones"))->id(), nullptr));
        files->resize(560, 380);
        files->show();
        (void)QTest::qWaitForWindowExposed(files.get());
        if (!QTest::qWaitFor([&] { return files->statusText().startsWith(QStringLiteral("Could not")); },
                             20000)) {
            std::printf("the file list did not time out\n");
            g_ok = false;
        }
        QTest::qWait(400);
        save(files->grab().toImage(), QStringLiteral("file-chooser-timeout.png"));
        service.clearFaults();
    }
    return g_ok ? 0 : 1;
}
