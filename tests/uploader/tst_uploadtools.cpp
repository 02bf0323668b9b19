// Helpers of clipboard and screenshot uploads: the HTML preview's codec,
// temporary names and content, and saving an image to the local disk with
// its retry loop.
// vk-test-labels: gui
#include "../toolkit/testskin.h"
#include "appinfo.h"
#include "inifile.h"
#include "modalbox.h"
#include "testenv.h"
#include "uploadtools.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

class TestUploadTools : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Each call of the replaced save-file dialog is logged here as "caption|dir|filter", so a case
    // can count the dialogs and check what they were given.
    QStringList _asked;
    // These are the dialog's queued replies, taken front first. An empty entry, or an empty queue,
    // comes back as an empty path, which the save loop reads as a cancel.
    QStringList _answers;

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(TestSkin::load());
        // The object is parented to the test object, so it lives for the whole run;
        // screenshotSettings writes into it and has to clear what it wrote.
        conf0 = new IniFile::Ini(this);
        AppInfo::cachelocation = _dir.path() + QStringLiteral("/cache/");
        UploadTools::setSaveFileNameFunction(
            [this](QWidget*, const QString& caption, const QString& dir, const QString& filter) {
                _asked << caption + QLatin1Char('|') + dir + QLatin1Char('|') + filter;
                return _answers.isEmpty() ? QString() : _answers.takeFirst();
            });
    }
    // Passing an empty function takes the recording dialog back out once the run ends.
    void cleanupTestCase() { UploadTools::setSaveFileNameFunction({}); }

    void htmlCodec_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("codec");
        // 70000 bytes is longer than the 65,536-byte head that is sniffed, so text placed after
        // this fill is never seen.
        const QByteArray fill(70000, ' ');
        // clang-format off
        QTest::newRow("none") << QByteArray("<html><body>x</body></html>") << QByteArray("UTF-8");
        QTest::newRow("http-equiv") << QByteArray("<meta content=\"text/html; charset=ISO-8859-5\">") << QByteArray("ISO-8859-5");
        QTest::newRow("meta charset quoted") << QByteArray("<meta charset=\"windows-1251\">") << QByteArray("windows-1251");
        QTest::newRow("single quotes") << QByteArray("<meta charset='KOI8-R'>") << QByteArray("KOI8-R");
        QTest::newRow("unquoted") << QByteArray("<meta charset=ISO-8859-2>") << QByteArray("ISO-8859-2");
        QTest::newRow("up to the end") << QByteArray("charset=ISO-8859-7") << QByteArray("ISO-8859-7");
        QTest::newRow("unknown name") << QByteArray("<meta charset=\"no-such-codec\">") << QByteArray("UTF-8");
        // The key is matched by case: "CHARSET" is not found and the codec falls back to UTF-8.
        QTest::newRow("upper-case key") << QByteArray("<meta CHARSET=\"ISO-8859-5\">") << QByteArray("UTF-8");
        // 65506 spaces plus the 20 bytes of `charset=ISO-8859-5">` end at byte 65526, inside the
        // head, closing quote included.
        QTest::newRow("within the first 65,536 bytes") << (QByteArray(65536 - 30, ' ') + "charset=ISO-8859-5\">" + fill) << QByteArray("ISO-8859-5");
        // The meta starts at byte 70000, past the head, so UTF-8 is expected.
        QTest::newRow("after byte 65,536") << (fill + "<meta charset=\"ISO-8859-5\">") << QByteArray("UTF-8");
        // Here "charset=" ends at byte 65534, so the head keeps only "IS" of the name. That is no
        // codec, so the result is UTF-8.
        QTest::newRow("cut by the bound") << (QByteArray(65536 - 10, ' ') + "charset=ISO-8859-5\">") << QByteArray("UTF-8");
        // clang-format on
    }
    void htmlCodec()
    {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, codec);
        // Names are compared rather than the codec spellings, so an alias in the table still
        // matches the codec that is found.
        QCOMPARE(UploadTools::htmlCodec(html)->name(), QTextCodec::codecForName(codec)->name());
    }

    // The whole bytes are decoded, not only the sniffed head; trailing NULs go.
    void decodeHtml()
    {
        const QString word = QStringLiteral("Grüße ✓");
        QByteArray html = QByteArray(100000, 'a');
        // The 29-byte meta replaces 30 bytes at 70000, outside the sniffed head. The whole 99,999
        // bytes therefore decode as UTF-8, and the word appended next must survive intact.
        html.replace(70000, 30, "<meta charset=\"windows-1251\">");
        html += word.toUtf8();
        html += QByteArray(3, '\0');
        const QString text = UploadTools::decodeHtml(html);
        QVERIFY(text.endsWith(word));
        QCOMPARE(text, QString::fromUtf8(html.left(html.size() - 3)));

        const QByteArray cyrillic = "<meta charset=\"windows-1251\">\xcf\xf0\xe8\xe2\xe5\xf2";
        QVERIFY(UploadTools::decodeHtml(cyrillic).endsWith(QStringLiteral("Привет")));
    }

    void textFileContentIsUtf8()
    {
        const QString text = QStringLiteral("naïve — 日本語 ✓");
        QCOMPARE(UploadTools::textFileContent(text), text.toUtf8());
    }

    void temporaryFiles()
    {
        QCOMPARE(UploadTools::temporaryFolder(), AppInfo::cachelocation + QStringLiteral("uploader/"));
        QVERIFY(UploadTools::ensureTemporaryFolder());
        QVERIFY(QFileInfo(UploadTools::temporaryFolder()).isDir());
        const QString first = UploadTools::temporaryPath(QStringLiteral("name.txt"));
        QCOMPARE(first, UploadTools::temporaryFolder() + QStringLiteral("name.txt"));
        QVERIFY(UploadTools::writeTemporaryFile(first, "one"));
        // Because the first file now exists, the same name gets "(1)" before its extension instead
        // of reusing the path.
        const QString second = UploadTools::temporaryPath(QStringLiteral("name.txt"));
        QCOMPARE(second, UploadTools::temporaryFolder() + QStringLiteral("name(1).txt"));
        QVERIFY(UploadTools::writeTemporaryFile(second, "two"));
        QFile f(first);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The second write went to its own path, so the first file still holds "one".
        QCOMPARE(f.readAll(), QByteArray("one"));

        QString error;
        // Nothing can be created below a regular file. The write fails and fills the optional
        // error string.
        QVERIFY(!UploadTools::writeTemporaryFile(first + QStringLiteral("/below-a-file"), "x", &error));
        QVERIFY(!error.isEmpty());
    }

    void screenshotSettings()
    {
        // With nothing stored, these defaults apply: "jpg" and quality 85.
        QCOMPARE(UploadTools::screenshotFormat(), QStringLiteral("jpg"));
        QCOMPARE(UploadTools::jpegQuality(), 85);
        conf0->set(QStringLiteral("uploader"), QStringLiteral("screenshot-format"), QStringLiteral("PNG"));
        conf0->set(QStringLiteral("appearance"), QStringLiteral("jpeg-quality"), 60);
        // The stored "PNG" comes back lower-cased.
        QCOMPARE(UploadTools::screenshotFormat(), QStringLiteral("png"));
        QCOMPARE(UploadTools::jpegQuality(), 60);
        // The values are cleared with an empty QVariant, since the settings object outlives this
        // case.
        conf0->set(QStringLiteral("uploader"), QStringLiteral("screenshot-format"), QVariant());
        conf0->set(QStringLiteral("appearance"), QStringLiteral("jpeg-quality"), QVariant());
    }

    // A folder that cannot be written: the error box; Yes asks for another
    // path (the answers of the file dialog follow), No or no path ends.
    void saveImageToHdd_data()
    {
        QTest::addColumn<QList<int>>("boxAnswers");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("dialogs");
        // clang-format off
        QTest::newRow("no") << QList<int>{QMessageBox::No} << QStringList() << false << 0;
        QTest::newRow("yes, then cancel") << QList<int>{QMessageBox::Yes} << QStringList{QString()} << false << 1;
        QTest::newRow("yes, then a good path") << QList<int>{QMessageBox::Yes} << QStringList{QStringLiteral("good.png")} << true << 1;
        // The second path lies below "bad" again, so it fails too and a second box appears, which
        // is answered No.
        QTest::newRow("yes, bad again, no") << QList<int>{QMessageBox::Yes, QMessageBox::No} << QStringList{QStringLiteral("bad/again.png")} << false << 1;
        QTest::newRow("yes, bad again, yes, good") << QList<int>{QMessageBox::Yes, QMessageBox::Yes} << QStringList{QStringLiteral("bad/again.png"), QStringLiteral("good.bmp")} << true << 2;
        // clang-format on
    }
    void saveImageToHdd()
    {
        QFETCH(QList<int>, boxAnswers);
        QFETCH(QStringList, paths);
        QFETCH(bool, saved);
        QFETCH(int, dialogs);
        QTemporaryDir dir;
        // A regular file where a folder should be: no one can write below it.
        QVERIFY(UploadTools::writeTemporaryFile(dir.filePath(QStringLiteral("bad")), "file"));
        _answers.clear();
        for (const QString& p : paths)
            _answers << (p.isEmpty() ? p : dir.filePath(p));
        _asked.clear();
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(Qt::red);

        QStringList boxes;
        // Each box arms the watcher for the next one.
        std::function<void(int)> arm = [&](int i) {
            if (i >= boxAnswers.size())
                return;
            // `i` is captured by value because the callback runs after `arm` has returned.
            ModalBox::answer(QDialogButtonBox::StandardButton(boxAnswers.at(i)), [&, i](QDialog* box) {
                boxes << box->windowTitle();
                arm(i + 1);
            });
        };
        arm(0);
        QString savedPath;
        QCOMPARE(UploadTools::saveImageToHdd(nullptr, image, dir.filePath(QStringLiteral("bad/shot.png")), -1,
                                             &savedPath),
                 saved);
        QCOMPARE(boxes.size(), boxAnswers.size());
        QCOMPARE(_asked.size(), dialogs);
        // Every dialog gets the same caption, the pictures folder as its start and the
        // three-format filter.
        for (const QString& a : qAsConst(_asked))
            QCOMPARE(a, QStringLiteral("Save image to hard drive|") + UploadTools::picturesFolder() +
                            QStringLiteral("|Images (*.png *.bmp *.jpg)"));
        if (saved) {
            // A success reports the path of the last dialog answer, and the image read back from
            // it keeps the 8×6 size.
            QCOMPARE(savedPath, dir.filePath(paths.last()));
            QCOMPARE(QImage(savedPath).size(), image.size());
        }
        // An empty queue shows the dialog was asked exactly as often as answers were given.
        QCOMPARE(_answers.size(), 0);
    }

    // A path of no writable image format gets ".jpeg".
    void saveImageToHddAppendsJpeg()
    {
        QTemporaryDir dir;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QString savedPath;
        // ".txt" names no writable image format, so ".jpeg" is appended to the path.
        QVERIFY(UploadTools::saveImageToHdd(nullptr, image, dir.filePath(QStringLiteral("shot.txt")), 90,
                                            &savedPath));
        QCOMPARE(savedPath, dir.filePath(QStringLiteral("shot.txt.jpeg")));
        QVERIFY(QFile::exists(savedPath));
    }
};

// QTEST_MAIN builds the application object that the skin, the message boxes and the dialogs need.
QTEST_MAIN(TestUploadTools)
#include "tst_uploadtools.moc"
