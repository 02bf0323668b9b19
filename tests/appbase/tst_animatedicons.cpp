// Animated icons: still pictures with name fall-back, animations and
// sequences from the skin's definition files, the playback rules (interrupt,
// pending, loops) and the skin-change reset. Uses the suites' test skin.
// vk-test-labels: gui
#include "../toolkit/testskin.h"
#include "animatediconcontroller.h"
#include "itools.h"

#include <QApplication>
#include <QPointer>
#include <QTimeLine>
#include <QtTest>

// Receives what the controller delivers, as an image button does.
class Target : public QObject
{
    Q_OBJECT
public:
    QList<QImage> got;
public slots:
    void setPixmap(const QPixmap& pm) { got << pm.toImage(); }
};

namespace {

using TestSkin::disabledPicture;
using TestSkin::picture;

AnimatedIconController* ctl()
{
    return AnimatedIconController::instance();
}

} // namespace

class TestAnimatedIcons : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void stillFallback_data();
    void stillFallback();
    void stillScaledToSize();
    void definitionRules();
    void unusableAnimations();
    void closestKey_data();
    void closestKey();
    void firstFrameAtOnce();
    void framesPlayInTime();
    void pendingWhileNotInterruptible();
    void interruptibleSwitchesAtOnce();
    void pendingStartsAtEndOfPass();
    void loopsEndPlayback();
    void endlessRepeats();
    void stillEndsPlayback();
    void missingAnimationStopsSequence();
    void selfNamingSequenceDoesNotBlock();
    void targetDestroyedEndsPlayback();
    void skinChangeForgetsEverything();
    void disabledRenderingCached();
};

void TestAnimatedIcons::init()
{
    QVERIFY2(TestSkin::load(), qPrintable(TestSkin::path()));
    AnimatedIconController::addDefinitionFile("anim-b.ini");
    AnimatedIconController::addDefinitionFile("anim-a.ini");
}

void TestAnimatedIcons::stillFallback_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // "" nothing, "-x" x rendered disabled
    // clang-format off
    QTest::newRow("exact") << "close" << "close";
    QTest::newRow("exact state") << "close.hover" << "close.hover";
    // Shorter forms drop the last part: close.on.hover, close.on, close.
    QTest::newRow("checked hover falls back") << "close.on.hover" << "close";
    QTest::newRow("checked falls back") << "close.on" << "close";
    QTest::newRow("disabled rendered") << "close.disabled" << "-close";
    QTest::newRow("checked disabled rendered") << "close.on.disabled" << "-close";
    QTest::newRow("combination present") << "btn.on.hover" << "btn.on.hover";
    QTest::newRow("longer combination") << "btn.on.hover.focus.inactive" << "btn.on.hover";
    QTest::newRow("in a folder") << "spin/a3" << "spin/a3";
    QTest::newRow("folder, shorter form") << "spin/a3.hover" << "spin/a3";
    QTest::newRow("no such picture") << "nosuch.hover" << "";
    QTest::newRow("no such folder") << "nofolder/close" << "";
    QTest::newRow("folder without the file") << "spin/close" << "";
    QTest::newRow("empty name") << "" << "";
    // clang-format on
}

void TestAnimatedIcons::stillFallback()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    Target t;
    const bool found = AnimatedIconController::play(name, &t);
    QCOMPARE(found, !shown.isEmpty());
    if (shown.isEmpty()) {
        QVERIFY(t.got.isEmpty());
        return;
    }
    QCOMPARE(t.got.size(), 1);
    const QImage expected = shown.startsWith('-') ? disabledPicture(shown.mid(1)) : picture(shown);
    QVERIFY(!expected.isNull());
    QCOMPARE(t.got.first(), expected);
    QVERIFY(!ctl()->playback(&t));
}

void TestAnimatedIcons::stillScaledToSize()
{
    Target t;
    QVERIFY(AnimatedIconController::play("close", &t, QSize(8, 6)));
    QCOMPARE(t.got.first().size(), QSize(8, 6));
}

void TestAnimatedIcons::definitionRules()
{
    // A sequence section wins over an animation of the same name.
    AnimatedIconSequence* both = ctl()->sequence("both");
    QVERIFY(both);
    QCOMPARE(both->animCount(), 1);
    QCOMPARE(both->animName(0), QStringLiteral("spin"));
    // An animation alone plays as a one-animation sequence, mode inherit.
    AnimatedIconSequence* blink = ctl()->sequence("blink");
    QVERIFY(blink);
    QCOMPARE(blink->animName(0), QStringLiteral("blink"));
    QCOMPARE(blink->interruptMode(), AnimatedIconSequence::Inherit);
    QCOMPARE(blink->animName(5), QString());
    // Modes read from the sections.
    QCOMPARE(ctl()->sequence("intro")->interruptMode(), AnimatedIconSequence::Inherit);
    QCOMPARE(ctl()->sequence("gap")->interruptMode(), AnimatedIconSequence::Interruptible);
    QCOMPARE(ctl()->sequence("hold")->interruptMode(), AnimatedIconSequence::NotInterruptible);
    // Of two files, the later by name gives animations, the earlier sequences.
    QCOMPARE(ctl()->animationData("over")->duration(), 222);
    QCOMPARE(ctl()->sequence("first")->animName(0), QStringLiteral("blink"));
    // What an animation section holds.
    AnimatedIconData* spin = ctl()->animationData("spin");
    QVERIFY(spin);
    QCOMPARE(spin->duration(), 400);
    QCOMPARE(spin->frameCount(), 4);
    QCOMPARE(spin->interruptMode(), AnimatedIconData::NotInterruptible);
    QCOMPARE(spin->sizeKeys(), (QList<qint64>{AnimatedIconData::sizeToKey(QSize(16, 16)),
                                              AnimatedIconData::sizeToKey(QSize(32, 32))}));
    QCOMPARE(ctl()->animationData("blink")->interruptMode(), AnimatedIconData::Interruptible);
    QCOMPARE(spin->frame(2, QSize(16, 16)).toImage(), picture("spin/a3"));
    QCOMPARE(spin->frame(2, QSize(30, 30)).toImage(), picture("spin/b3"));
    QVERIFY(spin->frame(4, QSize(16, 16)).isNull());
    QVERIFY(spin->frame(-1, QSize(16, 16)).isNull());
    QVERIFY(!ctl()->sequence("nosuch"));
}

void TestAnimatedIcons::unusableAnimations()
{
    // A missing frame picture or a frame of a size the first frame lacks:
    // no animation, and the name has nothing to play.
    QVERIFY(!ctl()->animationData("badsize"));
    QVERIFY(!ctl()->animationData("broken"));
    // A pass of no time cannot play either.
    QVERIFY(!ctl()->animationData("zero"));
    Target t;
    QVERIFY(!AnimatedIconController::play("zero", &t));
    QVERIFY(!AnimatedIconController::play("broken", &t));
    QVERIFY(t.got.isEmpty());
    // A section without frames is an animation that shows nothing.
    AnimatedIconData* empty = ctl()->animationData("empty");
    QVERIFY(empty);
    QCOMPARE(empty->frameCount(), 0);
    QVERIFY(empty->frame(0, QSize(16, 16)).isNull());
    QCOMPARE(empty->closestKey(QSize(16, 16)), qint64(0));
    QVERIFY(AnimatedIconController::play("empty", &t));
    QVERIFY(t.got.isEmpty());
}

void TestAnimatedIcons::closestKey_data()
{
    QTest::addColumn<QString>("anim");
    QTest::addColumn<QSize>("request");
    QTest::addColumn<QSize>("chosen");
    QTest::newRow("30 of 16 and 32") << "sizes" << QSize(30, 30) << QSize(32, 32);
    QTest::newRow("equal distance: larger") << "sizes2" << QSize(30, 30) << QSize(36, 36);
    QTest::newRow("exact") << "sizes" << QSize(16, 16) << QSize(16, 16);
    QTest::newRow("invalid: smallest") << "sizes2" << QSize(-1, -1) << QSize(24, 24);
    QTest::newRow("too far: none") << "sizes" << QSize(200000, 5) << QSize(0, 0);
}

void TestAnimatedIcons::closestKey()
{
    QFETCH(QString, anim);
    QFETCH(QSize, request);
    QFETCH(QSize, chosen);
    AnimatedIconData* d = ctl()->animationData(anim);
    QVERIFY(d);
    QCOMPARE(d->closestKey(request), AnimatedIconData::sizeToKey(chosen));
}

void TestAnimatedIcons::firstFrameAtOnce()
{
    Target small, large;
    QVERIFY(AnimatedIconController::play("spin", &small));
    QVERIFY(AnimatedIconController::play("spin.hover", &large, QSize(32, 32)));
    QCOMPARE(small.got.size(), 1);
    QCOMPARE(small.got.first(), picture("spin/a1"));
    QCOMPARE(large.got.first(), picture("spin/b1"));
    // A size no picture has: the closest one, scaled.
    Target odd;
    QVERIFY(AnimatedIconController::play("spin", &odd, QSize(20, 20)));
    QCOMPARE(odd.got.first().size(), QSize(20, 20));
}

void TestAnimatedIcons::framesPlayInTime()
{
    Target t;
    QVERIFY(AnimatedIconController::play("spin", &t));
    // 400 ms for four frames: each shows; wait for the events, not a time.
    const QImage last = picture("spin/a4");
    QTRY_VERIFY_WITH_TIMEOUT(t.got.contains(last), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(t.got.count(picture("spin/a1")) >= 2, 20000);
}

void TestAnimatedIcons::pendingWhileNotInterruptible()
{
    Target t;
    QVERIFY(ctl()->play("hold", &t, 0, QSize(-1, -1)));
    AnimatedIconPlayback* pb = ctl()->playback(&t);
    QVERIFY(pb);
    QCOMPARE(pb->currentSequence()->name(), QStringLiteral("hold"));
    QVERIFY(ctl()->play("blink", &t, 0, QSize(-1, -1)));
    QCOMPARE(pb->currentSequence()->name(), QStringLiteral("hold"));
    QCOMPARE(pb->pendingSequence()->name(), QStringLiteral("blink"));
    // A second request replaces the waiting one.
    QVERIFY(ctl()->play("spin", &t, 0, QSize(-1, -1)));
    QCOMPARE(pb->pendingSequence()->name(), QStringLiteral("spin"));
    // Asking for what plays drops the waiting request.
    QVERIFY(ctl()->play("hold", &t, 0, QSize(-1, -1)));
    QVERIFY(!pb->pendingSequence());
    QCOMPARE(pb->currentSequence()->name(), QStringLiteral("hold"));
}

void TestAnimatedIcons::interruptibleSwitchesAtOnce()
{
    Target t;
    // Mode 1: always interruptible.
    QVERIFY(ctl()->play("gap", &t, 0, QSize(-1, -1)));
    AnimatedIconPlayback* pb = ctl()->playback(&t);
    QVERIFY(ctl()->play("hold", &t, 0, QSize(-1, -1)));
    QCOMPARE(pb->currentSequence()->name(), QStringLiteral("hold"));
    QVERIFY(!pb->pendingSequence());
    // Inherit while an interruptible animation plays.
    Target u;
    QVERIFY(ctl()->play("intro", &u, 0, QSize(-1, -1)));
    AnimatedIconPlayback* pu = ctl()->playback(&u);
    QCOMPARE(pu->currentSequence()->name(), QStringLiteral("intro"));
    QVERIFY(pu->canInterrupt(pu->currentSequence(), ctl()->animationData("blink")));
    QVERIFY(!pu->canInterrupt(pu->currentSequence(), ctl()->animationData("spin")));
    QVERIFY(ctl()->play("spin", &u, 0, QSize(-1, -1)));
    QCOMPARE(pu->currentSequence()->name(), QStringLiteral("spin"));
}

void TestAnimatedIcons::pendingStartsAtEndOfPass()
{
    Target t;
    QVERIFY(ctl()->play("first", &t, 0, QSize(-1, -1))); // blink, mode 0
    AnimatedIconPlayback* pb = ctl()->playback(&t);
    QVERIFY(ctl()->play("spin", &t, 0, QSize(32, 32)));
    QCOMPARE(pb->pendingSequence()->name(), QStringLiteral("spin"));
    t.got.clear();
    // The 200 ms pass ends on its own; then the waiting request plays.
    QTRY_VERIFY_WITH_TIMEOUT(pb->currentSequence() && pb->currentSequence()->name() == "spin", 20000);
    QVERIFY(!pb->pendingSequence());
    QVERIFY(t.got.contains(picture("spin/b1")));
}

void TestAnimatedIcons::loopsEndPlayback()
{
    Target t;
    QVERIFY(ctl()->play("blink", &t, 2, QSize(-1, -1)));
    QPointer<AnimatedIconPlayback> pb = ctl()->playback(&t);
    QVERIFY(pb);
    pb->timeLine()->stop();
    pb->finished(); // first pass done, one left
    QCOMPARE(pb->loopsLeft(), 1);
    QVERIFY(pb->currentSequence());
    pb->timeLine()->stop();
    pb->finished(); // second pass done
    QVERIFY(!ctl()->playback(&t));
    QTRY_VERIFY(pb.isNull());
}

void TestAnimatedIcons::endlessRepeats()
{
    Target t;
    QVERIFY(ctl()->play("intro", &t, 0, QSize(-1, -1)));
    AnimatedIconPlayback* pb = ctl()->playback(&t);
    for (int i = 0; i < 6; ++i) {
        pb->timeLine()->stop();
        pb->finished();
    }
    // Six passes of a two-animation sequence: back at its first.
    QCOMPARE(ctl()->playback(&t), pb);
    QCOMPARE(pb->animationIndex(), 0);
    QCOMPARE(pb->currentSequence()->name(), QStringLiteral("intro"));
}

void TestAnimatedIcons::stillEndsPlayback()
{
    // A looping animation followed by a still picture: no later frame may
    // paint over the still, and the playback is let go.
    Target t;
    QVERIFY(AnimatedIconController::play("spin", &t));
    QPointer<AnimatedIconPlayback> pb = ctl()->playback(&t);
    QVERIFY(pb);
    QTimeLine* line = pb->timeLine();
    QVERIFY(AnimatedIconController::play("close", &t));
    QCOMPARE(t.got.last(), picture("close"));
    QVERIFY(!ctl()->playback(&t));
    if (pb) {
        QCOMPARE(line->state(), QTimeLine::NotRunning);
        QVERIFY(!pb->currentSequence());
        pb->frameChanged(1);
        QCOMPARE(t.got.last(), picture("close"));
    }
    QTRY_VERIFY(pb.isNull());
    // A non-interruptible one and a waiting request end the same way.
    Target u;
    QVERIFY(ctl()->play("hold", &u, 0, QSize(-1, -1)));
    QVERIFY(ctl()->play("blink", &u, 0, QSize(-1, -1)));
    QVERIFY(ctl()->playback(&u)->pendingSequence());
    QVERIFY(AnimatedIconController::play("close", &u));
    QCOMPARE(u.got.last(), picture("close"));
    QVERIFY(!ctl()->playback(&u));
    // An animation asked for again after the still plays from its start.
    QVERIFY(AnimatedIconController::play("spin", &t));
    QCOMPARE(t.got.last(), picture("spin/a1"));
    QVERIFY(ctl()->playback(&t));
}

void TestAnimatedIcons::missingAnimationStopsSequence()
{
    Target t;
    QVERIFY(ctl()->play("gap", &t, 0, QSize(-1, -1))); // blink, nosuch, spin
    AnimatedIconPlayback* pb = ctl()->playback(&t);
    pb->timeLine()->stop();
    pb->finished();
    const int seen = t.got.size();
    QCOMPARE(pb->timeLine()->state(), QTimeLine::NotRunning);
    QCOMPARE(t.got.size(), seen);
    QCOMPARE(ctl()->playback(&t), pb);
}

void TestAnimatedIcons::selfNamingSequenceDoesNotBlock()
{
    // "self" names only itself and no animation has that name: it finds a
    // sequence, shows nothing, and does not hold later requests back.
    Target t;
    QVERIFY(ctl()->play("self", &t, 0, QSize(-1, -1)));
    QVERIFY(t.got.isEmpty());
    QVERIFY(ctl()->play("blink", &t, 0, QSize(-1, -1)));
    QCOMPARE(ctl()->playback(&t)->currentSequence()->name(), QStringLiteral("blink"));
    QCOMPARE(t.got.size(), 1);
}

void TestAnimatedIcons::targetDestroyedEndsPlayback()
{
    auto* t = new Target;
    QVERIFY(AnimatedIconController::play("spin", t));
    QPointer<AnimatedIconPlayback> pb = ctl()->playback(t);
    const int before = ctl()->playbackCount();
    delete t;
    QCOMPARE(ctl()->playbackCount(), before - 1);
    QTRY_VERIFY(pb.isNull());
}

void TestAnimatedIcons::skinChangeForgetsEverything()
{
    Target t;
    QVERIFY(AnimatedIconController::play("spin", &t));
    QVERIFY(ctl()->cachedAnimationCount() > 0);
    QVERIFY(TestSkin::load());
    QCOMPARE(ctl()->playbackCount(), 0);
    QCOMPARE(ctl()->cachedAnimationCount(), 0);
    QVERIFY(ctl()->definitionFileNames().isEmpty());
    QVERIFY(ctl()->skinFileList().value("spin").contains("a1.png"));
    // Until registered again, only still pictures answer.
    QVERIFY(!ctl()->sequence("spin"));
    t.got.clear();
    QVERIFY(!AnimatedIconController::play("spin", &t));
    AnimatedIconController::addDefinitionFile("anim-a.ini");
    AnimatedIconController::addDefinitionFile("anim-a.ini");
    QCOMPARE(ctl()->definitionFileNames(), QStringList{"anim-a.ini"});
    QVERIFY(AnimatedIconController::play("spin", &t));
}

void TestAnimatedIcons::disabledRenderingCached()
{
    const QPixmap pm = load_pixmap("close", QString(), false);
    const QPixmap a = AnimatedIconController::generatedIconPixmap(QIcon::Disabled, "disabled", pm, "close");
    const QPixmap b = AnimatedIconController::generatedIconPixmap(QIcon::Disabled, "disabled", pm, "close");
    QCOMPARE(a.cacheKey(), b.cacheKey());
    QPixmap cached;
    QVERIFY(QPixmapCache::find("@AnimatedIconController:disabled-close", &cached));
    QCOMPARE(cached.cacheKey(), a.cacheKey());
    QVERIFY(a.toImage() != pm.toImage());
}

QTEST_MAIN(TestAnimatedIcons)
#include "tst_animatedicons.moc"
