// Replays the mascot package fuzzer's corpus (descriptions beside frames the
// harness draws) and a package file made like its seeds: every input reads
// and plays without harm.
// vk-test-sources: ../../fuzz/mascot/mascot_package_fuzzer.cpp
#include "corpusreplay.h"
#include "mascottestpackages.h"

#include <QTemporaryDir>
#include <QtTest>

class TestMascotCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/mascot")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }

    // A package file: two frames, one with an alpha picture whose colour
    // table is shorter than its pixel values reach.
    void package()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("stage");
        QVERIFY(
            MascotTestPackages::writeText(folder + "/pacSeed.xml", R"(<opml version="1.0"><package name="s">
 <animation name="in"><conditions enter="true" exit="true"/><file>a</file><file>p</file></animation>
</package></opml>
)"));
        QVERIFY(MascotTestPackages::writeFrame(folder + "/jpeg/a", QSize(8, 8)));
        QVERIFY(MascotTestPackages::writeFrame(folder + "/jpeg/p", QSize(16, 2)));
        QByteArray pixels;
        for (int i = 0; i < 32; ++i)
            pixels += char(i * 8);
        QVERIFY(MascotTestPackages::writeText(
            folder + "/jpeg/p.a.jpg", MascotTestPackages::indexedBmp(16, 2, {qRgb(255, 255, 255)}, pixels)));
        const QString package = dir.filePath("pacSeed.anim");
        QVERIFY(MascotTestPackages::packFolder(folder, package));
        QCOMPARE(CorpusReplay::run(package), 0);
    }
};

QTEST_GUILESS_MAIN(TestMascotCorpus)
#include "tst_mascotcorpus.moc"
