// Feeds arbitrary bytes to the mascot as a package file: the check of the
// binary resource before it is registered, the description inside, and the
// decoding and merge of every frame it names, played item by item. Bytes
// that are no resource file are read as a description instead, beside frames
// the harness draws itself (named "a", "b" and "s", the last with an alpha
// picture whose colour table is shorter than its pixel values reach).
// Nothing may crash, read outside its data or hang; a decoded frame is a
// picture with alpha no larger than a frame may be.
#include "animationitem.h"
#include "animationpackage.h"
#include "frametimeline.h"
#include "mascotcontext.h"
#include "../../tests/mascot/mascottestpackages.h"
#include "resourcefilecheck.h"
#include "../offscreen.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QResource>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class Context : public MascotContext
{
public:
    Context()
    {
        _eventWeights = {{"idle", 50}, {"priority", 10}, {"probability", 5}, {"mousePress", 200}};
        _events = QStringList{"idle"};
        setRandomSource([] { return 7; });
    }
    void showAnim(const QPixmap& frame, AnimationPackage*) override
    {
        if (frame.width() > AnimationItem::maxFrameSide || frame.height() > AnimationItem::maxFrameSide)
            abort();
    }
};

QTemporaryDir* scratch()
{
    static QTemporaryDir* dir = nullptr;
    if (dir)
        return dir;
    startOffscreen<QGuiApplication>();
    dir = new QTemporaryDir;
    const QString frames = dir->filePath(QStringLiteral("description/jpeg/"));
    MascotTestPackages::writeFrame(frames + "a", QSize(8, 8), Qt::red);
    MascotTestPackages::writeFrame(frames + "b", QSize(12, 6), Qt::blue, QSize(10, 6));
    MascotTestPackages::writeFrame(frames + "s", QSize(16, 16), Qt::green);
    QByteArray pixels;
    for (int i = 0; i < 256; ++i)
        pixels += char(i);
    MascotTestPackages::writeText(frames + "s.a.jpg",
                                  MascotTestPackages::indexedBmp(16, 16, {qRgb(255, 255, 255)}, pixels));
    return dir;
}

void checkFrame(const QImage& frame)
{
    if (frame.isNull())
        return;
    if (frame.format() != QImage::Format_ARGB32 || frame.width() > AnimationItem::maxFrameSide ||
        frame.height() > AnimationItem::maxFrameSide)
        abort();
}

// Plays the package as the mascot would, frame by frame without a clock,
// and decodes every frame it names.
void play(const QString& description)
{
    Context context;
    AnimationPackage package(&context, description);
    package.startAnimation();
    for (AnimationItem* item : package.items()) {
        for (int frame = 0; frame < item->files().size(); ++frame) {
            item->frameChanged(frame);
            checkFrame(AnimationItem::conversion2image(item->files().at(frame)));
        }
        package.animationItemFinish();
    }
    package.forceFinish();
    package.animationItemFinish();
    package.breakAnimation();
    package.eraseAnimatons();
    package.fillAnimatons();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    QTemporaryDir* dir = scratch();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    if (!bytes.startsWith("qres")) {
        const QString description = dir->filePath(QStringLiteral("description/pacFuzz.xml"));
        if (!MascotTestPackages::writeText(description, bytes))
            return 0;
        play(description);
        return 0;
    }
    // As the mascot's search takes a package file.
    const QString path = dir->filePath(QStringLiteral("pacFuzz.anim"));
    const QString root = QStringLiteral("/files/anim/pacFuzz");
    if (!MascotTestPackages::writeText(path, bytes))
        return 0;
    if (ResourceFileCheck::isSound(bytes) != ResourceFileCheck::isSound(path))
        abort();
    if (!ResourceFileCheck::isSound(bytes) || !QResource::registerResource(path, root))
        return 0;
    const QFileInfoList found = QDir(QLatin1Char(':') + root)
                                    .entryInfoList({QStringLiteral("pac*.xml")},
                                                   QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                   QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& description : found)
        play(description.filePath());
    QResource::unregisterResource(path, root);
    return 0;
}
