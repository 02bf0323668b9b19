#include "playlistnamedialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

PlaylistNameDialog::PlaylistNameDialog(QWidget* parent)
    : BWindow(QStringLiteral("PlaylistNameDialog"), tr("Save playlist to drommel"), parent, Qt::Window)
{
    auto* grid = new QGridLayout(contentFrame());
    // The service chooses where the new folder goes; the player names it
    // once it is there.
    auto* label = new QLabel(tr("The playlist will be saved on your Drommel as a new folder with its songs. "
                                "Name of the folder:"),
                             contentFrame());
    label->setWordWrap(true);
    // A window does not follow a wrapped label's height for its width: the
    // label gets a width and the height its lines need there, so no word of
    // it is cut off in any language.
    const int width = label->fontMetrics().averageCharWidth() * 48;
    label->setMinimumSize(width, label->heightForWidth(width));
    _name = new QLineEdit(contentFrame());
    _name->setAccessibleName(tr("Playlist name"));
    label->setBuddy(_name);
    _ok = new QPushButton(tr("OK"), contentFrame());
    _ok->setEnabled(false);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(_name, 1, 0);
    grid->addWidget(_ok, 1, 1);
    connect(_name, &QLineEdit::textChanged, this, &PlaylistNameDialog::textChanged);
    connect(_name, &QLineEdit::returnPressed, _ok, &QPushButton::click);
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    setButtons(LogoButton | CloseButton);
    adjustSize();
}

void PlaylistNameDialog::textChanged(const QString& text)
{
    _ok->setEnabled(!text.isEmpty());
}

QString PlaylistNameDialog::getPlaylistName(QWidget* parent)
{
    std::unique_ptr<PlaylistNameDialog> dialog(new PlaylistNameDialog(parent));
    if (BWindow::execInFront(dialog.get(), parent) != QDialog::Accepted)
        return QString();
    return dialog->_name->text();
}
