// The tutorial book's text format: headers, comments, page indexes, titles,
// trailing blank lines, and input that is not well formed.
#include "tutorialbook.h"

#include <QBuffer>
#include <QtTest>

namespace {

// The whole book as one line per chapter, sorted by name.
QString dump(const TutorialBook& book)
{
    // Shows each chapter as "name[group](title):", then " {title|content}" for each page or " -"
    // for each empty slot. Keys are sorted so the output does not depend on hash order.
    QStringList names = book.chapters.keys();
    names.sort();
    QStringList out;
    for (const QString& n : names) {
        const TutorialChapter c = book.chapter(n);
        QString s = QStringLiteral("%1[%2](%3):").arg(c.name(), c.group(), c.title());
        for (int i = 0; i < c.pageCount(); ++i) {
            const TutorialPage p = c.page(i);
            s += p.isNull() ? QStringLiteral(" -") : QStringLiteral(" {%1|%2}").arg(p.title(), p.content());
        }
        out << s;
    }
    return out.join(QLatin1Char('\n'));
}

// The buffer is passed unopened, while an already opened write-only buffer makes parse fail.
TutorialBook parsed(const QByteArray& text)
{
    QBuffer b;
    b.setData(text);
    TutorialBook book;
    book.parse(&b);
    return book;
}

} // namespace

class TestTutorialBook : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void chapterOperations();
    void handlesShareRecords();
    void unreadableDevice();
    void bigIndex();
};

// Each row gives the book text and its dump. Worked cases: [[c.3|T]] leaves slots 0 to 2 empty. A
// repeated number replaces that page, but the chapter keeps its first title. Index 0, a
// non-numeric index and an empty header all append. [[.3]] puts a page at index 3 of the current
// chapter and leaves slot 2 empty. Invalid UTF-8 bytes become U+FFFD. Negative and over-large
// numbers append as well.
void TestTutorialBook::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("group, chapter, title") << QByteArray("[[module:uploader|Uploading files]]\nSome text\n") << "uploader[module](Uploading files): {Uploading files|Some text}";
    QTest::newRow("second page falls back to chapter title") << QByteArray("[[c|T]]\na\n[[c.1]]\nb\n[[c.2|Last]]\nc\n") << "c[](T): {T|a} {T|b} {Last|c}";
    QTest::newRow("last page keeps its empty title") << QByteArray("[[c|T]]\na\n[[c.1]]\nb\n") << "c[](T): {T|a} {|b}";
    QTest::newRow("first page at 3") << QByteArray("[[c.3|T]]\nx\n") << "c[](T): - - - {T|x}";
    QTest::newRow("same number replaces") << QByteArray("[[c.1|A]]\nx\n[[c.1|B]]\ny\n") << "c[](A): - {B|y}";
    QTest::newRow("number 0 appends") << QByteArray("[[c|A]]\nx\n[[c.0|B]]\ny\n[[c.zz|C]]\nz\n") << "c[](A): {A|x} {B|y} {C|z}";
    QTest::newRow("comment inside page, bracket line kept") << QByteArray("[[c|A]]\nx\n  ## not shown\n[[not a header\ny\n") << "c[](A): {A|x\n[[not a header\ny}";
    QTest::newRow("trailing blank lines dropped, leading kept") << QByteArray("[[c|A]]\n\n\nx  \n\n \n\n[[c.1|B]]\ny") << "c[](A): {A|\n\nx} {B|y}";
    QTest::newRow("text before first header dropped") << QByteArray("lost\n[[|T]]\nlost too\n[[c|A]]\nx") << "c[](A): {A|x}";
    QTest::newRow("header of a known chapter keeps group and title") << QByteArray("[[g:c|A]]\nx\n[[h:c.1|B]]\ny\n[[d|D]]\nz") << "c[g](A): {A|x} {B|y}\nd[](D): {D|z}";
    QTest::newRow("empty header appends to current") << QByteArray("[[c|A]]\nx\n[[]]\ny\n[[.3]]\nz\n") << "c[](A): {A|x} {A|y} - {|z}";
    // Only the outer white space goes: the blanks inside stay in the names.
    QTest::newRow("title with bars, spaced header") << QByteArray("  [[ c | A|B ]]  \nx") << " c []( A|B ): { A|B |x}";
    QTest::newRow("empty input") << QByteArray() << "";
    QTest::newRow("header without closing") << QByteArray("[[c|A\nx\n") << "";
    QTest::newRow("not utf-8") << QByteArray("[[c|\xff\xfe]]\n\xc3\x28 text\n") << "c[](\xef\xbf\xbd\xef\xbf\xbd): {\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd( text}";
    QTest::newRow("header without number, dots only") << QByteArray("[[c..|A]]\nx\n[[...]]\ny") << "c[](A): {A|x} {|y}";
    QTest::newRow("negative and huge numbers") << QByteArray("[[c.-4|A]]\nx\n[[c.99999999999999999999]]\ny") << "c[](A): {A|x} {|y}";
    // clang-format on
}

void TestTutorialBook::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QCOMPARE(dump(parsed(text)), expected);
}

// A chapter without a name is invalid: addPage returns -1, page() returns a null page, and the
// book does not store it. An index past the end leaves empty slots, an out-of-range read gives a
// null page, and index 5000 is clamped to 999, giving 1000 pages.
void TestTutorialBook::chapterOperations()
{
    TutorialChapter none;
    QVERIFY(!none.isValid());
    QCOMPARE(none.addPage(QStringLiteral("t"), QStringLiteral("c")), -1);
    QVERIFY(none.page(0).isNull());
    QVERIFY(none.name().isNull());
    TutorialChapter unnamed(QString(), QStringLiteral("T"));
    QVERIFY(!unnamed.isValid());
    TutorialChapter c(QStringLiteral("c"), QStringLiteral("T"));
    QCOMPARE(c.addPage(QStringLiteral("a"), QString()), 0);
    QCOMPARE(c.addPage(QStringLiteral("b"), QString(), 2), 2);
    QVERIFY(c.page(1).isNull());
    QVERIFY(c.page(-1).isNull());
    QVERIFY(c.page(3).isNull());
    QCOMPARE(c.addPage(QStringLiteral("z"), QString(), 5000), 999);
    QCOMPARE(c.pageCount(), 1000);
    TutorialBook book;
    book.addChapter(unnamed);
    QVERIFY(book.chapters.isEmpty());
    QVERIFY(!book.chapter(QStringLiteral("c")).isValid());
}

// A chapter taken from the book shares its record, so adding a page to the copy also changes the
// book.
void TestTutorialBook::handlesShareRecords()
{
    TutorialBook book = parsed("[[c|A]]\nx\n");
    TutorialChapter copy = book.chapter(QStringLiteral("c"));
    copy.addPage(QStringLiteral("more"), QStringLiteral("y"));
    QCOMPARE(book.chapter(QStringLiteral("c")).pageCount(), 2);
}

// A write-only device, a missing file and a null device each make parse return false. The chapter
// parsed before is still there.
void TestTutorialBook::unreadableDevice()
{
    TutorialBook book = parsed("[[c|A]]\nx\n");
    QBuffer writeOnly;
    QVERIFY(writeOnly.open(QIODevice::WriteOnly));
    QVERIFY(!book.parse(&writeOnly));
    QVERIFY(!book.parse(QStringLiteral("/no/such/book")));
    QVERIFY(!book.parse(static_cast<QIODevice*>(nullptr)));
    QCOMPARE(book.chapters.size(), 1);
}

// A header index of 5000 is clamped the same way as addPage: the page lands at 999.
void TestTutorialBook::bigIndex()
{
    const TutorialBook book = parsed("[[c.5000|A]]\nx\n");
    const TutorialChapter c = book.chapter(QStringLiteral("c"));
    QCOMPARE(c.pageCount(), 1000);
    QCOMPARE(c.page(999).content(), QStringLiteral("x"));
}

QTEST_GUILESS_MAIN(TestTutorialBook)
#include "tst_tutorialbook.moc"
