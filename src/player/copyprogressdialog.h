#pragma once

#include "bwindow.h"

class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QProgressBar;

// The modal window that shows the media cache moving to another folder: a
// progress bar with Cancel while the files move, then the outcome with OK.
class CopyProgressDialog : public BWindow
{
    Q_OBJECT
    Q_PROPERTY(QString iconFile READ iconFile WRITE setIconFile)
    Q_PROPERTY(CopyProgressDialog::DialogState state READ state WRITE setState)

public:
    enum DialogState { Run = 0, Rejected = 1, Finished = 2, CacheEmpty = 3, Error = 4, None = 5 };
    Q_ENUM(DialogState)

    CopyProgressDialog(const QString& title, QWidget* parent = nullptr);

    DialogState state() const { return _state; }
    void setState(const DialogState& state);
    QString iconFile() const { return _iconFile; }
    void setIconFile(const QString& name);

    // For tests and screenshots.
    QProgressBar* progressBar() const { return _progress; }
    QLabel* textLabel() const { return _text; }
    QDialogButtonBox* buttonBox() const { return _buttons; }

public slots:
    void setValue(int value);
    void copySuccFinished();
    void copyErrFinished();

private:
    void makeFrame();
    void makeIconLabel();

    DialogState _state = None;
    QGridLayout* _grid = nullptr;
    QProgressBar* _progress = nullptr;
    QDialogButtonBox* _buttons = nullptr;
    QLabel* _text = nullptr;
    QLabel* _icon = nullptr;
    QString _iconFile;
};
