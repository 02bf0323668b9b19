// Side by side in one run: the queue view over a queue file of N items, and
// a standard item model with the same texts shown by a list view with its
// default delegate and uniform item sizes (as any list of that length would
// be set up). Three phases each:
//   load    read the queue file into the model, show the view, paint the
//           first screen;
//   update  ten running rows change their progress 20 times a second for the
//           given time, each change stored back and repainted (wall time and
//           the process's CPU seconds of this phase);
//   drag    1,000 selected rows dropped at the end, then a repaint.
// Each round runs both, the order alternating, and the medians of the
// rounds are compared. After each run the rows' texts are checked: both
// views must have shown the same progress of the running rows and keep all
// rows after the drag. Rendering is offscreen; the default skin is used when
// the build made it.
//
// Goal: the queue view's CPU in the update phase at most the list view's.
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
#include <QVector>

#include <algorithm>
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

// The texts of the ten running rows after `ticks` updates.
QStringList expectedRows(int ticks)
{
    QStringList texts;
    NetReqFileList list = makeQueue(10);
    for (NetReqFile& r : list) {
        r.setBytesTransmited(qMin(r.size(), qint64(ticks) * 4096));
        texts << rowText(r);
    }
    return texts;
}

struct Times
{
    double read = 0, load = 0, update = 0, updateCpu = 0, drag = 0;
    int updates = 0;
    // What the run ended with, compared between the two: the bytes of the
    // running rows (as shown in their texts) and the number of rows.
    QStringList shown;
    int rows = 0;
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
    for (int i = 0; i < 10; ++i)
        t.shown << rowText(view._fileModel->file(i));
    t.rows = view._fileModel->rowCount();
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
    view.setUniformItemSizes(true);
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
    for (int i = 0; i < 10; ++i)
        t.shown << model.item(i)->text();
    t.rows = model.rowCount();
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
    const int rounds = qMax(1, argc > 3 ? atoi(argv[3]) : 2);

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
    QVector<Times> ours, peer;
    for (int round = 0; round < rounds; ++round) {
        // The first of a round runs on a warmer or colder machine: alternate.
        if (round % 2 == 0) {
            ours << benchQueueView(file, seconds);
            peer << benchListView(file, seconds);
        } else {
            peer << benchListView(file, seconds);
            ours << benchQueueView(file, seconds);
        }
        const Times& a = ours.last();
        const Times& b = peer.last();
        for (const Times* t : {&a, &b}) {
            const QStringList expected = expectedRows(t->updates);
            if (t->shown != expected || t->rows != count) {
                std::fprintf(stderr, "round %d: the %s ended wrong (%d rows)\n%s\nexpected\n%s\n", round + 1,
                             t == &a ? "queue view" : "list view", t->rows,
                             qPrintable(t->shown.join(QLatin1Char('|'))),
                             qPrintable(expected.join(QLatin1Char('|'))));
                return 1;
            }
        }
        std::printf("round %d (%s first): update CPU %.3f s vs %.3f s, %d vs %d ticks\n", round + 1,
                    round % 2 == 0 ? "queue view" : "list view", a.updateCpu, b.updateCpu, a.updates,
                    b.updates);
    }
    auto median = [](const QVector<Times>& v, double Times::*field) {
        QVector<double> x;
        for (const Times& t : v)
            x << t.*field;
        std::sort(x.begin(), x.end());
        const int n = x.size();
        return n % 2 ? x.at(n / 2) : (x.at(n / 2 - 1) + x.at(n / 2)) / 2;
    };

    std::printf("%d items, 10 running rows x 20 updates/s for %d s, 1000 rows dragged to the end; "
                "medians of %d rounds\n",
                count, seconds, rounds);
    std::printf("%-34s %12s %12s %8s\n", "", "queue view", "list view", "ratio");
    auto line = [&](const char* what, double Times::*field) {
        const double a = median(ours, field), b = median(peer, field);
        std::printf("%-34s %12.3f %12.3f %8.2f\n", what, a, b, b > 0 ? a / b : 0.0);
        return b > 0 ? a / b : 0.0;
    };
    line("load + first screen (ms)", &Times::load);
    line("  of which reading the file (ms)", &Times::read);
    line("update phase wall (ms)", &Times::update);
    const double cpu = line("update phase CPU (s)", &Times::updateCpu);
    line("drag 1000 rows + repaint (ms)", &Times::drag);
    std::printf("update CPU ratio %.2f (goal at most 1.00): %s\n", cpu, cpu <= 1.0 ? "met" : "not met");
    return 0;
}
