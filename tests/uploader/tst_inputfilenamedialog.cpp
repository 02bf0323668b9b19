// The upload name dialog: names the service refuses, the length bound, the
// suffix completions of the image, text and HTML forms, the previews, and
// "Save to hard drive" through the file-dialog answer.
// vk-test-labels: gui
#include "../toolkit/testskin.h"
#include "blayout.h"
#include "blineedit.h"
#include "inifile.h"
#include "inputfilenamedialog.h"
#include "netprotokiv.h"
#include "uploadtools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// The three kinds of dialog the tests build: Text and Html share the preview constructor and
// differ only in the plain-text flag and the suffix list.
enum Form { Image, Text, Html };

// Builds a dialog the way the uploader does for each form: Image passes the pixmap as thumbnail
// and takes the image suffixes, while the other two pass the preview string with plain text on
// only for Text. The pixmap is unused for Text and Html, and the preview is unused for Image.
std::unique_ptr<InputFileNameDialog> makeDialog(Form form, const QPixmap& pixmap = QPixmap(),
                                                const QString& preview = QStringLiteral("preview"))
{
    std::unique_ptr<InputFileNameDialog> d;
    if (form == Image) {
        d.reset(new InputFileNameDialog(QStringLiteral("uploadingFileNameDialog"), QString(),
                                        QStringLiteral("Type name for uploaded image"), pixmap,
                                        QStringLiteral("example.test")));
        // The suffix list set here decides the completions checked in suffixes(), e.g. "shot.p"
        // becomes "shot.png" for images.
        d->setAutoSuffixList(UploadTools::imageSuffixList());
    } else {
        d.reset(new InputFileNameDialog(QStringLiteral("uploadingFileNameDialog"), QString(), QString(),
                                        preview, form == Text, QStringLiteral("example.test")));
        d->setAutoSuffixList(form == Text ? UploadTools::textSuffixList() : UploadTools::htmlSuffixList());
    }
    return d;
}

QAbstractButton* okButton(InputFileNameDialog* d)
{
    return d->buttonBox()->button(QDialogButtonBox::Ok);
}

// Types as the user does: select everything and type over it.
void type(InputFileNameDialog* d, const QString& text)
{
    // Selecting all first makes every call replace the whole text, so the result does not depend
    // on what was typed before.
    d->lineEdit()->selectAll();
    // An empty name can't be typed, so the selection is deleted with Backspace. Other text is sent
    // one character at a time as key text with Key_unknown, so characters without a Qt key code,
    // such as Cyrillic, reach the field as typed.
    if (text.isEmpty())
        QTest::keyClick(d->lineEdit(), Qt::Key_Backspace);
    else
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, d->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A solid pixmap of the given size; only its size matters to the tests.
QPixmap filled(const QSize& size)
{
    QPixmap p(size);
    p.fill(Qt::darkCyan);
    return p;
}

} // namespace

// Needed for the Form column of suffixes_data and for QFETCH(Form, ...).
Q_DECLARE_METATYPE(Form)

class TestInputFileNameDialog : public QObject
{
    Q_OBJECT

    QStringList _asked;
    // What the stubbed save-file dialog returns: an empty answer leaves the upload dialog open and
    // rejected, and a path accepts it, as saveToHardDrive shows.
    QString _answer;

private slots:
    void initTestCase()
    {
        QVERIFY(TestSkin::load());
        conf0 = new IniFile::Ini(this);
        // The file dialog is replaced for the whole test case by a lambda that records caption,
        // start path and filter in _asked and returns _answer, so no real dialog opens.
        UploadTools::setSaveFileNameFunction(
            [this](QWidget*, const QString& caption, const QString& dir, const QString& filter) {
                _asked << caption << dir << filter;
                return _answer;
            });
    }
    // Puts an empty function back, so the lambda capturing this is no longer installed once the
    // test case ends.
    void cleanupTestCase() { UploadTools::setSaveFileNameFunction({}); }

    // valid is the field's validity state and warning, ok is whether OK is enabled. The empty name
    // is the only row where they differ: it is not wrong, but it can't be uploaded.
    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "shot" << true << true;
        QTest::newRow("blanks and dots inside") << "my shot. 2" << true << true;
        QTest::newRow("leading dot") << ".hidden" << true << true;
        QTest::newRow("trailing dot") << "shot." << true << true;
        QTest::newRow("not ASCII") << QStringLiteral("снимок ✓") << true << true;
        // One row for each of the nine refused characters, placed between "a" and "b", e.g. "a:b".
        for (const char* c : {":", "|", "\"", "*", "/", "\\", "<", ">", "?"})
            QTest::addRow("with %s", c) << QStringLiteral("a%1b").arg(QLatin1String(c)) << false << false;
        // Names made only of dots or blanks are refused, although dots and blanks inside a name or
        // at one end are allowed, as the rows above show.
        QTest::newRow("only dots") << "..." << false << false;
        QTest::newRow("one dot") << "." << false << false;
        QTest::newRow("only blanks") << "   " << false << false;
        QTest::newRow("dots and blanks") << ". . " << false << false;
        QTest::newRow("empty") << "" << true << false;
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(bool, ok);
        // Image and Text cover both constructors; Html shares the Text one.
        for (Form form : {Image, Text}) {
            auto d = makeDialog(form, filled(QSize(40, 30)));
            d->show();
            // A fresh dialog has an empty name, so OK starts disabled.
            QVERIFY(!okButton(d.get())->isEnabled());
            // Typing "x" first makes the next type() a real change even for the empty row, where
            // Backspace then clears the "x".
            type(d.get(), QStringLiteral("x"));
            type(d.get(), name);
            QCOMPARE(d->lineEdit()->text(), name);
            // The field's object name carries its validity state.
            QCOMPARE(d->lineEdit()->objectName(),
                     valid ? QStringLiteral("validFileName") : QStringLiteral("invalidFileName"));
            QCOMPARE(okButton(d.get())->isEnabled(), ok);
            // warningLabel() stays null until the first invalid name, so a missing label counts as
            // hidden.
            QCOMPARE(d->warningLabel() && d->warningLabel()->isVisible(), !valid);
        }
    }

    // The warning comes once, placed under the name field, and goes and
    // comes back with the offending character.
    void warningLabel()
    {
        auto d = makeDialog(Image, filled(QSize(40, 30)));
        d->show();
        // Visibility and mapped positions mean something only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        type(d.get(), QStringLiteral("shot"));
        // The label is created lazily, so none exists after a valid name.
        QVERIFY(!d->warningLabel());
        // Shift+Colon types ":", which makes "shot:" invalid.
        QTest::keyClick(d->lineEdit(), Qt::Key_Colon, Qt::ShiftModifier);
        QCOMPARE(d->lineEdit()->text(), QStringLiteral("shot:"));
        QLabel* warning = d->warningLabel();
        QVERIFY(warning);
        // The label is a direct child of the dialog, not of the field, and the window layout
        // places it.
        QCOMPARE(warning->parentWidget(), d.get());
        QCOMPARE(warning->property("tooltip"), QVariant(true));
        QCOMPARE(warning->text(), NetProtoKiv::forbiddenFileNameReadableMessage());
        // Its place is the field's bottom-left corner mapped into dialog coordinates, stored by
        // the layout as "x,y", e.g. "12,40" for a corner at (12,40).
        const QPoint at = d->lineEdit()->mapTo(d.get(), d->lineEdit()->rect().bottomLeft());
        QCOMPARE(d->windowLayout()->value(warning), QStringLiteral("%1,%2").arg(at.x()).arg(at.y()));
        QVERIFY(warning->isVisible());
        QVERIFY(!okButton(d.get())->isEnabled());

        // Deleting the ":" hides the label, enables OK and restores the valid object name.
        QTest::keyClick(d->lineEdit(), Qt::Key_Backspace);
        QVERIFY(!warning->isVisible());
        QVERIFY(okButton(d.get())->isEnabled());
        QCOMPARE(d->lineEdit()->objectName(), QStringLiteral("validFileName"));

        // "|" is refused too. The same label object is shown again rather than a new one, and the
        // dialog keeps a single copy of it.
        QTest::keyClick(d->lineEdit(), Qt::Key_Bar, Qt::ShiftModifier);
        QCOMPARE(d->warningLabel(), warning);
        QVERIFY(warning->isVisible());
        QCOMPARE(d->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).count(warning), 1);
    }

    void lengthBound()
    {
        auto d = makeDialog(Text);
        // The field's bound is 195 characters: typing 200 keeps the first 195, and OK stays
        // enabled since the name is otherwise valid.
        QCOMPARE(d->lineEdit()->maxLength(), 195);
        d->show();
        QTest::keyClicks(d->lineEdit(), QString(200, QLatin1Char('n')));
        QCOMPARE(d->lineEdit()->text(), QString(195, QLatin1Char('n')));
        QVERIFY(okButton(d.get())->isEnabled());
    }

    void suffixes_data()
    {
        // A bare name or a trailing dot gets the form's first suffix, a typed start of a listed
        // suffix is completed ("shot.jpe" to "shot.jpeg"), and a full listed suffix stays.
        // Anything else, including the upper-case "PNG", gets the first suffix appended, so the
        // match is case-sensitive.
        QTest::addColumn<Form>("form");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        // clang-format off
        QTest::newRow("image: bare") << Image << "shot" << "shot.jpg";
        QTest::newRow("image: .p") << Image << "shot.p" << "shot.png";
        QTest::newRow("image: .png") << Image << "shot.png" << "shot.png";
        QTest::newRow("image: .jpe") << Image << "shot.jpe" << "shot.jpeg";
        QTest::newRow("image: .b") << Image << "shot.b" << "shot.bmp";
        QTest::newRow("image: .") << Image << "shot." << "shot.jpg";
        QTest::newRow("image: upper case") << Image << "SHOT.PNG" << "SHOT.PNG.jpg";
        QTest::newRow("image: other suffix") << Image << "shot.gif" << "shot.gif.jpg";
        QTest::newRow("text: bare") << Text << "notes" << "notes.txt";
        QTest::newRow("text: .t") << Text << "notes.t" << "notes.txt";
        QTest::newRow("text: .txt") << Text << "notes.txt" << "notes.txt";
        QTest::newRow("html: bare") << Html << "page" << "page.html";
        // ".htm" is completed to ".html" like any other start of a listed suffix.
        QTest::newRow("html: .htm") << Html << "page.htm" << "page.html";
        QTest::newRow("html: .html") << Html << "page.html" << "page.html";
        // clang-format on
    }
    void suffixes()
    {
        QFETCH(Form, form);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        auto d = makeDialog(form, filled(QSize(10, 10)));
        d->show();
        type(d.get(), typed);
        // lineEditText stays exactly as typed; only lineEditTextWithSuffix adds or completes the
        // suffix.
        QCOMPARE(d->lineEditText(), typed);
        QCOMPARE(d->lineEditTextWithSuffix(), result);
    }

    void textPreview_data()
    {
        // A preview longer than 1048576 characters is cut to that many and ends with "... (text
        // has been shortened)". HTML is rendered only when it is short; a long one is shown as raw
        // text.
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("plain text") << true << "<b>bold</b>" << "<b>bold</b>";
        QTest::newRow("html") << false << "<b>bold</b> text" << "bold text";
        // Lines of 99 "z" plus a newline make 100 characters each; they are repeated to 2,000,000
        // characters, and the truncate keeps that length exact.
        const QString line = QString(99, QLatin1Char('z')) + QLatin1Char('\n');
        QString big;
        big.reserve(2000000);
        while (big.size() < 2000000)
            big += line;
        big.truncate(2000000);
        const QString cut = big.left(1048576) + QStringLiteral("... (text has been shortened)");
        QTest::newRow("2,000,000 characters") << true << big << cut;
        // Replacing the first three characters with "<p>" keeps the length at 2,000,000 and turns
        // the text into HTML. The expected text keeps "<p>" literally, so the markup is not
        // rendered.
        const QString html = QStringLiteral("<p>") + big.mid(3);
        QTest::newRow("long html shown as text") << false << html << html.left(1048576) + QStringLiteral("... (text has been shortened)");
        // A preview of exactly 1048576 characters is neither cut nor marked.
        QTest::newRow("exactly the bound") << true << big.left(1048576) << big.left(1048576);
        // clang-format on
    }
    void textPreview()
    {
        QFETCH(bool, plain);
        QFETCH(QString, preview);
        QFETCH(QString, shown);
        auto d = makeDialog(plain ? Text : Html, QPixmap(), preview);
        // The text forms show a read-only viewer named after the dialog and have neither a
        // thumbnail nor a save button.
        QVERIFY(d->textViewer());
        QCOMPARE(d->textViewer()->objectName(), QStringLiteral("uploadingFileNameDialogTextViewer"));
        QVERIFY(d->textViewer()->isReadOnly());
        QVERIFY(!d->thumbnailLabel());
        QVERIFY(!d->saveButton());
        QCOMPARE(d->textViewer()->toPlainText(), shown);
        // The preview must stay the same after retranslate.
        d->retranslate();
        QCOMPARE(d->textViewer()->toPlainText(), shown);
    }

    void texts()
    {
        auto text = makeDialog(Text);
        QCOMPARE(text->title(), QStringLiteral("Upload file"));
        QCOMPARE(text->promptLabel()->text(), QStringLiteral("Type name for uploaded file"));
        // The text form keeps Qt's standard OK text, taken from a fresh button box so the check
        // follows the running locale.
        QCOMPARE(okButton(text.get())->text(),
                 QDialogButtonBox(QDialogButtonBox::Ok).button(QDialogButtonBox::Ok)->text());
        QCOMPARE(text->windowModality(), Qt::WindowModal);

        auto image = makeDialog(Image, filled(QSize(10, 10)));
        QCOMPARE(image->promptLabel()->text(), QStringLiteral("Type name for uploaded image"));
        // The image form names the site passed to the constructor on its OK button and adds a save
        // button in ActionRole.
        QCOMPARE(okButton(image.get())->text(), QStringLiteral("Upload to example.test"));
        QVERIFY(image->saveButton());
        QCOMPARE(image->saveButton()->text(), QStringLiteral("Save to hard drive"));
        QCOMPARE(image->buttonBox()->buttonRole(image->saveButton()), QDialogButtonBox::ActionRole);

        // A language change reaching the OK button sets every text again.
        okButton(image.get())->setText(QStringLiteral("stale"));
        // A LanguageChange event sent to the OK button alone makes the dialog set its texts again,
        // so "stale" is replaced.
        QEvent change(QEvent::LanguageChange);
        QVERIFY(QApplication::sendEvent(okButton(image.get()), &change));
        QCOMPARE(okButton(image.get())->text(), QStringLiteral("Upload to example.test"));
    }

    void thumbnail_data()
    {
        // The thumbnail fits a 160x120 box, keeps its aspect ratio and is never enlarged: 640x480
        // scales by 0.25 to 160x120, 400x100 by 0.4 to 160x40 and 100x400 by 0.3 to 30x120, while
        // 100x50 stays as it is.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("large 4:3") << QSize(640, 480) << QSize(160, 120);
        QTest::newRow("wide") << QSize(400, 100) << QSize(160, 40);
        QTest::newRow("tall") << QSize(100, 400) << QSize(30, 120);
        QTest::newRow("exactly the box") << QSize(160, 120) << QSize(160, 120);
        QTest::newRow("small") << QSize(100, 50) << QSize(100, 50);
        QTest::newRow("none") << QSize() << QSize();
    }
    void thumbnail()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, shown);
        auto d = makeDialog(Image, size.isValid() ? filled(size) : QPixmap());
        // A thumbnail label exists only when a non-null pixmap was given.
        QCOMPARE(bool(d->thumbnailLabel()), shown.isValid());
        if (!shown.isValid())
            return;
        QCOMPARE(d->thumbnailLabel()->objectName(), QStringLiteral("uploadingFileNameDialogThumb"));
        QCOMPARE(d->thumbnailLabel()->pixmap(Qt::ReturnByValue).size(), shown);
    }

    // The file dialog starts in the pictures folder with the typed name and
    // lists the preferred format first; its answer is the result.
    void saveToHardDrive_data()
    {
        // The preferred format comes first in the filter and the other two follow in jpg, png, bmp
        // order. The setting matches regardless of case ("PNG", "bmp"), an unknown "tiff" gives
        // the same order as png, and no setting puts jpg first.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("filter");
        // clang-format off
        QTest::newRow("default") << QString() << "Images (*.jpg *.png *.bmp)";
        QTest::newRow("png") << "PNG" << "Images (*.png *.jpg *.bmp)";
        QTest::newRow("bmp") << "bmp" << "Images (*.bmp *.jpg *.png)";
        QTest::newRow("unknown") << "tiff" << "Images (*.png *.jpg *.bmp)";
        // clang-format on
    }
    void saveToHardDrive()
    {
        QFETCH(QString, format);
        QFETCH(QString, filter);
        // An empty format removes the setting, so the first row checks the behaviour when none is
        // stored.
        conf0->set(QStringLiteral("uploader"), QStringLiteral("screenshot-format"),
                   format.isEmpty() ? QVariant() : QVariant(format));
        auto d = makeDialog(Image, filled(QSize(10, 10)));
        d->show();
        type(d.get(), QStringLiteral("shot"));

        // Cleared so _asked holds only this click's arguments and the stub answers like a
        // cancelled file dialog.
        _asked.clear();
        _answer.clear();
        d->saveButton()->click();
        // The file dialog starts at picturesFolder plus the typed name with the default ".jpg"
        // suffix.
        QCOMPARE(_asked, QStringList({QStringLiteral("Save image to hard drive"),
                                      UploadTools::picturesFolder() + QStringLiteral("/shot.jpg"), filter}));
        // An empty answer leaves the dialog shown with result Rejected, so the user can go on.
        QVERIFY(d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));

        // A long path stays whole: the bound is for names on the service.
        _answer = QStringLiteral("/tmp/") + QString(230, QLatin1Char('d')) + QStringLiteral("/shot.png");
        d->saveButton()->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QVERIFY(!d->isVisible());
        // The chosen path, well over the 195-character bound, comes back whole from
        // lineEditTextWithSuffix.
        QCOMPARE(d->lineEditTextWithSuffix(), _answer);
        // Removed again so the format does not carry into other tests.
        conf0->set(QStringLiteral("uploader"), QStringLiteral("screenshot-format"), QVariant());
    }

    void okAndCancel()
    {
        auto d = makeDialog(Image, filled(QSize(10, 10)));
        d->show();
        type(d.get(), QStringLiteral("shot"));
        okButton(d.get())->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        // The same dialog can be shown again after being accepted, and Cancel then sets Rejected.
        d->show();
        d->buttonBox()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(d->result(), int(QDialog::Rejected));
        auto t = makeDialog(Text);
        t->show();
        type(t.get(), QStringLiteral("notes"));
        okButton(t.get())->click();
        QCOMPARE(t->result(), int(QDialog::Accepted));
        // OK on the text form gives the name completed with ".txt".
        QCOMPARE(t->lineEditTextWithSuffix(), QStringLiteral("notes.txt"));
    }
};

QTEST_MAIN(TestInputFileNameDialog)
#include "tst_inputfilenamedialog.moc"
