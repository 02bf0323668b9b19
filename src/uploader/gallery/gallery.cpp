// Shows the upload name dialog in its three forms and the screen grabber's
// overlay in the middle of a drag, for a person to look at.
//
//   vantor-uploader-gallery --screenshot FOLDER
//
// Saves uploader-name-image.png, uploader-name-image-invalid.png,
// uploader-name-text.png, uploader-name-html.png,
// uploader-grabber-translucent.png and uploader-grabber-masked.png into the
// folder and ends. The translucent overlay is drawn over the desktop
// picture as a compositor would show it; the masked one is what the X
// display shows. Runs from the build tree with throw-away settings.
#include "baseapplication.h"
#include "gallerystart.h"
#include "blineedit.h"
#include "inputfilenamedialog.h"
#include "screengrabber.h"
#include "uploadtools.h"
#include "windowmanager.h"

#include <QDir>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// Something to grab: a desktop with two plain windows on it.
class FakeDesktop : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(40, 90, 130));
        g.setColorAt(1, QColor(20, 40, 70));
        p.fillRect(rect(), g);
        const QList<QRect> windows = {QRect(60, 50, 420, 300), QRect(380, 220, 480, 340)};
        const QList<QColor> colours = {QColor(240, 240, 232), QColor(250, 250, 255)};
        for (int i = 0; i < windows.size(); ++i) {
            const QRect w = windows.at(i);
            p.fillRect(w, colours.at(i));
            p.fillRect(QRect(w.topLeft(), QSize(w.width(), 26)), QColor(70, 110, 150));
            p.setPen(Qt::white);
            p.drawText(w.adjusted(10, 4, 0, 0), QStringLiteral("Window %1").arg(i + 1));
            p.setPen(QColor(60, 60, 60));
            for (int l = 0; l < 10; ++l)
                p.drawText(w.x() + 16, w.y() + 56 + l * 22,
                           QStringLiteral("A line of text in a window, number %1").arg(l + 1));
        }
    }
};

struct CompositedManager : WindowManager
{
    // The ScreenGrabber constructor reads hasCompositeManager(), so an overlay built while this
    // object is current takes the translucent, unmasked form.
    bool hasCompositeManager() override { return true; }
};

// Maps the global point into w's coordinates. A move reports no button with left held, a press
// reports left with left held and a release reports left with nothing held, the way a real drag
// does. sendEvent delivers at once, so the handler has run on return.
void mouse(QWidget* w, QEvent::Type type, const QPoint& global)
{
    QMouseEvent e(type, w->mapFromGlobal(global), global,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

bool save(const QImage& image, const QString& file)
{
    const bool ok = image.save(file);
    // One line per file shows in the log which pictures were written; callers fold the result into
    // ok.
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
    return ok;
}

void typeInto(InputFileNameDialog* d, const QString& text)
{
    d->lineEdit()->setFocus();
    // Keys go through the field's own key handling, so textEdited fires and the dialog's
    // validation runs as for typed input.
    QTest::keyClicks(d->lineEdit(), text);
}

} // namespace

int main(int argc, char** argv)
{
    QString folder;
    // Only --screenshot FOLDER is read; a later one replaces an earlier one, and without it the
    // program exits with 2.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--screenshot" && i + 1 < argc)
            folder = QString::fromLocal8Bit(argv[++i]);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: vantor-uploader-gallery --screenshot FOLDER\n");
        return 2;
    }
    GalleryApplication gallery(argv[0], QStringLiteral("green2"));
    const QString domain = QStringLiteral("example.test");
    // The result is not checked; a folder that cannot be made shows up as failed saves and exit
    // code 1.
    QDir().mkpath(folder);
    bool ok = true;

    FakeDesktop desktop;
    desktop.setWindowFlags(Qt::FramelessWindowHint);
    // Frameless and covering the primary screen, its grab serves both as the dialogs' thumbnail
    // and as the backdrop for the translucent overlay picture.
    desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    desktop.show();
    ok = QTest::qWaitForWindowExposed(&desktop) && ok;

    const QImage desktopPicture = desktop.grab().toImage();
    const QPixmap thumb = QPixmap::fromImage(desktopPicture);

    // Shows the dialog, types, waits 200 ms so the typed text and any warning are painted, grabs
    // only the dialog, then rejects it. Each failed wait or save clears ok.
    auto shoot = [&](InputFileNameDialog* d, const QString& name, const QString& typed) {
        d->show();
        ok = QTest::qWaitForWindowExposed(d) && ok;
        typeInto(d, typed);
        QTest::qWait(200);
        ok = save(d->grab().toImage(), folder + QLatin1Char('/') + name) && ok;
        d->reject();
    };
    {
        InputFileNameDialog d(QStringLiteral("uploadingFileNameDialog"), QString(),
                              QStringLiteral("Type name of uploaded screenshot file"), thumb, domain);
        d.setAutoSuffixList(UploadTools::imageSuffixList());
        // Typed without a full suffix, so the picture shows what the image suffix list does with
        // it.
        shoot(&d, QStringLiteral("uploader-name-image.png"), QStringLiteral("screenshot.p"));
    }
    {
        InputFileNameDialog d(QStringLiteral("uploadingFileNameDialog"), QString(),
                              QStringLiteral("Type name for uploaded image"), thumb, domain);
        d.setAutoSuffixList(UploadTools::imageSuffixList());
        // validateInputFileName shows the warning and restyles the field when the typed name
        // matches the service's forbidden-name pattern.
        shoot(&d, QStringLiteral("uploader-name-image-invalid.png"), QStringLiteral("what?"));
    }
    {
        QString text;
        // Forty lines of mixed scripts, far below maxPreviewLength, so the text is shown whole as
        // plain text.
        for (int i = 1; i <= 40; ++i)
            text += QStringLiteral("Line %1 of the text on the clipboard: Grüße, naïve, 日本語.\n").arg(i);
        InputFileNameDialog d(QStringLiteral("uploadingFileNameDialog"), QString(),
                              QStringLiteral("Type name for uploaded text file (eg. mytext.txt)"), text, true,
                              domain);
        d.setAutoSuffixList(UploadTools::textSuffixList());
        shoot(&d, QStringLiteral("uploader-name-text.png"), QStringLiteral("notes"));
    }
    {
        // Raw bytes with their charset declared in a meta tag, passed through
        // UploadTools::decodeHtml; plainText false then renders the result as HTML.
        const QByteArray html =
            "<html><head><meta charset=\"windows-1251\"></head><body>"
            "<h2>\xcf\xf0\xe8\xe2\xe5\xf2</h2><p>Some <b>bold</b> and <i>italic</i> text, "
            "<a href=\"https://example.invalid/\">a link</a>.</p><ul><li>one</li><li>two</li>"
            "</ul></body></html>";
        InputFileNameDialog d(QStringLiteral("uploadingFileNameDialog"), QString(),
                              QStringLiteral("Type name for uploaded HTML file"),
                              UploadTools::decodeHtml(html), false, domain);
        d.setAutoSuffixList(UploadTools::htmlSuffixList());
        shoot(&d, QStringLiteral("uploader-name-html.png"), QStringLiteral("page.htm"));
    }

    // A drag from (200,150) to (620,420) in global coordinates, a 420x270 selection.
    const QPoint from(200, 150), to(620, 420);
    {
        // Saved before a CompositedManager exists and put back once it is destroyed, so the second
        // grabber does not read a manager that is gone.
        WindowManager* own = WindowManager::_instance;
        {
            CompositedManager composited;
            // Built after composited, since the grabber reads the manager in its constructor.
            ScreenGrabber g;
            g.show();
            ok = QTest::qWaitForWindowExposed(&g) && ok;
            // Press and move with no release: a release would accept and hide the overlay, so it
            // stays mid-drag for the picture.
            mouse(&g, QEvent::MouseButtonPress, from);
            mouse(&g, QEvent::MouseMove, to);
            // The overlay's own translucent pixels, laid over the desktop.
            QImage veil(g.size(), QImage::Format_ARGB32_Premultiplied);
            veil.fill(Qt::transparent);
            g.render(&veil, QPoint(), QRegion(), QWidget::DrawChildren);
            QImage shot = desktopPicture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&shot);
            p.drawImage(0, 0, veil);
            p.end();
            ok = save(shot, folder + QStringLiteral("/uploader-grabber-translucent.png")) && ok;
            g.reject();
        }
        WindowManager::_instance = own;
    }
    {
        // Uses the application's own manager, so without a compositor the masked ring form is what
        // the display shows.
        ScreenGrabber g;
        g.show();
        ok = QTest::qWaitForWindowExposed(&g) && ok;
        // 300 ms outlasts the 100 ms delay before the grabber takes the mouse, and the second wait
        // lets the new mask reach the display before the screen is read.
        QTest::qWait(300);
        mouse(&g, QEvent::MouseButtonPress, from);
        mouse(&g, QEvent::MouseMove, to);
        QTest::qWait(300);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        ok = save(screen.toImage(), folder + QStringLiteral("/uploader-grabber-masked.png")) && ok;
        // isComposited tells whether the masked form was actually in use for this picture.
        std::printf("masked overlay: %s\n", g.isComposited() ? "no (a compositor answered)" : "yes");
        g.reject();
    }
    return ok ? 0 : 1;
}
