// Replays the hand-over list fuzzer's corpus: every input reads without harm.
// vk-test-sources: ../../fuzz/filestocopy/filestocopy_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestFilesToCopyCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/filestocopy")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestFilesToCopyCorpus)
#include "tst_filestocopycorpus.moc"
