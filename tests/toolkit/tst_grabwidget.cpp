// Shortcut capture: the symbol text form, strong and normal keys, modifiers
// held alone, Escape, the Meta rules, one combination per field, defaults.
// vk-test-labels: gui
#include "grabwidget.h"
#include "ibutton.h"
#include "testskin.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Sent as events: the test library's key helpers know no media keys.
void keyEvent(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The event lives on the stack and is sent synchronously, so the widget has handled it by the
    // time this returns and a test can check the result at once without running the event loop.
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(w, &e);
}

void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    keyEvent(w, QEvent::KeyPress, key, mods);
}

// A release can carry modifiers. modifiersAlone uses this to release Alt with AltModifier still
// set, the way a real key-up reports it.
void release(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    keyEvent(w, QEvent::KeyRelease, key, mods);
}

} // namespace

// Each slot builds its own buttons and fields. The GrabWidget registry _globalShortcuts is static,
// though, so widgets alive at the same moment see each other.
class TestGrabWidget : public QObject
{
    Q_OBJECT

    // A capturing button in an active window.
    void capture(GrabButton& b)
    {
        // The order matters: focus only sticks in an active window, and the last check confirms
        // that taking focus started the capture, because the button then shows its prompt.
        b.show();
        b.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&b));
        b.setFocus();
        QTRY_VERIFY(b.hasFocus());
        QCOMPARE(b.text(), b.promptText());
    }

private slots:
    // QTest skips every slot when initTestCase fails, so a skin that won't load stops the run
    // before any widget test.
    void initTestCase() { QVERIFY(TestSkin::load()); }

    void symbolText_data()
    {
        QTest::addColumn<BKeySequence>("seq");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("meta") << BKeySequence(Qt::MetaModifier | Qt::Key_K) << QString::fromUtf8("\u2303K");
        QTest::newRow("alt") << BKeySequence(Qt::AltModifier | Qt::Key_K) << QString::fromUtf8("\u2325K");
        QTest::newRow("shift") << BKeySequence(Qt::ShiftModifier | Qt::Key_K) << QString::fromUtf8("\u21e7K");
        QTest::newRow("control") << BKeySequence(Qt::ControlModifier | Qt::Key_K) << QString::fromUtf8("\u2318K");
        // The OR order of the flags doesn't matter. Compared with the single-modifier rows, the
        // glyphs always come out as Meta, Alt, Shift, Control, with one more glyph first for the
        // group-switch modifier.
        QTest::newRow("all in order") << BKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier | Qt::GroupSwitchModifier | Qt::Key_K) << QString::fromUtf8("\u238b\u2303\u2325\u21e7\u2318K");
        QTest::newRow("empty") << BKeySequence() << QString("None");
        QTest::newRow("unknown") << BKeySequence(Qt::Key_unknown) << QString("???");
        // A second key is joined with ", " and has no modifier of its own, so its text is just
        // "B".
        QTest::newRow("two keys") << BKeySequence(Qt::ControlModifier | Qt::Key_A, Qt::Key_B) << QString::fromUtf8("\u2318A, B");
        QTest::newRow("strong key") << BKeySequence(Qt::Key_F5) << QString("F5");
        // clang-format on
    }
    void symbolText()
    {
        QFETCH(BKeySequence, seq);
        QFETCH(QString, text);
        QCOMPARE(seq.toString(BKeySequence::SymbolText), text);
    }

    // A shortcut field shows the desktop's own words, never the symbols of
    // another platform.
    void shownText_data()
    {
        QTest::addColumn<BKeySequence>("seq");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("control") << BKeySequence(Qt::ControlModifier | Qt::Key_P) << QString("Ctrl+P");
        QTest::newRow("alt shift right") << BKeySequence(Qt::AltModifier | Qt::ShiftModifier | Qt::Key_Right) << QString("Alt+Shift+Right");
        // Modifiers with no key end in a trailing "+". keys and modifiersAlone expect this form on
        // the button while modifiers are held during capture.
        QTest::newRow("modifiers held") << BKeySequence(Qt::ControlModifier | Qt::ShiftModifier) << QString("Ctrl+Shift+");
        QTest::newRow("strong key") << BKeySequence(Qt::Key_F5) << QString("F5");
        QTest::newRow("two keys") << BKeySequence(Qt::ControlModifier | Qt::Key_A, Qt::Key_B) << QString("Ctrl+A, B");
        QTest::newRow("empty") << BKeySequence() << QString("None");
        // clang-format on
    }
    void shownText()
    {
        QFETCH(BKeySequence, seq);
        QFETCH(QString, text);
        QCOMPARE(seq.toString(BKeySequence::ShownText), text);
        // Besides the exact text, the shown form must contain none of the four modifier glyphs
        // that symbolText expects, whatever the sequence.
        const QString shown = seq.toString(BKeySequence::ShownText);
        for (const char* glyph : {"\u2318", "\u2325", "\u21e7", "\u2303"})
            QVERIFY2(!shown.contains(QString::fromUtf8(glyph)), qPrintable(shown));
        GrabButton b;
        b.setKeySequence(seq);
        // Only a nonempty sequence must appear on the button as the same text; the empty row is
        // not compared against the button.
        if (!seq.isEmpty())
            QCOMPARE(b.text(), text);
    }

    void otherFormatsPassThrough()
    {
        const BKeySequence s(Qt::ControlModifier | Qt::Key_K);
        // The portable form is handed to QKeySequence through the conversion from BKeySequence, so
        // both must give identical text.
        QCOMPARE(s.toString(BKeySequence::PortableText),
                 QKeySequence(s).toString(QKeySequence::PortableText));
        // The portable text reads back into the same sequence.
        QCOMPARE(BKeySequence(QKeySequence::fromString(s.toString(BKeySequence::PortableText))), s);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("accepted");
        // clang-format off
        QTest::newRow("F5 alone") << int(Qt::Key_F5) << 0 << true;
        QTest::newRow("volume up alone") << int(Qt::Key_VolumeUp) << 0 << true;
        QTest::newRow("media play alone") << int(Qt::Key_MediaPlay) << 0 << true;
        QTest::newRow("A alone") << int(Qt::Key_A) << 0 << false;
        QTest::newRow("shift A") << int(Qt::Key_A) << int(Qt::ShiftModifier) << false;
        QTest::newRow("command A") << int(Qt::Key_A) << int(Qt::ControlModifier) << true;
        QTest::newRow("option Left") << int(Qt::Key_Left) << int(Qt::AltModifier) << true;
        QTest::newRow("media pause alone") << int(Qt::Key_MediaPause) << 0 << false;
        QTest::newRow("toggle play alone") << int(Qt::Key_MediaTogglePlayPause) << 0 << false;
        // Outside both key classes: never a shortcut, even with a modifier.
        QTest::newRow("command toggle play") << int(Qt::Key_MediaTogglePlayPause) << int(Qt::ControlModifier) << false;
        // Tab counts as outside both classes, so Control doesn't make it a shortcut.
        QTest::newRow("tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << false;
        // clang-format on
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, accepted);
        GrabButton b;
        QSignalSpy changed(&b, &GrabButton::keySequenceChanged);
        QSignalSpy finished(&b, &GrabButton::grabFinished);
        capture(b);
        press(&b, key, Qt::KeyboardModifiers(mods));
        if (accepted) {
            // An accepted press stores key | mods: for "command A" that is
            // BKeySequence(Qt::ControlModifier | Qt::Key_A). It emits one change and one
            // grabFinished, drops focus, and the button shows the shown form.
            QCOMPARE(b.keySequence(), BKeySequence(key | mods));
            QCOMPARE(changed.count(), 1);
            QVERIFY(!b.hasFocus());
            QCOMPARE(finished.count(), 1);
            QCOMPARE(b.text(), b.keySequence().toString(BKeySequence::ShownText));
        } else {
            // A refused press stores nothing and keeps focus, so capture goes on with the next
            // key.
            QVERIFY(b.keySequence().isEmpty());
            QVERIFY(b.hasFocus());
            // A key outside both classes shows the modifiers held; any
            // other refused press says the shortcut is wrong.
            const bool neither =
                key == Qt::Key_Tab || key == Qt::Key_MediaTogglePlayPause || key == Qt::Key_MediaPause;
            // Only the "command toggle play" and "tab" rows reach the first branch. There the
            // button shows BKeySequence(mods) in the shown form. "media pause alone" has mods 0,
            // so it lands on the error text.
            if (neither && mods)
                QCOMPARE(b.text(), BKeySequence(mods).toString(BKeySequence::ShownText));
            else
                QCOMPARE(b.text(), b.errorText());
        }
    }

    void modifiersAlone()
    {
        GrabButton b;
        capture(b);
        // The press of the modifier key itself carries no modifier flag, yet the button already
        // shows "Alt+".
        press(&b, Qt::Key_Alt, Qt::NoModifier);
        QCOMPARE(b.text(), QStringLiteral("Alt+"));
        // Releasing the only modifier goes back to the prompt with nothing stored and focus kept,
        // so capture is still running.
        release(&b, Qt::Key_Alt, Qt::AltModifier);
        QCOMPARE(b.text(), b.promptText());
        QVERIFY(b.keySequence().isEmpty());
        QVERIFY(b.hasFocus());
    }

    void escapeEndsWithoutChange()
    {
        GrabButton b;
        b.setKeySequence(BKeySequence(Qt::Key_F2));
        QSignalSpy changed(&b, &GrabButton::keySequenceChanged);
        QSignalSpy finished(&b, &GrabButton::grabFinished);
        capture(b);
        // Escape ends the capture: focus goes, F2 stays, no change is signalled, but grabFinished
        // still fires once and the text returns to "F2".
        press(&b, Qt::Key_Escape);
        QVERIFY(!b.hasFocus());
        QCOMPARE(b.keySequence(), BKeySequence(Qt::Key_F2));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(b.text(), QString("F2"));
    }

    void metaDroppedWithOptionShift()
    {
        GrabButton b;
        capture(b);
        press(&b, Qt::Key_K, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
        // With Alt and Shift held, Meta is dropped from the stored combination while the other two
        // modifiers stay.
        QCOMPARE(b.keySequence(), BKeySequence(Qt::AltModifier | Qt::ShiftModifier | Qt::Key_K));
    }

    void spaceDoesNotClick()
    {
        GrabButton b;
        QSignalSpy clicked(&b, &QPushButton::clicked);
        capture(b);
        press(&b, Qt::Key_Space);
        release(&b, Qt::Key_Space);
        // The capture takes the Space press, so the QPushButton base never emits clicked.
        QCOMPARE(clicked.count(), 0);
    }

    void oneFieldPerCombination()
    {
        GrabWidget a(BKeySequence(Qt::Key_F1));
        // When the current sequence equals the default, as F2 here, the default button is
        // disabled.
        GrabWidget b(BKeySequence(Qt::Key_F2), BKeySequence(Qt::Key_F2));
        QVERIFY(GrabWidget::_globalShortcuts.contains(&a));
        QSignalSpy aChanged(a.grabButton(), &GrabButton::keySequenceChanged);
        QVERIFY(!b.defaultButton()->isEnabled());
        // Giving b the F1 that a holds empties a and emits a's change exactly once. Afterwards
        // both default buttons are enabled, since neither field now holds its default.
        b.setKeySequence(BKeySequence(Qt::Key_F1));
        QVERIFY(a.keySequence().isEmpty());
        QCOMPARE(aChanged.count(), 1);
        QVERIFY(a.defaultButton()->isEnabled());
        QVERIFY(b.defaultButton()->isEnabled());
        // An empty sequence empties nothing else.
        a.setKeySequence(BKeySequence(Qt::Key_F3));
        // Setting an empty sequence is not a conflict, so a keeps F3.
        b.setKeySequence(BKeySequence());
        QCOMPARE(a.keySequence(), BKeySequence(Qt::Key_F3));
        // Back to the default.
        QSignalSpy finished(&b, &GrabWidget::grabFinished);
        // Clicking the default button restores F2, disables that button again and counts as one
        // finished grab.
        b.defaultButton()->click();
        QCOMPARE(b.keySequence(), BKeySequence(Qt::Key_F2));
        QVERIFY(!b.defaultButton()->isEnabled());
        QCOMPARE(finished.count(), 1);
    }

    void capturedCombinationMovesBetweenFields()
    {
        GrabWidget a(BKeySequence(Qt::ControlModifier | Qt::Key_P));
        GrabWidget b;
        a.show();
        b.show();
        b.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&b));
        b.grabButton()->setFocus();
        QTRY_VERIFY(b.grabButton()->hasFocus());
        // The key goes to b's grab button, which holds focus. A Control+P captured there is taken
        // away from a, which is shown but never focused.
        press(b.grabButton(), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(b.keySequence(), BKeySequence(Qt::ControlModifier | Qt::Key_P));
        QVERIFY(a.keySequence().isEmpty());
    }

    void defaults()
    {
        GrabWidget none;
        // With no default the default button is hidden.
        QVERIFY(none.defaultButton()->isHidden());
        GrabWidget w(BKeySequence(Qt::Key_F4), BKeySequence(Qt::Key_F4), "Play");
        QVERIFY(!w.defaultButton()->isHidden());
        // The tooltip is the given name, ": ", then the default in the shown form; setToolTipText
        // with an empty string leaves no tooltip at all.
        QCOMPARE(w.defaultButton()->toolTip(), QString("Play: F4"));
        QCOMPARE(w.defaultButton()->baseIconName(), QString("settings/defshortcut"));
        w.setToolTipText(QString());
        QVERIFY(w.defaultButton()->toolTip().isEmpty());
    }

    void retranslateEndsAcceptableCapture()
    {
        GrabButton b;
        b.setKeySequence(BKeySequence(Qt::Key_F6));
        capture(b);
        // Retranslating during a capture, while the button holds an acceptable sequence, ends the
        // capture and keeps F6.
        b.retranslate();
        QVERIFY(!b.hasFocus());
        QCOMPARE(b.keySequence(), BKeySequence(Qt::Key_F6));
    }

    void registryForgetsDestroyed()
    {
        const int before = GrabWidget::_globalShortcuts.size();
        {
            GrabWidget w;
            // Constructing a GrabWidget adds one registry entry, and leaving the scope destroys it
            // and removes that entry again.
            QCOMPARE(GrabWidget::_globalShortcuts.size(), before + 1);
        }
        QCOMPARE(GrabWidget::_globalShortcuts.size(), before);
    }
};

// QTEST_MAIN creates the QApplication that every widget here needs.
QTEST_MAIN(TestGrabWidget)
#include "tst_grabwidget.moc"
