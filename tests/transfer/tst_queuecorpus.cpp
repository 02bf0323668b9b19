// Replays the queue fuzzer's corpus: every queue file reads, writes and reads back the same items.
// vk-test-sources: ../../fuzz/queue/queue_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestQueueCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/queue")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestQueueCorpus)
#include "tst_queuecorpus.moc"
