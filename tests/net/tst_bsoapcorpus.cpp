// Replays the seed corpus of the SOAP reply fuzzer (fuzz/corpus/soap): every
// input must parse without harm, read the same from bytes and from a device,
// and write back as well-formed XML.
#include "bsoapmessage.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

namespace {

QString corpusDir()
{
    // The path is fixed at compile time from VK_SOURCE_DIR, so the seeds are read from the source
    // tree wherever the test binary runs.
    return QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/soap");
}

// Flattens a tree into one string of name, namespace, numeric type and text, with each child
// nested in parentheses. Two parses then compare with a single string compare, and a change in
// type or namespace shows up as well as a change in text.
QString dump(const BSoapValue& v)
{
    QString s = v.name().name() + QLatin1Char('{') + v.name().uri() + QLatin1Char('}') +
                QString::number(v.type()) + QLatin1Char('=') + v.toString();
    for (const BSoapValue& c : v)
        s += QLatin1Char('(') + dump(c) + QLatin1Char(')');
    return s;
}

} // namespace

class TestBSoapCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestBSoapCorpus::replay_data()
{
    QTest::addColumn<QString>("path");
    const QFileInfoList files = QDir(corpusDir()).entryInfoList(QDir::Files, QDir::Name);
    // Fails the data function when fewer than five seeds are found, so an empty or moved corpus
    // directory cannot pass with zero rows.
    QVERIFY2(files.size() >= 5, qPrintable(QStringLiteral("too few seeds in ") + corpusDir()));
    for (const QFileInfo& fi : files)
        QTest::newRow(qPrintable(fi.fileName())) << fi.absoluteFilePath();
}

void TestBSoapCorpus::replay()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();

    const BSoapMessage fromBytes = BSoapMessage::parseSoap(BSoapSettings(), bytes);
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    // Same bytes through a QBuffer, with no reply and no forced fault, so this result must match
    // the byte-array parse field for field.
    const BSoapMessage fromDevice = BSoapMessage::parseSoap(BSoapSettings(), &device, nullptr, false);
    QCOMPARE(fromDevice.isFault(), fromBytes.isFault());
    QCOMPARE(dump(fromDevice), dump(fromBytes));
    QVERIFY(fromBytes.implicitSharing());

    // Writes the parsed message back with indent -1 and reads it to the end; any parse error fails
    // the row with the reader's message.
    QXmlStreamReader reader(fromBytes.toXmlByteArray(-1));
    while (!reader.atEnd())
        reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
}

QTEST_GUILESS_MAIN(TestBSoapCorpus)
#include "tst_bsoapcorpus.moc"
