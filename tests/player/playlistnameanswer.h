#pragma once

// Names the playlist in the player's name dialog once it shows (it runs
// modally), checking that OK waits for a name, and accepts it by Return.
#include "modalbox.h"
#include "playlistnamedialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace PlayerTest {

inline void answerPlaylistName(const QString& name)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name] {
        auto* dialog = qobject_cast<PlaylistNameDialog*>(ModalBox::active());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        QVERIFY(!dialog->okButton()->isEnabled());
        dialog->nameEdit()->setText(name);
        QVERIFY(dialog->okButton()->isEnabled());
        emit dialog->nameEdit()->returnPressed();
    });
    timer->start();
}

} // namespace PlayerTest
