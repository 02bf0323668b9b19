// Feeds an arbitrary definition file to the animated-icon controller, then
// plays every animation and sequence it names (and state forms of them) onto
// a target and drives the playbacks by hand: frames, ends of passes, pending
// requests. Nothing may crash, hang or loop.
#include "animatediconcontroller.h"
#include "inifile.h"
#include "itools.h"
#include "../offscreen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>
#include <QTemporaryDir>

#include <cstdint>

class Target : public QObject
{
    Q_OBJECT
public:
    int frames = 0;
public slots:
    void setPixmap(const QPixmap& pm) { frames += pm.isNull() ? 0 : 1; }
};

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

QTemporaryDir* skin()
{
    static QTemporaryDir* dir = nullptr;
    if (dir)
        return dir;
    startOffscreen<QApplication>();
    dir = new QTemporaryDir;
    QDir(dir->path()).mkpath("spin");
    // A small skin: two frame sizes, one odd size, still pictures.
    const struct
    {
        const char* name;
        int w, h;
    } pics[] = {{"spin/a1", 16, 16},  {"spin/a2", 16, 16}, {"spin/b1", 32, 32},     {"spin/b2", 32, 32},
                {"spin/odd", 10, 10}, {"close", 16, 16},   {"close.hover", 16, 16}, {"a", 8, 8}};
    int shade = 10;
    for (const auto& p : pics) {
        QImage img(p.w, p.h, QImage::Format_ARGB32);
        img.fill(QColor(shade, 255 - shade, 128));
        shade += 20;
        img.save(dir->filePath(QString::fromLatin1(p.name) + ".png"));
    }
    skinResourceMapRoot = dir->path() + "/";
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    QTemporaryDir* dir = skin();
    {
        QFile f(dir->filePath("fuzz.ini"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QPixmapCache::clear();
    AnimatedIconController::skinChanged();
    AnimatedIconController::addDefinitionFile("fuzz.ini");
    AnimatedIconController* c = AnimatedIconController::instance();

    QStringList names;
    const IniFile::Ini ini(dir->filePath("fuzz.ini"));
    for (const QString& s : ini.sectionsNames()) {
        const int colon = s.indexOf(':');
        if (colon > 0 && names.size() < 32)
            names << s.mid(colon + 1);
    }
    names << "close.on.hover"
          << "close.on.disabled"
          << "spin/a1.disabled"
          << "";

    Target t;
    Target u;
    for (const QString& n : names) {
        AnimatedIconController::play(n, &t);
        AnimatedIconController::play(n + ".on.hover.disabled", &u, QSize(20, 20));
        c->play(n, &u, 2, QSize(-1, -1));
        for (QObject* target : {static_cast<QObject*>(&t), static_cast<QObject*>(&u)}) {
            AnimatedIconPlayback* pb = c->playback(target);
            if (!pb)
                continue;
            for (int i = 0; i < 12 && c->playback(target) == pb; ++i) {
                pb->frameChanged(i % 5);
                pb->frameChanged(-i);
                pb->finished();
            }
        }
    }
    AnimatedIconController::skinChanged();
    // Ended playbacks are deleted later; there is no event loop here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

#include "animdef_fuzzer.moc"
