// The player window in the chosen skin (default "green2"), playing the
// second of a few tones it makes itself, with the playlist open and then
// closed. With --screenshot FILE it saves FILE (list open) and FILE with
// "-closed" before its suffix (list closed) once each has been painted, and
// between the two FILE with "-long": a longer list scrolled to selected rows.
#include "appinfo.h"
#include "baseapplication.h"
#include "galleryshots.h"
#include "gallerystart.h"
#include "gallerytone.h"
#include "playerwindow.h"
#include "ui_playerwindow.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QTreeView>
#include <QtMath>

#include <cstdio>

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    // No sound card under a virtual display: the sound goes nowhere.
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));

    const QString music = gallery.filePath(QStringLiteral("music"));
    QDir().mkpath(music);
    const QStringList names = {QStringLiteral("Morning walk.wav"), QStringLiteral("Rain on the harbour.wav"),
                               QStringLiteral("A very long title of a song that does not fit the window.wav"),
                               QStringLiteral("Evening.wav")};
    QStringList urls;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = music + QLatin1Char('/') + names.at(i);
        if (!writeGalleryTone(path, 40, 220.0 * (i + 1))) {
            std::printf("could not write %s\n", qPrintable(path));
            return 1;
        }
        urls << path;
    }
    urls << QStringLiteral("http://radio.example/stream");

    PlayerWindow window(QStringLiteral("player"), nullptr);
    window.init();
    window.addFiles(urls, false);
    window.form()->togglePlaylist->setChecked(true);
    window.show();
    window.move(40, 40);
    window.togglePlaylist(true);
    window.resize(window.width(), 420);
    window.indexDoubleClicked(window.form()->playlist->model()->index(1, 0));
    // A known length for the remaining ones, as a list read back shows them.
    // (Items are shared handles: a copy changes the row's item.)
    for (int i = 2; i < window.playlistModel()->rowCount() - 1; ++i) {
        PlaylistItem item = window.playlistModel()->playlist().at(i);
        item.setLength(40000);
    }
    PlaylistItem broken = window.playlistModel()->playlist().at(3);
    broken.setState(PlaylistItem::InvalidMediaState);

    if (!shot.isEmpty()) {
        QTimer::singleShot(2500, &window, [&] {
            QDir().mkpath(QFileInfo(shot).absolutePath());
            const bool open = window.grab().save(shot);
            std::printf("%s %s\n", open ? "saved" : "could not save", qPrintable(shot));
            // A long list, scrolled, with selected rows at its top edge and
            // the scroll bar beside them.
            QStringList more;
            for (int i = 0; i < 15; ++i)
                more << urls.mid(0, urls.size() - 1);
            window.addFiles(more, false);
            QTreeView* list = window.form()->playlist;
            const QModelIndex first = list->model()->index(20, 0);
            list->selectionModel()->select(QItemSelection(first, list->model()->index(22, 1)),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            list->scrollTo(first, QAbstractItemView::PositionAtTop);
            QTimer::singleShot(800, &window, [&, open] {
                const QString longShot = galleryTwin(shot, QStringLiteral("-long"));
                const bool scrolled = window.grab().save(longShot);
                std::printf("%s %s\n", scrolled ? "saved" : "could not save", qPrintable(longShot));
                window.form()->togglePlaylist->click();
                QTimer::singleShot(1000, &window, [&, open, scrolled] {
                    const QString closedShot = galleryTwin(shot, QStringLiteral("-closed"));
                    const bool closed = window.grab().save(closedShot);
                    std::printf("%s %s\n", closed ? "saved" : "could not save", qPrintable(closedShot));
                    app.exit(open && scrolled && closed ? 0 : 1);
                });
            });
        });
    }
    return app.exec();
}
