#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

// One edge of a skin-placed rectangle: an anchor on the parent's span, a
// point of the item's own extent that sits on it, and a pixel offset. All
// three in per-mille except the offset.
class BGeomValue
{
public:
    static constexpr int Unset = -9999999;

    int position = Unset;
    int self = Unset;
    int offset = Unset;

    bool isSet() const { return position != Unset; }
    void unset() { position = self = offset = Unset; }
    // Reads one term ("R-10", "C@R", "50%", "5‰+3px"...).
    void set(const QString& term, bool invert, bool letterSelf);
    // The edge's coordinate between from and to for an item of the given
    // extent; from when the edge is unset.
    int get(int from, int to, int extent) const;
    int sizeHint() const { return isSet() ? offset : 0; }
};

// A skin geometry expression ("R-2,C", "L:R,24:B", "120x30+10-5", "↘") and
// the rectangle it gives an item inside a parent rectangle.
class BGeom : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit BGeom(QObject* parent = nullptr);
    explicit BGeom(const QString& value, QObject* parent = nullptr);

    QString value() const { return _value; }
    QRect geom(const QRect& parent, const QSize& size) const;
    // The parent size the expression needs for an item of the given size.
    QSize sizeHint(const QSize& size) const;

    const BGeomValue& x1() const { return _x1; }
    const BGeomValue& x2() const { return _x2; }
    const BGeomValue& y1() const { return _y1; }
    const BGeomValue& y2() const { return _y2; }
    QSize defaultSize() const { return QSize(_defWidth, _defHeight); }

public slots:
    void setValue(const QString& value);

signals:
    void valueChanged(const QString& value);

private:
    void parse(const QString& text);

    QString _value;
    BGeomValue _x1;
    BGeomValue _x2;
    BGeomValue _y1;
    BGeomValue _y2;
    int _defWidth = 0;
    int _defHeight = 0;
};
