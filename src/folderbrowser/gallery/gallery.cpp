// Shows the folder windows against the built stand-in of the service, for a
// person to look at.
//
//   vantor-folder-gallery --screenshot FOLDER [--skin NAME]
//
// Logs the demo account in (with the run command's deeper folder tree) and
// saves folder-chooser.png (the tree with its pictures),
// folder-chooser-editor.png (a new folder's inline editor),
// folder-chooser-menu.png (the context menu), folder-quickoptions.png,
// folder-options.png and file-chooser.png into the folder, then ends.
#include "filewindow.h"
#include "folderbrowser.h"
#include "folderoptions.h"
#include "folderview.h"
#include "folderwindow.h"
#include "gallerystart.h"
#include "kivfolder.h"
#include "localservicerunner.h"
#include "protofixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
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
    conf0->set(QStringLiteral("network"), QStringLiteral("message-validator-interval"), 1);
    conf0->set(QStringLiteral("folder-window"), QStringLiteral("folder-options"), true);
    conf0->set(QStringLiteral("folderwindow"), QStringLiteral("auto-show-sublevel"), true);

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

        // The quick options under a folder's picture.
        const QRect item = tree->visualRect(family);
        QStyleOptionViewItem option;
        option.initFrom(tree);
        const QRect deco = tree->delegate()->folderDecorationRect(family, item, option);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          deco.isEmpty() ? item.topLeft() + QPoint(8, item.height() / 2) : deco.center());
        if (FolderQuickOptions* popup = tree->quickOptions()) {
            (void)QTest::qWaitForWindowExposed(popup);
            QTest::qWait(300);
            save(screenAround(w.frameGeometry().united(popup->frameGeometry())),
                 QStringLiteral("folder-quickoptions.png"));
            popup->discard();
        } else {
            std::printf("the quick options did not open\n");
            g_ok = false;
        }

        // A new folder with its name editor open.
        tree->setCurrentIndex(tree->proxyIndex(byPath(proto, QStringLiteral("/Photos"))->id()));
        tree->newFolder();
        QTest::qWait(400);
        save(w.grab().toImage(), QStringLiteral("folder-chooser-editor.png"));
        tree->delegate()->closeCurrentEditor();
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
    return g_ok ? 0 : 1;
}
