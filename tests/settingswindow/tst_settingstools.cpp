// vk-test-labels: gui
// vk-test-sources: ../appbase/appbasefixture.cpp ../../resources/default/defconf.qrc
// The settings window's controls that act beyond their keys: the form's
// wiring between controls, the player's shortcuts and cache folder, the
// upload connection test, factory and redirect reset, transparency and the
// widget spy.
#include "../appbase/appbasefixture.h"
#include "../player/cachefixture.h"
#include "../player/copydialogwatch.h"

#include "bmessagebox.h"
#include "copyprogressdialog.h"
#include "elidinglabel.h"
#include "fakes.h"
#include "grabwidget.h"
#include "inifile.h"
#include "modalbox.h"
#include "playercache.h"
#include "playercachecopythread.h"
#include "playerservices.h"
#include "settingshostfake.h"
#include "settingswindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A loopback sink that reads and drops whatever reaches it.
class Sink : public QTcpServer
{
public:
    // Total bytes read over every connection the sink has accepted; it only grows, from the
    // readyRead handlers, so tests poll it with QTRY_VERIFY rather than read it once.
    qint64 received = 0;
    // The constructor wires the accept handler before listening, so no connection arrives
    // unhandled; if listening fails, isListening() is false, and the tests check that before they
    // use serverPort().
    Sink()
    {
        // One newConnection signal may stand for several queued connections, so the loop drains
        // nextPendingConnection() until it returns null.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                // The socket is the context object, so this handler goes away with the socket;
                // readAll() counts the bytes and drops them, so the peer's writes never stall on a
                // full receive buffer.
                connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll().size(); });
                // Each accepted socket is freed once its peer disconnects, so a sink that outlives
                // a test ends up holding no dead sockets.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // With no port given, the system picks a free loopback port; tests read it with
        // serverPort() and store it in the settings.
        listen(QHostAddress::LocalHost);
    }
};

// Returns an empty array when the file cannot be opened, so comparing the result with expected
// non-empty bytes fails instead of aborting the test.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens for writing (which truncates it) and every byte is written; a
// short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The order in which the window reports the seven shortcut rows: shortcutSignals compares signal i
// with entry i, and the check box and grabber names are built as "<entry>checkBox" and
// "<entry>Grabber".
const char* const shortcutOrder[] = {"next", "prev", "play", "stop", "volUp", "volDown", "mute"};

// Text of every Qt message captured while captureMessages is installed; spyShowsNoSecret clears it
// before installing the handler.
QStringList messages;
// The handler that was in place before captureMessages; it is called on so messages still reach
// it, and it is installed again afterwards.
QtMessageHandler previousHandler = nullptr;
// Records each message's text and passes the message on unchanged, so capturing does not silence
// the test log.
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    messages << text;
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

class TestSettingsTools : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeSettingsHost> host;
    // The window is built with host.get() and keeps that pointer, so it is always reset before
    // host (see cleanup and remake).
    std::unique_ptr<SettingsWindow> window;

    // Finds a control by object name anywhere under the window; when the name is missing it warns
    // with that name and returns null, so the log names the control a failing step was after.
    template <typename T = QWidget> T* control(const QString& name)
    {
        T* w = window->findChild<T*>(name);
        if (!w)
            qWarning() << "no control" << name;
        return w;
    }

    // Starts the application's settings change before showing, as the program does; init and
    // cleanup cancel any change still open. Waiting until the window is exposed lets the focus and
    // activation checks that follow work.
    void open()
    {
        BaseApplication::instance()->initSettingsChange();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Presses the Save button of the dialog's button box, as the user would, rather than calling a
    // save method.
    void save() { control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Save)->click(); }

    // The old window is destroyed before the new one is built, so two windows never share the
    // host; the new window reads conf0 as it stands now, which tests use after writing keys that
    // must be loaded at construction.
    void remake()
    {
        window.reset();
        window.reset(new SettingsWindow(host.get()));
    }

    // Save closes the window without a question (a box that came anyway
    // is answered No, and the test fails).
    void saveAsksNothing()
    {
        // A No answer is armed for any box that appears; if Save asks anything, the callback sets
        // asked and the window stays open.
        bool asked = false;
        ModalBox::answer(QDialogButtonBox::No, [&](QDialog*) { asked = true; });
        save();
        QVERIFY(!window->isVisible());
        // The armed answer must still be there (disarm reports 1) and its callback must never have
        // run; both show that Save raised no box.
        QCOMPARE(ModalBox::disarm(), 1);
        QVERIFY(!asked);
    }

    // The running test's socket; null while none runs.
    QTcpSocket* testSocket() const { return window->uploadTestSocket(); }

private slots:
    // Runs once: the fixture must already have set conf0, and a defaults file is attached if none
    // is, so keys read back their declared defaults.
    void initTestCase()
    {
        QVERIFY(conf0);
        if (!conf0->defaultIni())
            conf0->setDefaultIni(QStringLiteral(":/default/defconf.ini"));
        // QSignalSpy can only store arguments of registered types; the shortcut signals carry a
        // BKeySequence that the tests read back with value<BKeySequence>().
        qRegisterMetaType<BKeySequence>();
        PlayerServices::setServiceDomain(QLatin1String(CacheFixture::domain()));
        // Room for the cache moves.
        auto* info = dynamic_cast<Platform::FakeSystemInfo*>(Platform::systemInfo());
        QVERIFY(info);
        // 2^40 bytes of free space, so the cache moves' room check passes; cacheFolderMoves lowers
        // it to 1000 for its "failed" row and restores this value afterwards.
        info->freeBytes = quint64(1) << 40;
    }

    // Each test starts from an empty configuration, already written to disk, and a new host and
    // window, so no control state or stored key carries over between tests.
    void init()
    {
        BaseApplication::instance()->cancelSettingsChange();
        conf0->clear(false);
        QVERIFY(conf0->forceWrite());
        host.reset(new FakeSettingsHost);
        // The player's cache, as the program's host reaches it.
        host->cacheMerge = [](const QString& from, const QString& to) {
            return PlayerCache::instance()->mergeCache(from, to);
        };
        host->cacheReload = [] { PlayerCache::instance()->read(); };
        window.reset(new SettingsWindow(host.get()));
    }

    // Reverse order of init: window, then host. The file-moved hook is cleared because
    // cacheFolderMoves' hook refers by reference to locals of that test, and the cache singleton
    // is deleted so no later test sees this test's cache folder.
    void cleanup()
    {
        window.reset();
        host.reset();
        PlayerCacheCopyThread::setFileMovedHook({});
        delete PlayerCache::instance();
        BaseApplication::instance()->cancelSettingsChange();
    }

    // A check box or radio button enables the controls that belong to it and,
    // where it is clicked, hands the keyboard focus to its value.
    void controlsFollowTheirSwitch_data()
    {
        // page is the settings page to activate (empty when the control can be reached without
        // switching), sw the switch's object name, dependents the controls it enables, focus the
        // control that must get the keyboard focus (empty when none does).
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("sw");
        QTest::addColumn<QStringList>("dependents");
        QTest::addColumn<QString>("focus");
        // clang-format off
        QTest::newRow("panel opacity") << "appearance" << "panelTransparent" << QStringList{"panelOpacity", "panelOpacitySlider", "panelDisableTransparentOnMouseOver", "panelApplyToWindows"} << "panelOpacity";
        QTest::newRow("mascot opacity") << "appearance" << "animationTransparent" << QStringList{"animationOpacity", "animationOpacitySlider", "animationDisableTransparentOnMouseOver"} << "animationOpacity";
        QTest::newRow("upload limit") << "uploader" << "uploadLimit" << QStringList{"uploadLimitValue"} << "uploadLimitValue";
        QTest::newRow("photo size") << "uploader" << "uploaderReduceJpeg" << QStringList{"uploaderJpegSize"} << "uploaderJpegSize";
        QTest::newRow("download limit") << "downloader" << "downloadLimit" << QStringList{"downloadLimitValue"} << "downloadLimitValue";
        // Forced download enables its size but hands on no focus, which is why this row's focus is
        // empty.
        QTest::newRow("force download") << "downloader" << "forceDownload" << QStringList{"forceDownloadSize"} << QString();
        QTest::newRow("hide by size") << "downloader" << "dwShowSize" << QStringList{"dwShowSizeValue"} << "dwShowSizeValue";
        QTest::newRow("hide by extension") << "downloader" << "dwShowExtensions" << QStringList{"dwShowExtensionsValue"} << "dwShowExtensionsValue";
        // The spy border has no page to activate; the test checks its group box first because the
        // border control lives inside it.
        QTest::newRow("spy border") << QString() << "spyBorder" << QStringList{"spyBorderColor"} << QString();
        QTest::newRow("shortcut row") << QString() << "volUpcheckBox" << QStringList{"volUpGrabber"} << QString();
        // clang-format on
    }

    // Each row runs the switch off, on and off again, and checks all dependents at each stage.
    void controlsFollowTheirSwitch()
    {
        QFETCH(QString, page);
        QFETCH(QString, sw);
        QFETCH(QStringList, dependents);
        QFETCH(QString, focus);
        open();
        // The page must be showing and the window active before clicking, otherwise hasFocus()
        // below could not become true.
        if (!page.isEmpty())
            window->activatePage(page);
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());

        // A missing name yields null and a warning from control(), and the QVERIFY stops the row
        // there.
        auto* button = control<QAbstractButton>(sw);
        QVERIFY(button);
        // The spy's controls live in its checkable group.
        if (sw == "spyBorder")
            control<QGroupBox>("spy")->setChecked(true);
        // A radio button goes off when another of its group goes on.
        auto switchOff = [&] {
            // An auto-exclusive radio button cannot be unchecked directly, so the row turns on
            // "dwShowAlways" of the same group instead; check boxes are simply unchecked.
            if (qobject_cast<QRadioButton*>(button))
                control<QRadioButton>("dwShowAlways")->setChecked(true);
            else
                button->setChecked(false);
        };
        // Starting from off makes the test independent of the stored or declared default of the
        // switch.
        switchOff();
        for (const QString& name : dependents)
            QVERIFY2(!control(name)->isEnabled(), qPrintable(name));

        // click() rather than setChecked(), since handing the focus to the value follows a click;
        // setChecked alone only toggles the state.
        button->click();
        QVERIFY(button->isChecked());
        for (const QString& name : dependents)
            QVERIFY2(control(name)->isEnabled(), qPrintable(name));
        if (!focus.isEmpty())
            QTRY_VERIFY2(control(focus)->hasFocus(), qPrintable(focus));

        // Switching off again must disable the dependents once more, so enabling is not one-way.
        switchOff();
        for (const QString& name : dependents)
            QVERIFY2(!control(name)->isEnabled(), qPrintable(name));
    }

    // The opacity pairs stay equal, the redirect box enables its rows, and the simple mode's switch mirrors
    // the shortcut group.
    void controlsKeptEqual()
    {
        // Spin box and slider follow each other in both directions: 50 typed into the box shows on
        // the slider, and 20 on the slider shows in the box.
        control<QSpinBox>("panelOpacity")->setValue(50);
        QCOMPARE(control<QSlider>("panelOpacitySlider")->value(), 50);
        control<QSlider>("panelOpacitySlider")->setValue(20);
        QCOMPARE(control<QSpinBox>("panelOpacity")->value(), 20);

        // The redirect group is set both on and off, and all six of its rows (labels included)
        // must follow it each time.
        auto* redirect = control<QGroupBox>("webServiceRedirect");
        for (bool on : {true, false}) {
            redirect->setChecked(on);
            for (const char* name : {"webServiceMain", "label_7", "label_10", "webServiceStorage", "label_9",
                                     "webServiceStorageHost"})
                QCOMPARE(control(name)->isEnabled(), on);
        }

        auto* group = control<QGroupBox>("playerShortcutsGroupBox");
        auto* simple = control<QCheckBox>("shortcutsSimple");
        // Clearing the simple-mode box clears the whole shortcut group and disables its grabbers;
        // checking the group checks the simple box again.
        simple->setChecked(false);
        QVERIFY(!group->isChecked());
        QVERIFY(!control("playGrabber")->isEnabled());
        group->setChecked(true);
        QVERIFY(simple->isChecked());
    }

    // --- Player shortcuts --------------------------------------------------

    void shortcutSignals_data()
    {
        // Picks which of the two shortcut switches the test toggles: the group box or the simple
        // mode's check box.
        QTest::addColumn<bool>("simpleMode");
        QTest::newRow("group box") << false;
        QTest::newRow("simple mode") << true;
    }

    void shortcutSignals()
    {
        QFETCH(bool, simpleMode);
        // The host registers all seven names, each with Ctrl+F1 as its default, so every row takes
        // part in the signals.
        for (const char* name : shortcutOrder) {
            host->shortcutNames << QString::fromLatin1(name);
            host->defaultShortcuts.insert(QString::fromLatin1(name), BKeySequence(Qt::CTRL + Qt::Key_F1));
        }
        // Written before remake() so the new window loads them: play gets a stored Ctrl+P and mute
        // is switched on; volUp has no stored key and stays off.
        conf0->set("player", "play-shortcut", "Ctrl+P");
        conf0->set("player", "mute-shortcut-enabled", true);
        remake();
        QCOMPARE(control<GrabWidget>("playGrabber")->keySequence(), BKeySequence(Qt::CTRL + Qt::Key_P));
        // A row with no stored sequence shows the host's default, here Ctrl+F1, as its default
        // sequence.
        QCOMPARE(control<GrabWidget>("muteGrabber")->defaultKeySequence(),
                 BKeySequence(Qt::CTRL + Qt::Key_F1));
        QVERIFY(control<QCheckBox>("mutecheckBox")->isChecked());
        QVERIFY(!control<QCheckBox>("volUpcheckBox")->isChecked());

        QSignalSpy spy(window.get(), &SettingsWindowBase::oneShortcutChangedSignal);
        auto toggle = [&](bool on) {
            if (simpleMode)
                control<QCheckBox>("shortcutsSimple")->setChecked(on);
            else
                control<QGroupBox>("playerShortcutsGroupBox")->setChecked(on);
        };
        // Switching all shortcuts off announces every registered name, in shortcutOrder, each with
        // an empty sequence: 7 signals.
        toggle(false);
        QCOMPARE(spy.count(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(spy.at(i).at(0).toString(), QString::fromLatin1(shortcutOrder[i]));
            QVERIFY(spy.at(i).at(1).value<BKeySequence>().isEmpty());
        }
        // Stored at once, not only by Save.
        QCOMPARE(conf0->getBool("player", "global-shortcuts", true), false);

        spy.clear();
        // Switching back on announces only the rows whose check box is on: volUp and volDown are
        // off, leaving five names, with play third (index 2) carrying its stored Ctrl+P.
        toggle(true);
        QStringList names;
        for (const QList<QVariant>& call : qAsConst(spy))
            names << call.at(0).toString();
        QCOMPARE(names, (QStringList{"next", "prev", "play", "stop", "mute"}));
        QCOMPARE(spy.at(2).at(1).value<BKeySequence>(), BKeySequence(Qt::CTRL + Qt::Key_P));
        // The fallback is now false, so true proves the key was written again.
        QCOMPARE(conf0->getBool("player", "global-shortcuts", false), true);

        // One row: the check box sends its grabber's sequence or none.
        spy.clear();
        // A single row reports only itself: off sends an empty sequence, and on again (signal
        // index 1) sends the grabber's Ctrl+P.
        control<QCheckBox>("playcheckBox")->setChecked(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("play"));
        QVERIFY(spy.at(0).at(1).value<BKeySequence>().isEmpty());
        control<QCheckBox>("playcheckBox")->setChecked(true);
        QCOMPARE(spy.at(1).at(1).value<BKeySequence>(), BKeySequence(Qt::CTRL + Qt::Key_P));
    }

    // The player of this client registers no shortcut: a row's change reaches
    // nobody and is only stored by Save.
    void shortcutRowsWithoutPlayerNames()
    {
        // The host from init registers no shortcut names, so a row change emits nothing and writes
        // nothing until Save.
        open();
        QSignalSpy spy(window.get(), &SettingsWindowBase::oneShortcutChangedSignal);
        control<QCheckBox>("volDowncheckBox")->setChecked(true);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!conf0->hasVariable("player", "volDown-shortcut-enabled"));
        save();
        // After Save, only the row that changed is written; play's enabled key stays absent even
        // though its control holds a value.
        QCOMPARE(conf0->getVariable("player", "volDown-shortcut-enabled").toBool(), true);
        // Only what changed reaches the file.
        QVERIFY(!conf0->hasVariable("player", "play-shortcut-enabled"));
    }

    // Shortcuts stored before stay through a Save: controls that were never
    // loaded from them do not overwrite them.
    void storedShortcutsSurviveSave()
    {
        // Stored before updateUI so the controls are loaded from them; then an unrelated box is
        // changed and saved.
        conf0->set("player", "play-shortcut", "Ctrl+P");
        conf0->set("player", "stop-shortcut-enabled", false);
        window->updateUI();
        open();
        control<QCheckBox>("autoSetMusicPlayer")->setChecked(true);
        save();
        QTRY_VERIFY(!window->isVisible());
        // Each fallback is the opposite of the expected value, so a key dropped by Save would fail
        // the comparison.
        QCOMPARE(conf0->getString("player", "play-shortcut", QString()), QStringLiteral("Ctrl+P"));
        QCOMPARE(conf0->getBool("player", "stop-shortcut-enabled", true), false);
        QCOMPARE(conf0->getBool("player", "auto-set-music-player", false), true);
    }

    void simpleLabelToolTip()
    {
        // All rows off first, so only play and stop appear in the tooltip.
        for (const char* name : shortcutOrder)
            control<QCheckBox>(QString::fromLatin1(name) + "checkBox")->setChecked(false);
        control<GrabWidget>("playGrabber")->setKeySequence(BKeySequence(Qt::CTRL + Qt::Key_P));
        control<GrabWidget>("stopGrabber")->setKeySequence(BKeySequence(Qt::CTRL + Qt::Key_S));
        // Stop is switched on before play, yet the tooltip lists play before stop, so its order
        // does not follow the order of the clicks.
        control<QCheckBox>("stopcheckBox")->setChecked(true);
        control<QCheckBox>("playcheckBox")->setChecked(true);
        // Called by name through the meta-object system; it rebuilds the simple label's tooltip
        // from the current rows.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "snapshotSettings"));
        const QString tip = control<QLabel>("shortcutsSimpleLabel")->toolTip();
        const QStringList lines = tip.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 4, qPrintable(tip));
        QVERIFY(tip.startsWith(QStringLiteral("By checking this option")));
        // The last two lines are the enabled rows, formatted as " - <label>: <sequence>" with the
        // sequence in SymbolText form, matched the same way here.
        QCOMPARE(lines.at(lines.size() - 2),
                 QStringLiteral(" - Play/Pause: %1")
                     .arg(BKeySequence(Qt::CTRL + Qt::Key_P).toString(BKeySequence::SymbolText)));
        QCOMPARE(lines.last(),
                 QStringLiteral(" - Stop: %1")
                     .arg(BKeySequence(Qt::CTRL + Qt::Key_S).toString(BKeySequence::SymbolText)));
    }

    // --- The cache folder ---------------------------------------------------

    void cacheFolderMoves_data()
    {
        // moved: Yes and the copy finishes; no: the move is declined; failed: the volume is too
        // small; same: the current folder is picked again.
        QTest::addColumn<QString>("outcome");
        QTest::newRow("moved") << "moved";
        QTest::newRow("answered No") << "no";
        QTest::newRow("too little room") << "failed";
        QTest::newRow("same folder") << "same";
    }

    void cacheFolderMoves()
    {
        QFETCH(QString, outcome);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // Both folder paths end with a slash, as the stored key does; the host answers without it
        // (chopped(1) below), and the label and stored value must still show it.
        const QString oldFolder = tmp.path() + "/old/";
        const QString newFolder = tmp.path() + "/new/";
        QVERIFY(QDir().mkpath(oldFolder));
        // A complete file and a partial one whose index records no size.
        const QString whole = CacheFixture::name(1, "mp3");
        // The partial file's index entry records size 0, while the whole file's entry records its
        // 70000 bytes.
        const QString partial = CacheFixture::name(2, "mp3") + ".vrtzpart";
        const QByteArray wholeBytes(70000, 'a'), partialBytes(3000, 'b');
        QVERIFY(writeFile(oldFolder + whole, wholeBytes));
        QVERIFY(writeFile(oldFolder + partial, partialBytes));
        QVERIFY(writeFile(oldFolder + "cache.cfg", "2\n" + CacheFixture::entry(1, "mp3", 100, 70000) +
                                                       CacheFixture::entry(2, "mp3", 200, 0)));
        conf0->set("player", "cache-directory", oldFolder);
        QVERIFY(QDir().mkpath(newFolder));
        // A volume without room for the cache: the move fails.
        auto* info = dynamic_cast<Platform::FakeSystemInfo*>(Platform::systemInfo());
        // 1000 free bytes are fewer than the 73000 bytes of the two files, so the move must be
        // refused.
        if (outcome == "failed")
            info->freeBytes = 1000;
        // Loads the stored old folder into the controls before the window is shown.
        window->updateUI();
        open();

        host->folderAnswer = outcome == "same" ? oldFolder.chopped(1) : newFolder.chopped(1);
        control<QToolButton>("chooseFolderButton")->click();
        // The folder dialog must start at the folder in use, once.
        QCOMPARE(host->folderStarts, QStringList{oldFolder});
        auto* label = control<ElidingLabel>("cacheDirectoryLabel");
        QCOMPARE(label->text(), QDir::toNativeSeparators(outcome == "same" ? oldFolder : newFolder));

        // Nothing leaves the old folder before its copy is whole.
        QStringList early;
        // Called after each file moves: any file already gone from the old folder must have its
        // full size in the new one, otherwise its name goes to early.
        PlayerCacheCopyThread::setFileMovedHook([&](PlayerCacheCopyThread*, int) {
            for (const QString& name : {whole, partial}) {
                if (!QFileInfo::exists(oldFolder + name)) {
                    const qint64 size = QFileInfo(newFolder + name).size();
                    if (size != (name == whole ? wholeBytes.size() : partialBytes.size()))
                        early << name;
                }
            }
        });

        bool asked = false;
        QString refusal;
        // For every outcome but "same", the move question gets Yes, or No for "no". For "failed",
        // a second answer is armed inside the first callback, so the refusal box is expected only
        // after the question, and its text is kept.
        if (outcome != "same") {
            ModalBox::answer(outcome == "no" ? QDialogButtonBox::No : QDialogButtonBox::Yes, [&](QDialog*) {
                asked = true;
                if (outcome == "failed")
                    ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
                        if (auto* mb = qobject_cast<BMessageBox*>(box))
                            refusal = mb->text();
                    });
            });
        }
        // On success the progress dialog waits in its Finished state until OK is pressed, so the
        // test closes it.
        if (outcome == "moved")
            whenDialogIn(CopyProgressDialog::Finished, [](CopyProgressDialog* d) {
                d->buttonBox()->button(QDialogButtonBox::Ok)->click();
            });
        save();
        QTRY_VERIFY(!window->isVisible());
        // Only a changed folder asks the question; "same" must save without a box.
        QCOMPARE(asked, outcome != "same");
        QVERIFY2(early.isEmpty(), qPrintable(early.join(' ')));

        const QString stored = conf0->getString("player", "cache-directory", QString());
        // A finished move stores the new folder and leaves both files whole there and none in the
        // old folder; every other outcome keeps the stored folder and the old files unchanged.
        if (outcome == "moved") {
            QCOMPARE(stored, newFolder);
            QCOMPARE(readFile(newFolder + whole), wholeBytes);
            QCOMPARE(readFile(newFolder + partial), partialBytes);
            QVERIFY(!QFileInfo::exists(oldFolder + whole));
            QVERIFY(!QFileInfo::exists(oldFolder + partial));
        } else {
            QCOMPARE(stored, oldFolder);
            QCOMPARE(readFile(oldFolder + whole), wholeBytes);
            QCOMPARE(readFile(oldFolder + partial), partialBytes);
        }
        if (outcome == "failed") {
            // Free space goes back to 2^40 so later tests can move the cache; the refusal must
            // name the lack of space, and the label goes back to the old folder.
            info->freeBytes = quint64(1) << 40;
            QVERIFY2(refusal.contains("enough space"), qPrintable(refusal));
            QCOMPARE(label->text(), QDir::toNativeSeparators(oldFolder));
        }
        if (outcome == "no") {
            // The label keeps the choice until the controls load again.
            QCOMPARE(label->text(), QDir::toNativeSeparators(newFolder));
            window->updateUI();
            QCOMPARE(label->text(), QDir::toNativeSeparators(oldFolder));
        }
    }

    // A folder is taken for the cache only where the client can create and
    // write a file and no one else may write; otherwise the user is told
    // and the cache stays where it is.
    void cacheFolderRefused_data()
    {
        // kind is how the chosen folder is prepared; reason is the text the refusal must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("cannot be written") << "unwritable" << "cannot create";
        QTest::newRow("others may write") << "world" << "other users may write";
        QTest::newRow("another group may write") << "group" << "other users may write";
        QTest::newRow("shared, with the sticky bit") << "sticky" << "other users may write";
        // clang-format on
    }

    void cacheFolderRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString oldFolder = tmp.path() + "/old/";
        QString folder = tmp.path() + "/chosen";
        QVERIFY(QDir().mkpath(oldFolder));
        QVERIFY(QDir().mkpath(folder));
        // POSIX calls take the folder as encoded file-system bytes.
        const QByteArray path = QFile::encodeName(folder);
        if (kind == "unwritable") {
            // Administrator rights write anywhere but in the kernel's folders.
            if (::geteuid() == 0)
                folder = "/proc";
            else
                QCOMPARE(::chmod(path.constData(), 0555), 0);
        } else if (kind == "world") {
            QCOMPARE(::chmod(path.constData(), 0777), 0);
        } else if (kind == "sticky") {
            // 01777 adds the sticky bit to a folder everyone may write, and the folder must still
            // be refused for it.
            QCOMPARE(::chmod(path.constData(), 01777), 0);
        } else if (kind == "group") {
            // A group of others: only administrator rights give a folder one.
            if (::geteuid() != 0)
                QSKIP("needs administrator rights to give the folder another group");
            // An owner of -1 leaves the owner unchanged; only the group is set, and 0770 then lets
            // that group write.
            QCOMPARE(::chown(path.constData(), uid_t(-1), gid_t(65534)), 0);
            QCOMPARE(::chmod(path.constData(), 0770), 0);
        }
        conf0->set("player", "cache-directory", oldFolder);
        open();
        auto* label = control<ElidingLabel>("cacheDirectoryLabel");
        QCOMPARE(label->text(), QDir::toNativeSeparators(oldFolder));

        host->folderAnswer = folder;
        QString message;
        // The message box is accepted and its text kept; both the reason and the folder, in native
        // separators, must appear in it.
        ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
            if (auto* mb = qobject_cast<BMessageBox*>(box))
                message = mb->text();
        });
        control<QToolButton>("chooseFolderButton")->click();
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(message.contains(QDir::toNativeSeparators(folder)), qPrintable(message));
        // A refused folder leaves the label at the folder in use.
        QCOMPARE(label->text(), QDir::toNativeSeparators(oldFolder));
        // Nothing is left behind in the folder.
        if (kind != "unwritable")
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());

        // Save moves nothing and asks nothing.
        saveAsksNothing();
        QCOMPARE(conf0->getString("player", "cache-directory", QString()), oldFolder);
        ::chmod(path.constData(), 0700);
    }

    // The player put the default cache folder back while the window was
    // closed: opened again, it shows the folder in use, and a Save without
    // a change asks to move nothing.
    void cacheFolderRestoredElsewhere()
    {
        // First the controls show a stored folder; then the key is removed with the window closed.
        QTemporaryDir tmp;
        const QString oldFolder = tmp.path() + "/old/";
        QVERIFY(QDir().mkpath(oldFolder));
        conf0->set("player", "cache-directory", oldFolder);
        window->updateUI();
        auto* label = control<ElidingLabel>("cacheDirectoryLabel");
        QCOMPARE(label->text(), QDir::toNativeSeparators(oldFolder));

        conf0->remove("player", "cache-directory");
        open();
        // Opening the window again shows the default cache folder, cachelocation + "player/",
        // instead of the old folder.
        QCOMPARE(label->text(),
                 QDir::toNativeSeparators(BaseApplication::cachelocation + QStringLiteral("player/")));
        // Nothing changed, so Save must not ask about a move or write the key back.
        saveAsksNothing();
        QVERIFY(!conf0->hasVariable("player", "cache-directory"));
    }

    // --- The upload connection test ------------------------------------------

    void uploadTestBounds_data()
    {
        // stored is the saved period and seconds the one used; sndbuf is the saved buffer setting
        // and bytes the one applied. The rows show both clamped: 0, 3 and -7 give 5 seconds, 9000
        // gives 7200; 2 and -1 give 4096 bytes, 5 gives 5*1024 = 5120, 100 gives 65536.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("sndbuf");
        QTest::addColumn<int>("bytes");
        QTest::newRow("0") << 0 << 5 << 2 << 4096;
        QTest::newRow("3") << 3 << 5 << 4 << 4096;
        QTest::newRow("5") << 5 << 5 << 5 << 5120;
        QTest::newRow("6") << 6 << 6 << 16 << 16384;
        QTest::newRow("negative") << -7 << 5 << -1 << 4096;
        QTest::newRow("9000") << 9000 << 7200 << 100 << 65536;
    }

    void uploadTestBounds()
    {
        QFETCH(int, stored);
        QFETCH(int, seconds);
        QFETCH(int, sndbuf);
        QFETCH(int, bytes);
        QCOMPARE(SettingsWindow::uploadTestPeriod(stored), seconds);
        QCOMPARE(SettingsWindow::uploadTestSendBuffer(sndbuf), bytes);

        // The running test takes both from the settings.
        Sink sink;
        QVERIFY(sink.isListening());
        conf0->set("debug", "upload-connection-test-port", int(sink.serverPort()));
        conf0->set("debug", "upload-connection-test-period", stored);
        conf0->set("network", "directnetworkreply-so_sndbuf", sndbuf);
        window->updateUI();
        control<QPushButton>("debugUploadConnectionTestLo")->click();
        QVERIFY(testSocket());
        // startTime is set only once the test has started, so waiting for it ensures the timer and
        // socket options are in place.
        QTRY_VERIFY(testSocket()->property("startTime").isValid());
        auto* period = testSocket()->findChild<QTimer*>(QStringLiteral("uploadTestPeriod"));
        QVERIFY(period);
        // The period timer is a child of the socket, named uploadTestPeriod, with its interval in
        // milliseconds: 5 seconds gives 5000.
        QCOMPARE(period->interval(), seconds * 1000);
        int actual = 0;
        socklen_t length = sizeof actual;
        QCOMPARE(::getsockopt(int(testSocket()->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &actual, &length),
                 0);
        // The system keeps room for its own bookkeeping: twice the request.
        QVERIFY2(actual >= bytes && actual <= 2 * bytes, qPrintable(QString::number(actual)));
        control<QPushButton>("debugUploadConnectionTestAbort")->click();
        // Aborting removes the socket, so the next row starts from no running test.
        QTRY_VERIFY(!testSocket());
    }

    // A whole test against a loopback sink: the buttons' states while it
    // runs, the queue bound, and the rate at its end.
    void uploadTestRuns()
    {
        Sink sink;
        QVERIFY(sink.isListening());
        // The S1413 button's host comes from this key, so the test connects to the loopback sink.
        conf0->set("debug", "upload-connection-test-host-s13", "127.0.0.1");
        conf0->set("debug", "upload-connection-test-port", int(sink.serverPort()));
        conf0->set("debug", "upload-connection-test-period", 5);
        window->updateUI();
        open();
        auto* abort = control<QPushButton>("debugUploadConnectionTestAbort");
        auto* box = control("debugUploadConnectionTestBox");
        auto* rate = control<QLabel>("debugUploadConnectionTestRate");
        auto* bar = control<QProgressBar>("debugUploadConnectionTestProgressBar");
        QVERIFY(!abort->isEnabled());

        // While the test runs, only abort is enabled and the box of host buttons is disabled.
        control<QPushButton>("debugUploadConnectionTestS1413")->click();
        QPointer<QTcpSocket> socket = testSocket();
        QVERIFY(socket);
        QCOMPARE(socket->peerName(), QStringLiteral("127.0.0.1"));
        QVERIFY(abort->isEnabled());
        QVERIFY(!box->isEnabled());
        // A second host button while it runs starts nothing.
        QMetaObject::invokeMethod(control<QPushButton>("debugUploadConnectionTestLo"), "click");
        QCOMPARE(testSocket(), socket.data());

        qint64 mostQueued = 0;
        // Records the largest write queue seen after each write; the QPointer check covers a
        // socket deleted between signals.
        connect(socket, &QTcpSocket::bytesWritten, this,
                [&] { mostQueued = qMax(mostQueued, socket ? socket->bytesToWrite() : 0); });
        // Waits for half the progress bar (or an early end), then for the end; with a 5-second
        // period, 30 seconds each leaves margin.
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 50 || !testSocket(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!testSocket(), 30000);
        QVERIFY(!abort->isEnabled());
        QVERIFY(box->isEnabled());
        // At the end the rate label replaces the progress bar, abort is disabled, and the host
        // buttons work again.
        QVERIFY(!rate->isHidden());
        QVERIFY(bar->isHidden());
        QVERIFY2(rate->text().endsWith(QLatin1String("B/s")), qPrintable(rate->text()));
        QVERIFY(mostQueued > 0);
        // The window never queues more than 131072 bytes at once, yet the sink must receive more
        // than that, so the data kept flowing past one full queue.
        QVERIFY2(mostQueued <= 131072, qPrintable(QString::number(mostQueued)));
        QTRY_VERIFY(sink.received > 131072);
    }

    // Abort twice, then start again at once: the second abort neither ends
    // the first test twice nor the next one.
    void uploadTestAbortsOnce()
    {
        Sink sink;
        conf0->set("debug", "upload-connection-test-port", int(sink.serverPort()));
        // A 60-second period keeps the test running until it is aborted.
        conf0->set("debug", "upload-connection-test-period", 60);
        window->updateUI();
        auto* lo = control<QPushButton>("debugUploadConnectionTestLo");
        auto* abort = control<QPushButton>("debugUploadConnectionTestAbort");
        lo->click();
        QTRY_VERIFY(testSocket() && testSocket()->property("startTime").isValid());
        QPointer<QTcpSocket> first = testSocket();
        // Waits for sent bytes so the rate after abort cannot read as zero.
        QTRY_VERIFY(first->property("bytes").toLongLong() > 0);
        // The second click comes while the first abort may still be ending the test; it must not
        // end it twice.
        abort->click();
        abort->click();
        QTRY_VERIFY(!testSocket());
        QVERIFY(!abort->isEnabled());
        const QString rate = control<QLabel>("debugUploadConnectionTestRate")->text();
        // The rate shows a non-zero figure in B/s.
        QVERIFY2(rate.endsWith(QLatin1String("B/s")) && !rate.startsWith(QLatin1String("0 ")),
                 qPrintable(rate));

        // Started again at once: a new socket that differs from the first, while the first socket
        // is then deleted.
        lo->click();
        QPointer<QTcpSocket> second = testSocket();
        QVERIFY(second && second != first);
        QTRY_VERIFY(second->property("startTime").isValid());
        QTRY_VERIFY(!first);
        // Deleting the first socket must not clear the running test, which is still the second
        // one.
        QCOMPARE(testSocket(), second.data());
        QVERIFY(abort->isEnabled());
        abort->click();
        QTRY_VERIFY(!testSocket());
    }

    void uploadTestUnreachable()
    {
        // The server listens only within the block, so the port was just free and nothing listens
        // on it once the block ends; a connection attempt there is refused.
        quint16 port = 0;
        {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        }
        conf0->set("debug", "upload-connection-test-port", int(port));
        window->updateUI();
        control<QPushButton>("debugUploadConnectionTestLo")->click();
        QTRY_VERIFY(!testSocket());
        const QString rate = control<QLabel>("debugUploadConnectionTestRate")->text();
        // A failed test reports "Failed:" and the refusal in the rate label and enables the host
        // buttons again.
        QVERIFY2(rate.startsWith(QLatin1String("Failed:")), qPrintable(rate));
        QVERIFY2(rate.contains(QLatin1String("refused"), Qt::CaseInsensitive), qPrintable(rate));
        QVERIFY(control<QWidget>("debugUploadConnectionTestBox")->isEnabled());
    }

    // The host buttons take their hosts from the settings.
    void uploadTestHostsFromSettings()
    {
        // Without a stored key, the Fr button's host property comes from the defaults file.
        QCOMPARE(control("debugUploadConnectionTestFr")->property("host").toString(),
                 conf0->getDefaultVariable("debug", "upload-connection-test-host-fr").toString());
        // A stored host reaches the button only once updateUI loads the controls again.
        conf0->set("debug", "upload-connection-test-host-fr", "127.0.0.2");
        window->updateUI();
        QCOMPARE(control("debugUploadConnectionTestFr")->property("host").toString(),
                 QStringLiteral("127.0.0.2"));
    }

    // --- Widget spy ----------------------------------------------------------

    void spyShowsNoSecret()
    {
        // A secret in the password field must show up in none of the spy's output lines.
        control<QLineEdit>("proxyPassword")->setText(QStringLiteral("pa55-w0rd-s3cret"));
        control<QLineEdit>("proxyUsername")->setText(QStringLiteral("someone"));
        messages.clear();
        // Messages are captured only during the two spyWidget calls; the earlier handler is put
        // back right after.
        previousHandler = qInstallMessageHandler(captureMessages);
        window->spyWidget(window.get());
        window->spyWidget(control("proxyPassword"));
        qInstallMessageHandler(previousHandler);
        // The spy shows the name, the parent name and a geometry containing a comma for the last
        // spied widget.
        QCOMPARE(control<QLineEdit>("spyWidgetName")->text(), QStringLiteral("proxyPassword"));
        QVERIFY(!control<QLineEdit>("spyWidgetParentName")->text().isEmpty());
        QVERIFY(control<QLineEdit>("spyGeometry")->text().contains(QLatin1Char(',')));
        // The window's widgets are listed, by name and class only.
        QVERIFY(messages.join(QLatin1Char('\n')).contains(QLatin1String("proxyPassword")));
        for (const QString& line : qAsConst(messages))
            QVERIFY2(!line.contains(QLatin1String("pa55-w0rd-s3cret")), qPrintable(line));
        // Spying on nothing clears the name field and disables the border control.
        window->spyWidget();
        QVERIFY(control<QLineEdit>("spyWidgetName")->text().isEmpty());
        QVERIFY(!control("spyBorder")->isEnabled());
    }

    // --- Factory reset and the redirect ------------------------------------

    void factoryReset_data()
    {
        // users and queues are the states the test sets in the confirmation's two boxes; working
        // makes the host report running transfers; first and second are the answers to the two
        // boxes (0 for none); called is whether the reset must reach the host.
        QTest::addColumn<bool>("users");
        QTest::addColumn<bool>("queues");
        QTest::addColumn<bool>("working");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("called");
        // Answers are stored as int in the data columns and cast back to StandardButton when
        // armed.
        const int yes = QDialogButtonBox::Yes, no = QDialogButtonBox::No;
        QTest::newRow("both off") << false << false << false << yes << 0 << true;
        QTest::newRow("accounts too") << true << false << false << yes << 0 << true;
        QTest::newRow("queues too") << false << true << false << yes << 0 << true;
        QTest::newRow("answered No") << true << true << false << no << 0 << false;
        QTest::newRow("transfers, queues kept") << false << false << true << yes << yes << true;
        QTest::newRow("transfers, queues deleted") << false << true << true << yes << yes << true;
        QTest::newRow("transfers, then No") << false << true << true << yes << no << false;
    }

    void factoryReset()
    {
        QFETCH(bool, users);
        QFETCH(bool, queues);
        QFETCH(bool, working);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, called);
        // With transfers running, a second box asks again after the first one is confirmed.
        host->working = working;
        open();
        QString secondText, firstText;
        bool boxesUnchecked = false;
        // The first box's callback keeps its text, checks that both delete boxes start off, sets
        // them from the row, and arms the answer to the second box only when the row has one.
        ModalBox::answer(QDialogButtonBox::StandardButton(first), [&](QDialog* box) {
            if (auto* b = qobject_cast<BMessageBox*>(box))
                firstText = b->text();
            auto* u = box->findChild<QCheckBox*>("factoryDeleteUsers");
            auto* q = box->findChild<QCheckBox*>("factoryDeleteQueues");
            boxesUnchecked = u && q && !u->isChecked() && !q->isChecked();
            if (u && q) {
                u->setChecked(users);
                q->setChecked(queues);
            }
            if (second)
                ModalBox::answer(QDialogButtonBox::StandardButton(second), [&](QDialog* box2) {
                    if (auto* b = qobject_cast<BMessageBox*>(box2))
                        secondText = b->text();
                });
        });
        control<QPushButton>("factorySettings")->click();
        QVERIFY(boxesUnchecked);
        // What the reset brings beyond this window is said before it is
        // confirmed: the shipped defaults start the program with the system.
        QVERIFY2(firstText.contains("will then start automatically after system boot"),
                 qPrintable(firstText));
        if (second) {
            // The second box must say whether the queues are deleted or kept, as set in the first
            // box.
            QVERIFY(secondText.contains(queues ? QLatin1String("queues will be deleted")
                                               : QLatin1String("queues are kept")));
        }
        // A confirmed reset calls the host exactly once with the two choices and closes the
        // window; a No leaves the host uncalled and the window open.
        if (called) {
            QCOMPARE(host->factoryCalls, (QList<QPair<bool, bool>>{qMakePair(users, queues)}));
            QVERIFY(!window->isVisible());
        } else {
            QVERIFY(host->factoryCalls.isEmpty());
            QVERIFY(window->isVisible());
        }
    }

    void redirectReset()
    {
        // The redirect is stored on with loopback addresses, then loaded into the controls.
        conf0->set("proto-wekiv", "webservice-redirect", true);
        conf0->set("proto-wekiv", "webservice-main", "127.0.0.1:9");
        conf0->set("proto-wekiv", "webservice-session", "127.0.0.1:10");
        window->updateUI();
        open();
        QCOMPARE(control<QLineEdit>("webServiceMain")->text(), QStringLiteral("127.0.0.1:9"));
        // The reset removes the keys at once, not on Save, unchecks the group, and fills the
        // fields with what conf0 now returns for those keys.
        control<QPushButton>("webServiceRedirectReset")->click();
        QVERIFY(!conf0->hasVariable("proto-wekiv", "webservice-main"));
        QVERIFY(!conf0->hasVariable("proto-wekiv", "webservice-redirect"));
        QVERIFY(!control<QGroupBox>("webServiceRedirect")->isChecked());
        QCOMPARE(control<QLineEdit>("webServiceMain")->text(),
                 conf0->getString("proto-wekiv", "webservice-main", QString()));
        QCOMPARE(control<QLineEdit>("webServiceSession")->text(),
                 conf0->getString("proto-wekiv", "webservice-session", QString()));
        // Cancel brings the old values back.
        window->close();
        QCOMPARE(conf0->getString("proto-wekiv", "webservice-main", QString()),
                 QStringLiteral("127.0.0.1:9"));
        QCOMPARE(control<QLineEdit>("webServiceMain")->text(), QStringLiteral("127.0.0.1:9"));
    }

    // --- Transparency --------------------------------------------------------

    void transparency_data()
    {
        // action is "<control> <value>"; opacities lists the host's expected reports as "<target>
        // <opacity>"; stored lists the expected keys as "<section>/<key> <value>".
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("opacities");
        QTest::addColumn<QStringList>("stored");
        // clang-format off
        QTest::newRow("panel 40, windows apart") << "panelOpacity 40" << QStringList{"modules 1", "panel 0.4"} << QStringList{"panel/opacity 40", "modules/opacity 40"};
        QTest::newRow("mascot off") << "animationTransparent 0" << QStringList{"animation 1"} << QStringList{"animation/transparent false"};
        // Switching the windows on gives them the panel's stored 70, reported as 0.7.
        QTest::newRow("windows on") << "panelApplyToWindows 1" << QStringList{"modules 0.7"} << QStringList{"modules/transparent true"};
        QTest::newRow("panel off") << "panelTransparent 0" << QStringList{"panel 1"} << QStringList{"panel/transparent false"};
        QTest::newRow("mascot 30") << "animationOpacity 30" << QStringList{"animation 0.3"} << QStringList{"animation/opacity 30"};
        // clang-format on
    }

    void transparency()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, opacities);
        QFETCH(QStringList, stored);
        // Every row starts from the panel transparent at 70, the module windows not transparent,
        // and the mascot transparent at 80.
        conf0->set("panel", "transparent", true);
        conf0->set("panel", "opacity", 70);
        conf0->set("modules", "transparent", false);
        conf0->set("animation", "transparent", true);
        conf0->set("animation", "opacity", 80);
        window->updateUI();
        open();
        // The reports from loading are cleared, so only the action's reports are compared.
        host->opacities.clear();

        const QString name = action.section(' ', 0, 0);
        const int value = action.section(' ', 1, 1).toInt();
        // A spin box takes the number; any other control is a check box, on for a non-zero value.
        if (auto* spin = window->findChild<QSpinBox*>(name))
            spin->setValue(value);
        else
            control<QCheckBox>(name)->setChecked(value != 0);
        QCOMPARE(host->opacities, opacities);
        // Each expected key is read back and compared as text, e.g. "panel/opacity 40" reads key
        // opacity of section panel and expects "40".
        for (const QString& entry : stored) {
            const QString key = entry.section(' ', 0, 0);
            QCOMPARE(conf0->getVariable(key.section('/', 0, 0), key.section('/', 1, 1)).toString(),
                     entry.section(' ', 1, 1));
        }
    }

    // Loading the controls shows the stored opacities without writing keys.
    void transparencyLoadWritesNothing()
    {
        // Loading a stored 40 reports 0.4 to the host but must not write the keys the loading does
        // not come from.
        conf0->set("panel", "opacity", 40);
        conf0->set("panel", "transparent", true);
        window->updateUI();
        QVERIFY(host->opacities.contains(QStringLiteral("panel 0.4")));
        QVERIFY(!conf0->hasVariable("animation", "opacity"));
        QVERIFY(!conf0->hasVariable("modules", "transparent"));
    }
};

APPBASE_TEST_MAIN(TestSettingsTools, BaseApplication)

#include "tst_settingstools.moc"
