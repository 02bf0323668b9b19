// What vouches for a download's bytes on disk, as the record of its item
// and the answers of the server say: which validator is kept and asked
// under, which bytes start over from byte 0, when a transfer may be split,
// what the note of the file carries and gives back, and when a file whose
// answers always break off has been tried enough.

#include "downloadvouch.h"

#include <QtTest>

namespace {

const QByteArray kTag = "\"v1-abc\"";
const QByteArray kDate = "Tue, 15 Nov 1994 12:45:26 GMT";
const QByteArray kDateSameSecond = "Tue, 15 Nov 1994 12:45:26 GMT";
const QByteArray kDate59 = "Tue, 15 Nov 1994 12:46:25 GMT";
const QByteArray kDate61 = "Tue, 15 Nov 1994 12:46:27 GMT";

// A record as the queue file holds it: "validator=...", "judged",
// "keeps", "weak".
NetReqFile record(const QStringList& fields)
{
    NetReqFile item = NetReqFile::downReqFile(1);
    for (const QString& f : fields) {
        if (f.startsWith(QLatin1String("validator=")))
            item.setUserData(DownloadVouch::kValidator, f.mid(10));
        else if (f == QLatin1String("judged"))
            item.setUserData(DownloadVouch::kJudged, true);
        else if (f == QLatin1String("keeps"))
            item.setUserData(DownloadVouch::kKeepsValidator, true);
        else if (f == QLatin1String("weak"))
            item.setUserData(DownloadVouch::kWeakDate, true);
    }
    return item;
}

QString latin(const QByteArray& b)
{
    return QString::fromLatin1(b);
}

} // namespace

class TestDownloadVouch : public QObject
{
    Q_OBJECT

private slots:
    // What a record vouches with: a strong tag whatever build kept it, a
    // date only where it was judged by its answer's Date. A date an older
    // build kept unjudged, a weak date and a value that is no validator
    // start the bytes over; only a weak date keeps the transfer whole.
    void recordsAsStored_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<bool>("startsOver");
        QTest::addColumn<bool>("splits");
        // clang-format off
        QTest::newRow("nothing") << QStringList{} << QByteArray() << false << true;
        QTest::newRow("keeps one, none yet") << QStringList{"keeps"} << QByteArray() << false << true;
        QTest::newRow("strong tag, judged") << QStringList{"validator=" + latin(kTag), "judged", "keeps"} << kTag << false << true;
        QTest::newRow("strong tag of an older build") << QStringList{"validator=" + latin(kTag), "keeps"} << kTag << false << true;
        QTest::newRow("date, judged") << QStringList{"validator=" + latin(kDate), "judged", "keeps"} << kDate << false << true;
        QTest::newRow("date of an older build") << QStringList{"validator=" + latin(kDate), "keeps"} << QByteArray() << true << true;
        QTest::newRow("weak date") << QStringList{"keeps", "weak"} << QByteArray() << true << false;
        QTest::newRow("weak tag on record") << QStringList{"validator=W/\"v1\"", "judged"} << QByteArray() << true << true;
        QTest::newRow("a line break in it") << QStringList{"validator=\"v1\"\r\nX: y", "judged"} << QByteArray() << true << true;
        QTest::newRow("not Latin-1") << QStringList{QStringLiteral("validator=\"v\u20ac\""), "judged"} << QByteArray() << true << true;
        // clang-format on
    }
    void recordsAsStored()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, kept);
        QFETCH(bool, startsOver);
        QFETCH(bool, splits);
        const NetReqFile item = record(fields);
        QCOMPARE(DownloadVouch::keptValidator(item), kept);
        QCOMPARE(DownloadVouch::mustStartOver(item), startsOver);
        QCOMPARE(DownloadVouch::maySplit(item), splits);
    }

    // What the first answer leaves on record: its strong tag, else its date
    // where its Date is a minute or more after it, else the mark of a weak
    // date; nothing where it names none, or where the item keeps a
    // validator already.
    void firstAnswerKept_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<int>("kept"); // DownloadVouch::Kept
        QTest::addColumn<QByteArray>("validator");
        QTest::addColumn<bool>("weak");
        const int nothing = int(DownloadVouch::Kept::Nothing),
                  validator = int(DownloadVouch::Kept::Validator), weak = int(DownloadVouch::Kept::WeakDate);
        const QStringList fresh{"keeps"};
        // clang-format off
        QTest::newRow("strong tag") << fresh << kTag << kDate << kDateSameSecond << validator << kTag << false;
        QTest::newRow("date, Date 61 s after") << fresh << QByteArray() << kDate << kDate61 << validator << kDate << false;
        QTest::newRow("weak tag, date a minute before its Date") << fresh << QByteArray("W/\"1\"") << kDate << kDate61 << validator << kDate << false;
        QTest::newRow("date, Date 59 s after") << fresh << QByteArray() << kDate << kDate59 << weak << QByteArray() << true;
        QTest::newRow("date, Date the same second") << fresh << QByteArray() << kDate << kDateSameSecond << weak << QByteArray() << true;
        QTest::newRow("date, no Date") << fresh << QByteArray() << kDate << QByteArray() << weak << QByteArray() << true;
        QTest::newRow("weak tag alone") << fresh << QByteArray("W/\"1\"") << QByteArray() << kDate61 << nothing << QByteArray() << false;
        QTest::newRow("nothing named") << fresh << QByteArray() << QByteArray() << kDate61 << nothing << QByteArray() << false;
        QTest::newRow("weak date marked already") << QStringList{"keeps", "weak"} << QByteArray() << kDate << QByteArray() << nothing << QByteArray() << true;
        QTest::newRow("a validator kept already") << QStringList{"validator=" + latin(kTag), "judged", "keeps"} << QByteArray("\"v2\"") << kDate << kDate61 << nothing << kTag << false;
        QTest::newRow("an older build's date, then a strong tag") << QStringList{"validator=" + latin(kDate), "keeps"} << kTag << kDate << kDate << validator << kTag << false;
        // clang-format on
    }
    void firstAnswerKept()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QByteArray, date);
        QFETCH(int, kept);
        QFETCH(QByteArray, validator);
        QFETCH(bool, weak);
        NetReqFile item = record(fields);
        QCOMPARE(int(DownloadVouch::keep(item, {etag, lastModified, date})), kept);
        QCOMPARE(DownloadVouch::keptValidator(item), validator);
        QCOMPARE(DownloadVouch::isWeak(item), weak);
        QCOMPARE(DownloadVouch::mustStartOver(item), weak);
        // A validator kept is one a later start takes as it stands.
        if (!validator.isEmpty())
            QVERIFY(item.userData(DownloadVouch::kJudged).toBool());
    }

    // Bytes on disk without a validator on record, while the item keeps
    // one: an answer that names a validator or any date now cannot be shown
    // to be of their file. One that names nothing, or an item recorded
    // before validators were kept, resumes as it always did.
    void unvouchedBytes_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<bool>("unvouched");
        const QStringList keeps{"keeps"};
        // clang-format off
        QTest::newRow("strong tag now") << keeps << true << kTag << QByteArray() << QByteArray() << true;
        QTest::newRow("weak date now") << keeps << true << QByteArray() << kDate << QByteArray() << true;
        QTest::newRow("strong date now") << keeps << true << QByteArray() << kDate << kDate61 << true;
        QTest::newRow("nothing named now") << keeps << true << QByteArray() << QByteArray() << kDate << false;
        QTest::newRow("weak tag alone now") << keeps << true << QByteArray("W/\"1\"") << QByteArray() << kDate << false;
        QTest::newRow("no bytes on disk") << keeps << false << kTag << kDate << kDate61 << false;
        QTest::newRow("recorded before validators were kept") << QStringList{} << true << kTag << kDate << kDate61 << false;
        QTest::newRow("a validator on record") << QStringList{"validator=" + latin(kTag), "judged", "keeps"} << true << kTag << kDate << kDate61 << false;
        QTest::newRow("an older build's date on record") << QStringList{"validator=" + latin(kDate), "keeps"} << true << QByteArray() << kDate << QByteArray() << true;
        // clang-format on
    }
    void unvouchedBytes()
    {
        QFETCH(QStringList, fields);
        QFETCH(bool, onDisk);
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QByteArray, date);
        QFETCH(bool, unvouched);
        QCOMPARE(DownloadVouch::unvouched(record(fields), onDisk, {etag, lastModified, date}), unvouched);
    }

    // The kept validator against an answer: the same file where the answer
    // names it (a tag by its tag, a date by its date), another where it
    // names another of that kind, neither where it names none.
    void keptAgainstAnswer_data()
    {
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("other");
        const QByteArray otherDate = "Wed, 16 Nov 1994 12:45:26 GMT";
        // clang-format off
        QTest::newRow("tag, same tag") << kTag << kTag << otherDate << true << false;
        QTest::newRow("tag, another tag") << kTag << QByteArray("\"v2\"") << kDate << false << true;
        QTest::newRow("tag, no tag") << kTag << QByteArray() << kDate << false << false;
        QTest::newRow("date, same date") << kDate << QByteArray("\"v2\"") << kDate << true << false;
        QTest::newRow("date, another date") << kDate << kTag << otherDate << false << true;
        QTest::newRow("nothing kept") << QByteArray() << kTag << kDate << false << false;
        // clang-format on
    }
    void keptAgainstAnswer()
    {
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(bool, same);
        QFETCH(bool, other);
        const NetReqFile item =
            kept.isEmpty() ? record({"keeps"}) : record({"validator=" + latin(kept), "judged", "keeps"});
        const DownloadVouch::Answer answer{etag, lastModified, kDate61};
        QCOMPARE(DownloadVouch::namesKeptFile(item, answer), same);
        QCOMPARE(DownloadVouch::namesOtherFile(item, answer), other);
    }

    // The note of the file carries what vouches for it, and gives it back to
    // a record that names nothing (the program ended before the queue file
    // got it); never over what the record says, and a word that is not one
    // the note gives is none.
    void noteWords_data()
    {
        QTest::addColumn<QStringList>("fields"); // the record that wrote the note
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QByteArray>("kept"); // in a record that names nothing, after the word
        QTest::addColumn<bool>("weak");
        // clang-format off
        QTest::newRow("strong tag") << QStringList{"validator=" + latin(kTag), "judged", "keeps"} << "v:" + kTag.toHex() << kTag << false;
        QTest::newRow("date, judged") << QStringList{"validator=" + latin(kDate), "judged", "keeps"} << "v:" + kDate.toHex() << kDate << false;
        QTest::newRow("weak date") << QStringList{"keeps", "weak"} << QByteArray("w") << QByteArray() << true;
        QTest::newRow("nothing") << QStringList{"keeps"} << QByteArray("-") << QByteArray() << false;
        QTest::newRow("date of an older build") << QStringList{"validator=" + latin(kDate), "keeps"} << QByteArray("-") << QByteArray() << false;
        // clang-format on
    }
    void noteWords()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, word);
        QFETCH(QByteArray, kept);
        QFETCH(bool, weak);
        QCOMPARE(DownloadVouch::noteWord(record(fields)), word);
        QVERIFY(DownloadVouch::isNoteWord(word));
        NetReqFile fresh = record({"keeps"});
        QCOMPARE(DownloadVouch::adoptNoteWord(fresh, word), !kept.isEmpty() || weak);
        QCOMPARE(DownloadVouch::keptValidator(fresh), kept);
        QCOMPARE(DownloadVouch::isWeak(fresh), weak);
        // What the record says holds over the note.
        NetReqFile recorded = record({"validator=\"other\"", "judged", "keeps"});
        QVERIFY(!DownloadVouch::adoptNoteWord(recorded, word));
        QCOMPARE(DownloadVouch::keptValidator(recorded), QByteArray("\"other\""));
        NetReqFile marked = record({"keeps", "weak"});
        QVERIFY(!DownloadVouch::adoptNoteWord(marked, word));
        QVERIFY(DownloadVouch::keptValidator(marked).isEmpty());
    }

    void foreignNoteWords_data()
    {
        QTest::addColumn<QByteArray>("word");
        // clang-format off
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("capital hex") << "v:" + kTag.toHex().toUpper();
        QTest::newRow("odd hex") << "v:" + kTag.toHex().chopped(1);
        QTest::newRow("not hex") << QByteArray("v:zz");
        QTest::newRow("no validator in it") << "v:" + QByteArray("W/\"1\"").toHex();
        QTest::newRow("a line break in it") << "v:" + QByteArray("\"a\"\r\nX: \"b\"").toHex();
        QTest::newRow("too long") << "v:" + ("\"" + QByteArray(300, 'a') + "\"").toHex();
        QTest::newRow("another letter") << QByteArray("x");
        // clang-format on
    }
    void foreignNoteWords()
    {
        QFETCH(QByteArray, word);
        QVERIFY(!DownloadVouch::isNoteWord(word));
        NetReqFile fresh = record({"keeps"});
        QVERIFY(!DownloadVouch::adoptNoteWord(fresh, word));
        QVERIFY(!fresh.hasUserData(DownloadVouch::kValidator));
        QVERIFY(!DownloadVouch::isWeak(fresh));
    }

    // A start over from byte 0 forgets what the last answer vouched with,
    // and the item still keeps a validator; forgetting drops it all.
    void forgetting()
    {
        NetReqFile item = record({"validator=" + latin(kDate), "judged", "keeps", "weak"});
        DownloadVouch::startOver(item);
        QVERIFY(!item.hasUserData(DownloadVouch::kValidator) && !item.hasUserData(DownloadVouch::kJudged));
        QVERIFY(!DownloadVouch::isWeak(item));
        QVERIFY(item.userData(DownloadVouch::kKeepsValidator).toBool());
        DownloadVouch::forget(item);
        QVERIFY(!item.hasUserData(DownloadVouch::kKeepsValidator));
    }

    // Tries that break off: one that gets further than every earlier one
    // begins the count again; kMaxStartsOver in a row that do not end it.
    void startsOver_data()
    {
        QTest::addColumn<QList<qint64>>("reached");
        QTest::addColumn<int>("inARow");
        QTest::addColumn<bool>("exhausted");
        const int most = DownloadVouch::kMaxStartsOver;
        QList<qint64> same;
        for (int i = 0; i <= most; ++i)
            same << 300000;
        // clang-format off
        QTest::newRow("first try") << QList<qint64>{300000} << 0 << false;
        QTest::newRow("nothing at all") << QList<qint64>{0} << 1 << false;
        QTest::newRow("always the same") << same << most << true;
        QTest::newRow("one short of the end") << same.mid(0, most) << most - 1 << false;
        QTest::newRow("further at the end") << same.mid(0, most) + QList<qint64>{300001} << 0 << false;
        QTest::newRow("less each time") << QList<qint64>{500000, 400000, 300000, 200000, 100000} << most << true;
        QTest::newRow("further half way") << QList<qint64>{100, 100, 100, 200, 100, 100} << 2 << false;
        // clang-format on
    }
    void startsOver()
    {
        QFETCH(QList<qint64>, reached);
        QFETCH(int, inARow);
        QFETCH(bool, exhausted);
        DownloadVouch::StartsOver s;
        QVERIFY(s.isEmpty());
        for (qint64 r : reached)
            s.broke(r);
        QCOMPARE(s.inARow, inARow);
        QCOMPARE(s.exhausted(), exhausted);
    }
};

QTEST_GUILESS_MAIN(TestDownloadVouch)
#include "tst_downloadvouch.moc"
