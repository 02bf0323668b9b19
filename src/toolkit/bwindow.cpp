/*
 * A frameless, skinned QDialog, built as an outer frame holding a background frame, a title bar
 * with its label and a content frame. Buttons and ornament pictures are floaters: each one's place
 * comes from a BGeom value measured against an anchor widget, and a floater may lie outside the
 * frame. The floater layout grows the window's layout margins until every floater fits, resizes
 * and shifts the window so the frame stays put on screen, places the floaters, and without a
 * compositor masks the window to what it draws. Styles load once, on the first showing, through
 * preloadStyles and then reloadStyles, and again on every skin change. The window can also be
 * dragged and docked to screen edges, restores its stored geometry as it shows and saves it as it
 * hides, and offers static helpers that place other dialogs in front of or beside a reference
 * window.
 */
#include "bwindow.h"

#include "baseapplication.h"
#include "bdebug.h"
#include "bdesktop.h"
#include "bgeom.h"
#include "blabel.h"
#include "blayout.h"
#include "ibutton.h"
#include "itools.h"
#include "settings.h"
#include "systools.h"
#include "windowmanager.h"

#include <QApplication>
#include <QBitmap>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QPainter>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyle>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWindow>

#include <climits>

namespace {

// Qt's largest widget size (QWIDGETSIZE_MAX), used to lift every maximum size again.
const int QWidgetMaxSize = 16777215;

bool compositeManager()
{
    // With no WindowManager instance, a compositor is assumed to be present, so no shape mask is
    // taken from the drawing.
    return WindowManager::_instance ? WindowManager::_instance->hasCompositeManager() : true;
}

// A list given by a style sheet arrives as one text of space-separated items.
QStringList splitStyleList(const QStringList& list)
{
    if (list.size() == 1 && list.first().contains(' '))
        return list.first().split(' ', Qt::SkipEmptyParts);
    return list;
}

// The usable area of the screen whose usable area lies nearest to the point.
QRect nearestWorkArea(const QPoint& p)
{
    // The distance is the Manhattan distance from the point to the area, zero inside it. For a
    // point at (-50, 100) and an area from (0,0) to (1919,1079), that gives dx 50 and dy 0, so 50.
    // Ties keep the earlier screen, and with no screens a null rectangle is returned.
    QRect best;
    int bestDistance = INT_MAX;
    for (int s = 0; s < BDesktop::screenCount(); ++s) {
        const QRect a = BDesktop::availableGeometry(s);
        const int dx = p.x() < a.left() ? a.left() - p.x() : (p.x() > a.right() ? p.x() - a.right() : 0);
        const int dy = p.y() < a.top() ? a.top() - p.y() : (p.y() > a.bottom() ? p.y() - a.bottom() : 0);
        if (dx + dy < bestDistance) {
            bestDistance = dx + dy;
            best = a;
        }
    }
    return best;
}

int iconWidth(const IButton* b)
{
    // A null button adds no width. Otherwise the width is that of the current picture, or the size
    // hint while there is no picture.
    if (!b)
        return 0;
    const QPixmap p = b->currentPixmap();
    return p.isNull() ? b->sizeHint().width() : p.width();
}

} // namespace

// ---------------------------------------------------------------------------

BWindowContentFrame::BWindowContentFrame(QWidget* parent) : BFrame(parent) {}

void BWindowContentFrame::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Showing the embedded content frame also shows its window, so code that shows only the
    // content still brings the whole skinned window up.
    if (window() != this)
        window()->setVisible(true);
}

void BWindowContentFrame::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
}

void BWindowContentFrame::closeEvent(QCloseEvent* e)
{
    // The frame itself never closes. Closing it closes its window instead.
    e->ignore();
    if (window() != this)
        window()->close();
}

// ---------------------------------------------------------------------------

BWindow::BWindowFloater::~BWindowFloater()
{
    // Each floater record owns its BGeom. The floater widget and its anchor are not deleted here.
    delete geometry;
}

// The constructor's flags are kept, so applyWindowFlags can rebuild the flags from them whenever
// on-top, sticky and similar settings change.
BWindow::BWindow(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags), _constructorFlags(flags)
{
    init(QString());
}

BWindow::BWindow(const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), _constructorFlags(flags)
{
    init(title);
}

BWindow::BWindow(const QString& objectName, const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), _constructorFlags(flags)
{
    setObjectName(objectName);
    init(title);
}

BWindow::~BWindow()
{
    // Only the floater records are deleted here. The buttons and ornament labels are children of
    // the window.
    qDeleteAll(_floaters);
    _floaters.clear();
}

void BWindow::init(const QString& title)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    // The window filters its own events, so the FloaterLayoutEvent that queueFloaterLayout posts,
    // and PolishRequest, reach eventFilter.
    installEventFilter(this);
    setProperty("os", QStringLiteral(" unix mac"));
    setProperty("WindowServer", QStringLiteral("macx"));
    setModal(false);
    applyWindowFlags();

    // The layouts are made without a parent and handed over later through setLayout.
    _windowLayout = new BLayout(nullptr, 0);
    _frameLayout = new BLayout(nullptr, 0);
    _frame = new BFrame(this);
    _frame->setObjectName("WindowFrame");
    // The frame is filtered so that each move or resize of it queues a floater layout.
    _frame->installEventFilter(this);
    _windowLayout->addWidget(_frame, QString());

    _backgroundFrame = new BFrame(_frame);
    _backgroundFrame->setObjectName("BackgroundFrame");
    _frameLayout->addWidget(_backgroundFrame, QString());

    _titleBar = new BFrame(_frame);
    _titleBar->setObjectName("WindowTitleBar");
    // The title bar is filtered for mouse presses: left raises the window and middle lowers it.
    _titleBar->installEventFilter(this);
    _titleBar->setFixedHeight(24);
    _titleBar->setMinimumWidth(24);
    _frameLayout->addWidget(_titleBar, QString());
    _titleBarLayout = new BLayout(nullptr, 0);

    _contentFrame = new BWindowContentFrame(_frame);
    _contentFrame->setObjectName("WindowContentFrame");
    _frameLayout->addWidget(_contentFrame, QString());
    _frame->setLayout(_frameLayout);

    // The buttons are children of the window, not of the title bar, so the floater layout can put
    // them outside the frame. They are anchored to the title bar.
    _logoButton = new IButton(this);
    _logoButton->setObjectName("WindowTitleBarLogo");
    _logoButton->setFocusPolicy(Qt::NoFocus);
    // The empty geometry value is a placeholder. preloadStyles and reloadStyles give the buttons
    // their real values.
    addFloater(_logoButton, _titleBar, QString());
    _closeButton = new IButton(this);
    _closeButton->setObjectName("WindowTitleBarClose");
    _closeButton->setFocusPolicy(Qt::NoFocus);
    addFloater(_closeButton, _titleBar, QString());

    _titleLabel = new BLabel(_titleBar);
    _titleLabel->setObjectName("WindowTitleBarText");
    _titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    _titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    _titleBarLayout->addWidget(_titleLabel, QString());
    _extraWidget = new BLabel(_titleBar);
    _extraWidget->setObjectName("WindowTitleBarExtraWidget");
    _extraWidget->hide();
    _titleBarLayout->addWidget(_extraWidget, QString());
    _titleBar->setLayout(_titleBarLayout);

    // The resize grip is anchored to the whole frame, not to the title bar.
    _resizeButton = new IButtonResize(QStringLiteral("resize"), this);
    _resizeButton->setObjectName("WindowResize");
    _resizeButton->setFocusPolicy(Qt::NoFocus);
    addFloater(_resizeButton, _frame, QString());
    setLayout(_windowLayout);

    setTitle(title);
    // doFloaterLayout reads this property to decide whether to mask the window, and
    // compositingChanged keeps it current.
    setProperty("compositeManager", compositeManager());
    if (WindowManager* wm = WindowManager::_instance)
        connect(wm, &WindowManager::compositingChanged, this, &BWindow::compositingChanged);

    if (auto* app = BaseApplication::instance()) {
        connect(app, &BaseApplication::localeChanged, this, &BWindow::retranslate);
        connect(app, &BaseApplication::skinChanged, this, &BWindow::reloadStyles);
        connect(app, &BaseApplication::preSkinChanged, this, &BWindow::preloadStyles);
    }
    // The close button rejects rather than closes, so execModeless's loop ends and result()
    // reports Rejected.
    connect(_closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_resizeButton, &IButtonResize::resizeBegin, this, &BWindow::resizeBegin);
    connect(_resizeButton, &IButtonResize::resizeDone, this, [this] { resizeDone(false); });
    // The platform's Close key sequence works anywhere inside the window and calls close(), not
    // reject().
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
}

// --- simple properties ------------------------------------------------------

int BWindow::titlebarHeight() const
{
    return _titleBar->height();
}

QString BWindow::logoIconName() const
{
    return _logoButton->baseIconName();
}

QString BWindow::title() const
{
    return _titleLabel->text();
}

void BWindow::setTitle(const QString& title)
{
    _titleLabel->setText(title);
    // The title bar may draw markup ("<b>Download</b> files"); the window
    // manager, the task bar and the tray's lists get the words alone.
    _settingTitle = true;
    // _settingTitle tells event() that this title change comes from here. Even the plain-text
    // result can look rich (escaped markup becomes literal markup), and without the flag event()
    // would call setTitle again.
    setWindowTitle(Qt::mightBeRichText(title) ? QTextDocumentFragment::fromHtml(title).toPlainText() : title);
    _settingTitle = false;
}

void BWindow::setTitlebarHeight(int h)
{
    _titleBar->setFixedHeight(h);
    // The content frame's geometry value carries the title bar height as its top, the way 24 does
    // in preloadStyles, so the content starts below a taller or shorter title bar.
    _contentFrame->setBGeometryValue(QStringLiteral("0:R,%1:B").arg(h));
}

void BWindow::setLogoIconName(const QString& name)
{
    _logoButton->setIcon(name);
    setWindowIcon(load_icon(name, QString()));
    update();
}

void BWindow::setLogoOverlayIconName(const QString& name)
{
    _logoButton->setOverlayIcon(name);
    _logoButton->update();
}

void BWindow::setButtons(unsigned buttons)
{
    if (buttons == _buttons)
        return;
    // Only buttons whose bit differs are shown or hidden. With _buttons = Logo|Close and buttons =
    // Close, changed is Logo, so only the logo is hidden.
    const unsigned changed = buttons ^ _buttons;
    _buttons = buttons;
    if (changed & LogoButton)
        _logoButton->setVisible(buttons & LogoButton);
    if (changed & CloseButton)
        _closeButton->setVisible(buttons & CloseButton);
    if (changed & ResizeButton)
        _resizeButton->setVisible(buttons & ResizeButton);
}

IButton* BWindow::button(Button b) const
{
    switch (b) {
    case LogoButton:
        return _logoButton;
    case CloseButton:
        return _closeButton;
    case ResizeButton:
        return _resizeButton;
    default:
        return nullptr;
    }
}

Qt::Orientations BWindow::resizingOrientations() const
{
    return _resizeButton->resizingOrientations();
}

void BWindow::setResizingOrientations(Qt::Orientations o)
{
    // Any orientation enables the resize grip and shows it. An empty set hides the grip and leaves
    // its stored orientations as they were.
    if (o & (Qt::Horizontal | Qt::Vertical)) {
        _resizeButton->setResizingOrientations(o);
        setButtons(_buttons | ResizeButton);
    } else {
        setButtons(_buttons & ~unsigned(ResizeButton));
    }
}

void BWindow::setTitleVisible(bool on)
{
    if (on == _titleVisible)
        return;
    _titleVisible = on;
    _titleLabel->setVisible(on);
}

void BWindow::setTransparent(bool t)
{
    if (t == _transparent)
        return;
    _transparent = t;
    // A window made opaque also drops any partial opacity it had.
    if (!t)
        setWindowOpacity(1.0);
    setAttribute(Qt::WA_TranslucentBackground, t);
}

void BWindow::setOnTop(bool on)
{
    if (on == _onTop)
        return;
    _onTop = on;
    applyWindowFlags();
}

void BWindow::setSkipTaskbar(bool on)
{
    if (on == _skipTaskbar)
        return;
    _skipTaskbar = on;
    applyWindowFlags();
}

void BWindow::setSystemMenuFlag(bool on)
{
    if (on == _systemMenuFlag)
        return;
    _systemMenuFlag = on;
    applyWindowFlags();
}

void BWindow::setSticky(bool on)
{
    // The flag records that sticky was chosen on purpose, even when the value does not change.
    _stickySet = true;
    if (on == _sticky)
        return;
    _sticky = on;
    applyWindowFlags();
}

void BWindow::setShrinkingWindow(bool s)
{
    if (s == _shrinkingWindow)
        return;
    _shrinkingWindow = s;
    // A shrinking window takes its minimum size hint now and again at every showing (see
    // showEvent).
    if (s)
        resize(minimumSizeHint());
}

Qt::WindowFlags BWindow::defWindowFlags() const
{
    Qt::WindowFlags f = Qt::FramelessWindowHint;
    if (_onTop)
        f |= Qt::WindowStaysOnTopHint;
    return f;
}

void BWindow::applyWindowFlags()
{
    Qt::WindowFlags wanted = _constructorFlags;
    // The low byte holds the window type (Qt::WindowType_Mask). With no type given, for example
    // flags 0, the result is Qt::Window | FramelessWindowHint, plus StaysOnTop when _onTop is set.
    if ((wanted & 0xff) == 0)
        wanted |= Qt::Window;
    wanted |= defWindowFlags();
    WindowManager* wm = WindowManager::_instance;
    if (windowFlags() != wanted) {
        if (isVisible() && windowHandle()) {
            // A shown window takes its new flags where it is. Hidden and
            // shown again at once, it was withdrawn while the window manager
            // was still taking it in, and a window manager may then never
            // map it again: the window stays lost although it counts as shown.
            overrideWindowFlags(wanted);
            windowHandle()->setFlags(wanted);
        } else {
            setWindowFlags(wanted);
        }
        // The window manager's sticky and skip-taskbar settings are applied again in both
        // branches, whether or not the Qt flags changed.
        if (wm) {
            wm->setWindowStickyFlag(this, _sticky);
            wm->setWindowSkipTaskbar(this, _skipTaskbar);
        }
    } else if (wm) {
        wm->setWindowStickyFlag(this, _sticky);
        wm->setWindowSkipTaskbar(this, _skipTaskbar);
    }
}

void BWindow::resizeBegin()
{
    // _resizeDepth counts resize drags that have begun and not yet ended. A forced done sets it
    // back to zero.
    ++_resizeDepth;
}

void BWindow::resizeDone(bool force)
{
    if (force)
        _resizeDepth = 0;
    else
        --_resizeDepth;
}

void BWindow::retranslate()
{
    // The window follows the application's new default locale.
    setLocale(QLocale());
}

// --- styles -------------------------------------------------------------------

void BWindow::preloadStyles()
{
    const bool cm = compositeManager();
    // The compositor may have changed since the last skin, so the property is brought up to date
    // first, before any style reads it.
    if (property("compositeManager").toBool() != cm) {
        setProperty("compositeManager", cm);
        update();
    }
    // The radius goes back to its default before the skin loads. setRoundRadius can change it
    // afterwards.
    _roundRadius = 7;

    const QList<QWidget*> sized = {this,        _frame,      _backgroundFrame, _titleBar,    _contentFrame,
                                   _titleLabel, _logoButton, _closeButton,     _resizeButton};
    // Limits set by the previous skin are lifted, so the new skin's sizes are not clamped by old
    // ones.
    for (QWidget* w : sized) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWidgetMaxSize, QWidgetMaxSize);
    }

    // The floater margins are recomputed by the next layout pass; keep the
    // frame where it is on the screen meanwhile.
    const QMargins m = _windowLayout->contentsMargins();
    _windowLayout->setContentsMargins(0, 0, 0, 0);
    // Without margins there is nothing to take off; resizing anyway would
    // mark a never-sized window as sized and keep it from fitting its
    // contents at its first showing.
    if (!m.isNull() && width() > 0 && height() > 0) {
        // For example, with margins of 10 on each side and a 220x120 window at (100,100), the
        // window becomes 200x100 at (110,110), so the frame stays where it was on screen.
        const QSize reduced(width() - m.left() - m.right(), height() - m.top() - m.bottom());
        // A window at (0,0) is taken as never placed and is only resized.
        if (pos() != QPoint(0, 0))
            setGeometry(QRect(pos() + QPoint(m.left(), m.top()), reduced));
        else
            resize(reduced);
    }
    _windowLayout->setSpacing(0);
    _frameLayout->setContentsMargins(0, 0, 0, 0);
    _frameLayout->setSpacing(0);
    _titleBarLayout->setContentsMargins(0, 0, 0, 0);
    _titleBarLayout->setSpacing(0);

    // Every frame starts the skin with its geometry shadow turned off.
    for (BFrame* f : {_frame, _backgroundFrame, _titleBar, static_cast<BFrame*>(_contentFrame)})
        f->setBGeometryShadow(false);
    // Default geometry values for the frames and buttons, set before reloadStyles and the
    // preloadStylesEvent hook run.
    _frame->setBGeometryValue(QStringLiteral("0:R,0:B"));
    _backgroundFrame->setBGeometryValue(QStringLiteral("0:R,0:B"));
    _titleBar->setBGeometryValue(QStringLiteral("0:R,0"));
    _contentFrame->setBGeometryValue(QStringLiteral("L:R,24:B"));
    _titleBar->setMinimumWidth(24);
    _titleBar->setMinimumHeight(24);
    _titleBar->setMaximumHeight(24);
    _logoButton->setBGeometryValue(QStringLiteral("2,C"));
    _closeButton->setBGeometryValue(QStringLiteral("R-2,C"));
    _extraWidget->hide();
    // The hook runs last, so anything it changes wins over the defaults above.
    preloadStylesEvent();
}

void BWindow::reloadStyles()
{
    // A skin change shows all three buttons again, whatever setButtons chose earlier.
    setButtons(AllButtons);
    setLogoIconName(QStringLiteral("logo"));
    _closeButton->setIcon(QStringLiteral("close"));
    _resizeButton->setIcon(QStringLiteral("resize"));
    _logoButton->reloadImages();
    _closeButton->reloadImages();
    _resizeButton->reloadImages();
    // The title label is placed between the logo and the close button, each button's width plus 4.
    // With two 16-pixel icons the value becomes "20:R-20,C".
    _titleLabel->setBGeometryValue(
        QStringLiteral("%1:R-%2,C").arg(iconWidth(_logoButton) + 4).arg(iconWidth(_closeButton) + 4));
    _resizeButton->setBGeometryValue(QStringLiteral("R,B"));
    // Every built-in floater is put back on its default anchor, in case an earlier skin moved it.
    setWidgetAlignment({QStringLiteral("WindowResize=>WindowFrame"),
                        QStringLiteral("WindowTitleBarLogo=>WindowTitleBar"),
                        QStringLiteral("WindowTitleBarClose=>WindowTitleBar")});
    reloadStylesEvent();
    // A null event makes resizeEvent redo the corner mask and queue a floater layout instead of
    // running one at once.
    resizeEvent(nullptr);
}

void BWindow::reloadStylesEvent()
{
    // A window without a sheet of its own takes the application's rules
    // from the application: a copy of them on the window would have every
    // widget in it styled anew. One with its own sheet carries the
    // application's rules before its own, which win where both apply.
    const QString own = load_css(objectName());
    if (!own.isEmpty())
        setStyleSheet(qApp->styleSheet() + QLatin1Char('\n') + own);
    else if (!styleSheet().isEmpty())
        setStyleSheet(QString());
    // Unpolishing and then polishing applies the new sheet and property selectors to the window
    // now.
    style()->unpolish(this);
    style()->polish(this);
}

int BWindow::execModeless()
{
    QEventLoop loop;
    // Either answer ends the local loop. Unlike exec(), this leaves every other window usable.
    connect(this, &QDialog::rejected, &loop, &QEventLoop::quit);
    connect(this, &QDialog::accepted, &loop, &QEventLoop::quit);
    setWindowModality(Qt::NonModal);
    setVisible(true);
    // The window may already have been answered while it was shown.
    if (isVisible())
        loop.exec();
    // The result is whatever accept(), reject() or done() set while the loop ran.
    return result();
}

// --- events -------------------------------------------------------------------

bool BWindow::event(QEvent* e)
{
    // A rich title set straight on the window goes to the title bar; the
    // platform title stays plain text.
    if (e->type() == QEvent::WindowTitleChange && !_settingTitle && Qt::mightBeRichText(windowTitle()))
        setTitle(windowTitle());
    // The base class handles every event, title changes included, after the rich title has been
    // moved to the title bar.
    const bool r = QDialog::event(e);
    // Native id changes of sticky windows are logged only at debug level 9.
    if (e->type() == QEvent::WinIdChange && _sticky && BDebug::enabled(9))
        qDebug().noquote() << "BWindow:event:WinIdChange" << QStringLiteral("\"%1\"").arg(objectName());
    return r;
}

bool BWindow::eventFilter(QObject* o, QEvent* e)
{
    if (o == _titleBar && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            // A left press on the title bar raises and activates the window; a middle press lowers
            // it.
            raise();
            activateWindow();
        } else if (me->button() == Qt::MiddleButton) {
            lower();
        }
    }
    if (o == this) {
        // On the window itself, both the posted layout event and a polish request run the floater
        // layout now.
        if (e->type() == FloaterLayoutEvent || e->type() == QEvent::PolishRequest)
            doFloaterLayout();
    } else if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
               (o == _frame || o->property("BWindow::floaterLayout").toBool())) {
        // A move or resize of the frame, or of any floater or anchor, only queues a layout, so
        // many of them in a row cost one pass.
        queueFloaterLayout();
    }
    return QDialog::eventFilter(o, e);
}

void BWindow::keyPressEvent(QKeyEvent* e)
{
    // With _rejectOnEscape unset, Escape never reaches QDialog, so it does not reject. The signals
    // below are emitted for every key either way.
    if (_rejectOnEscape || e->key() != Qt::Key_Escape)
        QDialog::keyPressEvent(e);
    emit keyPressed(e);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        emit keyEnterPressed();
    else if (e->key() == Qt::Key_Escape)
        emit keyEscapePressed();
}

void BWindow::enterEvent(QEvent* e)
{
    emit entered(true);
    QDialog::enterEvent(e);
}

void BWindow::leaveEvent(QEvent* e)
{
    emit entered(false);
    QDialog::leaveEvent(e);
}

void BWindow::setVisible(bool visible)
{
    // This comes before QDialog::setVisible because restoreOrSaveGeometry tells showing from
    // hiding by isVisible(). The stored rectangle is applied before the window appears, and the
    // current one is saved while it is still shown.
    restoreOrSaveGeometry(visible);
    // The first showing loads the skin, so a window that is never shown never loads styles.
    if (visible)
        loadStylesOnce();
    QDialog::setVisible(visible);
}

void BWindow::loadStylesOnce()
{
    // Later skin changes reach preloadStyles and reloadStyles through the application's signals,
    // not through this function.
    if (_stylesLoaded)
        return;
    _stylesLoaded = true;
    preloadStyles();
    reloadStyles();
}

void BWindow::showEvent(QShowEvent* e)
{
    // The content frame is forced visible, since it may have been hidden on its own.
    _contentFrame->setVisible(true);
    QDialog::showEvent(e);
    // The sticky flag is set again now that the native window exists.
    if (WindowManager::_instance)
        WindowManager::_instance->setWindowStickyFlag(this, _sticky);
    // The layout runs at once, not queued, so the first frame drawn already has its floaters in
    // place.
    doFloaterLayout();
    if (_shrinkingWindow)
        resize(minimumSizeHint());
    emit visibilityChanged(true);
    emit shown();
}

void BWindow::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    emit visibilityChanged(false);
    emit hidden();
}

// --- floaters, ornaments, shape -------------------------------------------------

void BWindow::addFloater(QWidget* floater, QWidget* anchor, const QString& value)
{
    // One record per floater holds the floater, its anchor and its own BGeom, which the record
    // owns.
    auto* rec = new BWindowFloater;
    rec->floater = floater;
    rec->anchor = anchor;
    rec->geometry = new BGeom();
    // This property makes eventFilter queue a layout whenever the floater or its anchor moves or
    // resizes.
    floater->setProperty("BWindow::floaterLayout", true);
    anchor->setProperty("BWindow::floaterLayout", true);
    floater->installEventFilter(this);
    anchor->removeEventFilter(this);
    anchor->installEventFilter(this);
    rec->geometry->setValue(value);
    // _anchors may hold the same widget more than once. doFloaterLayout uses it only to place
    // floaters that are themselves anchors first.
    _anchors.append(anchor);
    BGeom* geometry = rec->geometry;
    // Geometry values given to the floater through BLayout::connectGeometryValue go into its
    // BGeom, and every change of that BGeom queues a layout.
    BLayout::connectGeometryValue(floater, geometry,
                                  [geometry](const QString& value) { geometry->setValue(value); });
    connect(rec->geometry, &BGeom::valueChanged, this, &BWindow::queueFloaterLayout);
    const QString key = floater->objectName();
    // Records are keyed by the floater's object name. A second floater with the same name replaces
    // the first record and deletes it.
    if (BWindowFloater* old = _floaters.value(key))
        delete old;
    _floaters.insert(key, rec);
}

void BWindow::queueFloaterLayout()
{
    // A layout in progress moves and resizes widgets itself. Queuing again then would only start
    // another pass.
    if (_floaterLayoutRunning)
        return;
    // Any pending request is dropped before a new one is posted, so a burst of moves ends in a
    // single layout.
    QCoreApplication::removePostedEvents(this, FloaterLayoutEvent);
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(FloaterLayoutEvent)));
}

QSize BWindow::floaterSize(const BWindowFloater* f) const
{
    QSize s = f->floater->size();
    // A floater not yet sized, with zero width or height, is measured by its size hint.
    if (s.width() <= 0 || s.height() <= 0)
        s = f->floater->sizeHint();
    return s;
}

QRect BWindow::anchorRect(const BWindowFloater* f, const QPoint& shift) const
{
    QWidget* a = f->anchor;
    QPoint topLeft = a->geometry().topLeft();
    // The anchor's top-left is mapped into window coordinates, then shifted so BGeom measures from
    // the frame. The window itself anchors at the origin.
    if (a == this)
        topLeft = QPoint(0, 0);
    else if (QWidget* p = a->parentWidget())
        topLeft = mapFromGlobal(p->mapToGlobal(topLeft));
    return QRect(topLeft - shift, a->size());
}

void BWindow::doFloaterLayout()
{
    if (_floaterLayoutRunning)
        return;
    _floaterLayoutRunning = true;
    // A hidden window lays out all its floaters, hidden ones too. A shown one skips the hidden
    // ones.
    const bool visible = isVisible();

    QRect F = _frame->geometry();
    // A frame not yet laid out, with zero width or height, is measured by its size hint instead.
    if (F.width() <= 0 || F.height() <= 0)
        F = QRect(F.topLeft(), _frame->sizeHint());

    QList<BWindowFloater*> work;
    for (BWindowFloater* f : qAsConst(_floaters)) {
        if (visible && !f->floater->isVisible())
            continue;
        // Floaters that are also anchors go first, so floaters placed on them see their new
        // geometry.
        if (_anchors.contains(f->floater))
            work.prepend(f);
        else
            work.append(f);
    }

    // The margins are how far any floater sticks out past the frame on each side. In a 200x100
    // frame, a close button spanning x 195 to 204 gives right = 204 - 199 = 5, and a logo starting
    // at x = -8 gives left = 8.
    int left = 0, top = 0, right = 0, bottom = 0;
    for (BWindowFloater* f : qAsConst(_floaters)) {
        if (visible && !f->floater->isVisible())
            continue;
        const QRect R = f->geometry->geom(anchorRect(f, F.topLeft()), floaterSize(f));
        right = qMax(right, R.right() - (F.width() - 1));
        bottom = qMax(bottom, R.bottom() - (F.height() - 1));
        left = qMax(left, -R.left());
        top = qMax(top, -R.top());
    }

    const QMargins old = _windowLayout->contentsMargins();
    if (old != QMargins(left, top, right, bottom)) {
        _windowLayout->setContentsMargins(left, top, right, bottom);
        _frame->resize(F.size());
        _frame->updateGeometry();
        // A shown window moves by the change in its left and top margins, so the frame stays still
        // on screen. When the left margin grows from 0 to 8, the window moves 8 to the left.
        if (visible) {
            if (pos() != QPoint(0, 0))
                move(pos() + QPoint(old.left() - left, old.top() - top));
        }
        // The window becomes the frame plus the new margins, with its limits lifted first so that
        // resize is not clamped.
        const QSize ns(F.width() + left + right, F.height() + top + bottom);
        setMinimumSize(0, 0);
        setMaximumSize(QWidgetMaxSize, QWidgetMaxSize);
        resize(ns);
        _windowLayout->invalidate();
        _windowLayout->activate();
    }

    // Once the frame sits at (left, top), anchors need no shift. Otherwise they are shifted by the
    // gap between where the frame is now and where it will be.
    const bool framePlaced = _frame->pos() == QPoint(left, top);
    const QPoint shift = framePlaced ? QPoint(0, 0) : F.topLeft() - QPoint(left, top);
    for (BWindowFloater* f : qAsConst(work))
        f->floater->setGeometry(f->geometry->geom(anchorRect(f, shift), floaterSize(f)));

    // Without a compositor, or when the setting forces it, the window is rendered into a
    // transparent pixmap. Every pixel left fully transparent is cut out of the window's shape.
    if (!property("compositeManager").toBool() || Settings::windowForceWindowMask.get()) {
        QPixmap pm(size());
        pm.fill(Qt::transparent);
        const QRegion oldMask = mask();
        clearMask();
        render(&pm, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        if (!oldMask.isEmpty())
            setMask(oldMask);
        setMask(pm.mask());
    }
    // The floaters are children of the window beside the frame. Lowering the frame keeps them
    // drawn above it.
    _frame->lower();
    _floaterLayoutRunning = false;
}

QStringList BWindow::widgetAlignment() const
{
    QStringList out;
    for (auto it = _floaters.constBegin(); it != _floaters.constEnd(); ++it)
        out << QStringLiteral("%1=>%2").arg(it.value()->floater->objectName(),
                                            it.value()->anchor->objectName());
    return out;
}

void BWindow::setWidgetAlignment(const QStringList& list)
{
    bool changed = false;
    // An entry is skipped when it has no "=>", names an unknown floater, anchors a floater to
    // itself, repeats its current anchor, or names no child of the window. For example,
    // "WindowResize=>WindowFrame" puts the resize grip on the frame.
    for (const QString& entry : splitStyleList(list)) {
        const int arrow = entry.indexOf(QLatin1String("=>"));
        if (arrow < 0)
            continue;
        const QString floaterName = entry.left(arrow);
        const QString anchorName = entry.mid(arrow + 2);
        BWindowFloater* rec = _floaters.value(floaterName);
        if (!rec || floaterName == anchorName || rec->anchor->objectName() == anchorName)
            continue;
        auto* anchor = findChild<QWidget*>(anchorName, Qt::FindChildrenRecursively);
        if (!anchor)
            continue;
        rec->anchor = anchor;
        changed = true;
    }
    // At most one layout is queued, however many entries changed.
    if (changed)
        queueFloaterLayout();
}

void BWindow::setOrnaments(const QStringList& list)
{
    clearOrnaments();
    // A single entry with spaces is the style sheet's one-text form of a list. It is split and
    // handled again.
    if (list.size() == 1 && list.first().contains(' ')) {
        setOrnaments(splitStyleList(list));
        return;
    }
    static const QRegularExpression re(QString::fromUtf8("([0-9a-zA-Z_]\\w*)(\\([+=0-9%\u2030:,-]+\\))?"));
    // Each entry is a name, optionally followed by a bracketed expression, as in "star(10,20)",
    // which gives the name "star" and the expression "(10,20)", brackets included. An entry that
    // does not match is used whole as the name. Entries are handled from last to first.
    for (int i = list.size() - 1; i >= 0; --i) {
        const QString& entry = list.at(i);
        QString name = entry;
        QString expr;
        const QRegularExpressionMatch m = re.match(entry);
        if (m.hasMatch()) {
            name = m.captured(1);
            expr = m.captured(2);
        }
        auto* label = new BLabel(this);
        label->setScaledContents(true);
        // The picture is looked up by name under "bar/o-".
        const QPixmap picture = load_pixmap(QStringLiteral("bar/o-") + name, QString(), false);
        label->setPixmap(picture);
        // The picture's own size, unless the skin's expression gives one.
        if (!picture.isNull())
            label->resize(picture.size());
        label->setObjectName(name);
        label->show();
        _ornaments.insert(name, label);
        // The ornament becomes a floater anchored to the frame, placed by its expression.
        addFloater(label, _frame, expr);
    }
}

void BWindow::clearOrnaments()
{
    for (auto it = _ornaments.begin(); it != _ornaments.end(); ++it) {
        // Each ornament's floater record is found by its name, so it is removed together with the
        // label.
        delete _floaters.take(it.key());
        delete it.value();
    }
    _ornaments.clear();
}

void BWindow::applyConf()
{
    for (auto it = _ornaments.constBegin(); it != _ornaments.constEnd(); ++it)
        it.value()->setPixmap(load_pixmap(QStringLiteral("bar/o-") + it.key(), QString(), false));
    resizeEvent(nullptr);
}

void BWindow::setRoundRadius(int r)
{
    if (r == _roundRadius)
        return;
    _roundRadius = r;
    // Only the shape changes here. A null event queues the floater layout.
    resizeEvent(nullptr);
    update();
}

void BWindow::updateCornerMask()
{
    const int r = _roundRadius;
    // A radius of 0 means square corners, so the mask is removed entirely.
    if (r == 0) {
        clearMask();
        return;
    }
    const int W = width(), H = height();
    // A cross of three bands plus four corner ellipses. With r = 7 in a 200x100 window: a 200x86
    // band at y = 7, 186x7 strips at the top and bottom, and four 14x14 ellipses.
    QRegion m(0, r, W, H - 2 * r);
    m += QRegion(r, 0, W - 2 * r, r);
    m += QRegion(r, H - r, W - 2 * r, r);
    m += QRegion(0, 0, 2 * r, 2 * r, QRegion::Ellipse);
    m += QRegion(W - 2 * r, 0, 2 * r, 2 * r, QRegion::Ellipse);
    m += QRegion(0, H - 2 * r, 2 * r, 2 * r, QRegion::Ellipse);
    m += QRegion(W - 2 * r, H - 2 * r, 2 * r, 2 * r, QRegion::Ellipse);
    // A visible resize grip is added to the mask, so a rounded corner does not clip it.
    if (_resizeButton->isVisible())
        m += QRegion(_resizeButton->geometry());
    setMask(m);
}

void BWindow::compositingChanged(bool composited)
{
    if (property("compositeManager").toBool() == composited)
        return;
    setProperty("compositeManager", composited);
    // At once, not at the next skin change: a stale shape shows black
    // corners where nothing blends them, or cuts what a compositor would.
    // The corners are rounded either way; without a compositor the floater
    // layout gives the window the shape of what it draws (a hidden window
    // gets it as it shows).
    updateCornerMask();
    // A shown window gets the new layout and a repaint now.
    if (isVisible()) {
        doFloaterLayout();
        update();
    }
}

void BWindow::updateTitlebarMinimumWidth()
{
    // The title needs 10% more than its text width, plus each visible button's width plus 4. A
    // 100-pixel title with two 16-pixel icons gives 150, unless the title bar's size hint is
    // larger.
    const int t = _titleLabel->fontMetrics().horizontalAdvance(windowTitle());
    int buttons = 0;
    for (IButton* b : {_logoButton, _closeButton})
        if (b && b->isVisible())
            buttons += iconWidth(b) + 4;
    _titleBar->setMinimumWidth(qMax(_titleBar->sizeHint().width(), buttons + t * 11 / 10));
}

void BWindow::resizeEvent(QResizeEvent* e)
{
    updateCornerMask();
    // A null event comes from this class itself: the base handler is skipped, and the floater
    // layout is queued instead of run at once.
    if (e)
        QDialog::resizeEvent(e);
    if (_titlebarTextFullyVisible)
        updateTitlebarMinimumWidth();
    if (e)
        doFloaterLayout();
    else
        queueFloaterLayout();
}

// --- moving, docking, stored geometry -----------------------------------------------

void BWindow::setMovable(bool on)
{
    if (on == _movable)
        return;
    // Changing whether the window is movable also cancels any drag in progress.
    _movable = on;
    _dragState = 0;
    _dragPosition = QPoint(0, 0);
}

bool BWindow::isActiveArea(const QPoint& p) const
{
    // When the whole window is active, a drag can start anywhere.
    if (_wholeWindowActive)
        return true;
    QWidget* w = childAt(p);
    // Places outside the content frame, such as the title bar, the border and the floaters, always
    // start a drag.
    if (!w || !_contentFrame->isAncestorOf(w))
        return true;
    // Inside the content, the nearest ancestor with an activeBWindowArea property decides. With
    // none, no drag starts.
    for (QWidget* c = w; c && c != this; c = c->parentWidget()) {
        const QVariant v = c->property("activeBWindowArea");
        if (v.isValid())
            return v.toBool();
    }
    return false;
}

void BWindow::glueToRect(QPoint& position, const QRect& rect) const
{
    const QPoint p = position;
    const int w = width(), h = height(), d = _dockingDistance;
    // Each edge within _dockingDistance of the rectangle snaps onto it. Left and top are checked
    // last, so they win when both edges are near. With a distance of 10, x = 6 snaps to a left
    // edge at 0.
    if (qAbs(p.x() + w - 1 - rect.right()) < d)
        position.setX(rect.right() - w + 1);
    if (qAbs(p.y() + h - 1 - rect.bottom()) < d)
        position.setY(rect.bottom() - h + 1);
    if (qAbs(p.x() - rect.left()) < d)
        position.setX(rect.left());
    if (qAbs(p.y() - rect.top()) < d)
        position.setY(rect.top());
}

void BWindow::mousePressEvent(QMouseEvent* e)
{
    if (_movable && e->button() == Qt::LeftButton) {
        // _dragState is 0 when idle, 1 after a press where a drag may start, and 2 while dragging.
        _dragState = isActiveArea(e->pos()) ? 1 : 0;
        if (_dragState == 1)
            _dragPosition = e->pos();
    }
    QDialog::mousePressEvent(e);
}

void BWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (_dragState != 0 && e->buttons() == Qt::LeftButton) {
        // The drag starts only once the Manhattan lengths of the press point and the current point
        // differ by more than the threshold. For example, (10,10) gives 20 and (14,12) gives 26, a
        // difference of 6.
        if (_dragState == 1 &&
            qAbs(_dragPosition.manhattanLength() - e->pos().manhattanLength()) > _moveThreshold)
            _dragState = 2;
        if (_dragState == 2) {
            QPoint P = pos() + e->pos() - _dragPosition;
            // Snapping runs over the screens from last to first, so the first screen's edges are
            // applied last.
            if (_dockable)
                for (int s = BDesktop::screenCount() - 1; s >= 0; --s)
                    glueToRect(P, BDesktop::availableGeometry(s));
            // When a valid work area is set, the window is kept wholly inside it.
            if (_workArea.right() >= _workArea.left() && _workArea.bottom() >= _workArea.top() &&
                !_workArea.isNull()) {
                P.setX(qMax(qMin(P.x(), _workArea.right() - (width() - 1)), _workArea.left()));
                P.setY(qMax(qMin(P.y(), _workArea.bottom() - (height() - 1)), _workArea.top()));
            }
            move(P);
        }
    }
    QDialog::mouseMoveEvent(e);
}

void BWindow::mouseReleaseEvent(QMouseEvent* e)
{
    // The state is read before it is reset, so dragFinished is emitted only after a real drag and
    // not after a plain click.
    const bool dragged = _dragState == 2;
    if (_movable && e->button() == Qt::LeftButton)
        _dragState = 0;
    if (dragged && e->button() == Qt::LeftButton)
        emit dragFinished();
    // The position check runs after a delay on every release, dragged or not, while validation is
    // allowed.
    if (_allowPositionValidation)
        QTimer::singleShot(Settings::windowPositionValidationDelay.get(), this, &BWindow::validatePosition);
    QDialog::mouseReleaseEvent(e);
}

QRect BWindow::windowFrameGeometry() const
{
    // The frame's rectangle on screen: the drawn window without the margins kept for floaters.
    return QRect(mapToGlobal(_frame->pos()), _frame->size());
}

void BWindow::validatePosition()
{
    const QRect D = BDesktop::desktopRect(false);
    const QRect G = windowFrameGeometry();
    if (D.isEmpty())
        return;
    // The frame is kept inside the desktop rectangle. Left overflow wins over right overflow, and
    // the top is never above the desktop's top. With the desktop from 0 to 1919 and a 200-wide
    // frame at 1800, the right edge 1999 is past the limit, so x becomes 1719.
    int x;
    if (G.left() < D.left())
        x = D.left();
    else if (G.right() >= D.right())
        x = qMax(D.left(), D.right() - G.width());
    else
        x = G.left();
    int y;
    if (G.bottom() >= D.bottom())
        y = qMax(D.top(), D.bottom() - G.height());
    else
        y = qMax(D.top(), G.top());
    // The correction is applied to the window position, so the floater margins move along with the
    // frame.
    move(pos() + QPoint(x - G.left(), y - G.top()));
}

void BWindow::moveWidgetToScreenCenter(QWidget* widget, QWidget* reference, const QSize& size)
{
    if (!widget)
        return;
    // Screen -1 is used when there is no visible reference.
    int screen = -1;
    if (reference && reference->isVisible())
        screen = BDesktop::screenNumber(reference->mapToGlobal(reference->rect().center()));
    const QRect SG = BDesktop::screenGeometry(screen);
    QSize S;
    // A valid size is applied to the widget; otherwise the widget's size hint is only measured for
    // centering.
    if (size.width() > 0 && size.height() > 0) {
        widget->resize(size);
        S = size;
    } else {
        S = widget->sizeHint();
    }
    QRect r(QPoint(0, 0), S);
    r.moveCenter(QPoint((SG.left() + SG.right()) / 2, (SG.top() + SG.bottom()) / 2));
    widget->move(r.topLeft());
}

void BWindow::placeInFront(QWidget* dialog, QWidget* reference, bool beside)
{
    const bool over = reference && reference->isVisible();
    const QPoint middle = over ? reference->frameGeometry().center() : QPoint();
    const QRect area = BDesktop::availableGeometry(over ? BDesktop::screenNumber(middle) : -1);
    QSize size = dialog->size();
    // A dialog not yet shown and never resized, or with an empty size, is measured by its size
    // hint, grown to its minimum size hint.
    if (!dialog->isVisible() && (!dialog->testAttribute(Qt::WA_Resized) || size.isEmpty()))
        size = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(over ? middle : area.center());
    if (over && beside) {
        const QRect ref = reference->frameGeometry();
        const int gap = 4;
        // The dialog goes 4 pixels right of the reference when it fits there (or when the area is
        // unknown), else 4 pixels to the left. When neither fits, it stays centered on the
        // reference.
        if (area.isEmpty() || ref.right() + gap + r.width() <= area.right() + 1) {
            r.moveTopLeft(QPoint(ref.right() + 1 + gap, ref.top()));
        } else if (ref.left() - gap - r.width() >= area.left()) {
            r.moveTopLeft(QPoint(ref.left() - gap - r.width(), ref.top()));
        }
    }
    // A second dialog of the same kind must not hide the first one.
    const int step = 28;
    // For up to 16 tries, while a shown top-level with the same object name lies within 28 pixels
    // (Manhattan distance), the dialog steps 28 down and right. On leaving the area it jumps back
    // near the area's top-left: to (0,28) from it on try 0, and to (28,56) on try 1.
    for (int tries = 0; tries < 16; ++tries) {
        bool taken = false;
        for (QWidget* other : QApplication::topLevelWidgets()) {
            if (other != dialog && other->isVisible() && other->objectName() == dialog->objectName() &&
                (other->pos() - r.topLeft()).manhattanLength() < step)
                taken = true;
        }
        if (!taken)
            break;
        r.translate(step, step);
        if (!area.isEmpty() && (r.right() > area.right() || r.bottom() > area.bottom()))
            r.moveTopLeft(area.topLeft() + QPoint(step * (tries % 4), step * (tries % 4 + 1)));
    }
    // Finally the dialog is kept inside the area. One larger than the area is aligned to its left
    // or top edge.
    if (!area.isEmpty()) {
        r.moveLeft(qBound(area.left(), r.left(), qMax(area.left(), area.right() - r.width() + 1)));
        r.moveTop(qBound(area.top(), r.top(), qMax(area.top(), area.bottom() - r.height() + 1)));
    }
    dialog->move(r.topLeft());
}

void BWindow::showInFront(QWidget* dialog, QWidget* reference)
{
    if (!dialog)
        return;
    placeInFront(dialog, reference);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // The dialog is placed again once its final size is known.
    placeAgainOnceShown(dialog, reference);
}

void BWindow::showBeside(QWidget* dialog, QWidget* reference)
{
    if (!dialog)
        return;
    placeInFront(dialog, reference, true);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    placeAgainOnceShown(dialog, reference, true);
}

int BWindow::execInFront(QDialog* dialog, QWidget* reference)
{
    if (!dialog)
        return QDialog::Rejected;
    placeInFront(dialog, reference);
    // exec() itself shows the dialog: shown before, it would not block the
    // other windows.
    placeAgainOnceShown(dialog, reference);
    return dialog->exec();
}

void BWindow::placeAgainOnceShown(QWidget* dialog, QWidget* reference, bool beside)
{
    // A skinned window lays out its contents only when it is shown, and
    // may come out larger than it was placed with (past the screen's edge):
    // once the event loop runs, it is placed again with its final size,
    // raised and activated.
    QPointer<QWidget> guard(dialog);
    QPointer<QWidget> over(reference);
    // QPointer and the dialog as the timer's context make sure a dialog deleted in the meantime is
    // never touched, and a dialog hidden in the meantime is left alone.
    QTimer::singleShot(0, dialog, [guard, over, beside] {
        if (!guard || !guard->isVisible())
            return;
        // Pending layout requests are handled first, so the placement uses the laid-out size.
        QCoreApplication::sendPostedEvents(guard, QEvent::LayoutRequest);
        placeInFront(guard, over, beside);
        guard->raise();
        guard->activateWindow();
    });
}

void BWindow::setGeometryIniField(const Settings::Key<QRect>& key)
{
    // The key is set only once. A key with an empty section or name is ignored.
    if (_geometry || key.section().isEmpty() || key.name().isEmpty())
        return;
    _geometry.reset(new Settings::Key<QRect>(key));
}

void BWindow::restoreOrSaveGeometry(bool visible)
{
    if (!_geometry)
        return;
    if (visible && !isVisible()) {
        QRect R = _geometry->get();
        // A null stored rectangle leaves the window where it is.
        if (R.isNull())
            return;
        // A stored corner of (-9999,-9999) means "centered at the stored size".
        if (R.left() == -9999 && R.top() == -9999) {
            moveWidgetToScreenCenter(this, nullptr, R.size());
            R = geometry();
        }
        // Modal windows keep the stored rectangle exactly as it is.
        if (!isModal()) {
            // A rectangle stored under an older screen layout may lie off
            // every screen now: bring it onto the nearest work area first.
            const QRect A = nearestWorkArea(R.center());
            // A rectangle on no screen is moved into the work area nearest its center and fitted
            // there. Otherwise fitDesktopGeometry adjusts it.
            if (!BDesktop::desktopRegion(false).intersects(R) && A.isValid()) {
                R.moveLeft(qBound(A.left(), R.left(), qMax(A.left(), A.right() - R.width() + 1)));
                R.moveTop(qBound(A.top(), R.top(), qMax(A.top(), A.bottom() - R.height() + 1)));
                R = BDesktop::fitIntoArea(R, A);
            } else {
                R = BDesktop::fitDesktopGeometry(this, R);
            }
        }
        setGeometry(R);
    } else if (isVisible()) {
        // The rectangle is saved through the application's helper when there is one, or written to
        // the key directly otherwise.
        if (auto* app = BaseApplication::instance())
            app->forceSettingsHelper(_geometry->section(), _geometry->name(), geometry());
        else
            _geometry->set(geometry());
    }
}
