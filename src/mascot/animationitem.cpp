#include "animationitem.h"

#include "animationpackage.h"
#include "bdebug.h"
#include "frametimeline.h"
#include "mascotcontext.h"

#include <QDebug>
#include <QImageReader>
#include <QTimer>

#include <array>

AnimationItem::AnimationItem(MascotContext* animation, AnimationPackage* package, const QStringList& files,
                             const QHash<QString, QString>& params)
    : QObject(package), _params(params), _animation(animation), _package(package), _files(files)
{
    initTimeLine();
}

int AnimationItem::probability() const
{
    if (!_params.contains(QStringLiteral("prob")))
        return 100;
    return getParam("prob").toInt(nullptr, 10);
}

int AnimationItem::frameTime() const
{
    const int d = getParam("duration").toInt(nullptr, 10);
    return d < 1 ? 50 : d;
}

int AnimationItem::playTime() const
{
    if (_timeLine)
        return _timeLine->duration();
    const int d = getParam("duration").toInt(nullptr, 10);
    return d <= 0 ? 1000 : d;
}

void AnimationItem::initTimeLine()
{
    if (_params.isEmpty() || !_package || _files.size() < 2)
        return;
    // Each frame for its time, and no wake between two frames: the mascot
    // plays all day.
    _timeLine = new FrameTimeLine(_files.size(), frameTime(), this);
    connect(_timeLine, &FrameTimeLine::frameChanged, this, &AnimationItem::frameChanged);
    connect(_timeLine, &FrameTimeLine::finished, _package, &AnimationPackage::animationItemFinish);
}

void AnimationItem::start()
{
    if (_animation && !_animation->isAnimating()) {
        _waiting = true;
        return;
    }
    _waiting = false;
    if (!_timeLine) {
        QTimer::singleShot(playTime(), _package, &AnimationPackage::animationItemFinish);
        frameChanged(0);
        return;
    }
    _timeLine->start();
}

void AnimationItem::stop()
{
    _waiting = false;
    if (_timeLine)
        _timeLine->stop();
}

void AnimationItem::pause()
{
    if (_timeLine && _timeLine->state() == FrameTimeLine::Running) {
        _timeLine->stop();
        _waiting = true;
    }
}

void AnimationItem::resume()
{
    if (_waiting)
        start();
}

void AnimationItem::frameChanged(int frame)
{
    if (getParam("exitImmediately") == QLatin1String("true") && _animation && !_animation->isEvent(_params)) {
        stop();
        _package->animationItemFinish();
    }
    if (frame < 0 || frame >= _files.size() || !_animation)
        return;
    const QPixmap picture = pixmapFromCache(_files.at(frame));
    if (!picture.isNull())
        _animation->showAnim(picture, _package);
}

QPixmap AnimationItem::pixmapFromCache(const QString& path)
{
    if (QPixmap* hit = _animation->_frameCache.object(path))
        return *hit;
    QImage image = conversion2image(path, _package ? _package->frameProblemSaid() : nullptr);
    if (image.isNull())
        return QPixmap();
    // Converted in place: no second frame-sized buffer per decoded frame.
    auto* picture = new QPixmap(QPixmap::fromImage(std::move(image)));
    const QPixmap copy = *picture;
    _animation->_frameCache.insert(path, picture, 1);
    return copy;
}

namespace {

// Decodes a frame picture unless it is larger than a mascot frame may be.
QImage readFramePicture(const QString& fileName)
{
    QImageReader reader(fileName);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > AnimationItem::maxFrameSide ||
        size.height() > AnimationItem::maxFrameSide)
        return QImage();
    return reader.read();
}

// The grey level of each byte of an alpha picture: the byte itself, or for
// a picture with a colour table the grey of its entry. A file's table may be
// shorter than its pixel values reach (an 8-bit BMP names its own count):
// those values are clear, as Qt's own conversion reads them, and an empty
// table is a grey ramp.
std::array<uchar, 256> greyLevels(const QImage& alpha)
{
    std::array<uchar, 256> level;
    const QVector<QRgb> table =
        alpha.format() == QImage::Format_Indexed8 ? alpha.colorTable() : QVector<QRgb>();
    for (int i = 0; i < 256; ++i) {
        if (table.isEmpty())
            level[size_t(i)] = uchar(i);
        else
            level[size_t(i)] = i < table.size() ? uchar(qGray(table.at(i))) : 0;
    }
    return level;
}

} // namespace

QImage AnimationItem::conversion2image(const QString& path, bool* problemSaid)
{
    const auto say = [problemSaid] {
        if (!problemSaid)
            return true;
        const bool first = !*problemSaid;
        *problemSaid = true;
        return first;
    };
    const char* const onlyOnce =
        problemSaid ? "(further frames of this package that cannot be made are not logged)" : "";
    const QString alphaName = path + QStringLiteral(".a.jpg");
    const QString colourName = path + QStringLiteral(".p.jpg");
    const QImage alpha = readFramePicture(alphaName);
    QImage colour = readFramePicture(colourName);
    if (alpha.isNull() || colour.isNull()) {
        if (say()) {
            bDebug(6) << "Couldn't create image, dropping frame" << path << onlyOnce;
        }
        return QImage();
    }
    colour = std::move(colour).convertToFormat(QImage::Format_ARGB32);
    if (colour.sizeInBytes() != 4 * alpha.sizeInBytes() && say()) {
        qWarning() << "conversion2image"
                   << "Failed to create animation frame:";
        qWarning() << "conversion2image"
                   << "image a: format:" << int(alpha.format()) << "byte count:" << alpha.sizeInBytes()
                   << "fname:" << alphaName;
        qWarning() << "conversion2image"
                   << "image b: format:" << int(colour.format()) << "byte count:" << colour.sizeInBytes()
                   << "fname:" << colourName << onlyOnce;
    }
    // Row by row, so that the fill bytes at the ends of the alpha picture's
    // rows never shift the alpha, and never past the alpha picture.
    const QImage grey =
        alpha.format() == QImage::Format_Grayscale8 || alpha.format() == QImage::Format_Indexed8
            ? alpha
            : alpha.convertToFormat(QImage::Format_Grayscale8);
    const std::array<uchar, 256> level = greyLevels(grey);
    const int rows = qMin(colour.height(), grey.height());
    const int columns = qMin(colour.width(), grey.width());
    for (int y = 0; y < colour.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(colour.scanLine(y));
        const uchar* in = y < rows ? grey.constScanLine(y) : nullptr;
        for (int x = 0; x < colour.width(); ++x) {
            const int a = in && x < columns ? level[in[x]] : 0;
            out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), a);
        }
    }
    return colour;
}
