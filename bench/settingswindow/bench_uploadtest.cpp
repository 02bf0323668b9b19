// One run of the settings window's upload connection test against a sink:
//
//   bench_uploadtest PORT SECONDS [SNDBUF-KIB]
//
// points every host button at 127.0.0.1:PORT, runs the test for SECONDS
// seconds with the send buffer the settings' default gives (or the one
// given), and prints
// "rate-bytes-per-s N" (what the window measured), "rate-text T" (what its
// label shows), "rss-kib-mid N" (resident memory half-way) and
// "rss-kib-end N" (at the end).
#include "animatediconcontroller.h"
#include "baseapplication.h"
#include "galleryhost.h"
#include "gallerystart.h"
#include "inifile.h"
#include "settingswindow.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: bench_uploadtest PORT SECONDS\n");
        return 2;
    }
    const int port = atoi(argv[1]);
    const int seconds = atoi(argv[2]);
    QString skin = QStringLiteral("green2");
    GalleryApplication gallery(argv[0], skin);
    AnimatedIconController::addDefinitionFile(QStringLiteral("animicon-common.ini"));
    conf0->setFileName(gallery.filePath(QStringLiteral("conf.ini")));
    conf0->set(QStringLiteral("debug"), QStringLiteral("upload-connection-test-host-lo"),
               QStringLiteral("127.0.0.1"));
    conf0->set(QStringLiteral("debug"), QStringLiteral("upload-connection-test-port"), port);
    conf0->set(QStringLiteral("debug"), QStringLiteral("upload-connection-test-period"), seconds);
    if (argc > 3)
        conf0->set(QStringLiteral("network"), QStringLiteral("directnetworkreply-so_sndbuf"), atoi(argv[3]));

    GalleryHost host;
    host.expert = true;
    SettingsWindow window(&host);
    window.updateUI();
    window.findChild<QPushButton*>(QStringLiteral("debugUploadConnectionTestLo"))->click();
    QPointer<QTcpSocket> socket = window.uploadTestSocket();
    if (!socket) {
        fprintf(stderr, "the test did not start\n");
        return 1;
    }
    qint64 rate = -1;
    long mid = -1;
    QTimer::singleShot(seconds * 500, [&] { mid = residentKib(); });
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (socket && socket->property("ending").toBool() && rate < 0) {
            const qint64 ms =
                socket->property("startTime").toDateTime().msecsTo(socket->property("endTime").toDateTime());
            rate = ms > 0 ? socket->property("bytes").toLongLong() * 1000 / ms : 0;
        }
        if (!window.uploadTestSocket())
            QCoreApplication::quit();
    });
    poll.start();
    QCoreApplication::exec();
    printf("rate-bytes-per-s %lld\n", static_cast<long long>(rate));
    printf("rate-text %s\n",
           qPrintable(window.findChild<QLabel*>(QStringLiteral("debugUploadConnectionTestRate"))->text()));
    printf("rss-kib-mid %ld\n", mid);
    printf("rss-kib-end %ld\n", residentKib());
    return rate > 0 ? 0 : 1;
}
