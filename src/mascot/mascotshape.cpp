/*
 * Turns a picture's alpha into a window-mask region by filling a one-bit image and converting it
 * to a bitmap.
 */
#include "mascotshape.h"

#include <QBitmap>
#include <QImage>

QRegion MascotShape::opaqueRegion(const QImage& picture, int threshold)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QImage bits(image.size(), QImage::Format_MonoLSB);
    bits.setColorCount(2);
    bits.setColor(0, qRgb(255, 255, 255));
    // Index 1 is black, which a bitmap treats as set, so only marked pixels enter the region.
    bits.setColor(1, qRgb(0, 0, 0));
    bits.fill(0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = bits.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Strictly above: with threshold 128, a pixel of alpha 128 stays outside.
            if (qAlpha(line[x]) > threshold)
                out[x >> 3] |= uchar(1u << (x & 7));
        }
    }
    return QRegion(QBitmap::fromImage(bits));
}
