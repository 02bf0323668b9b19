// Replays the single-instance fuzzer's corpus: messages read off the wire, arguments walked.
// vk-test-sources: ../../fuzz/instance/instance_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestInstanceCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/instance")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestInstanceCorpus)
#include "tst_instancecorpus.moc"
