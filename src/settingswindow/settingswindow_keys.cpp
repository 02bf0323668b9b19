// Moving every setting between the user settings and its control.
#include "settingswindow.h"

#include "ui_settingswindow.h"

#include "baseapplication.h"
#include "bdesktop.h"
#include "bloginform.h"
#include "inifile.h"
#include "settingshost.h"

#include <QComboBox>
#include <QDir>
#include <QSize>

namespace {

IniFile::Ini* conf()
{
    return conf0 ? conf0 : &__noConf0;
}

// Removes a key without leaving an empty section behind (which would make
// the settings differ from their snapshot).
void removeKey(const QString& section, const QString& key)
{
    if (conf()->hasVariable(section, key))
        conf()->remove(section, key);
}

// Stores the value only where it differs from the compiled-in default, so
// that the user's file holds a section only while it means something.
void setOrRemoveDefault(const QString& section, const QString& key, const QVariant& value)
{
    const QVariant def = conf()->getDefaultVariable(section, key);
    if (value == def) {
        removeKey(section, key);
        return;
    }
    if (value.type() == QVariant::String && value.toString().isEmpty() && def.toString().isEmpty()) {
        removeKey(section, key);
        return;
    }
    conf()->set(section, key, value);
}

// Minutes between update checks and the combo entry that shows them.
int updatePeriodEntry(int minutes)
{
    if (minutes <= 0)
        return 3;
    if (minutes <= 180)
        return 1;
    if (minutes <= 720)
        return 2;
    return 0;
}

int updatePeriodMinutes(int entry)
{
    static const int minutes[] = {1440, 60, 360, 0};
    return entry >= 0 && entry < 4 ? minutes[entry] : 0;
}

// A buffer size in KiB and the first entry of the combo that holds it.
int bufferEntry(int value, std::initializer_list<int> limits)
{
    int entry = 0;
    for (int limit : limits) {
        if (value <= limit)
            return entry;
        ++entry;
    }
    return entry;
}

const qint64 gibibyte = Q_INT64_C(1073741824);

// The program's own texts are English: that language is always there to
// choose. The entry shown is the translation in use, or English where none
// is (a system language without a translation), never merely the first;
// loading shows it and switches nothing.
void fillBuiltInLanguage(QComboBox* box)
{
    const QString english = QStringLiteral("en");
    if (box->findData(english) < 0)
        box->insertItem(0, QStringLiteral("English"), english);
    BaseApplication* app = BaseApplication::instance();
    int current = box->findData(app->locale());
    if (current < 0 && app->translationLocaleCode().isEmpty())
        current = box->findData(english);
    box->setCurrentIndex(current);
}

} // namespace

// A key the user's file does not hold stays out of it while its control
// still shows what was loaded: the file keeps only what the user chose, and
// a Save without a change finds nothing to write.
void SettingsWindow::store(const char* section, const char* key, const QVariant& value)
{
    store(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

void SettingsWindow::store(const QString& s, const QString& k, const QVariant& value)
{
    const QString id = s + QLatin1Char('/') + k;
    if (_collecting) {
        _loaded.insert(id, value);
        return;
    }
    if (!conf()->hasVariable(s, k) && _loaded.contains(id) && _loaded.value(id) == value)
        return;
    if (value.isValid())
        conf()->set(s, k, value);
    else
        removeKey(s, k);
}

void SettingsWindow::reloadSettings()
{
    Ui_settingsWindow& f = *ui;
    const IniFile::Ini* c = conf();
    BWindow* panel = _host->panelWindow();

    disconnect(_setImmediatelyPanel);
    disconnect(_setImmediatelyAnimation);

    // General page, tab Main.
    f.advancedSettings->setChecked(c->getBool("application", "advanced-settings", false));
    advancedToggle(f.advancedSettings->isChecked());
    f.loginForm->reloadSettings();
    if (c->getBool("login", "auto-login", true))
        f.useLastActiveAccount->setChecked(true);
    else
        f.alwaysDisplayLoginWindow->setChecked(true);
    f.autostart->setChecked(c->getBool(BDesktop::settingsGroup, BDesktop::autostartKey, false));
    BDesktop::setAutostartEnabled(f.autostart->isChecked());
    f.updateEnabled->setChecked(c->getBool("repository", "updater", true));
    f.updatePeriod->setEnabled(f.updateEnabled->isChecked());
    f.updatePeriod->setCurrentIndex(updatePeriodEntry(c->getInt("repository", "updater-period", 0)));

    // Tab Messages: the installed translations and the language the
    // program is written in; the row shows only where there is a choice.
    {
        const QSignalBlocker block(f.languageList);
        BaseApplication::instance()->fillByLocaleList(f.languageList);
        fillBuiltInLanguage(f.languageList);
    }
    const bool languages = f.languageList->count() >= 2;
    f.languageList->setEnabled(languages);
    f.languageList->setVisible(languages);
    f.languageListLabel->setVisible(languages);
    f.showTutorial->setChecked(c->getBool("tutorial", "show-page-welcome", true));
    f.showHelpTooltips->setChecked(c->getBool("tutorial", "show-group-module", true));
    f.notifications->setChecked(c->getBool("notifications", "global", false));
    f.notificationsUploader->setChecked(c->getBool("notifications", "file-uploaded", false));
    f.notificationsPlayer->setChecked(c->getBool("notifications", "add-music-file", false));
    f.notificationsDownloader->setChecked(c->getBool("notifications", "file-downloaded", false));
    f.dontAskRemoveFinished->setChecked(c->getBool("general-settings", "dontask-remove-finished", false));
    f.dontAskRemovePlaylistItem->setChecked(c->getBool("player", "dontask-remove", false));

    // Tab Connection.
    f.proxy->setChecked(c->getBool("proxy", "enabled", false));
    f.proxyType->setCurrentIndex(c->getString("proxy", "type", QString()) == QLatin1String("socks5") ? 1 : 0);
    f.proxyHost->setText(c->getString("proxy", "host", QString()));
    f.proxyPort->setText(c->getString("proxy", "port", QString()));
    f.proxyUsername->setText(c->getString("proxy", "username", QString()));
    // Kept as Base64 of UTF-8: the network code reads it so.
    f.proxyPassword->setText(
        QString::fromUtf8(QByteArray::fromBase64(c->getByteArray("proxy", "password", QByteArray()))));
    f.debugUploadSoSndBuf->setCurrentIndex(
        bufferEntry(c->getInt("network", "directnetworkreply-so_sndbuf", 0), {8, 16, 32}));
    f.debugUploadWriteBuffer->setCurrentIndex(
        bufferEntry(c->getInt("network", "directnetworkreply-write-buffer", 0), {16, 32, 64}));
    if (c->getBool("proto-kiv", "direct-upload", false))
        f.debugUploadDirectConnect->setChecked(true);
    else
        f.debugUploadAccessManager->setChecked(true);
    const bool testing = uploadTestSocket() != nullptr;
    f.debugUploadConnectionTestProgressBar->setVisible(testing);
    f.debugUploadConnectionTestAbort->setEnabled(testing);
    f.debugUploadConnectionTestBox->setEnabled(!testing);
    loadUploadTestHosts();

    // Appearance page.
    f.panelAlwaysOnTop->setChecked(c->getBool("panel", "always-on-top", panel && panel->onTop()));
    f.modulesAlwaysOnTop->setChecked(
        c->getBool("panel", "modules-always-on-top-like-panel", panel && panel->onTop()));
    f.panelSticky->setChecked(c->getBool("panel", "sticky", panel && panel->sticky()));
    f.panelTransparent->setChecked(c->getBool("panel", "transparent", panel && panel->transparent()));
    f.panelOpacity->setValue(c->getInt("panel", "opacity", 100));
    f.panelDisableTransparentOnMouseOver->setChecked(
        c->getBool("panel", "disable-transparent-on-mouse-over", true));
    f.panelApplyToWindows->setChecked(c->getBool("modules", "transparent", false));
    f.animation->setChecked(c->getBool("animation", "enable", true));
    f.animationTransparent->setChecked(c->getBool("animation", "transparent", false));
    f.animationOpacity->setValue(c->getInt("animation", "opacity", 100));
    f.animationDisableTransparentOnMouseOver->setChecked(
        c->getBool("animation", "disable-transparent-on-mouse-over", true));
    // The installed skins are read when their page is first shown: reading
    // every skin file is the dearest part of loading.
    if (_skinsListed || f.stackedWidget->currentWidget() == f.appearancePage)
        listSkins();

    // Uploader page.
    f.uploaderAlwaysAskForFolder->setChecked(c->getBool("uploader", "always-ask-for-folder", false));
    f.uploadLimit->setChecked(c->getBool("uploader", "limit-upload-enabled", false));
    f.uploadLimitValue->setValue(c->getInt("uploader", "limit-upload-value", 32));
    f.uploadSlotsCount->setValue(c->getIntInBound("uploader", "available-slots", 1, 1,
                                                  c->getInt("uploader", "max-available-slots", 20)));
    f.uploaderReduceJpeg->setChecked(c->getBool("uploader", "reduce-jpeg", true));
    QSize jpeg = c->getSize("uploader", "reduce-jpeg-size", QSize(-1, -1));
    if (jpeg == QSize(0, 0))
        jpeg = QSize(1280, 1024);
    const int jpegEntry = f.uploaderJpegSize->findText(
        QStringLiteral("%1x%2").arg(jpeg.width()).arg(jpeg.height()), Qt::MatchExactly);
    if (jpegEntry >= 0)
        f.uploaderJpegSize->setCurrentIndex(jpegEntry);
    f.uploadedListLimit->setValue(c->getInt("uploader", "uploaded-list-limit", 100));
    f.uploaderListItemUrlClickable->setChecked(c->getBool("uploader", "list-item-url-clickable", false));
    const int format = f.uploaderScreenshotFormat->findText(
        c->getString("uploader", "screenshot-format", "JPG"), Qt::MatchExactly);
    if (format >= 0)
        f.uploaderScreenshotFormat->setCurrentIndex(format);
    const int quality = f.uploaderScreenshotQuality->findData(
        c->getString("uploader", "screenshot-quality", QString()), 2033, Qt::MatchExactly);
    f.uploaderScreenshotQuality->setCurrentIndex(quality >= 0 ? quality : 2);
    const QString conflict = c->getString("uploader", "folder-name-conflict", QString());
    f.uploaderFolderNameConflict->setCurrentIndex(conflict == QLatin1String("rename")  ? 1
                                                  : conflict == QLatin1String("merge") ? 2
                                                                                       : 0);

    // Player page.
    const qint64 cacheBytes = c->getQInt64("player", "max-cache-size", 10 * gibibyte);
    f.maxCacheSize->setValue(
        int(qBound<qint64>(f.maxCacheSize->minimum(), cacheBytes / gibibyte, f.maxCacheSize->maximum())));
    f.autoSetMusicPlayer->setChecked(c->getBool("player", "auto-set-music-player", false));
    f.cacheDirectoryLabel->setText(QDir::toNativeSeparators(c->getString(
        "player", "cache-directory", BaseApplication::cachelocation + QStringLiteral("player/"))));
    loadShortcuts();
    f.playerShortcutsGroupBox->setChecked(c->getBool("player", "global-shortcuts", true));

    // Downloader page.
    const int show = c->getInt("downloader", "show-value", 0);
    if (show == 2)
        f.dwShowSize->setChecked(true);
    else if (show == 1)
        f.dwShowExtensions->setChecked(true);
    else
        f.dwShowAlways->setChecked(true);
    f.dwShowExtensionsValue->setText(c->getString("downloader", "show-extensions", QString()));
    f.dwShowSizeValue->setValue(c->getInt("downloader", "show-size", 1));
    f.downloadLimit->setChecked(c->getBool("downloader", "limit-download-enabled", false));
    f.downloadLimitValue->setValue(c->getInt("downloader", "limit-download-value", 512));
    f.downloadSlotsCount->setValue(c->getIntInBound("downloader", "available-slots", 1, 5,
                                                    c->getInt("downloader", "max-available-slots", 20)));
    f.enableDownloadManager->setChecked(c->getBool("downloader", "enabled", true));
    f.forceDownload->setChecked(c->getBool("downloader", "force-download", true));
    f.forceDownloadSize->setValue(c->getInt("downloader", "force-download-size", 1));
    f.downloaderListItemUrlClickable->setChecked(c->getBool("downloader", "list-item-url-clickable", false));
    f.biChrome->setChecked(c->getBool("downloader", "chrome-integrated", false));
    f.biOpera->setChecked(c->getBool("downloader", "opera-integrated", false));
    f.biFirefox->setChecked(c->getBool("downloader", "firefox-integrated", false));
    f.biSafari->setChecked(c->getBool("downloader", "safari-integrated", false));
    f.sessionsCountPerDownload->setValue(
        c->getInt("downloader", "connection-count", c->getInt("downloader", "max-connection-count", 0)));

    // H4x0r page.
    f.quitOnPanelClose->setChecked(c->getBool("debug", "quit-on-panel-close", false));
    f.animationMenu->setChecked(c->getBool("minimenu", "enabled", false));
    f.webServiceRedirect->setChecked(c->getBool("proto-wekiv", "webservice-redirect", false));
    f.webServiceMain->setText(c->getString("proto-wekiv", "webservice-main", QString()));
    f.webServiceStorage->setText(c->getString("proto-wekiv", "webservice-storage", QString()));
    f.webServiceStorageHost->setText(c->getString("proto-wekiv", "webservice-storage-host", QString()));
    f.webServiceSession->setText(c->getString("proto-wekiv", "webservice-session", QString()));

    markProxyPort();

    _loaded.clear();
    _collecting = true;
    snapshotSettings();
    _collecting = false;

    _setImmediatelyPanel = connect(f.panelDisableTransparentOnMouseOver, &QCheckBox::toggled, this,
                                   &SettingsWindow::setImmediately, Qt::UniqueConnection);
    _setImmediatelyAnimation = connect(f.animationDisableTransparentOnMouseOver, &QCheckBox::toggled, this,
                                       &SettingsWindow::setImmediately, Qt::UniqueConnection);
}

void SettingsWindow::listSkins()
{
    Ui_settingsWindow& f = *ui;
    {
        const QSignalBlocker block(f.skinList);
        BaseApplication::instance()->fillBySkinInfoList(f.skinList);
    }
    _skinsListed = true;
    f.skinList->setEnabled(f.skinList->count() >= 2);
    if (f.skinList->count() >= 2 && f.skinList->currentIndex() >= 0)
        BaseApplication::instance()->setSkin(f.skinList->currentData().toString());
}

void SettingsWindow::snapshotSettings()
{
    Ui_settingsWindow& f = *ui;

    // General page.
    store("login", "auto-login", f.useLastActiveAccount->isChecked());
    // A form without any account has nothing to store.
    if (!_collecting && !(f.loginForm->accounts().isEmpty() && f.loginForm->login().isEmpty()))
        f.loginForm->writeSettings();
    store(BDesktop::settingsGroup, BDesktop::autostartKey, f.autostart->isChecked());
    store("repository", "updater", f.updateEnabled->isChecked());
    store("repository", "updater-period", updatePeriodMinutes(f.updatePeriod->currentIndex()));
    store("tutorial", "show-page-welcome", f.showTutorial->isChecked());
    store("tutorial", "show-group-module", f.showHelpTooltips->isChecked());
    store("notifications", "global", f.notifications->isChecked());
    store("notifications", "file-uploaded", f.notificationsUploader->isChecked());
    store("notifications", "add-music-file", f.notificationsPlayer->isChecked());
    // Written along with "add-music-file", never read: it follows the check.
    if (!_collecting &&
        conf()->getBool("notifications", "add-music-files", false) != f.notificationsPlayer->isChecked())
        conf()->set(QStringLiteral("notifications"), QStringLiteral("add-music-files"),
                    f.notificationsPlayer->isChecked());
    store("notifications", "file-downloaded", f.notificationsDownloader->isChecked());
    store("general-settings", "dontask-remove-finished", f.dontAskRemoveFinished->isChecked());
    store("proxy", "enabled", f.proxy->isChecked());
    store("proxy", "type",
          f.proxyType->currentIndex() == 1 ? QStringLiteral("socks5") : QStringLiteral("http"));
    store("proxy", "host", f.proxyHost->text());
    store("proxy", "port", f.proxyPort->text());
    store("proxy", "username", f.proxyUsername->text());
    store("proxy", "password", f.proxyPassword->text().toUtf8().toBase64());
    store("network", "directnetworkreply-so_sndbuf", f.debugUploadSoSndBuf->currentText().toInt());
    store("network", "directnetworkreply-write-buffer", f.debugUploadWriteBuffer->currentText().toInt());
    store("proto-kiv", "direct-upload", f.debugUploadDirectConnect->isChecked());

    // Appearance page.
    store("panel", "always-on-top", f.panelAlwaysOnTop->isChecked());
    if (_host->expertMode()) {
        store("panel", "modules-always-on-top-like-panel", f.modulesAlwaysOnTop->isChecked());
    } else if (!_collecting) {
        removeKey(QStringLiteral("panel"), QStringLiteral("modules-always-on-top-like-panel"));
    }
    if (!_collecting)
        reconnectModulesOnTop(conf()->getBool("panel", "modules-always-on-top-like-panel", false));
    store("panel", "sticky", f.panelSticky->isChecked());
    store("panel", "transparent", f.panelTransparent->isChecked());
    store("panel", "opacity", f.panelOpacity->value());
    store("panel", "disable-transparent-on-mouse-over", f.panelDisableTransparentOnMouseOver->isChecked());
    store("modules", "transparent", f.panelApplyToWindows->isChecked());
    store("animation", "enable", f.animation->isChecked());
    store("animation", "transparent", f.animationTransparent->isChecked());
    store("animation", "opacity", f.animationOpacity->value());
    store("animation", "disable-transparent-on-mouse-over",
          f.animationDisableTransparentOnMouseOver->isChecked());

    // Uploader page.
    store("uploader", "always-ask-for-folder", f.uploaderAlwaysAskForFolder->isChecked());
    store("uploader", "limit-upload-enabled", f.uploadLimit->isChecked());
    store("uploader", "limit-upload-value", f.uploadLimitValue->value());
    store("uploader", "available-slots", f.uploadSlotsCount->value());
    store("uploader", "reduce-jpeg", f.uploaderReduceJpeg->isChecked());
    const QString jpeg = f.uploaderJpegSize->currentText();
    if (!jpeg.isEmpty())
        store("uploader", "reduce-jpeg-size",
              QSize(jpeg.section(QLatin1Char('x'), 0, 0).toInt(),
                    jpeg.section(QLatin1Char('x'), 1, 1).toInt()));
    store("uploader", "uploaded-list-limit", f.uploadedListLimit->value());
    store("uploader", "list-item-url-clickable", f.uploaderListItemUrlClickable->isChecked());
    if (!f.uploaderScreenshotFormat->currentText().isEmpty())
        store("uploader", "screenshot-format", f.uploaderScreenshotFormat->currentText());
    // An entry without a key word removes the key.
    store("uploader", "screenshot-quality", f.uploaderScreenshotQuality->currentData(2033));
    static const char* const conflicts[] = {"ask", "rename", "merge"};
    const int conflict = f.uploaderFolderNameConflict->currentIndex();
    store("uploader", "folder-name-conflict",
          QString::fromLatin1(conflicts[conflict == 1 || conflict == 2 ? conflict : 0]));

    // Player page.
    store("player", "max-cache-size", qint64(f.maxCacheSize->value()) * gibibyte);
    store("player", "auto-set-music-player", f.autoSetMusicPlayer->isChecked());
    store("player", "global-shortcuts", f.shortcutsSimple->isChecked());
    store("player", "dontask-remove", f.dontAskRemovePlaylistItem->isChecked());
    storeShortcuts();

    // Downloader page.
    store("downloader", "show-value",
          f.dwShowExtensions->isChecked() ? 1
          : f.dwShowSize->isChecked()     ? 2
                                          : 0);
    store("downloader", "show-extensions", f.dwShowExtensionsValue->text());
    store("downloader", "show-size", f.dwShowSizeValue->value());
    store("downloader", "limit-download-enabled", f.downloadLimit->isChecked());
    store("downloader", "limit-download-value", f.downloadLimitValue->value());
    store("downloader", "available-slots", f.downloadSlotsCount->value());
    store("downloader", "enabled", f.enableDownloadManager->isChecked());
    store("downloader", "force-download", f.forceDownload->isChecked());
    store("downloader", "force-download-size", f.forceDownloadSize->value());
    store("downloader", "list-item-url-clickable", f.downloaderListItemUrlClickable->isChecked());
    store("downloader", "chrome-integrated", f.biChrome->isChecked());
    store("downloader", "opera-integrated", f.biOpera->isChecked());
    store("downloader", "firefox-integrated", f.biFirefox->isChecked());
    store("downloader", "safari-integrated", f.biSafari->isChecked());
    store("downloader", "connection-count", f.sessionsCountPerDownload->value());

    // H4x0r page.
    store("debug", "quit-on-panel-close", f.quitOnPanelClose->isChecked());
    store("minimenu", "enabled", f.animationMenu->isChecked());
    if (_collecting)
        return;
    const QString wekiv = QStringLiteral("proto-wekiv");
    setOrRemoveDefault(wekiv, QStringLiteral("webservice-redirect"), f.webServiceRedirect->isChecked());
    setOrRemoveDefault(wekiv, QStringLiteral("webservice-main"), f.webServiceMain->text());
    setOrRemoveDefault(wekiv, QStringLiteral("webservice-storage"), f.webServiceStorage->text());
    setOrRemoveDefault(wekiv, QStringLiteral("webservice-storage-host"), f.webServiceStorageHost->text());
    setOrRemoveDefault(wekiv, QStringLiteral("webservice-session"), f.webServiceSession->text());
}
