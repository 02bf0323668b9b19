/*
 * Builds a skinned message box from a private object that owns its labels, button box and layout,
 * and turns button clicks into a result. The constructors run setupGui before setting any text,
 * icon or buttons, because those write into the widgets it lays out. The static helpers build a
 * box on the stack, run it modally and return the clicked standard button, or 0. Details add a
 * toggle button and a hidden text area. Style loading sets the modality, the logo and the icon
 * picture, and style reloads keep them.
 */
#include "bmessagebox.h"

#include "itools.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// NoIcon and any other kind give an empty name, and setIcon then clears the picture.
QString iconPictureName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Information:
        return QStringLiteral("msgbox/information");
    case QMessageBox::Warning:
        return QStringLiteral("msgbox/warning");
    case QMessageBox::Critical:
        return QStringLiteral("msgbox/critical");
    case QMessageBox::Question:
        return QStringLiteral("msgbox/question");
    default:
        return QString();
    }
}

QString showDetailsText()
{
    return QCoreApplication::translate("QMessageBox", "Show Details...");
}

QString hideDetailsText()
{
    return QCoreApplication::translate("QMessageBox", "Hide Details...");
}

} // namespace

// The widgets are created here but laid out only by setupGui. The private object is a child of the
// box, so all of them go with it.
BMessageBoxPrivate::BMessageBoxPrivate(BMessageBox* b) : QObject(b), box(b)
{
    textLabel = new QLabel(box);
    iconLabel = new QLabel(box);
    buttonBox = new QDialogButtonBox(box);
}

void BMessageBoxPrivate::setupGui()
{
    // Any earlier layout is deleted first, so setupGui can run again on the same frame. On the
    // first call mainLayout is null and the delete does nothing.
    delete mainLayout;
    mainLayout = new QVBoxLayout(box->contentFrame());
    auto* row = new QHBoxLayout;
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    row->addWidget(textLabel, 0, Qt::AlignTop);
    mainLayout->addLayout(row);
    // The button box goes last. The add methods insert before it by its index, while
    // setDetailedText appends the details area after it.
    mainLayout->addWidget(buttonBox, 0, Qt::AlignBottom);

    iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    iconLabel->hide();
    textLabel->setWordWrap(true);
    textLabel->setOpenExternalLinks(true);
    textLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    textLabel->hide();
    buttonBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // clicked reaches buttonsClicked for every button. accepted and rejected close the dialog only
    // for buttons with accepting or rejecting roles.
    connect(buttonBox, &QDialogButtonBox::clicked, this, &BMessageBoxPrivate::buttonsClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, box, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, box, &QDialog::reject);
}

void BMessageBoxPrivate::fixDetailsButtonSize()
{
    // Measured with both texts, in the box's style (which a skin change
    // replaces), so that the button keeps its size when its text changes.
    if (!detailsButton)
        return;
    // The limits are cleared first, so sizeHint reports the natural size and not the fixed size
    // set by an earlier call.
    detailsButton->setMinimumSize(0, 0);
    detailsButton->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    detailsButton->ensurePolished();
    const QString text = detailsButton->text();
    detailsButton->setText(showDetailsText());
    // For example, if Show measures 110x28 and Hide measures 104x30, the button is fixed at
    // 110x30.
    QSize s = detailsButton->sizeHint();
    detailsButton->setText(hideDetailsText());
    s = s.expandedTo(detailsButton->sizeHint());
    detailsButton->setText(text);
    detailsButton->setFixedSize(s);
}

void BMessageBoxPrivate::buttonsClicked(QAbstractButton* button)
{
    // The details button only toggles the area; it is still recorded and signalled below like any
    // other button.
    if (button && button == detailsButton && detailsArea) {
        const bool wasHidden = detailsArea->isHidden();
        detailsButton->setText(wasHidden ? hideDetailsText() : showDetailsText());
        detailsArea->setVisible(wasHidden);
        if (!wasHidden) {
            // When the details are hidden, the box is pinned at its width and its height without
            // them, then unpinned and resized to that height. This makes it shrink instead of
            // keeping the area's space.
            box->setFixedSize(box->width(), box->sizeHint().height());
            box->setFixedSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            box->setMinimumSize(0, 0);
            box->resize(box->width(), box->sizeHint().height());
        }
    }
    // The button is recorded before the signal, so slots on buttonClicked can already read
    // clickedButton and clickedStandardButton.
    clickedButton = button;
    emit box->buttonClicked(button);
    // The button box closes the box only for accepting and rejecting roles;
    // a standard button of another role (Discard, Apply, Reset, Help...)
    // would otherwise leave the box open with no way to answer it. Buttons
    // the caller added with a text keep their role's meaning.
    if (button && button != detailsButton &&
        buttonBox->standardButton(button) != QDialogButtonBox::NoButton) {
        switch (buttonBox->buttonRole(button)) {
        case QDialogButtonBox::AcceptRole:
        case QDialogButtonBox::YesRole:
        case QDialogButtonBox::RejectRole:
        case QDialogButtonBox::NoRole:
            break;
        default:
            // After the click has been handled: the box closes from the event loop.
            QTimer::singleShot(0, box, [dialog = box] { dialog->done(QDialog::Rejected); });
            break;
        }
    }
}

// ---------------------------------------------------------------------------

BMessageBox::BMessageBox(QWidget* parent, Qt::WindowFlags flags)
    : BWindow(parent, flags), d(new BMessageBoxPrivate(this))
{
    d->setupGui();
}

BMessageBox::BMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QWidget* parent, Qt::WindowFlags flags)
    : BWindow(parent, flags), d(new BMessageBoxPrivate(this))
{
    d->setupGui();
    d->icon = icon;
    setTitle(title);
    setText(text);
    setStandardButtons(buttons);
}

// The result is the value of the clicked standard button, or 0 when the box closes without a
// click, for example by Escape.
int BMessageBox::showBox(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    BMessageBox box(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

int BMessageBox::information(QWidget* parent, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

int BMessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    const int r = showBox(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
    if (parent)
        parent->activateWindow();
    return r;
}

int BMessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

int BMessageBox::question(QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

int BMessageBox::standardResult() const
{
    // No click gives 0, and so does a button added with a text, since it has no standard button.
    if (!d->clickedButton)
        return 0;
    return int(d->buttonBox->standardButton(d->clickedButton));
}

int BMessageBox::exec()
{
    QDialog::exec();
    return standardResult();
}

int BMessageBox::execModeless()
{
    BWindow::execModeless();
    return standardResult();
}

QAbstractButton* BMessageBox::clickedButton() const
{
    // With no click yet this falls back to the default button, whereas clickedStandardButton gives
    // 0.
    return d->clickedButton ? d->clickedButton : d->defaultButton;
}

int BMessageBox::clickedStandardButton() const
{
    return standardResult();
}

void BMessageBox::setText(const QString& text)
{
    d->textLabel->setText(text);
    d->textLabel->setVisible(!text.isEmpty());
}

QString BMessageBox::text() const
{
    return d->textLabel->text();
}

void BMessageBox::setTextWordWrap(bool on)
{
    d->textLabel->setWordWrap(on);
}

void BMessageBox::setIcon(QMessageBox::Icon icon)
{
    d->icon = icon;
    const QString name = iconPictureName(icon);
    // A kind with no picture name sets a null pixmap, which also hides the icon label.
    setIconPixmap(name.isEmpty() ? QPixmap() : load_pixmap(name, QString(), false));
}

QMessageBox::Icon BMessageBox::icon() const
{
    return d->icon;
}

void BMessageBox::setIconPixmap(const QPixmap& pixmap)
{
    d->iconLabel->setPixmap(pixmap);
    d->iconLabel->setVisible(!pixmap.isNull());
}

void BMessageBox::setStandardButtons(QMessageBox::StandardButtons buttons)
{
    // The two standard-button enums share bit values, so the flags carry over by integer cast.
    d->buttonBox->setStandardButtons(BMessageBoxPrivate::messageBoxToButtonBox(buttons));
}

QPushButton* BMessageBox::addButton(QMessageBox::StandardButton button)
{
    return d->buttonBox->addButton(QDialogButtonBox::StandardButton(int(button)));
}

QPushButton* BMessageBox::addButton(const QString& text, QMessageBox::ButtonRole role)
{
    return d->buttonBox->addButton(text, QDialogButtonBox::ButtonRole(int(role)));
}

void BMessageBox::setDefaultButton(QPushButton* button)
{
    if (button == d->defaultButton)
        return;
    d->defaultButton = button;
    if (button) {
        button->setDefault(true);
        button->setFocus(Qt::OtherFocusReason);
    }
}

void BMessageBox::setDefaultButton(QMessageBox::StandardButton button)
{
    // A standard button that is not in the box gives null, which clears the recorded default
    // without changing any button.
    QPushButton* b = d->buttonBox->button(QDialogButtonBox::StandardButton(int(button)));
    d->defaultButton = b;
    if (b) {
        b->setDefault(true);
        b->setFocus(Qt::OtherFocusReason);
    }
}

QPushButton* BMessageBox::defaultButton() const
{
    return d->defaultButton;
}

bool BMessageBox::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    // This returns false before setupGui has built the layout, or when no widget is given.
    // Otherwise the widget goes just above the button row.
    if (!d->mainLayout || d->mainLayout->isEmpty() || !widget)
        return false;
    d->mainLayout->insertWidget(d->mainLayout->indexOf(d->buttonBox), widget, stretch, alignment);
    return true;
}

bool BMessageBox::addLayout(QLayout* layout, int stretch)
{
    if (!d->mainLayout || d->mainLayout->isEmpty() || !layout)
        return false;
    d->mainLayout->insertLayout(d->mainLayout->indexOf(d->buttonBox), layout, stretch);
    return true;
}

bool BMessageBox::addSpacing(int size)
{
    d->mainLayout->insertSpacing(d->mainLayout->indexOf(d->buttonBox), size);
    return true;
}

bool BMessageBox::addStretch(int stretch)
{
    d->mainLayout->insertStretch(d->mainLayout->indexOf(d->buttonBox), stretch);
    return true;
}

void BMessageBox::setDetailedText(const QString& text, bool plain)
{
    // An empty text removes both the area and the button, and takes the button out of the button
    // box before deleting it.
    if (text.isEmpty()) {
        delete d->detailsArea;
        d->detailsArea = nullptr;
        if (d->detailsButton) {
            d->buttonBox->removeButton(d->detailsButton);
            delete d->detailsButton;
            d->detailsButton = nullptr;
        }
        return;
    }
    if (!d->detailsButton) {
        // The button is created once, with an action role so the button box does not close the
        // dialog on it, and is sized to fit both texts.
        d->detailsButton = new QPushButton(showDetailsText());
        d->buttonBox->addButton(d->detailsButton, QDialogButtonBox::ActionRole);
        d->fixDetailsButtonSize();
    }
    if (!d->detailsArea) {
        // The area is appended after the button row and starts hidden until the details button
        // shows it.
        d->detailsArea = new QTextEdit(this);
        d->mainLayout->addWidget(d->detailsArea);
        d->detailsArea->hide();
    }
    if (plain)
        d->detailsArea->setPlainText(text);
    else
        d->detailsArea->setText(text);
}

QDialogButtonBox* BMessageBox::buttonBox() const
{
    return d->buttonBox;
}

QPushButton* BMessageBox::detailsButton() const
{
    return d->detailsButton;
}

QTextEdit* BMessageBox::detailsArea() const
{
    return d->detailsArea;
}

QLabel* BMessageBox::textLabel() const
{
    return d->textLabel;
}

QLabel* BMessageBox::iconLabel() const
{
    return d->iconLabel;
}

void BMessageBox::retranslate()
{
    BWindow::retranslate();
    // The toggle's text follows whether the details are showing, so a language change keeps its
    // meaning.
    if (d->detailsButton)
        d->detailsButton->setText(d->detailsArea && d->detailsArea->isVisible() ? hideDetailsText()
                                                                                : showDetailsText());
}

void BMessageBox::preloadStylesEvent()
{
    // With a parent, the box blocks only that parent's window and takes its logo if the window has
    // one and the box has none. Without a parent, it blocks the whole application.
    if (QWidget* p = parentWidget()) {
        setWindowModality(Qt::WindowModal);
        auto* pw = qobject_cast<BWindow*>(p->window());
        if (pw && !pw->logoIconName().isEmpty() && logoIconName().isEmpty())
            setLogoIconName(pw->logoIconName());
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    if (logoIconName().isEmpty())
        setLogoIconName(QStringLiteral("logo"));
    // The chosen logo is kept so that reloadStylesEvent can put it back after the base reload. The
    // icon is set again so its picture is loaded by name at this point.
    d->logoName = logoIconName();
    setButtons(LogoButton);
    setIcon(d->icon);
}

// The window's own reload step shows every chrome button and the default
// logo again; a box keeps only its logo, and the logo it chose.
void BMessageBox::reloadStylesEvent()
{
    BWindow::reloadStylesEvent();
    d->fixDetailsButtonSize();
    setButtons(LogoButton);
    if (!d->logoName.isEmpty())
        setLogoIconName(d->logoName);
}
