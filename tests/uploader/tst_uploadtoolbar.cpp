// vk-test-labels: integration gui
// The uploader's toolbar as small skins configure it: order, separators,
// stretches and platform-bound tools; what a click does with Shift, Ctrl or
// both held; the two context menus; the buttons enabled only once the
// account's folder tree is in; and the address of the user's web page.

#include "uploaderfixture.h"

#include "bdebug.h"
#include "filedialogfake.h"
#include "ibutton.h"
#include "protofixture.h"
#include "screengrabber.h"

#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QLabel>
#include <QResource>
#include <QSignalSpy>
#include <QUrlQuery>

#include <memory>

namespace {

QString skinPath(const QString& name)
{
    return QStringLiteral(VK_BINARY_DIR "/tests/uploader-fixtures/skins/") + name + QStringLiteral(".skin");
}

// Registers one of the suite's skins under ":/skin", as the application
// does when the user picks a skin.
bool loadSkin(const QString& name)
{
    // The static keeps the registered skin file between calls, so the previous skin is
    // unregistered before the next one is registered and only one skin sits under ":/skin" at a
    // time.
    static QString current;
    if (!current.isEmpty())
        QResource::unregisterResource(current, QStringLiteral("/skin"));
    // Cleared before registering: if registration fails, no skin stays recorded, and the next call
    // does not try to unregister that file a second time.
    current.clear();
    if (!QResource::registerResource(skinPath(name), QStringLiteral("/skin")))
        return false;
    current = skinPath(name);
    return true;
}

// The screen as one plain colour.
class PlainSource : public ScreenGrabber::PixelSource
{
public:
    bool isVirtualDesktop() const override { return true; }
    QPixmap grabDesktop(const QRect& rect) const override
    {
        // A null rect gives a 64×48 picture, any other rect a picture of its own size; every grab
        // is filled with dark green, so no test depends on the real screen.
        QPixmap p(rect.isNull() ? QSize(64, 48) : rect.size());
        p.fill(Qt::darkGreen);
        return p;
    }
};

} // namespace

// Declaring the metatype lets the Kind enum be a QTest data column and be read with QFETCH in
// clicks().
Q_DECLARE_METATYPE(UploaderWindow::ToolCall::Kind)

// No Q_OBJECT: it adds no signals or slots of its own.
class ToolbarWindow : public UploaderWindow
{
public:
    // The window is built with the module name "uploader" and no parent; window() hands it to a
    // unique_ptr that owns it.
    ToolbarWindow() : UploaderWindow(QStringLiteral("uploader"), nullptr) {}

    using Ui_uploaderWindow::toolBar;
    using UploaderWindow::loggedChanged;
    using UploaderWindow::reloadStylesEvent;

    // The toolbar as text: tool names, "|" for a separator, "~" for a
    // stretch.
    QString layoutText() const
    {
        // Each layout item becomes one word: "|" for a label with a picture, "?" for a label
        // without one, the object name for any other widget and "~" for a spacer. Items that are
        // none of these are skipped. For example, the tb-left skin reads "hdd | ~ screenshot ~".
        QStringList out;
        QLayout* layout = toolBar->layout();
        // A separator is a label given a picture, found or not: only the old
        // form of pixmap() tells whether one was given.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const auto hasPicture = [](const QLabel* label) { return label->pixmap() != nullptr; };
        // The deprecation warning is switched off only around the lambda that uses the old
        // pixmap() form.
        QT_WARNING_POP
        for (int i = 0; layout && i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (auto* label = qobject_cast<QLabel*>(item->widget()))
                out << (hasPicture(label) ? QStringLiteral("|") : QStringLiteral("?"));
            else if (item->widget())
                out << item->widget()->objectName();
            else if (item->spacerItem())
                out << QStringLiteral("~");
        }
        return out.join(QLatin1Char(' '));
    }

    // Every tool call is recorded in click order, whether or not it is passed on.
    QList<ToolCall> calls;
    // When set, the base runToolCall also runs, so the real dialogs and page opening happen.
    bool passCalls = false;
    // Holds the addresses the window asked to open; the override records them instead of opening
    // them.
    QList<QUrl> opened;
    // Holds the entries of the menu last handed to execMenu, which never shows the menu.
    QStringList lastMenu;
    // Actions whose text equals this, for example "F&olders", are triggered at once inside
    // execMenu.
    QString triggerEntry;

protected:
    void runToolCall(const ToolCall& call) override
    {
        calls << call;
        if (passCalls)
            UploaderWindow::runToolCall(call);
    }
    void openWebPage(const QUrl& url) override { opened << url; }
    // Runs without any event loop: it reads the entries and triggers the matching action
    // synchronously, so its effect is visible as soon as contextMenu returns.
    void execMenu(QMenu* menu, const QPoint&) override
    {
        lastMenu = TestUploader::entries(menu);
        for (QAction* a : menu->actions())
            if (a->text() == triggerEntry)
                a->trigger();
    }
    // A fixed domain keeps the addresses built from it the same on every machine.
    QString serviceDomain() const override { return QStringLiteral("vantor.test"); }
};

class TestUploadToolbar : public QObject, public ProtoSuite
{
    Q_OBJECT

    QTemporaryDir _data;
    // Installed as the grabber's pixel source in initTestCase and removed in cleanupTestCase, so
    // it outlives every window made in between.
    PlainSource _source;

    // Returns null when the skin fails to register, and each test's QVERIFY(w) then stops the
    // case. The window is given a fixed size so that layouts match from run to run.
    static std::unique_ptr<ToolbarWindow> window(const QString& skin)
    {
        if (!loadSkin(skin))
            return nullptr;
        std::unique_ptr<ToolbarWindow> w(new ToolbarWindow);
        w->resize(400, 300);
        return w;
    }

    // Sends a mouse context-menu event at (2,2), in both local and global coordinates,
    // synchronously through sendEvent, so the window's execMenu has run by the time this returns.
    static void contextMenu(QWidget* button)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(button, &e);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_data.isValid());
        // Data and cache paths live in the temporary folder; the cache path keeps its trailing
        // '/'.
        AppInfo::datalocation = _data.filePath(QStringLiteral("data"));
        AppInfo::cachelocation = _data.filePath(QStringLiteral("cache/"));
        QDir().mkpath(AppInfo::datalocation);
        ScreenGrabber::setPixelSource(&_source);
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }
    void cleanupTestCase() { ScreenGrabber::setPixelSource(nullptr); }
    // Each case gets a fresh service state, and cleanup tears it down again.
    void init() { setUpCase(); }
    void cleanup() { tearDownCase(); }

    void layout_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("texts");
        // clang-format off
        QTest::newRow("no toolbar section") << "tb-none" << "hdd clipboard screenshot" << QStringList{"upload from disk...", "upload from clipboard", "upload from screen"};
        // A separator shows as "|" and each stretch as "~"; the text list covers only the tools,
        // in layout order.
        QTest::newRow("left, separator and stretch") << "tb-left" << "hdd | ~ screenshot ~" << QStringList{"upload from disk...", "upload from screen"};
        QTest::newRow("platform-bound tools") << "tb-platform" << "selection" << QStringList{"upload from X-selection"};
        // Tools without text show their own name, and an unknown name such as "no-such-tool" still
        // gets a button.
        QTest::newRow("names without text, centred") << "tb-names" << "~ find_buffer no-such-tool settings ~" << QStringList{"find_buffer", "no-such-tool", "settings"};
        QTest::newRow("right, platform names of this system") << "tb-right" << "~ hdd-folders screenshot-desktop" << QStringList{"upload folders from disk...", "upload screenshot of desktop"};
        // clang-format on
    }
    void layout()
    {
        QFETCH(QString, skin);
        QFETCH(QString, layout);
        QFETCH(QStringList, texts);
        auto w = window(skin);
        QVERIFY(w);
        QCOMPARE(w->layoutText(), layout);
        auto* box = qobject_cast<QBoxLayout*>(w->toolBar->layout());
        QVERIFY(box);
        // For every row the toolbar layout is expected to have a spacing of 4 and no margins.
        QCOMPARE(box->spacing(), 4);
        QCOMPARE(box->contentsMargins(), QMargins());

        QStringList shown, tips;
        // Every button must be registered in toolButtons under its object name, with an icon name
        // derived from that name; for example, "hdd" uses "uploader/toolbar-hdd".
        for (IButton* b : w->toolBar->findChildren<IButton*>()) {
            QCOMPARE(w->toolButtons().value(b->objectName()), b);
            QCOMPARE(b->baseIconName(), QStringLiteral("uploader/toolbar-") + b->objectName());
            QCOMPARE(b->focusPolicy(), Qt::TabFocus);
            // Nothing can be queued before the account's folders are in.
            QCOMPARE(b->isEnabled(), b->objectName() == QLatin1String("settings"));
        }
        // Texts are collected in layout order, and names with no button ("|", "~") are skipped.
        // Each tooltip must equal its text.
        for (const QString& name : layout.split(QLatin1Char(' ')))
            if (IButton* b = w->toolButtons().value(name)) {
                shown << b->text();
                tips << b->toolTip();
            }
        QCOMPARE(shown, texts);
        QCOMPARE(tips, texts);
    }

    // A skin change reads the configuration again and builds new buttons
    // with the spacing of that moment.
    void skinChange()
    {
        auto w = window(QStringLiteral("tb-none"));
        QVERIFY(w);
        // A QPointer becomes null once the old button is deleted; QTRY_VERIFY lets the deletion
        // come later from the event loop rather than at once.
        QPointer<IButton> old = w->toolButtons().value(QStringLiteral("hdd"));
        QVERIFY(old);
        QVERIFY(loadSkin(QStringLiteral("tb-left")));
        // The spacing is set before the reload because it is read when the reload happens, and the
        // reload must then use 9.
        w->setProperty("toolbarSpacing", 9);
        w->reloadStylesEvent();
        QTRY_VERIFY(!old);
        QCOMPARE(w->layoutText(), QStringLiteral("hdd | ~ screenshot ~"));
        QCOMPARE(w->toolButtons().keys().size(), 2);
        QCOMPARE(w->toolBar->layout()->spacing(), 9);
        QCOMPARE(w->toolBar->findChildren<IButton*>().size(), 2);
    }

    void clicks_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<UploaderWindow::ToolCall::Kind>("kind");
        QTest::addColumn<int>("mode");
        using C = UploaderWindow::ToolCall;
        // The modifiers are stored as ints to fit the int column and are turned back into
        // KeyboardModifiers for the click. For example, hdd gives mode 0 with no modifier, 1 with
        // Shift and 2 with Ctrl or Ctrl+Shift, so Ctrl wins. screenshot-desktop inverts Shift (1,
        // then 0 with Shift), and Ctrl makes no difference there. Clipboard tools take the
        // QClipboard mode as their mode.
        const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, both = shift | ctrl;
        QTest::newRow("hdd") << "hdd" << 0 << C::Hdd << 0;
        QTest::newRow("hdd, Shift") << "hdd" << shift << C::Hdd << 1;
        QTest::newRow("hdd, Ctrl") << "hdd" << ctrl << C::Hdd << 2;
        QTest::newRow("hdd, Ctrl+Shift") << "hdd" << both << C::Hdd << 2;
        QTest::newRow("hdd-files, Shift") << "hdd-files" << shift << C::Hdd << 1;
        QTest::newRow("hdd-folders") << "hdd-folders" << 0 << C::Hdd << 1;
        QTest::newRow("hdd-folders, Shift") << "hdd-folders" << shift << C::Hdd << 1;
        QTest::newRow("hdd-folders, Ctrl") << "hdd-folders" << ctrl << C::Hdd << 2;
        QTest::newRow("clipboard, Ctrl") << "clipboard" << ctrl << C::Clipboard << int(QClipboard::Clipboard);
        QTest::newRow("selection") << "selection" << 0 << C::Clipboard << int(QClipboard::Selection);
        QTest::newRow("find_buffer") << "find_buffer" << shift << C::Clipboard << int(QClipboard::FindBuffer);
        QTest::newRow("screenshot") << "screenshot" << 0 << C::Screenshot << 0;
        QTest::newRow("screenshot, Shift") << "screenshot" << shift << C::Screenshot << 1;
        QTest::newRow("screenshot, Ctrl") << "screenshot" << ctrl << C::Screenshot << 0;
        QTest::newRow("screenshot, Ctrl+Shift") << "screenshot" << both << C::Screenshot << 1;
        QTest::newRow("screenshot-area, Shift") << "screenshot-area" << shift << C::Screenshot << 1;
        QTest::newRow("screenshot-desktop") << "screenshot-desktop" << 0 << C::Screenshot << 1;
        QTest::newRow("screenshot-desktop, Shift") << "screenshot-desktop" << shift << C::Screenshot << 0;
        QTest::newRow("screenshot-desktop, Ctrl") << "screenshot-desktop" << ctrl << C::Screenshot << 1;
        QTest::newRow("folder, Shift") << "folder" << shift << C::Folder << 0;
        QTest::newRow("settings, Ctrl") << "settings" << ctrl << C::Settings << 0;
        QTest::newRow("website") << "website" << 0 << C::Website << 0;
        QTest::newRow("a name without action") << "no-such-tool" << 0 << C::None << 0;
    }
    void clicks()
    {
        QFETCH(QString, tool);
        QFETCH(int, modifiers);
        QFETCH(UploaderWindow::ToolCall::Kind, kind);
        QFETCH(int, mode);
        auto w = window(QStringLiteral("tb-all"));
        QVERIFY(w);
        // A real mouse click needs a shown, exposed window.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Marks queuing as possible without a login, so every tool button can be clicked.
        w->queuingPossible(true);
        IButton* b = w->toolButtons().value(tool);
        QVERIFY(b);
        // The suite's skin has no pictures: give the button room to be hit.
        b->setFixedSize(24, 24);
        QTRY_VERIFY(b->isVisible() && b->width() == 24);
        // The files tools open their dialogs for real.
        FileDialogFake dialogs;
        // Only Hdd calls reach the base code, where the file dialogs are answered by
        // FileDialogFake.
        w->passCalls = kind == UploaderWindow::ToolCall::Hdd;
        // The click lands at the centre of the 24×24 button.
        QTest::mouseClick(b, Qt::LeftButton, Qt::KeyboardModifiers(modifiers), QPoint(12, 12));
        QCOMPARE(w->calls.size(), 1);
        QCOMPARE(w->calls.first().kind, kind);
        QCOMPARE(w->calls.first().mode, mode);
        if (w->passCalls) {
            // Indexed by mode: 0 asks for files, 1 for "folder 1" and 2 for "folder 0".
            const char* const asked[] = {"files ", "folder 1", "folder 0"};
            QCOMPARE(dialogs.asked.size(), 1);
            QVERIFY2(dialogs.asked.first().startsWith(QLatin1String(asked[mode])),
                     qPrintable(dialogs.asked.first()));
        }
    }

    // "hdd" and "screenshot" offer their variants on a right click; the
    // other tools have no menu.
    void menus()
    {
        auto w = window(QStringLiteral("tb-all"));
        QVERIFY(w);
        w->queuingPossible(true);
        contextMenu(w->toolButtons().value(QStringLiteral("hdd")));
        QCOMPARE(w->lastMenu, QStringList({"&Files", "F&olders"}));
        {
            FileDialogFake dialogs;
            // Choosing "F&olders" asks the same "folder 1" dialog as mode 1 of a click.
            w->triggerEntry = QStringLiteral("F&olders");
            contextMenu(w->toolButtons().value(QStringLiteral("hdd")));
            QCOMPARE(dialogs.asked, QStringList({"folder 1"}));
            w->triggerEntry.clear();
        }
        w->lastMenu.clear();
        contextMenu(w->toolButtons().value(QStringLiteral("screenshot")));
        QCOMPARE(w->lastMenu, QStringList({"&Area", "&Desktop"}));
        // A right click on these tools must leave lastMenu empty.
        for (const char* other : {"clipboard", "hdd-files", "screenshot-desktop", "settings", "website"}) {
            w->lastMenu.clear();
            contextMenu(w->toolButtons().value(QLatin1String(other)));
            QVERIFY2(w->lastMenu.isEmpty(), other);
        }

        // "&Desktop" grabs the whole desktop at once: the name is asked
        // while the mascot shows its screenshot event.
        QSignalSpy added(w.get(), &ModuleWindow::addAnimationEvent);
        QSignalSpy removed(w.get(), &ModuleWindow::removeAnimationEvent);
        bool asked = false;
        // The check runs while the name dialog is open: the screenshot event has been added but
        // not yet removed.
        ModalBox::answer(QDialogButtonBox::Cancel, [&](QDialog* d) {
            asked = d->objectName() == QLatin1String("uploadingFileNameDialog");
            QCOMPARE(added.size(), 1);
            QCOMPARE(removed.size(), 0);
        });
        w->triggerEntry = QStringLiteral("&Desktop");
        contextMenu(w->toolButtons().value(QStringLiteral("screenshot")));
        QVERIFY(asked);
        QCOMPARE(added.size(), 1);
        // The event is added with the name "screenshot" and the flag true, and is later removed by
        // the same name.
        QCOMPARE(added.first(), QVariantList({QStringLiteral("screenshot"), true}));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first(), QVariantList({QStringLiteral("screenshot")}));
    }

    // The buttons wait for the account's folder tree; settings never waits.
    void enabledWithQueuing()
    {
        auto w = window(QStringLiteral("tb-all"));
        QVERIFY(w);
        // A new protocol that is not logged in, so the folder tree is not in yet.
        ProbeProto* proto = makeProto();
        w->setNetProtoKiv(proto);
        // The buttons are rebuilt after the protocol is set; only settings is enabled.
        w->reloadStylesEvent();
        for (IButton* b : w->toolButtons())
            QCOMPARE(b->isEnabled(), b->objectName() == QLatin1String("settings"));
        QVERIFY(loginDemo(proto));
        // Waits up to 20 s for the login and the folder tree that make queuing possible.
        QTRY_VERIFY_WITH_TIMEOUT(proto->isQueuingPossible(), 20000);
        for (IButton* b : w->toolButtons())
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        // A skin change while queuing is possible keeps them usable.
        w->reloadStylesEvent();
        for (IButton* b : w->toolButtons())
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    }

    // The account name is one path segment of the page the login address
    // returns to, whatever characters it holds.
    void websiteAddress_data()
    {
        // Names with characters that carry meaning in addresses. "100%25" checks that a percent
        // sign is not decoded early.
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "demo";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("question mark") << "who?x=1";
        QTest::newRow("hash") << "me#top";
        QTest::newRow("ampersand and equals") << "a&t=evil";
        QTest::newRow("percent") << "100%25";
        QTest::newRow("blank and dots") << "../ x";
        QTest::newRow("not ASCII") << QStringLiteral("пётр");
    }
    void websiteAddress()
    {
        QFETCH(QString, name);
        // The base ends inside the returnUrl query value, so the name is encoded twice: once as a
        // path segment and again as part of the query. For example, "a/b" becomes "a%2Fb" and then
        // "a%252Fb".
        const QString base =
            QStringLiteral("http://127.0.0.1:1/vantor/vantorkiv/LoginFromKiv?t=TOKEN&returnUrl=/");
        const QUrl url = UploaderWindow::websiteAddress(base, name);
        QVERIFY(url.isValid());
        // An empty fragment shows that '#' in the name was encoded.
        QCOMPARE(url.fragment(QUrl::FullyEncoded), QString());
        const QUrlQuery query(url);
        // Exactly two query items, so a name like "a&t=evil" adds no third item.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue(QStringLiteral("t")), QStringLiteral("TOKEN"));
        // What the service follows after decoding the query value.
        const QString returnPath = query.queryItemValue(QStringLiteral("returnUrl"), QUrl::FullyDecoded);
        // StrictMode makes an address with broken percent-encoding invalid.
        const QUrl page = QUrl(QStringLiteral("http://host") + returnPath, QUrl::StrictMode);
        QVERIFY2(page.isValid(), qPrintable(returnPath));
        QCOMPARE(page.query(), QString());
        QCOMPARE(page.fragment(), QString());
        const QStringList segments = page.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        // Two segments, the empty one before the leading '/' and the name, show that a '/' inside
        // the name stayed encoded.
        QCOMPARE(segments.size(), 2);
        QCOMPARE(QUrl::fromPercentEncoding(segments.at(1).toUtf8()), name);

        // A plain page address takes the segment encoded once.
        const QUrl direct = UploaderWindow::websiteAddress(QStringLiteral("http://host/users/"), name);
        QCOMPARE(direct.path(QUrl::FullyDecoded), QStringLiteral("/users/") + name);
        QCOMPARE(direct.path(QUrl::FullyEncoded).count(QLatin1Char('/')), 2);
        QCOMPARE(direct.query(), QString());
        QCOMPARE(direct.fragment(), QString());
    }

    // The tool opens the logged-in account's page; the address carries the
    // session token and never reaches the log.
    void websiteTool()
    {
        auto w = window(QStringLiteral("tb-all"));
        QVERIFY(w);
        ProbeProto* proto = loggedIn();
        QVERIFY(proto);
        w->setNetProtoKiv(proto);
        w->queuingPossible(true);
        // Passing the calls on lets the base code build the address, which then reaches the
        // overridden openWebPage.
        w->passCalls = true;

        // Static because the handler must be a lambda without captures to convert to a plain
        // message-handler pointer.
        static QStringList logged;
        logged.clear();
        const int level = BDebug::_bDebugLevel;
        // Raised so the click's debug output reaches the handler, as the non-empty check below
        // requires; the old level is restored right after.
        BDebug::_bDebugLevel = 9;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { logged << m; });
        w->toolButtons().value(QStringLiteral("website"))->click();
        // The previous handler returns straight after the click, so only that click's output is
        // checked.
        qInstallMessageHandler(previous);
        BDebug::_bDebugLevel = level;

        QCOMPARE(w->opened.size(), 1);
        const QUrl url = w->opened.first();
        QVERIFY(!proto->token().isEmpty());
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("t")), proto->token());
        QVERIFY(url.toString().startsWith(proto->webServiceUrl()));
        // The address must end with the user name percent-encoded twice.
        QVERIFY(url.toString().endsWith(QString::fromLatin1(
            QUrl::toPercentEncoding(QString::fromLatin1(QUrl::toPercentEncoding(proto->userName()))))));
        QVERIFY(!logged.isEmpty());
        for (const QString& line : qAsConst(logged))
            QVERIFY2(!line.contains(proto->token()), qPrintable(line));
    }
};

QTEST_MAIN(TestUploadToolbar)
#include "tst_uploadtoolbar.moc"
