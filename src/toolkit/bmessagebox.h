/*
 * Declares the skinned message box and the private object that holds its widgets and click state.
 * The box reaches its widgets through d. The private buttonsClicked slot records the click and
 * emits the box's signal, which the friend declaration allows.
 */
#pragma once

#include "bwindow.h"

#include <QDialogButtonBox>
#include <QMessageBox>

class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class BMessageBox;

// The message box's state; a child of the box, so it goes with it.
class BMessageBoxPrivate : public QObject
{
    Q_OBJECT

public:
    explicit BMessageBoxPrivate(BMessageBox* box);

    // Both Qt standard-button enums use the same bit values, so an integer cast maps Ok to Ok, Yes
    // to Yes, and so on.
    static QDialogButtonBox::StandardButtons messageBoxToButtonBox(QMessageBox::StandardButtons b)
    {
        return QDialogButtonBox::StandardButtons(int(b));
    }
    static QMessageBox::StandardButtons buttonBoxToMessageBox(QDialogButtonBox::StandardButtons b)
    {
        return QMessageBox::StandardButtons(int(b));
    }

    void setupGui();
    void fixDetailsButtonSize();

    BMessageBox* box = nullptr;
    // Null until setDetailedText gets a non-empty text, and null again after an empty one.
    QPushButton* detailsButton = nullptr;
    QTextEdit* detailsArea = nullptr;
    QLabel* textLabel = nullptr;
    QLabel* iconLabel = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    // The last button clicked. It stays null until a click, and standardResult reads it for the
    // result of exec.
    QAbstractButton* clickedButton = nullptr;
    // Set by setDefaultButton; clickedButton falls back to it when nothing was clicked.
    QPushButton* defaultButton = nullptr;
    // Kept apart from the pixmap, so preloadStylesEvent can load the picture once styles are
    // loaded.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Built by setupGui; the add methods insert into it just before the button box.
    QVBoxLayout* mainLayout = nullptr;
    // The logo the box chose when its styles were loaded.
    QString logoName;

public slots:
    void buttonsClicked(QAbstractButton* button);
};

// The client's message box: a skinned window with the skin's picture for
// its kind, a text, optional details, extra widgets and a row of buttons.
class BMessageBox : public BWindow
{
    Q_OBJECT

public:
    explicit BMessageBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // By default it uses the same fixed-size dialog flags as the static helpers.
    BMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons = QMessageBox::NoButton, QWidget* parent = nullptr,
                Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    // Each helper runs a modal box and returns the clicked standard button as an int, or 0 when
    // there is none.
    static int information(QWidget* parent, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int warning(QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int critical(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int question(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    QAbstractButton* clickedButton() const;
    int clickedStandardButton() const;
    void setText(const QString& text);
    QString text() const;
    void setTextWordWrap(bool on);
    void setIcon(QMessageBox::Icon icon);
    QMessageBox::Icon icon() const;
    void setIconPixmap(const QPixmap& pixmap);
    void setStandardButtons(QMessageBox::StandardButtons buttons);
    QPushButton* addButton(QMessageBox::StandardButton button);
    QPushButton* addButton(const QString& text, QMessageBox::ButtonRole role);
    void setDefaultButton(QPushButton* button);
    void setDefaultButton(QMessageBox::StandardButton button);
    QPushButton* defaultButton() const;
    bool addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    bool addLayout(QLayout* layout, int stretch = 0);
    bool addSpacing(int size);
    bool addStretch(int stretch = 0);
    void setDetailedText(const QString& text, bool plain = true);

    // For the tests' and callers' inspection.
    QDialogButtonBox* buttonBox() const;
    QPushButton* detailsButton() const;
    QTextEdit* detailsArea() const;
    QLabel* textLabel() const;
    QLabel* iconLabel() const;

public slots:
    // Both return the clicked standard button's value, not the dialog's accept or reject code.
    int exec() override;
    int execModeless();

signals:
    // Emitted for every click, including clicks on the details button.
    void buttonClicked(QAbstractButton* button);

protected slots:
    void retranslate() override;

protected:
    void preloadStylesEvent() override;
    void reloadStylesEvent() override;

private:
    friend class BMessageBoxPrivate;
    static int showBox(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
    int standardResult() const;

    BMessageBoxPrivate* d;
};
