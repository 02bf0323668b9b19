/*
 * Implements BLabel. Every constructor calls init, which forwards the BGeom's change signal as
 * bGeometryValueChanged; the setters only store the expression, leaving placement to the
 * listeners.
 */
#include "blabel.h"

BLabel::BLabel(QWidget* parent) : QLabel(parent)
{
    init();
}

BLabel::BLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    init();
}

BLabel::BLabel(const QPixmap& pixmap, QWidget* parent) : QLabel(parent)
{
    init();
    setPixmap(pixmap);
}

void BLabel::init()
{
    connect(&_geom, &BGeom::valueChanged, this, &BLabel::bGeometryValueChanged);
}

void BLabel::setBGeometryValue(const QString& value)
{
    _geom.setValue(value);
}

void BLabel::setBGeometryValue(const char* value)
{
    _geom.setValue(QString::fromLatin1(value));
}
