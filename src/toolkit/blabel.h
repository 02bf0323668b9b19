#pragma once

#include "bgeom.h"

#include <QLabel>

// A label that skins place by a geometry expression. It never places itself:
// a BLayout or a window's floating widgets do.
class BLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(
        QString bGeometryValue READ bGeometryValue WRITE setBGeometryValue NOTIFY bGeometryValueChanged)

public:
    explicit BLabel(QWidget* parent = nullptr);
    explicit BLabel(const QString& text, QWidget* parent = nullptr);
    explicit BLabel(const QPixmap& pixmap, QWidget* parent = nullptr);

    QString bGeometryValue() const { return _geom.value(); }
    const BGeom& bGeom() const { return _geom; }
    QWidget* frameParent() const { return _frameParent; }

public slots:
    void setBGeometryValue(const QString& value);
    void setBGeometryValue(const char* value);
    void updateBGeometryValue() {}
    void setFrameParent(QWidget* parent) { _frameParent = parent; }

signals:
    void bGeometryValueChanged(const QString& value);

private:
    void init();

    BGeom _geom;
    QWidget* _frameParent = nullptr;
};
