// vk-test-labels: integration gui x11
// The X selection is a clipboard of its own: uploading it takes its text,
// not the clipboard's. Needs a real X display; the test command runs the
// suite under a virtual X server.

#include "clipboardfixture.h"

#include <QGuiApplication>

using namespace ClipboardFixture;

class TestUploadClipboardX11 : public QObject, public ClipboardSuite
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs an X display: the test command runs this suite under Xvfb");
        QVERIFY(startSuite());
    }
    void cleanup() { endCase(); }

    void selection()
    {
        TestUploader* w = start();
        QVERIFY(w);
        QVERIFY(QApplication::clipboard()->supportsSelection());
        QApplication::clipboard()->setText(QStringLiteral("from the clipboard"), QClipboard::Clipboard);
        QApplication::clipboard()->setText(QStringLiteral("from the selection"), QClipboard::Selection);
        QTRY_COMPARE(QApplication::clipboard()->text(QClipboard::Selection),
                     QStringLiteral("from the selection"));
        answerName(QStringLiteral("picked"));
        w->uploadClipboard(QClipboard::Selection);
        QCOMPARE(rows(w).size(), 1);
        QCOMPARE(readAll(rows(w).first().localPath()), QByteArray("from the selection"));
        QVERIFY(uploadAll(w));
        QCOMPARE(stored(rows(w).first().fileLinkId()), QByteArray("from the selection"));
    }
};

QTEST_MAIN(TestUploadClipboardX11)
#include "tst_uploadclipboardx11.moc"
