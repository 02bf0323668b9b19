// Side by side in one run: the queue view over a queue file of N items, and
// a standard item model with the same texts shown by a list view with its
// default delegate. Three phases each:
//   load    read the queue file into the model, show the view, paint the
//           first screen;
//   update  ten running rows change their progress 20 times a second for the
//           given time, each change stored back and repainted (wall time and
//           the process's CPU seconds of this phase);
//   drag    1,000 selected rows dropped at the end, then a repaint.
// Rendering is offscreen; the default skin is used when the build made it.
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "numbers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMimeData>
#include <QResource>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

NetReqFileList makeQueue(int count)
{
    NetReqFileList list;
    for (int i = 0; i < count; ++i) {
        NetReqFile r = NetReqFile::downReqFile(qint64(100000 + i));
        r.setState(i < 10 ? NetReqFile::Transmiting : NetReqFile::Queued);
        r.setAction(NetRequester::Queue);
        r.setFileName(QStringLiteral("Track %1 - live recording.mp3").arg(i));
        r.setLocalFileName(r.fileName());
        r.setLocalFolderName(QStringLiteral("/nonexistent/bench"));
        r.setDrommelName(QStringLiteral("owner"));
        r.setFolderId(1 + i % 7);
        r.setFolderName(QStringLiteral("Album %1").arg(i % 7));
        r.setFolderPath(QStringLiteral("/Music/Album %1").arg(i % 7));
        r.setSize(qint64(i + 1) * 40960);
        list.append(r);
    }
    return list;
}

QString rowText(const NetReqFile& r)
{
    return r.fileName() + QLatin1Char('\n') + humanReadableNumber(r.bytesTransmited()) +
           QStringLiteral(" out of ") + humanReadableNumber(r.visibleSize()) + QLatin1Char('\n') +
           r.drommelName() + QStringLiteral(" / ");
}

struct Times
{
    double read = 0, load = 0, update = 0, updateCpu = 0, drag = 0;
    int updates = 0;
};

// Runs `tick` 20 times a second for `seconds`, painting between ticks.
void runUpdates(int seconds, const std::function<void()>& tick, Times* t)
{
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(50);
    QElapsedTimer clock;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        tick();
        ++t->updates;
        if (clock.elapsed() >= seconds * 1000)
            loop.quit();
    });
    const double cpu0 = cpuSeconds();
    clock.start();
    timer.start();
    loop.exec();
    QCoreApplication::processEvents();
    t->update = clock.nsecsElapsed() / 1e6;
    t->updateCpu = cpuSeconds() - cpu0;
}

Times benchQueueView(const QString& file, int seconds)
{
    Times t;
    QElapsedTimer clock;
    clock.start();
    NetReqFileTreeView view;
    view.setHeaderHidden(true);
    view.setRootIsDecorated(false);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view._fileModel->resetList(file);
    view._fileModel->readList();
    t.read = clock.nsecsElapsed() / 1e6;
    view.resize(480, 640);
    view.show();
    view.grab();
    t.load = clock.nsecsElapsed() / 1e6;

    NetReqFileList running;
    for (int i = 0; i < 10; ++i)
        running << view._fileModel->file(i);
    runUpdates(
        seconds,
        [&] {
            for (NetReqFile& r : running) {
                r.setBytesTransmited(qMin(r.size(), r.bytesTransmited() + 4096));
                view.update(r);
            }
        },
        &t);

    clock.restart();
    QModelIndexList rows;
    for (int r = 100; r < 1100; ++r)
        rows << view._fileModel->index(r, 0);
    std::unique_ptr<QMimeData> data(view._fileModel->mimeData(rows));
    view._fileModel->dropMimeData(data.get(), Qt::MoveAction, -1, 0, QModelIndex());
    view.grab();
    t.drag = clock.nsecsElapsed() / 1e6;
    return t;
}

Times benchListView(const QString& file, int seconds)
{
    Times t;
    QElapsedTimer clock;
    clock.start();
    NetReqFileList list;
    list.read(file);
    t.read = clock.nsecsElapsed() / 1e6;
    QStandardItemModel model;
    for (const NetReqFile& r : qAsConst(list))
        model.appendRow(new QStandardItem(rowText(r)));
    QListView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.resize(480, 640);
    view.show();
    view.grab();
    t.load = clock.nsecsElapsed() / 1e6;

    runUpdates(
        seconds,
        [&] {
            for (int i = 0; i < 10; ++i) {
                NetReqFile& r = list[i];
                r.setBytesTransmited(qMin(r.size(), r.bytesTransmited() + 4096));
                model.item(i)->setText(rowText(r));
            }
        },
        &t);

    // The list view's own internal move: copy the rows to the end, then
    // take the originals out.
    clock.restart();
    QModelIndexList rows;
    for (int r = 100; r < 1100; ++r)
        rows << model.index(r, 0);
    std::unique_ptr<QMimeData> data(model.mimeData(rows));
    model.dropMimeData(data.get(), Qt::CopyAction, -1, 0, QModelIndex());
    model.removeRows(100, 1000);
    view.grab();
    t.drag = clock.nsecsElapsed() / 1e6;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int seconds = argc > 2 ? atoi(argv[2]) : 10;

    const QString skin = QStringLiteral(VK_BINARY_DIR "/share/vantorkiv/skins/app/green2.skin");
    if (QResource::registerResource(skin, QStringLiteral("/skin"))) {
        QFile css(QStringLiteral(":/skin/qt.css"));
        if (css.open(QIODevice::ReadOnly))
            app.setStyleSheet(QString::fromUtf8(css.readAll()));
        std::printf("skin: green2\n");
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("queue-download.ini"));
    if (!makeQueue(count).write(file, true)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    const Times ours = benchQueueView(file, seconds);
    const Times peer = benchListView(file, seconds);

    std::printf("%d items, 10 running rows x 20 updates/s for %d s, 1000 rows dragged to the end\n", count,
                seconds);
    std::printf("%-34s %12s %12s %8s\n", "", "queue view", "list view", "ratio");
    auto line = [](const char* what, double a, double b) {
        std::printf("%-34s %12.1f %12.1f %8.2f\n", what, a, b, b > 0 ? a / b : 0.0);
    };
    line("load + first screen (ms)", ours.load, peer.load);
    line("  of which reading the file (ms)", ours.read, peer.read);
    line("update phase wall (ms)", ours.update, peer.update);
    line("update phase CPU (s)", ours.updateCpu, peer.updateCpu);
    line("update ticks", ours.updates, peer.updates);
    line("drag 1000 rows + repaint (ms)", ours.drag, peer.drag);
    return 0;
}
