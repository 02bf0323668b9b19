// A queue view with one row per item state in the chosen skin (default
// "green2"): finished, running, paused, queued, failed, a failed web link,
// a suspended row, a row whose local file is missing and a selected row.
// With --screenshot FILE it saves the window once it has been painted, then
// types a space and "al" into it and saves the filtered rows with their
// filter box as queueflow-filter.png beside it.
#include "baseapplication.h"
#include "gallerystart.h"
#include "inifile.h"
#include "netreqfilemodel.h"
#include "netreqfilestyleditemdelegate.h"
#include "netreqfiletreeview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

NetReqFile row(const QString& folder, qint64 id, NetReqFile::State state, const QString& name, qint64 size,
               qint64 done, bool present = true)
{
    NetReqFile r = NetReqFile::downReqFile(id);
    r.setState(state);
    r.setAction(NetRequester::Queue);
    r.setFileName(name);
    r.setLocalFileName(name);
    r.setLocalFolderName(folder);
    r.setDrommelName(QStringLiteral("anna"));
    r.setFolderId(3);
    r.setFolderName(QStringLiteral("Holiday 2026"));
    r.setFolderPath(QStringLiteral("/Photos/Holiday 2026"));
    r.setSize(size);
    r.setBytesTransmited(done);
    if (present) {
        QFile f(folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = QStringLiteral("green2");
    QString shot;
    readGalleryArguments(argc, argv, &skin, &shot);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();

    const QString folder = gallery.filePath(QStringLiteral("files"));
    QDir().mkpath(folder);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Queue rows - skin ") + app.skin());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new NetReqFileTreeView(&window);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->_fileDelegate->_actionButtonEnabled = true;
    layout->addWidget(view);

    NetReqFileList rows;
    rows << row(folder, 1, NetReqFile::Transmited, QStringLiteral("beach.jpg"), 2400000, 2400000)
         << row(folder, 2, NetReqFile::Transmiting, QStringLiteral("sunset over the bay.mov"), 84000000,
                31000000)
         << row(folder, 3, NetReqFile::Paused, QStringLiteral("notes.pdf"), 560000, 120000)
         << row(folder, 4, NetReqFile::Queued, QStringLiteral("album.zip"), 120000000, 0)
         << row(folder, 5, NetReqFile::Error, QStringLiteral("broken-link.iso"), 700000000, 0)
         << row(folder, 6, NetReqFile::Error, QStringLiteral("page.html"), 14000, 0)
         << row(folder, 7, NetReqFile::Suspended, QStringLiteral("concert.mp3"), 9000000, 4500000)
         << row(folder, 8, NetReqFile::Queued, QStringLiteral("missing-local-file.txt"), 3000, 0, false)
         << row(folder, 9, NetReqFile::Queued, QStringLiteral("selected row.png"), 820000, 0);
    rows[5].setExternal();
    rows[4].setUserData("errorText", QStringLiteral("File no longer available"));
    view->_fileModel->append(rows);
    view->selectionModel()->select(view->model()->index(8, 0), QItemSelectionModel::Select);

    window.resize(460, 560);
    window.show();

    if (!shot.isEmpty()) {
        QTimer::singleShot(800, &window, [&] {
            QDir().mkpath(QFileInfo(shot).absolutePath());
            const bool ok = window.grab().save(shot);
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(shot));
            if (!ok) {
                app.exit(1);
                return;
            }
            // Type-ahead as a user starts it: a space (the view's, which
            // hides nothing), then "al": the labelled box slides in.
            view->setFocus();
            for (const QString& key : {QStringLiteral(" "), QStringLiteral("a"), QStringLiteral("l")}) {
                const int code = key == QLatin1String(" ") ? int(Qt::Key_Space)
                                                           : int(Qt::Key_A) + key.at(0).unicode() - 'a';
                QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, key);
                QCoreApplication::sendEvent(view->filterEdit(), &press);
                QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, key);
                QCoreApplication::sendEvent(view->filterEdit(), &release);
            }
            QTimer::singleShot(1000, &window, [&] {
                const QString filtered =
                    QFileInfo(shot).absolutePath() + QStringLiteral("/queueflow-filter.png");
                const bool saved = window.grab().save(filtered);
                std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(filtered));
                app.exit(saved ? 0 : 1);
            });
        });
    }
    return app.exec();
}
