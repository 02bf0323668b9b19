#pragma once

#include "bwindow.h"
#include "kivfolderinfo.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>

#include <memory>

class KivFolder;
class PaintedShape;
class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QShortcut;

namespace Ui {
class folderOptions;
}

// The small frameless popup of a folder's quick options: "Adult only
// content", "Password" with its field, "More..." and Close. Closing it (Close,
// Escape, losing the focus, the view closing it) applies the changes; it is
// then only hidden, to be filled again for the next folder, at the size that
// folder's options need. When it had the keyboard, the keyboard goes back to
// the widget it was opened from (its parent).
//
// It keeps values, never the folder itself: the tree may delete the folder
// while the popup is open.
class FolderQuickOptions : public QFrame
{
    Q_OBJECT
public:
    explicit FolderQuickOptions(QWidget* parent = nullptr);
    ~FolderQuickOptions() override;

    void setFolder(const KivFolder* folder);
    int folderId() const { return _folderId; }
    KivFolderModifyInfo info() const { return _info; }
    // Hides the popup without applying anything.
    void discard();
    // Whether the popup of that folder closed a moment ago: a click on the
    // folder's picture first takes the focus from the popup, which closes
    // it; that click must not open it again.
    bool closedJustNow(int folderId) const;

    QCheckBox* adultCheck() const { return _adultCheck; }
    QCheckBox* passwordCheck() const { return _passwordCheck; }
    QLineEdit* passwordEdit() const { return _passwordEdit; }
    QPushButton* moreButton() const { return _moreButton; }
    QDialogButtonBox* buttons() const { return _buttons; }

signals:
    void openFolderOptions(int folderId);
    void folderOptionsChanged(const KivFolderModifyInfo& info);

public slots:
    void buttonClicked(QAbstractButton* button);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    bool changed() const;
    // Hides the card; the keyboard it had goes back to its opener.
    void putAway();

    int _folderId = -1;
    QCheckBox* _adultCheck = nullptr;
    QCheckBox* _passwordCheck = nullptr;
    QLineEdit* _passwordEdit = nullptr;
    QDialogButtonBox* _buttons = nullptr;
    QPushButton* _moreButton = nullptr;
    QFrame* _content = nullptr;
    PaintedShape* _shape = nullptr;
    // Escape in the opener's window while the card shows there without the
    // keyboard: it closes the card, not that window.
    QPointer<QShortcut> _escapeInOpener;
    KivFolderModifyInfo _info;
    // The password field as it was filled: a folder protected with a password
    // the service does not tell shows an empty field.
    QString _shownPassword;
    QElapsedTimer _closed;
};

// The options dialog of a folder: name, "Hide folder", "Adult only content",
// "Allow other users to upload to this folder" and the password. Save fills
// info(); Cancel leaves it unused.
class FolderOptions : public BWindow
{
    Q_OBJECT
public:
    explicit FolderOptions(QWidget* parent = nullptr);
    ~FolderOptions() override;

    void setFolder(const KivFolder* folder);
    KivFolderModifyInfo info() const { return _info; }
    Ui::folderOptions* form() const { return _form.get(); }

public slots:
    void formAccepted();

private:
    std::unique_ptr<Ui::folderOptions> _form;
    KivFolderModifyInfo _info;
    QString _shownPassword;
};
