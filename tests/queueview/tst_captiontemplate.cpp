// The row caption templates: fields, literals, conditions and branches.
#include "netreqfilestyleditemdelegate.h"

#include <QtTest>

// Data-driven tests of parseExpresion, which expands a caption template against one NetReqFile.
// expand covers the template syntax and location covers the ${location} field.
class TstCaptionTemplate : public QObject
{
    Q_OBJECT
private slots:
    void expand_data();
    void expand();
    void location_data();
    void location();
};

// Each row gives a template, the item's folder name, the expected text, whether the parser must
// warn, the transmitted and total byte counts and an optional upload source path. expand builds
// the rest of the item the same way for every row.
void TstCaptionTemplate::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder"); // the item's remote folder name
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("source"); // user data "sourceFilePath"

    // The item: space "Space", file "a.txt", local "loc.txt", 512 of 1024 bytes.
    QTest::newRow("default template") << "${vantorName} / ${folderName != vantorName}"
                                      << "Docs"
                                      << "Space / " << false << qint64(512) << qint64(1024) << QString();
    // An ${if} block keeps its body only when the condition holds. Here folder "Docs" differs from
    // the space name "Space", so "in Docs" is produced; in the next row, with folder "Space",
    // nothing is produced.
    QTest::newRow("names differ") << "${if folderName != vantorName}in ${folderName}${/if}"
                                  << "Docs"
                                  << "in Docs" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("names equal") << "${if folderName != vantorName}in ${folderName}${/if}"
                                 << "Space"
                                 << "" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("equal sign") << "${if folderName == vantorName}same${/if}"
                                << "Space"
                                << "same" << false << qint64(512) << qint64(1024) << QString();
    // A condition that starts with a digit is read from that digit alone: 0 is false and any other
    // digit is true. So "10" takes the first branch and "0x" takes the else branch.
    QTest::newRow("digit 0 takes else") << "${if 0}A${else}B${/if}"
                                        << ""
                                        << "B" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("digit 7") << "${if 7}A${else}B${/if}"
                             << ""
                             << "A" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("only first digit counts") << "${if 10}A${else}B${/if}"
                                             << ""
                                             << "A" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("digit 0 then letter") << "${if 0x}A${else}B${/if}"
                                         << ""
                                         << "B" << false << qint64(512) << qint64(1024) << QString();
    // A leading "!" with one word after it is treated as a plain word, so folder "Docs" still gets
    // the else branch. The next rows show "!" negating a comparison: folder "Other" against 'Docs'
    // gives A and folder "Docs" gives B.
    QTest::newRow("bang with one word is a word") << "${if ! folderName}A${else}B${/if}"
                                                  << "Docs"
                                                  << "B" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("bang negates comparison") << "${if ! folderName == 'Docs'}A${else}B${/if}"
                                             << "Other"
                                             << "A" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("bang negates comparison, equal")
        << "${if ! folderName == 'Docs'}A${else}B${/if}"
        << "Docs"
        << "B" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("bang with two more words") << "${if ! a b}A${else}B${/if}"
                                              << ""
                                              << "A" << false << qint64(512) << qint64(1024) << QString();
    // A field that ends right before ${else} is still expanded into the true branch: "x", then
    // "a.txt", then the dot that follows the block.
    QTest::newRow("field right before else")
        << "${if 1}x${fileName}${else}y${/if}."
        << ""
        << "xa.txt." << false << qint64(512) << qint64(1024) << QString();
    // expand always sets user data "tag" to "red" and never sets "none", so the second block is
    // dropped whole.
    QTest::newRow("user data present") << "${if userData.tag}[${userData.tag}]${/if}"
                                       << ""
                                       << "[red]" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("user data absent") << "${if userData.none}[${userData.none}]${/if}"
                                      << ""
                                      << "" << false << qint64(512) << qint64(1024) << QString();
    // ${elseif} is tried only after a false ${if}. When every test fails, the ${else} text is
    // used, followed by the text after ${/if}.
    QTest::newRow("elseif branch") << "${if 0}A${elseif 1}B${else}C${/if}"
                                   << ""
                                   << "B" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("elseif false") << "${if 0}A${elseif 0}B${else}C${/if}!"
                                  << ""
                                  << "C!" << false << qint64(512) << qint64(1024) << QString();
    // A second ${else} in one block makes the parser warn. The expected text keeps only the first
    // else branch and the text after the block.
    QTest::newRow("two else tags") << "${if 0}A${else}B${else}C${/if}D"
                                   << ""
                                   << "BD" << true << qint64(512) << qint64(1024) << QString();
    // Broken templates still expand. A block without ${/if} runs to the end of the text, an
    // unterminated tag is dropped with everything after it, and a leading ${/if} is skipped.
    QTest::newRow("missing end tag") << "x${if 1}A${fileName}"
                                     << ""
                                     << "xAa.txt" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("unterminated tag") << "abc${fileName"
                                      << ""
                                      << "abc" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("end tag at start ignored") << "${/if}abc"
                                              << ""
                                              << "abc" << false << qint64(512) << qint64(1024) << QString();
    // An ${else} outside any block warns. Its text "A" is kept, and the later "${elseif 1}B" adds
    // nothing.
    QTest::newRow("stray else") << "${else}A${elseif 1}B"
                                << ""
                                << "A" << true << qint64(512) << qint64(1024) << QString();
    // Text in single or double quotes is output as a literal, spaces included.
    QTest::newRow("literal with space") << "${'a b'}|${\"c\"}"
                                        << ""
                                        << "a b|c" << false << qint64(512) << qint64(1024) << QString();
    // Literals that hold spaces are not compared, so even two equal ones take the else branch.
    QTest::newRow("literals with spaces do not compare")
        << "${if 'a b' == 'a b'}A${else}B${/if}"
        << ""
        << "B" << false << qint64(512) << qint64(1024) << QString();
    // With 512 of 1024 bytes, progress is 50%, and the next row formats the counts as "512 B" and
    // "1.0 KB".
    QTest::newRow("progress") << "${progress}"
                              << ""
                              << "50%" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("sizes") << "${bytesTransmited}/${size}/${fileSize}"
                           << ""
                           << "512 B/1.0 KB/1.0 KB" << false << qint64(512) << qint64(1024) << QString();
    // Names are not trimmed: " fileName " is an unknown field and expands to nothing, as "nope"
    // does in the last row.
    QTest::newRow("untrimmed name") << "[${ fileName }]"
                                    << ""
                                    << "[]" << false << qint64(512) << qint64(1024) << QString();
    // "else " with a trailing space is read as a field, not as the else tag. The whole rest then
    // lies inside the false ${if 0}, and nothing is output.
    QTest::newRow("else with a space is a field") << "${if 0}A${else }B${/if}"
                                                  << ""
                                                  << "" << false << qint64(512) << qint64(1024) << QString();
    // A block nested in a false branch is skipped whole, its own ${else} included. In a true
    // branch the inner block is evaluated normally, which gives "<B>".
    QTest::newRow("nested blocks skipped whole") << "${if 0}${if 1}A${else}B${/if}${else}C${/if}"
                                                 << ""
                                                 << "C" << false << qint64(512) << qint64(1024) << QString();
    QTest::newRow("nested true") << "${if 1}<${if 0}A${else}B${/if}>${else}C${/if}"
                                 << ""
                                 << "<B>" << false << qint64(512) << qint64(1024) << QString();
    // For a download, ${localFileName} and ${localFileName.real} both give the local name set in
    // expand.
    QTest::newRow("local names") << "${localFileName}|${localFileName.real}|${localFolderName}"
                                 << ""
                                 << "loc.txt|loc.txt|/home/q" << false << qint64(512) << qint64(1024)
                                 << QString();
    // 0 of 0 bytes gives 0%. In the next row, 1023 of 1024 bytes is 99.9%, which is cut to 99%.
    QTest::newRow("progress of nothing") << "${progress}"
                                         << ""
                                         << "0%" << false << qint64(0) << qint64(0) << QString();
    QTest::newRow("progress truncates") << "${progress}"
                                        << ""
                                        << "99%" << false << qint64(1023) << qint64(1024) << QString();
    // When user data "sourceFilePath" is set, ${localFileName} shows that path's file name
    // "pic.jpg", while ${localFileName.real} keeps the stored local name.
    QTest::newRow("upload source name")
        << "${localFileName}|${localFileName.real}"
        << ""
        << "pic.jpg|loc.txt" << false << qint64(0) << qint64(1) << "/home/q/dir/pic.jpg";
    QTest::newRow("unknown field") << "a${nope}b"
                                   << ""
                                   << "ab" << false << qint64(512) << qint64(1024) << QString();
}

// Builds download item 7 in space "Space" with the row's folder, byte counts and source path, then
// compares the expansion with the expected text.
void TstCaptionTemplate::expand()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QFETCH(bool, warns);
    QFETCH(qint64, done);
    QFETCH(qint64, size);
    QFETCH(QString, source);

    NetReqFile item = NetReqFile::downReqFile(7);
    item.setDrommelName(QStringLiteral("Space"));
    item.setFolderName(folder);
    item.setFileName(QStringLiteral("a.txt"));
    item.setLocalFileName(QStringLiteral("loc.txt"));
    item.setLocalFolderName(QStringLiteral("/home/q"));
    item.setSize(size);
    item.setBytesTransmited(done);
    // An empty source leaves the key unset, so only the upload row sees a source path.
    if (!source.isEmpty())
        item.setUserData("sourceFilePath", source);
    item.setUserData("tag", QStringLiteral("red"));
    // ignoreMessage must be registered before the call. QtTest then also fails the row if the
    // expected warning is never printed.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^parseExpresion somethig after")));
    // The first argument is passed as null, so the text comes from the template and the item
    // alone.
    QCOMPARE(parseExpresion(nullptr, text, item), expected);
}

// The remote location of a row: every folder of the path from the top of
// the space, not only the last one.
void TstCaptionTemplate::location_data()
{
    // Columns: the space name, the folder name, the remote folder path and the expected
    // ${location} text.
    QTest::addColumn<QString>("space");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a folder in a folder") << "Demo"
                                          << "folder500"
                                          << "/Demo/Backup 2026/folder500"
                                          << "Demo / Backup 2026 / folder500";
    QTest::newRow("the top of the space") << "Demo"
                                          << "Demo"
                                          << "/Demo"
                                          << "Demo";
    // The name holds U+2215, a look-alike of '/' but a different character, so it stays one path
    // element.
    QTest::newRow("a name holding a slash")
        << "Demo" << QString::fromUtf8("a\u2215b") << QString::fromUtf8("/Demo/a\u2215b")
        << QString::fromUtf8("Demo / a\u2215b");
    // Without a path, the location is the space and the folder joined by " / ", only the space
    // when both names are equal, and empty when nothing is set.
    QTest::newRow("no path: space and folder") << "Space"
                                               << "Docs"
                                               << ""
                                               << "Space / Docs";
    QTest::newRow("no path, the space's own folder") << "Space"
                                                     << "Space"
                                                     << ""
                                                     << "Space";
    QTest::newRow("nothing known") << ""
                                   << ""
                                   << ""
                                   << "";
}

// Sets space, folder and path on an upload item and expands ${location} by itself.
void TstCaptionTemplate::location()
{
    QFETCH(QString, space);
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    NetReqFile item = NetReqFile::upReqFile(QStringLiteral("/home/q/a.txt"));
    item.setDrommelName(space);
    item.setFolderName(folder);
    item.setFolderPath(path);
    QCOMPARE(parseExpresion(nullptr, QStringLiteral("${location}"), item), expected);
}

// Creates a QCoreApplication and runs every private slot of the class.
QTEST_GUILESS_MAIN(TstCaptionTemplate)
#include "tst_captiontemplate.moc"
