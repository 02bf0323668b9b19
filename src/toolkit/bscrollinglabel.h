#pragma once

#include "bgeom.h"

#include <QFrame>

class QTimeLine;

// A one-line label for texts that may be wider than itself: such a text
// slides to show its end, pauses, slides back, pauses, and so on. Skins place
// it by a geometry expression.
class BScrollingLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int scrollSpeed READ scrollSpeed WRITE setScrollSpeed)
    Q_PROPERTY(int scrollEndDelay READ scrollEndDelay WRITE setScrollEndDelay)
    Q_PROPERTY(
        QString bGeometryValue READ bGeometryValue WRITE setBGeometryValue NOTIFY bGeometryValueChanged)

public:
    explicit BScrollingLabel(QWidget* parent = nullptr);
    explicit BScrollingLabel(const QString& text, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    // Pixels per second; at 0 or less the label does not slide.
    int scrollSpeed() const { return _scrollSpeed; }
    void setScrollSpeed(int speed) { _scrollSpeed = speed; }
    int scrollEndDelay() const { return _scrollEndDelay; }
    void setScrollEndDelay(int ms) { _scrollEndDelay = ms; }
    QString bGeometryValue() const { return _geom.value(); }
    const BGeom& bGeom() const { return _geom; }

    void setScrollDirection(Qt::LayoutDirection direction) { _direction = direction; }
    Qt::LayoutDirection scrollDirection() const { return _direction; }
    bool isScrolling() const { return _scrolling; }
    bool isInNeedOfScrolling() const;
    int scrollPosition() const { return _position; }
    QTimeLine* timeLine() const { return _timeLine; }

    QSize sizeHint() const override { return QSize(20, 20); }

    // The time of one slide over the given overflow at a speed.
    static int slideDuration(int overflow, int speed);

public slots:
    void setBGeometryValue(const QString& value);
    void setBGeometryValue(const char* value);

signals:
    void bGeometryValueChanged(const QString& value);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void scrollTo(int position);
    void scrollFinished();
    void startScrolling();
    void stopScrolling();

private:
    static Qt::LayoutDirection detectLayoutDirection();

    BGeom _geom;
    QTimeLine* _timeLine;
    QString _text;
    int _position = 0;
    int _scrollSpeed = 30;
    int _scrollEndDelay = 1000;
    bool _scrolling = false;
    Qt::LayoutDirection _direction;
};
