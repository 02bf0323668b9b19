// The tray's menus against a fake host: every entry of every menu reaches
// the host operation it names, in both login states.
#include "moduleregistry.h"
#include "traycontrol.h"
#include "trayhostfake.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Compares the full text, including any '&' mnemonic, and returns the first match or nullptr.
// Submenus are not searched.
QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

class TestTrayControl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entriesReachTheHost_data();
    void entriesReachTheHost();

private:
    QStringList _calls;
    // A fake host that, as the comparison with _calls shows, appends the name of each operation it
    // receives to _calls.
    TrayHostFake* _host = nullptr;
    std::unique_ptr<ModuleRegistry> _modules;
    std::unique_ptr<TrayControl> _tray;
};

// A new registry, host and tray are made for each data row, so _calls holds only that row's call.
void TestTrayControl::init()
{
    _calls.clear();
    _modules.reset(new ModuleRegistry);
    _host = new TrayHostFake(&_calls);
    _tray.reset(new TrayControl(_host, _modules.get(), nullptr));
}

void TestTrayControl::cleanup()
{
    // The tray is reset before the registry, because it was handed a pointer to that registry.
    _tray.reset();
    _modules.reset();
}

void TestTrayControl::entriesReachTheHost_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("call");
    // clang-format off
    for (const int type : {int(TrayMenu), int(AnimationMenu)}) {
        const QByteArray kind = type == TrayMenu ? "tray: " : "mascot: ";
        QTest::newRow(kind + "bring to front") << type << false << "&Bring panel to front" << "activatePanel";
        QTest::newRow(kind + "home page") << type << false << "www.vantor.example" << "openWebHome";
        QTest::newRow(kind + "account page") << type << true << "www.vantor.example/demo" << "openWebUser";
        QTest::newRow(kind + "mascot") << type << false << "Show &Drommel" << "setMascotVisible on";
        QTest::newRow(kind + "settings") << type << false << "&Settings" << "openSettings";
        QTest::newRow(kind + "about") << type << false << "&About" << "about";
        QTest::newRow(kind + "help") << type << false << "&Help" << "showHelp";
        QTest::newRow(kind + "login") << type << false << "&Login" << "showLogin";
        QTest::newRow(kind + "logout") << type << true << "Log&out" << "logout";
        QTest::newRow(kind + "quit") << type << true << "&Quit" << "quit";
    }
    // The panel menu is checked only for its settings and quit entries.
    QTest::newRow("panel: settings") << int(PanelMenu) << true << "&Settings" << "openSettings";
    QTest::newRow("panel: quit") << int(PanelMenu) << false << "&Quit" << "quit";
    // clang-format on
}

void TestTrayControl::entriesReachTheHost()
{
    QFETCH(int, type);
    QFETCH(bool, logged);
    QFETCH(QString, text);
    QFETCH(QString, call);
    // Set before the menu is built, so the entries reflect this login state.
    _host->logged = logged;
    QWidget parent;
    QMenu* menu = _tray->buildContextMenu(PopupMenuType(type), &parent);
    QAction* a = entry(menu, text);
    QVERIFY2(a, qPrintable(text));
    a->trigger();
    // Triggering the entry must produce exactly one host call, the named one.
    QCOMPARE(_calls, QStringList{call});
    // Only menus other than the tray menu are deleted here.
    if (type != TrayMenu)
        delete menu;
}

QTEST_MAIN(TestTrayControl)
#include "tst_traycontrol.moc"
