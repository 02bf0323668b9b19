/*
 * Shows a copy's progress bar with a Cancel button while it runs, then a text with a default Ok
 * button once it ends. Widgets are made on first need: makeIconLabel() and makeFrame() create the
 * icon, grid and button box, and setState() adds the progress bar or the text label the first time
 * a state asks for one. The box's accepted and rejected signals close the window through QDialog's
 * accept and reject, and copySuccFinished() and copyErrFinished() map copy results onto
 * setState().
 */
#include "copyprogressdialog.h"

#include "bdebug.h"
#include "itools.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

CopyProgressDialog::CopyProgressDialog(const QString& title, QWidget* parent)
    : BWindow(title, parent, Qt::Window)
{
}

void CopyProgressDialog::makeIconLabel()
{
    // setIconFile() may run before makeFrame(), so the icon is made on its own and placed in the
    // grid later.
    if (_icon)
        return;
    _icon = new QLabel(contentFrame());
    _icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _icon->hide();
}

void CopyProgressDialog::makeFrame()
{
    makeIconLabel();
    if (_grid)
        return;
    _grid = new QGridLayout(contentFrame());
    _grid->addWidget(_icon, 0, 0, Qt::AlignTop);
    _buttons = new QDialogButtonBox(Qt::Horizontal, contentFrame());
    _buttons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _grid->addWidget(_buttons, 1, 0, 1, 2, Qt::AlignBottom);
    connect(_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

void CopyProgressDialog::setState(const DialogState& state)
{
    // An unchanged state returns at once, so a second Run does not reset the bar.
    if (state == _state)
        return;
    _state = state;
    makeFrame();
    // The buttons are cleared on every change; each state adds its own, and None adds none.
    _buttons->clear();

    QString text;
    switch (state) {
    case Run:
        _buttons->addButton(QDialogButtonBox::Cancel);
        if (!_progress) {
            _progress = new QProgressBar(contentFrame());
            _grid->addWidget(_progress, 0, 1);
        }
        _progress->show();
        _progress->reset();
        // A range of 0 to 100 makes setValue() take a percentage.
        _progress->setRange(0, 100);
        if (_text)
            _text->hide();
        return;
    case Rejected:
        text = tr("Copying has been canceled.");
        break;
    case Finished:
        text = tr("Copying has succeeded.");
        break;
    case CacheEmpty:
        text = tr("Cache is empty. Player cache's changed directory.");
        break;
    case Error:
        text = tr("Error has been occurred.");
        break;
    case None:
        if (_progress)
            _progress->hide();
        if (_text)
            _text->hide();
        _icon->hide();
        return;
    default:
        bDebug(15) << "Unknown state";
        return;
    }
    if (!_text) {
        _text = new QLabel(contentFrame());
        _text->setWordWrap(true);
        _grid->addWidget(_text, 0, 1, Qt::AlignTop);
    }
    // The icon shows only when setIconFile() gave a pixmap that loaded.
    if (_icon->pixmap(Qt::ReturnByValue).isNull())
        _icon->hide();
    else
        _icon->show();
    _text->show();
    QPushButton* ok = _buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    if (_progress)
        _progress->hide();
    _text->setText(text);
}

void CopyProgressDialog::setIconFile(const QString& name)
{
    // The same name again does nothing; an image that fails to load hides the icon.
    if (name == _iconFile)
        return;
    _iconFile = name;
    makeIconLabel();
    const QPixmap picture = load_pixmap(name);
    _icon->setPixmap(picture);
    _icon->setVisible(!picture.isNull());
}

void CopyProgressDialog::setValue(int value)
{
    // Before the first Run state there is no bar, so the value is dropped.
    if (_progress)
        _progress->setValue(value);
}

void CopyProgressDialog::copySuccFinished()
{
    setState(Finished);
}

void CopyProgressDialog::copyErrFinished()
{
    setState(Error);
}
