/*
 * Implements BFrame. The geometry expression lives in a BGeom whose change signal is forwarded as
 * bGeometryValueChanged, and applyBGeometryValue resolves it against the parent's size (or the
 * frame's own when it has no parent) and sets the frame's geometry from it.
 */
#include "bframe.h"

BFrame::BFrame(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags)
{
    setFrameShape(QFrame::NoFrame);
    connect(&_geom, &BGeom::valueChanged, this, &BFrame::bGeometryValueChanged);
}

void BFrame::setBGeometryValue(const QString& value)
{
    _geom.setValue(value);
}

void BFrame::setBGeometryValue(const char* value)
{
    _geom.setValue(QString::fromLatin1(value));
}

void BFrame::applyBGeometryValue()
{
    if (_shadow || _geom.value().isEmpty())
        return;
    const QWidget* p = parentWidget() ? parentWidget() : this;
    const QRect r(0, 0, p->width(), p->height());
    setGeometry(_geom.geom(r, QSize(-1, -1)));
    updateGeometry();
}

void BFrame::setBGeometryShadow(bool shadow)
{
    _shadow = shadow;
}

void BFrame::setBGeometryShadow()
{
    _shadow = true;
}
