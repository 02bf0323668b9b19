// The message box: every static answered through the modal-box helper for
// each button set, default button and Escape, pictures by kind, the text
// label, added widgets, the details area, buttons that keep the box open,
// modality and the modeless run.
// vk-test-labels: gui
#include "bmessagebox.h"
#include "ibutton.h"
#include "inifile.h"
#include "itools.h"
#include "modalbox.h"
#include "testskin.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using Static = int (*)(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                       QMessageBox::StandardButton);

using TestSkin::picture;

} // namespace

// Registering the function-pointer type lets the data table carry the static to call in each row.
Q_DECLARE_METATYPE(Static)

class TestBMessageBox : public QObject
{
    Q_OBJECT

private slots:
    // The skin is registered first so that picture() reads the same images the box shows; conf0 is
    // the settings object the box reads.
    void initTestCase()
    {
        QVERIFY(TestSkin::load());
        conf0 = new IniFile::Ini(this);
    }

    // Four statics times five button sets make 20 rows, each named "static:set", each with the
    // button that answers the box.
    void statics_data()
    {
        QTest::addColumn<Static>("fn");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("press");
        const QList<QPair<const char*, QPair<Static, int>>> fns = {
            {"information", {&BMessageBox::information, QMessageBox::Information}},
            {"warning", {&BMessageBox::warning, QMessageBox::Warning}},
            {"critical", {&BMessageBox::critical, QMessageBox::Critical}},
            {"question", {&BMessageBox::question, QMessageBox::Question}}};
        const QList<QPair<const char*, QPair<int, int>>> sets = {
            {"ok", {QMessageBox::Ok, QMessageBox::Ok}},
            {"yes-no:yes", {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes}},
            {"yes-no:no", {QMessageBox::Yes | QMessageBox::No, QMessageBox::No}},
            {"ok-cancel:cancel", {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel}},
            {"save-discard-cancel:discard",
             {QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Discard}}};
        // Each row carries the static, its icon kind, the button set and the button to press.
        for (const auto& f : fns)
            for (const auto& s : sets)
                QTest::newRow(QByteArray(f.first).append(':').append(s.first).constData())
                    << f.second.first << f.second.second << s.second.first << s.second.second;
    }
    void statics()
    {
        QFETCH(Static, fn);
        QFETCH(int, kind);
        QFETCH(int, buttons);
        QFETCH(int, press);
        QString title;
        bool iconShown = false;
        bool closeHidden = false;
        Qt::WindowModality modality = Qt::NonModal;
        // The callback sees the box while it is shown. Its findings go into locals and are checked
        // after the static returns, because a failed check inside the callback would only leave
        // the callback.
        ModalBox::answer(QDialogButtonBox::StandardButton(press), [&](QDialog* d) {
            auto* box = qobject_cast<BMessageBox*>(d);
            QVERIFY(box);
            title = box->windowTitle();
            QCOMPARE(int(box->icon()), kind);
            iconShown = box->iconLabel()->isVisible() &&
                        box->iconLabel()->pixmap(Qt::ReturnByValue).toImage() == picture(kindPicture(kind));
            closeHidden = !box->button(BWindow::CloseButton)->isVisible() &&
                          !box->button(BWindow::ResizeButton)->isVisible() &&
                          box->button(BWindow::LogoButton)->isVisible();
            modality = box->windowModality();
        });
        // No default button is given, and there is no parent, which is why the box is expected to
        // be application modal.
        const int r = fn(nullptr, "A <b>title</b>", "Some text", QMessageBox::StandardButtons(buttons),
                         QMessageBox::NoButton);
        QCOMPARE(r, press);
        // The markup in the title is stripped from the window title, so "A <b>title</b>" reads "A
        // title".
        QCOMPARE(title, QString("A title"));
        QVERIFY(iconShown);
        QVERIFY(closeHidden);
        QCOMPARE(modality, Qt::ApplicationModal);
    }

    // Answering by role picks the button of that role; RejectRole in Ok | Cancel gives Cancel.
    void answeredByRole()
    {
        ModalBox::answer(QDialogButtonBox::RejectRole);
        QCOMPARE(BMessageBox::question(nullptr, "t", "x", QMessageBox::Ok | QMessageBox::Cancel,
                                       QMessageBox::NoButton),
                 int(QMessageBox::Cancel));
    }

    // The default No must hold both focus and the default role.
    void questionDefaultAndEscape()
    {
        bool noHasFocus = false;
        ModalBox::answer(QDialogButtonBox::Yes, [&](QDialog* d) {
            auto* box = static_cast<BMessageBox*>(d);
            noHasFocus = box->focusWidget() == box->buttonBox()->button(QDialogButtonBox::No) &&
                         box->defaultButton() == box->buttonBox()->button(QDialogButtonBox::No);
        });
        // Pressing Yes returns 0x4000, the value of QMessageBox::Yes.
        QCOMPARE(
            BMessageBox::question(nullptr, "t", "Sure?", QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
            0x4000);
        QVERIFY(noHasFocus);
        ModalBox::escape();
        // Escape returns 0, not the value of No.
        QCOMPARE(
            BMessageBox::question(nullptr, "t", "Sure?", QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
            0);
    }

    // After Escape, exec() gives 0, the default Cancel button is recorded as the one clicked, and
    // the standard button reads 0.
    void escapeRecordsDefaultButton()
    {
        BMessageBox box(QMessageBox::Warning, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        ModalBox::escape();
        QCOMPARE(box.exec(), 0);
        QCOMPARE(box.clickedButton(),
                 static_cast<QAbstractButton*>(box.buttonBox()->button(QDialogButtonBox::Cancel)));
        QCOMPARE(box.clickedStandardButton(), 0);
    }

    // Clearing the pixmap and reloading the styles brings the question picture back from the skin.
    // Only the logo button stays in the mask.
    void iconAfterShowAndSkinChange()
    {
        BMessageBox box;
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Ok);
        ModalBox::answer(QDialogButtonBox::Ok);
        box.exec();
        QCOMPARE(box.iconLabel()->pixmap(Qt::ReturnByValue).toImage(), picture("msgbox/question"));
        box.setIconPixmap(QPixmap());
        box.preloadStyles();
        box.reloadStyles();
        QCOMPARE(box.iconLabel()->pixmap(Qt::ReturnByValue).toImage(), picture("msgbox/question"));
        QVERIFY(!box.button(BWindow::CloseButton)->isVisible() || box.buttonsMask() == BWindow::LogoButton);
        QCOMPARE(box.buttonsMask(), unsigned(BWindow::LogoButton));
    }

    void noIconHidesLabel()
    {
        BMessageBox box(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok);
        ModalBox::answer(QDialogButtonBox::Ok);
        box.exec();
        QVERIFY(box.iconLabel()->isHidden());
    }

    // The box must fit its short text at under 640 pixels wide. The details button must be at
    // least as wide as its "Hide Details..." text, measured with the same style, so toggling does
    // not resize it.
    void fitsContentsAndKeepsDetailsButtonSize()
    {
        BMessageBox box(QMessageBox::Information, "t", "A short text", QMessageBox::Ok);
        box.setDetailedText("details");
        box.setStyleSheet("QPushButton { padding: 4px 30px; }");
        QSize shownSize;
        QSize detailsSize;
        QSize hideHint;
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog*) {
            shownSize = box.size();
            detailsSize = box.detailsButton()->size();
            QPushButton probe(QCoreApplication::translate("QMessageBox", "Hide Details..."), &box);
            probe.ensurePolished();
            hideHint = probe.sizeHint();
        });
        box.exec();
        QVERIFY(shownSize.width() < 640);
        QVERIFY(detailsSize.width() >= hideHint.width());
    }

    void textLabel()
    {
        BMessageBox box(QMessageBox::Information, "t", QString(), QMessageBox::Ok);
        QVERIFY(box.textLabel()->isHidden());
        box.setText("Now");
        QVERIFY(!box.textLabel()->isHidden());
        box.setText(QString());
        QVERIFY(box.textLabel()->isHidden());
    }

    // Null widgets and layouts are refused. Added items go above the button box: the label, then
    // the spacing and stretch, which is why the button box sits three places later. The details
    // area goes below the button box.
    void addedWidgetsAndDetailsOrder()
    {
        BMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
        QVERIFY(!box.addWidget(nullptr));
        QVERIFY(!box.addLayout(nullptr));
        auto* extra = new QLabel("extra");
        QVERIFY(box.addWidget(extra));
        QVERIFY(box.addSpacing(4));
        QVERIFY(box.addStretch(1));
        box.setDetailedText("long details");
        auto* layout = qobject_cast<QVBoxLayout*>(box.contentFrame()->layout());
        QVERIFY(layout);
        const int extraAt = layout->indexOf(extra);
        const int boxAt = layout->indexOf(box.buttonBox());
        const int detailsAt = layout->indexOf(box.detailsArea());
        QVERIFY(extraAt > 0);
        QVERIFY(extraAt < boxAt);
        QCOMPARE(boxAt, extraAt + 3);
        QVERIFY(detailsAt > boxAt);
        QCOMPARE(box.detailsArea()->toPlainText(), QString("long details"));
        // Empty detailed text removes both the details area and its button.
        box.setDetailedText(QString());
        QVERIFY(!box.detailsArea());
        QVERIFY(!box.detailsButton());
    }

    // Each details click toggles the area and its button text. The box stays open, shrinks when
    // the area hides, and records the details button as clicked.
    void detailsToggle()
    {
        BMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
        box.setDetailedText("line 1\nline 2\nline 3");
        QSignalSpy clicked(&box, &BMessageBox::buttonClicked);
        QPushButton* details = box.detailsButton();
        const QSize fixed = details->size();
        bool shown = false, hidden = false, open = false;
        int heightShown = 0, heightHidden = 0;
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog*) {
            details->click();
            shown = box.detailsArea()->isVisible();
            heightShown = box.height();
            QCOMPARE(details->text(), QString("Hide Details..."));
            QCOMPARE(details->size(), fixed);
            details->click();
            hidden = box.detailsArea()->isHidden();
            heightHidden = box.height();
            open = box.isVisible();
            QCOMPARE(box.clickedButton(), static_cast<QAbstractButton*>(details));
            QCOMPARE(details->text(), QString("Show Details..."));
        });
        QCOMPARE(box.exec(), int(QMessageBox::Ok));
        QVERIFY(shown);
        QVERIFY(hidden);
        QVERIFY(open);
        QVERIFY(heightHidden < heightShown);
        // Three clicks are counted: the two details clicks and the final Ok. The minimum size is
        // left at zero afterwards.
        QCOMPARE(clicked.count(), 3);
        QCOMPARE(box.minimumSize(), QSize(0, 0));
    }

    // An action-role button is recorded as clicked without closing the box; only Ok ends exec(),
    // so two clicks are counted.
    void actionRoleKeepsBoxOpen()
    {
        BMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
        QPushButton* act = box.addButton("Retry", QMessageBox::ActionRole);
        QSignalSpy clicked(&box, &BMessageBox::buttonClicked);
        bool stillOpen = false;
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog*) {
            act->click();
            stillOpen = box.isVisible() && box.clickedButton() == act;
        });
        QCOMPARE(box.exec(), int(QMessageBox::Ok));
        QVERIFY(stillOpen);
        QCOMPARE(clicked.count(), 2);
    }

    // A parent makes the box window modal and passes it the parent's logo icon name.
    void parentGivesWindowModalityAndLogo()
    {
        BWindow parent;
        parent.show();
        parent.setLogoIconName("btn");
        BMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok, &parent);
        Qt::WindowModality modality = Qt::NonModal;
        QString logo;
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog*) {
            modality = box.windowModality();
            logo = box.logoIconName();
        });
        box.exec();
        QCOMPARE(modality, Qt::WindowModal);
        QCOMPARE(logo, QString("btn"));
    }

    // Another window becomes active while the warning is shown; once the warning returns, the
    // parent must be active again.
    void warningReactivatesParent()
    {
        BWindow parent;
        parent.show();
        QApplication::setActiveWindow(&parent);
        auto* other = new QWidget;
        other->show();
        ModalBox::answer(QDialogButtonBox::Ok, [&](QDialog*) { QApplication::setActiveWindow(other); });
        BMessageBox::warning(&parent, "t", "x", QMessageBox::Ok, QMessageBox::NoButton);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&parent));
        delete other;
    }

    // Standard buttons of roles the button box does not close on still
    // answer the box; a button added with a text and such a role does not.
    void standardButtonsOfOtherRolesClose_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("discard") << int(QMessageBox::Discard);
        QTest::newRow("apply") << int(QMessageBox::Apply);
        QTest::newRow("reset") << int(QMessageBox::Reset);
        QTest::newRow("help") << int(QMessageBox::Help);
    }
    // Each of these buttons, when pressed, comes back as its own value from the static.
    void standardButtonsOfOtherRolesClose()
    {
        QFETCH(int, button);
        ModalBox::answer(QDialogButtonBox::StandardButton(button));
        QCOMPARE(BMessageBox::information(nullptr, "t", "x",
                                          QMessageBox::StandardButton(button) | QMessageBox::Cancel,
                                          QMessageBox::NoButton),
                 button);
    }

    // execModeless still returns the pressed button.
    void modeless()
    {
        BMessageBox box(QMessageBox::Question, "t", "x", QMessageBox::Yes | QMessageBox::No);
        ModalBox::answer(QDialogButtonBox::No);
        QCOMPARE(box.execModeless(), int(QMessageBox::No));
        // The style loading made it modal again while it was shown.
        QCOMPARE(box.windowModality(), Qt::ApplicationModal);
        QCOMPARE(box.clickedStandardButton(), int(QMessageBox::No));
    }

private:
    // Maps a box kind to its picture in the skin. Any kind without a case of its own, such as
    // Question or NoIcon, maps to the question picture.
    static QString kindPicture(int kind)
    {
        switch (kind) {
        case QMessageBox::Information:
            return "msgbox/information";
        case QMessageBox::Warning:
            return "msgbox/warning";
        case QMessageBox::Critical:
            return "msgbox/critical";
        default:
            return "msgbox/question";
        }
    }
};

QTEST_MAIN(TestBMessageBox)
#include "tst_bmessagebox.moc"
