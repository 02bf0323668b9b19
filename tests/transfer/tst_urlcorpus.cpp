// Replays the URL template fuzzer's corpus: addresses and expiry texts of items.
// vk-test-sources: ../../fuzz/urls/urls_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestUrlCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/urls")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestUrlCorpus)
#include "tst_urlcorpus.moc"
