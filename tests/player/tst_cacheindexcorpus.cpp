// vk-test-labels: unit player
// Replays the cache index fuzzer's corpus: index files read, checked, written back.
// vk-test-sources: ../../fuzz/cacheindex/cache_index_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestCacheIndexCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/cacheindex")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestCacheIndexCorpus)
#include "tst_cacheindexcorpus.moc"
