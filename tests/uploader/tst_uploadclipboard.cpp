// vk-test-labels: integration gui
// Clipboard uploads against the local stand-in, with the name dialog
// answered as a user answers it: an image, HTML with a late charset and a
// very long text each become a temporary file that uploads whole and is gone
// afterwards; file addresses upload and the user's files stay; the same name
// twice is kept apart on disk but not on the service; "Save to hard drive"
// into a place that cannot be written asks again and uploads nothing. The
// X selection has a suite of its own (tst_uploadclipboardx11).

#include "clipboardfixture.h"

#include "blineedit.h"
#include "filedialogfake.h"
#include "screengrabber.h"
#include "inputfilenamedialog.h"
#include "netreqfilelist.h"
#include "uploadtools.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QBuffer>
#include <QSignalSpy>
#include <QTextCodec>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrlQuery>

#include <QScopeGuard>

#include <memory>

using namespace UploaderFixture;
using namespace ClipboardFixture;

namespace {

QImage picture()
{
    QImage image(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 5, y * 7, 128));
    return image;
}

// The desktop as a known picture.
class PictureSource : public ScreenGrabber::PixelSource
{
public:
    bool isVirtualDesktop() const override { return true; }
    QPixmap grabDesktop(const QRect& rect) const override
    {
        const QPixmap all = QPixmap::fromImage(picture());
        return rect.isNull() ? all : all.copy(rect);
    }
};

// The image as the uploader writes a screenshot of it.
QByteArray encoded(const QString& format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPixmap::fromImage(picture())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32)
        .save(&buffer, format.toLatin1().constData(), quality);
    return bytes;
}

} // namespace

class TestUploadClipboard : public QObject, public ClipboardSuite
{
    Q_OBJECT

    PictureSource _source;

private slots:
    void initTestCase()
    {
        QVERIFY(startSuite());
        ScreenGrabber::setPixelSource(&_source);
    }
    void cleanupTestCase() { ScreenGrabber::setPixelSource(nullptr); }
    void cleanup() { endCase(); }

    // Each kind of clipboard content becomes one temporary upload under the
    // typed name; the bytes the service stores are the ones written.
    void temporaryUploads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("uploadName");
        // clang-format off
        QTest::newRow("image") << "image" << "shot" << "shot.jpg";
        QTest::newRow("image, png") << "image" << "shot.p" << "shot.png";
        QTest::newRow("html, charset after byte 65,536") << "html" << "page" << "page.html";
        QTest::newRow("text of 2,000,000 characters") << "text" << "notes" << "notes.txt";
        // clang-format on
    }
    void temporaryUploads()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, uploadName);
        TestUploader* w = start();
        QVERIFY(w);

        auto* data = new QMimeData;
        QByteArray expected;
        QString previewStart;
        if (kind == QLatin1String("image")) {
            data->setImageData(picture());
            data->setText(QStringLiteral("the image wins over the text"));
        } else if (kind == QLatin1String("html")) {
            // Cyrillic in windows-1251, named only past the sniffed head:
            // the preview reads UTF-8, the file keeps the bytes.
            QByteArray html("<html><body><p>\xc3\xa9t\xc3\xa9 ");
            html += QByteArray(70000 - html.size(), 'x');
            html += "<meta charset=\"windows-1251\"></p></body></html>";
            expected = html;
            previewStart = QStringLiteral("\u00e9t\u00e9");
            data->setData(QStringLiteral("text/html"), html);
        } else {
            QString text;
            text.reserve(2000000);
            while (text.size() < 2000000)
                text += QStringLiteral("Zeile \u00fc\u4e2d ");
            text.truncate(2000000);
            expected = text.toUtf8();
            previewStart = text.left(20);
            data->setText(text);
        }
        QApplication::clipboard()->setMimeData(data);
        // A locale that cannot hold every character of the text.
        QTextCodec* locale = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        auto restore = qScopeGuard([locale] { QTextCodec::setCodecForLocale(locale); });

        bool inspected = false;
        answerName(typed, [&](InputFileNameDialog* d) {
            inspected = true;
            QCOMPARE(d->objectName(), QStringLiteral("uploadingFileNameDialog"));
            if (kind == QLatin1String("image")) {
                QVERIFY(d->thumbnailLabel());
                QVERIFY(d->saveButton());
                return;
            }
            QVERIFY(d->textViewer());
            const QString shown = d->textViewer()->toPlainText();
            QVERIFY(shown.contains(previewStart));
            if (kind == QLatin1String("text")) {
                QVERIFY(shown.startsWith(previewStart));
                QVERIFY(shown.endsWith(QStringLiteral("... (text has been shortened)")));
                QCOMPARE(shown.size(), 1048576 + int(qstrlen("... (text has been shortened)")));
            }
        });
        w->uploadClipboard();
        QVERIFY(inspected);

        QCOMPARE(rows(w).size(), 1);
        const NetReqFile item = rows(w).first();
        QCOMPARE(item.fileName(), uploadName);
        const QString temporary = item.localPath();
        QCOMPARE(QFileInfo(temporary).absolutePath() + QLatin1Char('/'),
                 QFileInfo(UploadTools::temporaryFolder()).absolutePath() + QLatin1Char('/'));
        QVERIFY(QFile::exists(temporary));
        if (expected.isEmpty()) {
            expected = readAll(temporary);
            QImage written;
            QVERIFY(written.loadFromData(expected));
            QCOMPARE(written.size(), picture().size());
        } else {
            QCOMPARE(readAll(temporary), expected);
        }

        QVERIFY(uploadAll(w));
        QCOMPARE(item.fileName(), uploadName);
        QCOMPARE(stored(item.fileLinkId()), expected);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(temporary), 20000);
    }

    // A name already waiting in the temporary folder: the second file is
    // kept apart on disk and uploaded under the typed name too.
    void sameNameTwice()
    {
        TestUploader* w = start();
        QVERIFY(w);
        for (const char* text : {"first", "second"}) {
            QApplication::clipboard()->setText(QLatin1String(text));
            answerName(QStringLiteral("dup"));
            w->uploadClipboard();
        }
        const NetReqFileList items = rows(w);
        QCOMPARE(items.size(), 2);
        QCOMPARE(QFileInfo(items.at(0).localPath()).fileName(), QStringLiteral("dup.txt"));
        QCOMPARE(QFileInfo(items.at(1).localPath()).fileName(), QStringLiteral("dup(1).txt"));
        QCOMPARE(items.at(0).fileName(), QStringLiteral("dup.txt"));
        QCOMPARE(items.at(1).fileName(), QStringLiteral("dup.txt"));
        QCOMPARE(readAll(items.at(1).localPath()), QByteArray("second"));
    }

    // Files named on the clipboard upload as they are and stay where the
    // user keeps them.
    void fileAddresses()
    {
        TestUploader* w = start();
        QVERIFY(w);
        const QString a = file(QStringLiteral("mine.bin"), 5000);
        const QString b = file(QStringLiteral("also mine.bin"), 7000);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        data->setText(QStringLiteral("the addresses win over the text"));
        QApplication::clipboard()->setMimeData(data);
        w->uploadClipboard();
        QCOMPARE(rows(w).size(), 2);
        QVERIFY(uploadAll(w));
        for (const NetReqFile& item : rows(w))
            QCOMPARE(stored(item.fileLinkId()),
                     readAll(item.fileName() == QLatin1String("mine.bin") ? a : b));
        QVERIFY(QFile::exists(a));
        QVERIFY(QFile::exists(b));
    }

    // Nothing usable on the clipboard, or the name dialog cancelled: no
    // upload and nothing left behind.
    void nothingToUpload()
    {
        TestUploader* w = start();
        QVERIFY(w);
        auto* data = new QMimeData;
        data->setData(QStringLiteral("application/x-other"), "bytes");
        QApplication::clipboard()->setMimeData(data);
        w->uploadClipboard();
        QApplication::clipboard()->setText(QStringLiteral("cancelled"));
        ModalBox::answer(QDialogButtonBox::Cancel);
        w->uploadClipboard();
        // This platform has no find buffer.
        w->uploadClipboard(QClipboard::FindBuffer);
        QVERIFY(rows(w).isEmpty());
        QVERIFY(QDir(UploadTools::temporaryFolder()).entryList(QDir::Files).isEmpty());
    }

    // "Save to hard drive" where nothing can be written: the error box
    // offers another path; Yes opens the file dialog again, No ends.
    void saveToHardDriveFails_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes, then the file dialog is cancelled") << true;
        QTest::newRow("no") << false;
    }
    void saveToHardDriveFails()
    {
        QFETCH(bool, yes);
        TestUploader* w = start();
        QVERIFY(w);
        // A path below a plain file cannot be written, not even by root.
        const QString blocker = file(QStringLiteral("not-a-folder"), 10);
        QStringList asked;
        UploadTools::setSaveFileNameFunction(
            [&asked, blocker](QWidget*, const QString& caption, const QString&, const QString&) {
                asked << caption;
                return asked.size() == 1 ? blocker + QStringLiteral("/shot.png") : QString();
            });
        QApplication::clipboard()->setImage(picture());
        bool boxShown = false;
        answerName(
            QStringLiteral("shot"),
            [&](InputFileNameDialog*) {
                ModalBox::answer(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No, [&](QDialog* box) {
                    boxShown = box->findChildren<QDialogButtonBox*>().size() == 1;
                });
            },
            QDialogButtonBox::ActionRole);
        w->uploadClipboard();
        QVERIFY(boxShown);
        QCOMPARE(asked.size(), yes ? 2 : 1);
        QVERIFY(rows(w).isEmpty());
        QVERIFY(QDir(UploadTools::temporaryFolder()).entryList(QDir::Files).isEmpty());
        QVERIFY(!QFile::exists(blocker + QStringLiteral("/shot.png")));
    }

    // A desktop screenshot: the preferred format gets the screenshot
    // quality, any other format the JPEG quality.
    void screenshots_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("uploadName");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("quality");
        // clang-format off
        QTest::newRow("preferred jpg") << "JPG" << "shot" << "shot.jpg" << "jpg" << 40;
        QTest::newRow("png preferred, jpg typed") << "png" << "shot.jpg" << "shot.jpg" << "jpg" << 77;
        QTest::newRow("bmp typed") << "JPG" << "shot.bmp" << "shot.bmp" << "bmp" << -1;
        QTest::newRow("no writable suffix") << "JPG" << "SHOT.PNG" << "SHOT.PNG.jpg" << "jpg" << 40;
        // clang-format on
    }
    void screenshots()
    {
        QFETCH(QString, format);
        QFETCH(QString, typed);
        QFETCH(QString, uploadName);
        QFETCH(QString, written);
        QFETCH(int, quality);
        TestUploader* w = start({{QStringLiteral("uploader/screenshot-format"), format},
                                 {QStringLiteral("uploader/screenshot-quality"), QStringLiteral("low")},
                                 {QStringLiteral("appearance/jpeg-quality"), 77}});
        QVERIFY(w);
        QSignalSpy added(w, &ModuleWindow::addAnimationEvent);
        QSignalSpy removed(w, &ModuleWindow::removeAnimationEvent);
        answerName(typed, [&](InputFileNameDialog* d) {
            QCOMPARE(added.size(), 1);
            QCOMPARE(removed.size(), 0);
            QVERIFY(d->thumbnailLabel());
        });
        w->uploadScreenshotDesktop();
        QCOMPARE(added.size(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(rows(w).size(), 1);
        const NetReqFile item = rows(w).first();
        QCOMPARE(item.fileName(), uploadName);
        QCOMPARE(readAll(item.localPath()), encoded(written, quality));
        QVERIFY(uploadAll(w));
        QCOMPARE(stored(item.fileLinkId()), encoded(written, quality));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(item.localPath()), 20000);
    }

    // While the uploader's own file dialog is open a screenshot request
    // only brings the window forward; a cancelled name leaves nothing.
    void screenshotRefusedOrCancelled()
    {
        TestUploader* w = start();
        QVERIFY(w);
        QSignalSpy added(w, &ModuleWindow::addAnimationEvent);
        {
            FileDialogFake dialogs;
            dialogs.whileOpen = [w] { w->uploadScreenshotDesktop(); };
            w->uploadHdd(UploaderWindow::HddFiles);
            QCOMPARE(dialogs.asked.size(), 1);
        }
        QCOMPARE(added.size(), 0);
        ModalBox::answer(QDialogButtonBox::Cancel);
        w->uploadScreenshotDesktop();
        QCOMPARE(added.size(), 1);
        QVERIFY(rows(w).isEmpty());
        QVERIFY(QDir(UploadTools::temporaryFolder()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TestUploadClipboard)
#include "tst_uploadclipboard.moc"
