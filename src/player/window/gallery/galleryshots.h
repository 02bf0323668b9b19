#pragma once

// Shared by the player's galleries: names of the pictures beside the first
// one, and the wait for a modal dialog to show.

#include <QApplication>
#include <QFileInfo>
#include <QString>
#include <QTimer>

#include <functional>

// FILE.png with a suffix before its extension: FILE-suffix.png.
inline QString galleryTwin(const QString& shot, const QString& suffix)
{
    const QFileInfo fi(shot);
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + suffix + QLatin1Char('.') +
           fi.suffix();
}

// Runs `act` on the modal dialog of type T once it shows.
template <typename T> void whenGalleryDialogShown(std::function<void(T*)> act)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto* box = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start();
}
