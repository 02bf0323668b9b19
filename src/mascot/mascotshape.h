#pragma once

#include <QRegion>

class QImage;

namespace MascotShape {

// The pixels of the picture whose alpha is above the threshold: what a
// window mask shows of it where no compositor blends the window.
QRegion opaqueRegion(const QImage& picture, int threshold);

} // namespace MascotShape
