// The validating spin box (out-of-range numbers typed, flagged and restyled,
// stepping towards the range) and the suffix-completing line edit.
// vk-test-labels: gui
#include "blineedit.h"
#include "bspinbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QtTest>

namespace {

// Counts how often a widget is polished.
class CountingStyle : public QProxyStyle
{
public:
    // Public so the test can reset and read it between validations.
    int polishes = 0;
    using QProxyStyle::polish;
    void polish(QWidget* w) override
    {
        ++polishes;
        QProxyStyle::polish(w);
    }
};

} // namespace

// Covers BSpinBox, whose validate() reports its validity through isValid() and a "valid" property,
// and BLineEdit's automatic suffixes.
class TestBSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void outOfRangeIsIntermediate()
    {
        BSpinBox box;
        CountingStyle style;
        box.setStyle(&style);
        box.setRange(1, 100);
        // Setting the style and the range may already polish, so the count starts from here.
        style.polishes = 0;
        QString t = "250";
        int pos = 3;
        QCOMPARE(box.validate(t, pos), QValidator::Intermediate);
        QVERIFY(!box.isValid());
        QVERIFY(!box.property("valid").toBool());
        // Becoming invalid repolishes the box once, so that a style sheet keyed on the "valid"
        // property can restyle it.
        QCOMPARE(style.polishes, 1);
        t = "25";
        QCOMPARE(box.validate(t, pos), QValidator::Acceptable);
        QVERIFY(box.isValid());
        QCOMPARE(style.polishes, 2);
        t = "42";
        box.validate(t, pos);
        // "42" is as valid as "25", so with no change of validity there is no repolish.
        QCOMPARE(style.polishes, 2);
        // The style is destroyed before the box because it was declared after it, so the box is
        // detached from it first.
        box.setStyle(nullptr);
    }

    void typedOutOfRangeStaysInField()
    {
        BSpinBox box;
        box.setRange(1, 100);
        box.show();
        // Selecting everything first makes the typed keys replace the current value instead of
        // adding to it.
        box.findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(&box, "250");
        QCOMPARE(box.findChild<QLineEdit*>()->text(), QString("250"));
        QVERIFY(!box.isValid());
        QVERIFY(!box.hasAcceptableInput());
    }

    // Letters are refused as they are typed; only numbers reach the field.
    void onlyNumbersAreTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("valid");
        // All three letters are refused, so the selected starting value 5 stays in the field.
        QTest::newRow("letters only") << "abc"
                                      << "5" << true;
        QTest::newRow("letter between digits") << "4x2"
                                               << "42" << true;
        QTest::newRow("digits then a unit") << "7kb"
                                            << "7" << true;
        // Only the first ten characters are taken, and the resulting 1234567890 is outside 1..100,
        // so the box is marked invalid.
        QTest::newRow("too long for any number") << "123456789012"
                                                 << "1234567890" << false;
        // An out-of-range number is kept in the field as typed, only flagged as invalid.
        QTest::newRow("out of range stays, marked") << "250"
                                                    << "250" << false;
    }
    void onlyNumbersAreTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, valid);
        BSpinBox box;
        box.setRange(1, 100);
        box.setValue(5);
        box.show();
        auto* edit = box.findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(&box, typed);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(box.isValid(), valid);
    }

    // stripped() removes an exact prefix and suffix and trims spaces; text equal to the special
    // value text, once trimmed, is returned whole instead of having its prefix cut off.
    void stripped_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("out");
        QTest::newRow("prefix and suffix") << "$"
                                           << " KB"
                                           << ""
                                           << "$ 42 KB"
                                           << "42";
        QTest::newRow("no prefix in text") << "$"
                                           << ""
                                           << ""
                                           << " 7 "
                                           << "7";
        // The suffix is compared case by case, so "KB" does not match "kb" and nothing is removed.
        QTest::newRow("case-sensitive") << ""
                                        << "kb"
                                        << ""
                                        << "5KB"
                                        << "5KB";
        // Even though the special value text starts with the prefix "$", it comes back whole, with
        // only the outer spaces trimmed.
        QTest::newRow("special value") << "$"
                                       << ""
                                       << "$ off"
                                       << " $ off "
                                       << "$ off";
        QTest::newRow("special value text itself") << "$"
                                                   << ""
                                                   << "$ off"
                                                   << "$ off"
                                                   << "$ off";
    }
    void stripped()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(QString, special);
        QFETCH(QString, text);
        QFETCH(QString, out);
        BSpinBox box;
        box.setPrefix(prefix);
        box.setSuffix(suffix);
        box.setSpecialValueText(special);
        QCOMPARE(box.stripped(text), out);
    }

    void stepTowardsRange()
    {
        BSpinBox box;
        box.setRange(10, 20);
        box.setValue(15);
        box.stepBy(1);
        QCOMPARE(box.value(), 16);
        // "3" is below the range 10..20 and is typed straight into the line edit.
        box.findChild<QLineEdit*>()->setText("3");
        // A step from 3 by 1 would give 4, which is still out of range, so the field stays at "3".
        box.stepBy(1);
        QCOMPARE(box.findChild<QLineEdit*>()->text(), QString("3"));
        // A step from 3 by 10 lands at 13, inside the range, so it is taken: steps count from the
        // typed number, not from the clamped value.
        box.stepBy(10);
        QCOMPARE(box.value(), 13);
    }

    // suffixRest() is the part of the first matching list entry still missing from the end of the
    // text; textWithSuffix() is the text with that part appended.
    void suffix_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("withSuffix");
        QTest::newRow("none typed") << QStringList{".txt"} << "notes"
                                    << ".txt"
                                    << "notes.txt";
        QTest::newRow("partly typed") << QStringList{".txt"} << "notes.t"
                                      << "xt"
                                      << "notes.txt";
        QTest::newRow("whole") << QStringList{".txt"} << "notes.txt"
                               << ""
                               << "notes.txt";
        // ".htm" is the start of ".html", which comes first in the list, so "l" is offered instead
        // of an empty rest for ".htm".
        QTest::newRow("earlier wins") << QStringList{".html", ".htm"} << "index.htm"
                                      << "l"
                                      << "index.html";
        QTest::newRow("second list entry") << QStringList{".png", ".jpg"} << "a.jp"
                                           << "g"
                                           << "a.jpg";
        // Matching is case-sensitive, so ".TXT" does not count and the whole ".txt" is still
        // appended.
        QTest::newRow("case-sensitive") << QStringList{".txt"} << "notes.TXT"
                                        << ".txt"
                                        << "notes.TXT.txt";
        QTest::newRow("empty list") << QStringList{} << "notes"
                                    << ""
                                    << "notes";
    }
    void suffix()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QFETCH(QString, rest);
        QFETCH(QString, withSuffix);
        BLineEdit e;
        e.setAutoSuffixList(list);
        e.setText(text);
        QCOMPARE(e.suffixRest(), rest);
        QCOMPARE(e.textWithSuffix(), withSuffix);
        e.resize(200, 30);
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        // Once shown, the right text margin is as wide as the missing part, which leaves room to
        // draw it after the text.
        if (!rest.isEmpty())
            QTRY_COMPARE(e.textMargins().right(), e.fontMetrics().horizontalAdvance(rest));
    }

    // The "autoSuffix" property sets a list of one entry, and an empty string clears the list.
    void suffixProperty()
    {
        BLineEdit e;
        e.setProperty("autoSuffix", ".mp3");
        QCOMPARE(e.autoSuffixList(), QStringList{".mp3"});
        QCOMPARE(e.currentAutoSuffix(), QString(".mp3"));
        e.setProperty("autoSuffix", QString());
        QVERIFY(e.autoSuffixList().isEmpty());
        // A new list does not match against the present text until it changes.
        e.setText("song.m");
        // Setting the list does not re-match "song.m", so ".m" is not taken as a partial ".mp3"
        // and the whole suffix is appended.
        e.setAutoSuffixList({".mp3"});
        QCOMPARE(e.textWithSuffix(), QString("song.m.mp3"));
    }
};

QTEST_MAIN(TestBSpinBox)
#include "tst_bspinbox.moc"
