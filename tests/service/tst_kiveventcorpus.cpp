// Replays the client events fuzzer's corpus: stored events read back the same.
// vk-test-sources: ../../fuzz/kivevents/kivevents_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestKivEventCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/kivevents")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestKivEventCorpus)
#include "tst_kiveventcorpus.moc"
