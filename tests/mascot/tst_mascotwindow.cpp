// The mascot window: the package search with its warnings and damaged
// packages, the choice of packages as events come and go, the position on
// the screens, dragging, drops and the module status labels.
#include "animation.h"
#include "animationitem.h"
#include "animationpackage.h"
#include "compositorfake.h"
#include "frametimeline.h"
#include "inifile.h"
#include "mascottestpackages.h"
#include "modulehostfake.h"
#include "modulestatuslabel.h"
#include "screenlayout.h"
#include "windowmanager.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// One animation element: name, attributes and frame count.
QByteArray animationXml(const QString& name, const QString& attributes, int frames)
{
    QByteArray x = "<animation name=\"" + name.toUtf8() + "\"><conditions " + attributes.toUtf8() + "/>";
    for (int i = 0; i < frames; ++i)
        x += "<file>f" + QByteArray::number(i % 2) + "</file>";
    return x + "</animation>";
}

QByteArray packageXml(const QString& packageAttributes, const QByteArray& animations)
{
    return "<?xml version=\"1.0\"?><opml version=\"1.0\"><package " + packageAttributes.toUtf8() + ">" +
           animations + "</package></opml>";
}

} // namespace

// A desktop without a compositing manager.
class NoCompositor : public WindowManager
{
public:
    bool hasCompositeManager() override { return false; }
};

// Counts the frames the items hand to the mascot.
class FrameCountingMascot : public Animation
{
public:
    using Animation::Animation;
    int frames = 0;
    void showAnim(const QPixmap& frame, AnimationPackage* package) override
    {
        ++frames;
        Animation::showAnim(frame, package);
    }
};

// Records the shapes the mascot gives the window system.
class ShapeRecordingMascot : public Animation
{
public:
    using Animation::Animation;
    using Animation::destroy;
    QList<QRegion> shapes;

protected:
    void setWindowShape(const QRegion& shape) override
    {
        shapes << shape;
        Animation::setWindowShape(shape);
    }
};

// Stands for a module window's event signals.
class EventSource : public QObject
{
    Q_OBJECT
signals:
    void add(const QString& name, bool once);
    void remove(const QString& name);
};

class TestMascotWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _tmp;
    int _serial = 0;
    QString _anim;

    // A fresh packages folder for each test: resource roots are never
    // unregistered, so every package file gets a base name of its own.
    QString newFolder()
    {
        _anim = _tmp.filePath(QStringLiteral("res%1/files/anim").arg(++_serial));
        QDir().mkpath(_anim);
        return _anim;
    }
    QString unique(const QString& base) { return base + QString::number(_serial); }

    // Packs descriptions (file name to text) with the frames f0 and f1 into
    // the packages folder.
    bool addPackage(const QString& fileName, const QMap<QString, QByteArray>& descriptions,
                    const QSize& frame = QSize(64, 64))
    {
        const QString work = _tmp.filePath(QStringLiteral("work/") + fileName);
        QDir(work).removeRecursively();
        for (auto it = descriptions.cbegin(); it != descriptions.cend(); ++it) {
            if (!MascotTestPackages::writeText(work + QLatin1Char('/') + it.key(), it.value()))
                return false;
        }
        for (const char* f : {"f0", "f1"}) {
            if (!MascotTestPackages::writeFrame(work + QStringLiteral("/jpeg/") + QLatin1String(f), frame,
                                                qstrcmp(f, "f0") == 0 ? Qt::green : Qt::blue))
                return false;
        }
        return MascotTestPackages::packFolder(work, _anim + QLatin1Char('/') + fileName);
    }

    // One package that plays while the mascot is idle: 256 x 256 frames whose
    // left half is clear and whose right half is opaque.
    bool addIdlePackage()
    {
        return addPackage(
            unique("pacA") + ".anim",
            {{"pacA.xml", packageXml("name=\"a\" idle=\"true\"",
                                     animationXml("in", "enter=\"true\" duration=\"100\"", 2))}},
            QSize(256, 256));
    }

    AnimationPackage* packageNamed(Animation& m, const QString& name)
    {
        for (AnimationPackage* p : m.packages()) {
            if (p->getParam("name") == name)
                return p;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_tmp.isValid());
        conf0 = new IniFile::Ini();
    }
    void init() { conf0->clear(false); }

    void search()
    {
        newFolder();
        const QByteArray idle =
            packageXml("name=\"idle\" idle=\"true\"",
                       animationXml("in", "enter=\"true\" exit=\"true\" duration=\"60000\"", 1));
        QVERIFY(addPackage(unique("pacA") + ".anim", {{"pacA.xml", idle}}));
        QVERIFY(addPackage(unique("PACb") + ".ANIM", {{"pacB.xml", packageXml("name=\"b\"", {})}}));
        QVERIFY(addPackage("pac" + QString::number(_serial) + ".old.anim",
                           {{"pacC.xml", packageXml("name=\"c\"", {})}}));
        QVERIFY(addPackage(unique("pacTwo") + ".anim", {{"pacD.xml", packageXml("name=\"d\"", {})},
                                                        {"PACe.xml", packageXml("name=\"e\"", {})}}));
        QVERIFY(addPackage(unique("other") + ".anim", {{"pacF.xml", packageXml("name=\"f\"", {})}}));
        QVERIFY(addPackage(unique("pacBadVersion") + ".anim",
                           {{"pacG.xml", QByteArray("<opml version=\"1.1\"><package name=\"g\"/></opml>")}}));
        // Damaged packages: a resource file cut short, one that asks for
        // far too many frames, one whose frames are missing.
        QVERIFY(addPackage(unique("pacTrunc") + ".anim", {{"pacH.xml", idle}}));
        {
            QFile f(_anim + "/" + unique("pacTrunc") + ".anim");
            QVERIFY(f.resize(f.size() / 2));
        }
        QByteArray huge = "<animation name=\"h\"><conditions enter=\"true\" idle=\"true\"/>";
        for (int i = 0; i <= AnimationPackage::maxFramesPerItem; ++i)
            huge += "<file>f0</file>";
        huge += "</animation>";
        QVERIFY(addPackage(unique("pacHuge") + ".anim", {{"pacI.xml", packageXml("name=\"huge\"", huge)}}));
        QVERIFY(addPackage(unique("pacNoFrames") + ".anim",
                           {{"pacJ.xml", packageXml("name=\"noframes\"",
                                                    "<animation name=\"x\"><conditions enter=\"true\"/>"
                                                    "<file>missing</file><file>gone</file></animation>")}}));
        QVERIFY(
            QFile::link(_anim + "/" + unique("pacA") + ".anim", _anim + "/" + unique("pacLink") + ".anim"));

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("findPackages.*Strange package description file count.*pacTwo.* 2$"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("findPackages.*Failed to load resource file.*pacTrunc"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("parse.*asks for 1001 frames, the first 1000 are played"));
        Animation m(nullptr, nullptr, _anim);
        QStringList names;
        for (AnimationPackage* p : m.packages())
            names << p->getParam("name");
        // Files in name order with case counting (capitals first), the
        // descriptions inside one file without.
        QCOMPARE(names, QStringList({"b", "c", "idle", "", "huge", "noframes", "d", "e"}));
        QCOMPARE(m.packages().size(), 8);
        QVERIFY(!m.packages().at(3)->isValid()); // version 1.1
        // Too many frames: the first ones play, as the warning says.
        QVERIFY(m.packages().at(4)->isValid());
        QCOMPARE(m.packages().at(4)->items().size(), 1);
        QCOMPARE(m.packages().at(4)->items().first()->files().size(), AnimationPackage::maxFramesPerItem);
        // The sound idle package plays; the one with missing frames shows none.
        QVERIFY(m.currentPackage());
        m.show();
        QCOMPARE(m.currentPackage()->getParam("name"), QStringLiteral("idle"));
    }

    void builtPackages()
    {
        const QString folder = QStringLiteral(VK_BINARY_DIR "/share/vantorkiv/files/anim");
        Animation m(nullptr, nullptr, folder);
        QStringList names;
        for (AnimationPackage* p : m.packages()) {
            names << p->getParam("name");
            QVERIFY(p->isValid());
            // Entry, loop and exit items, every frame a sound 256 x 256 picture.
            QCOMPARE(p->items().size(), 3);
            QCOMPARE(p->enterName(), QStringLiteral("hello"));
            QCOMPARE(p->items().last()->getParam("exit"), QStringLiteral("true"));
            for (AnimationItem* item : p->items()) {
                for (const QString& f : item->files()) {
                    const QImage frame = AnimationItem::conversion2image(f);
                    QCOMPARE(frame.size(), QSize(256, 256));
                }
            }
        }
        QCOMPARE(names, QStringList({"calm", "drag", "drop", "music", "photo"}));
        QCOMPARE(m.currentPackage()->getParam("name"), QStringLiteral("calm"));
        // Each event brings its own package: the mascot's own events as the
        // mascot raises them, the modules' ones as a module's signals do.
        EventSource module;
        m.eventWeights().insert(QStringLiteral("player-playing"), 60); // the player's weight
        connect(&module, &EventSource::add, &m, &Animation::addEvent);
        connect(&module, &EventSource::remove, &m, &Animation::removeEvent);
        const QStringList events{"mousePress", "file-drop", "player-playing", "screenshot"};
        const QStringList expected{"drag", "drop", "music", "photo"};
        m.show();
        for (int i = 0; i < events.size(); ++i) {
            if (i < 2)
                m.addEvent(events.at(i));
            else
                emit module.add(events.at(i), true);
            QTRY_COMPARE(m.currentPackage() ? m.currentPackage()->getParam("name") : QString(),
                         expected.at(i));
            if (i < 2)
                m.removeEvent(events.at(i));
            else
                emit module.remove(events.at(i));
            QTRY_COMPARE(m.currentPackage() ? m.currentPackage()->getParam("name") : QString(),
                         QStringLiteral("calm"));
        }
    }

    void folderOthersCanChangeIsNotSearched()
    {
        const QString folder = newFolder();
        QVERIFY(
            addPackage(unique("pacA") + ".anim", {{"pacA.xml", packageXml("name=\"a\" idle=\"true\"", {})}}));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("findPackages.*can be changed by others"));
        Animation m(nullptr, nullptr, folder);
        QVERIFY(m.packages().isEmpty());
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }

    void askToFinishThenReplaceAtOnce_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("ask to finish") << false;
        QTest::newRow("replace at once") << true;
    }
    void askToFinishThenReplaceAtOnce()
    {
        QFETCH(bool, atOnce);
        newFolder();
        QVERIFY(addPackage(
            unique("pacA") + ".anim",
            {{"pacA.xml",
              packageXml("name=\"a\" idle=\"true\"",
                         animationXml("in", "enter=\"true\" duration=\"150\"", 2) +
                             animationXml("out", "exit=\"true\" start=\"x\" duration=\"30\"", 2))}}));
        QVERIFY(addPackage(
            unique("pacB") + ".anim",
            {{"pacB.xml",
              packageXml(QStringLiteral("name=\"b\" mousePress=\"true\"") + (atOnce ? " a=\"true\"" : ""),
                         animationXml("drag", "enter=\"true\" duration=\"60000\"", 1))}}));
        Animation m(nullptr, nullptr, _anim);
        m.show();
        AnimationPackage* a = packageNamed(m, "a");
        AnimationPackage* b = packageNamed(m, "b");
        QVERIFY(a && b);
        QCOMPARE(m.currentPackage(), a);
        QTRY_VERIFY(!m.currentFrame().isNull());
        m.addEvent(QStringLiteral("mousePress"));
        if (atOnce) {
            QCOMPARE(m.currentPackage(), b);
        } else {
            QCOMPARE(m.currentPackage(), a);
            QVERIFY(a->isFinishRequested());
            QTRY_COMPARE(m.currentPackage(), b);
            QCOMPARE(a->currentItem()->getParam("name"), QStringLiteral("out"));
        }
        QCOMPARE(b->currentItem()->getParam("name"), QStringLiteral("drag"));
    }

    void singleShotEventsDroppedAtPackageEnds()
    {
        newFolder();
        // A package that ends by itself quickly, again and again.
        QVERIFY(addPackage(
            unique("pacA") + ".anim",
            {{"pacA.xml",
              packageXml("name=\"a\" idle=\"true\" player-playing=\"true\"",
                         animationXml("in", "enter=\"true\" exit=\"true\" duration=\"40\"", 2))}}));
        Animation m(nullptr, nullptr, _anim);
        m.show(); // a hidden mascot plays nothing
        QSignalSpy passes(&m, &Animation::passDone);
        m.addEvent(QStringLiteral("zeta"), true);
        m.addEvent(QStringLiteral("beta"), true);
        m.addEvent(QStringLiteral("player-playing"), true);
        QCOMPARE(passes.count(), 3);
        // Adding an active event again, with another flag, changes nothing.
        m.addEvent(QStringLiteral("zeta"), false);
        m.removeEvent(QStringLiteral("nothing"));
        QCOMPARE(passes.count(), 3);
        QCOMPARE(m.singleShotEvents().value("zeta"), true);
        // One end drops one event the package gives no value for, in name order.
        QTRY_VERIFY(!m.events().contains("beta"));
        QVERIFY(m.events().contains("zeta"));
        QTRY_VERIFY(!m.events().contains("zeta"));
        // The package reacts to the player: that event stays.
        QSignalSpy more(&m, &Animation::passDone);
        QVERIFY(more.wait(5000));
        QVERIFY(m.events().contains("player-playing"));
        QVERIFY(m.events().contains("idle"));
    }

    void dragAndClick()
    {
        ScreenLayoutOverride screens({{QRect(0, 0, 1440, 900), QRect(0, 22, 1440, 878)}});
        newFolder();
        QVERIFY(addPackage(
            unique("pacA") + ".anim",
            {{"pacA.xml", packageXml("name=\"a\" idle=\"true\"",
                                     animationXml("in", "enter=\"true\" duration=\"60000\"", 1))}}));
        QVERIFY(addPackage(
            unique("pacB") + ".anim",
            {{"pacB.xml", packageXml("name=\"b\" mousePress=\"true\" a=\"true\"",
                                     animationXml("drag", "enter=\"true\" duration=\"60000\"", 1))}}));
        FakeModuleHost host;
        Animation m(&host, nullptr, _anim);
        m.move(400, 300);
        m.show();
        QSignalSpy activated(&m, &MascotBase::activated);
        QSignalSpy passes(&m, &Animation::passDone);

        // A click.
        QTest::mousePress(&m, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(&m, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(activated.count(), 1);

        // A drag of 3 pixels: the window follows, "mousePress" is raised and
        // the drag package replaces the idle one at once; the direct end of
        // the idle package runs its own pass inside the outer one.
        QTest::mousePress(&m, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(13, 10), QPointF(m.mapToGlobal(QPoint(13, 10))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m, &move);
        QVERIFY(m.events().contains("mousePress"));
        QCOMPARE(m.currentPackage()->getParam("name"), QStringLiteral("b"));
        QCOMPARE(passes.count(), 2);
        QCOMPARE(m.pos(), QPoint(403, 300));
        QTest::mouseRelease(&m, Qt::LeftButton, Qt::NoModifier, QPoint(13, 10));
        QVERIFY(!m.events().contains("mousePress"));
        QCOMPARE(activated.count(), 1);
        QCOMPARE(host.forced, QStringList{"animation/pos"});
        QCOMPARE(conf0->getPoint("animation", "pos"), QPoint(403, 300));

        // Equal manhattan lengths never start a drag.
        QTest::mousePress(&m, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
        QMouseEvent same(QEvent::MouseMove, QPointF(20, 10), QPointF(m.mapToGlobal(QPoint(20, 10))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m, &same);
        QCOMPARE(m.pos(), QPoint(403, 300));
        QTest::mouseRelease(&m, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        QCOMPARE(activated.count(), 2);
    }

    void verifyPosition_data()
    {
        QTest::addColumn<QString>("margins");
        QTest::addColumn<QPoint>("in");
        QTest::addColumn<QPoint>("out");
        QTest::newRow("default, past bottom right") << QString() << QPoint(2000, 1000) << QPoint(1194, 684);
        QTest::newRow("default, past top left") << QString() << QPoint(-500, -500) << QPoint(-128, -106);
        QTest::newRow("inside") << QString() << QPoint(300, 300) << QPoint(300, 300);
        QTest::newRow("one margin, past bottom right") << "5" << QPoint(2000, 1000) << QPoint(1184, 644);
        QTest::newRow("one margin, past top left") << "5" << QPoint(-500, -500) << QPoint(0, 27);
        QTest::newRow("tabs") << "-128\t-10 \t-40  -128" << QPoint(2000, 1000) << QPoint(1194, 684);
        QTest::newRow("second screen") << QString() << QPoint(2000, 500) << QPoint(2000, 500);
    }
    void verifyPosition()
    {
        QFETCH(QString, margins);
        QFETCH(QPoint, in);
        QFETCH(QPoint, out);
        QList<BDesktop::Screen> layout{{QRect(0, 0, 1440, 900), QRect(0, 22, 1440, 878)}};
        if (QByteArray(QTest::currentDataTag()) == "second screen")
            layout << BDesktop::Screen{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080)};
        ScreenLayoutOverride screens(layout);
        if (!margins.isNull())
            conf0->set("animation", "margins", margins);
        newFolder();
        Animation m(nullptr, nullptr, _anim);
        QCOMPARE(m.verifyPosition(in), out);
    }

    void defaultAndSavedPosition()
    {
        ScreenLayoutOverride screens({{QRect(0, 0, 1440, 900), QRect(0, 22, 1440, 878)}});
        newFolder();
        {
            Animation m(nullptr, nullptr, _anim);
            QCOMPARE(m.pos(), QPoint(1439 - 256, 899 - 256));
        }
        conf0->set("animation", "pos", QPoint(5000, 5000));
        Animation m(nullptr, nullptr, _anim);
        QCOMPARE(m.pos(), QPoint(1194, 684));
    }

    void drops()
    {
        newFolder();
        FakeModuleHost host;
        Animation m(&host, nullptr, _anim);
        m.show();
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m, &enter);
        QVERIFY(m.events().contains("file-over"));
        QDragLeaveEvent leave;
        QApplication::sendEvent(&m, &leave);
        QVERIFY(!m.events().contains("file-over"));

        QApplication::sendEvent(&m, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m, &drop);
        QVERIFY(m.events().contains("file-drop"));
        QCOMPARE(host.handed.last(), QStringLiteral("drop file:///tmp/a.txt file:///tmp/b.txt"));
        QTRY_VERIFY(!m.events().contains("file-drop") && !m.events().contains("file-over"));

        // A web link goes to the application but raises nothing; neither do
        // local files while nothing can be queued.
        auto web = std::make_unique<QMimeData>();
        web->setUrls({QUrl("https://example.org/x")});
        QDragEnterEvent webEnter(QPoint(10, 10), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m, &webEnter);
        QVERIFY(!m.events().contains("file-over"));
        host.queuing = false;
        QApplication::sendEvent(&m, &enter);
        QVERIFY(!m.events().contains("file-over"));
        QCOMPARE(host.handed.count(QStringLiteral("enter")), 4);
    }

    void statusLabels()
    {
        newFolder();
        Animation m(nullptr, nullptr, _anim);
        m.show();
        m.showModuleStatus(QStringLiteral("Sending 2 files"), QStringLiteral("uploader"));
        m.showModuleStatus(QString(), QStringLiteral("player"));
        ModuleStatusLabel* up = m.findChild<ModuleStatusLabel*>(QStringLiteral("uploaderAnimationStatus"));
        ModuleStatusLabel* player = m.findChild<ModuleStatusLabel*>(QStringLiteral("playerAnimationStatus"));
        QVERIFY(up && player);
        QVERIFY(up->isVisible());
        QVERIFY(!player->isVisible());
        QCOMPARE(up->text(), QStringLiteral("Sending 2 files"));
        QCOMPARE(up->size(), up->sizeHint());
        QCOMPARE(up->pos(), QPoint(0, 0));

        // The same status again: no resize.
        up->resize(5, 5);
        m.showModuleStatus(QStringLiteral("Sending 2 files"), QStringLiteral("uploader"));
        QCOMPARE(up->size(), QSize(5, 5));
        m.showModuleStatus(QStringLiteral("Playing"), QStringLiteral("player"));
        QVERIFY(player->isVisible());
        m.showModuleStatus(QString(), QStringLiteral("uploader"));
        QVERIFY(!up->isVisible());

        // Called outside a module window's signal, the one-argument slot does nothing.
        m.moduleStatusChanged(QStringLiteral("lost"));
        QCOMPARE(m.findChildren<ModuleStatusLabel*>().size(), 2);

        // Negative offsets count as none; properties reach the label.
        const QSize plain = up->sizeHint();
        up->setProperty("textOffset", QSize(-5, -5));
        QCOMPARE(up->sizeHint(), plain);
        up->setProperty("textOffset", QSize(3, 4));
        QCOMPARE(up->sizeHint(), plain + QSize(3, 4));
        up->setProperty("position", QSize(20, 30));
        QCOMPARE(up->pos(), QPoint(20, 30));
        QCOMPARE(up->property("textAlignment").toInt(), int(Qt::AlignLeft | Qt::AlignTop));
    }

    // What of the mascot could still wake the program: its running timers
    // and the time lines of its packages' items that play.
    static QStringList runningTimers(const Animation& m)
    {
        QStringList running;
        for (const QTimer* t : m.findChildren<QTimer*>()) {
            if (t->isActive())
                running << QStringLiteral("timer %1 ms").arg(t->interval());
        }
        for (AnimationPackage* p : m.packages()) {
            for (AnimationItem* item : p->items()) {
                if (item->timeLine() && item->timeLine()->state() == FrameTimeLine::Running)
                    running << p->getParam("name") + QLatin1Char('/') + item->getParam("name");
            }
        }
        return running;
    }

    void hiddenMascotRunsNoTimer()
    {
        newFolder();
        QVERIFY(
            addPackage(unique("pacA") + ".anim",
                       {{"pacA.xml", packageXml("name=\"a\" idle=\"true\"",
                                                animationXml("in", "enter=\"true\" duration=\"100\"", 2))}}));
        QVERIFY(addPackage(
            unique("pacB") + ".anim",
            {{"pacB.xml",
              packageXml("name=\"b\" screenshot=\"true\" a=\"true\"",
                         animationXml("flash", "enter=\"true\" exit=\"true\" duration=\"300\"", 1))}}));
        FrameCountingMascot m(nullptr, nullptr, _anim);
        // Made, not yet shown: nothing plays.
        QVERIFY2(runningTimers(m).isEmpty(), qPrintable(runningTimers(m).join(", ")));
        QCOMPARE(m.frames, 0);
        m.show();
        QCOMPARE(m.frames, 1); // the first frame at once
        QVERIFY(!runningTimers(m).isEmpty());
        QTRY_VERIFY(m.frames >= 3);

        m.hide();
        QVERIFY2(runningTimers(m).isEmpty(), qPrintable(runningTimers(m).join(", ")));
        // Events still choose the package; it waits to play.
        const int before = m.frames;
        m.addEvent(QStringLiteral("screenshot"), true);
        AnimationPackage* b = packageNamed(m, "b");
        QCOMPARE(m.currentPackage(), b);
        QVERIFY(b->currentItem() && b->currentItem()->isWaiting());
        QVERIFY2(runningTimers(m).isEmpty(), qPrintable(runningTimers(m).join(", ")));
        QCOMPARE(m.frames, before);

        // Shown again, it plays on at once; when it ends the idle package
        // comes back.
        m.show();
        QCOMPARE(m.frames, before + 1);
        QVERIFY(!b->currentItem()->isWaiting());
        QTRY_COMPARE(m.currentPackage(), packageNamed(m, "a"));
        QTRY_VERIFY(m.frames >= before + 3);
    }

    // Without a compositor the window shows only what its mask holds: the
    // opaque pixels of a decoded frame and the status labels, never the
    // bare (black) window, not even before the first frame.
    void noCompositorShowsOnlyWhatIsDrawn_data()
    {
        QTest::addColumn<bool>("decodable");
        QTest::addColumn<bool>("label");
        QTest::newRow("frames") << true << false;
        QTest::newRow("frames and a label") << true << true;
        QTest::newRow("frames that cannot be decoded") << false << false;
        QTest::newRow("only a label") << false << true;
    }
    void noCompositorShowsOnlyWhatIsDrawn()
    {
        QFETCH(bool, decodable);
        QFETCH(bool, label);
        NoCompositor wm;
        newFolder();
        // Frames that cannot be decoded: the package names pictures it lacks.
        const QByteArray frames = decodable ? animationXml("in", "enter=\"true\" duration=\"100\"", 2)
                                            : QByteArray("<animation name=\"in\"><conditions enter=\"true\"/>"
                                                         "<file>gone</file><file>lost</file></animation>");
        QVERIFY(addPackage(unique("pacA") + ".anim",
                           {{"pacA.xml", packageXml("name=\"a\" idle=\"true\"", frames)}}, QSize(256, 256)));
        Animation m(nullptr, nullptr, _anim);
        if (label)
            m.showModuleStatus(QStringLiteral("Sending 2 files"), QStringLiteral("uploader"));
        m.show();
        // Right after the show, before any event: the mask is in place.
        const QRegion mask = m.windowHandle()->mask();
        QVERIFY(!mask.isEmpty()); // an empty mask would show the whole window
        QCOMPARE(mask.contains(QPoint(230, 128)), decodable);
        QVERIFY(!mask.contains(QPoint(20, 128)));
        if (label) {
            ModuleStatusLabel* l = m.statusLabel(QStringLiteral("uploader"));
            QVERIFY(mask.intersects(l->geometry()));
        } else if (!decodable) {
            QVERIFY(!mask.intersects(m.rect()));
        }
    }

    // Without a compositor the window's shape follows each frame's outline,
    // and the window system is asked again only when the outline changed.
    void shapeFollowsTheOutline_data()
    {
        QTest::addColumn<QRegion>("first");
        QTest::addColumn<QRegion>("second");
        QTest::addColumn<bool>("samePicture");
        const QRegion body(40, 60, 120, 150);
        const QRegion lShape = QRegion(40, 60, 60, 150) + QRegion(40, 150, 120, 60);
        QTest::newRow("same picture again") << body << body << true;
        QTest::newRow("same outline, other colour") << body << body << false;
        QTest::newRow("outline grows") << body << body + QRegion(160, 100, 20, 20) << false;
        QTest::newRow("outline shrinks") << body << QRegion(40, 80, 120, 130) << false;
        QTest::newRow("outline moves") << body << body.translated(2, 0) << false;
        QTest::newRow("other outline, same bounds") << body << lShape << false;
    }
    void shapeFollowsTheOutline()
    {
        QFETCH(QRegion, first);
        QFETCH(QRegion, second);
        QFETCH(bool, samePicture);
        NoCompositor wm;
        newFolder(); // no package: frames are handed to the window here
        const auto picture = [](const QRegion& opaque, const QColor& colour) {
            QImage image(Animation::animSize, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            for (const QRect& r : opaque)
                painter.fillRect(r, colour);
            return QPixmap::fromImage(image);
        };
        ShapeRecordingMascot m(nullptr, nullptr, _anim);
        m.show();
        const QPixmap one = picture(first, Qt::green);
        m.showAnim(one, nullptr);
        QCOMPARE(m.windowHandle()->mask(), first);
        const int sets = m.shapes.size();
        QCOMPARE(m.shapes.last(), first);

        m.showAnim(samePicture ? one : picture(second, Qt::blue), nullptr);
        QCOMPARE(m.windowHandle()->mask(), second);
        QCOMPARE(m.windowShape(), second);
        QCOMPARE(m.shapes.size(), first == second ? sets : sets + 1);

        // A new native window gets the shape again.
        const WId window = m.internalWinId();
        const int before = m.shapes.size();
        m.hide();
        m.destroy();
        m.show();
        QVERIFY(m.internalWinId() != window);
        QCOMPARE(m.shapes.size(), before + 1);
        QCOMPARE(m.shapes.last(), second);
    }

    // The compositing manager ends or starts while the mascot plays: the
    // window changes at once between the translucent square and the shape
    // of what it shows, both ways, without waiting for a choice pass (an
    // idle mascot runs none; a stale square would stay opaque black).
    void followsTheCompositingManager_data()
    {
        QTest::addColumn<bool>("startComposited");
        QTest::newRow("compositor ends, then starts again") << true;
        QTest::newRow("compositor starts, then ends") << false;
    }
    void followsTheCompositingManager()
    {
        QFETCH(bool, startComposited);
        SwitchableCompositor wm(startComposited);
        newFolder();
        QVERIFY(addIdlePackage());
        Animation m(nullptr, nullptr, _anim);
        m.show();
        QTRY_VERIFY(!m.currentFrame().isNull());
        // The frame's left half is clear, its right half opaque.
        const auto shown = [&m](bool composited) {
            const QRegion mask = m.windowHandle()->mask();
            return composited ? mask == QRegion(m.rect())
                              : mask.contains(QPoint(230, 128)) && !mask.contains(QPoint(20, 128));
        };
        QVERIFY(shown(startComposited));
        QSignalSpy passes(&m, &Animation::passDone);
        for (const bool composited : {!startComposited, startComposited}) {
            wm.setComposited(composited);
            QVERIFY2(shown(composited), composited ? "composited" : "not composited");
        }
        QCOMPARE(passes.count(), 0);
    }

    void statusLabelsStandAtTheFigure()
    {
        newFolder();
        Animation m(nullptr, nullptr, _anim);
        m.show();
        m.setProperty("statusLabelsAnchor", QSize(128, 98));
        m.showModuleStatus(QStringLiteral("Sending 2 files"), QStringLiteral("uploader"));
        m.showModuleStatus(QStringLiteral("Playing"), QStringLiteral("player"));
        ModuleStatusLabel* up = m.statusLabel(QStringLiteral("uploader"));
        ModuleStatusLabel* player = m.statusLabel(QStringLiteral("player"));
        QVERIFY(up && player);
        auto centred = [](ModuleStatusLabel* l) { return qAbs(l->x() + l->width() / 2 - 128) <= 1; };
        // One column on the anchor, the first module on top.
        QCOMPARE(player->geometry().bottom() + 1, 98);
        QCOMPARE(up->geometry().bottom() + 1, player->y() - 2);
        QVERIFY(centred(up) && centred(player));
        // A hidden label leaves no gap.
        m.showModuleStatus(QString(), QStringLiteral("player"));
        QCOMPARE(up->geometry().bottom() + 1, 98);

        // A long status stays inside the window, elided, whole in its tool tip.
        const QString longText = QStringLiteral("Downloading ") + QString(80, QLatin1Char('x')) + ".iso";
        m.showModuleStatus(longText, QStringLiteral("uploader"));
        QVERIFY(up->x() >= 0 && up->geometry().right() < m.width());
        QVERIFY(up->width() <= m.width() - 8);
        QVERIFY(up->shownText().endsWith(QChar(0x2026)));
        QVERIFY(up->shownText().startsWith(QStringLiteral("Downloading x")));
        QCOMPARE(up->toolTip(), longText);
        m.showModuleStatus(QStringLiteral("Sending 2 files"), QStringLiteral("uploader"));
        QCOMPARE(up->shownText(), QStringLiteral("Sending 2 files"));
        QVERIFY(up->toolTip().isEmpty());
    }

    void maskFromFrameAlpha()
    {
        newFolder();
        QVERIFY(addIdlePackage());
        conf0->set("animation", "force-window-mask", true);
        Animation m(nullptr, nullptr, _anim);
        m.show();
        QTRY_VERIFY(!m.currentFrame().isNull());
        // The frame's left half is clear, its right half opaque.
        QVERIFY(!m.windowHandle()->mask().contains(QPoint(20, 128)));
        QVERIFY(m.windowHandle()->mask().contains(QPoint(230, 128)));
        conf0->set("animation", "force-window-mask", false);
        m.updateMask(true);
        QVERIFY(m.windowHandle()->mask().contains(QPoint(20, 128)));
    }
};

QTEST_MAIN(TestMascotWindow)
#include "tst_mascotwindow.moc"
