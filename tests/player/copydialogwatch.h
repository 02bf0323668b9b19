#pragma once

// Answers the cache move's progress window in tests (see modalbox.h).
#include "copyprogressdialog.h"
#include "modalbox.h"

#include <QTimer>

#include <functional>

// Runs the action on the active modal CopyProgressDialog once it shows the
// state (the box is then answered by the action).
inline void whenDialogIn(CopyProgressDialog::DialogState state,
                         std::function<void(CopyProgressDialog*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, action] {
        auto* dialog = qobject_cast<CopyProgressDialog*>(ModalBox::active());
        if (!dialog || !dialog->isVisible() || dialog->state() != state)
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}
