// The download agreement dialog in the chosen skin (default "green2"): a
// request of several transfer types with a short transfer balance and the
// group list open, the form of a single file, and the file list of one
// group; then a new download beside a panel it must not hide, its
// destination a path too long for its box. With --screenshot DIR it saves
// agreement-groups.png, agreement-one-file.png, agreement-details.png and
// agreement-beside-panel.png (the screen) there once painted.
#include "baseapplication.h"
#include "downloadagreementdetailswindow.h"
#include "downloadagreementwindow.h"
#include "bwindow.h"
#include "gallerystart.h"
#include "netmodule.h"
#include "settings.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The id serves as both the request id and the link id; the types text goes to setType as given,
// so each row lands in whichever group the dialog derives from it.
NetReqFile file(qint64 id, const QString& name, qint64 size, const QString& types)
{
    NetReqFile item = NetReqFile::downReqFile(id);
    item.setFileLinkId(id);
    item.setFileName(name);
    item.setSize(size);
    item.setType(types);
    item.setFolderName(QStringLiteral("Holiday 2026"));
    item.setDrommelName(QStringLiteral("anna"));
    return item;
}

// A dialog that answers its own first exchange with the list.
DownloadAgreementWindow* dialog(const QString& url, NetModule* module, const QList<NetReqFile>& answer)
{
    // The dialog has no parent and no silent path. The connection is made before addRequestEnd, so
    // the request is answered by the lambda's record instead of the network; fileListAvailable is
    // then given that same stored record, so the list is taken as this dialog's own answer.
    auto* dlg = new DownloadAgreementWindow(QUrl(url), nullptr, QString());
    dlg->setNetModule(module);
    QObject::connect(dlg, &DownloadAgreementWindow::requestAgreement, dlg, [dlg](const DownReqFileList&) {
        NetReplyData record;
        record.set("gallery", true);
        dlg->setRequestRecord(record);
    });
    dlg->addRequestEnd();
    dlg->fileListAvailable(answer, dlg->requestRecord());
    return dlg;
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();

    // These properties are the balances the dialogs read for their balance lines and payment
    // groups.
    NetModule module;
    module.setProperty("transferValue", qint64(1500));
    module.setProperty("transferExtra", qint64(0));
    module.setProperty("points", qint64(25));

    // The link path 1:2:3:4:5:6 lists the same six ids as the answer, one file per transfer type.
    DownloadAgreementWindow* groups = dialog(
        QStringLiteral("vantor://files/1:2:3:4:5:6"), &module,
        {file(1, QStringLiteral("beach.jpg"), 2400000, QStringLiteral("free")),
         file(2, QStringLiteral("notes.pdf"), 560000, QStringLiteral("own")),
         file(3, QStringLiteral("sunset over the bay.mov"), 84000000, QStringLiteral("transfer.82032")),
         file(4, QStringLiteral("concert recording.mp3"), 9000000, QStringLiteral("transfer.8790")),
         file(5, QStringLiteral("album.zip"), 12000000, QStringLiteral("points.40")),
         file(6, QStringLiteral("tiny.txt"), 800, QStringLiteral("small"))});
    // The group list is opened before any picture is taken.
    groups->toggleFileGroupDetails();
    groups->move(20, 20);

    DownloadAgreementWindow* single =
        dialog(QStringLiteral("vantor://files/7"), &module,
               {file(7, QStringLiteral("report 2026.pdf"), 1250000, QStringLiteral("free"))});
    single->move(560, 20);

    // The details window shows the transfer group of the first dialog.
    auto* details = new DownloadAgreementDetailsWindow(groups, NetRequester::transfer);
    details->move(560, 360);
    details->show();

    // Without --screenshot the windows stay open until the user quits and app.exec returns.
    if (!shot.isEmpty()) {
        // The 1200 ms wait lets the windows paint first; the lambda captures main's locals by
        // reference, and they live as long as app.exec runs.
        QTimer::singleShot(1200, &app, [&] {
            // For example, "out/a.png" that is not a folder gives the folder "out"; "out", or an
            // existing folder named "x.png", is used as the folder itself.
            const QString dir = QFileInfo(shot).isDir() || !shot.endsWith(QLatin1String(".png"))
                                    ? shot
                                    : QFileInfo(shot).absolutePath();
            QDir().mkpath(dir);
            // A failed save does not stop the others; it only turns the final exit code into 1.
            bool ok = true;
            const QList<QPair<QWidget*, QString>> pictures{
                {groups, QStringLiteral("agreement-groups.png")},
                {single, QStringLiteral("agreement-one-file.png")},
                {details, QStringLiteral("agreement-details.png")}};
            for (const auto& p : pictures) {
                const QString path = dir + QLatin1Char('/') + p.second;
                const bool saved = p.first->grab().save(path);
                std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
                ok = ok && saved;
            }
            // The first three windows are hidden so the screen grab shows only the panel and the
            // new dialog.
            groups->hide();
            single->hide();
            details->hide();
            // A stand-in for the panel, and a new download beside it whose
            // destination (the last one used) is a long path.
            auto* panel = new BWindow(nullptr, Qt::Window);
            panel->setWindowTitle(QStringLiteral("Panel"));
            auto* panelLayout = new QVBoxLayout(panel->contentFrame());
            panelLayout->addWidget(new QLabel(QStringLiteral("The panel"), panel->contentFrame()));
            panel->resize(180, 320);
            panel->move(80, 160);
            panel->show();
            const QString deep =
                QDir::homePath() +
                QStringLiteral("/Downloads/Holiday photos of the whole family 2026/Edited by anna");
            // The long folder is made and set as the only history entry, so the new dialog's
            // destination is that long path.
            QDir().mkpath(deep);
            Settings::historyFolders.set(QStringList{deep});
            auto* beside =
                new DownloadAgreementWindow(QUrl(QStringLiteral("vantor://files/8")), nullptr, QString());
            beside->setNetModule(&module);
            QObject::connect(beside, &DownloadAgreementWindow::requestAgreement, beside,
                             [beside](const DownReqFileList&) {
                                 NetReplyData record;
                                 record.set("gallery", true);
                                 beside->setRequestRecord(record);
                             });
            beside->addRequestEnd();
            beside->fileListAvailable(
                QList<NetReqFile>{file(8, QStringLiteral("holiday.mov"), 64000000, QStringLiteral("free"))},
                beside->requestRecord());
            // showBeside places the dialog next to the panel rather than over it.
            BWindow::showBeside(beside, panel);
            // This lambda runs after the outer one has returned, so it takes dir and ok by value;
            // grabWindow(0) grabs the whole primary screen, and the exit code is 0 only when all
            // four pictures were saved.
            QTimer::singleShot(1500, &app, [&app, dir, ok] {
                const QString path = dir + QStringLiteral("/agreement-beside-panel.png");
                const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(path);
                std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
                app.exit(ok && saved ? 0 : 1);
            });
        });
    }
    return app.exec();
}
