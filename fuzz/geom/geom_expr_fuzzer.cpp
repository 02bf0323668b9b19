// Feeds arbitrary text to the geometry expression parser and places items
// with the result, for ordinary, empty, invalid and huge parent rectangles.
// Every result must come back without overflow or crash.
#include "bgeom.h"

#include <QByteArray>
#include <QString>

#include <climits>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    BGeom g;
    g.setValue(text);
    g.setValue(text); // unchanged: nothing happens
    const QRect parents[] = {QRect(0, 0, 200, 100), QRect(5, 7, 0, 50), QRect(), QRect(-50, -50, 10, 10),
                             QRect(QPoint(-(1 << 29), -(1 << 29)), QPoint(1 << 29, 1 << 29))};
    const QSize sizes[] = {QSize(50, 20), QSize(-1, -1), QSize(0, 0), QSize(INT_MAX / 2, 3)};
    for (const QRect& p : parents)
        for (const QSize& s : sizes) {
            const QRect r = g.geom(p, s);
            // What a caller does with it must not overflow.
            (void)r.width();
            (void)r.height();
            (void)r.center();
            (void)g.sizeHint(s);
        }
    // Each single term on its own, in every mode.
    for (bool invert : {false, true})
        for (bool letterSelf : {false, true}) {
            BGeomValue v;
            v.set(text, invert, letterSelf);
            (void)v.get(0, 199, 49);
            (void)v.get(INT_MIN / 2, INT_MAX / 2, INT_MAX / 2);
        }
    return 0;
}
