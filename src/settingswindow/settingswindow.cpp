#include "settingswindow.h"

#include "ui_settingswindow.h"

#include "baseapplication.h"
#include "bdesktop.h"
#include "bdebug.h"
#include "bloginform.h"
#include "bmessagebox.h"
#include "grabwidget.h"
#include "ibutton.h"
#include "kivevent.h"
#include "settings.h"
#include "settingshost.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

SettingsHost::~SettingsHost() = default;

namespace {
BaseApplication* base()
{
    return BaseApplication::instance();
}
// The window that handles settings links now (the last one made).
SettingsWindow* s_linkHandler = nullptr;

// A proxy port as it is typed: digits only, without a leading zero, from 1
// to 65535. Anything else is refused at the keystroke; an empty field may
// still be filled.
class PortValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        if (input.isEmpty())
            return Intermediate;
        if (input.size() > 5 || input.at(0) == QLatin1Char('0'))
            return Invalid;
        for (const QChar c : qAsConst(input))
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        return input.toInt() <= 65535 ? Acceptable : Invalid;
    }
};
} // namespace

SettingsWindow::SettingsWindow(SettingsHost* host, QWidget* parent, ModuleHost* moduleHost)
    : SettingsWindowBase(QStringLiteral("settingsWindow"), QString(), moduleHost, parent),
      ui(new Ui_settingsWindow), _host(host)
{
    pageButtons = new QButtonGroup(this);
    // Links of the "settings" scheme from anywhere in the program land here.
    QDesktopServices::setUrlHandler(QStringLiteral("settings"), this, "settingsUrl");
    s_linkHandler = this;

    ui->setupUi(contentFrame());
    for (QWidget* w : contentFrame()->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            _formNames.insert(name);
    }
    setupPasswordReveal();

    ui->downloadSlotsCount->setRange(1, Settings::downloaderMaxAvailableSlots.get());
    ui->uploadSlotsCount->setRange(1, Settings::uploaderMaxAvailableSlots.get());
    ui->setMusicPlayerLabel->setText(_host->translateLabel(ui->setMusicPlayerLabel->text()));
    ui->autoSetMusicPlayer->setText(_host->translateLabel(ui->autoSetMusicPlayer->text()));

    rememberAllPages();
    ui->showPanelAtStart->hide();

    const bool expert = _host->expertMode();
    for (QWidget* w :
         {static_cast<QWidget*>(ui->updateEnabled), static_cast<QWidget*>(ui->updatePeriod),
          static_cast<QWidget*>(ui->showHelpTooltips), static_cast<QWidget*>(ui->panelSticky),
          static_cast<QWidget*>(ui->modulesAlwaysOnTop), static_cast<QWidget*>(ui->notifications)})
        advancedWidgets.append({w, nullptr});
    if (expert)
        advancedWidgets.append({ui->debugUploadBox, nullptr});
    else
        ui->debugUploadBox->hide();
    for (QWidget* w :
         {static_cast<QWidget*>(ui->proxy), static_cast<QWidget*>(ui->generalBetaPageContent),
          static_cast<QWidget*>(ui->uploadedListLimitLabel), static_cast<QWidget*>(ui->uploadedListLimit),
          static_cast<QWidget*>(ui->uploaderListItemUrlClickable),
          static_cast<QWidget*>(ui->uploderScreenshotLabel),
          static_cast<QWidget*>(ui->uploaderScreenshotFormat),
          static_cast<QWidget*>(ui->uploaderScreenshotQuality)})
        advancedWidgets.append({w, nullptr});
    advancedWidgets.append({ui->playerShortcutsGroupBox, ui->shortcutsSimpleFrame});
    for (QWidget* w : {static_cast<QWidget*>(ui->cacheFrame), static_cast<QWidget*>(ui->cacheSizeFrame),
                       static_cast<QWidget*>(ui->downloaderListItemUrlClickable),
                       static_cast<QWidget*>(ui->browserIntegrationGroup)})
        advancedWidgets.append({w, nullptr});

    connect(ui->advancedSettings, &QCheckBox::clicked, this, &SettingsWindow::advancedConfirm);
    fillExtraData();
    ui->playerShortcutsGroupBox->hide();

    connect(this, &QDialog::rejected, this, &QWidget::close);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SettingsWindow::applySettings);

    const QList<IButton*> buttons = {ui->general, ui->appearance, ui->uploader,
                                     ui->player,  ui->downloader, ui->debug};
    for (IButton* b : buttons)
        b->setCheckable(true);
    ui->debug->setVisible(BDebug::_bDebugLevel >= 9 || expert);
    ui->modulesAlwaysOnTop->setVisible(expert);
    for (int i = 0; i < buttons.size(); ++i)
        pageButtons->addButton(buttons.at(i), i);
    pageButtons->setExclusive(true);
    setupPageNames();
    connect(pageButtons, &QButtonGroup::idClicked, this, &SettingsWindow::setCurrentPage);
    pageButtons->button(0)->click();

    ui->proxyPort->setValidator(new PortValidator(ui->proxyPort));
    connect(ui->proxyPort, &QLineEdit::textChanged, this, &SettingsWindow::markProxyPort);
    connect(ui->proxy, &QGroupBox::toggled, this, &SettingsWindow::markProxyPort);

    connectImmediateControls();
    setupShortcuts();
    connectToolControls();
    _host->loginFormLabels(ui->loginForm);
    reconnectModulesOnTop(Settings::panelModulesAlwaysOnTopLikePanel.get());

    ui->debugUploadConnectionTestLo->setVisible(expert || BDebug::_bDebugLevel >= 9);

    const int maxSessions = Settings::downloaderMaxConnectionCount.get();
    ui->sessionsCountPerDownload->setMaximum(qMax(1, maxSessions));
    if (!expert && maxSessions <= 1) {
        ui->sessionsCountPerDownloadLabel->hide();
        ui->sessionsCountPerDownload->hide();
    }
    if (!Settings::browserIntegrationBrowserIntegrationEnabled.get()) {
        for (int i = 0; i < advancedWidgets.size(); ++i)
            if (advancedWidgets.at(i).first == ui->browserIntegrationGroup)
                advancedWidgets.removeAt(i--);
        ui->browserIntegrationGroup->hide();
    }

    // A press beside the pages may drag the window, one on the pages may not.
    contentFrame()->setProperty("activeBWindowArea", true);
    ui->stackedWidget->setProperty("activeBWindowArea", false);

    // Every way to the appearance page (its button, a link, a name) lists
    // the skins the first time.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this] {
        if (!_skinsListed && ui->stackedWidget->currentWidget() == ui->appearancePage)
            listSkins();
    });

    // The window stays above the client's windows that stay on top of
    // others; checked after the module windows have followed the panel.
    for (QCheckBox* box : {ui->panelAlwaysOnTop, ui->modulesAlwaysOnTop})
        connect(box, &QCheckBox::toggled, this,
                [this] { QTimer::singleShot(0, this, &SettingsWindow::keepAboveClientWindows); });

    reloadSettings();
    updateToolTips();
    retranslate();

    installEventFilter(ui->loginForm);
    connect(_host, &SettingsHost::browserIntegrationStatus, this, &SettingsWindow::browserIntegrationStatus);
    _constructed = true;
}

SettingsWindow::~SettingsWindow()
{
    if (s_linkHandler == this) {
        QDesktopServices::unsetUrlHandler(QStringLiteral("settings"));
        s_linkHandler = nullptr;
    }
    // The login form filters this window's events: it goes first.
    removeEventFilter(ui->loginForm);
    // Open at the program's end: the size the user gave it is kept all the same.
    if (isVisible())
        keepUserSize();
}

BLoginForm* SettingsWindow::loginForm() const
{
    return ui->loginForm;
}

void SettingsWindow::updateUI()
{
    reloadSettings();
}

// The proxy password stays masked; the button beside it shows it only while
// it is held down.
void SettingsWindow::setupPasswordReveal()
{
    QLineEdit* field = ui->proxyPassword;
    field->setEchoMode(QLineEdit::Password);
    connect(ui->proxyPasswordReveal, &QAbstractButton::pressed, field,
            [field] { field->setEchoMode(QLineEdit::Normal); });
    connect(ui->proxyPasswordReveal, &QAbstractButton::released, field,
            [field] { field->setEchoMode(QLineEdit::Password); });
}

void SettingsWindow::connectImmediateControls()
{
    connect(ui->animation, &QGroupBox::toggled, this, &SettingsWindow::animationToggled);
    connect(ui->animationMenu, &QCheckBox::toggled, this, &SettingsWindow::miniMenuToggled);
    connect(ui->languageList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsWindow::loadFromComboBox);
    connect(ui->skinList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsWindow::loadFromComboBox);
    if (BWindow* panel = _host->panelWindow()) {
        connect(ui->panelAlwaysOnTop, &QCheckBox::toggled, panel, QOverload<bool>::of(&BWindow::setOnTop));
        connect(ui->panelSticky, &QCheckBox::toggled, panel, QOverload<bool>::of(&BWindow::setSticky));
    }
    connect(ui->modulesAlwaysOnTop, &QCheckBox::toggled, this, &SettingsWindow::reconnectModulesOnTop);
    connect(ui->panelSticky, &QCheckBox::toggled, this, &SettingsWindow::panelStickyToggled);
    connect(_host, &SettingsHost::animationVisibilityChanged, this,
            &SettingsWindow::animationVisibilityChanged);
    connect(ui->setMusicPlayer, &QPushButton::clicked, _host, &SettingsHost::setAsMusicPlayer);
    connect(ui->setMusicPlayer, &QPushButton::clicked, this, &SettingsWindow::setAsMusicPlayerEvent);
    connect(ui->uploaderAlwaysAskForFolder, &QCheckBox::toggled, this,
            &SettingsWindow::uploaderAlwaysAskForFolderChanged);
    // The uploader's folder menu changes the setting too: the box follows.
    connect(Settings::Notifier::instance(), &Settings::Notifier::changed, this,
            [this](const QString& section, const QString& key) {
                const Settings::Key<bool>& ask = Settings::uploaderAlwaysAskForFolder;
                if (section != ask.section() || key != ask.name())
                    return;
                const QSignalBlocker block(ui->uploaderAlwaysAskForFolder);
                ui->uploaderAlwaysAskForFolder->setChecked(ask.get());
            });
    connect(ui->skinDefault, &QPushButton::clicked, this, &SettingsWindow::setDefualtSkin);
    connect(ui->spy, &QGroupBox::toggled, _host, &SettingsHost::setSpyEnabled);
    connect(ui->spyBGeometryValue, &QLineEdit::textEdited, _host, &SettingsHost::spyBGeomChanged);
    if (_host->moduleWindow(QStringLiteral("uploader")))
        connect(ui->uploaderListItemUrlClickable, &QCheckBox::toggled, _host,
                [this](bool on) { _host->setListItemUrlClickable(QStringLiteral("uploader"), on); });
    if (_host->moduleWindow(QStringLiteral("downloader")))
        connect(ui->downloaderListItemUrlClickable, &QCheckBox::toggled, _host,
                [this](bool on) { _host->setListItemUrlClickable(QStringLiteral("downloader"), on); });
}

void SettingsWindow::connectToolControls()
{
    addOpacityElem(QStringLiteral("panel"), ui->panelTransparent, ui->panelOpacity,
                   Settings::panelTransparent, Settings::panelOpacity);
    addOpacityElem(QStringLiteral("animation"), ui->animationTransparent, ui->animationOpacity,
                   Settings::animationTransparent, Settings::animationOpacity);
    // The module windows have no spin box of their own: they share the panel's.
    addOpacityElem(QStringLiteral("modules"), ui->panelApplyToWindows, ui->panelOpacity,
                   Settings::modulesTransparent, Settings::modulesOpacity);
    for (QCheckBox* box : {ui->panelTransparent, ui->panelApplyToWindows, ui->animationTransparent})
        connect(box, &QCheckBox::toggled, this, &SettingsWindow::transparentChanged);
    for (QSpinBox* spin : {ui->panelOpacity, ui->animationOpacity})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &SettingsWindow::opacityChanged);

    QLayout* hosts = ui->debugUploadConnectionTestBox->layout();
    for (int i = 0; i < hosts->count(); ++i) {
        if (auto* button = qobject_cast<QAbstractButton*>(hosts->itemAt(i)->widget()))
            connect(button, &QAbstractButton::clicked, this, &SettingsWindow::debugUploadConnectionTestStart);
    }
    connect(ui->debugUploadConnectionTestAbort, &QPushButton::clicked, this,
            &SettingsWindow::debugUploadConnectionTestAbort);
    connect(ui->factorySettings, &QPushButton::clicked, this, &SettingsWindow::factorySettings);
    connect(ui->webServiceRedirectReset, &QPushButton::clicked, this,
            &SettingsWindow::webServiceRedirectReset);
}

// ---------------------------------------------------------------------------
// The transaction

// A port the proxy can use, or none while the proxy is off.
bool SettingsWindow::proxyPortUsable() const
{
    if (ui->proxyPort->hasAcceptableInput())
        return true;
    return ui->proxyPort->text().isEmpty() && !ui->proxy->isChecked();
}

void SettingsWindow::markProxyPort()
{
    const bool usable = proxyPortUsable();
    QLineEdit* field = ui->proxyPort;
    if (field->property("valid").isValid() && field->property("valid").toBool() == usable)
        return;
    field->setProperty("valid", usable);
    field->setToolTip(usable ? QString() : tr("The port is a number from 1 to 65535."));
    field->style()->unpolish(field);
    field->style()->polish(field);
}

void SettingsWindow::applySettings()
{
    // Only a port from 1 to 65535 is stored. A port the form shows (the
    // proxy is an advanced setting) that no connection could use keeps
    // the window open on it.
    if (!ui->proxy->isHidden() && !proxyPortUsable()) {
        markProxyPort();
        selectWidget(QStringLiteral("proxyPort"));
        BMessageBox::warning(this, tr("Settings"), tr("The proxy port is a number from 1 to 65535."));
        ui->proxyPort->setFocus();
        emit saved(false);
        return;
    }
    snapshotSettings();
    copyCache();
    if (!base()->isSettingsChanged()) {
        // Nothing to apply; the change stays open.
        hide();
        emit saved(true);
        return;
    }
    base()->applyConf();
    const bool autostartChanged = base()->isConfVariableCahnged(Settings::applicationAutostart.section(),
                                                                Settings::applicationAutostart.name());
    const bool autostart = Settings::applicationAutostart.get();
    if (!base()->acceptSettingsChange()) {
        // The old file is still whole and the change still open: the user
        // may free the disk and save again, or cancel.
        show();
        BMessageBox::warning(this, tr("Settings"),
                             tr("The settings could not be saved to \"%1\".\nCheck that the disk is not "
                                "full and that the folder may be written to, then save again.")
                                 .arg(QDir::toNativeSeparators(Settings::file()->fileName())));
        emit saved(false);
        return;
    }
    hide();
    if (autostartChanged) {
        KivEventList events;
        events.addEvent(QStringLiteral("settings.autostart"), autostart ? 1 : 0);
        _host->kivEvents(events);
    }
    emit saved(true);
}

// Every way of opening the window (the panel, the tray, a module, a settings
// link) loads what the settings hold now and starts the transaction anew:
// a value changed elsewhere meanwhile (the player's cache folder) shows,
// and Cancel brings back what was there when the window opened. Loading
// first, so that what it brings in line (the login item's key) is part of
// what was there.
void SettingsWindow::setVisible(bool visible)
{
    if (visible && !isVisible() && !_reflagging) {
        reloadSettings();
        base()->initSettingsChange();
        keepAboveClientWindows();
    }
    SettingsWindowBase::setVisible(visible);
}

// While a window of the client stays on top of others, so does this one:
// the page being edited and the questions it asks are never covered.
void SettingsWindow::keepAboveClientWindows()
{
    bool wanted = false;
    if (BWindow* panel = _host->panelWindow())
        wanted = panel->onTop();
    for (const QString& name : _host->moduleNames()) {
        if (BWindow* w = _host->moduleWindow(name))
            wanted = wanted || w->onTop();
    }
    if (wanted == onTop())
        return;
    const bool shown = isVisible();
    _reflagging = true;
    setOnTop(wanted);
    _reflagging = false;
    if (shown) {
        raise();
        activateWindow();
    }
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    SettingsWindowBase::showEvent(event);
    if (event->spontaneous() || _reflagging)
        return;
    // Opened at a size that shows every page whole, or at the one the user
    // gave it (before, or in an earlier run); within the work area of its
    // screen either way, and never below the window's own minimum.
    if (!_userSize.isValid()) {
        const QSize stored = Settings::settingswindowGeometry.get();
        if (stored.isValid() && !stored.isEmpty())
            _userSize = stored;
    }
    QSize size = _userSize.isValid() ? _userSize : wholePagesSize();
    const QRect area = BDesktop::availableGeometry(BDesktop::screenNumber(frameGeometry().center()));
    if (area.isValid())
        size = size.boundedTo(area.size());
    size = size.expandedTo(minimumSizeHint());
    resize(size);
    _openedSize = size;
    // The place was chosen for the size before: centred again where the
    // user never moved the window, else kept within the screen.
    if (!testAttribute(Qt::WA_Moved)) {
        adjustPosition(parentWidget());
        setAttribute(Qt::WA_Moved, false);
    } else if (area.isValid()) {
        move(qBound(area.left(), x(), qMax(area.left(), area.right() - width() + 1)),
             qBound(area.top(), y(), qMax(area.top(), area.bottom() - height() + 1)));
    }
}

void SettingsWindow::hideEvent(QHideEvent* event)
{
    if (!_reflagging)
        keepUserSize();
    SettingsWindowBase::hideEvent(event);
}

void SettingsWindow::keepUserSize()
{
    if (!_openedSize.isValid() || size() == _openedSize)
        return;
    _userSize = size();
    // Outside the settings change, so that a cancel keeps it too, and on
    // disk at once: a client lost before it quits keeps it as well.
    const auto& key = Settings::settingswindowGeometry;
    if (!BaseApplication::storeSettingNow(key.section(), key.name(), _userSize)) {
        bDebug(1) << "the settings window's size could not be written to the user settings";
    }
}

// The window's size at which no page needs to scroll: the stack grows by
// what the pages lack in the room it has now.
QSize SettingsWindow::wholePagesSize()
{
    if (!_pagesMeasured)
        measurePages();
    if (layout())
        layout()->activate();
    const QSize lacking = _pagesNeed - ui->stackedWidget->contentsRect().size();
    return size() + lacking.expandedTo(QSize(0, 0));
}

// With the room of every control of the advanced mode, so that the mode may
// change without the window: each page (and each tab of the general page)
// becomes as wide as its content, so that it never needs a horizontal scroll
// bar beside its vertical one, and the room the page stack needs for no page
// to scroll is found, the height at the width the widest page gives the
// stack. The hidden advanced controls keep their room in the layouts while
// they are measured (showing them would lay them out). Done once per skin
// and language, before the window shows.
void SettingsWindow::measurePages()
{
    const bool expert = _host->expertMode();
    QList<QPair<QWidget*, QSizePolicy>> hidden;
    for (const auto& entry : qAsConst(advancedWidgets)) {
        QWidget* w = entry.first;
        if (!w->isHidden() || (w == ui->modulesAlwaysOnTop && !expert))
            continue;
        QSizePolicy policy = w->sizePolicy();
        hidden.append({w, policy});
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // Polished with the skin's rules, the containers' sizes are asked anew:
    // their layouts kept what they learned before.
    for (QWidget* w : contentFrame()->findChildren<QWidget*>()) {
        w->ensurePolished();
        if (w->layout())
            w->updateGeometry();
    }
    QStackedWidget* stack = ui->stackedWidget;
    QTabWidget* tabs = ui->generalTabs;
    const QList<QScrollArea*> areas = stack->findChildren<QScrollArea*>();
    for (QScrollArea* area : areas) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int content =
            area->widget() ? area->widget()->minimumSizeHint().width() : area->sizeHint().width();
        area->setMinimumWidth(content + area->verticalScrollBar()->sizeHint().width() +
                              2 * area->frameWidth());
    }

    // What the general page and its tab widget take around a tab.
    QWidget* page = stack->currentWidget();
    stack->setCurrentWidget(ui->generalPage);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout())
        layout()->activate();
    const QSize aroundTab =
        tabs->currentWidget() ? (stack->contentsRect().size() - tabs->currentWidget()->size()) : QSize(0, 0);
    stack->setCurrentWidget(page);

    int width = 0;
    for (QScrollArea* area : areas)
        width = qMax(width, area->minimumWidth() + (tabs->isAncestorOf(area) ? aroundTab.width() : 0));
    int height = 0;
    for (QScrollArea* area : areas) {
        QWidget* content = area->widget();
        if (!content)
            continue;
        const bool tab = tabs->isAncestorOf(area);
        const int frame = 2 * area->frameWidth();
        // The preferred height: the room a page's closing spacer asks for
        // too, so that no control ends at the window's edge.
        int need = content->sizeHint().expandedTo(content->minimumSizeHint()).height();
        if (content->hasHeightForWidth())
            need = qMax(need, content->heightForWidth(width - frame - (tab ? aroundTab.width() : 0)));
        height = qMax(height, need + frame + (tab ? aroundTab.height() : 0));
    }
    for (const auto& h : qAsConst(hidden))
        h.first->setSizePolicy(h.second);
    _pagesNeed = QSize(width, height);
    _pagesMeasured = true;
}

// Each page button carries its page's name beside its pictogram: a label in
// the button's row, which a click reaches too.
void SettingsWindow::setupPageNames()
{
    QVBoxLayout* column = ui->verticalLayout;
    for (QAbstractButton* button : pageButtons->buttons()) {
        const int at = column->indexOf(button);
        if (at < 0)
            continue;
        delete column->takeAt(at);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(ui->navigationFrame);
        name->setObjectName(button->objectName() + QStringLiteral("PageName"));
        name->setProperty("pageName", true);
        name->installEventFilter(this);
        name->setVisible(!button->isHidden());
        row->addWidget(button);
        row->addWidget(name, 1);
        column->insertLayout(at, row);
        _pageNames.insert(button, name);
    }
}

void SettingsWindow::retranslatePageNames()
{
    for (auto it = _pageNames.constBegin(); it != _pageNames.constEnd(); ++it) {
        QLabel* name = it.value();
        name->setText(it.key()->toolTip());
        it.key()->setAccessibleName(it.key()->toolTip());
        // Room for the name in bold too (the current page's): the column
        // keeps its width whichever page is current.
        QFont bold = name->font();
        bold.setBold(true);
        name->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(name->text()) + 2);
    }
}

void SettingsWindow::rejectSettings()
{
    base()->cancelSettingsChange();
    reloadSettings();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    selectWidget(static_cast<QWidget*>(nullptr));
    rejectSettings();
    BWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Controls that act at once

void SettingsWindow::loadFromComboBox(int index)
{
    auto* box = qobject_cast<QComboBox*>(sender());
    if (!box || index < 0)
        return;
    const QString value = box->itemData(index).toString();
    if (box == ui->languageList)
        base()->setLocale(value);
    else if (box == ui->skinList)
        base()->setSkin(value);
}

void SettingsWindow::setImmediately()
{
    Settings::panelDisableTransparentOnMouseOver.set(ui->panelDisableTransparentOnMouseOver->isChecked());
    Settings::animationDisableTransparentOnMouseOver.set(
        ui->animationDisableTransparentOnMouseOver->isChecked());
}

void SettingsWindow::animationVisibilityChanged(bool visible)
{
    const QSignalBlocker block(ui->animation);
    ui->animation->setChecked(visible);
    Settings::animationEnable.set(visible);
}

void SettingsWindow::uploaderAlwaysAskForFolderChanged(bool on)
{
    // Loading the controls toggles the box too: only a change is written,
    // so that a Cancel leaves no key that was not there.
    if (Settings::uploaderAlwaysAskForFolder.get() != on)
        Settings::uploaderAlwaysAskForFolder.set(on);
}

void SettingsWindow::setDefualtSkin()
{
    base()->setSkin(QString());
    {
        const QSignalBlocker block(ui->skinList);
        base()->fillBySkinInfoList(ui->skinList);
    }
    Settings::appearanceSkin.remove();
    Settings::appearanceHintskin.remove();
}

void SettingsWindow::reconnectModulesOnTop(bool maot)
{
    for (const QMetaObject::Connection& c : qAsConst(_modulesOnTop))
        disconnect(c);
    _modulesOnTop.clear();
    BWindow* panel = _host->panelWindow();
    for (const QString& name : _host->moduleNames()) {
        BWindow* w = _host->moduleWindow(name);
        if (!w)
            continue;
        if (maot) {
            _modulesOnTop << connect(ui->panelAlwaysOnTop, &QCheckBox::toggled, w,
                                     QOverload<bool>::of(&BWindow::setOnTop), Qt::UniqueConnection);
            w->setOnTop(panel && panel->onTop());
        } else {
            w->setOnTop(false);
        }
    }
}

void SettingsWindow::browserIntegrationStatus(bool success)
{
    if (success)
        return;
    ui->biChrome->setChecked(Settings::downloaderChromeIntegrated.get());
    ui->biOpera->setChecked(Settings::downloaderOperaIntegrated.get());
    ui->biFirefox->setChecked(Settings::downloaderFirefoxIntegrated.get());
    ui->biSafari->setChecked(Settings::downloaderSafariIntegrated.get());
}

void SettingsWindow::openDataLocation()
{
    const QString folder = QDir(BaseApplication::datalocation).canonicalPath();
    if (!folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void SettingsWindow::setAsMusicPlayerEvent()
{
    KivEventList events;
    events.addEvent(QStringLiteral("settings.defaultplayer"), 1);
    _host->kivEvents(events);
}

void SettingsWindow::spyWidget(QWidget* widget)
{
    ui->spyBorder->setEnabled(false);
    if (!widget) {
        for (QLineEdit* field : {ui->spyWidgetName, ui->spyWidgetParentName, ui->spyBGeometryValue,
                                 ui->spySizeHint, ui->spyMinSize, ui->spyGeometry})
            field->clear();
        return;
    }
    ui->spyWidgetName->setText(widget->objectName());
    ui->spyWidgetParentName->setText(widget->parentWidget() ? widget->parentWidget()->objectName()
                                                            : QString());
    if (!ui->spyBGeometryValue->hasFocus())
        ui->spyBGeometryValue->setText(widget->property("bGeometryValue").toString());
    const QSize hint = widget->sizeHint();
    ui->spySizeHint->setText(QStringLiteral("%1x%2").arg(hint.width()).arg(hint.height()));
    ui->spyMinSize->setText(QStringLiteral("%1x%2").arg(widget->minimumWidth()).arg(widget->minimumHeight()));
    const QRect g = widget->geometry();
    ui->spyGeometry->setText(
        QStringLiteral("%1,%2,%3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
    // Names and classes only: no text of a control reaches the log.
    widget->dumpObjectInfo();
    widget->dumpObjectTree();
}

// ---------------------------------------------------------------------------
// Texts and styles

void SettingsWindow::retranslate()
{
    const int quality = ui->uploaderScreenshotQuality->currentIndex();
    const int period = ui->updatePeriod->currentIndex();
    // The form was built with its texts and its tabs remembered: the first
    // call, from the constructor, sets only what the form does not.
    const bool form = _constructed;
    const bool simple = form && !ui->advancedSettings->isChecked();
    if (simple)
        advancedToggle(true);
    if (form)
        ui->retranslateUi(contentFrame());
    retranslatePageNames();
    ui->setMusicPlayerLabel->setText(_host->translateLabel(ui->setMusicPlayerLabel->text()));
    ui->autoSetMusicPlayer->setText(_host->translateLabel(ui->autoSetMusicPlayer->text()));
    ui->webServiceRedirect->setTitle(ui->webServiceRedirect->title() + _host->domain());
    ui->proxyPasswordReveal->setAccessibleName(tr("Show the password"));
    // The box's words stand in the label beside it, with a link.
    ui->shortcutsSimple->setAccessibleName(tr("Use global shortcuts to control player"));
    if (simple) {
        rememberAllPages();
        advancedToggle(false);
    }
    ui->loginForm->retranslate();
    setCurrentPage(ui->stackedWidget->currentIndex());
    _host->loginFormLabels(ui->loginForm);
    if (_skinsListed) {
        const QSignalBlocker block(ui->skinList);
        base()->fillBySkinInfoList(ui->skinList);
    }
    updateToolTips();
    for (const QString& name : qAsConst(shortcutNameList)) {
        if (auto* grabber =
                ui->playerShortcutsGroupBox->findChild<GrabWidget*>(name + QStringLiteral("Grabber"))) {
            grabber->setToolTipText(tr("Restore default shortcut"));
            grabber->retranslate();
        }
    }
    updatePlayerShortcutsSimpleLabel();
    ui->uploaderScreenshotQuality->setCurrentIndex(quality);
    ui->updatePeriod->setCurrentIndex(period);

    const QString domain = _host->domain();
    const QString bugHost = QStringLiteral("http://beta.") + domain;
    const QString title =
        BaseApplication::apptitle.isEmpty() ? BaseApplication::appname : BaseApplication::apptitle;
    ui->betaLabel1->setText(ui->betaLabel1->text().arg(bugHost + QStringLiteral("/repo/beta/")));
    ui->betaLabel2->setText(ui->betaLabel2->text().arg(bugHost));
    ui->betaLabel3->setText(ui->betaLabel3->text().arg(QStringLiteral("http://%1/%2").arg(domain, title)));
    connect(ui->betaLabel4, &QLabel::linkActivated, this, &SettingsWindow::openDataLocation,
            Qt::UniqueConnection);
    fillExtraData();
    BWindow::retranslate();
    // Other words take other room (measured once the window has styles).
    _pagesMeasured = false;
    if (_constructed && isVisible())
        measurePages();
}

void SettingsWindow::updateToolTips()
{
    ui->dwShowExtensionsValue->setToolTip(ui->dwShowExtensions->toolTip());
}

void SettingsWindow::fillExtraData()
{
    static const char* const words[] = {"low", "normal", "good", "high", "best"};
    for (int i = 0; i < 5 && i < ui->uploaderScreenshotQuality->count(); ++i)
        ui->uploaderScreenshotQuality->setItemData(i, QString::fromLatin1(words[i]), 2033);
}

void SettingsWindow::reloadStylesEvent()
{
    const QList<QPair<IButton*, const char*>> icons = {
        {ui->general, "settings/tab-general"},       {ui->appearance, "settings/tab-appearance"},
        {ui->downloader, "settings/tab-downloader"}, {ui->player, "settings/tab-player"},
        {ui->uploader, "settings/tab-uploader"},     {ui->debug, "settings/tab-debug"}};
    for (const auto& icon : icons) {
        icon.first->setIcon(QString::fromLatin1(icon.second));
        icon.first->reloadImages();
    }
    // The window's style sheet first: the sizes of the pages depend on it.
    BWindow::reloadStylesEvent();
    retranslatePageNames();
    // The page buttons never get cut, whatever width the window takes.
    ui->navigationFrame->setMinimumWidth(qMax(12, ui->navigationFrame->sizeHint().width()));
    // Measured now, before the window shows the first time.
    measurePages();
}
