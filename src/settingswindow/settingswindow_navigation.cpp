// Page choice, settings links, the highlight of one control and the
// advanced mode.
#include "settingswindow.h"

#include "settings.h"
#include "ui_settingswindow.h"

#include "bdebug.h"
#include "bmessagebox.h"
#include "ibutton.h"
#include "settingshost.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>

namespace {

// The one widget of a frame whose layout holds nothing else, or null.
QWidget* onlyChildWidget(QWidget* widget)
{
    // Answers only for a QFrame whose layout has exactly one item, and returns that item's widget,
    // which is null when the item is a spacer or a nested layout.
    auto* frame = qobject_cast<QFrame*>(widget);
    if (!frame || !frame->layout() || frame->layout()->count() != 1)
        return nullptr;
    return frame->layout()->itemAt(0)->widget();
}

// Whether anything of the widget would show; looks at what is hidden on
// purpose, not at the screen, so it answers the same while the window is
// hidden.
bool doWidgetHasVisibleContent(QWidget* widget)
{
    // Descends through scroll areas and single-child frames to the widget that carries the real
    // layout. It then answers true as soon as one direct layout child is not hidden. A widget
    // without a layout counts as empty.
    while (widget) {
        if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            if (area->widget()) {
                widget = area->widget();
                continue;
            }
        }
        // isHidden is true only for a widget hidden explicitly, so a control inside a window that
        // is not yet shown still counts as content.
        if (widget->isHidden())
            return false;
        if (QWidget* only = onlyChildWidget(widget)) {
            widget = only;
            continue;
        }
        QLayout* layout = widget->layout();
        if (!layout)
            return false;
        // Only the first level of the layout is checked: a visible child frame counts as content
        // even if everything inside it is hidden.
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            if (w && !w->isHidden())
                return true;
        }
        return false;
    }
    return false;
}

// A settings link names a page and a control of the form by their object
// names; nothing else is taken from it.
bool isPlainName(const QString& name)
{
    // The name must start with a letter and has at most 64 characters in all, for example
    // "playerVolume" but not "1x" or "a-b".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,63}$"));
    return plain.match(name).hasMatch();
}

} // namespace

void SettingsWindow::setCurrentPage(int index)
{
    // The stack is switched first, so the bold label and the title below describe the page that is
    // now shown.
    ui->stackedWidget->setCurrentIndex(index);
    QAbstractButton* checked = pageButtons->checkedButton();
    // The current page's name stands out by its weight, not by colour only.
    for (auto it = _pageNames.constBegin(); it != _pageNames.constEnd(); ++it) {
        QFont font = it.value()->font();
        font.setBold(it.key() == checked);
        it.value()->setFont(font);
    }
    // The title takes the checked page button's tooltip in lower case, so a tooltip "Player" gives
    // "Settings - player". With no checked button it ends in " - ".
    setTitle(tr("Settings") + QStringLiteral(" - ") + (checked ? checked->toolTip().toLower() : QString()));
}

void SettingsWindow::activatePage(const QString& page)
{
    static const QStringList pages = {QStringLiteral("uploader"), QStringLiteral("downloader"),
                                      QStringLiteral("player"), QStringLiteral("general")};
    // The general tabs by their two names each, and their tab pages.
    static const QList<QPair<QStringList, QString>> tabs = {
        {{QStringLiteral("generalMain"), QStringLiteral("general/main")}, QStringLiteral("generalMainPage")},
        {{QStringLiteral("generalMessages"), QStringLiteral("general/messages")},
         QStringLiteral("generalMessagesPage")},
        {{QStringLiteral("generalConnection"), QStringLiteral("general/connection")},
         QStringLiteral("generalConnectionPage")},
        {{QStringLiteral("generalBeta"), QStringLiteral("general/beta")}, QStringLiteral("generalBetaPage")}};

    // done keeps any later branch from running once a name has matched, so each name switches at
    // most one page.
    bool done = false;
    if (pages.contains(page)) {
        findChild<IButton*>(page)->click();
        done = true;
    }
    for (int i = 0; !done && i < tabs.size(); ++i) {
        // Each tab answers to two names, so "generalMessages" and "general/messages" both open the
        // messages tab.
        if (!tabs.at(i).first.contains(page))
            continue;
        // The general page is opened even when the tab is missing, so the user at least lands on
        // that page.
        ui->general->click();
        // A tab that simple mode took out cannot become current.
        const int index = ui->generalTabs->indexOf(ui->generalTabs->findChild<QWidget*>(tabs.at(i).second));
        if (index >= 0)
            ui->generalTabs->setCurrentIndex(index);
        done = true;
    }
    // The debug page opens only while its button is visible.
    if (!done && page == QLatin1String("appearance"))
        ui->appearance->click();
    else if (!done && page == QLatin1String("h4x0r") && ui->debug->isVisible())
        ui->debug->click();
    // Runs for every call, including an unknown name that changed nothing, so the controls always
    // show the stored values afterwards.
    reloadSettings();
}

QWidget* SettingsWindow::findFormWidget(const QString& name) const
{
    // Only names listed in _formNames are looked up, so a link cannot reach an arbitrary child
    // such as a layout helper. The search is limited to the content frame.
    if (!_formNames.contains(name))
        return nullptr;
    return contentFrame()->findChild<QWidget*>(name);
}

void SettingsWindow::settingsUrl(const QUrl& url)
{
    // The link may come from outside (the command line, a web page): only
    // names of this form's pages and controls are taken from it.
    // "*" (any page) is no valid host name: such a link arrives without one.
    const QString host = url.host().isEmpty() ? QStringLiteral("*") : url.host();
    QString path = url.path();
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QString name = path.section(QLatin1Char('/'), 0, 0);
    static const QStringList pages = {QStringLiteral("*"),
                                      QStringLiteral("uploader"),
                                      QStringLiteral("downloader"),
                                      QStringLiteral("player"),
                                      QStringLiteral("general"),
                                      QStringLiteral("generalMain"),
                                      QStringLiteral("generalMessages"),
                                      QStringLiteral("generalConnection"),
                                      QStringLiteral("generalBeta"),
                                      QStringLiteral("appearance"),
                                      QStringLiteral("h4x0r")};
    // Both the scheme and the host must match exactly. An empty name is accepted and only opens
    // the page.
    const bool pageKnown = url.scheme() == QLatin1String("settings") && pages.contains(host);
    const bool nameKnown = name.isEmpty() || (isPlainName(name) && findFormWidget(name));
    // Shown first, so that the control has its place when it is scrolled to.
    show();
    activateWindow();
    raise();
    // A refused link still raises the window, but on the general page with nothing highlighted.
    // The logged text is cut to 200 characters.
    if (!pageKnown || !nameKnown) {
        bDebug(1) << "settings link refused:" << url.toString(QUrl::FullyEncoded).left(200);
        activatePage(QStringLiteral("general"));
        return;
    }
    // "*" leaves the current page as it is and only highlights the control.
    if (host != QLatin1String("*"))
        activatePage(host);
    selectWidget(name);
}

void SettingsWindow::selectWidget(const QString& name)
{
    if (name.isEmpty())
        return;
    QWidget* widget = findFormWidget(name);
    if (!widget)
        return;
    // The highlight is set before the pages are switched, so it is in place once the control
    // becomes visible.
    selectWidget(widget);

    // Bring it into view: every stack and tab on the way shows the part
    // that holds it, then every scroll area on the way scrolls to it.
    QWidget* child = widget;
    for (QWidget* w = widget->parentWidget(); w && w != this; child = w, w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w);
        // Only stacks that directly hold the current child on the path are switched. child always
        // trails w by one level.
        if (!stack || stack->indexOf(child) < 0)
            continue;
        // A QTabWidget keeps its pages in an inner QStackedWidget. The tab widget is switched
        // instead, so its tab bar follows.
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
            if (tabs->indexOf(child) >= 0)
                tabs->setCurrentWidget(child);
        } else {
            stack->setCurrentWidget(child);
        }
    }
    // Pending layout requests are run now, so the positions read below already reflect the pages
    // just switched.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int h = widget->height();
    for (QWidget* w = widget->parentWidget(); w && w != this; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
            continue;
        QScrollBar* bar = area->verticalScrollBar();
        const int y = widget->mapTo(area->widget(), QPoint(0, 0)).y();
        // The view scrolls only when the control is not fully visible, leaving 20 pixels above it.
        // For example, with value 0, viewport 300, y 400 and h 30, 300 < 430 gives setValue(380).
        // The scroll bar clamps values outside its range.
        if (y < bar->value() || bar->value() + area->viewport()->height() < y + h)
            bar->setValue(y - 20);
    }
}

void SettingsWindow::selectWidget(QWidget* widget)
{
    // Selecting the same widget again does nothing, so the event filter is never installed twice.
    if (widget == _selectedWidget)
        return;
    if (widget) {
        // Clears the old highlight first, so at most one widget carries the property and the event
        // filters.
        selectWidget(static_cast<QWidget*>(nullptr));
        // The style is unpolished and polished again around the property change, so style sheet
        // rules on widgetSelection are re-evaluated.
        widget->style()->unpolish(widget);
        widget->setProperty("widgetSelection", true);
        widget->style()->polish(widget);
        widget->update();
        _selectedWidget = widget;
        // The filter lets eventFilter remove the highlight at the first press on the widget or on
        // its label's buddy.
        widget->installEventFilter(this);
        if (auto* label = qobject_cast<QLabel*>(widget))
            if (label->buddy())
                label->buddy()->installEventFilter(this);
        return;
    }
    QWidget* old = _selectedWidget;
    if (!old)
        return;
    old->style()->unpolish(old);
    old->setProperty("widgetSelection", QVariant());
    old->style()->polish(old);
    _selectedWidget = nullptr;
    old->removeEventFilter(this);
    if (auto* label = qobject_cast<QLabel*>(old))
        if (label->buddy())
            label->buddy()->removeEventFilter(this);
    // repaint draws at once, not on the next update, so the highlight is gone before any following
    // step.
    old->repaint();
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A click on a page's name is one on its button.
    if (event->type() == QEvent::MouseButtonRelease) {
        for (auto it = _pageNames.constBegin(); it != _pageNames.constEnd(); ++it) {
            // _pageNames maps each page button to its name label. A release on the label clicks
            // the button only while it is enabled, and the event is consumed.
            if (it.value() == watched && it.key()->isEnabled()) {
                it.key()->click();
                return true;
            }
        }
    }
    if (event->type() == QEvent::MouseButtonPress && _selectedWidget) {
        auto* label = qobject_cast<QLabel*>(_selectedWidget.data());
        // The press is not consumed: after the highlight is removed, the control still gets the
        // click.
        if (watched == _selectedWidget || (label && watched == label->buddy()))
            selectWidget(static_cast<QWidget*>(nullptr));
    }
    return BWindow::eventFilter(watched, event);
}

void SettingsWindow::advancedConfirm(bool enabled)
{
    // The question is asked only when switching on, with No as the default. Switching off is
    // stored without asking.
    if (enabled &&
        BMessageBox::warning(this, tr("Show advanced settings"),
                             tr("Do you really want to show advanced settings? Using advanced settings means "
                                "you understand what you're doing."),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        // On refusal the checkbox goes back to off and nothing is stored or shown.
        ui->advancedSettings->setChecked(false);
        return;
    }
    Settings::applicationAdvancedSettings.set(enabled);
    advancedToggle(enabled);
}

void SettingsWindow::advancedToggle(bool advanced)
{
    const bool expert = _host->expertMode();
    for (const auto& entry : qAsConst(advancedWidgets)) {
        // Every listed widget needs advanced mode. modulesAlwaysOnTop also needs expert mode from
        // the host.
        const bool show = advanced && (entry.first != ui->modulesAlwaysOnTop || expert);
        entry.first->setVisible(show);
        // The optional second widget takes the place of the first and is shown exactly when the
        // first is hidden.
        if (entry.second)
            entry.second->setVisible(!show);
    }
    for (int p = 0; p < ui->stackedWidget->count(); ++p) {
        QWidget* page = ui->stackedWidget->widget(p);
        QWidget* only = onlyChildWidget(page);
        // A page counts whether it is the tab widget itself or a frame that holds only one.
        auto* tabs = qobject_cast<QTabWidget*>(only ? only : page);
        if (!tabs || !tabPages.contains(tabs))
            continue;
        int i = 0;
        // The remembered tabs are walked in their original order, and i is the slot the current
        // tab should hold. For example, with remembered [A,B,C], shown [A,C] and B now having
        // content: A matches and i=1; B is missing and is inserted at 1, i=2; C matches at 2.
        for (QWidget* tab : tabPages.value(tabs)) {
            const bool here = i < tabs->count() && tabs->widget(i) == tab;
            if (doWidgetHasVisibleContent(tab)) {
                if (!here) {
                    // The tab is reinserted with the text, icon and tooltip that rememberAllPages
                    // saved on it.
                    tabs->insertTab(i, tab, tab->property("tabIcon").value<QIcon>(),
                                    tab->property("tabName").toString());
                    tabs->setTabToolTip(i, tab->property("tabToolTip").toString());
                }
                ++i;
            } else if (here) {
                tabs->removeTab(i);
            }
        }
    }
}

void SettingsWindow::rememberAllPages()
{
    // This must run while every tab is still in its tab widget, because a tab removed earlier
    // would be missing from the list.
    tabPages.clear();
    for (int p = 0; p < ui->stackedWidget->count(); ++p) {
        // Only pages that are a frame holding a single tab widget are recorded.
        auto* tabs = qobject_cast<QTabWidget*>(onlyChildWidget(ui->stackedWidget->widget(p)));
        if (!tabs)
            continue;
        QList<QWidget*> list;
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget* tab = tabs->widget(i);
            // Text, icon and tooltip are kept as properties on the tab page itself, because
            // removeTab drops them from the tab bar.
            tab->setProperty("tabName", tabs->tabText(i));
            tab->setProperty("tabIcon", tabs->tabIcon(i));
            tab->setProperty("tabToolTip", tabs->tabToolTip(i));
            list << tab;
        }
        tabPages.insert(tabs, list);
    }
}
