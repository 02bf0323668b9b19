#pragma once

#include "bframe.h"
#include "settings.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

class BGeom;
class BLabel;
class BLayout;
class IButton;
class IButtonResize;
class BWindow;

// The frame that holds a window's own user interface. Showing it shows the
// window; closing it closes the window.
class BWindowContentFrame : public BFrame
{
    Q_OBJECT

public:
    explicit BWindowContentFrame(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

// The frameless top-level window every window of the client derives from.
// It draws its chrome (frame, background, title bar with logo and close
// buttons, resize grip) from the current skin; skins shape it through the
// application's and the window's own style sheet and through the properties
// below, which style sheets set.
class BWindow : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(int roundRadius READ roundRadius WRITE setRoundRadius)
    Q_PROPERTY(int titlebarHeight READ titlebarHeight WRITE setTitlebarHeight)
    Q_PROPERTY(QString logoIconName READ logoIconName WRITE setLogoIconName)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(Button buttons READ buttons WRITE setButtonsEnum)
    Q_PROPERTY(QStringList ornaments READ ornaments WRITE setOrnaments)
    Q_PROPERTY(bool transparent READ transparent WRITE setTransparent)
    Q_PROPERTY(bool dockable READ dockable WRITE setDockable)
    Q_PROPERTY(int dockingDistance READ dockingDistance WRITE setDockingDistance)
    Q_PROPERTY(bool sticky READ sticky WRITE setSticky)
    Q_PROPERTY(bool onTop READ onTop WRITE setOnTop)
    Q_PROPERTY(bool titleVisible READ titleVisible WRITE setTitleVisible)
    Q_PROPERTY(bool systemMenuFlag READ systemMenuFlag WRITE setSystemMenuFlag)
    Q_PROPERTY(bool movable READ movable WRITE setMovable)
    Q_PROPERTY(bool wholeWindowActive READ wholeWindowActive WRITE setWholeWindowActive)
    Q_PROPERTY(bool skipTaskbar READ skipTaskbar WRITE setSkipTaskbar)
    Q_PROPERTY(QStringList widgetAlignment READ widgetAlignment WRITE setWidgetAlignment)
    Q_PROPERTY(bool titlebarTextFullyVisible READ titlebarTextFullyVisible WRITE setTitlebarTextFullyVisible)
    Q_PROPERTY(Qt::Orientations resizingOrientations READ resizingOrientations WRITE setResizingOrientations)
    Q_PROPERTY(bool shrinkingWindow READ shrinkingWindow WRITE setShrinkingWindow)
    Q_PROPERTY(bool allowPositionValidation READ allowPositionValidation WRITE enablePositionValidation)

public:
    enum Button { NoButtons = 0, LogoButton = 1, CloseButton = 2, ResizeButton = 4, AllButtons = 255 };
    Q_ENUM(Button)

    // A widget placed by an expression over another widget of the window.
    struct BWindowFloater
    {
        QWidget* floater = nullptr;
        QWidget* anchor = nullptr;
        BGeom* geometry = nullptr;
        ~BWindowFloater();
    };

    // The event type of a queued floater layout pass.
    static constexpr int FloaterLayoutEvent = 65535;

    explicit BWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    BWindow(const QString& title, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    BWindow(const QString& objectName, const QString& title, QWidget* parent = nullptr,
            Qt::WindowFlags flags = Qt::WindowFlags());
    ~BWindow() override;

    // Set by the first setSticky call, whatever its value.
    bool _stickySet = false;
    // Escape reaches QDialog (and rejects) only while this is true.
    bool _rejectOnEscape = true;

    int roundRadius() const { return _roundRadius; }
    int titlebarHeight() const;
    QString logoIconName() const;
    QString title() const;
    Button buttons() const { return Button(_buttons); }
    unsigned buttonsMask() const { return _buttons; }
    QStringList ornaments() const { return _ornaments.keys(); }
    bool transparent() const { return _transparent; }
    bool dockable() const { return _dockable; }
    int dockingDistance() const { return _dockingDistance; }
    bool sticky() const { return _sticky; }
    bool onTop() const { return _onTop; }
    bool titleVisible() const { return _titleVisible; }
    bool systemMenuFlag() const { return _systemMenuFlag; }
    bool movable() const { return _movable; }
    bool wholeWindowActive() const { return _wholeWindowActive; }
    bool skipTaskbar() const { return _skipTaskbar; }
    QStringList widgetAlignment() const;
    void setWidgetAlignment(const QStringList& list);
    bool titlebarTextFullyVisible() const { return _titlebarTextFullyVisible; }
    void setTitlebarTextFullyVisible(bool on) { _titlebarTextFullyVisible = on; }
    Qt::Orientations resizingOrientations() const;
    void setResizingOrientations(Qt::Orientations o);
    bool shrinkingWindow() const { return _shrinkingWindow; }
    void setShrinkingWindow(bool s);
    bool allowPositionValidation() const { return _allowPositionValidation; }
    void enablePositionValidation(bool on) { _allowPositionValidation = on; }
    int resizeDepth() const { return _resizeDepth; }
    int dragState() const { return _dragState; }

    IButton* button(Button b) const;
    BFrame* frame() const { return _frame; }
    BFrame* titleBar() const { return _titleBar; }
    BFrame* backgroundFrame() const { return _backgroundFrame; }
    BWindowContentFrame* contentFrame() const { return _contentFrame; }
    BLabel* titleLabel() const { return _titleLabel; }
    BLabel* extraWidget() const { return _extraWidget; }
    BLayout* windowLayout() const { return _windowLayout; }
    BLabel* ornament(const QString& name) const { return _ornaments.value(name); }
    const QHash<QString, BWindowFloater*>& floaters() const { return _floaters; }

    Qt::WindowFlags defWindowFlags() const;
    void addFloater(QWidget* floater, QWidget* anchor, const QString& value);

    // Moving and docking.
    bool isActiveArea(const QPoint& p) const;
    void glueToRect(QPoint& position, const QRect& rect) const;
    void setWorkArea(const QRect& r) { _workArea = r; }
    QRect workArea() const { return _workArea; }
    QRect windowFrameGeometry() const;
    static void moveWidgetToScreenCenter(QWidget* widget, QWidget* reference, const QSize& size);
    // Shows a dialog over the middle of reference (a visible window it
    // belongs to; else the middle of the screen), inside the work area,
    // moved down and right past any other visible window of the same name
    // at that spot, raised and activated.
    static void showInFront(QWidget* dialog, QWidget* reference);
    // The same for a modal dialog: placed so, run in its own event loop and
    // raised and activated once shown; answers what its exec() answers.
    static int execInFront(QDialog* dialog, QWidget* reference);
    // Shows a dialog beside reference (a small window such as the panel,
    // which it must not hide): right of it where the work area has room,
    // else left of it, top edges level; over its middle where neither side
    // has room. Raised and activated like showInFront.
    static void showBeside(QWidget* dialog, QWidget* reference);
    void setGeometryIniField(const Settings::Key<QRect>& key);
    QString geometrySection() const { return _geometry ? _geometry->section() : QString(); }
    QString geometryKey() const { return _geometry ? _geometry->name() : QString(); }

    void setVisible(bool visible) override;

public slots:
    void setTitle(const QString& title);
    void setTitlebarHeight(int h);
    void setLogoIconName(const QString& name);
    void setLogoOverlayIconName(const QString& name);
    void setButtons(unsigned buttons);
    void setTitleVisible(bool on);
    void setTitleVisible() { setTitleVisible(true); }
    void setTransparent(bool t);
    void setTransparent() { setTransparent(true); }
    void setOnTop(bool on);
    void setOnTop() { setOnTop(true); }
    void setSkipTaskbar(bool on);
    void setSkipTaskbar() { setSkipTaskbar(true); }
    void setSystemMenuFlag(bool on);
    void setSystemMenuFlag() { setSystemMenuFlag(true); }
    void setSticky(bool on);
    void setSticky() { setSticky(true); }
    void applyWindowFlags();
    void preloadStyles();
    void reloadStyles();
    int execModeless();
    void setRoundRadius(int r);
    void queueFloaterLayout();
    void doFloaterLayout();
    void setOrnaments(const QStringList& list);
    void clearOrnaments();
    void applyConf();
    void setMovable(bool on);
    void setDockable(bool on) { _dockable = on; }
    void setDockingDistance(int d) { _dockingDistance = d; }
    void setWholeWindowActive(bool on) { _wholeWindowActive = on; }
    void validatePosition();

    virtual void resizeBegin();
    virtual void resizeDone(bool force);
    void resizeDone() { resizeDone(false); }
    virtual void retranslate();

signals:
    void keyEscapePressed();
    void keyEnterPressed();
    void keyPressed(QKeyEvent* e);
    void entered(bool inside);
    void hidden();
    void shown();
    void visibilityChanged(bool visible);
    // The user let go of the window after dragging it somewhere else.
    void dragFinished();

protected:
    virtual void preloadStylesEvent() {}
    virtual void reloadStylesEvent();
    // Loads the skin's styles once, as the first showing does. A window
    // that gives itself a size before its first showing loads them first:
    // loading them takes the floater margins off the size it has.
    void loadStylesOnce();

    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    // What showInFront() does before it shows the dialog, and once it is
    // shown; for a window that places itself so whoever shows it.
    static void placeInFront(QWidget* dialog, QWidget* reference, bool beside = false);
    static void placeAgainOnceShown(QWidget* dialog, QWidget* reference, bool beside = false);

private:
    void init(const QString& title);
    void setButtonsEnum(Button b) { setButtons(unsigned(b)); }
    void updateCornerMask();
    // The compositing manager came or went: the window's shape follows.
    void compositingChanged(bool composited);
    void updateTitlebarMinimumWidth();
    QRect anchorRect(const BWindowFloater* f, const QPoint& shift) const;
    QSize floaterSize(const BWindowFloater* f) const;
    void restoreOrSaveGeometry(bool visible);

    QPoint _dragPosition;
    int _dragState = 0;
    int _moveThreshold = 5;
    int _roundRadius = 7;
    unsigned _buttons = AllButtons;
    bool _transparent = false;
    bool _sticky = false;
    bool _onTop = false;
    bool _titleVisible = true;
    bool _movable = true;
    bool _systemMenuFlag = false;
    bool _dockable = false;
    int _dockingDistance = 20;
    BLabel* _extraWidget = nullptr;
    Qt::WindowFlags _constructorFlags;
    bool _skipTaskbar = false;
    bool _titlebarTextFullyVisible = false;
    bool _shrinkingWindow = false;
    bool _allowPositionValidation = false;
    int _resizeDepth = 0;
    IButton* _logoButton = nullptr;
    IButton* _closeButton = nullptr;
    IButtonResize* _resizeButton = nullptr;
    BLabel* _titleLabel = nullptr;
    // Set while setTitle hands the plain words to the platform, whose change
    // event must not take them for a new rich title.
    bool _settingTitle = false;
    BFrame* _frame = nullptr;
    BFrame* _titleBar = nullptr;
    BWindowContentFrame* _contentFrame = nullptr;
    BLayout* _frameLayout = nullptr;
    BLayout* _windowLayout = nullptr;
    BLayout* _titleBarLayout = nullptr;
    QRect _workArea;
    QHash<QString, BLabel*> _ornaments;
    bool _floaterLayoutRunning = false;
    QHash<QString, BWindowFloater*> _floaters;
    QList<QObject*> _anchors;
    BFrame* _backgroundFrame = nullptr;
    bool _wholeWindowActive = false;
    bool _stylesLoaded = false;
    std::unique_ptr<Settings::Key<QRect>> _geometry;
};
