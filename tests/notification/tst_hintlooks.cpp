// How a pop-up looks: its links in the skin's link colour, whatever the
// toolkit's default, and a wrapped text shown whole.
// vk-test-labels: gui
#include "baseproxystyle.h"
#include "notificationfixture.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

using namespace NotificationFixture;

class TestHintLooks : public QObject
{
    Q_OBJECT

    QTemporaryDir _data;
    QObject _sender;

    BNotificationHintWidget* show(const char* text)
    {
        BNotification n(QStringLiteral("looks"), &_sender);
        n.setTitle("Files downloaded");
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
};

QTEST_MAIN(TestHintLooks)
#include "tst_hintlooks.moc"
