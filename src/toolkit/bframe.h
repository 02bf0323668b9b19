#pragma once

#include "bgeom.h"

#include <QFrame>

// A frame that skins place by a geometry expression (property
// bGeometryValue); the layout or window holding it reads the expression.
class BFrame : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(
        QString bGeometryValue READ bGeometryValue WRITE setBGeometryValue NOTIFY bGeometryValueChanged)
    Q_PROPERTY(bool bGeometryShadow READ bGeometryShadow WRITE setBGeometryShadow)

public:
    explicit BFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QString bGeometryValue() const { return _geom.value(); }
    bool bGeometryShadow() const { return _shadow; }
    const BGeom& bGeom() const { return _geom; }

public slots:
    void setBGeometryValue(const QString& value);
    void setBGeometryValue(const char* value);
    // Places the frame in its parent by its expression, unless it is a
    // shadow or has no expression.
    void applyBGeometryValue();
    void setBGeometryShadow(bool shadow);
    void setBGeometryShadow();

signals:
    void bGeometryValueChanged(const QString& value);

private:
    BGeom _geom;
    bool _shadow = false;
};
