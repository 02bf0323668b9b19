#pragma once

// Answers modal boxes in tests: once the active modal dialog appears, its
// button of the wanted role (or standard button) is pressed. Tests never
// leave a box by a time-out.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace ModalBox {

// The active modal dialog, or null.
inline QDialog* active()
{
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

// The first button of the role in any button box of the dialog.
inline QAbstractButton* findButton(QWidget* box, QDialogButtonBox::ButtonRole role)
{
    if (!box)
        return nullptr;
    for (QDialogButtonBox* bb : box->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : bb->buttons())
            if (bb->buttonRole(b) == role)
                return b;
    return nullptr;
}

inline QAbstractButton* findButton(QWidget* box, QDialogButtonBox::StandardButton which)
{
    if (!box)
        return nullptr;
    for (QDialogButtonBox* bb : box->findChildren<QDialogButtonBox*>())
        if (QAbstractButton* b = bb->button(which))
            return b;
    return nullptr;
}

// Presses the button in the active modal dialog now; false when there is
// no such dialog or button.
template <typename Which> inline bool press(Which which)
{
    QAbstractButton* b = findButton(active(), which);
    if (!b)
        return false;
    b->click();
    return true;
}

// Arms a watcher that presses the button as soon as a modal dialog holding
// it is shown (from inside the dialog's own event loop). Call it before the
// code that opens the box. The optional action runs on the box first (to
// look at it before it closes); the watcher ends after one press.
template <typename Which> inline void answer(Which which, std::function<void(QDialog*)> inspect = {})
{
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("modalBoxWatcher"));
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, which, inspect] {
        QDialog* box = active();
        if (!box || !box->isVisible())
            return;
        QAbstractButton* b = findButton(box, which);
        if (!b)
            return;
        timer->stop();
        timer->deleteLater();
        if (inspect)
            inspect(box);
        b->click();
    });
    timer->start();
}

// Rejects the active modal dialog by Escape, as a user would.
inline void escape(std::function<void(QDialog*)> inspect = {})
{
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("modalBoxWatcher"));
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, inspect] {
        QDialog* box = active();
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        if (inspect)
            inspect(box);
        box->reject();
    });
    timer->start();
}

// Ends the watchers that found no box to answer (where a test checks that
// no box came); answers how many there were.
inline int disarm()
{
    int armed = 0;
    for (QTimer* t :
         qApp->findChildren<QTimer*>(QStringLiteral("modalBoxWatcher"), Qt::FindDirectChildrenOnly)) {
        // One that answered has stopped and goes.
        if (!t->isActive())
            continue;
        t->stop();
        t->deleteLater();
        ++armed;
    }
    return armed;
}

} // namespace ModalBox
