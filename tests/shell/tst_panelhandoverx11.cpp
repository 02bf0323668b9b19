// The panel keeps its place when a second start hands a download over, on a
// real X display whose window manager reparents: it puts each window that
// maps into a frame that starts at the screen's corner and tells the window
// so before the frame reaches its place. The client starts with the panel
// at a kept place and the module open beside it; a second start of the built
// program hands "-d -O FOLDER vantor://files/ID" over, while the client runs
// (VK_PANELHANDOVER_MODE unset) or while it is still starting, before it has
// its module windows and the account's folder tree ("starting"). The panel
// stays at its kept place and the download window comes up docked beside it,
// on the screen as the X server shows it and in the client's own idea of
// where its windows are.
// vk-test-labels: integration gui x11 process
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "modulewindow.h"
#include "secondstart.h"
#include "shelltestapp.h"
#include "standintree.h"
#include "vantorkiv.h"
#include "x11reparentingwm.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMoveEvent>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int kWait = 60000;
// How long the windows may take to settle once they are shown.
const int kSettle = 20000;
const QPoint kKeptPlace(760, 420);
LocalServiceRunner* service = nullptr;
X11ReparentingWm* windowManager = nullptr;

bool whileStarting()
{
    return qgetenv("VK_PANELHANDOVER_MODE") == "starting";
}

// Every move of a top-level window of the client: where to, and whether the
// window system reported it (or the client made it).
struct Move
{
    QWidget* window;
    QPoint pos;
    bool reported;
};

class MoveLog : public QObject
{
public:
    QList<Move> moves;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Move && w && w->isWindow())
            moves.append({w, static_cast<QMoveEvent*>(e)->pos(), e->spontaneous()});
        return false;
    }
};
MoveLog* moveLog = nullptr;

xcb_window_t xWindow(QWidget* w)
{
    return xcb_window_t(w->winId());
}

// The window's frame ("WindowFrame") as the screen shows it.
QRect frameOnScreen(xcb_connection_t* c, BWindow* w)
{
    const QRect place = X11ReparentingWm::placeOnScreen(c, xWindow(w));
    return QRect(place.topLeft() + w->frame()->pos(), w->frame()->size());
}

bool dockedBeside(const QRect& module, const QRect& panel, int margin)
{
    const bool side =
        module.right() + 1 + margin == panel.left() || panel.right() + 1 + margin == module.left();
    return side && (module.top() == panel.top() || module.bottom() == panel.bottom());
}

ModuleWindow* module(const char* name)
{
    return app->moduleWindow(QLatin1String(name));
}

} // namespace

class TestPanelHandOverX11 : public QObject
{
    Q_OBJECT

    xcb_connection_t* _c = nullptr;
    QTemporaryDir _downloads;

    // The panel at its kept place and the module window shown beside it, on
    // the screen and in the client's idea alike; what is wrong, or nothing.
    QString groupProblem(ModuleWindow* w)
    {
        VantorKiv* panel = app->panel();
        if (!panel->isVisible() || !w->isVisible())
            return QStringLiteral("not shown");
        const QRect shownPanel = X11ReparentingWm::placeOnScreen(_c, xWindow(panel));
        const QRect P = frameOnScreen(_c, panel);
        const QRect M = frameOnScreen(_c, w);
        QString problem;
        QDebug d(&problem);
        if (shownPanel.topLeft() != kKeptPlace)
            d << "panel shown at" << shownPanel.topLeft() << "not at" << kKeptPlace << ";";
        if (panel->windowFrameGeometry() != P)
            d << "panel taken for" << panel->windowFrameGeometry() << "shown at" << P << ";";
        if (w->windowFrameGeometry() != M)
            d << w->moduleName() << "taken for" << w->windowFrameGeometry() << "shown at" << M << ";";
        if (!dockedBeside(M, P, w->panelMargin()))
            d << w->moduleName() << "at" << M << "not docked beside the panel at" << P << ";";
        return problem;
    }

    // The client's own moves of the panel since `from`, to another place
    // than the kept one.
    static QList<QPoint> panelMovesAway(int from)
    {
        QList<QPoint> away;
        for (const Move& m : moveLog->moves.mid(from))
            if (m.window == app->panel() && !m.reported && m.pos != kKeptPlace)
                away << m.pos;
        return away;
    }

    // The window manager took the window in and told it, since the move
    // `from` of the log, that it was at the corner; the client heard it.
    static bool heardTheCorner(QWidget* w, int from)
    {
        if (windowManager->takenIn(xWindow(w)) == 0)
            return false;
        for (const Move& m : moveLog->moves.mid(from))
            if (m.window == w && m.reported && m.pos == QPoint(0, 0))
                return true;
        return false;
    }

    // What a wait for the report of the corner says when it fails: the
    // window, how often it was taken in, whether the window manager still
    // holds it until it hears of the corner, and what the screen shows.
    QString notHeard(ModuleWindow* w) { return notHeard(w, groupProblem(w)); }
    QString notHeard(VantorKiv* panel)
    {
        const QRect shown = X11ReparentingWm::placeOnScreen(_c, xWindow(panel));
        return notHeard(panel, QStringLiteral("panel shown at %1,%2").arg(shown.x()).arg(shown.y()));
    }
    static QString notHeard(QWidget* w, const QString& screen)
    {
        const bool held = windowManager->waitsForTheClient(xWindow(w));
        return QStringLiteral("%1: no report of the corner heard (taken in %2 times%3); %4")
            .arg(w->objectName())
            .arg(windowManager->takenIn(xWindow(w)))
            .arg(held ? QStringLiteral(", held until the window hears of it") : QString())
            .arg(screen);
    }

    // The second start's arguments: a download of a file of the account
    // into the folder (none when the stand-in has no such file).
    static QStringList downloadCommand(const QString& folder)
    {
        const QString link = fileLink(QStringLiteral("/Documents"), QStringLiteral("readme.txt"));
        if (link.isEmpty() || !QDir().mkpath(folder))
            return {};
        return {QStringLiteral("-d"), QStringLiteral("-O"), folder, QStringLiteral("vantor://files/") + link};
    }

    static QString fileLink(const QString& folder, const QString& name)
    {
        const QJsonObject f = StandInTree::folders(*service, QStringLiteral("demo")).value(folder);
        for (const QJsonValue& v : f.value(QStringLiteral("files")).toArray())
            if (v.toObject().value(QStringLiteral("name")).toString() == name)
                return QString::number(qint64(v.toObject().value(QStringLiteral("id")).toDouble()));
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs an X display: the test command runs this suite under Xvfb");
        QVERIFY(windowManager && service && moveLog && _downloads.isValid());
        _c = xcb_connect(nullptr, nullptr);
        QVERIFY(_c && !xcb_connection_has_error(_c));
    }

    void cleanupTestCase()
    {
        if (_c)
            xcb_disconnect(_c);
    }

    // The download window comes up docked beside the panel, which stays at
    // its kept place: the window manager's report of the corner moves
    // neither.
    void downloadHandedOverLeavesThePanelInItsPlace()
    {
        const QString folder = _downloads.filePath(QStringLiteral("first"));
        const QStringList args = downloadCommand(folder);
        QVERIFY(!args.isEmpty());
        int from = 0;
        if (whileStarting()) {
            // Handed over before the client can run it: it waits for the
            // account's folder tree, held back until the command has come.
            QVERIFY(!app->isQueuingPossible());
            SecondStart::handOver(args, kWait);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!app->isQueuingPossible());
            service->clearFaults();
        } else {
            // The client as it starts: the panel at its kept place and the
            // open module beside it, both taken in by the window manager and
            // told of the corner on the way.
            QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kWait);
            ModuleWindow* open = module("uploader");
            QVERIFY(open);
            QTRY_VERIFY2_WITH_TIMEOUT(heardTheCorner(app->panel(), 0), qPrintable(notHeard(app->panel())),
                                      kSettle);
            QTRY_VERIFY2_WITH_TIMEOUT(heardTheCorner(open, 0), qPrintable(notHeard(open)), kSettle);
            QTRY_COMPARE_WITH_TIMEOUT(groupProblem(open), QString(), kSettle);
            from = moveLog->moves.size();
            SecondStart::handOver(args, kWait);
            if (QTest::currentTestFailed())
                return;
        }

        QTRY_VERIFY_WITH_TIMEOUT(module("downloader") && module("downloader")->isVisible(), kWait);
        ModuleWindow* downloads = module("downloader");
        QTRY_VERIFY2_WITH_TIMEOUT(heardTheCorner(downloads, from), qPrintable(notHeard(downloads)), kSettle);
        QTRY_COMPARE_WITH_TIMEOUT(groupProblem(downloads), QString(), kSettle);
        QCOMPARE(panelMovesAway(from), QList<QPoint>());
        QVERIFY(!module("uploader")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/readme.txt")), kWait);
    }

    // Closed, the panel comes back with the next hand-over, at its kept
    // place, with the download window beside it.
    void panelBroughtBackByAHandOverKeepsItsPlace()
    {
        ModuleWindow* downloads = module("downloader");
        QVERIFY(downloads && downloads->isVisible());
        app->hidePanelWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!app->panel()->isVisible() && !downloads->isVisible(), kWait);
        const int takenIn = windowManager->takenIn(xWindow(app->panel()));
        const int from = moveLog->moves.size();

        const QString folder = _downloads.filePath(QStringLiteral("second"));
        const QStringList args = downloadCommand(folder);
        QVERIFY(!args.isEmpty());
        SecondStart::handOver(args, kWait);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(app->panel()->isVisible() && downloads->isVisible(), kWait);
        QTRY_VERIFY2_WITH_TIMEOUT(windowManager->takenIn(xWindow(app->panel())) > takenIn &&
                                      heardTheCorner(app->panel(), from),
                                  qPrintable(notHeard(app->panel())), kSettle);
        QTRY_VERIFY2_WITH_TIMEOUT(heardTheCorner(downloads, from), qPrintable(notHeard(downloads)), kSettle);
        QTRY_COMPARE_WITH_TIMEOUT(groupProblem(downloads), QString(), kSettle);
        QCOMPARE(panelMovesAway(from), QList<QPoint>());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/readme.txt")), kWait);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    if (!SecondStart::useOwnRuntimeFolder(dir.path()))
        return 1;
    // The window manager is there before the first window maps.
    X11ReparentingWm wm;
    const QString wmProblem = wm.start();
    if (!wmProblem.isEmpty()) {
        qWarning("FAIL: no window manager of the suite's own: %s", qPrintable(wmProblem));
        return 1;
    }
    windowManager = &wm;
    MoveLog log;
    moveLog = &log;

    ShellSuiteOptions options;
    options.applicationName = QStringLiteral("VantorKiv");
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"panel", "geometry", QRect(kKeptPlace, QSize(200, 170))},
                        {"repository", "updater", false},
                        {"animation", "enable", false}};
    options.service = &service;
    options.beforeInit = [](Application* application) {
        application->installEventFilter(moveLog);
        windowManager->installClientSide(application);
        if (whileStarting())
            service->addFault(QStringLiteral("Folders"), QStringLiteral("hang"));
    };
    options.waitForModules = !whileStarting();
    const int result =
        runShellSuite<TestPanelHandOverX11>("VkPanelHandOverX11Test", dir.path(), options, argc, argv);
    moveLog = nullptr;
    windowManager = nullptr;
    return result;
}

#include "tst_panelhandoverx11.moc"
