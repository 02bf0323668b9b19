#pragma once

#include <QCursor>
#include <QDialog>
#include <QPixmap>
#include <QRect>

// Pictures of the desktop. grabScreenPart() covers every screen with a
// translucent overlay on which the user drags out a rectangle (Shift-click:
// the whole desktop, Ctrl-click: the screen under the cursor, right click or
// Escape: cancel); grabScreen() takes the whole desktop and grabPart() any
// rectangle of it, in global desktop coordinates.
class ScreenGrabber : public QDialog
{
    Q_OBJECT

public:
    // Where the pixels come from: the window system's screen grab, or a
    // test's own pictures.
    class PixelSource
    {
    public:
        virtual ~PixelSource();
        // Whether all screens form one desktop that one grab can cover.
        virtual bool isVirtualDesktop() const;
        // A rectangle of that one desktop, in global coordinates; a null
        // rectangle means all of it.
        virtual QPixmap grabDesktop(const QRect& rect) const;
        // A rectangle of one screen, in that screen's own coordinates.
        virtual QPixmap grabScreen(int screen, const QRect& rect) const;
    };
    // Not owned; null gives the window system's back.
    static void setPixelSource(PixelSource* source);
    static PixelSource* pixelSource();

    explicit ScreenGrabber(QWidget* parent = nullptr);
    ~ScreenGrabber() override;

    static QPixmap grabScreenPart();
    static QPixmap grabScreen();
    // Both corners included; parts on no screen are black. Null for a
    // rectangle whose right edge lies left of its left edge or whose bottom
    // lies above its top, and when a screen it covers cannot be read.
    static QPixmap grabPart(const QRect& rect);

    QRect selection() const { return _selection; }
    bool isComposited() const { return _composited; }
    QRect desktopRect() const { return _desktopRect; }

signals:
    void screenGrabbed(const QPixmap& pixmap);

private slots:
    void startMouseGrab();
    void dialogClosed();
    void grabNow();
    void grabScreenNow();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void requestClickGrab();

    // Global coordinates; width and height 0 mean no selection.
    QRect _selection;
    bool _dragging = false;
    // Whether translucent windows show as such; without it only a ring
    // around the selection is shown, through the window mask.
    bool _composited = true;
    bool _clickGrabRequested = false;
    QCursor _savedCursor;
    QPixmap _pixmap;
    // -1: the whole desktop; else the screen picked by a Ctrl-click.
    int _screen = -1;
    QRect _desktopRect;
};
