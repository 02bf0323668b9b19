// Draws the pictures of a skin from its text description and stages the skin
// for packing:
//
//   vantor-skingen <skin-folder> <staging-folder> <qrc-file>
//
// Every file of the skin folder except the description "pictures.txt" is
// copied into the staging folder; each line of the description becomes one or
// more PNG files there; the resource list names them all. The output depends
// only on the description and the fonts, so a build repeats it exactly.
//
// A description line:  <picture> <W>x<H> <shape> [key=value ...]
//   picture   path below the skin without ".png" (button/play)
//   shape     box | circle | none (only the glyph or text)
//   fill=#rgb[,#rgb]     body colour, or a top-to-bottom gradient of two
//   border=#rgb[:w]      outline colour and width (default 1)
//   radius=N             corner radius of a box
//   glyph=NAME           close play pause stop resize plus minus check
//                        arrow-up arrow-down arrow-left arrow-right spinner
//                        dot ring star next previous list folder note
//                        disk cloud repeat shuffle lock dots gear mascot, and the outline
//                        pictograms clipboard textselect selection screen
//                        camera globe key cap gift user file coin coins
//                        transfer
//   text=ABC             letters drawn in the middle (bold, sized to fit)
//   ink=#rgb             colour of glyph and text (default white)
//   inset=N              margin of the glyph inside the picture (default W/4)
//   states=a,b.c,...     more pictures named <picture>.<state>, drawn with
//                        the state's look (on, hover, pressed, focus,
//                        inactive, disabled, combinations like on.hover)
//   onfill=#rgb[,#rgb]   body colour of the "on" states
//   onink=#rgb           glyph and text colour of the "on" states
//   frames=N             N pictures <picture>1..<picture>N of an animation;
//                        the glyph turns or pulses with the frame number
// Lines starting with "#" and empty lines are skipped.
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QtMath>

#include <cstdio>

namespace {

struct Look
{
    QColor fill1, fill2;
    QColor border;
    qreal borderWidth = 1;
    QColor ink = Qt::white;
    bool focus = false;
    bool pressed = false;
    qreal phase = -1; // 0..1 for animation frames
};

struct Spec
{
    QString name;
    QSize size;
    QString shape;
    QMap<QString, QString> keys;
};

// Splits "a" or "a,b" at the comma: one colour fills both ends, so the gradient is flat, and any
// part after the second is ignored. Both colours are written even when the function returns false
// because one of them did not parse.
bool parseColours(const QString& text, QColor* a, QColor* b)
{
    const QStringList parts = text.split(QLatin1Char(','));
    *a = QColor(parts.value(0));
    *b = parts.size() > 1 ? QColor(parts.at(1)) : *a;
    return a->isValid() && b->isValid();
}

// The disabled look: keeps only the colour's gray value from qGray and cuts its alpha to 60% with
// integer arithmetic, so alpha 255 becomes 153.
QColor grey(const QColor& c)
{
    const int g = qGray(c.rgb());
    QColor r(g, g, g);
    r.setAlpha(c.alpha() * 6 / 10);
    return r;
}

// The inactive look: halves the HSV saturation and keeps hue, value and alpha, so saturation 200
// becomes 100.
QColor washed(const QColor& c)
{
    QColor h = c.toHsv();
    h.setHsv(h.hue(), h.saturation() / 2, h.value(), h.alpha());
    return h.toRgb();
}

// The look of one state: each part of the suffix changes the base look.
Look stateLook(const Look& base, const QString& state, const Spec& spec)
{
    // With an empty state (the base picture), the loop sees no parts and the base look comes back
    // unchanged.
    Look l = base;
    // Parts apply left to right and each one builds on the last. For "on.hover", the fills are
    // first darkened by a factor of 1.35 and then lightened by 1.18. Unknown parts change nothing.
    for (const QString& part : state.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("on")) {
            // An onfill key replaces both fill colours outright. Without it, the current fills are
            // darkened.
            if (spec.keys.contains(QStringLiteral("onfill")))
                parseColours(spec.keys.value(QStringLiteral("onfill")), &l.fill1, &l.fill2);
            else {
                l.fill1 = l.fill1.darker(135);
                l.fill2 = l.fill2.darker(135);
            }
            // Without onink, the "on" state keeps the ink already chosen by the line's ink key, or
            // the default white.
            if (spec.keys.contains(QStringLiteral("onink")))
                l.ink = QColor(spec.keys.value(QStringLiteral("onink")));
            // A button that stays on sits pressed in.
            l.pressed = true;
        } else if (part == QLatin1String("hover")) {
            // lighter(118) scales the colour's value by 1.18; darker(n) divides it by n/100.
            l.fill1 = l.fill1.lighter(118);
            l.fill2 = l.fill2.lighter(118);
        } else if (part == QLatin1String("pressed")) {
            l.fill1 = l.fill1.darker(125);
            l.fill2 = l.fill2.darker(125);
            // Pressed darkens less than "on" (125 against 135), and both shift the glyph in draw.
            l.pressed = true;
        } else if (part == QLatin1String("focus")) {
            // Focus only asks draw for the dotted ring; the colours stay as they are.
            l.focus = true;
        } else if (part == QLatin1String("inactive")) {
            l.fill1 = washed(l.fill1);
            l.fill2 = washed(l.fill2);
            l.ink = washed(l.ink);
        } else if (part == QLatin1String("disabled")) {
            l.fill1 = grey(l.fill1);
            l.fill2 = grey(l.fill2);
            l.ink = grey(l.ink);
            // Only the disabled state greys the border as well; the inactive state leaves it
            // alone.
            l.border = grey(l.border);
        }
    }
    return l;
}

QPainterPath glyphPath(const QString& glyph, const QRectF& r, qreal phase)
{
    // Returns an empty path for every name it does not build. draw uses that emptiness as the cue
    // to hand the glyph to strokeGlyph instead.
    QPainterPath p;
    const qreal w = r.width(), h = r.height();
    const QPointF c = r.center();
    if (glyph == QLatin1String("play")) {
        // The left corners start 15% in from the left edge, so the triangle's weight sits near the
        // middle of the box.
        p.moveTo(r.left() + w * 0.15, r.top());
        p.lineTo(r.right(), c.y());
        p.lineTo(r.left() + w * 0.15, r.bottom());
        p.closeSubpath();
    } else if (glyph == QLatin1String("pause")) {
        // Two bars, each 30% of the width, with 20% of the width between them and 10% at each
        // side.
        p.addRect(QRectF(r.left() + w * 0.1, r.top(), w * 0.3, h));
        p.addRect(QRectF(r.left() + w * 0.6, r.top(), w * 0.3, h));
    } else if (glyph == QLatin1String("stop")) {
        p.addRect(r.adjusted(w * 0.05, h * 0.05, -w * 0.05, -h * 0.05));
    } else if (glyph == QLatin1String("plus") || glyph == QLatin1String("minus")) {
        // The bar thickness is 22% of the height but never under 2 px: a height of 8 gives 1.76,
        // so 2 is used.
        const qreal t = qMax<qreal>(2, h * 0.22);
        p.addRect(QRectF(r.left(), c.y() - t / 2, w, t));
        if (glyph == QLatin1String("plus"))
            p.addRect(QRectF(c.x() - t / 2, r.top(), t, h));
        // Winding fill keeps the square where the two bars cross filled. Under the default
        // odd-even rule, that overlap would come out as a hole.
        p.setFillRule(Qt::WindingFill);
    } else if (glyph == QLatin1String("folder")) {
        // A tab on the upper left, then the body.
        p.moveTo(r.left(), r.top() + h * 0.12);
        p.lineTo(r.left() + w * 0.38, r.top() + h * 0.12);
        p.lineTo(r.left() + w * 0.48, r.top() + h * 0.26);
        p.lineTo(r.right(), r.top() + h * 0.26);
        p.lineTo(r.right(), r.bottom() - h * 0.08);
        p.lineTo(r.left(), r.bottom() - h * 0.08);
        p.closeSubpath();
    } else if (glyph == QLatin1String("lock")) {
        // A shackle (a ring cut at the bottom) over a square body.
        const QRectF body(r.left(), r.top() + h * 0.45, w, h * 0.55);
        // The corner radius is in pixels, 12% of the width.
        p.addRoundedRect(body, w * 0.12, w * 0.12);
        QPainterPath shackle;
        const QRectF outer(r.left() + w * 0.18, r.top(), w * 0.64, h * 0.8);
        const QRectF inner = outer.adjusted(w * 0.14, h * 0.14, -w * 0.14, -h * 0.14);
        shackle.addEllipse(outer);
        QPainterPath hole;
        hole.addEllipse(inner);
        // The ring is the outer ellipse minus the inner one. Keeping only its top half (the keep
        // rectangle) opens it at the bottom, where the body covers the cut.
        shackle = shackle.subtracted(hole);
        QPainterPath keep;
        keep.addRect(QRectF(r.left(), r.top(), w, h * 0.5));
        p = p.united(shackle.intersected(keep));
    } else if (glyph == QLatin1String("gear")) {
        // Eight teeth round a wheel with a hole: settings.
        const qreal outer = qMin(w, h) / 2, rim = outer * 0.74, hole = outer * 0.32;
        QPainterPath wheel;
        wheel.addEllipse(c, rim, rim);
        for (int i = 0; i < 8; ++i) {
            QPainterPath tooth;
            // Each tooth reaches from the outer radius inward to half of it, so it overlaps the
            // rim at 0.74 and merges with it when united.
            tooth.addRect(QRectF(-outer * 0.17, -outer, outer * 0.34, outer * 0.5));
            QTransform t;
            t.translate(c.x(), c.y());
            // Rotating around the centre in steps of 45 degrees places the eight teeth evenly.
            t.rotate(i * 45);
            wheel = wheel.united(t.map(tooth));
        }
        QPainterPath centre;
        centre.addEllipse(c, hole, hole);
        // The hole is cut last so that no tooth can fill it again.
        p = wheel.subtracted(centre);
    } else if (glyph == QLatin1String("dots")) {
        // The dot diameter is the smaller of a quarter of the width and half the height. Stepping
        // by (w-d)/2 puts the first dot flush left and the third flush right: w=16 gives d=4 at
        // offsets 0, 6 and 12.
        const qreal d = qMin(w / 4, h / 2);
        for (int i = 0; i < 3; ++i)
            p.addEllipse(QRectF(r.left() + i * (w - d) / 2, c.y() - d / 2, d, d));
    } else if (glyph == QLatin1String("dot")) {
        p.addEllipse(r);
    } else if (glyph == QLatin1String("ring")) {
        p.addEllipse(r);
        // Under the default odd-even fill, the inner ellipse becomes the hole. The ring is a
        // quarter of the size wide on each side.
        p.addEllipse(r.adjusted(w * 0.25, h * 0.25, -w * 0.25, -h * 0.25));
    } else if (glyph == QLatin1String("star")) {
        for (int i = 0; i < 10; ++i) {
            // Ten points 36 degrees apart, starting straight up. Odd points use 40% of the radius,
            // which gives the five inner corners.
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const qreal rad = (i % 2 ? 0.4 : 1.0) * qMin(w, h) / 2;
            const QPointF pt(c.x() + rad * qCos(a), c.y() + rad * qSin(a));
            if (i == 0)
                p.moveTo(pt);
            else
                p.lineTo(pt);
        }
        p.closeSubpath();
    } else if (glyph == QLatin1String("next") || glyph == QLatin1String("previous")) {
        // A triangle against a bar: skip to the next or the previous song.
        QPainterPath one;
        one.moveTo(r.left(), r.top());
        one.lineTo(r.left() + w * 0.72, c.y());
        one.lineTo(r.left(), r.bottom());
        one.closeSubpath();
        // The bar occupies the last 24% of the width, leaving a 4% gap after the triangle's tip at
        // 72%.
        one.addRect(QRectF(r.left() + w * 0.76, r.top(), w * 0.24, h));
        if (glyph == QLatin1String("previous")) {
            QTransform t;
            t.translate(c.x(), c.y());
            // For "previous", the path is mirrored about the vertical line through the centre, so
            // the bar ends up on the left.
            t.scale(-1, 1);
            t.translate(-c.x(), -c.y());
            one = t.map(one);
        }
        p = one;
    } else if (glyph == QLatin1String("list")) {
        // Three bars, each 20% tall, at 0%, 40% and 80% of the height, so the last one ends on the
        // bottom edge.
        for (int i = 0; i < 3; ++i)
            p.addRect(QRectF(r.left(), r.top() + i * h * 0.4, w, h * 0.2));
    } else if (glyph == QLatin1String("note")) {
        // A quaver: head, stem and flag.
        p.addEllipse(QRectF(r.left(), r.bottom() - h * 0.34, w * 0.5, h * 0.34));
        p.addRect(QRectF(r.left() + w * 0.38, r.top(), w * 0.14, h * 0.82));
        p.moveTo(r.left() + w * 0.5, r.top());
        p.lineTo(r.right(), r.top() + h * 0.22);
        p.lineTo(r.right(), r.top() + h * 0.42);
        p.lineTo(r.left() + w * 0.5, r.top() + h * 0.22);
        p.closeSubpath();
        // Winding fill keeps the overlaps of head, stem and flag filled instead of cancelling them
        // out.
        p.setFillRule(Qt::WindingFill);
    } else if (glyph == QLatin1String("disk")) {
        // A diskette: the body, its label cut out, its shutter.
        p.moveTo(r.left(), r.top());
        p.lineTo(r.right() - w * 0.2, r.top());
        p.lineTo(r.right(), r.top() + h * 0.2);
        p.lineTo(r.right(), r.bottom());
        p.lineTo(r.left(), r.bottom());
        p.closeSubpath();
        // Under the default odd-even fill, both rectangles inside the body become holes, for the
        // label and the shutter.
        p.addRect(QRectF(r.left() + w * 0.2, r.top() + h * 0.55, w * 0.6, h * 0.35));
        p.addRect(QRectF(r.left() + w * 0.25, r.top(), w * 0.4, h * 0.3));
    } else if (glyph == QLatin1String("cloud")) {
        // Storage somewhere else: a flat-bottomed cloud of three puffs.
        p.addRoundedRect(QRectF(r.left(), r.top() + h * 0.5, w, h * 0.38), h * 0.19, h * 0.19);
        p.addEllipse(QRectF(r.left() + w * 0.06, r.top() + h * 0.36, w * 0.4, h * 0.4));
        p.addEllipse(QRectF(r.left() + w * 0.26, r.top() + h * 0.1, w * 0.52, h * 0.56));
        p.addEllipse(QRectF(r.left() + w * 0.56, r.top() + h * 0.32, w * 0.38, h * 0.4));
        // Winding fill merges the overlapping puffs and the base into one solid cloud.
        p.setFillRule(Qt::WindingFill);
    } else if (glyph == QLatin1String("mascot")) {
        // The desktop mascot: a round creature with short arms, its two
        // eyes cut out.
        QPainterPath body;
        body.addRoundedRect(QRectF(r.left() + w * 0.13, r.top() + h * 0.12, w * 0.74, h * 0.88), w * 0.34,
                            h * 0.4);
        body.addRoundedRect(QRectF(r.left(), r.top() + h * 0.52, w * 0.2, h * 0.16), h * 0.08, h * 0.08);
        body.addRoundedRect(QRectF(r.right() - w * 0.2, r.top() + h * 0.52, w * 0.2, h * 0.16), h * 0.08,
                            h * 0.08);
        body.setFillRule(Qt::WindingFill);
        QPainterPath eyes;
        eyes.addEllipse(QPointF(c.x() - w * 0.15, r.top() + h * 0.42), w * 0.1, h * 0.13);
        eyes.addEllipse(QPointF(c.x() + w * 0.15, r.top() + h * 0.42), w * 0.1, h * 0.13);
        // simplified() first joins body and arms into one outline, so subtracting the eyes cuts
        // clean holes into a single shape.
        p = body.simplified().subtracted(eyes);
    } else if (glyph.startsWith(QLatin1String("arrow-"))) {
        QPolygonF tri;
        // The triangle spans the middle 60% of the height, pointing up, before the rotation.
        tri << QPointF(r.left(), r.bottom() - h * 0.2) << QPointF(c.x(), r.top() + h * 0.2)
            << QPointF(r.right(), r.bottom() - h * 0.2);
        QTransform t;
        t.translate(c.x(), c.y());
        if (glyph.endsWith(QLatin1String("down")))
            t.rotate(180);
        else if (glyph.endsWith(QLatin1String("left")))
            t.rotate(-90);
        else if (glyph.endsWith(QLatin1String("right")))
            t.rotate(90);
        // The translate, rotate and translate-back sequence turns the triangle about the glyph
        // area's centre, not about the image origin.
        t.translate(-c.x(), -c.y());
        p.addPolygon(t.map(tri));
        p.closeSubpath();
    }
    return p;
}

// Pictograms drawn in outline, all with the same stroke for their size so
// that a tool bar of them looks of one hand.
bool lineArt(const QString& glyph)
{
    // Membership in this list routes a glyph from strokeGlyph to drawLineArt.
    static const QStringList names = {"clipboard", "textselect", "selection", "screen",  "camera",
                                      "globe",     "key",        "cap",       "gift",    "user",
                                      "file",      "coin",       "coins",     "transfer"};
    return names.contains(glyph);
}

void drawLineArt(QPainter& g, const QString& glyph, const QRectF& r, const QColor& ink)
{
    const qreal w = r.width(), h = r.height();
    const qreal s = qMin(w, h);
    const QPointF c = r.center();
    // The stroke width is an eighth of the smaller side, at least 1.2 px, so a 16 px area gets a 2
    // px line.
    QPen pen(ink, qMax<qreal>(1.2, s / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    const qreal pw = pen.widthF();
    // Insetting by half the pen keeps outer strokes inside r. The offsets below are still scaled
    // from r's width and height.
    const QRectF b = r.adjusted(pw / 2, pw / 2, -pw / 2, -pw / 2);
    if (glyph == QLatin1String("clipboard")) {
        // A board with its clip on top and two lines of writing.
        const QRectF board = b.adjusted(w * 0.1, h * 0.1, -w * 0.1, 0);
        g.drawRoundedRect(board, s * 0.1, s * 0.1);
        // Only the clip is filled solid; the brush is cleared again so later shapes stay outlines.
        g.setBrush(ink);
        g.drawRoundedRect(QRectF(c.x() - w * 0.2, b.top(), w * 0.4, h * 0.2), s * 0.05, s * 0.05);
        g.setBrush(Qt::NoBrush);
        g.drawLine(QPointF(board.left() + w * 0.18, board.top() + h * 0.42),
                   QPointF(board.right() - w * 0.18, board.top() + h * 0.42));
        g.drawLine(QPointF(board.left() + w * 0.18, board.top() + h * 0.68),
                   QPointF(board.right() - w * 0.3, board.top() + h * 0.68));
    } else if (glyph == QLatin1String("textselect")) {
        // Lines of text, part of the middle one marked, the text cursor at
        // the end of the mark.
        g.drawLine(QPointF(b.left(), b.top() + h * 0.12), QPointF(b.right(), b.top() + h * 0.12));
        g.drawLine(QPointF(b.left(), b.bottom() - h * 0.12),
                   QPointF(b.right() - w * 0.3, b.bottom() - h * 0.12));
        QColor mark = ink;
        // The mark keeps half of the ink's own alpha, so the cursor and text lines stay stronger
        // than the highlight.
        mark.setAlphaF(ink.alphaF() * 0.5);
        g.fillRect(QRectF(b.left(), c.y() - h * 0.17, w * 0.62, h * 0.34), mark);
        g.drawLine(QPointF(b.left() + w * 0.72, c.y() - h * 0.24),
                   QPointF(b.left() + w * 0.72, c.y() + h * 0.24));
    } else if (glyph == QLatin1String("selection")) {
        // The dashed frame of an area being picked, a corner handle.
        QPen dashed = pen;
        dashed.setStyle(Qt::DashLine);
        // Flat caps keep each dash at its set length, since round caps would spread the dashes
        // into each other. The dash pattern is in units of the pen width.
        dashed.setCapStyle(Qt::FlatCap);
        dashed.setDashPattern({1.6, 1.4});
        g.setPen(dashed);
        g.drawRect(b.adjusted(0, 0, -w * 0.22, -h * 0.22));
        // Restores the solid pen for the filled handle in the corner left free by the dashed
        // frame.
        g.setPen(pen);
        g.setBrush(ink);
        g.drawRect(QRectF(b.right() - w * 0.3, b.bottom() - h * 0.3, w * 0.3, h * 0.3));
    } else if (glyph == QLatin1String("screen")) {
        // A monitor on its stand: the whole desktop.
        const QRectF panel(b.left(), b.top(), b.width(), h * 0.66);
        g.drawRoundedRect(panel, s * 0.08, s * 0.08);
        g.drawLine(QPointF(c.x(), panel.bottom()), QPointF(c.x(), b.bottom()));
        g.drawLine(QPointF(c.x() - w * 0.26, b.bottom()), QPointF(c.x() + w * 0.26, b.bottom()));
    } else if (glyph == QLatin1String("camera")) {
        // A camera: body, lens, the bump of the finder.
        const QRectF body(b.left(), b.top() + h * 0.22, b.width(), b.height() - h * 0.22);
        g.drawRoundedRect(body, s * 0.1, s * 0.1);
        g.drawLine(QPointF(c.x() - w * 0.16, body.top()), QPointF(c.x() - w * 0.08, b.top() + h * 0.04));
        g.drawLine(QPointF(c.x() - w * 0.08, b.top() + h * 0.04),
                   QPointF(c.x() + w * 0.08, b.top() + h * 0.04));
        g.drawLine(QPointF(c.x() + w * 0.08, b.top() + h * 0.04), QPointF(c.x() + w * 0.16, body.top()));
        // The lens radius is 28% of the body's smaller side, centred on the body rather than on
        // the whole glyph area.
        const qreal lens = qMin(body.width(), body.height()) * 0.28;
        g.drawEllipse(body.center(), lens, lens);
    } else if (glyph == QLatin1String("globe")) {
        // The web: a globe with its equator and one meridian.
        g.drawEllipse(b);
        // The meridian is a narrow ellipse, 44% of the width, spanning the full height.
        g.drawEllipse(QRectF(c.x() - b.width() * 0.22, b.top(), b.width() * 0.44, b.height()));
        g.drawLine(QPointF(b.left(), c.y()), QPointF(b.right(), c.y()));
    } else if (glyph == QLatin1String("key")) {
        // A key: its bow on the left, the bit on the right.
        const qreal bow = h * 0.3;
        // The bow's radius is 30% of the height, so the shaft starts at its right edge, 2*bow in
        // from the left.
        g.drawEllipse(QPointF(b.left() + bow, c.y()), bow, bow);
        g.drawLine(QPointF(b.left() + 2 * bow, c.y()), QPointF(b.right(), c.y()));
        g.drawLine(QPointF(b.right(), c.y()), QPointF(b.right(), c.y() + h * 0.25));
        g.drawLine(QPointF(b.right() - w * 0.2, c.y()), QPointF(b.right() - w * 0.2, c.y() + h * 0.2));
    } else if (glyph == QLatin1String("cap")) {
        // A graduate's cap: education.
        QPolygonF board;
        board << QPointF(c.x(), b.top() + h * 0.1) << QPointF(b.right(), b.top() + h * 0.38)
              << QPointF(c.x(), b.top() + h * 0.66) << QPointF(b.left(), b.top() + h * 0.38);
        g.drawPolygon(board);
        QPainterPath band;
        band.moveTo(b.left() + w * 0.2, b.top() + h * 0.5);
        band.lineTo(b.left() + w * 0.2, b.bottom() - h * 0.12);
        // The control point sits 5% below the bottom edge; the curve stays above it, so the band
        // only sags toward the edge.
        band.quadTo(QPointF(c.x(), b.bottom() + h * 0.05),
                    QPointF(b.right() - w * 0.2, b.bottom() - h * 0.12));
        band.lineTo(b.right() - w * 0.2, b.top() + h * 0.5);
        g.drawPath(band);
    } else if (glyph == QLatin1String("gift")) {
        // A parcel with its ribbon and bow: free.
        const QRectF box(b.left(), b.top() + h * 0.3, b.width(), b.height() - h * 0.3);
        g.drawRect(box);
        g.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), box.bottom()));
        g.drawLine(QPointF(box.left(), box.top() + h * 0.2), QPointF(box.right(), box.top() + h * 0.2));
        // The two loops of the bow sit side by side above the box, each 34% wide, with a 4% gap at
        // the centre.
        g.drawEllipse(QRectF(c.x() - w * 0.36, b.top(), w * 0.34, h * 0.3));
        g.drawEllipse(QRectF(c.x() + w * 0.02, b.top(), w * 0.34, h * 0.3));
    } else if (glyph == QLatin1String("user")) {
        // Head and shoulders: the account's own.
        g.drawEllipse(QPointF(c.x(), b.top() + h * 0.26), w * 0.22, h * 0.22);
        QPainterPath shoulders;
        shoulders.moveTo(b.left() + w * 0.04, b.bottom());
        // The two control points at mid-height make the shoulders one round hump between the
        // bottom corners.
        shoulders.cubicTo(QPointF(b.left() + w * 0.04, c.y() + h * 0.02),
                          QPointF(b.right() - w * 0.04, c.y() + h * 0.02),
                          QPointF(b.right() - w * 0.04, b.bottom()));
        g.drawPath(shoulders);
    } else if (glyph == QLatin1String("file")) {
        // A page with a folded corner: a small file.
        const qreal fold = s * 0.3;
        QPainterPath page;
        page.moveTo(b.left() + w * 0.15, b.top());
        page.lineTo(b.right() - w * 0.15 - fold, b.top());
        page.lineTo(b.right() - w * 0.15, b.top() + fold);
        page.lineTo(b.right() - w * 0.15, b.bottom());
        page.lineTo(b.left() + w * 0.15, b.bottom());
        page.closeSubpath();
        g.drawPath(page);
        // These two lines draw the fold's crease, closing the triangle cut off the top right
        // corner.
        g.drawLine(QPointF(b.right() - w * 0.15 - fold, b.top()),
                   QPointF(b.right() - w * 0.15 - fold, b.top() + fold));
        g.drawLine(QPointF(b.right() - w * 0.15 - fold, b.top() + fold),
                   QPointF(b.right() - w * 0.15, b.top() + fold));
    } else if (glyph == QLatin1String("coin")) {
        // A coin: points.
        g.drawEllipse(b);
        g.drawEllipse(b.adjusted(w * 0.24, h * 0.24, -w * 0.24, -h * 0.24));
    } else if (glyph == QLatin1String("coins")) {
        // A coin and a stack: transfer and points together.
        g.drawEllipse(QRectF(b.left(), b.top(), w * 0.6, h * 0.6));
        for (int i = 0; i < 3; ++i) {
            const qreal y = b.bottom() - i * h * 0.16;
            g.drawLine(QPointF(c.x() + w * 0.05, y), QPointF(b.right(), y));
        }
    } else if (glyph == QLatin1String("transfer")) {
        // Data both ways: an arrow up beside an arrow down.
        const qreal head = s * 0.26;
        // The arrows stand 28% in from each side, with heads 26% of the smaller side long.
        const qreal x1 = b.left() + w * 0.28, x2 = b.right() - w * 0.28;
        g.drawLine(QPointF(x1, b.bottom()), QPointF(x1, b.top()));
        g.drawLine(QPointF(x1, b.top()), QPointF(x1 - head, b.top() + head));
        g.drawLine(QPointF(x1, b.top()), QPointF(x1 + head, b.top() + head));
        g.drawLine(QPointF(x2, b.top()), QPointF(x2, b.bottom()));
        g.drawLine(QPointF(x2, b.bottom()), QPointF(x2 - head, b.bottom() - head));
        g.drawLine(QPointF(x2, b.bottom()), QPointF(x2 + head, b.bottom() - head));
    }
}

// Glyphs drawn as strokes rather than filled shapes.
void strokeGlyph(QPainter& g, const QString& glyph, const QRectF& r, const QColor& ink, qreal phase)
{
    const qreal w = r.width(), h = r.height();
    // The stroke is a sixth of the smaller side, at least 1.5 px. Any glyph name matched by no
    // branch draws nothing.
    QPen pen(ink, qMax<qreal>(1.5, qMin(w, h) / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    if (glyph == QLatin1String("close")) {
        g.drawLine(r.topLeft(), r.bottomRight());
        g.drawLine(r.topRight(), r.bottomLeft());
    } else if (glyph == QLatin1String("check")) {
        QPainterPath p;
        p.moveTo(r.left(), r.top() + h * 0.55);
        p.lineTo(r.left() + w * 0.38, r.bottom());
        p.lineTo(r.right(), r.top());
        g.drawPath(p);
    } else if (glyph == QLatin1String("resize")) {
        // A thinner pen, an eighth of the smaller side and at least 1 px, keeps the three grip
        // lines apart.
        pen.setWidthF(qMax<qreal>(1, qMin(w, h) / 8));
        g.setPen(pen);
        for (int i = 1; i <= 3; ++i) {
            // The lines cut the corner at one, two and three thirds of the width: w=12 gives
            // offsets 4, 8 and 12.
            const qreal d = i * w / 3.0;
            g.drawLine(QPointF(r.right() - d, r.bottom()), QPointF(r.right(), r.bottom() - d));
        }
    } else if (glyph == QLatin1String("repeat")) {
        // A loop with an arrow head: the list starts over.
        const QRectF loop = r.adjusted(w * 0.05, h * 0.15, -w * 0.05, -h * 0.15);
        // Angles are in sixteenths of a degree: the arc starts at 110 degrees and runs 300 degrees
        // counter-clockwise, leaving a 60 degree gap.
        g.drawArc(loop, 110 * 16, 300 * 16);
        // This is the point where the arc starts at 110 degrees. The sine is subtracted because
        // image y grows downward while the angles turn counter-clockwise.
        const QPointF tip(loop.center().x() + loop.width() / 2 * qCos(110 * M_PI / 180),
                          loop.center().y() - loop.height() / 2 * qSin(110 * M_PI / 180));
        g.drawLine(tip, tip + QPointF(w * 0.28, -h * 0.12));
        g.drawLine(tip, tip + QPointF(w * 0.2, h * 0.22));
    } else if (glyph == QLatin1String("shuffle")) {
        // Two crossing paths with arrow heads on the right.
        const QPointF c = r.center();
        QPainterPath a;
        a.moveTo(r.left(), r.top() + h * 0.2);
        a.cubicTo(QPointF(c.x(), r.top() + h * 0.2), QPointF(c.x(), r.bottom() - h * 0.2),
                  QPointF(r.right(), r.bottom() - h * 0.2));
        QPainterPath b;
        b.moveTo(r.left(), r.bottom() - h * 0.2);
        b.cubicTo(QPointF(c.x(), r.bottom() - h * 0.2), QPointF(c.x(), r.top() + h * 0.2),
                  QPointF(r.right(), r.top() + h * 0.2));
        g.drawPath(a);
        g.drawPath(b);
        // One arrow head at each right-hand end, where the two crossing curves finish.
        for (qreal y : {r.top() + h * 0.2, r.bottom() - h * 0.2}) {
            g.drawLine(QPointF(r.right(), y), QPointF(r.right() - w * 0.25, y - h * 0.15));
            g.drawLine(QPointF(r.right(), y), QPointF(r.right() - w * 0.25, y + h * 0.15));
        }
    } else if (lineArt(glyph)) {
        // This check comes after the stroked names and before spinner, so any pictogram name is
        // drawn in outline at the line-art stroke width.
        drawLineArt(g, glyph, r, ink);
    } else if (glyph == QLatin1String("spinner")) {
        // Eight spokes; the bright one moves round with the frame.
        const int lead = phase < 0 ? 0 : int(phase * 8) % 8;
        const QPointF c = r.center();
        const qreal outer = qMin(w, h) / 2, inner = outer * 0.45;
        for (int i = 0; i < 8; ++i) {
            QColor col = ink;
            // k is a spoke's step clockwise from the lead; its alpha is 0.25+0.75*(1-k/8). The
            // lead gets 1.0, the next spoke about 0.91, and the one just before the lead about
            // 0.34.
            col.setAlphaF(0.25 + 0.75 * (((i - lead + 8) % 8) == 0 ? 1.0 : 1.0 - ((i - lead + 8) % 8) / 8.0));
            pen.setColor(col);
            g.setPen(pen);
            // Spokes start straight up and go clockwise in 45 degree steps, because image y grows
            // downward.
            const qreal a = -M_PI / 2 + i * M_PI / 4;
            g.drawLine(QPointF(c.x() + inner * qCos(a), c.y() + inner * qSin(a)),
                       QPointF(c.x() + outer * qCos(a), c.y() + outer * qSin(a)));
        }
    }
}

QImage draw(const Spec& spec, const Look& look)
{
    // Starts fully transparent, so any area with no body or glyph stays see-through in the PNG.
    QImage img(spec.size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF all(0, 0, spec.size.width(), spec.size.height());
    // Without a valid border colour, the width counts as 0, whatever the border key's width says.
    const qreal bw = look.border.isValid() ? look.borderWidth : 0;
    // Insetting the body by half the border keeps the whole outline stroke inside the image.
    const QRectF body = all.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);

    // The gradient runs over the full image height, top to bottom, from fill1 to fill2.
    QLinearGradient grad(all.topLeft(), all.bottomLeft());
    grad.setColorAt(0, look.fill1);
    grad.setColorAt(1, look.fill2);
    g.setBrush(look.fill1.isValid() ? QBrush(grad) : QBrush(Qt::NoBrush));
    g.setPen(bw > 0 ? QPen(look.border, bw) : QPen(Qt::NoPen));
    // With no radius key, the empty string converts to 0 and the box gets square corners. A shape
    // other than box or circle draws no body.
    const qreal radius = spec.keys.value(QStringLiteral("radius")).toDouble();
    if (spec.shape == QLatin1String("box"))
        g.drawRoundedRect(body, radius, radius);
    else if (spec.shape == QLatin1String("circle"))
        g.drawEllipse(body);

    if (look.focus) {
        QColor ring = look.ink;
        // The ring takes the ink's colour at a fixed alpha of 170, replacing the ink's own alpha.
        ring.setAlpha(170);
        g.setBrush(Qt::NoBrush);
        g.setPen(QPen(ring, 1, Qt::DotLine));
        // The ring is inset 2.5 px. Its corner radius is cut by 2 to follow the smaller rectangle,
        // and never drops below 0.
        const QRectF f = all.adjusted(2.5, 2.5, -2.5, -2.5);
        if (spec.shape == QLatin1String("circle"))
            g.drawEllipse(f);
        else
            g.drawRoundedRect(f, qMax<qreal>(0, radius - 2), qMax<qreal>(0, radius - 2));
    }

    // The default inset is a quarter of the smaller side: a 24x24 picture gets 6, leaving a 12x12
    // glyph area.
    const qreal inset = spec.keys.contains(QStringLiteral("inset"))
                            ? spec.keys.value(QStringLiteral("inset")).toDouble()
                            : qMin(all.width(), all.height()) / 4;
    QRectF gr = all.adjusted(inset, inset, -inset, -inset);
    // Pressed and "on" pictures shift the glyph half a pixel right and one down, so it looks
    // pushed in.
    if (look.pressed)
        gr.translate(0.5, 1);
    const QString glyph = spec.keys.value(QStringLiteral("glyph"));
    if (!glyph.isEmpty()) {
        QPainterPath p = glyphPath(glyph, gr, look.phase);
        if (!p.isEmpty()) {
            g.setPen(Qt::NoPen);
            QColor ink = look.ink;
            if (glyph == QLatin1String("dot") && look.phase >= 0)
                ink.setAlphaF(0.35 + 0.65 * (0.5 + 0.5 * qCos(look.phase * 2 * M_PI)));
            g.setBrush(ink);
            g.drawPath(p);
        } else {
            // Glyphs with no filled path get their stroked or outlined form here, at the same area
            // and in the same ink.
            strokeGlyph(g, glyph, gr, look.ink, look.phase);
        }
    }
    const QString text = spec.keys.value(QStringLiteral("text"));
    if (!text.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        // The font's pixel size is the glyph area's height, at least 6. Only the width is then
        // fitted by scaling.
        font.setPixelSize(qMax(6, int(gr.height())));
        QPainterPath p;
        p.addText(0, 0, font, text);
        const QRectF b = p.boundingRect();
        // The text only shrinks, never grows: text 30 px wide in a 12 px area gives a scale of
        // 0.4.
        const qreal scale = qMin(1.0, gr.width() / qMax<qreal>(1, b.width()));
        QTransform t;
        t.translate(gr.center().x(), gr.center().y());
        t.scale(scale, scale);
        // These steps move the text's bounding box centre onto the glyph area's centre, after
        // scaling about it.
        t.translate(-b.center().x(), -b.center().y());
        g.setPen(Qt::NoPen);
        g.setBrush(look.ink);
        g.drawPath(t.map(p));
    }
    g.end();
    return img;
}

bool save(const QImage& img, const QString& path)
{
    // Creates the parent folders first, since picture names may contain sub-paths such as
    // button/play.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
    // write leaves no half-written PNG.
    if (!f.open(QIODevice::WriteOnly) || !img.save(&f, "PNG") || !f.commit()) {
        std::fprintf(stderr, "vantor-skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    // QFile::copy does not overwrite an existing file, so the target is removed first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vantor-skingen <skin-folder> <staging-folder> <qrc-file>\n");
        // Exit code 2 marks a usage error; every other failure returns 1.
        return 2;
    }
    // Drawing needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir src(QString::fromLocal8Bit(argv[1]));
    const QString stage = QString::fromLocal8Bit(argv[2]);
    const QString qrcPath = QString::fromLocal8Bit(argv[3]);
    // The staging folder is emptied first, so files from an earlier run do not linger beside the
    // new ones.
    QDir(stage).removeRecursively();
    QDir().mkpath(stage);

    QStringList entries;
    // Walks regular files in every subfolder. Their paths relative to the skin folder are reused
    // both under the staging folder and as resource names.
    QDirIterator it(src.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = src.relativeFilePath(file);
        // Only the top-level pictures.txt is skipped. A file with that name in a subfolder is
        // copied like any other.
        if (rel == QLatin1String("pictures.txt"))
            continue;
        if (!copyFile(file, stage + QLatin1Char('/') + rel)) {
            std::fprintf(stderr, "vantor-skingen: cannot copy %s\n", qPrintable(file));
            return 1;
        }
        entries << rel;
    }

    QFile descr(src.filePath(QStringLiteral("pictures.txt")));
    // A skin without a description is fine and only gets its files copied. A description that
    // exists but cannot be opened stops the run.
    if (descr.exists() && !descr.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "vantor-skingen: cannot read %s\n", qPrintable(descr.fileName()));
        return 1;
    }
    int lineNo = 0;
    // The isOpen check ends the loop at once when there was no description to open.
    while (descr.isOpen() && !descr.atEnd()) {
        // Counting comes before the skip test, so the error messages carry the line's real number
        // in the file, comments and blank lines included.
        ++lineNo;
        const QString line = QString::fromUtf8(descr.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")));
        Spec spec;
        spec.name = f.value(0);
        const QStringList wh = f.value(1).split(QLatin1Char('x'));
        // A malformed size such as "24x" converts to 24x0, an empty size, which the check below
        // reports as a bad line.
        spec.size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        spec.shape = f.value(2);
        for (int i = 3; i < f.size(); ++i) {
            const int eq = f.at(i).indexOf(QLatin1Char('='));
            // Tokens with no '=' or starting with '=' are dropped. When a key repeats, the last
            // value wins, since insert replaces it.
            if (eq > 0)
                spec.keys.insert(f.at(i).left(eq), f.at(i).mid(eq + 1));
        }
        if (spec.name.isEmpty() || spec.size.isEmpty() || spec.shape.isEmpty()) {
            std::fprintf(stderr, "vantor-skingen: pictures.txt:%d: bad line\n", lineNo);
            return 1;
        }
        Look look;
        if (spec.keys.contains(QStringLiteral("fill")) &&
            !parseColours(spec.keys.value(QStringLiteral("fill")), &look.fill1, &look.fill2)) {
            std::fprintf(stderr, "vantor-skingen: pictures.txt:%d: bad fill\n", lineNo);
            return 1;
        }
        if (spec.keys.contains(QStringLiteral("border"))) {
            const QStringList b = spec.keys.value(QStringLiteral("border")).split(QLatin1Char(':'));
            look.border = QColor(b.value(0));
            if (b.size() > 1)
                look.borderWidth = b.at(1).toDouble();
        }
        if (spec.keys.contains(QStringLiteral("ink")))
            look.ink = QColor(spec.keys.value(QStringLiteral("ink")));

        // A missing or non-numeric frames key gives 0: one picture per state with no number, drawn
        // at phase -1.
        const int frames = spec.keys.value(QStringLiteral("frames")).toInt();
        // The leading empty state is the base picture itself; the listed states follow it.
        QStringList states{QString()};
        states += spec.keys.value(QStringLiteral("states")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& state : states) {
            const Look sl = stateLook(look, state, spec);
            const QString base = state.isEmpty() ? spec.name : spec.name + QLatin1Char('.') + state;
            // With frames=3, n runs from 1 to 3, giving base1.png to base3.png at phases 0, 1/3
            // and 2/3. The phase never reaches 1, so the animation loops without repeating its
            // first picture.
            for (int n = frames > 0 ? 1 : 0; n <= frames; ++n) {
                Look fl = sl;
                if (frames > 0)
                    fl.phase = qreal(n - 1) / frames;
                const QString rel = (frames > 0 ? base + QString::number(n) : base) + QStringLiteral(".png");
                if (!save(draw(spec, fl), stage + QLatin1Char('/') + rel))
                    return 1;
                // If a drawn picture has the same path as a copied file, it replaces that file in
                // staging, and its duplicate entry is removed below.
                entries << rel;
            }
        }
    }

    // Sorting makes the resource list independent of the order in which the folder is walked, so
    // repeated builds write the same file.
    entries.sort();
    entries.removeDuplicates();
    // QSaveFile keeps any earlier resource list in place until the new one is complete.
    QSaveFile qrc(qrcPath);
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    QTextStream out(&qrc);
    out << "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const QString& e : entries)
        out << "    <file alias=\"" << e.toHtmlEscaped() << "\">" << QDir(stage).filePath(e).toHtmlEscaped()
            << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
    out.flush();
    // The result of commit decides the exit code, so a resource list that could not be written
    // ends the build with 1.
    return qrc.commit() ? 0 : 1;
}
