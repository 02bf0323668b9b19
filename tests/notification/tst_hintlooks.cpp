// How a pop-up looks: its links in the skin's link colour, whatever the
// toolkit's default, a wrapped text shown whole, a pop-up as tall as what it
// says, and its rounded corners clear with and without a compositor.
// vk-test-labels: gui
#include "baseproxystyle.h"
#include "compositorfake.h"
#include "notificationfixture.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QtTest>

using namespace NotificationFixture;

class TestHintLooks : public QObject
{
    Q_OBJECT

    QTemporaryDir _data;
    QObject _sender;

    BNotificationHintWidget* show(const char* text, const char* title = "Files downloaded")
    {
        BNotification n(QStringLiteral("looks"), &_sender);
        n.setTitle(title);
        if (text)
            n.setText(text);
        hintManager->showMessage(n);
        process();
        return d()->shown.isEmpty() ? nullptr : d()->shown.last();
    }

private slots:
    void initTestCase()
    {
        auto* style = new BaseProxyStyle;
        QApplication::setStyle(style);
        style->applicationStyle()->setLinkUrlStyle(QStringLiteral("color:#2f8f55"));
    }
    void init()
    {
        setUp(_data);
        BNotificationHintManager::init();
        QVERIFY(hintManager);
        QVERIFY(hintManager->setHintRegion(BNotificationHintManager::TopRight));
    }
    void cleanup() { tearDown(); }

    void linksTakeTheSkinColour()
    {
        BNotificationHintWidget* w =
            show("3 files are ready: <a href=\"tooltipaction://Open/\">open the folder</a>");
        QVERIFY(w);
        auto* text = w->findChild<QLabel*>(QStringLiteral("text"));
        QVERIFY(text);
        QVERIFY2(text->text().contains(QStringLiteral("style=\"color:#2f8f55\"")), qPrintable(text->text()));
        QVERIFY(text->text().contains(QStringLiteral("open the folder")));
        // A text that comes while the pop-up shows (a grouped one, a
        // changed one) gets the colour too.
        QTRY_VERIFY(w->isVisible());
        w->setText(
            QStringLiteral("4 files are ready: <a href=\"tooltipaction://Open/\">open the folder</a>"));
        QVERIFY2(text->text().contains(QStringLiteral("style=\"color:#2f8f55\"")), qPrintable(text->text()));
    }

    void wrappedTextShownWhole()
    {
        BNotificationHintWidget* w =
            show("The file holiday-photos-of-the-whole-summer.zip was downloaded into "
                 "the folder Downloads of your home folder and checked; open it from "
                 "the list of downloaded files whenever you like.");
        QVERIFY(w);
        auto* text = w->findChild<QLabel*>(QStringLiteral("text"));
        QVERIFY(text);
        QTRY_VERIFY(w->isVisible());
        // Every line of the text fits in the label: none is cut off below.
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(
                     QStringLiteral("%1 < %2").arg(text->height()).arg(text->heightForWidth(text->width()))));
        QVERIFY(w->rect().contains(text->mapTo(w, text->rect().bottomRight())));
    }

    void noEmptyBand_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("title alone") << "Added 12 music files" << QString();
        QTest::newRow("title and a line") << "Added music files"
                                          << "Added 41 music files";
        QTest::newRow("title and wrapped text")
            << "Added 1 music file"
            << "Sunrise over the harbour of Valletta (live at the old opera house, second night, "
               "remastered).flac";
    }

    // The pop-up ends below the last thing it shows by its own margins: no
    // empty line is kept for a text it does not have, nor any height for
    // a width other than its own.
    void noEmptyBand()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QByteArray t = title.toUtf8(), x = text.toUtf8();
        BNotificationHintWidget* w = show(text.isEmpty() ? nullptr : x.constData(), t.constData());
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        int bottom = 0;
        const auto labels = w->findChildren<QLabel*>();
        for (QLabel* l : labels) {
            if (!l->isVisibleTo(w))
                continue;
            QVERIFY2(!l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull(),
                     qPrintable(l->objectName() + QStringLiteral(" is shown empty")));
            // Each label is tall enough for its text at its width.
            if (l->wordWrap())
                QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->objectName()));
            bottom = qMax(bottom, l->mapTo(w, QPoint(0, l->height())).y());
        }
        const auto buttons = w->findChildren<QWidget*>(QStringLiteral("close"));
        for (QWidget* b : buttons)
            bottom = qMax(bottom, b->mapTo(w, QPoint(0, b->height())).y());
        const QWidget* form = w->findChild<QWidget*>(QStringLiteral("hintForm"));
        QVERIFY(form && form->layout());
        const int margins = form->layout()->contentsMargins().bottom() + w->contentsMargins().bottom();
        QCOMPARE(w->height() - bottom, margins);
    }

    // Nothing blends the rounded corners where no compositing manager runs:
    // the pop-up then takes the shape of what it paints, from before it
    // appears, and has none of its own while one blends it, following the
    // manager as it comes and goes.
    void shapeFollowsTheCompositor_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("no compositor, then one, then none") << false;
        QTest::newRow("a compositor, then none, then one") << true;
    }
    void shapeFollowsTheCompositor()
    {
        QFETCH(bool, composited);
        SwitchableCompositor wm(composited);
        BNotificationHintWidget* w = show("3 files were saved in your downloads folder.");
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible());
        for (int change = 0; change < 3; ++change) {
            if (change > 0) {
                composited = !composited;
                wm.setComposited(composited);
            }
            const QString fault = paintedShapeFault(w, composited);
            QVERIFY2(fault.isEmpty(), qPrintable(fault + (composited ? QStringLiteral(", composited")
                                                                     : QStringLiteral(", not composited"))));
        }
    }

    // Without a compositor the shape follows what the pop-up paints: a
    // text that makes it taller or lower, a skin that rounds it otherwise.
    void shapeFollowsWhatIsPainted_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("taller text") << "taller";
        QTest::newRow("lower text") << "lower";
        QTest::newRow("rounder skin") << "rounder";
    }
    void shapeFollowsWhatIsPainted()
    {
        QFETCH(QString, change);
        SwitchableCompositor wm(false);
        const char* const line = "3 files were saved.";
        const QString lines = QStringLiteral("The files holiday-photos-of-the-whole-summer.zip, "
                                             "notes.txt and report.pdf were saved in the folder "
                                             "Downloads of your home folder.");
        BNotificationHintWidget* w =
            show(change == QLatin1String("lower") ? lines.toUtf8().constData() : line);
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible());
        QVERIFY(paintedShapeFault(w, false).isEmpty());
        const QSize before = w->size();
        const QRegion shapeBefore = w->windowHandle()->mask();
        if (change == QLatin1String("taller")) {
            w->setText(lines);
        } else if (change == QLatin1String("lower")) {
            w->setText(QString::fromUtf8(line));
        } else {
            w->setStyleSheet(w->styleSheet() +
                             QStringLiteral("BNotificationHintWidget#SimpleHint { border-radius: 20px; }"));
            QCOMPARE(w->size(), before);
        }
        // A new size is shaped at once, before the window system shows it;
        // a new look when it is painted.
        if (change != QLatin1String("rounder")) {
            QVERIFY(w->size() != before);
            QVERIFY(w->windowHandle()->mask() != shapeBefore);
        }
        QTRY_VERIFY(w->windowHandle()->mask() != shapeBefore);
        const QString fault = paintedShapeFault(w, false);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_MAIN(TestHintLooks)
#include "tst_hintlooks.moc"
