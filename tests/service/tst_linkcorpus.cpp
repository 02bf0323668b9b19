// Replays the vantor:// link fuzzer's corpus.
// vk-test-sources: ../../fuzz/links/links_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestLinkCorpus : public QObject
{
    Q_OBJECT

private slots:
    // Each row names one file under the links corpus directory; replay() reads it back through the
    // "path" column.
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/links")); }
    void replay()
    {
        QFETCH(QString, path);
        // A corpus file passes only when its replay returns 0.
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestLinkCorpus)
#include "tst_linkcorpus.moc"
