#pragma once

#include <QString>

class QWidget;

// Puts a centred label with the text into the content frame of a window
// that stands in for a module not built yet, so that it shows what it is.
void addStandInLabel(QWidget* contentFrame, const QString& text);
