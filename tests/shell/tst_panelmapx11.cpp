// The panel on a real X display: "Bring panel to front" maps a panel that
// the X server has unmapped while the client counts it as shown (a window
// manager that lost it while it was taking the window in), and a panel
// that is on the screen stays as it is.
// vk-test-labels: unit gui x11
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "shelltestapp.h"
#include "vantorkiv.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The X server's map state of a window, from a connection of the test's own.
int mapState(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const int state = a ? a->map_state : -1;
    std::free(a);
    return state;
}

} // namespace

class TestPanelMapX11 : public QObject
{
    Q_OBJECT

private slots:
    void bringToFrontMapsALostPanel();
};

void TestPanelMapX11::bringToFrontMapsALostPanel()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    VantorKiv* panel = app->panel();
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 30000);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    const auto window = xcb_window_t(panel->winId());
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QVERIFY(c && !xcb_connection_has_error(c));
    QCOMPARE(mapState(c, window), int(XCB_MAP_STATE_VIEWABLE));

    // On the screen: brought forward, it stays mapped.
    app->activatePanelWindow();
    QCOMPARE(mapState(c, window), int(XCB_MAP_STATE_VIEWABLE));

    // Lost behind the client's back: it counts as shown all the same.
    xcb_unmap_window(c, window);
    xcb_flush(c);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->windowHandle()->isExposed(), 30000);
    QCOMPARE(mapState(c, window), int(XCB_MAP_STATE_UNMAPPED));
    QVERIFY(panel->isVisible());

    app->activatePanelWindow();
    QTRY_COMPARE_WITH_TIMEOUT(mapState(c, window), int(XCB_MAP_STATE_VIEWABLE), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(panel->windowHandle()->isExposed(), 30000);
    xcb_disconnect(c);
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"repository", "updater", false},
                        {"animation", "enable", false},
                        {"proto-wekiv", "webservice-main", "127.0.0.1:1"},
                        {"proto-wekiv", "webservice-session", "127.0.0.1:1"},
                        {"proto-wekiv", "webservice-redirect", false}};
    return runShellSuite<TestPanelMapX11>("VkPanelMapX11Test", dir.path(), options, argc, argv);
}

#include "tst_panelmapx11.moc"
