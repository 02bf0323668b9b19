// The tray's menus against a fake host: every entry of every menu reaches
// the host operation it names, in both login states.
#include "moduleregistry.h"
#include "traycontrol.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Records each operation asked of it by name.
class FakeTrayHost : public TrayHost
{
public:
    explicit FakeTrayHost(QStringList* calls) : _calls(calls) {}

    bool logged = false;

    bool isLogged() const override { return logged; }
    bool isLogging() const override { return false; }
    QString domain() const override { return QStringLiteral("vantor.example"); }
    QString accountName() const override { return QStringLiteral("demo"); }
    BWindow* panel() const override { return nullptr; }
    QWidget* mascot() const override { return nullptr; }
    QWidget* loginWindow() const override { return nullptr; }

    void activatePanel() override { *_calls << QStringLiteral("activatePanel"); }
    void togglePanel() override { *_calls << QStringLiteral("togglePanel"); }
    void openWebUser() override { *_calls << QStringLiteral("openWebUser"); }
    void openWebHome() override { *_calls << QStringLiteral("openWebHome"); }
    void setMascotVisible(bool visible) override
    {
        *_calls << QStringLiteral("setMascotVisible %1").arg(visible ? "on" : "off");
    }
    void openSettings() override { *_calls << QStringLiteral("openSettings"); }
    void about() override { *_calls << QStringLiteral("about"); }
    void showHelp() override { *_calls << QStringLiteral("showHelp"); }
    void logout() override { *_calls << QStringLiteral("logout"); }
    void showLogin() override { *_calls << QStringLiteral("showLogin"); }
    void quit() override { *_calls << QStringLiteral("quit"); }

private:
    QStringList* _calls;
};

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
    FakeTrayHost* _host = nullptr;
    std::unique_ptr<ModuleRegistry> _modules;
    std::unique_ptr<TrayControl> _tray;
};

void TestTrayControl::init()
{
    _calls.clear();
    _modules.reset(new ModuleRegistry);
    _host = new FakeTrayHost(&_calls);
    _tray.reset(new TrayControl(_host, _modules.get(), nullptr));
}

void TestTrayControl::cleanup()
{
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
    _host->logged = logged;
    QWidget parent;
    QMenu* menu = _tray->buildContextMenu(PopupMenuType(type), &parent);
    QAction* a = entry(menu, text);
    QVERIFY2(a, qPrintable(text));
    a->trigger();
    QCOMPARE(_calls, QStringList{call});
    if (type != TrayMenu)
        delete menu;
}

QTEST_MAIN(TestTrayControl)
#include "tst_traycontrol.moc"
