// Replays the seed corpus of the tutorial book fuzzer (fuzz/corpus/
// tutorialbook): every input parses, and every chapter's pages can be read.
#include "tutorialbook.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

class TestTutorialBookCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestTutorialBookCorpus::replay_data()
{
    QTest::addColumn<QString>("path");
    const QFileInfoList files = QDir(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/tutorialbook"))
                                    .entryInfoList(QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QFileInfo& f : files)
        QTest::newRow(qPrintable(f.fileName())) << f.filePath();
}

void TestTutorialBookCorpus::replay()
{
    QFETCH(QString, path);
    TutorialBook book;
    QVERIFY(book.parse(path));
    for (const TutorialChapter& c : qAsConst(book.chapters)) {
        QVERIFY(c.isValid());
        for (int i = 0; i < c.pageCount(); ++i)
            (void)c.page(i).content();
    }
}

QTEST_GUILESS_MAIN(TestTutorialBookCorpus)
#include "tst_tutorialbookcorpus.moc"
