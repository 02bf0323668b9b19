// Replays the seed corpus of the geometry expression fuzzer (fuzz/corpus/geom):
// every input parses, and the rectangles it places keep a width and height
// that an int holds.
#include "bgeom.h"

#include <QDir>
#include <QtTest>

#include <climits>

class TestGeomCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestGeomCorpus::replay_data()
{
    QTest::addColumn<QString>("path");
    // VK_SOURCE_DIR is a build-time string, and the files come sorted by name so row order is
    // stable.
    const QFileInfoList files =
        QDir(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/geom")).entryInfoList(QDir::Files, QDir::Name);
    // Guards against a wrong corpus path, which would otherwise give no rows and a silent pass.
    QVERIFY(files.size() >= 5);
    for (const QFileInfo& fi : files)
        QTest::newRow(qPrintable(fi.fileName())) << fi.absoluteFilePath();
}

void TestGeomCorpus::replay()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const BGeom g(QString::fromUtf8(f.readAll()));
    // The parents are an ordinary rect, a zero-width one, a null QRect, and one about 2^30 wide
    // and high around the origin.
    const QRect parents[] = {QRect(0, 0, 200, 100), QRect(5, 7, 0, 50), QRect(),
                             QRect(QPoint(-(1 << 29), -(1 << 29)), QPoint(1 << 29, 1 << 29))};
    for (const QRect& p : parents) {
        // The sizes are an ordinary one, an invalid (-1, -1), and a width of INT_MAX / 2 to push
        // the placement toward int overflow.
        for (const QSize& s : {QSize(50, 20), QSize(-1, -1), QSize(INT_MAX / 2, 3)}) {
            const QRect r = g.geom(p, s);
            // Width and height are computed in 64 bits, so the checks themselves cannot overflow.
            QVERIFY(qint64(r.right()) - r.left() + 1 >= 0);
            QVERIFY(qint64(r.right()) - r.left() + 1 <= INT_MAX);
            QVERIFY(qint64(r.bottom()) - r.top() + 1 <= INT_MAX);
            (void)g.sizeHint(s);
        }
    }
}

QTEST_GUILESS_MAIN(TestGeomCorpus)
#include "tst_geomcorpus.moc"
