/*
 * Builds the rows of a data-driven Qt test from a seed folder, one row per file in name order, and
 * replays each file's bytes through the fuzz harness's entry point.
 */
#include "corpusreplay.h"

#include <QDir>
#include <QtTest>

namespace CorpusReplay {

void addRows(const QString& corpusDir)
{
    QTest::addColumn<QString>("path");
    const QFileInfoList files = QDir(corpusDir).entryInfoList(QDir::Files, QDir::Name);
    // A folder with fewer than three seeds fails the data function.
    QVERIFY2(files.size() >= 3, qPrintable(QStringLiteral("too few seeds in ") + corpusDir));
    for (const QFileInfo& fi : files)
        QTest::newRow(qPrintable(fi.fileName())) << fi.absoluteFilePath();
}

int run(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

} // namespace CorpusReplay
