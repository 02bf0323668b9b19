// Replays the seed corpora of the stand-in's parser fuzzers
// (fuzz/corpus/localenvelope, fuzz/corpus/localupload) with the fuzzers' own
// checks, and holds the parsers to their bounds.
#include "../../fuzz/localenvelope/envelopecheck.h"
#include "../../fuzz/localupload/uploadcheck.h"

#include <QDir>
#include <QtTest>

namespace {

// Adds one row per file of the named corpus directory, in name order, named "corpus/file". Fewer
// than five seeds fails, which ends the data function early.
void addCorpus(const QString& name)
{
    const QString dir = QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/") + name;
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
    QVERIFY2(files.size() >= 5, qPrintable(QStringLiteral("too few seeds in ") + dir));
    for (const QFileInfo& fi : files)
        QTest::newRow(qPrintable(name + QLatin1Char('/') + fi.fileName())) << name << fi.absoluteFilePath();
}

// One multipart text field with the shared boundary, e.g. part("key", "k1") gives "--", the
// boundary, the headers naming key, a blank line, then "k1\r\n".
QByteArray part(const QByteArray& name, const QByteArray& value)
{
    return QByteArray("--") + uploadcheck::kBoundary + "\r\nname=\"" + name +
           "\"\r\nContent-Type: text/plain\r\n\r\n" + value + "\r\n";
}

} // namespace

class TestLocalParserCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("parser");
        QTest::addColumn<QString>("path");
        addCorpus(QStringLiteral("localenvelope"));
        addCorpus(QStringLiteral("localupload"));
    }

    void replay()
    {
        QFETCH(QString, parser);
        QFETCH(QString, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The parser column selects the check; an empty string means the seed passed, and
        // otherwise it is the failure text shown by QVERIFY2.
        const std::string why = parser == QLatin1String("localenvelope")
                                    ? envelopecheck::check(bytes.constData(), size_t(bytes.size()))
                                    : uploadcheck::check(bytes.constData(), size_t(bytes.size()));
        QVERIFY2(why.empty(), why.c_str());
    }

    // The client's upload head as it arrives: fields read, file bytes after
    // the head, boundary text inside the file left alone.
    void uploadHeadAndFile()
    {
        const QByteArray closing = QByteArray("\r\n--") + uploadcheck::kBoundary + "--\r\n";
        // The closing delimiter also sits inside the file bytes, so only the last delimiter may
        // end the file; a parser stopping at the first would return "abc".
        const QByteArray file = "abc" + closing + "def";
        const QByteArray body = part("key", "k1") + part("resume_from", "4096") + QByteArray("--") +
                                uploadcheck::kBoundary + "\r\nname=\"file\"; filename=\"n.bin\"\r\n\r\n" +
                                file + closing;
        // Both values of the third argument must give the same fields, file name and file bytes.
        for (bool declared : {true, false}) {
            const uploadcheck::Outcome o = uploadcheck::run(body.toStdString(), 5, declared);
            QVERIFY2(!o.bad, o.error.c_str());
            QCOMPARE(o.fields.at("key"), std::string("k1"));
            QCOMPARE(o.fields.at("resume_from"), std::string("4096"));
            QCOMPARE(o.fileName, std::string("n.bin"));
            QCOMPARE(QByteArray::fromStdString(o.file), file);
            QVERIFY(o.closed);
        }
    }

    // The parts before the file bytes are bounded, however they arrive.
    void uploadHeadIsBounded()
    {
        // A field 4096 bytes over kMaxHead with no file part after it, so the head can only be
        // refused.
        const QByteArray huge(int(upload::Parser::kMaxHead) + 4096, 'v');
        const QByteArray body = part("key", "k1") + QByteArray("--") + uploadcheck::kBoundary +
                                "\r\nname=\"locale\"\r\nContent-Type: text/plain\r\n\r\n" + huge;
        const uploadcheck::Outcome o = uploadcheck::run(body.toStdString(), 4096, false);
        QVERIFY(o.bad);
        QCOMPARE(o.error, std::string("upload head too large"));
    }

    // Deep nesting is parsed, and what the call log keeps of it is cut short.
    void deepEnvelope()
    {
        // 5000 nested levels inside SavePlaylist: parsing must still succeed and name the method,
        // while argsJson holds the "<too deep>" marker.
        const QByteArray deep = "<Envelope><Body><SavePlaylist>" + QByteArray("<a>").repeated(5000) + "x" +
                                QByteArray("</a>").repeated(5000) + "</SavePlaylist></Body></Envelope>";
        envelope::Request req;
        QVERIFY(envelope::parse(deep.constData(), size_t(deep.size()), req));
        QCOMPARE(req.name, std::string("SavePlaylist"));
        QVERIFY(QByteArray::fromStdString(req.argsJson).contains("<too deep>"));
        QVERIFY(envelopecheck::check(deep.constData(), size_t(deep.size())).empty());
    }
};

QTEST_GUILESS_MAIN(TestLocalParserCorpus)
#include "tst_localparsercorpus.moc"
