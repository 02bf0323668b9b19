/*
 * Constructs the widget and keeps the given host; everything else is left to subclasses.
 */
#include "mascotbase.h"

MascotBase::MascotBase(ModuleHost* host, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), _host(host)
{
}

MascotBase::~MascotBase() = default;
