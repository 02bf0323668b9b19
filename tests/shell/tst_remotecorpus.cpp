// Replays the remote-command fuzzer's corpus: second-start messages split,
// quoted again, read as commands and run against a recording host.
// vk-test-sources: ../../fuzz/remote/remote_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestRemoteCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/remote")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestRemoteCorpus)
#include "tst_remotecorpus.moc"
