#pragma once

#include "bwindow.h"

class QLineEdit;
class QPushButton;

// Asks for the name of a playlist saved on the user's space; OK only with a
// name.
class PlaylistNameDialog : public BWindow
{
    Q_OBJECT
public:
    explicit PlaylistNameDialog(QWidget* parent = nullptr);

    // The name given, or an empty text when the dialog was closed without one.
    static QString getPlaylistName(QWidget* parent);

    QLineEdit* nameEdit() const { return _name; }
    QPushButton* okButton() const { return _ok; }

public slots:
    void textChanged(const QString& text);

private:
    QLineEdit* _name = nullptr;
    QPushButton* _ok = nullptr;
};
