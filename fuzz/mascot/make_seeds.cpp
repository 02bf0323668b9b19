// Writes the mascot harness's seed packages (binary resource files with
// pictures, which the repository does not keep) into the folder given:
// a package of a two-frame entry item and a one-frame exit item, and one
// whose frame's alpha picture has a colour table shorter than its pixel
// values reach.
#include "../../tests/mascot/mascottestpackages.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool package(const QString& out, const QString& name, const QByteArray& description,
             const QStringList& frames, bool shortTable)
{
    QTemporaryDir stage;
    const QString folder = stage.path();
    if (!MascotTestPackages::writeText(folder + "/pac" + name + ".xml", description))
        return false;
    for (const QString& f : frames) {
        if (!MascotTestPackages::writeFrame(folder + "/jpeg/" + f, QSize(16, 8), Qt::darkCyan))
            return false;
    }
    if (shortTable) {
        QByteArray pixels;
        for (int i = 0; i < 128; ++i)
            pixels += char(i * 2);
        if (!MascotTestPackages::writeText(
                folder + "/jpeg/" + frames.first() + ".a.jpg",
                MascotTestPackages::indexedBmp(16, 8, {qRgb(255, 255, 255), qRgb(90, 90, 90)}, pixels)))
            return false;
    }
    return MascotTestPackages::packFolder(folder, out + "/pac" + name + ".anim");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mascot_seeds OUT-FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const bool ok = package(out, "Seed", R"(<opml version="1.0"><package name="seed" idle="true" priority="2">
 <animation name="in"><conditions enter="true" start="" stop="out" idle="true"/><way duration="40"/>
  <file>f1</file><file>f2</file></animation>
 <animation name="out"><conditions start="out" exit="true" exitImmediately="true" mousePress="true"/>
  <file>f2</file></animation>
</package></opml>
)",
                            {"f1", "f2"}, false) &&
                    package(out, "Palette", R"(<opml version="1.0"><package name="palette">
 <animation name="only"><conditions enter="true" exit="true"/><file>p</file></animation>
</package></opml>
)",
                            {"p"}, true);
    return ok ? 0 : 1;
}
