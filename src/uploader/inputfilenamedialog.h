#pragma once

#include "bwindow.h"

#include <QPixmap>
#include <QStringList>

class BLineEdit;
class QAbstractButton;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QTextEdit;

// Asks for the name under which clipboard contents or a screenshot are
// uploaded: a preview (thumbnail, text or HTML), a name field that completes
// a suffix and refuses names the service does not accept, and for images a
// button that saves to the local disk instead.
class InputFileNameDialog : public BWindow
{
    Q_OBJECT

public:
    // The longest name the field takes.
    static constexpr int maxNameLength = 195;
    // Longer previews are cut to this many characters.
    static constexpr int maxPreviewLength = 1048576;

    // Text form: the preview is plain text or HTML. The service's domain
    // names the upload button.
    InputFileNameDialog(const QString& objectName, const QString& title, const QString& prompt,
                        const QString& preview, bool plainText, const QString& serviceDomain,
                        QWidget* parent = nullptr);
    // Image form, with "Save to hard drive".
    InputFileNameDialog(const QString& objectName, const QString& title, const QString& prompt,
                        const QPixmap& pixmap, const QString& serviceDomain, QWidget* parent = nullptr);

    void setAutoSuffixList(const QStringList& list);
    QString lineEditText() const;
    QString lineEditTextWithSuffix() const;

    QString serviceDomain() const { return _serviceDomain; }

    BLineEdit* lineEdit() const { return _lineEdit; }
    QDialogButtonBox* buttonBox() const { return _buttonBox; }
    QLabel* thumbnailLabel() const { return _thumbnail; }
    QLabel* warningLabel() const { return _warning; }
    QTextEdit* textViewer() const { return _textViewer; }
    QAbstractButton* saveButton() const { return _saveButton; }
    QLabel* promptLabel() const { return _promptLabel; }

public slots:
    void validateInputFileName();
    void buttonClicked(QAbstractButton* button);
    void retranslate() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void init(const QString& title, const QString& prompt);
    void finishInit();
    void showPreview();

    QGridLayout* _grid = nullptr;
    BLineEdit* _lineEdit = nullptr;
    QDialogButtonBox* _buttonBox = nullptr;
    QLabel* _thumbnail = nullptr;
    QLabel* _warning = nullptr;
    QTextEdit* _textViewer = nullptr;
    QString _okCaption;
    QString _title;
    QAbstractButton* _saveButton = nullptr;
    QLabel* _promptLabel = nullptr;
    QString _prompt;
    QString _preview;
    QString _serviceDomain;
};
