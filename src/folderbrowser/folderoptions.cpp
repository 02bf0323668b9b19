#include "folderoptions.h"

#include "kivfolder.h"
#include "paintedshape.h"
#include "ui_folderoptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

// A folder's record as both editors start from it: the two amounts to add
// stay 0.
KivFolderModifyInfo startInfo(const KivFolder* folder)
{
    KivFolderModifyInfo info{KivFolderFullInfo(folder)};
    info.addTransfer = 0;
    info.addPoints = 0;
    return info;
}

// The wanted password from a check box and its field. A folder whose
// password the service does not tell keeps it while the box stays checked
// and the field empty.
void applyPassword(KivFolderModifyInfo* info, bool checked, const QString& text)
{
    const bool keepUnknown = info->passwordUnknown && checked && text.isEmpty();
    info->password = checked ? text : QString();
    info->passwordUnknown = keepUnknown;
}

} // namespace

// --- quick options -----------------------------------------------------------------

FolderQuickOptions::FolderQuickOptions(QWidget* parent) : QFrame(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("folderQuickOptions"));
    setAttribute(Qt::WA_TranslucentBackground);
    // A rounded card: where nothing blends its corners, the window takes
    // the shape it paints.
    _shape = new PaintedShape(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The card is always as large as its rows need: smaller for a folder
    // with fewer options than the last one, not only larger.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QFrame(this);
    _content = content;
    content->setObjectName(QStringLiteral("content"));
    outer->addWidget(content, 0, 0);
    auto* grid = new QGridLayout(content);

    _adultCheck = new QCheckBox(tr("Adult only content"), content);
    _adultCheck->setObjectName(QStringLiteral("adultCheck"));
    _passwordCheck = new QCheckBox(tr("Password"), content);
    _passwordCheck->setObjectName(QStringLiteral("passwordCheck"));
    _passwordEdit = new QLineEdit(content);
    _passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    // A folder password is a secret: never shown in the clear.
    _passwordEdit->setEchoMode(QLineEdit::Password);
    _passwordEdit->setAccessibleName(tr("Password"));
    _buttons = new QDialogButtonBox(content);
    _buttons->setObjectName(QStringLiteral("buttons"));
    _moreButton = _buttons->addButton(tr("More...", "more options"), QDialogButtonBox::ResetRole);
    _moreButton->setObjectName(QStringLiteral("moreButton"));
    _buttons->addButton(QDialogButtonBox::Close);

    grid->addWidget(_passwordCheck, 0, 0);
    grid->addWidget(_passwordEdit, 0, 1);
    grid->addWidget(_adultCheck, 1, 0, 1, -1);
    grid->addWidget(_buttons, 2, 0, 1, -1);

    _passwordEdit->setEnabled(false);
    connect(_passwordCheck, &QAbstractButton::toggled, _passwordEdit, &QWidget::setEnabled);
    connect(_buttons, &QDialogButtonBox::clicked, this, &FolderQuickOptions::buttonClicked);
    installEventFilter(this);

    if (parent) {
        _escapeInOpener = new QShortcut(QKeySequence::Cancel, parent, nullptr, nullptr, Qt::WindowShortcut);
        _escapeInOpener->setEnabled(false);
        connect(_escapeInOpener, &QShortcut::activated, this, &QWidget::close);
    }
}

FolderQuickOptions::~FolderQuickOptions()
{
    delete _escapeInOpener.data();
}

void FolderQuickOptions::setFolder(const KivFolder* folder)
{
    if (!folder) {
        _folderId = -1;
        return;
    }
    _folderId = folder->id();
    _info = startInfo(folder);
    _adultCheck->setChecked(_info.adult);
    // The account root has no password of its own to set.
    const bool notRoot = folder->parent || !folder->root();
    _passwordCheck->setVisible(notRoot);
    _passwordEdit->setVisible(notRoot);
    _moreButton->setVisible(notRoot);
    _passwordCheck->setChecked(_info.hasPassword());
    _passwordEdit->setEnabled(_passwordCheck->isChecked());
    _shownPassword = _info.password;
    _passwordEdit->setText(_shownPassword);
    // The rows just shown or hidden count before the card shows: the frame
    // around them keeps the size it measured until its own layout runs,
    // which would leave the card at the last folder's size for a moment or,
    // smaller, for good.
    ensurePolished();
    _content->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    _shape->contentChanged();
}

bool FolderQuickOptions::changed() const
{
    if (_info.hasPassword() != _passwordCheck->isChecked())
        return true;
    if (_passwordEdit->text() != _shownPassword)
        return true;
    return _info.adult != _adultCheck->isChecked();
}

void FolderQuickOptions::closeEvent(QCloseEvent* e)
{
    // Closing applies; the popup itself stays for the next folder.
    e->ignore();
    if (_folderId != -1 && changed()) {
        applyPassword(&_info, _passwordCheck->isChecked(), _passwordEdit->text());
        _info.adult = _adultCheck->isChecked();
        _shownPassword = _passwordEdit->text();
        emit folderOptionsChanged(_info);
    }
    _closed.start();
    putAway();
}

bool FolderQuickOptions::closedJustNow(int folderId) const
{
    return folderId == _folderId && _closed.isValid() &&
           _closed.elapsed() < QApplication::doubleClickInterval();
}

void FolderQuickOptions::discard()
{
    putAway();
}

void FolderQuickOptions::putAway()
{
    // Hidden first: its loss of the keyboard then closes nothing again.
    const bool hadKeyboard = isActiveWindow();
    hide();
    QWidget* opener = parentWidget();
    if (hadKeyboard && opener && opener->isVisible()) {
        opener->activateWindow();
        opener->setFocus(Qt::PopupFocusReason);
    }
}

void FolderQuickOptions::keyPressEvent(QKeyEvent* e)
{
    // Escape closes the card as it closes any pop-up: like Close.
    if (e->matches(QKeySequence::Cancel)) {
        e->accept();
        close();
        return;
    }
    QFrame::keyPressEvent(e);
}

void FolderQuickOptions::showEvent(QShowEvent* e)
{
    QFrame::showEvent(e);
    if (_escapeInOpener)
        _escapeInOpener->setEnabled(true);
}

void FolderQuickOptions::hideEvent(QHideEvent* e)
{
    if (_escapeInOpener)
        _escapeInOpener->setEnabled(false);
    QFrame::hideEvent(e);
}

bool FolderQuickOptions::eventFilter(QObject* o, QEvent* e)
{
    if (o == this && e->type() == QEvent::WindowDeactivate && !isHidden())
        close();
    return QFrame::eventFilter(o, e);
}

void FolderQuickOptions::buttonClicked(QAbstractButton* button)
{
    if (_buttons->buttonRole(button) == QDialogButtonBox::ResetRole) {
        discard();
        emit openFolderOptions(_folderId);
        return;
    }
    close();
}

// --- options dialog ----------------------------------------------------------------

FolderOptions::FolderOptions(QWidget* parent) : BWindow(parent, Qt::Window), _form(new Ui::folderOptions)
{
    _form->setupUi(contentFrame());
    connect(_form->transferAdd, &QAbstractButton::toggled, _form->transferAddValue, &QWidget::setEnabled);
    connect(_form->pointsAdd, &QAbstractButton::toggled, _form->pointsAddValue, &QWidget::setEnabled);
    connect(_form->buttonBox, &QDialogButtonBox::accepted, this, &FolderOptions::formAccepted);
    connect(_form->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Parts of the form the service does not take from this client.
    for (QWidget* w :
         {static_cast<QWidget*>(_form->descLabel), static_cast<QWidget*>(_form->desc),
          static_cast<QWidget*>(_form->freeTransferGroup), static_cast<QWidget*>(_form->freePointsGroup),
          static_cast<QWidget*>(_form->galleryView)})
        w->hide();
    _form->password->setAccessibleName(_form->passwordGroup->title());
    setTitle(contentFrame()->windowTitle());
    setShrinkingWindow(true);
}

FolderOptions::~FolderOptions() = default;

void FolderOptions::setFolder(const KivFolder* folder)
{
    if (!folder)
        return;
    _info = startInfo(folder);
    setTitle(QStringLiteral("<b>") + folder->name().toHtmlEscaped() + QStringLiteral("</b>") +
             QStringLiteral(" - ") + contentFrame()->windowTitle());
    _form->passwordGroup->setChecked(_info.hasPassword());
    _shownPassword = _info.password;
    _form->password->setText(_shownPassword);
    _form->name->setText(folder->name());
    _form->hidden->setChecked(_info.hidden);
    _form->adultOnly->setChecked(_info.adult);
    _form->allowOtherUpload->setChecked(_info.publicUpload);
}

void FolderOptions::formAccepted()
{
    _info.name = _form->name->text();
    applyPassword(&_info, _form->passwordGroup->isChecked(), _form->password->text());
    _info.hidden = _form->hidden->isChecked();
    _info.adult = _form->adultOnly->isChecked();
    _info.publicUpload = _form->allowOtherUpload->isChecked();
    accept();
}
