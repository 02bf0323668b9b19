// The uploader's toolbar, built from the skin's uploader configuration, its
// tools with their Shift and Ctrl variants and context menus, the window's
// texts and what a skin change redoes.
#include "uploaderwindow.h"

#include "bdebug.h"
#include "ibutton.h"
#include "inifile.h"
#include "modulehost.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "redact.h"
#include "settings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTabBar>

// Static, so one table serves every window; retranslate() clears and refills it with tool name to
// text, in the current language.
QHash<QString, QString> UploaderWindow::_toolButtonText;

namespace {

// The platform names of platform-bound toolbar items that this build takes.
bool isOwnPlatform(const QString& name)
{
#if defined(Q_OS_MACOS)
    // The part before the colon in a toolbar entry such as "MAC:settings" must name this build's
    // platform. On builds other than macOS and Linux, every entry with such a part is skipped.
    return name == QLatin1String("MAC");
#elif defined(Q_OS_LINUX)
    return name == QLatin1String("X11") || name == QLatin1String("LINUX");
#else
    Q_UNUSED(name)
    return false;
#endif
}

} // namespace

// Loaded on first use from the skin resource and owned by the window. reloadStylesEvent() clears
// and reloads this same object rather than making a new one.
IniFile::Ini* UploaderWindow::skinConf()
{
    if (!_skinConf)
        _skinConf = new IniFile::Ini(QStringLiteral(":/skin/uploader/conf.ini"), this);
    return _skinConf;
}

// Reads [toolbar] from the skin configuration. "align" decides where the outer stretches go: with
// "justify" (the default) there are none, "right" puts one before the tools, "left" puts one after
// them, and "center" puts one on each side.
void UploaderWindow::rebuildToolbar()
{
    IniFile::Ini* conf = skinConf();
    const QString align = conf->getString("toolbar", "align", QStringLiteral("justify"));

    // A widget cannot take a second layout while one is set. So the old layout is emptied, its
    // widgets and items are deleted, and then the layout itself is deleted before the new one is
    // made on toolBar.
    if (auto* old = qobject_cast<QBoxLayout*>(toolBar->layout())) {
        while (QLayoutItem* item = old->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                delete w;
            }
            delete item;
        }
        delete old;
    }

    auto* layout = new QHBoxLayout(toolBar);
    if (align == QLatin1String("right") || align == QLatin1String("center"))
        layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(_toolbarSpacing);

    // Tools are separated by spaces. For example, "hdd | -- X11:selection settings" gives a hdd
    // button, a separator picture, a stretch, a selection button on Linux only, and a settings
    // button.
    const QStringList tools = conf->getString("toolbar", "tools", QStringLiteral("hdd clipboard screenshot"))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The old buttons were deleted above, so any entries left here would point to deleted widgets.
    _toolButtons.clear();
    for (QString tool : tools) {
        const int colon = tool.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            if (!isOwnPlatform(tool.left(colon)))
                continue;
            tool = tool.mid(colon + 1);
        }
        if (tool == QLatin1String("|")) {
            auto* sep = new QLabel(toolBar);
            sep->setObjectName(QStringLiteral("toolbarSeparator"));
            sep->setPixmap(QPixmap(QStringLiteral(":/skin/uploader/toolbar-sep.png")));
            sep->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            layout->addWidget(sep);
        } else if (tool == QLatin1String("--")) {
            layout->addStretch(1);
        } else {
            // Any other name becomes a button. Its object name is the tool name, which later
            // decides what a click or a context menu does.
            newToolButton(tool);
        }
    }
    if (align == QLatin1String("left") || align == QLatin1String("center"))
        layout->addStretch(1);
}

// The button is made without a parent and added to toolBar's layout, which places it in toolBar.
// Only "settings" stays enabled when queuing is not possible now; every other tool follows
// isQueuingPossibleNow().
void UploaderWindow::newToolButton(const QString& name)
{
    auto* button = new IButton(QStringLiteral("uploader/toolbar-") + name, nullptr);
    button->setAutoSize(true);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolBar->layout()->addWidget(button);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QAbstractButton::clicked, this, &UploaderWindow::toolbarButtonClicked);
    _toolButtons.insert(name, button);
    const QString text = toolButtonText(name);
    button->setText(text);
    button->setToolTip(text);
    button->setEnabled(name == QLatin1String("settings") || isQueuingPossibleNow());
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, &UploaderWindow::toolbarMenu);
}

// Maps a tool name and the held keys to what it runs. Ctrl wins over Shift: "hdd" gives HddFiles,
// with Shift gives HddFolders, and with Ctrl gives HddFoldersAndFiles. Shift swaps the two
// screenshot kinds, so "screenshot-desktop" with Shift captures an area. A name matched by none
// leaves call as it was constructed.
UploaderWindow::ToolCall UploaderWindow::toolCall(const QString& tool, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    ToolCall call;
    if (tool == QLatin1String("hdd") || tool == QLatin1String("hdd-files")) {
        call.kind = ToolCall::Hdd;
        call.mode = ctrl ? HddFoldersAndFiles : shift ? HddFolders : HddFiles;
    } else if (tool == QLatin1String("hdd-folders")) {
        call.kind = ToolCall::Hdd;
        call.mode = ctrl ? HddFoldersAndFiles : HddFolders;
    } else if (tool == QLatin1String("clipboard")) {
        // For clipboard tools, mode holds the QClipboard::Mode; runToolCall() casts it back.
        call = {ToolCall::Clipboard, QClipboard::Clipboard};
    } else if (tool == QLatin1String("selection")) {
        call = {ToolCall::Clipboard, QClipboard::Selection};
    } else if (tool == QLatin1String("find_buffer")) {
        call = {ToolCall::Clipboard, QClipboard::FindBuffer};
    } else if (tool == QLatin1String("screenshot") || tool == QLatin1String("screenshot-area")) {
        call = {ToolCall::Screenshot, shift ? ScreenShotDesktop : ScreenShotArea};
    } else if (tool == QLatin1String("screenshot-desktop")) {
        call = {ToolCall::Screenshot, shift ? ScreenShotArea : ScreenShotDesktop};
    } else if (tool == QLatin1String("folder")) {
        call.kind = ToolCall::Folder;
    } else if (tool == QLatin1String("settings")) {
        call.kind = ToolCall::Settings;
    } else if (tool == QLatin1String("website")) {
        call.kind = ToolCall::Website;
    }
    return call;
}

// The keys are read when the handler runs, not taken from the click event. Without a sender, for
// example on a direct call, nothing happens.
void UploaderWindow::toolbarButtonClicked()
{
    if (!sender())
        return;
    runToolCall(toolCall(sender()->objectName(), QApplication::keyboardModifiers()));
}

void UploaderWindow::runToolCall(const ToolCall& call)
{
    switch (call.kind) {
    case ToolCall::Hdd:
        uploadHdd(HddMode(call.mode));
        break;
    case ToolCall::Clipboard:
        uploadClipboard(QClipboard::Mode(call.mode));
        break;
    case ToolCall::Screenshot:
        uploadScreenshot(call.mode);
        break;
    case ToolCall::Folder:
        changeDefaultFolder();
        break;
    case ToolCall::Settings:
        // Opens the settings at this module's page; without a host, nothing happens.
        if (host())
            host()->openSettings(moduleName());
        break;
    case ToolCall::Website:
        if (_proto) {
            const QUrl url = websiteAddress(_proto->webServiceUrl(), _proto->userName());
            // The address carries the session token.
            bDebug(6) << "website" << Redact::text(url.toString());
            openWebPage(url);
        }
        break;
    case ToolCall::None:
        break;
    }
}

// Appends the percent-encoded user name to the service address. For example, "a b/c" becomes
// "a%20b%2Fc". If the address already contains '?', the name is encoded once more, giving
// "a%2520b%252Fc". StrictMode makes a malformed address invalid rather than silently corrected.
QUrl UploaderWindow::websiteAddress(const QString& webServiceUrl, const QString& userName)
{
    QByteArray segment = QUrl::toPercentEncoding(userName);
    // Inside a query value the page address is decoded once by the service
    // before it is followed, so the segment's own escapes must survive that.
    if (webServiceUrl.contains(QLatin1Char('?')))
        segment = QUrl::toPercentEncoding(QString::fromLatin1(segment));
    return QUrl(webServiceUrl + QString::fromLatin1(segment), QUrl::StrictMode);
}

void UploaderWindow::openWebPage(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

// A menu exists only for "hdd" and "screenshot"; for other tools it is not shown. pos is in the
// sender's coordinates, so it is mapped from the button when the sender is a widget and from the
// window otherwise.
void UploaderWindow::toolbarMenu(const QPoint& pos)
{
    QObject* from = sender();
    const QString tool = from ? from->objectName() : QString();
    QMenu menu(this);
    if (tool == QLatin1String("hdd")) {
        menu.addAction(tr("&Files", "upload hdd menu"), this, &UploaderWindow::uploadHddFiles);
        menu.addAction(tr("F&olders", "upload hdd menu"), this, &UploaderWindow::uploadHddFolders);
    } else if (tool == QLatin1String("screenshot")) {
        menu.addAction(tr("&Area", "upload screenshot menu"), this,
                       QOverload<>::of(&UploaderWindow::uploadScreenshot));
        menu.addAction(tr("&Desktop", "upload screenshot menu"), this,
                       &UploaderWindow::uploadScreenshotDesktop);
    }
    if (menu.actions().isEmpty())
        return;
    auto* widget = qobject_cast<QWidget*>(from);
    execMenu(&menu, widget ? widget->mapToGlobal(pos) : mapToGlobal(pos));
}

// --- texts and skin

void UploaderWindow::retranslate()
{
    // Tabs are found by name, so a tab that is absent is skipped rather than given a wrong text.
    retranslateUi(contentFrame());
    TransmissionWindow::retranslate();
    setTitle(tr("<b>Upload</b> files"));
    const int queueTab = tabIndex(QStringLiteral("Queue"));
    if (queueTab >= 0)
        Ui_uploaderWindow::tabBar->setTabText(queueTab, tr("&Queue"));
    const int uploadedTab = tabIndex(QStringLiteral("Uploaded"));
    if (uploadedTab >= 0)
        Ui_uploaderWindow::tabBar->setTabText(uploadedTab, tr("Uploade&d"));

    _toolButtonText.clear();
    _toolButtonText.insert(QStringLiteral("hdd"), tr("upload from disk..."));
    _toolButtonText.insert(QStringLiteral("hdd-files"), tr("upload files from disk..."));
    _toolButtonText.insert(QStringLiteral("hdd-folders"), tr("upload folders from disk..."));
    _toolButtonText.insert(QStringLiteral("clipboard"), tr("upload from clipboard"));
    _toolButtonText.insert(QStringLiteral("selection"), tr("upload from X-selection"));
    _toolButtonText.insert(QStringLiteral("screenshot"), tr("upload from screen"));
    // "screenshot" shares this text because toolCall() treats both names alike and captures an
    // area without Shift.
    _toolButtonText.insert(QStringLiteral("screenshot-area"), tr("upload from screen"));
    _toolButtonText.insert(QStringLiteral("screenshot-desktop"), tr("upload screenshot of desktop"));
    _toolButtonText.insert(QStringLiteral("folder"), tr("change default folder..."));
    _toolButtonText.insert(QStringLiteral("settings"), tr("settings"));
    _toolButtonText.insert(QStringLiteral("website"), tr("website"));

    defaultFolderLink->setToolTip(
        tr("&Show at %1", "Menu at file: Show file at web site").arg(serviceDomain()));
    updateCurrentFolder();
    setShutdownSystemMode(Settings::applicationDefaultShutdownMode.get());

    // The state comments and field tooltips are cleared before they are filled, so a language
    // change leaves no text from the previous language.
    uploadQueue->_fileModel->_stateComments.clear();
    uploadQueue->_fileModel->_stateComments.insert(NetReqFile::Error, QString());
    uploadQueue->_fieldToolTips.clear();
    uploadQueue->setFieldToolTipText(QStringLiteral("button1"), NetReqFile::None, tr("Remove file"));
    uploadQueue->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::None, tr("Continue upload"));
    uploadQueue->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::Transmiting, tr("Pause upload"));
    // An upload waiting for the connection tries at once when asked.
    uploadQueue->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::Suspended, tr("Try again now"));
    uploadQueue->setFieldToolTipText(QStringLiteral("icon"), NetReqFile::None, QStringLiteral("%T"));
    updateDynamicTooltips();
}

// The skin configuration is reloaded before rebuildToolbar(), so the new toolbar reads the new
// skin's alignment and tools. Each tab's sort button is then refreshed with -1.
void UploaderWindow::reloadStylesEvent()
{
    toggleUpload->setIcon(QStringLiteral("downloader/pause"));
    uploadQueueStatusCancel->setIcon(QStringLiteral("uploader/dirscan-cancel"));
    toggleUpload->reloadImages();
    uploadQueueStatusCancel->reloadImages();
    IniFile::Ini* conf = skinConf();
    conf->clear();
    conf->load();
    TransmissionWindow::reloadStylesEvent();
    uploadQueue->reloadStyles();
    rebuildToolbar();
    for (int tab = 0; tab < Ui_uploaderWindow::tabBar->count(); ++tab)
        refreshSortButton(tab, -1);
}
