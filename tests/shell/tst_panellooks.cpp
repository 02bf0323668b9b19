// The panel's looks with the shipped skin, offscreen: a module's status
// under its caption instead of over it, and the buttons sitting evenly in
// the panel with the Settings button in line with the module buttons.
// vk-test-labels: unit gui
// vk-test-sources: ../../resources/default/defconf.qrc
#include "application.h"
#include "ibutton.h"
#include "inifile.h"
#include "modulewindow.h"
#include "netreqfilestyleditemdelegate.h"
#include "netreqfiletreeview.h"
#include "transmissionwindow.h"
#include "shelltestapp.h"
#include "vantorkiv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {
Application* shellApp = nullptr;
} // namespace

class TestPanelLooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(shellApp && shellApp->panel());
        shellApp->activatePanelWindow();
        QTRY_VERIFY_WITH_TIMEOUT(shellApp->panel()->isVisible(), 20000);
    }

    void statusSitsUnderTheCaption()
    {
        ModuleWindow* w = shellApp->moduleWindow(QStringLiteral("downloader"));
        QVERIFY(w);
        IButton* b = shellApp->panel()->moduleButton(QStringLiteral("downloader"));
        QVERIFY(b);
        QCOMPARE(b->textAlignment(), Qt::Alignment(Qt::AlignCenter));
        // The status has the lower half, the caption moves to the upper one.
        QCOMPARE(b->statusTextAlignment(), Qt::AlignHCenter | Qt::AlignBottom);
        w->changeModuleStatus(QStringLiteral("3 files"));
        QCOMPARE(b->statusText(), QStringLiteral("3 files"));
        QCOMPARE(b->textAlignment(), Qt::AlignHCenter | Qt::AlignTop);
        QCOMPARE(b->statusTextAlignment(), Qt::AlignHCenter | Qt::AlignBottom);
        // Other buttons keep their caption in the middle.
        QCOMPARE(shellApp->panel()->moduleButton(QStringLiteral("uploader"))->textAlignment(),
                 Qt::Alignment(Qt::AlignCenter));
        w->changeModuleStatus(QStringLiteral("4 files"));
        QCOMPARE(b->textAlignment(), Qt::AlignHCenter | Qt::AlignTop);
        // Without a status the caption is back in the middle.
        w->changeModuleStatus(QString());
        QCOMPARE(b->textAlignment(), Qt::Alignment(Qt::AlignCenter));
    }

    void buttonsSitEvenly()
    {
        VantorKiv* panel = shellApp->panel();
        IButton* settings = panel->findChild<IButton*>(QStringLiteral("settings"));
        QVERIFY(settings);
        QList<IButton*> visible;
        for (IButton* b : panel->moduleButtons()) {
            if (b->isVisibleTo(panel))
                visible << b;
        }
        QVERIFY(!visible.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(settings->geometry().top() > visible.last()->geometry().bottom(), 20000);
        const QRect area = settings->parentWidget()->contentsRect();
        const int above = visible.first()->geometry().top() - area.top();
        const int below = area.bottom() - settings->geometry().bottom();
        QCOMPARE(above, below);
        // The same space between every two buttons, Settings included.
        const int gap = settings->geometry().top() - visible.last()->geometry().bottom();
        for (int i = 1; i < visible.size(); ++i)
            QCOMPARE(visible.at(i)->geometry().top() - visible.at(i - 1)->geometry().bottom(), gap);
        QCOMPARE(settings->geometry().center().x(), visible.first()->geometry().center().x());
    }

    // Every queue row says its state in words at the head of its caption,
    // in both transfer windows, with the shipped skin.
    void rowsSayTheirState_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("words");
        const struct
        {
            const char* module;
            const char* running;
            const char* done;
            const char* waiting;
        } windows[] = {
            {"downloader", "Downloading 50%", "Done - /home/u/in", "Connection problem, retrying 50%"},
            {"uploader", "Uploading 50%", "Done - anna / Uploads", "Connection problem at 50%, retrying"}};
        for (const auto& w : windows) {
            const QString m = QLatin1String(w.module);
            QTest::addRow("%s queued", w.module) << m << int(NetReqFile::Queued) << "Queued - ";
            QTest::addRow("%s running", w.module) << m << int(NetReqFile::Transmiting) << w.running;
            QTest::addRow("%s paused", w.module) << m << int(NetReqFile::Paused) << "Paused at 50%";
            QTest::addRow("%s waiting for the connection", w.module)
                << m << int(NetReqFile::Suspended) << w.waiting;
            QTest::addRow("%s failed", w.module) << m << int(NetReqFile::Error) << "Failed: 3: Refused";
            QTest::addRow("%s done", w.module) << m << int(NetReqFile::Transmited) << w.done;
        }
    }
    void rowsSayTheirState()
    {
        QFETCH(QString, module);
        QFETCH(int, state);
        QFETCH(QString, words);
        auto* window = qobject_cast<TransmissionWindow*>(shellApp->moduleWindow(module));
        QVERIFY(window);
        NetReqFileTreeView* view = window->netReqFileTreeView();
        QVERIFY(view && view->_fileDelegate);
        NetReqFile item = NetReqFile::upReqFile(QStringLiteral("/home/u/in/words.bin"));
        item.setFileLinkId(-4242);
        item.setDrommelName(QStringLiteral("anna"));
        item.setFolderName(QStringLiteral("Uploads"));
        item.setSize(1000);
        item.setVisibleSize(1000);
        item.setBytesTransmited(500);
        item.setUserData("errorCode", QStringLiteral("3: Refused"));
        item.setState(NetReqFile::State(state));
        const NetReqFileDelegateStyle* style = view->_fileDelegate->styleItem(item, QStyle::State_Enabled);
        QVERIFY(style);
        const QString caption = parseExpresion(style, style->extraInfoFormat(), item);
        QVERIFY2(caption.startsWith(words), qPrintable(caption));
    }

    // The global pause stays visibly pressed while the queue is paused: its
    // "on" picture is a light body with a dark sign, the plain one the
    // reverse, so the two read apart without colour vision.
    void pausedButtonLooksPressed()
    {
        auto lightness = [](const QString& name) {
            const QImage image(name);
            qint64 sum = 0, count = 0;
            for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
                for (int x = 2; x < image.width() / 4; ++x) {
                    sum += qGray(image.pixel(x, y));
                    ++count;
                }
            }
            return count ? int(sum / count) : -1;
        };
        const int plain = lightness(QStringLiteral(":/skin/downloader/pause.png"));
        const int on = lightness(QStringLiteral(":/skin/downloader/pause.on.png"));
        QVERIFY2(plain >= 0 && on >= 0, "the skin has both pictures");
        QVERIFY2(on - plain > 80, qPrintable(QStringLiteral("plain %1, on %2").arg(plain).arg(on)));
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"repository", "updater", false},
                        {"tutorial", "show-page-welcome", false}};
    options.beforeInit = [](Application* application) { shellApp = application; };
    options.skipWhenQuitting = true;
    return runShellSuite<TestPanelLooks>("VkPanelLooksTest", dir.path(), options, argc, argv);
}

#include "tst_panellooks.moc"
