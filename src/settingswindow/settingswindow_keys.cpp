// Moving every setting between the user settings and its control.
#include "settingswindow.h"

#include "settings.h"
#include "ui_settingswindow.h"

#include "baseapplication.h"
#include "bdesktop.h"
#include "bloginform.h"
#include "settingshost.h"

#include <QComboBox>
#include <QDir>
#include <QSize>

namespace {

// Stores the value only where it differs from the default, so that the
// user's file holds a section only while it means something (a removal
// leaves no empty section behind).
template <typename T> void setOrRemoveDefault(const Settings::Key<T>& key, const T& value)
{
    // An equal value removes the entry instead of writing it, so the key reads back its default
    // and the user's file drops it; any other value is written as it is.
    if (value == key.defaultValue())
        key.remove();
    else
        key.set(value);
}

// Minutes between update checks and the combo entry that shows them.
int updatePeriodEntry(int minutes)
{
    // Rounds any stored period to the nearest combo entry at or above it. For example, 240 minutes
    // gives entry 2, which updatePeriodMinutes turns back into 360. A zero or negative period
    // gives entry 3, which stands for 0 minutes.
    if (minutes <= 0)
        return 3;
    if (minutes <= 180)
        return 1;
    if (minutes <= 720)
        return 2;
    return 0;
}

// Undoes updatePeriodEntry. An index outside 0..3, such as the -1 of a combo with no selection,
// gives 0 minutes.
int updatePeriodMinutes(int entry)
{
    // The indexes match the entries chosen by updatePeriodEntry: 0 is 1440, 1 is 60, 2 is 360 and
    // 3 is 0.
    static const int minutes[] = {1440, 60, 360, 0};
    return entry >= 0 && entry < 4 ? minutes[entry] : 0;
}

// A buffer size in KiB and the first entry of the combo that holds it.
int bufferEntry(int value, std::initializer_list<int> limits)
{
    // Returns the index of the first limit at or above the value, or the number of limits when the
    // value is above them all. With {8, 16, 32}, a value of 12 gives 1, 32 gives 2 and 100 gives
    // 3.
    int entry = 0;
    for (int limit : limits) {
        if (value <= limit)
            return entry;
        ++entry;
    }
    return entry;
}

// 2^30 bytes. The player cache is stored in bytes but shown in whole GiB.
const qint64 gibibyte = Q_INT64_C(1073741824);

// The program's own texts are English: that language is always there to
// choose. The entry shown is the translation in use, or English where none
// is (a system language without a translation), never merely the first;
// loading shows it and switches nothing.
void fillBuiltInLanguage(QComboBox* box)
{
    // English is added at the front only when the list from the application does not already hold
    // it, so reloading never adds it twice.
    const QString english = QStringLiteral("en");
    if (box->findData(english) < 0)
        box->insertItem(0, QStringLiteral("English"), english);
    BaseApplication* app = BaseApplication::instance();
    // When neither the locale in use is listed nor any translation is loaded, English is selected.
    // Otherwise a missing locale leaves index -1, which means no selection.
    int current = box->findData(app->locale());
    if (current < 0 && app->translationLocaleCode().isEmpty())
        current = box->findData(english);
    box->setCurrentIndex(current);
}

} // namespace

// A key the user's file does not hold stays out of it while its control
// still shows what was loaded: the file keeps only what the user chose, and
// a Save without a change finds nothing to write.
bool SettingsWindow::storeWanted(const QString& id, const QVariant& value, bool stored)
{
    // In collecting mode the value is only recorded as loaded, and nothing is written to the
    // settings.
    if (_collecting) {
        _loaded.insert(id, value);
        return false;
    }
    // Writes when the key is already in the user's file, when no loaded value was recorded for it,
    // or when the control now differs from what was loaded. For example, an opacity not in the
    // file that was loaded as 80 is skipped while the control still shows 80, and written once it
    // shows 70.
    return stored || !_loaded.contains(id) || _loaded.value(id) != value;
}

void SettingsWindow::reloadSettings()
{
    Ui_settingsWindow& f = *ui;
    // This may be null; the sticky default below depends on it.
    BWindow* panel = _host->panelWindow();

    // The two mouse-over checkboxes are cut loose while they are loaded, so that loading them does
    // not apply anything at once. They are connected again at the end, and the handles are kept
    // for the next reload.
    disconnect(_setImmediatelyPanel);
    disconnect(_setImmediatelyAnimation);

    // General page, tab Main.
    f.advancedSettings->setChecked(Settings::applicationAdvancedSettings.get());
    // setChecked emits toggled only on a change, so the advanced layout is applied directly to
    // match the loaded value.
    advancedToggle(f.advancedSettings->isChecked());
    f.loginForm->reloadSettings();
    if (Settings::loginAutoLogin.get())
        f.useLastActiveAccount->setChecked(true);
    else
        f.alwaysDisplayLoginWindow->setChecked(true);
    f.autostart->setChecked(Settings::applicationAutostart.get());
    // Loading also brings the system's autostart entry in line with the stored setting.
    BaseApplication::setAutostart(f.autostart->isChecked());
    f.updateEnabled->setChecked(Settings::repositoryUpdater.get());
    // The period can be chosen only while update checks are on.
    f.updatePeriod->setEnabled(f.updateEnabled->isChecked());
    f.updatePeriod->setCurrentIndex(updatePeriodEntry(Settings::repositoryUpdaterPeriod.get()));

    // Tab Messages: the installed translations and the language the
    // program is written in; the row shows only where there is a choice.
    {
        // Blocks signals while the list is refilled, so that clearing and refilling it sends no
        // change of selection.
        const QSignalBlocker block(f.languageList);
        BaseApplication::instance()->fillByLocaleList(f.languageList);
        fillBuiltInLanguage(f.languageList);
    }
    // English is always present, so two entries or more means a real choice; with one entry the
    // row is hidden.
    const bool languages = f.languageList->count() >= 2;
    f.languageList->setEnabled(languages);
    f.languageList->setVisible(languages);
    f.languageListLabel->setVisible(languages);
    f.showTutorial->setChecked(Settings::tutorialShowPage.arg(QStringLiteral("welcome")).get());
    f.showHelpTooltips->setChecked(Settings::tutorialShowGroup.arg(QStringLiteral("module")).get());
    f.notifications->setChecked(Settings::notificationsGlobal.get());
    f.notificationsUploader->setChecked(Settings::notificationsFileUploaded.get());
    f.notificationsPlayer->setChecked(Settings::notificationsAddMusicFile.get());
    f.notificationsDownloader->setChecked(Settings::notificationsFileDownloaded.get());
    f.dontAskRemoveFinished->setChecked(Settings::generalSettingsDontaskRemoveFinished.get());
    f.dontAskRemovePlaylistItem->setChecked(Settings::playerDontaskRemove.get());

    // Tab Connection.
    f.proxy->setChecked(Settings::proxyEnabled.get());
    // Any type other than "socks5" shows as entry 0, and a Save then writes "http".
    f.proxyType->setCurrentIndex(Settings::proxyType.get() == QLatin1String("socks5") ? 1 : 0);
    f.proxyHost->setText(Settings::proxyHost.get());
    f.proxyPort->setText(Settings::proxyPort.get());
    f.proxyUsername->setText(Settings::proxyUsername.get());
    // Kept as Base64 of UTF-8: the network code reads it so.
    f.proxyPassword->setText(
        QString::fromUtf8(QByteArray::fromBase64(Settings::proxyPassword.get().toLatin1())));
    // A Save stores the entry's text as a number, so a value between the limits rounds up. For
    // example, 20 shows as entry 2 and is saved back as that entry's number.
    f.debugUploadSoSndBuf->setCurrentIndex(
        bufferEntry(Settings::networkDirectnetworkreplySoSndbuf.get(), {8, 16, 32}));
    f.debugUploadWriteBuffer->setCurrentIndex(
        bufferEntry(Settings::networkDirectnetworkreplyWriteBuffer.get(), {16, 32, 64}));
    if (Settings::protoKivDirectUpload.get())
        f.debugUploadDirectConnect->setChecked(true);
    else
        f.debugUploadAccessManager->setChecked(true);
    // While a connection test runs, its progress bar is shown and only Abort can be used;
    // otherwise the test box can be used again.
    const bool testing = uploadTestSocket() != nullptr;
    f.debugUploadConnectionTestProgressBar->setVisible(testing);
    f.debugUploadConnectionTestAbort->setEnabled(testing);
    f.debugUploadConnectionTestBox->setEnabled(!testing);
    loadUploadTestHosts();

    // Appearance page.
    f.panelAlwaysOnTop->setChecked(Settings::panelAlwaysOnTop.get());
    f.modulesAlwaysOnTop->setChecked(Settings::panelModulesAlwaysOnTopLikePanel.get());
    // The argument is false when there is no panel window.
    f.panelSticky->setChecked(Settings::panelSticky.get(panel && panel->sticky()));
    f.panelTransparent->setChecked(Settings::panelTransparent.get());
    f.panelOpacity->setValue(Settings::panelOpacity.get());
    f.panelDisableTransparentOnMouseOver->setChecked(Settings::panelDisableTransparentOnMouseOver.get());
    f.panelApplyToWindows->setChecked(Settings::modulesTransparent.get());
    f.animation->setChecked(Settings::animationEnable.get());
    f.animationTransparent->setChecked(Settings::animationTransparent.get());
    f.animationOpacity->setValue(Settings::animationOpacity.get());
    f.animationDisableTransparentOnMouseOver->setChecked(
        Settings::animationDisableTransparentOnMouseOver.get());
    // The installed skins are read when their page is first shown: reading
    // every skin file is the dearest part of loading.
    if (_skinsListed || f.stackedWidget->currentWidget() == f.appearancePage)
        listSkins();

    // Uploader page.
    f.uploaderAlwaysAskForFolder->setChecked(Settings::uploaderAlwaysAskForFolder.get());
    f.uploadLimit->setChecked(Settings::uploaderLimitUploadEnabled.get());
    f.uploadLimitValue->setValue(Settings::uploaderLimitUploadValue.get());
    f.uploadSlotsCount->setValue(
        Settings::uploaderAvailableSlots.get(1, Settings::uploaderMaxAvailableSlots.get()));
    f.uploaderReduceJpeg->setChecked(Settings::uploaderReduceJpeg.get());
    QSize jpeg = Settings::uploaderReduceJpegSize.get();
    // A stored 0x0 size shows as 1280x1024.
    if (jpeg == QSize(0, 0))
        jpeg = QSize(1280, 1024);
    // Looks for the text "WxH". A size that is not listed leaves the combo's current entry as it
    // was.
    const int jpegEntry = f.uploaderJpegSize->findText(
        QStringLiteral("%1x%2").arg(jpeg.width()).arg(jpeg.height()), Qt::MatchExactly);
    if (jpegEntry >= 0)
        f.uploaderJpegSize->setCurrentIndex(jpegEntry);
    f.uploadedListLimit->setValue(Settings::uploaderUploadedListLimit.get());
    f.uploaderListItemUrlClickable->setChecked(Settings::uploaderListItemUrlClickable.get());
    const int format =
        f.uploaderScreenshotFormat->findText(Settings::uploaderScreenshotFormat.get(), Qt::MatchExactly);
    if (format >= 0)
        f.uploaderScreenshotFormat->setCurrentIndex(format);
    // Searches the entries' data under the same role that snapshotSettings reads with currentData.
    // With no match, entry 2 is selected.
    const int quality = f.uploaderScreenshotQuality->findData(Settings::uploaderScreenshotQuality.get(), 2033,
                                                              Qt::MatchExactly);
    f.uploaderScreenshotQuality->setCurrentIndex(quality >= 0 ? quality : 2);
    // "rename" gives 1 and "merge" gives 2; anything else gives 0, which a Save writes back as
    // "ask".
    const QString conflict = Settings::uploaderFolderNameConflict.get();
    f.uploaderFolderNameConflict->setCurrentIndex(conflict == QLatin1String("rename")  ? 1
                                                  : conflict == QLatin1String("merge") ? 2
                                                                                       : 0);

    // Player page.
    const qint64 cacheBytes = Settings::playerMaxCacheSize.get();
    // Bytes are shown as whole GiB, rounded down and clamped into the spin box's range. For
    // example, 1.5 GiB shows as 1.
    f.maxCacheSize->setValue(
        int(qBound<qint64>(f.maxCacheSize->minimum(), cacheBytes / gibibyte, f.maxCacheSize->maximum())));
    f.autoSetMusicPlayer->setChecked(Settings::playerAutoSetMusicPlayer.get());
    // Without a stored directory, "player/" under the application's cache location is shown, with
    // the platform's separators.
    f.cacheDirectoryLabel->setText(QDir::toNativeSeparators(
        Settings::playerCacheDirectory.get(BaseApplication::cachelocation + QStringLiteral("player/"))));
    loadShortcuts();
    f.playerShortcutsGroupBox->setChecked(Settings::playerGlobalShortcuts.get());

    // Downloader page.
    const int show = Settings::downloaderShowValue.get();
    // 2 selects size, 1 selects extensions, and any other value selects always. snapshotSettings
    // maps the choice back to these numbers.
    if (show == 2)
        f.dwShowSize->setChecked(true);
    else if (show == 1)
        f.dwShowExtensions->setChecked(true);
    else
        f.dwShowAlways->setChecked(true);
    f.dwShowExtensionsValue->setText(Settings::downloaderShowExtensions.get().toString());
    f.dwShowSizeValue->setValue(Settings::downloaderShowSize.get());
    f.downloadLimit->setChecked(Settings::downloaderLimitDownloadEnabled.get());
    f.downloadLimitValue->setValue(Settings::downloaderLimitDownloadValue.get());
    f.downloadSlotsCount->setValue(
        Settings::downloaderAvailableSlots.get(1, Settings::downloaderMaxAvailableSlots.get()));
    f.enableDownloadManager->setChecked(Settings::downloaderEnabled.get());
    f.forceDownload->setChecked(Settings::downloaderForceDownload.get());
    f.forceDownloadSize->setValue(Settings::downloaderForceDownloadSize.get());
    f.downloaderListItemUrlClickable->setChecked(Settings::downloaderListItemUrlClickable.get());
    f.biChrome->setChecked(Settings::downloaderChromeIntegrated.get());
    f.biOpera->setChecked(Settings::downloaderOperaIntegrated.get());
    f.biFirefox->setChecked(Settings::downloaderFirefoxIntegrated.get());
    f.biSafari->setChecked(Settings::downloaderSafariIntegrated.get());
    f.sessionsCountPerDownload->setValue(Settings::downloaderConnectionCount.get());

    // H4x0r page.
    f.quitOnPanelClose->setChecked(Settings::debugQuitOnPanelClose.get());
    f.animationMenu->setChecked(Settings::minimenuEnabled.get());
    f.webServiceRedirect->setChecked(Settings::protoWekivWebserviceRedirect.get());
    f.webServiceMain->setText(Settings::protoWekivWebserviceMain.get());
    f.webServiceStorage->setText(Settings::protoWekivWebserviceStorage.get());
    f.webServiceStorageHost->setText(Settings::protoWekivWebserviceStorageHost.get());
    f.webServiceSession->setText(Settings::protoWekivWebserviceSession.get());

    // This runs after the proxy fields are filled, so the port is judged on the loaded text.
    markProxyPort();

    // The loaded values are recorded only after every control is set and before the immediate
    // handlers come back. Clearing first drops values left from an earlier load.
    _loaded.clear();
    _collecting = true;
    snapshotSettings();
    _collecting = false;

    // Qt::UniqueConnection keeps a second connection from forming when a disconnect above found
    // nothing to cut.
    _setImmediatelyPanel = connect(f.panelDisableTransparentOnMouseOver, &QCheckBox::toggled, this,
                                   &SettingsWindow::setImmediately, Qt::UniqueConnection);
    _setImmediatelyAnimation = connect(f.animationDisableTransparentOnMouseOver, &QCheckBox::toggled, this,
                                       &SettingsWindow::setImmediately, Qt::UniqueConnection);
}

void SettingsWindow::listSkins()
{
    Ui_settingsWindow& f = *ui;
    {
        // Blocks signals during the refill, so that the combo's own change handling does not run
        // on each entry.
        const QSignalBlocker block(f.skinList);
        BaseApplication::instance()->fillBySkinInfoList(f.skinList);
    }
    _skinsListed = true;
    // The list can be used only when there are two skins or more. With a choice and a current
    // entry, that skin is applied at once.
    f.skinList->setEnabled(f.skinList->count() >= 2);
    if (f.skinList->count() >= 2 && f.skinList->currentIndex() >= 0)
        BaseApplication::instance()->setSkin(f.skinList->currentData().toString());
}

void SettingsWindow::snapshotSettings()
{
    Ui_settingsWindow& f = *ui;

    // General page.
    store(Settings::loginAutoLogin, f.useLastActiveAccount->isChecked());
    // A form without any account has nothing to store.
    if (!_collecting && !(f.loginForm->accounts().isEmpty() && f.loginForm->login().isEmpty()))
        f.loginForm->writeSettings();
    store(Settings::applicationAutostart, f.autostart->isChecked());
    store(Settings::repositoryUpdater, f.updateEnabled->isChecked());
    // An entry with no selection stores 0 minutes.
    store(Settings::repositoryUpdaterPeriod, updatePeriodMinutes(f.updatePeriod->currentIndex()));
    store(Settings::tutorialShowPage.arg(QStringLiteral("welcome")), f.showTutorial->isChecked());
    store(Settings::tutorialShowGroup.arg(QStringLiteral("module")), f.showHelpTooltips->isChecked());
    store(Settings::notificationsGlobal, f.notifications->isChecked());
    store(Settings::notificationsFileUploaded, f.notificationsUploader->isChecked());
    store(Settings::notificationsAddMusicFile, f.notificationsPlayer->isChecked());
    // Written along with "add-music-file", never read: it follows the check.
    if (!_collecting && Settings::notificationsAddMusicFiles.get() != f.notificationsPlayer->isChecked())
        Settings::notificationsAddMusicFiles.set(f.notificationsPlayer->isChecked());
    store(Settings::notificationsFileDownloaded, f.notificationsDownloader->isChecked());
    store(Settings::generalSettingsDontaskRemoveFinished, f.dontAskRemoveFinished->isChecked());
    store(Settings::proxyEnabled, f.proxy->isChecked());
    // The index is stored as a word. Any index other than 1 gives "http".
    store(Settings::proxyType,
          f.proxyType->currentIndex() == 1 ? QStringLiteral("socks5") : QStringLiteral("http"));
    store(Settings::proxyHost, f.proxyHost->text());
    store(Settings::proxyPort, f.proxyPort->text());
    store(Settings::proxyUsername, f.proxyUsername->text());
    // Encoded the same way reloadSettings decodes it: UTF-8, then Base64.
    store(Settings::proxyPassword, f.proxyPassword->text().toUtf8().toBase64());
    // The entry text is read as a number; text that is not a number gives 0.
    store(Settings::networkDirectnetworkreplySoSndbuf, f.debugUploadSoSndBuf->currentText().toInt());
    store(Settings::networkDirectnetworkreplyWriteBuffer, f.debugUploadWriteBuffer->currentText().toInt());
    store(Settings::protoKivDirectUpload, f.debugUploadDirectConnect->isChecked());

    // Appearance page.
    store(Settings::panelAlwaysOnTop, f.panelAlwaysOnTop->isChecked());
    // Only expert mode keeps this choice. Otherwise a real Save removes the key, and collecting
    // records nothing for it.
    if (_host->expertMode()) {
        store(Settings::panelModulesAlwaysOnTopLikePanel, f.modulesAlwaysOnTop->isChecked());
    } else if (!_collecting) {
        Settings::panelModulesAlwaysOnTopLikePanel.remove();
    }
    // The window-on-top links are rebuilt from the value now held by the settings, after it was
    // stored or removed.
    if (!_collecting)
        reconnectModulesOnTop(Settings::panelModulesAlwaysOnTopLikePanel.get());
    store(Settings::panelSticky, f.panelSticky->isChecked());
    store(Settings::panelTransparent, f.panelTransparent->isChecked());
    store(Settings::panelOpacity, f.panelOpacity->value());
    store(Settings::panelDisableTransparentOnMouseOver, f.panelDisableTransparentOnMouseOver->isChecked());
    store(Settings::modulesTransparent, f.panelApplyToWindows->isChecked());
    store(Settings::animationEnable, f.animation->isChecked());
    store(Settings::animationTransparent, f.animationTransparent->isChecked());
    store(Settings::animationOpacity, f.animationOpacity->value());
    store(Settings::animationDisableTransparentOnMouseOver,
          f.animationDisableTransparentOnMouseOver->isChecked());

    // Uploader page.
    store(Settings::uploaderAlwaysAskForFolder, f.uploaderAlwaysAskForFolder->isChecked());
    store(Settings::uploaderLimitUploadEnabled, f.uploadLimit->isChecked());
    store(Settings::uploaderLimitUploadValue, f.uploadLimitValue->value());
    store(Settings::uploaderAvailableSlots, f.uploadSlotsCount->value());
    store(Settings::uploaderReduceJpeg, f.uploaderReduceJpeg->isChecked());
    // "1280x1024" splits at the x into 1280 and 1024. An empty combo stores nothing.
    const QString jpeg = f.uploaderJpegSize->currentText();
    if (!jpeg.isEmpty())
        store(Settings::uploaderReduceJpegSize, QSize(jpeg.section(QLatin1Char('x'), 0, 0).toInt(),
                                                      jpeg.section(QLatin1Char('x'), 1, 1).toInt()));
    store(Settings::uploaderUploadedListLimit, f.uploadedListLimit->value());
    store(Settings::uploaderListItemUrlClickable, f.uploaderListItemUrlClickable->isChecked());
    // A format combo with no text stores nothing, so the stored format stays.
    if (!f.uploaderScreenshotFormat->currentText().isEmpty())
        store(Settings::uploaderScreenshotFormat, f.uploaderScreenshotFormat->currentText());
    // An entry without a key word removes the key.
    store(Settings::uploaderScreenshotQuality, f.uploaderScreenshotQuality->currentData(2033));
    // An index outside 1..2, such as -1 with no selection, stores "ask".
    static const char* const conflicts[] = {"ask", "rename", "merge"};
    const int conflict = f.uploaderFolderNameConflict->currentIndex();
    store(Settings::uploaderFolderNameConflict,
          QString::fromLatin1(conflicts[conflict == 1 || conflict == 2 ? conflict : 0]));

    // Player page.
    store(Settings::playerMaxCacheSize, qint64(f.maxCacheSize->value()) * gibibyte);
    store(Settings::playerAutoSetMusicPlayer, f.autoSetMusicPlayer->isChecked());
    store(Settings::playerGlobalShortcuts, f.shortcutsSimple->isChecked());
    store(Settings::playerDontaskRemove, f.dontAskRemovePlaylistItem->isChecked());
    storeShortcuts();

    // Downloader page.
    store(Settings::downloaderShowValue, f.dwShowExtensions->isChecked() ? 1
                                         : f.dwShowSize->isChecked()     ? 2
                                                                         : 0);
    store(Settings::downloaderShowExtensions, f.dwShowExtensionsValue->text());
    store(Settings::downloaderShowSize, f.dwShowSizeValue->value());
    store(Settings::downloaderLimitDownloadEnabled, f.downloadLimit->isChecked());
    store(Settings::downloaderLimitDownloadValue, f.downloadLimitValue->value());
    store(Settings::downloaderAvailableSlots, f.downloadSlotsCount->value());
    store(Settings::downloaderEnabled, f.enableDownloadManager->isChecked());
    store(Settings::downloaderForceDownload, f.forceDownload->isChecked());
    store(Settings::downloaderForceDownloadSize, f.forceDownloadSize->value());
    store(Settings::downloaderListItemUrlClickable, f.downloaderListItemUrlClickable->isChecked());
    store(Settings::downloaderChromeIntegrated, f.biChrome->isChecked());
    store(Settings::downloaderOperaIntegrated, f.biOpera->isChecked());
    store(Settings::downloaderFirefoxIntegrated, f.biFirefox->isChecked());
    store(Settings::downloaderSafariIntegrated, f.biSafari->isChecked());
    store(Settings::downloaderConnectionCount, f.sessionsCountPerDownload->value());

    // H4x0r page.
    store(Settings::debugQuitOnPanelClose, f.quitOnPanelClose->isChecked());
    store(Settings::minimenuEnabled, f.animationMenu->isChecked());
    // The web-service keys are left out of collecting and of storeWanted. On each real Save they
    // are written, or removed when they match their defaults.
    if (_collecting)
        return;
    setOrRemoveDefault(Settings::protoWekivWebserviceRedirect, f.webServiceRedirect->isChecked());
    setOrRemoveDefault(Settings::protoWekivWebserviceMain, f.webServiceMain->text());
    setOrRemoveDefault(Settings::protoWekivWebserviceStorage, f.webServiceStorage->text());
    setOrRemoveDefault(Settings::protoWekivWebserviceStorageHost, f.webServiceStorageHost->text());
    setOrRemoveDefault(Settings::protoWekivWebserviceSession, f.webServiceSession->text());
}
