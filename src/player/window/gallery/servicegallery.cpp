// The player window with songs of the service, for people to look at: a
// song downloading into the cache with its progress in its row, a song that
// can be bought with its "Buy" button, the question before a playlist with
// local files is saved on the user's space, the name dialog that follows,
// and the remote music chooser of "Add files from". No service is reached:
// the rows are set as the playback flow sets them. With --screenshot FILE
// it saves FILE and its "-question", "-name" and "-chooser" twins.
#include "baseapplication.h"
#include "bmessagebox.h"
#include "filewindow.h"
#include "galleryshots.h"
#include "gallerystart.h"
#include "netprotokiv.h"
#include "playerservices.h"
#include "playerwindow.h"
#include "playlistnamedialog.h"
#include "ui_playerwindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

bool save(QWidget* w, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=true"));
    const QString domain = PlayerServices::serviceDomain();

    const QString music = gallery.filePath(QStringLiteral("music"));
    QDir().mkpath(music);
    QStringList local;
    for (const QString& name : {QStringLiteral("Holiday mix 1.mp3"), QStringLiteral("Holiday mix 2.ogg")}) {
        QFile f(music + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(700000, '\1')) < 0)
            return 1;
        local << f.fileName();
    }

    NetProtoKiv proto(domain);
    PlayerWindow window(QStringLiteral("player"), nullptr);
    window.setNetProtoKiv(&proto);
    window.init();
    QList<QUrl> links;
    int id = 101;
    for (const QString& name :
         {QStringLiteral("Harbour lights.mp3"), QStringLiteral("Northern road.mp3"),
          QStringLiteral("A song that costs points.mp3"), QStringLiteral("Last dance.ogg")})
        links << QUrl(QStringLiteral("vantor://file/%1;0;%2")
                          .arg(id++)
                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(name))));
    window.addDrommelUrls(links);
    window.addFiles(local, false);
    window.show();
    window.move(40, 40);
    window.togglePlaylist(true);
    window.resize(window.width(), 420);

    // As the playback flow leaves the rows while the second song downloads
    // and the third was found to cost something.
    PlaylistModel* model = window.playlistModel();
    PlaylistItem playing = model->playlist().at(1);
    playing.setState(PlaylistItem::DownloadingState);
    playing.setPlayerState(PlaylistItem::PlayerPlaying);
    playing.setData(PlaylistItem::ProgressTextRole, QStringLiteral("37%"));
    QFont bold = window.form()->playlist->font();
    bold.setWeight(QFont::Bold);
    playing.setData(Qt::FontRole, bold);
    playing.setLength(214000);
    // (Items are shared handles: a copy changes the row's item.)
    PlaylistItem first = model->playlist().at(0);
    first.setLength(187000);
    model->playlist().at(2).setCanPurchase(true);
    PlaylistItem last = model->playlist().at(3);
    last.setLength(241000);
    window.form()->seekProgress->setRange(0, 100);
    window.form()->seekProgress->setValue(37);
    window.form()->fileName->setText(playing.formatDisplay());
    window.form()->status->setText(PlayerWindow::tr("Playing"));
    window.form()->duration->setText(QStringLiteral("0:42"));
    model->update(model->index(1, 0));
    model->update(model->index(2, 0));

    if (shot.isEmpty())
        return app.exec();

    bool ok = true;
    QTimer::singleShot(2000, &window, [&] {
        ok = save(&window, shot) && ok;
        whenGalleryDialogShown<BMessageBox>([&](BMessageBox* box) {
            if (box->detailsButton())
                box->detailsButton()->click();
            QTimer::singleShot(500, box, [&, box] {
                ok = save(box, galleryTwin(shot, QStringLiteral("-question"))) && ok;
                whenGalleryDialogShown<PlaylistNameDialog>([&](PlaylistNameDialog* dialog) {
                    dialog->nameEdit()->setText(QStringLiteral("Holiday"));
                    QTimer::singleShot(500, dialog, [&, dialog] {
                        ok = save(dialog, galleryTwin(shot, QStringLiteral("-name"))) && ok;
                        dialog->reject();
                    });
                });
                box->buttonBox()->button(QDialogButtonBox::Yes)->click();
            });
        });
        window.savePlaylistToDrommel();
        window.addFilesFromDrommel();
        QTimer::singleShot(1500, &window, [&] {
            QWidget* chooser = window.musicFilesWindow();
            ok = chooser && save(chooser, galleryTwin(shot, QStringLiteral("-chooser"))) && ok;
            app.exit(ok ? 0 : 1);
        });
    });
    return app.exec();
}
