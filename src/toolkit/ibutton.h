/*
 * Declares a skinned picture button and a resize grip derived from it. The button's margin
 * properties read the widget's own contents margins, its geometry strings are held in BGeom
 * values, and its caption and status styling are plain fields whose inline setters only store.
 * Icon handling keeps two names: the family name and the state-qualified name of the picture last
 * requested. IButtonResize reuses all of this and adds press, move and release handling, with a
 * timer and an elapsed clock that space out the resizes of its parent.
 */
#pragma once

#include "bgeom.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>

// Only a pointer to it is held, so a forward declaration is enough here.
class QTimer;

// The skinned image button. It shows a skin picture chosen by its icon name
// and its state (checked, disabled, pressed, hovered, focused, in an inactive
// window), delivered by the animated-icon controller, with an optional
// overlay picture, an outlined caption and an outlined status text on top.
class IButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(int marginTop READ marginTop WRITE setMarginTop)
    Q_PROPERTY(int marginBottom READ marginBottom WRITE setMarginBottom)
    Q_PROPERTY(int marginLeft READ marginLeft WRITE setMarginLeft)
    Q_PROPERTY(int marginRight READ marginRight WRITE setMarginRight)
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(
        QString bGeometryValue READ bGeometryValue WRITE setBGeometryValue NOTIFY bGeometryValueChanged)
    Q_PROPERTY(QString iconName READ iconName WRITE setIcon)
    Q_PROPERTY(QString overlayBGeometryValue READ overlayBGeometryValue WRITE setOverlayBGeometryValue)
    Q_PROPERTY(Qt::Alignment textAlignment READ textAlignment WRITE setTextAlignment)
    Q_PROPERTY(QSize textOffset READ textOffset WRITE setTextOffset)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor textOutlineColor READ textOutlineColor WRITE setTextOutlineColor)
    Q_PROPERTY(QString statusText READ statusText WRITE setStatusText)
    Q_PROPERTY(QFont statusTextFont READ statusTextFont WRITE setStatusTextFont)
    Q_PROPERTY(Qt::Alignment statusTextAlignment READ statusTextAlignment WRITE setStatusTextAlignment)
    Q_PROPERTY(QSize statusTextOffset READ statusTextOffset WRITE setStatusTextOffset)
    Q_PROPERTY(QColor statusTextColor READ statusTextColor WRITE setStatusTextColor)
    Q_PROPERTY(QColor statusTextOutlineColor READ statusTextOutlineColor WRITE setStatusTextOutlineColor)
    Q_PROPERTY(bool textVisible READ textVisible WRITE setTextVisible)

public:
    explicit IButton(QWidget* parent = nullptr);
    IButton(const QString& iconName, QWidget* parent = nullptr);
    IButton(const QIcon& icon, QWidget* parent = nullptr);

    // The four margin getters read contentsMargins(), so these properties and setContentsMargins()
    // report one and the same value.
    int marginTop() const { return contentsMargins().top(); }
    int marginBottom() const { return contentsMargins().bottom(); }
    int marginLeft() const { return contentsMargins().left(); }
    int marginRight() const { return contentsMargins().right(); }
    void setMarginTop(int v);
    void setMarginBottom(int v);
    void setMarginLeft(int v);
    void setMarginRight(int v);

    bool autoSize() const { return _autoSize; }
    QString bGeometryValue() const { return _geom.value(); }
    const BGeom& bGeom() const { return _geom; }
    // The state-qualified picture name last requested.
    QString iconName() const { return _pixmapName; }
    // The skin name of the button's picture family.
    QString baseIconName() const { return _iconName; }
    // Declaring it hides QAbstractButton::setIcon(const QIcon&), and the using-declaration below
    // brings that overload back. The iconName property writes through this method but reads
    // iconName(), which returns _pixmapName, so a value written to the property need not read back
    // unchanged.
    void setIcon(const QString& name);
    using QAbstractButton::setIcon;
    void setOverlayIcon(const QString& name);
    QString overlayIconName() const { return _overlayName; }
    QIcon overlayIcon() const { return _overlayIcon; }
    QString overlayBGeometryValue() const { return _overlayGeom.value(); }

    Qt::Alignment textAlignment() const { return _textAlignment; }
    void setTextAlignment(Qt::Alignment a) { _textAlignment = a; }
    // Offsets are stored as points but exposed as QSize: width becomes x and height becomes y, so
    // QSize(4, -2) is stored as QPoint(4, -2).
    QSize textOffset() const { return QSize(_textOffset.x(), _textOffset.y()); }
    void setTextOffset(const QSize& s) { _textOffset = QPoint(s.width(), s.height()); }
    QColor textColor() const { return _textColor; }
    void setTextColor(const QColor& c) { _textColor = c; }
    QColor textOutlineColor() const { return _textOutlineColor; }
    void setTextOutlineColor(const QColor& c) { _textOutlineColor = c; }
    QString statusText() const { return _statusText; }
    // What the button draws while it shows both its caption and a status:
    // each on its own line, shortened to the button's width.
    struct TwoLines
    {
        QString caption;
        QString status;
    };
    TwoLines twoLines() const;
    void setStatusText(const QString& text);
    QFont statusTextFont() const { return _statusFont; }
    void setStatusTextFont(const QFont& f) { _statusFont = f; }
    Qt::Alignment statusTextAlignment() const { return _statusAlignment; }
    void setStatusTextAlignment(Qt::Alignment a) { _statusAlignment = a; }
    QSize statusTextOffset() const { return QSize(_statusOffset.x(), _statusOffset.y()); }
    void setStatusTextOffset(const QSize& s) { _statusOffset = QPoint(s.width(), s.height()); }
    QColor statusTextColor() const { return _statusColor; }
    void setStatusTextColor(const QColor& c) { _statusColor = c; }
    QColor statusTextOutlineColor() const { return _statusOutlineColor; }
    void setStatusTextOutlineColor(const QColor& c) { _statusOutlineColor = c; }
    bool textVisible() const { return _textVisible; }
    void setTextVisible(bool visible);

    QPixmap currentPixmap() const { return _pixmap; }
    // The picture name for the button's present state.
    QString stateIconName() const;
    QSize sizeHint() const override;

public slots:
    // Only stores the flag; nothing is resized or repainted here.
    void setAutoSize(bool on) { _autoSize = on; }
    // Slot forms of setIcon and setOverlayIcon, usable as targets of signals that carry a string.
    void setIconName(const QString& name) { setIcon(name); }
    void setOverlayIconName(const QString& name) { setOverlayIcon(name); }
    void reloadImages();
    // Writes straight into _geom; no repaint is asked for here.
    void setBGeometryValue(const QString& value) { _geom.setValue(value); }
    void updateBGeometryValue() {}
    void setOverlayBGeometryValue(const QString& value);

signals:
    void bGeometryValueChanged(const QString& value);

protected:
    bool event(QEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private slots:
    // A slot, so it can be the target of a connection while staying out of the public interface.
    void setPixmap(const QPixmap& pixmap);

private:
    void init();
    void requestPixmap();
    // Takes top, bottom, left, right, not the left, top, right, bottom order of QMargins.
    void setMargin(int top, int bottom, int left, int right);

    bool _autoSize = true;
    BGeom _geom;
    Qt::Alignment _textAlignment = Qt::AlignBottom | Qt::AlignVCenter;
    QPoint _textOffset;
    QColor _textColor;
    QColor _textOutlineColor;
    bool _textVisible = true;
    QString _statusText;
    QFont _statusFont;
    QColor _statusColor;
    QColor _statusOutlineColor;
    Qt::Alignment _statusAlignment = Qt::AlignTop | Qt::AlignRight;
    QPoint _statusOffset;
    QIcon _overlayIcon;
    QString _overlayName;
    // The overlay picture's geometry, held apart from _geom so the two can differ.
    BGeom _overlayGeom;
    // The family name, without the state part that _pixmapName carries.
    QString _iconName;
    QPixmap _pixmap;
    QString _pixmapName;
};

// The resize grip in a window's corner: dragging it resizes the parent
// widget, at most once per 26 ms; the last move in between follows by timer.
class IButtonResize : public IButton
{
    Q_OBJECT

public:
    // The same three ways of construction as IButton.
    explicit IButtonResize(QWidget* parent = nullptr);
    IButtonResize(const QString& iconName, QWidget* parent = nullptr);
    IButtonResize(const QIcon& icon, QWidget* parent = nullptr);

    // Which axes a drag may change; both by default.
    Qt::Orientations resizingOrientations() const { return _orientations; }
    void setResizingOrientations(Qt::Orientations o) { _orientations = o; }
    // Holds QSize(-1, -1), an invalid size, until a size is computed.
    QSize targetSize() const { return _targetSize; }
    bool isPressed() const { return _pressed; }
    // Holds nullptr, as initialised, until a timer is assigned.
    QTimer* resizeTimer() const { return _timer; }

signals:
    void resizeBegin();
    void resizeDone();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private slots:
    void resize_handle();

private:
    void init();

    QPoint _pressPos;
    bool _pressed = false;
    QSize _targetSize = QSize(-1, -1);
    QTimer* _timer = nullptr;
    // Measures the time since the last resize, for the 26 ms spacing.
    QElapsedTimer _lastResize;
    Qt::Orientations _orientations = Qt::Horizontal | Qt::Vertical;
};
