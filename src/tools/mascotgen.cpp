// Draws the desktop mascot's animation packages at build time: for every
// package a description "pac<Name>.xml" and its frames as pairs of JPEG
// pictures (grey alpha ".a.jpg", colour ".p.jpg") below "jpeg/", with a
// resource list the build packs into "pac<Name>.anim".
//
//   vantor-mascotgen <staging-folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// Frames are side × side pixels; the mascot's feet rest on y 236, 20 pixels above the bottom,
// until lift raises them.
constexpr int side = 256;

// One frame's pose; a default Look is the mascot upright, eyes open, smiling, arms level, with no
// prop.
struct Look
{
    double squash = 0; // -1 tall .. 1 flat
    double lift = 0;   // pixels up
    double tilt = 0;   // degrees
    bool eyesClosed = false;
    bool eyesWide = false;
    double mouth = 0; // 0 smile .. 1 wide open
    int prop = 0;     // 0 none, 1 note, 2 camera flash, 3 paper
    // Progress of the prop's motion, 0 to 1; the prop is drawn after the transform is reset, so it
    // does not tilt or lift with the body.
    double propPhase = 0;
    // The arm ends move 22 pixels per unit: wave 1 raises both ends 22 pixels and -1 lowers them;
    // both arms move the same way.
    double wave = 0; // arm angle, -1 .. 1
};

// The mascot: a round green creature with two eyes and short arms.
QImage drawMascot(const Look& look)
{
    // Premultiplied and cleared to transparent, so every pixel the mascot leaves uncovered keeps
    // alpha 0 and comes out black in the alpha picture.
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Squash trades height for width: at 1, w is 177 and h 106.6; the Drag pose's -0.35 gives w
    // 140.55 and h 138.19.
    const double w = 150 * (1 + 0.18 * look.squash);
    const double h = 130 * (1 - 0.18 * look.squash);
    const QPointF base(side / 2.0, 236 - look.lift);
    // Translating before rotating makes tilt turn the body about the middle of its feet.
    p.translate(base);
    p.rotate(look.tilt);
    // Shadow-free body with a darker outline.
    QRectF body(-w / 2, -h, w, h);
    QLinearGradient fill(0, -h, 0, 0);
    fill.setColorAt(0, QColor(0x8f, 0xd9, 0x6a));
    fill.setColorAt(1, QColor(0x3f, 0x9a, 0x3a));
    p.setPen(QPen(QColor(0x1f, 0x55, 0x22), 5));
    p.setBrush(fill);
    QPainterPath shape;
    // The corner radii grow with the body, so it stays as round when squashed.
    shape.addRoundedRect(body, w * 0.45, h * 0.55);
    p.drawPath(shape);
    // Arms.
    p.setPen(QPen(QColor(0x1f, 0x55, 0x22), 10, Qt::SolidLine, Qt::RoundCap));
    const double armY = -h * 0.4;
    p.drawLine(QPointF(-w / 2 + 4, armY), QPointF(-w / 2 - 22, armY - 22 * look.wave));
    p.drawLine(QPointF(w / 2 - 4, armY), QPointF(w / 2 + 22, armY - 22 * look.wave));
    // Eyes.
    const double eyeY = -h * 0.62;
    // s mirrors each eye about the middle line; with w 150 the eyes sit 30 pixels left and right
    // of it.
    for (int s : {-1, 1}) {
        const QPointF c(s * w * 0.2, eyeY);
        if (look.eyesClosed) {
            p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c - QPointF(11, 0), c + QPointF(11, 0));
            // A closed eye is only a line, so the white and the pupil are skipped.
            continue;
        }
        const double r = look.eyesWide ? 17 : 14;
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(c, r, r * 1.15);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawEllipse(c + QPointF(2, 3), r * 0.45, r * 0.5);
    }
    // Mouth.
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    const QPointF m(0, -h * 0.3);
    // Above 0.05 the mouth is an open ellipse whose radii grow with mouth: 0.5 gives 17 by 11 and
    // 1 gives 20 by 18. Below that it is a smile arc.
    if (look.mouth > 0.05) {
        p.setBrush(QColor(0x8a, 0x1c, 0x1c));
        p.drawEllipse(m, 14 + 6 * look.mouth, 4 + 14 * look.mouth);
    } else {
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counted counter-clockwise from three o'clock: the
        // arc runs from 200 to 340 degrees, the lower part of the ellipse, which reads as a smile.
        p.drawArc(QRectF(m.x() - 18, m.y() - 14, 36, 22), 200 * 16, 140 * 16);
    }
    // Props are drawn in plain frame coordinates, unaffected by lift, tilt or squash.
    p.resetTransform();
    // What the mascot reacts to.
    if (look.prop == 1) { // a musical note floating up
        // The note climbs 30 pixels as propPhase runs from 0 to 1, from y 80 to y 50.
        const QPointF n(200, 80 - 30 * look.propPhase);
        p.setPen(QPen(QColor(0x20, 0x30, 0x80), 5));
        p.setBrush(QColor(0x20, 0x30, 0x80));
        p.drawEllipse(n, 10, 8);
        p.drawLine(n + QPointF(9, 0), n + QPointF(9, -40));
        p.drawLine(n + QPointF(9, -40), n + QPointF(24, -30));
    } else if (look.prop == 2) { // a camera with its flash
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(QColor(0x40, 0x40, 0x48));
        p.drawRoundedRect(QRectF(172, 40, 64, 44), 6, 6);
        p.setBrush(QColor(0x90, 0xb0, 0xe0));
        p.drawEllipse(QPointF(204, 62), 13, 13);
        // The flash shows only in the second half of the phase; in the Photo loop that is frames 3
        // to 5, at t 0.6, 0.8 and 1.
        if (look.propPhase > 0.5) {
            p.setBrush(QColor(0xff, 0xf0, 0x60));
            p.setPen(QPen(QColor(0xe0, 0xa0, 0x00), 3));
            QPolygonF star;
            for (int i = 0; i < 16; ++i) {
                // Sixteen points 22.5 degrees apart alternate between radius 26 and radius 10
                // around (180, 30), making an eight-pointed star.
                const double a = i * M_PI / 8, r = i % 2 ? 10 : 26;
                star << QPointF(180 + r * qCos(a), 30 + r * qSin(a));
            }
            p.drawPolygon(star);
        }
    } else if (look.prop == 3) { // a sheet of paper falling into the mouth
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::white);
        // The sheet's top falls from y 20 to y 110 over the phase.
        const double y = 20 + 90 * look.propPhase;
        p.drawRect(QRectF(108, y, 40, 50));
        p.drawLine(QPointF(116, y + 14), QPointF(140, y + 14));
        p.drawLine(QPointF(116, y + 26), QPointF(140, y + 26));
    }
    // Ending the painter before returning finishes all drawing into the image.
    p.end();
    return img;
}

// JPEG holds no alpha, so each frame is stored as two pictures: its alpha as grey and its colour
// on an opaque ground. Returns false when either save fails.
bool writeFrame(const QString& folder, const QString& name, const QImage& img)
{
    QImage alpha(img.size(), QImage::Format_Grayscale8);
    // Converted to ARGB32 so each scan line can be read as QRgb values.
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* out = alpha.scanLine(y);
        for (int x = 0; x < img.width(); ++x)
            out[x] = uchar(qAlpha(in[x]));
    }
    QImage colour(img.size(), QImage::Format_RGB32);
    // The colour picture starts as the body's dark green, so soft edges blend towards green rather
    // than black, and the area outside the mascot is that green.
    colour.fill(QColor(0x3f, 0x9a, 0x3a));
    QPainter(&colour).drawImage(0, 0, argb);
    // The alpha picture is written first, at quality 95; if it fails, && skips the colour picture.
    return alpha.save(folder + QLatin1Char('/') + name + QStringLiteral(".a.jpg"), "JPEG", 95) &&
           colour.save(folder + QLatin1Char('/') + name + QStringLiteral(".p.jpg"), "JPEG", 92);
}

// One animation: its name, the attribute text of its conditions element, and one Look per frame.
struct Item
{
    QString name;
    QString attributes;
    QList<Look> frames;
};

struct Package
{
    QString file;       // pac<file>.anim
    QString attributes; // of the "package" element
    QList<Item> items;
};

// Samples at evenly spaced t from 0 to 1, both ends included: count 3 gives 0, 0.5 and 1, count 1
// gives only 0, and count 0 gives an empty list.
QList<Look> range(int count, const std::function<Look(double)>& at)
{
    QList<Look> out;
    for (int i = 0; i < count; ++i)
        out << at(count > 1 ? double(i) / (count - 1) : 0);
    return out;
}

QList<Package> packages()
{
    // Wraps a loop in three animations: hello raises the arms over three frames, the loop follows,
    // and bye lowers them again. more is appended to the hello and loop conditions only.
    auto enterExit = [](const QList<Look>& loop, const QString& loopDuration, const QString& more) {
        QList<Item> items;
        items << Item{"hello", "enter=\"true\" start=\"\" stop=\"loop\" duration=\"90\" " + more,
                      range(3, [](double t) {
                          Look l;
                          // Over the three frames lift goes 0, 12, 0 and wave goes 0, 0.5, 1.
                          l.lift = 12 * qSin(t * M_PI);
                          l.wave = t;
                          return l;
                      })};
        items << Item{"loop", "start=\"loop\" stop=\"loop\" duration=\"" + loopDuration + "\" " + more, loop};
        items << Item{"bye", "exit=\"true\" start=\"done\" duration=\"90\"", range(3, [](double t) {
                          Look l;
                          // squash goes 0, 0.4, 0 while the arms drop from 1 back to 0.
                          l.squash = 0.4 * qSin(t * M_PI);
                          l.wave = 1 - t;
                          return l;
                      })};
        return items;
    };
    QList<Package> list;
    // At rest: breathing, with a blink now and then.
    list << Package{"Calm", "name=\"calm\" idle=\"true\" permanentInMemory=\"true\"",
                    enterExit(range(12,
                                    [](double t) {
                                        Look l;
                                        l.squash = 0.12 * qSin(t * 2 * M_PI);
                                        // With twelve frames t steps by 1/11, so only the last
                                        // two, at t 0.909 and t 1, have closed eyes.
                                        l.eyesClosed = t > 0.85;
                                        return l;
                                    }),
                              "140", QString())};
    // Dragged about: wide eyes, dangling.
    list << Package{
        "Drag", "name=\"drag\" mousePress=\"true\" calm=\"true\" drop=\"true\" music=\"true\" photo=\"true\"",
        enterExit(range(6,
                        [](double t) {
                            Look l;
                            // A fixed negative squash stretches the body tall, and tilt swings
                            // through one full sine period over the six frames.
                            l.squash = -0.35;
                            l.tilt = 8 * qSin(t * 2 * M_PI);
                            l.eyesWide = true;
                            l.mouth = 0.5;
                            l.wave = 1;
                            return l;
                        }),
                  "80", QString())};
    // Files dragged over or dropped: mouth open, a sheet going in.
    list << Package{"Drop",
                    "name=\"drop\" file-over=\"true\" file-drop=\"true\" calm=\"true\" music=\"true\"",
                    enterExit(range(8,
                                    [](double t) {
                                        Look l;
                                        // The mouth opens from 0.4 to 1 as the sheet falls in.
                                        l.mouth = 0.4 + 0.6 * t;
                                        l.prop = 3;
                                        l.propPhase = t;
                                        l.eyesWide = true;
                                        return l;
                                    }),
                              "90", QString())};
    // A screenshot being taken: the camera flashes.
    list << Package{"Photo", "name=\"photo\" screenshot=\"true\" calm=\"true\" music=\"true\"",
                    enterExit(range(6,
                                    [](double t) {
                                        Look l;
                                        l.prop = 2;
                                        l.propPhase = t;
                                        // The eyes close on the same frames that show the flash.
                                        l.eyesClosed = t > 0.5;
                                        l.wave = 0.6;
                                        return l;
                                    }),
                              "120", QString())};
    // The player plays: bouncing to the music.
    list << Package{"Music", "name=\"music\" player-playing=\"true\" calm=\"true\"",
                    enterExit(range(10,
                                    [](double t) {
                                        Look l;
                                        // The absolute sine gives two bounces per loop, peaking at
                                        // t 0.25 and 0.75, while the arms swing through two full
                                        // periods.
                                        l.lift = 16 * qAbs(qSin(t * 2 * M_PI));
                                        l.tilt = 6 * qSin(t * 2 * M_PI);
                                        l.prop = 1;
                                        l.propPhase = t;
                                        l.wave = qSin(t * 4 * M_PI);
                                        return l;
                                    }),
                              "100", QString())};
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 marks wrong usage, and 1 a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantor-mascotgen <staging-folder>\n");
        return 2;
    }
    // Set before the application is built, so the tool starts without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString stage = QString::fromLocal8Bit(argv[1]);
    for (const Package& package : packages()) {
        const QString folder = stage + QLatin1Char('/') + package.file;
        // Clears what an earlier run left, so the folder and the resource list hold only this
        // run's frames.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("/jpeg"));
        QStringList entries;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\">\n <package " +
                         package.attributes.toUtf8() + ">\n";
        for (const Item& item : package.items) {
            xml += "  <animation name=\"" + item.name.toUtf8() + "\">\n   <conditions " +
                   item.attributes.toUtf8() + "/>\n";
            for (int i = 0; i < item.frames.size(); ++i) {
                // Frame names are the animation name followed by its index: hello0 to hello2, then
                // loop0 onwards.
                const QString frame = item.name + QString::number(i);
                if (!writeFrame(folder + QStringLiteral("/jpeg"), frame, drawMascot(item.frames.at(i)))) {
                    std::fprintf(stderr, "vantor-mascotgen: cannot write %s\n", qPrintable(frame));
                    // Stops at the first failed write, leaving this package's folder partly
                    // written.
                    return 1;
                }
                // Resource paths are relative to the package folder, with the alpha picture before
                // the colour one.
                entries << QStringLiteral("jpeg/") + frame + QStringLiteral(".a.jpg")
                        << QStringLiteral("jpeg/") + frame + QStringLiteral(".p.jpg");
                xml += "   <file>" + frame.toUtf8() + "</file>\n";
            }
            xml += "  </animation>\n";
        }
        xml += " </package>\n</opml>\n";
        const QString description = QStringLiteral("pac") + package.file + QStringLiteral(".xml");
        QFile d(folder + QLatin1Char('/') + description);
        // A short write counts as a failure; these exits print no message.
        if (!d.open(QIODevice::WriteOnly) || d.write(xml) != xml.size())
            return 1;
        // The description goes first in the resource list, ahead of the frames.
        entries.prepend(description);
        // The "/" prefix puts every file at the root of the resource tree, under its path relative
        // to the folder.
        QByteArray qrc = "<RCC>\n <qresource prefix=\"/\">\n";
        for (const QString& e : qAsConst(entries))
            qrc += "  <file>" + e.toUtf8() + "</file>\n";
        qrc += " </qresource>\n</RCC>\n";
        QFile q(folder + QStringLiteral("/package.qrc"));
        if (!q.open(QIODevice::WriteOnly) || q.write(qrc) != qrc.size())
            return 1;
    }
    return 0;
}
