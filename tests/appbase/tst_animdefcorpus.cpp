// vk-test-labels: gui
// Replays the seed corpus of the animation definition fuzzer
// (fuzz/corpus/animdef) against a small skin folder: every definition file
// loads, and playing every name it defines, with passes ended by hand, neither
// crashes nor loops.
#include "animatediconcontroller.h"
#include "inifile.h"
#include "itools.h"

#include <QDir>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QtTest>

// Counts deliveries instead of keeping pictures, since the replay checks only that nothing crashes
// or hangs.
class Target : public QObject
{
    Q_OBJECT
public:
    int frames = 0;
public slots:
    void setPixmap(const QPixmap&) { ++frames; }
};

class TestAnimDefCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void replay_data();
    void replay();

private:
    // The temporary folder serves as the skin; _oldRoot keeps the global skin root so it can be
    // restored after the suite.
    QTemporaryDir _skin;
    QString _oldRoot;
};

void TestAnimDefCorpus::initTestCase()
{
    QVERIFY(_skin.isValid());
    QVERIFY(QDir(_skin.path()).mkpath("spin"));
    // The pictures the corpus names, in the fuzzer's sizes.
    const QList<QPair<QString, QSize>> pics = {
        {"spin/a1", {16, 16}},  {"spin/a2", {16, 16}}, {"spin/b1", {32, 32}},     {"spin/b2", {32, 32}},
        {"spin/odd", {10, 10}}, {"close", {16, 16}},   {"close.hover", {16, 16}}, {"a", {8, 8}}};
    // Each picture gets its own colour (shade 10, 30, 50, …), so no two files hold the same image.
    int shade = 10;
    for (const auto& p : pics) {
        QImage img(p.second, QImage::Format_ARGB32);
        img.fill(QColor(shade, 255 - shade, 128));
        shade += 20;
        QVERIFY(img.save(_skin.filePath(p.first + ".png")));
    }
    _oldRoot = skinResourceMapRoot;
    // The trailing slash is added because skin file names are appended directly to this root.
    skinResourceMapRoot = _skin.path() + "/";
}

void TestAnimDefCorpus::cleanupTestCase()
{
    skinResourceMapRoot = _oldRoot;
    // Clears the controller so no definitions or playbacks from the corpus outlive the suite.
    AnimatedIconController::instance()->clear();
}

void TestAnimDefCorpus::replay_data()
{
    QTest::addColumn<QString>("path");
    const QFileInfoList files =
        QDir(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/animdef")).entryInfoList(QDir::Files, QDir::Name);
    // An empty or misplaced corpus folder fails here instead of passing with no rows.
    QVERIFY(files.size() >= 4);
    for (const QFileInfo& fi : files)
        QTest::newRow(qPrintable(fi.fileName())) << fi.absoluteFilePath();
}

void TestAnimDefCorpus::replay()
{
    QFETCH(QString, path);
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(_skin.filePath("fuzz.ini"));
    QVERIFY(QFile::copy(path, _skin.filePath("fuzz.ini")));
    QPixmapCache::clear();
    // Clearing the pixmap cache and announcing a skin change drops the previous row's pictures and
    // definitions before only this row's file is registered.
    AnimatedIconController::skinChanged();
    AnimatedIconController::addDefinitionFile("fuzz.ini");
    AnimatedIconController* c = AnimatedIconController::instance();

    QStringList names;
    const IniFile::Ini ini(_skin.filePath("fuzz.ini"));
    for (const QString& s : ini.sectionsNames()) {
        const int colon = s.indexOf(':');
        // A section named "x:spin" yields the name "spin"; a name with no colon, or one starting
        // with a colon, is skipped.
        if (colon > 0)
            names << s.mid(colon + 1);
    }
    // These two names exercise the still-picture fallback and disabled rendering even when a file
    // defines nothing.
    names << "close.on.hover"
          << "spin/a1.disabled";
    Target t;
    for (const QString& n : names) {
        AnimatedIconController::play(n, &t);
        // The second call asks for two loops at 20×20, a size none of the pictures has.
        c->play(n, &t, 2, QSize(20, 20));
        AnimatedIconPlayback* pb = c->playback(&t);
        // At most 12 passes per name, and the loop stops as soon as the target's playback is gone
        // or replaced, so a sequence that never ends cannot hang the test. The frame indices 0–4
        // include some beyond the defined frames.
        for (int i = 0; pb && i < 12 && c->playback(&t) == pb; ++i) {
            pb->frameChanged(i % 5);
            pb->finished();
        }
    }
    // Runs pending deferred deletions now, so objects queued with deleteLater during this row are
    // destroyed before the next row starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestAnimDefCorpus)
#include "tst_animdefcorpus.moc"
