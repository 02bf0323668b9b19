// vk-test-labels: gui
// vk-test-sources: ../appbase/appbasefixture.cpp ../../resources/default/defconf.qrc
#include "../appbase/appbasefixture.h"

#include "bmessagebox.h"
#include "fakes.h"
#include "ibutton.h"
#include "inifile.h"
#include "linuxbackends.h"
#include "modalbox.h"
#include "screenlayout.h"
#include "settingshostfake.h"
#include "settingswindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Tests the settings window against a fake host and the shared settings object conf0. Each case
// gets a fresh window from init, edits its controls by object name, and checks what reaches conf0,
// the settings file on disk, the host's reported events and the window's own state. The cases
// cover saving, cancelling, failed writes, links into pages, page activation, window size, and the
// advanced and expert modes. A case runs in this order: open (which starts a settings change and
// shows the window), then edits, then Save or Cancel; cleanup destroys the window before the host
// and cancels any change left open. Helpers at the top read a control's value in one form, list
// tab texts, switch one Linux capability and supply a one-entry translator.
const qint64 GiB = Q_INT64_C(1073741824);

// Administrator rights write into any folder whatever its mode: without the
// right to override file modes (of this thread, which writes the settings)
// the mode binds as for everyone else. False when it cannot be changed.
bool overrideFileModes(bool on)
{
    // Version 3 headers take two 32-bit data words; pid 0 in the header addresses the calling
    // thread, which is the one that writes the settings.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // If the current capability sets cannot be read, the mode cannot be changed, and the function
    // reports false.
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_DAC_OVERRIDE is below 32, so its bit lies in the first data word.
    const quint32 bit = 1u << CAP_DAC_OVERRIDE;
    // Turning on raises the bit only if it is in the permitted set, so a process that lacks it
    // stays without it. Turning off clears it from the effective set but leaves it permitted,
    // which is what lets a later call turn it back on.
    data[0].effective = on ? (data[0].effective | (data[0].permitted & bit)) : (data[0].effective & ~bit);
    return syscall(SYS_capset, &header, data) == 0;
}

// What a control shows, in one comparable form.
QVariant shown(QWidget* w)
{
    // A group box is not a button, so its check state needs its own branch.
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->isChecked();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->isChecked();
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        return spin->value();
    // Combo boxes are compared by index rather than by text, so the data rows do not depend on the
    // entries' wording.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentIndex();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    // Any other widget gives an invalid value, whose text form is empty.
    return QVariant();
}

// Lists the tab labels in order, so a case can compare which tabs exist and how they read in the
// current language.
QStringList tabTexts(QTabWidget* tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// Translates the one text the advanced-mode case looks for.
class GermanTabs : public QTranslator
{
public:
    // Only the context and the source text are matched; the disambiguation and the plural count
    // are ignored.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "settingsWindow") == 0 && qstrcmp(source, "Connection") == 0)
            return QStringLiteral("Verbindung");
        // An empty result means no translation here, so every other text keeps its source form.
        return QString();
    }
    // Reports content although no file is loaded; a base translator with no file loaded reports
    // itself empty.
    bool isEmpty() const override { return false; }
};

} // namespace

// Each private slot is a case. QTest runs init before and cleanup after each one, so every case
// starts from the same settings and a new window.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

    BaseApplication* app() { return BaseApplication::instance(); }

    // Fake host the window is built on. It records reported events and carries the panel, the
    // modules and the expert flag that the cases hand to the window.
    std::unique_ptr<FakeSettingsHost> host;
    // Declared after the host, so when the test object is destroyed the window goes first; cleanup
    // resets the two in the same order.
    std::unique_ptr<SettingsWindow> window;

    // Looks a control up by object name anywhere under the window. A missing name logs a warning
    // and gives null, so the log names the control a failing case looked for.
    template <typename T = QWidget> T* control(const char* name)
    {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qWarning() << "no control" << name;
        return w;
    }

    // Opens the window as the application does.
    void open()
    {
        // The settings change is opened before the window shows, because later checks test whether
        // Save closes it or leaves it open.
        app()->initSettingsChange();
        window->show();
        // Waiting for exposure makes geometry and focus real before a case clicks or resizes.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Clicks the real Save button, so the whole accept path runs, including any message box a case
    // has answered in advance.
    void save() { control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Save)->click(); }

    // Reads the settings file as bytes. A missing or unreadable file gives an empty array.
    QByteArray fileOnDisk() const
    {
        QFile f(conf0->fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // conf0 is the shared settings object the fixture sets up; every case works on it.
        QVERIFY(conf0);
        // The bundled defaults are loaded once, and only if no defaults file is set yet.
        if (!conf0->defaultIni())
            conf0->setDefaultIni(QStringLiteral(":/default/defconf.ini"));
        QVERIFY(conf0->defaultIni());
    }

    void init()
    {
        // Closes any settings change a previous case left open, before the settings are cleared.
        app()->cancelSettingsChange();
        conf0->clear(false);
        // Gives the disk a known file: one key, written by force. The size cases later check that
        // this key is still there.
        conf0->set(QStringLiteral("window"), QStringLiteral("title"), QStringLiteral("start"));
        QVERIFY(conf0->forceWrite());
        host.reset(new FakeSettingsHost);
        // The window is built only after the settings are in place, because some cases show that
        // construction reads them, such as the slot bounds.
        window.reset(new SettingsWindow(host.get()));
    }

    void cleanup()
    {
        // The window goes first: it was built on the host and must not outlive it.
        window.reset();
        host.reset();
        // A case that fails midway may leave a change open; cancelling it keeps conf0 clean for
        // the next case.
        app()->cancelSettingsChange();
    }

    // Every key with its conversion: what is stored, what the control shows,
    // what an accept stores back (an invalid value: the key stays away).
    void keysRoundTrip_data()
    {
        // An invalid storedBack means the key must be absent after the snapshot.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("controlName");
        QTest::addColumn<QVariant>("shows");
        QTest::addColumn<QVariant>("storedBack");

        // row keeps each case on one line: the case name, the key, the value put into conf0, the
        // control's name, what shown() should give, and what the snapshot should write.
        auto row = [](const char* name, const char* section, const char* key, const QVariant& stored,
                      const char* control, const QVariant& shows, const QVariant& back) {
            QTest::newRow(name) << QString::fromLatin1(section) << QString::fromLatin1(key) << stored
                                << QString::fromLatin1(control) << shows << back;
        };
        row("auto-login off", "login", "auto-login", false, "useLastActiveAccount", false, false);
        row("autostart off", "application", "autostart", false, "autostart", false, false);
        row("updater off", "repository", "updater", false, "updateEnabled", false, false);
        // The period rows show the buckets. 30 and 180 both show index 1 and store 60; 181 shows
        // index 2 and stores 360; 721 shows index 0 and stores 1440; 0 or a negative value shows
        // index 3 and stores 0. With no stored value, index 0 shows and the key stays absent.
        row("period 30 min", "repository", "updater-period", 30, "updatePeriod", 1, 60);
        row("period 180 min", "repository", "updater-period", 180, "updatePeriod", 1, 60);
        row("period 181 min", "repository", "updater-period", 181, "updatePeriod", 2, 360);
        row("period 721 min", "repository", "updater-period", 721, "updatePeriod", 0, 1440);
        row("period 0", "repository", "updater-period", 0, "updatePeriod", 3, 0);
        row("period negative", "repository", "updater-period", -5, "updatePeriod", 3, 0);
        row("period default", "repository", "updater-period", QVariant(), "updatePeriod", 0, QVariant());
        row("tutorial welcome", "tutorial", "show-page-welcome", false, "showTutorial", false, false);
        row("help tooltips", "tutorial", "show-group-module", false, "showHelpTooltips", false, false);
        row("notifications", "notifications", "global", false, "notifications", false, false);
        row("uploaded note", "notifications", "file-uploaded", false, "notificationsUploader", false, false);
        row("music note", "notifications", "add-music-file", false, "notificationsPlayer", false, false);
        row("downloaded note", "notifications", "file-downloaded", false, "notificationsDownloader", false,
            false);
        row("remove finished", "general-settings", "dontask-remove-finished", true, "dontAskRemoveFinished",
            true, true);
        row("proxy on", "proxy", "enabled", true, "proxy", true, true);
        // Only lowercase socks5 is recognised; SOCKS5 in capitals falls back to index 0 and is
        // written back as http.
        row("proxy socks5", "proxy", "type", "socks5", "proxyType", 1, "socks5");
        row("proxy SOCKS5 capitals", "proxy", "type", "SOCKS5", "proxyType", 0, "http");
        row("proxy host", "proxy", "host", "proxy.example", "proxyHost", "proxy.example", "proxy.example");
        row("proxy port", "proxy", "port", "3128", "proxyPort", "3128", "3128");
        row("proxy user", "proxy", "username", "jürgen", "proxyUsername", "jürgen", "jürgen");
        // Non-ASCII text checks that the password goes through UTF-8 before Base64 and comes back
        // whole.
        const QString secret = QStringLiteral("zażółć gęślą 密码");
        row("proxy password", "proxy", "password", secret.toUtf8().toBase64(), "proxyPassword", secret,
            secret.toUtf8().toBase64());
        // The row expects the stray asterisk to be skipped when the field is filled, and the key
        // to be rewritten in its clean form.
        row("password not base64", "proxy", "password", QByteArray("YWJj*ZA=="), "proxyPassword", "abcd",
            QByteArray("YWJjZA=="));
        // Buffer sizes snap to a list of choices: 8 stays 8 at index 0, 12 shows index 1 and
        // stores 16, and 100 shows index 3 and stores 64.
        row("sndbuf 8", "network", "directnetworkreply-so_sndbuf", 8, "debugUploadSoSndBuf", 0, 8);
        row("sndbuf 12", "network", "directnetworkreply-so_sndbuf", 12, "debugUploadSoSndBuf", 1, 16);
        row("sndbuf 100", "network", "directnetworkreply-so_sndbuf", 100, "debugUploadSoSndBuf", 3, 64);
        // The write buffer rounds the same way: 17 becomes 32 at index 1, and 65 becomes 128 at
        // index 3.
        row("write buffer 17", "network", "directnetworkreply-write-buffer", 17, "debugUploadWriteBuffer", 1,
            32);
        row("write buffer 65", "network", "directnetworkreply-write-buffer", 65, "debugUploadWriteBuffer", 3,
            128);
        row("direct upload off", "proto-kiv", "direct-upload", false, "debugUploadDirectConnect", false,
            false);
        row("panel on top", "panel", "always-on-top", true, "panelAlwaysOnTop", true, true);
        // Without the expert flag this key is dropped on snapshot, even though the check shows its
        // value; expertControls covers the case with the flag.
        row("modules follow panel, no h4x0r", "panel", "modules-always-on-top-like-panel", false,
            "modulesAlwaysOnTop", false, QVariant());
        row("panel sticky", "panel", "sticky", true, "panelSticky", true, true);
        row("panel transparent", "panel", "transparent", true, "panelTransparent", true, true);
        row("panel opacity", "panel", "opacity", 50, "panelOpacity", 50, 50);
        // Opacity below the control's minimum is raised: 1 shows and is stored as 5.
        row("panel opacity low", "panel", "opacity", 1, "panelOpacity", 5, 5);
        row("panel mouse over", "panel", "disable-transparent-on-mouse-over", false,
            "panelDisableTransparentOnMouseOver", false, false);
        row("windows transparent", "modules", "transparent", false, "panelApplyToWindows", false, false);
        row("mascot off", "animation", "enable", false, "animation", false, false);
        row("mascot transparent", "animation", "transparent", true, "animationTransparent", true, true);
        row("mascot opacity", "animation", "opacity", 70, "animationOpacity", 70, 70);
        row("mascot mouse over", "animation", "disable-transparent-on-mouse-over", false,
            "animationDisableTransparentOnMouseOver", false, false);
        row("ask for folder", "uploader", "always-ask-for-folder", true, "uploaderAlwaysAskForFolder", true,
            true);
        row("upload limit", "uploader", "limit-upload-enabled", true, "uploadLimit", true, true);
        row("upload limit value", "uploader", "limit-upload-value", 64, "uploadLimitValue", 64, 64);
        row("upload slots", "uploader", "available-slots", 3, "uploadSlotsCount", 3, 3);
        // Slots above the spin box maximum are clamped: 50 shows and is stored as 20.
        row("upload slots above max", "uploader", "available-slots", 50, "uploadSlotsCount", 20, 20);
        row("reduce jpeg", "uploader", "reduce-jpeg", true, "uploaderReduceJpeg", true, true);
        // The photo size is chosen from a list. 1024x768 is index 3; 0x0 matches no entry, so it
        // shows index 2 and stores that entry's 1280x1024.
        row("jpeg 1024x768", "uploader", "reduce-jpeg-size", QSize(1024, 768), "uploaderJpegSize", 3,
            QSize(1024, 768));
        row("jpeg 0x0", "uploader", "reduce-jpeg-size", QSize(0, 0), "uploaderJpegSize", 2,
            QSize(1280, 1024));
        row("uploaded list", "uploader", "uploaded-list-limit", 30, "uploadedListLimit", 30, 30);
        row("uploader links", "uploader", "list-item-url-clickable", true, "uploaderListItemUrlClickable",
            true, true);
        row("screenshot png", "uploader", "screenshot-format", "PNG", "uploaderScreenshotFormat", 1, "PNG");
        row("screenshot quality high", "uploader", "screenshot-quality", "high", "uploaderScreenshotQuality",
            3, "high");
        // An empty or unknown quality shows index 2 and is written back as good.
        row("screenshot quality empty", "uploader", "screenshot-quality", "", "uploaderScreenshotQuality", 2,
            "good");
        row("screenshot quality unknown", "uploader", "screenshot-quality", "superb",
            "uploaderScreenshotQuality", 2, "good");
        row("conflict rename", "uploader", "folder-name-conflict", "rename", "uploaderFolderNameConflict", 1,
            "rename");
        row("conflict merge", "uploader", "folder-name-conflict", "merge", "uploaderFolderNameConflict", 2,
            "merge");
        // An unknown conflict rule shows index 0 and is written back as ask.
        row("conflict unknown", "uploader", "folder-name-conflict", "zap", "uploaderFolderNameConflict", 0,
            "ask");
        // The cache shows whole GiB. 1.5 GiB shows 1 and is stored back as exactly 1 GiB; 6000 GiB
        // is capped at 5000 and stored as 5000 GiB, as a 64-bit value, because the type is
        // compared too.
        row("cache 1.5 GiB", "player", "max-cache-size", qint64(1610612736), "maxCacheSize", 1, GiB);
        row("cache above range", "player", "max-cache-size", 6000 * GiB, "maxCacheSize", 5000, 5000 * GiB);
        row("auto music player", "player", "auto-set-music-player", true, "autoSetMusicPlayer", true, true);
        // The global shortcuts switch is a checkable group box, read through its own branch of
        // shown().
        row("global shortcuts off", "player", "global-shortcuts", false, "playerShortcutsGroupBox", false,
            false);
        row("dontask remove", "player", "dontask-remove", true, "dontAskRemovePlaylistItem", true, true);
        // show-value picks one of three radio buttons: 2 for size, 1 for extensions, and anything
        // else for the always button, which is written back as 0.
        row("show by size", "downloader", "show-value", 2, "dwShowSize", true, 2);
        row("show by extension", "downloader", "show-value", 1, "dwShowExtensions", true, 1);
        row("show unknown", "downloader", "show-value", 7, "dwShowAlways", true, 0);
        row("extensions", "downloader", "show-extensions", "bmp, jpg", "dwShowExtensionsValue", "bmp, jpg",
            "bmp, jpg");
        row("show size", "downloader", "show-size", 12, "dwShowSizeValue", 12, 12);
        row("download limit", "downloader", "limit-download-enabled", true, "downloadLimit", true, true);
        row("download limit value", "downloader", "limit-download-value", 100, "downloadLimitValue", 100,
            100);
        row("download slots", "downloader", "available-slots", 7, "downloadSlotsCount", 7, 7);
        row("manager off", "downloader", "enabled", false, "enableDownloadManager", false, false);
        row("force download off", "downloader", "force-download", false, "forceDownload", false, false);
        row("force size", "downloader", "force-download-size", 9, "forceDownloadSize", 9, 9);
        row("downloader links", "downloader", "list-item-url-clickable", true,
            "downloaderListItemUrlClickable", true, true);
        row("chrome", "downloader", "chrome-integrated", true, "biChrome", true, true);
        row("opera", "downloader", "opera-integrated", true, "biOpera", true, true);
        row("firefox", "downloader", "firefox-integrated", true, "biFirefox", true, true);
        row("safari", "downloader", "safari-integrated", true, "biSafari", true, true);
        row("sessions", "downloader", "connection-count", 1, "sessionsCountPerDownload", 1, 1);
        row("quit on close", "debug", "quit-on-panel-close", true, "quitOnPanelClose", true, true);
        row("mini menu", "minimenu", "enabled", true, "animationMenu", true, true);
        row("redirect on", "proto-wekiv", "webservice-redirect", true, "webServiceRedirect", true, true);
        // Redirect off and the empty main address both leave their keys absent after the snapshot.
        row("redirect off", "proto-wekiv", "webservice-redirect", false, "webServiceRedirect", false,
            QVariant());
        row("main address", "proto-wekiv", "webservice-main", "http://main.test/kiv", "webServiceMain",
            "http://main.test/kiv", "http://main.test/kiv");
        row("main address empty", "proto-wekiv", "webservice-main", "", "webServiceMain", "", QVariant());
        row("storage", "proto-wekiv", "webservice-storage", "http://st.test/", "webServiceStorage",
            "http://st.test/", "http://st.test/");
        row("storage host", "proto-wekiv", "webservice-storage-host", "st.test", "webServiceStorageHost",
            "st.test", "st.test");
        row("session", "proto-wekiv", "webservice-session", "http://se.test/", "webServiceSession",
            "http://se.test/", "http://se.test/");
    }

    void keysRoundTrip()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, controlName);
        QFETCH(QVariant, shows);
        QFETCH(QVariant, storedBack);

        // Only this one key is set; every other key keeps the value init left.
        conf0->set(section, key, stored);
        // updateUI pushes conf0 into the controls, so the control is read straight after.
        window->updateUI();
        QWidget* w = window->findChild<QWidget*>(controlName);
        QVERIFY2(w, qPrintable(controlName));
        // Compared as text, so a bool, an int or a string from shown() meets the row's value in
        // one form.
        QCOMPARE(shown(w).toString(), shows.toString());

        // snapshotSettings is reached by name through the meta-object; it writes the controls back
        // into conf0.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "snapshotSettings"));
        if (!storedBack.isValid()) {
            // On failure, the message shows the value that was written despite the row.
            QVERIFY2(!conf0->hasVariable(section, key), qPrintable(conf0->getString(section, key)));
        } else {
            const QVariant back = conf0->getVariable(section, key);
            // The type is checked before the value, so 60 stored as a string, or a size stored as
            // text, fails the case.
            QCOMPARE(back.userType(), storedBack.userType());
            QCOMPARE(back, storedBack);
        }
        // The notifications of the player have two keys, written together.
        if (key == QLatin1String("add-music-file"))
            QCOMPARE(conf0->getVariable(section, QStringLiteral("add-music-files")), storedBack);
    }

    // The stored forms other code reads: the password as Base64 of UTF-8,
    // the photo size as a size value.
    void storedFormsOnDisk()
    {
        open();
        // The proxy group must be on for its password to be written.
        control<QGroupBox>("proxy")->setChecked(true);
        control<QLineEdit>("proxyPassword")->setText(QStringLiteral("pässword"));
        control<QCheckBox>("uploaderReduceJpeg")->setChecked(true);
        // The row expects index 4 of the photo sizes to be 800x600.
        control<QComboBox>("uploaderJpegSize")->setCurrentIndex(4);
        save();
        // The window closing shows that Save succeeded, before the file is read.
        QVERIFY(!window->isVisible());
        const QByteArray file = fileOnDisk();
        // The file must hold the Base64 of the UTF-8 bytes, in the settings format's byte-array
        // form.
        QVERIFY2(file.contains("password=@ByteArray(" + QStringLiteral("pässword").toUtf8().toBase64() + ")"),
                 file.constData());
        QVERIFY2(file.contains("reduce-jpeg-size=@Size(800 600)"), file.constData());
    }

    // A size that matches no entry leaves the combo where it was. Index 1, chosen beforehand,
    // stays, and the snapshot writes that entry's 1500x1500 over the unknown 640x480.
    void unknownPhotoSizeKeepsTheEntry()
    {
        auto* combo = control<QComboBox>("uploaderJpegSize");
        combo->setCurrentIndex(1);
        conf0->set(QStringLiteral("uploader"), QStringLiteral("reduce-jpeg-size"), QSize(640, 480));
        window->updateUI();
        QCOMPARE(combo->currentIndex(), 1);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "snapshotSettings"));
        QCOMPARE(conf0->getSize("uploader", "reduce-jpeg-size"), QSize(1500, 1500));
    }

    // The password is masked; the button beside it shows it only while held.
    void passwordIsMasked()
    {
        auto* field = control<QLineEdit>("proxyPassword");
        auto* reveal = control<QAbstractButton>("proxyPasswordReveal");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // The signals are emitted directly, so the reveal wiring is checked without a real mouse.
        emit reveal->pressed();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        emit reveal->released();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        field->setText(QStringLiteral("topsecret"));
        QVERIFY(!field->toolTip().contains(QStringLiteral("topsecret")));
        // spyWidget fills the window's spy fields for the given control; none of them may carry
        // the password text.
        window->spyWidget(field);
        for (QLineEdit* spy : window->findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^spy"))))
            QVERIFY2(!spy->text().contains(QStringLiteral("topsecret")), qPrintable(spy->objectName()));
    }

    void saveWithoutChangeWritesNothing()
    {
        const QByteArray before = fileOnDisk();
        // The modification time is checked too, so rewriting the same bytes still fails the case.
        const QDateTime written = QFileInfo(conf0->fileName()).lastModified();
        // Both spies start before open, so any announcement during open or Save counts.
        QSignalSpy announced(app(), &BaseApplication::confChanged);
        QSignalSpy saved(window.get(), &SettingsWindow::saved);
        open();
        save();
        QCOMPARE(saved.size(), 1);
        // saved carries a success flag, which is true even though nothing was written.
        QCOMPARE(saved.at(0).at(0).toBool(), true);
        QVERIFY(!window->isVisible());
        QCOMPARE(announced.size(), 0);
        QCOMPARE(fileOnDisk(), before);
        QCOMPARE(QFileInfo(conf0->fileName()).lastModified(), written);
        // No events are reported, since nothing changed.
        QVERIFY(host->reportedEvents.isEmpty());
        // The change stays open.
        QVERIFY(app()->isSettingsChangeOpen());
    }

    void saveWritesOnce()
    {
        open();
        // The spy starts after open, so exactly one announcement, the one from Save, is expected.
        QSignalSpy announced(app(), &BaseApplication::confChanged);
        control<QSpinBox>("uploadLimitValue")->setValue(77);
        save();
        QCOMPARE(announced.size(), 1);
        // A successful write closes the settings change.
        QVERIFY(!app()->isSettingsChangeOpen());
        // A separate reader of the file, so the check sees the disk rather than conf0.
        IniFile::Ini disk(conf0->fileName());
        QCOMPARE(disk.getInt("uploader", "limit-upload-value"), 77);
        // Keys the user left alone stay out of the file.
        QVERIFY(!disk.hasVariable("tutorial", "show-page-welcome"));
    }

    void cancelUndoesWhatActedAtOnce()
    {
        // Set and shown first, so the checkbox starts unchecked.
        conf0->set(QStringLiteral("uploader"), QStringLiteral("always-ask-for-folder"), false);
        window->updateUI();
        open();
        auto* ask = control<QCheckBox>("uploaderAlwaysAskForFolder");
        ask->setChecked(true);
        // This control writes into conf0 as soon as it is checked, before any Save.
        QCOMPARE(conf0->getBool("uploader", "always-ask-for-folder"), true);
        control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!window->isVisible());
        // With a default of true, a removed key would also fail the check, so Cancel must restore
        // the explicit false.
        QCOMPARE(conf0->getBool("uploader", "always-ask-for-folder", true), false);
        QVERIFY(!ask->isChecked());
        QVERIFY(!app()->isSettingsChangeOpen());
    }

    void autostartFollowsSave()
    {
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Autostart entries go under the temporary folder instead of the user's own configuration.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        Platform::XdgAutostartLoginItem xdg;
        Platform::LoginItem* fake = Platform::loginItem();
        // For this case, the XDG backend replaces the fixture's fake login item; the fake is put
        // back at the end.
        Platform::setLoginItem(&xdg);
        const QString folder = config.path() + QStringLiteral("/autostart");
        auto entries = [&] { return QDir(folder).entryList(QDir::Files); };

        conf0->set(QStringLiteral("application"), QStringLiteral("autostart"), false);
        window->updateUI();
        // Off in conf0 and in the form, so there is no entry file to start from.
        QVERIFY(entries().isEmpty());

        open();
        control<QCheckBox>("autostart")->setChecked(true);
        save();
        QCOMPARE(entries().size(), 1);
        // Turning autostart on adds one entry and reports one event, with the value 1.
        QCOMPARE(host->eventNames(), QStringList{QStringLiteral("settings.autostart")});
        QCOMPARE(host->reportedEvents.at(0).at(0).value.toInt(), 1);

        open();
        control<QSpinBox>("uploadLimitValue")->setValue(99);
        save();
        // A save that leaves autostart alone reports nothing further.
        QCOMPARE(host->reportedEvents.size(), 1);

        open();
        control<QCheckBox>("autostart")->setChecked(false);
        save();
        // Turning it off removes the entry and reports a second event, with the value 0.
        QVERIFY(entries().isEmpty());
        QCOMPARE(host->reportedEvents.size(), 2);
        QCOMPARE(host->reportedEvents.at(1).at(0).value.toInt(), 0);

        // Restores the backend and the environment for later cases.
        Platform::setLoginItem(fake);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    // A settings file that cannot be written: Save says so, the window
    // stays open with the change, and the old file stays whole.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("read-only folder") << false;
        QTest::newRow("disk full") << true;
    }

    void failedWriteIsReported()
    {
        QFETCH(bool, diskFull);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/conf.ini");
        const QString oldPath = conf0->fileName();
        // The settings move to a temporary folder whose mode and size limit the case can control.
        conf0->setFileName(path);
        conf0->set(QStringLiteral("uploader"), QStringLiteral("limit-upload-value"), 10);
        QVERIFY(conf0->forceWrite());
        // The old file's bytes, kept to check that the failed write leaves it whole.
        const QByteArray before = fileOnDisk();

        struct rlimit oldLimit;
        // Kept so the size limit can be restored afterwards.
        getrlimit(RLIMIT_FSIZE, &oldLimit);
        // A case that fails half-way leaves the next ones their rights.
        const auto rights = qScopeGuard([] {
            // Only root can have dropped the override; the guard gives it back however the case
            // ends.
            if (::geteuid() == 0)
                overrideFileModes(true);
        });
        // Undoes whichever fault this row set up, so that the second Save can succeed.
        auto fixDisk = [&] {
            // For root, the folder mode is restored only after the override has been regained.
            if (diskFull)
                setrlimit(RLIMIT_FSIZE, &oldLimit);
            else if (::geteuid() != 0 || overrideFileModes(true))
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        if (diskFull) {
            // No file may grow past what the old one holds: as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            // With the signal ignored, a write past the limit fails with an error instead of
            // ending the process.
            struct rlimit small = oldLimit;
            // The limit is the old file's size: rewriting the old content fits, but anything
            // longer cannot.
            small.rlim_cur = rlim_t(before.size());
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        } else {
            // The owner may read and enter the folder but cannot create files in it.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            // Root ignores folder modes while it holds the override, so it must drop it for the
            // write to fail.
            if (::geteuid() == 0)
                QVERIFY(overrideFileModes(false));
        }

        window->updateUI();
        open();
        control<QSpinBox>("uploadLimitValue")->setValue(20);
        // A longer extension list makes the new content larger than the old file, so it cannot fit
        // under the size limit.
        control<QLineEdit>("dwShowExtensionsValue")
            ->setText(QStringLiteral("bmp, jpg, png, gif, tiff, webp"));
        QSignalSpy saved(window.get(), &SettingsWindow::saved);
        QString message;
        // Answers the error box in advance and keeps its text, since Save shows the box modally.
        ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
            if (auto* mb = qobject_cast<BMessageBox*>(box))
                message = mb->text();
        });
        save();
        QCOMPARE(saved.size(), 1);
        // The single saved signal carries false.
        QCOMPARE(saved.at(0).at(0).toBool(), false);
        QVERIFY2(message.contains(QStringLiteral("could not be saved")), qPrintable(message));
        QVERIFY(window->isVisible());
        QVERIFY(app()->isSettingsChangeOpen());
        // No events are reported, since nothing reached the disk.
        QVERIFY(host->reportedEvents.isEmpty());
        fixDisk();
        QCOMPARE(fileOnDisk(), before);
        // The folder holds only the settings file, hidden files included, so no partial or
        // temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("conf.ini")});

        // Once the disk takes it again, Save works.
        save();
        // The same window and the same change, saved again once the disk takes it.
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(1).at(0).toBool(), true);
        QVERIFY(!window->isVisible());
        QCOMPARE(IniFile::Ini(path).getInt("uploader", "limit-upload-value"), 20);
        // Points conf0 back at the fixture's file for later cases.
        conf0->setFileName(oldPath);
    }

    // A proxy port is a number from 1 to 65535: anything else is refused
    // as it is typed, and one the field shows that no connection could use
    // is never stored.
    void proxyPortRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("largest port") << "65535" << "65535";
        // A keystroke that would leave the range is refused, so 99999 ends as 9999 and 65536 as
        // 6553.
        QTest::newRow("above the range") << "99999" << "9999";
        QTest::newRow("just above") << "65536" << "6553";
        // A zero is refused on its own and as a leading digit, so 080 ends as 80.
        QTest::newRow("zero") << "0" << "";
        QTest::newRow("leading zero") << "080" << "80";
        // Letters and the sign are refused, leaving only the digits typed.
        QTest::newRow("letters") << "8o8o" << "88";
        QTest::newRow("sign") << "-1" << "1";
        // clang-format on
    }

    void proxyPortRange()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // The proxy fields sit on the connection tab, which only advanced mode shows.
        conf0->set(QStringLiteral("application"), QStringLiteral("advanced-settings"), true);
        conf0->set(QStringLiteral("proxy"), QStringLiteral("enabled"), true);
        open();
        window->activatePage(QStringLiteral("general/connection"));
        auto* port = control<QLineEdit>("proxyPort");
        port->setFocus();
        // Typed over a selection, so the field's earlier text plays no part.
        port->selectAll();
        QTest::keyClicks(port, typed);
        QCOMPARE(port->text(), shown);
        const bool usable = !shown.isEmpty();
        // The field's valid property marks whether its text is a port that can be used; an empty
        // field is not.
        QCOMPARE(port->property("valid").toBool(), usable);
        // An unusable port makes Save show a message, which is answered here in advance.
        if (!usable)
            ModalBox::answer(QDialogButtonBox::AcceptRole);
        save();
        // Save closes the window only for a usable port, and otherwise stores nothing.
        QCOMPARE(window->isVisible(), !usable);
        QCOMPARE(conf0->getString("proxy", "port", QString()), usable ? shown : QString());
    }

    // A port stored by an older version that no connection can use: shown
    // as it is and marked; Save keeps the window open on it until the user
    // gives a port.
    void storedUnusablePort()
    {
        conf0->set(QStringLiteral("application"), QStringLiteral("advanced-settings"), true);
        conf0->set(QStringLiteral("proxy"), QStringLiteral("enabled"), true);
        conf0->set(QStringLiteral("proxy"), QStringLiteral("port"), QStringLiteral("99999"));
        open();
        auto* port = control<QLineEdit>("proxyPort");
        // A stored value is shown as it is, even though typing could not produce it.
        QCOMPARE(port->text(), QStringLiteral("99999"));
        QCOMPARE(port->property("valid").toBool(), false);
        QString message;
        ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
            if (auto* mb = qobject_cast<BMessageBox*>(box))
                message = mb->text();
        });
        QSignalSpy saved(window.get(), &SettingsWindow::saved);
        save();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).at(0).toBool(), false);
        // The message names the upper end of the range.
        QVERIFY2(message.contains(QStringLiteral("65535")), qPrintable(message));
        QVERIFY(window->isVisible());
        // When Save refuses, it selects the field and brings its tab forward.
        QCOMPARE(window->selectedWidget(), static_cast<QWidget*>(port));
        QCOMPARE(control<QTabWidget>("generalTabs")->currentWidget()->objectName(),
                 QStringLiteral("generalConnectionPage"));

        port->setText(QStringLiteral("1080"));
        // A valid port clears the mark at once, so the next Save goes through.
        QCOMPARE(port->property("valid").toBool(), true);
        save();
        QVERIFY(!window->isVisible());
        QCOMPARE(IniFile::Ini(conf0->fileName()).getString("proxy", "port"), QStringLiteral("1080"));
    }

    // Cancel leaves the settings as they were when the window opened, however
    // it was opened: a value that acted at once is taken back, and a later
    // write of the settings file does not carry it.
    void cancelRestoresWhatWasThere_data()
    {
        QTest::addColumn<QString>("opening");
        QTest::newRow("by a settings link") << "link";
        QTest::newRow("by a link after an unchanged Save") << "after save";
        QTest::newRow("by a link, settings still empty") << "fresh";
        QTest::newRow("by the application") << "application";
    }

    void cancelRestoresWhatWasThere()
    {
        QFETCH(QString, opening);
        // In the fresh row, the file on disk holds no keys at all when the window opens.
        if (opening == QLatin1String("fresh"))
            conf0->clear(false);
        // In every row, the file on disk matches conf0 before the window opens.
        QVERIFY(conf0->forceWrite());
        window->updateUI();
        if (opening == QLatin1String("after save")) {
            open();
            save();
            QVERIFY(!window->isVisible());
            // Meanwhile another part of the client changes a setting of its
            // own; it stays.
            conf0->set(QStringLiteral("player"), QStringLiteral("volume"), 42);
        }
        // Every row other than application opens through a settings link, which the case expects
        // to show the window just as open does.
        if (opening == QLatin1String("application"))
            open();
        else
            window->settingsUrl(QUrl(QStringLiteral("settings://player/dontAskRemovePlaylistItem")));
        QVERIFY(window->isVisible());

        window->activatePage(QStringLiteral("uploader"));
        auto* ask = control<QCheckBox>("uploaderAlwaysAskForFolder");
        QVERIFY(!ask->isChecked());
        // A real click, so the control acts at once on conf0.
        ask->click();
        QCOMPARE(conf0->getBool("uploader", "always-ask-for-folder", false), true);
        control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!window->isVisible());

        // The key was absent before, in every row, and must be absent again rather than set to
        // false.
        QVERIFY(!conf0->hasVariable("uploader", "always-ask-for-folder"));
        QVERIFY(conf0->forceWrite());
        // A later write must not bring the cancelled value back to disk.
        QVERIFY2(!fileOnDisk().contains("always-ask-for-folder"), fileOnDisk().constData());
        // Another writer's change, made after the earlier save, survives the cancel.
        if (opening == QLatin1String("after save"))
            QCOMPARE(conf0->getInt("player", "volume", 0), 42);
        QVERIFY(!ask->isChecked());
    }

    // The installed translations and the built-in language; the row shows
    // only where there is a choice.
    void languageRow()
    {
        auto* list = control<QComboBox>("languageList");
        auto* label = control<QLabel>("languageListLabel");
        open();
        // With only the built-in language there is no choice, so the row and its label stay
        // hidden.
        QVERIFY(list->isHidden());
        QVERIFY(label->isHidden());
        window->close();

        // Translations are looked for in the locale subfolder of the resource folder.
        const QString locale = AppbaseFixture::folders().res + QStringLiteral("locale/");
        QVERIFY(QDir().mkpath(locale));
        // Removes the copied file even if a check fails, so other cases see no translation.
        const auto remove = qScopeGuard([&] { QFile::remove(locale + QStringLiteral("pl.qm")); });
        // A Polish translation makes two languages, so the row shows.
        QVERIFY(QFile::copy(QStringLiteral(VK_BINARY_DIR "/tests/appbase-fixtures/locale/pl.qm"),
                            locale + QStringLiteral("pl.qm")));
        open();
        QVERIFY(!list->isHidden());
        QVERIFY(!label->isHidden());
        QVERIFY(list->isEnabled());
        // The built-in English comes first, then the installed language under its own name.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->itemText(0), QStringLiteral("English"));
        QCOMPARE(list->itemText(1), QStringLiteral("Polski"));
        // The language in use, English here, and nothing switched.
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(!conf0->hasVariable("appearance", "locale"));
    }

    // While the client's windows stay on top of others, the settings window
    // does too, and its questions with it; without them it is a plain
    // window again. The change of flags keeps what the user edited.
    void staysAboveClientWindows()
    {
        // Stack windows that the host hands out as the panel and as a module, both on top from the
        // start.
        BWindow panel, player;
        host->panel = &panel;
        host->modules.insert(QStringLiteral("player"), &player);
        panel.setOnTop(true);
        player.setOnTop(true);
        conf0->set(QStringLiteral("panel"), QStringLiteral("always-on-top"), true);
        // Rebuilt so the new window is built on a host that already has the panel and the module.
        window.reset(new SettingsWindow(host.get()));
        // Not on top before it opens; open decides.
        QVERIFY(!window->onTop());
        open();
        QVERIFY(window->onTop());
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);

        control<QSpinBox>("uploadLimitValue")->setValue(77);
        // The panel's check acts at once: the panel leaves the top, and the window follows.
        control<QCheckBox>("panelAlwaysOnTop")->setChecked(false);
        QVERIFY(!panel.onTop());
        // The window's change of flags is awaited rather than checked at once.
        QTRY_VERIFY(!window->onTop());
        QVERIFY(window->isVisible());
        // Changing window flags re-creates the native window; the edited value and the open change
        // must survive it.
        QCOMPARE(control<QSpinBox>("uploadLimitValue")->value(), 77);
        QVERIFY(app()->isSettingsChangeOpen());

        control<QCheckBox>("panelAlwaysOnTop")->setChecked(true);
        QTRY_VERIFY(window->onTop());
        QVERIFY(window->isVisible());
        QCOMPARE(control<QSpinBox>("uploadLimitValue")->value(), 77);
        // The window and the host's module map let go of the stack windows before those windows
        // are destroyed at the end of this case.
        window.reset();
        host->modules.clear();
    }

    // The window opens at a size at which no page nor tab needs to scroll,
    // in either mode, and keeps the size the user gives it.
    void opensWithEveryPageWhole_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("simple") << false;
        QTest::newRow("advanced") << true;
    }

    void opensWithEveryPageWhole()
    {
        QFETCH(bool, advanced);
        conf0->set(QStringLiteral("application"), QStringLiteral("advanced-settings"), advanced);
        // Rebuilt after the mode is set, so construction sees that mode.
        window.reset(new SettingsWindow(host.get()));
        open();
        auto* stack = control<QStackedWidget>("stackedWidget");
        auto* tabs = control<QTabWidget>("generalTabs");
        // Where the screen is smaller than that size (the test's screen),
        // a page scrolls by no more than the screen took off.
        const QSize wholeSize = window->wholePagesSize();
        // The shortfall on each side, never negative. For example, wholePagesSize 900x700 against
        // a window of 900x650 gives 0x50, so each page may scroll up to 50 down and not at all
        // across.
        const QSize cut = (wholeSize - window->size()).expandedTo(QSize(0, 0));
        const QSize screen = window->screen()->availableSize();
        // Either the window is large enough, or it already fills the screen in that direction.
        QVERIFY(window->width() >= wholeSize.width() || window->width() >= screen.width());
        QVERIFY(window->height() >= wholeSize.height() || window->height() >= screen.height());
        auto whole = [&](QScrollArea* area) {
            // Posted layout requests run first, so the scroll bars reflect the current page's
            // layout.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            return area->verticalScrollBar()->maximum() <= cut.height() &&
                   area->horizontalScrollBar()->maximum() <= cut.width();
        };
        for (int p = 0; p < stack->count(); ++p) {
            stack->setCurrentIndex(p);
            // A page that is a scroll area is checked directly. Any other page is taken to hold
            // the general tabs, and each tab must be a scroll area.
            if (auto* area = qobject_cast<QScrollArea*>(stack->widget(p))) {
                QVERIFY2(whole(area),
                         qPrintable(QStringLiteral("%1 (window %4x%5): scrolls %2 down, %3 across")
                                        .arg(area->objectName())
                                        .arg(area->verticalScrollBar()->maximum())
                                        .arg(area->horizontalScrollBar()->maximum())
                                        .arg(window->width())
                                        .arg(window->height())));
                continue;
            }
            for (int t = 0; t < tabs->count(); ++t) {
                tabs->setCurrentIndex(t);
                auto* area = qobject_cast<QScrollArea*>(tabs->widget(t));
                QVERIFY2(area && whole(area),
                         qPrintable(QStringLiteral("%1: window %2x%3, viewport %4x%5, content %6x%7")
                                        .arg(tabs->tabText(t))
                                        .arg(window->width())
                                        .arg(window->height())
                                        .arg(area->viewport()->width())
                                        .arg(area->viewport()->height())
                                        .arg(area->widget()->sizeHint().width())
                                        .arg(area->widget()->sizeHint().height())));
            }
        }

        // Smaller: the test's screen has no room for more.
        const QSize given = window->size() - QSize(0, 80);
        // Resized by hand, closed and reopened: the window must come back at the given size.
        window->resize(given);
        window->close();
        open();
        QCOMPARE(window->size(), given);
    }

    // The size the user gives the window outlives the window and the
    // program: it is in the settings file, and a new window opens at it.
    void userSizeOutlivesTheWindow()
    {
        // For the whole case, one screen of 1280x800 whose work area is 1280x760.
        const ScreenLayoutOverride screens({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 760)}});
        open();
        const QSize given(1000, 660);
        // The given size must not be below the minimum, or the window would enlarge it.
        QVERIFY(window->minimumSizeHint().boundedTo(given) == window->minimumSizeHint());
        window->resize(given);
        // Closed with Cancel: the size is no setting the user could cancel.
        window->close();
        // Closing counts as Cancel and ends the change.
        QVERIFY(!app()->isSettingsChangeOpen());
        QVERIFY(conf0->forceWrite());
        // The size is on disk under settingswindow/geometry, read by a separate reader.
        QCOMPARE(IniFile::Ini(conf0->fileName()).getSize("settingswindow", "geometry"), given);

        // A new window reads the stored size when it is built.
        window.reset(new SettingsWindow(host.get()));
        open();
        QCOMPARE(window->size(), given);
        // Opened and closed again unchanged, it keeps what it has.
        window->close();
        // Reopening without a resize leaves the stored size as it was.
        QCOMPARE(conf0->getSize("settingswindow", "geometry"), given);
    }

    // The size is in the settings file as soon as the window closes, however
    // it closes: a client lost before it quits (a crash, a kill, a power cut)
    // keeps it. What the open settings change holds does not reach the file
    // with it (a value written at once, here the uploader's folder question,
    // stays as it was unless saved), and a later cancel of that change keeps
    // the size.
    void userSizeOnDiskWhenTheWindowCloses_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("askSaved");
        // clang-format off
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("save without a change") << "save unchanged" << false;
        // Only the row that saves a change expects the folder question on disk.
        QTest::newRow("save with a change") << "save" << true;
        QTest::newRow("hidden with the change open") << "hide" << false;
        // end destroys the window while it is still open, as happens when the program ends.
        QTest::newRow("open at the program's end") << "end" << false;
        // clang-format on
    }
    void userSizeOnDiskWhenTheWindowCloses()
    {
        QFETCH(QString, ending);
        QFETCH(bool, askSaved);
        const ScreenLayoutOverride screens({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 760)}});
        open();
        const QSize given(1000, 660);
        QVERIFY(window->minimumSizeHint().boundedTo(given) == window->minimumSizeHint());
        // Every row except save unchanged makes a change that acts at once on conf0.
        if (ending != QLatin1String("save unchanged")) {
            auto* ask = control<QCheckBox>("uploaderAlwaysAskForFolder");
            QVERIFY(!ask->isChecked());
            ask->click();
            QVERIFY(conf0->getBool("uploader", "always-ask-for-folder", false));
        }
        window->resize(given);
        if (ending == QLatin1String("cancel"))
            control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        else if (ending.startsWith(QLatin1String("save")))
            save();
        else if (ending == QLatin1String("hide"))
            window->hide();
        else
            window.reset();
        // A destroyed window counts as closed.
        QVERIFY(!window || !window->isVisible());

        // Read from the disk as the next start would, nothing quit or written since.
        {
            // A fresh reader, inside a block so it is gone before conf0 writes again.
            const IniFile::Ini onDisk(conf0->fileName());
            QCOMPARE(onDisk.getSize("settingswindow", "geometry"), given);
            QCOMPARE(onDisk.getBool("uploader", "always-ask-for-folder", false), askSaved);
            // The key from init shows that the file kept its content and was not emptied.
            QCOMPARE(onDisk.getString("window", "title"), QStringLiteral("start"));
        }
        // A change still open is cancelled later: the size stays, on disk too.
        app()->cancelSettingsChange();
        // Cancelling the change later restores the folder question but leaves the size, in conf0
        // and, after the write, on disk.
        QCOMPARE(conf0->getSize("settingswindow", "geometry"), given);
        QCOMPARE(conf0->getBool("uploader", "always-ask-for-folder", false), askSaved);
        QVERIFY(conf0->forceWrite());
        QCOMPARE(IniFile::Ini(conf0->fileName()).getSize("settingswindow", "geometry"), given);
    }

    // A stored size is brought within the work area of the window's screen,
    // and never below the window's own minimum.
    void storedSizeWithinTheWorkArea_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("shown"); // empty: the window's minimum
        // The 1280x760 work area caps each side on its own: 2000x1500 becomes 1280x760, while
        // 1600x640 only loses width.
        QTest::newRow("larger than the work area") << QSize(2000, 1500) << QSize(1280, 760);
        QTest::newRow("wider only") << QSize(1600, 640) << QSize(1280, 640);
        // A size below the minimum opens the window at its minimum size hint.
        QTest::newRow("below the minimum") << QSize(40, 30) << QSize();
    }
    void storedSizeWithinTheWorkArea()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, shown);
        const ScreenLayoutOverride screens({{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 760)}});
        // Stored before the window is built, as a previous run would leave it.
        conf0->set("settingswindow", "geometry", stored);
        window.reset(new SettingsWindow(host.get()));
        open();
        QCOMPARE(window->size(), shown.isEmpty() ? window->minimumSizeHint() : shown);
        // Not given by the user this time: what was stored stays.
        window->close();
        // Only a size the user gives replaces the stored one; the clamped size is not written
        // back.
        QCOMPARE(conf0->getSize("settingswindow", "geometry"), stored);
    }

    // Each page's name stands beside its pictogram; a click on the name
    // opens the page, whose name stands out.
    void pageNamesBesideThePictograms()
    {
        open();
        const QStringList buttons = {QStringLiteral("general"), QStringLiteral("appearance"),
                                     QStringLiteral("uploader"), QStringLiteral("player"),
                                     QStringLiteral("downloader")};
        for (const QString& name : buttons) {
            // Each page button's object name is the page name; its label's object name is that
            // name plus PageName.
            auto* button = control<IButton>(name.toLatin1().constData());
            auto* label = window->findChild<QLabel*>(name + QStringLiteral("PageName"));
            QVERIFY2(label && !label->isHidden(), qPrintable(name));
            // The label, the tooltip and the accessible name all give the same page name.
            QCOMPARE(label->text(), button->toolTip());
            QCOMPARE(button->accessibleName(), button->toolTip());
            // The label lies wholly to the right of its button.
            QVERIFY(label->geometry().left() > button->geometry().right());
        }
        auto* player = window->findChild<QLabel*>(QStringLiteral("playerPageName"));
        // The click goes to the label, not the button.
        QTest::mouseClick(player, Qt::LeftButton);
        QCOMPARE(control<QStackedWidget>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("playerPage"));
        QVERIFY(player->font().bold());
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("generalPageName"))->font().bold());
        // The H4x0r page's name hides with its button.
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("debugPageName"))->isHidden());
    }

    void linksOpenScrollAndHighlight_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("pressOn");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        // clang-format off
        QTest::newRow("player") << "settings://player/dontAskRemovePlaylistItem" << "dontAskRemovePlaylistItem" << "dontAskRemovePlaylistItem" << "playerPage" << "Settings - music player";
        // The star stands for any page, so the control is looked up across all pages; the press
        // then goes to the combo box beside the label.
        QTest::newRow("any page") << "settings://*/uploaderFolderNameConflictLabel" << "uploaderFolderNameConflictLabel" << "uploaderFolderNameConflict" << "uploaderPage" << "Settings - general";
        // clang-format on
    }

    void linksOpenScrollAndHighlight()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(QString, pressOn);
        QFETCH(QString, page);
        QFETCH(QString, title);
        // A small window, so that the pages must scroll.
        window->show();
        // Resized while shown so the size holds, then hidden so that opening by link has to show
        // the window.
        window->resize(window->minimumSizeHint().width(), 200);
        window->hide();

        // Opened through the desktop services, so the settings scheme has to reach this window.
        QVERIFY(QDesktopServices::openUrl(QUrl(link)));
        QVERIFY(window->isVisible());
        QWidget* w = control<QWidget>(target.toLatin1().constData());
        QCOMPARE(window->selectedWidget(), w);
        // The selection is a dynamic property on the target widget.
        QCOMPARE(w->property("widgetSelection").toBool(), true);
        auto* stack = control<QStackedWidget>("stackedWidget");
        QCOMPARE(stack->currentWidget()->objectName(), page);
        QCOMPARE(window->title(), title);
        // In view inside its page.
        auto* area = qobject_cast<QScrollArea*>(stack->currentWidget());
        // The target's top in the coordinates of the scrolled content, checked against the visible
        // band, from the scroll value down by the viewport height.
        const int y = w->mapTo(area->widget(), QPoint(0, 0)).y();
        const int top = area->verticalScrollBar()->value();
        QVERIFY2(y >= top && y + w->height() <= top + area->viewport()->height(),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(y).arg(top).arg(area->viewport()->height())));

        // A press on the control ends the selection, and the property is removed rather than set
        // to false.
        QTest::mousePress(control<QWidget>(pressOn.toLatin1().constData()), Qt::LeftButton);
        QVERIFY(!window->selectedWidget());
        QVERIFY(!w->property("widgetSelection").isValid());
    }

    // Links come from outside: only names of the form's pages and controls
    // are taken; anything else opens the general page.
    void foreignLinksOpenTheGeneralPage_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("unknown page") << "settings://elsewhere/autostart";
        QTest::newRow("object outside the form") << "settings://general/titleBar";
        // Object names that Qt gives its own internal widgets are refused too.
        QTest::newRow("Qt's own parts") << "settings://general/qt_tabwidget_stackedwidget";
        QTest::newRow("unknown control") << "settings://player/deleteEverything";
        // An encoded path is not taken apart into a different name.
        QTest::newRow("path tricks") << "settings://player/..%2F..%2FloginForm";
        // A 5000-character name is refused like any other unknown one.
        QTest::newRow("very long") << QStringLiteral("settings://player/") + QString(5000, QLatin1Char('a'));
    }

    void foreignLinksOpenTheGeneralPage()
    {
        QFETCH(QString, link);
        // Starts on the player page, so the fall back to the general page can be seen.
        control<IButton>("player")->click();
        window->settingsUrl(QUrl(link));
        QVERIFY(window->isVisible());
        QVERIFY(!window->selectedWidget());
        QCOMPARE(control<QStackedWidget>("stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("generalPage"));
    }

    void activatePageByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("tab");
        // clang-format off
        QTest::newRow("uploader") << "uploader" << "uploaderPage" << "";
        // Names are matched with their case: Uploader matches nothing, and the page stays where it
        // was.
        QTest::newRow("capital U") << "Uploader" << "appearancePage" << "";
        QTest::newRow("messages tab") << "general/messages" << "generalPage" << "generalMessagesPage";
        // The connection tab is hidden in simple mode, so the main tab is shown instead.
        QTest::newRow("hidden connection tab") << "general/connection" << "generalPage" << "generalMainPage";
        // The h4x0r page has no button here, so its name changes nothing.
        QTest::newRow("h4x0r without the button") << "h4x0r" << "appearancePage" << "";
        // clang-format on
    }

    void activatePageByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, page);
        QFETCH(QString, tab);
        window->show();
        // Starts from appearance, so a name that matches nothing leaves this page in view.
        window->activatePage(QStringLiteral("appearance"));
        window->activatePage(name);
        QCOMPARE(control<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), page);
        if (!tab.isEmpty())
            QCOMPARE(control<QTabWidget>("generalTabs")->currentWidget()->objectName(), tab);
    }

    void advancedModeTabs()
    {
        auto* tabs = control<QTabWidget>("generalTabs");
        auto* advanced = control<QCheckBox>("advancedSettings");
        const QStringList simple = {QStringLiteral("Main"), QStringLiteral("Messages")};
        const QStringList all = {QStringLiteral("Main"), QStringLiteral("Messages"),
                                 QStringLiteral("Connection"), QStringLiteral("Tests")};
        // Simple mode, since the settings hold no advanced key.
        QCOMPARE(tabTexts(tabs), simple);
        open();

        // No keeps it off and stores nothing.
        ModalBox::answer(QDialogButtonBox::NoRole);
        // The answer is given before the click, because switching on asks a modal question.
        advanced->click();
        QVERIFY(!advanced->isChecked());
        QCOMPARE(tabTexts(tabs), simple);
        QVERIFY(!conf0->hasVariable("application", "advanced-settings"));

        // A language change in simple mode: the tabs come back translated.
        GermanTabs german;
        // Translates only Connection, which simple mode does not show.
        QCoreApplication::installTranslator(&german);
        emit app()->localeChanged();
        // Retranslating gives the same two tabs and brings back no hidden tab.
        QCOMPARE(tabTexts(tabs), simple);

        ModalBox::answer(QDialogButtonBox::YesRole);
        advanced->click();
        QVERIFY(advanced->isChecked());
        QCOMPARE(conf0->getBool("application", "advanced-settings"), true);
        // Advanced mode adds the connection and tests tabs, the first translated by the installed
        // translator.
        QCOMPARE(tabTexts(tabs), QStringList({QStringLiteral("Main"), QStringLiteral("Messages"),
                                              QStringLiteral("Verbindung"), QStringLiteral("Tests")}));
        // The proxy group can be reached in advanced mode.
        QVERIFY(!control<QWidget>("proxy")->isHidden());

        QCoreApplication::removeTranslator(&german);
        emit app()->localeChanged();
        // Removing the translator and announcing the change brings the English texts back.
        QCOMPARE(tabTexts(tabs), all);

        // Off asks nothing.
        advanced->click();
        QVERIFY(!advanced->isChecked());
        QCOMPARE(tabTexts(tabs), simple);
        // No question box is open after switching off.
        QVERIFY(!ModalBox::active());
    }

    void expertControls()
    {
        // Without the expert flag, the debug page and the modules check are not shown, and the
        // sessions count is hidden.
        QVERIFY(!control<QWidget>("debug")->isVisibleTo(window.get()));
        QVERIFY(!control<QWidget>("modulesAlwaysOnTop")->isVisibleTo(window.get()));
        QVERIFY(control<QWidget>("sessionsCountPerDownload")->isHidden());
        host->expert = true;
        conf0->set(QStringLiteral("downloader"), QStringLiteral("max-connection-count"), 4);
        conf0->set(QStringLiteral("panel"), QStringLiteral("modules-always-on-top-like-panel"), false);
        // Rebuilt so construction sees the expert flag and the connection bound.
        window.reset(new SettingsWindow(host.get()));
        QVERIFY(control<QWidget>("debug")->isVisibleTo(window.get()));
        QVERIFY(!control<QWidget>("sessionsCountPerDownload")->isHidden());
        // The sessions maximum is taken from max-connection-count.
        QCOMPARE(control<QSpinBox>("sessionsCountPerDownload")->maximum(), 4);
        // With the flag the check is stored as it is.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "snapshotSettings"));
        // In keysRoundTrip the same false is dropped; with the expert flag it is written.
        QCOMPARE(conf0->getVariable("panel", "modules-always-on-top-like-panel"), QVariant(false));
    }

    // The form's own wiring between its controls.
    void formConnections()
    {
        auto* updates = control<QCheckBox>("updateEnabled");
        auto* period = control<QComboBox>("updatePeriod");
        // Each switch is set both ways, so a toggled signal fires whatever the starting state.
        updates->setChecked(true);
        updates->setChecked(false);
        QVERIFY(!period->isEnabled());
        updates->setChecked(true);
        QVERIFY(period->isEnabled());

        // Transparency enables or disables all four related controls together.
        auto* transparent = control<QCheckBox>("panelTransparent");
        transparent->setChecked(false);
        transparent->setChecked(true);
        for (const char* name : {"panelOpacity", "panelOpacitySlider", "panelDisableTransparentOnMouseOver",
                                 "panelApplyToWindows"})
            QVERIFY2(control<QWidget>(name)->isEnabled(), name);
        transparent->setChecked(false);
        for (const char* name : {"panelOpacity", "panelOpacitySlider", "panelDisableTransparentOnMouseOver",
                                 "panelApplyToWindows"})
            QVERIFY2(!control<QWidget>(name)->isEnabled(), name);

        // The spin box and the slider mirror each other in both directions.
        control<QSpinBox>("animationOpacity")->setValue(50);
        QCOMPARE(control<QSlider>("animationOpacitySlider")->value(), 50);
        control<QSlider>("animationOpacitySlider")->setValue(20);
        QCOMPARE(control<QSpinBox>("animationOpacity")->value(), 20);

        auto* shortcuts = control<QGroupBox>("playerShortcutsGroupBox");
        auto* simple = control<QCheckBox>("shortcutsSimple");
        // Switching the shortcuts group off also clears the simple shortcuts, and checking simple
        // turns the group back on.
        shortcuts->setChecked(false);
        QVERIFY(!simple->isChecked());
        QVERIFY(!control<QWidget>("playGrabber")->isEnabled());
        simple->setChecked(true);
        QVERIFY(shortcuts->isChecked());
        // Each shortcut's check enables its grabber.
        control<QCheckBox>("volUpcheckBox")->setChecked(true);
        QVERIFY(control<QWidget>("volUpGrabber")->isEnabled());

        // The radio buttons enable only the value field of the chosen button.
        control<QRadioButton>("dwShowExtensions")->setChecked(true);
        QVERIFY(control<QWidget>("dwShowExtensionsValue")->isEnabled());
        control<QRadioButton>("dwShowSize")->setChecked(true);
        QVERIFY(control<QWidget>("dwShowSizeValue")->isEnabled());
        QVERIFY(!control<QWidget>("dwShowExtensionsValue")->isEnabled());

        // The redirect group enables the address fields only while it is checked.
        auto* redirect = control<QGroupBox>("webServiceRedirect");
        redirect->setChecked(true);
        QVERIFY(control<QWidget>("webServiceMain")->isEnabled());
        QVERIFY(control<QWidget>("webServiceStorageHost")->isEnabled());
        redirect->setChecked(false);
        QVERIFY(!control<QWidget>("webServiceMain")->isEnabled());

        // A language change keeps the entries and the choice.
        period->setCurrentIndex(2);
        // Retranslating refills the period entries without adding any or losing the chosen index.
        emit app()->localeChanged();
        QCOMPARE(period->count(), 4);
        QCOMPARE(period->currentIndex(), 2);
    }

    void slotBoundsFollowTheSettings()
    {
        // Both maxima come from the settings when the window is built, so the window is rebuilt
        // after they are set.
        conf0->set(QStringLiteral("uploader"), QStringLiteral("max-available-slots"), 7);
        conf0->set(QStringLiteral("downloader"), QStringLiteral("max-available-slots"), 9);
        window.reset(new SettingsWindow(host.get()));
        QCOMPARE(control<QSpinBox>("uploadSlotsCount")->maximum(), 7);
        QCOMPARE(control<QSpinBox>("downloadSlotsCount")->maximum(), 9);
    }
};

APPBASE_TEST_MAIN(TestSettingsWindow, BaseApplication)

#include "tst_settingswindow.moc"
