// The hand-over list reader: fields by position, line kinds, comments and
// the byte position each line ends at.
#include "filestocopy.h"

#include <QtTest>

// Registers the parsed line type with Qt's meta-type system.
Q_DECLARE_METATYPE(FilesToCopy::Line)

class TestFilesToCopy : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
};

namespace {

// "kind|skippable|source|destination|arg,arg|end"
QString describe(const FilesToCopy::Line& l)
{
    // Indexed by the kind's integer value, so the order of these names has to follow the kind
    // enumeration.
    static const char* kinds[] = {"copy", "remove", "link", "command"};
    // For example, "/u/a\t/i/a\n" becomes "copy||/u/a|/i/a||10": not skippable, no arguments, and
    // the line ends after byte 10.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(kinds[l.kind])
        .arg(l.skippable ? "!" : "")
        .arg(l.source, l.destination, l.arguments.join(','))
        .arg(l.end);
}

} // namespace

void TestFilesToCopy::lines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");

    // clang-format off
    QTest::newRow("empty") << QByteArray() << QStringList();
    // Each expected end is the byte count up to and including the line end. In "positions of
    // several lines", "# c\n" takes 4 bytes, the copy line brings this to 14, the blank line to 15
    // and the removal to 22. In "UTF-8 names", ä and € take 2 and 3 bytes, giving 13 rather than
    // 10.
    QTest::newRow("comments and blanks") << QByteArray("# a\n\n  # b\n\t\n") << QStringList();
    QTest::newRow("copy") << QByteArray("/u/a\t/i/a\n") << QStringList{"copy||/u/a|/i/a||10"};
    QTest::newRow("copy trimmed, CRLF") << QByteArray("  /u/a\t/i/a \r\n") << QStringList{"copy||/u/a|/i/a||14"};
    QTest::newRow("remove") << QByteArray("-\t/i/old\n") << QStringList{"remove|||/i/old||9"};
    QTest::newRow("link target as written") << QByteArray("@\t../lib/a\t/i/l\n") << QStringList{"link||../lib/a|/i/l||16"};
    // The fields after the command path are "a b", an empty one, and "c". The empty field is
    // dropped and the space inside "a b" is kept.
    QTest::newRow("command, empty fields dropped from the arguments") << QByteArray("|\t/i/cmd\ta b\t\tc\n") << QStringList{"command|||/i/cmd|a b,c|16"};
    QTest::newRow("skippable copy") << QByteArray("!\t/u/p\t/i/p\n") << QStringList{"copy|!|/u/p|/i/p||12"};
    QTest::newRow("skippable link") << QByteArray("!\t@\tt\t/i/l\n") << QStringList{"link|!|t|/i/l||11"};
    QTest::newRow("skippable command") << QByteArray("!\t|\t/i/c\tx\n") << QStringList{"command|!||/i/c|x|11"};
    QTest::newRow("two TABs make an empty field") << QByteArray("/u/a\t\t/i/a\n") << QStringList{"copy||/u/a|||11"};
    QTest::newRow("missing fields read empty") << QByteArray("-\n@\n") << QStringList{"remove|||||2", "link|||||4"};
    QTest::newRow("last line without a line end") << QByteArray("# c\n/u/a\t/i/a") << QStringList{"copy||/u/a|/i/a||13"};
    QTest::newRow("UTF-8 names") << QByteArray("/u/\xc3\xa4\t/i/\xe2\x82\xac\n") << QStringList{QString::fromUtf8("copy||/u/\xc3\xa4|/i/\xe2\x82\xac||13")};
    QTest::newRow("positions of several lines") << QByteArray("# c\n/u/a\t/i/a\n\n-\t/i/b\n") << QStringList{"copy||/u/a|/i/a||14", "remove|||/i/b||22"};
    // clang-format on
}

void TestFilesToCopy::lines()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    QStringList got;
    // Each parsed line is turned into a string so that a mismatch shows as a readable list
    // difference.
    for (const FilesToCopy::Line& l : FilesToCopy::parse(text))
        got << describe(l);
    QCOMPARE(got, lines);
}

QTEST_GUILESS_MAIN(TestFilesToCopy)
#include "tst_filestocopy.moc"
