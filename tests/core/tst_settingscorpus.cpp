// Replays the settings fuzzer's corpus: every input reads, signs, writes and reads back the same.
// vk-test-sources: ../../fuzz/settings/settings_fuzzer.cpp
#include "corpusreplay.h"

#include <QtTest>

class TestSettingsCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data() { CorpusReplay::addRows(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/settings")); }
    void replay()
    {
        QFETCH(QString, path);
        QCOMPARE(CorpusReplay::run(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsCorpus)
#include "tst_settingscorpus.moc"
