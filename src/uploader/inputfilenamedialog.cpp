/*
 * Builds the dialog that asks for an upload name, in a text form with a read-only plain-text or
 * HTML preview and an image form with a scaled thumbnail and a "Save to hard drive" button. Each
 * constructor first calls init(), which makes the grid, the name field and the OK/Cancel box and
 * puts the prompt in row 0. It then adds its own rows and ends with finishInit(), which disables
 * OK, hooks typing to validateInputFileName and runs retranslate(). A LanguageChange seen on the
 * OK button runs retranslate() again, which re-sets every caption and the cut preview from the
 * stored untranslated strings.
 */
#include "inputfilenamedialog.h"

#include "blayout.h"
#include "blineedit.h"
#include "itools.h"
#include "netprotokiv.h"
#include "uploadtools.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>

namespace {

// Looks the text up under the "UploaderWindow" context, so default and caller-given titles and
// prompts share that window's translations; text with no translation comes back as given.
QString trUploader(const QString& text)
{
    return QCoreApplication::translate("UploaderWindow", text.toUtf8().constData());
}

} // namespace

// Text form rows: prompt 0, preview 1, name 2, buttons 3. OK and Cancel go straight to accept and
// reject here, unlike the image form.
InputFileNameDialog::InputFileNameDialog(const QString& objectName, const QString& title,
                                         const QString& prompt, const QString& preview, bool plainText,
                                         const QString& serviceDomain, QWidget* parent)
    : BWindow(objectName, QString(), parent, Qt::Window), _serviceDomain(serviceDomain)
{
    init(title, prompt);
    _preview = preview;
    _textViewer = new QTextEdit(contentFrame());
    _textViewer->setObjectName(QStringLiteral("uploadingFileNameDialogTextViewer"));
    _textViewer->setReadOnly(true);
    // Room for a readable preview.
    _textViewer->setMinimumSize(360, 200);
    // A 2,000,000-character preview takes the else branch, and showPreview shows only its first
    // 1,048,576 characters plus the note, always as plain text, even when the preview is HTML.
    if (_preview.size() <= maxPreviewLength) {
        if (plainText)
            _textViewer->setPlainText(_preview);
        else
            _textViewer->setHtml(_preview);
    } else {
        showPreview();
    }
    _grid->addWidget(_textViewer, 1, 0);
    _grid->addWidget(_lineEdit, 2, 0);
    _grid->addWidget(_buttonBox, 3, 0, Qt::AlignBottom);
    connect(_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    finishInit();
}

// Image form: with a null pixmap no thumbnail row is made, so the name field takes row 1 and the
// buttons row 2.
InputFileNameDialog::InputFileNameDialog(const QString& objectName, const QString& title,
                                         const QString& prompt, const QPixmap& pixmap,
                                         const QString& serviceDomain, QWidget* parent)
    : BWindow(objectName, QString(), parent, Qt::Window), _serviceDomain(serviceDomain)
{
    init(title, prompt);
    int row = 1;
    if (!pixmap.isNull()) {
        _thumbnail = new QLabel(contentFrame());
        _thumbnail->setObjectName(QStringLiteral("uploadingFileNameDialogThumb"));
        const QSize box(160, 120);
        // Only a picture wider than 160 or taller than 120 is scaled down to fit the box; a 100x80
        // one is shown at its own size.
        if (pixmap.width() > box.width() || pixmap.height() > box.height())
            _thumbnail->setPixmap(pixmap.scaled(scaleSize(pixmap.size(), box, Qt::KeepAspectRatio),
                                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        else
            _thumbnail->setPixmap(pixmap);
        _grid->addWidget(_thumbnail, row++, 0, Qt::AlignCenter);
    }
    _grid->addWidget(_lineEdit, row++, 0);
    _grid->addWidget(_buttonBox, row, 0, Qt::AlignBottom);
    // The stored string is never shown itself; being non-empty makes retranslate caption OK as
    // "Upload to <domain>", which only the image form does.
    _okCaption = QStringLiteral("Upload to %1");
    _saveButton = _buttonBox->addButton(tr("Save to hard drive"), QDialogButtonBox::ActionRole);
    // All three buttons report through clicked, so accept, reject and saving are all decided by
    // role in buttonClicked.
    connect(_buttonBox, &QDialogButtonBox::clicked, this, &InputFileNameDialog::buttonClicked);
    finishInit();
}

// Must run before anything touches _grid, _lineEdit or _buttonBox. Title and prompt are kept
// untranslated so each retranslate can translate them afresh.
void InputFileNameDialog::init(const QString& title, const QString& prompt)
{
    _title = title.isEmpty() ? QStringLiteral("Upload file") : title;
    _prompt = prompt.isEmpty() ? QStringLiteral("Type name for uploaded file") : prompt;
    _grid = new QGridLayout(contentFrame());
    _lineEdit = new BLineEdit(contentFrame());
    _lineEdit->setMaxLength(maxNameLength);
    _buttonBox =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, contentFrame());
    // Lets eventFilter catch the LanguageChange that reaches the OK button.
    _buttonBox->button(QDialogButtonBox::Ok)->installEventFilter(this);
    setWindowModality(Qt::WindowModal);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _promptLabel = new QLabel(contentFrame());
    _promptLabel->setWordWrap(true);
    _grid->addWidget(_promptLabel, 0, 0, Qt::AlignTop);
}

// The object names "validFileName" and "invalidFileName" act as style selectors; OK starts
// disabled because the field starts empty.
void InputFileNameDialog::finishInit()
{
    _lineEdit->setObjectName(QStringLiteral("validFileName"));
    _buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(_lineEdit, &QLineEdit::textEdited, this, &InputFileNameDialog::validateInputFileName);
    _lineEdit->setFocus();
    retranslate();
}

// Does nothing in the image form, which has no viewer, or for a short preview, so retranslate can
// always call it; a cut preview gets its note in the current language.
void InputFileNameDialog::showPreview()
{
    if (!_textViewer || _preview.size() <= maxPreviewLength)
        return;
    _textViewer->setPlainText(_preview.left(maxPreviewLength) + QLatin1String("... (") +
                              tr("text has been shortened") + QLatin1String(")"));
}

void InputFileNameDialog::setAutoSuffixList(const QStringList& list)
{
    _lineEdit->setAutoSuffixList(list);
}

QString InputFileNameDialog::lineEditText() const
{
    return _lineEdit->text();
}

QString InputFileNameDialog::lineEditTextWithSuffix() const
{
    return _lineEdit->textWithSuffix();
}

void InputFileNameDialog::retranslate()
{
    BWindow::retranslate();
    setTitle(trUploader(_title));
    _promptLabel->setText(trUploader(_prompt));
    if (!_okCaption.isEmpty())
        _buttonBox->button(QDialogButtonBox::Ok)
            ->setText(
                QCoreApplication::translate("InputFileNameDialog", "Upload to %1").arg(serviceDomain()));
    if (_saveButton)
        _saveButton->setText(tr("Save to hard drive"));
    // The warning label exists only after a forbidden name has been typed once.
    if (_warning)
        _warning->setText(NetProtoKiv::forbiddenFileNameReadableMessage());
    showPreview();
}

bool InputFileNameDialog::eventFilter(QObject* o, QEvent* e)
{
    // Consumes only a LanguageChange aimed at the OK button; every other event goes on to BWindow.
    if (e->type() == QEvent::LanguageChange && o == _buttonBox->button(QDialogButtonBox::Ok)) {
        retranslate();
        return true;
    }
    return BWindow::eventFilter(o, e);
}

// A name matching the forbidden-name pattern is invalid. The warning label is made once, at the
// first invalid name, and placed at the field's bottom-left corner in window coordinates, passed
// as an "x,y" string; after that it is only shown or hidden.
void InputFileNameDialog::validateInputFileName()
{
    const QString name = _lineEdit->text();
    const bool invalid = NetProtoKiv::_forbiddenFileName.match(name).hasMatch();
    if (invalid) {
        _lineEdit->setObjectName(QStringLiteral("invalidFileName"));
        if (!_warning) {
            _warning = new QLabel(this);
            _warning->setText(NetProtoKiv::forbiddenFileNameReadableMessage());
            _warning->setProperty("tooltip", true);
            const QPoint at = _lineEdit->mapTo(window(), _lineEdit->rect().bottomLeft());
            windowLayout()->addWidget(_warning, QStringLiteral("%1,%2").arg(at.x()).arg(at.y()));
        }
    } else {
        _lineEdit->setObjectName(QStringLiteral("validFileName"));
    }
    if (_warning)
        _warning->setVisible(invalid);
    // An empty name is not flagged invalid, yet OK stays disabled for it; clearing the field
    // disables OK again.
    _buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!invalid && !name.isEmpty());
    // Repolishing makes style sheet rules keyed to the new object name take effect; changing the
    // name alone does not restyle the field.
    _lineEdit->style()->polish(_lineEdit);
}

void InputFileNameDialog::buttonClicked(QAbstractButton* button)
{
    switch (_buttonBox->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
        accept();
        break;
    case QDialogButtonBox::RejectRole:
        reject();
        break;
    case QDialogButtonBox::ActionRole: {
        const QString format = UploadTools::screenshotFormat();
        // Puts the current screenshot format's pattern first, so it is the filter the dialog
        // offers first: for "jpg", swapping items 0 and 1 gives "*.jpg *.png *.bmp". A format that
        // matches none leaves the order unchanged.
        QStringList patterns{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.bmp")};
        for (int i = 0; i < patterns.size(); ++i)
            if (patterns.at(i).endsWith(format)) {
                patterns.swapItemsAt(0, i);
                break;
            }
        const QString path = UploadTools::getSaveFileName(
            this, QCoreApplication::translate("InputFileNameDialog", "Save image to hard drive"),
            UploadTools::picturesFolder() + QLatin1Char('/') + lineEditTextWithSuffix(),
            tr("Images") + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
        // A cancelled file dialog returns an empty path and leaves the name dialog open. Otherwise
        // the chosen path replaces the name and the dialog is accepted, so the caller reads a
        // local path from lineEditText().
        if (!path.isEmpty()) {
            // The bound is for names on the service; a local path cut to it
            // would name another file.
            _lineEdit->setMaxLength(qMax(maxNameLength, path.size()));
            _lineEdit->setText(path);
            accept();
        }
        break;
    }
    default:
        break;
    }
}
