// Latency of a small SOAP call on a reused connection: the SOAP manager as
// it ships (its own keep-alive transport, head and body in one write, no
// socket option) against the access manager as the client used it before,
// with TCP_NODELAY set on every socket it connects (what its users had).
//
//   bench_soapcall [rounds] [calls]   (default 7 rounds of 300 calls)
//
// A loopback server in a process of its own answers every POST on a kept
// connection with a fixed SOAP answer once the whole body is in, as the
// service does. Each round starts each side in a process of its own (the
// order alternating from round to round); a side makes 30 calls to warm up
// its connection, then `calls` calls one after another, each waiting for its
// parsed answer, and reports the median time of one call. Both sides check
// every answer. The ratios ours/peer are taken per round; their median,
// minimum and maximum are printed. Goal: at or below the peer (median ratio
// at most 1.0), the exit status says whether it holds.
//
// Internal modes: bench_soapcall --serve | --side ours|peer PORT CALLS

#include "bsoapmanager.h"
#include "bsoapmessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <vector>

namespace {

// The peer's sockets get the option the way the program once set it, by its
// own connect(); ours never turns this on.
bool g_noDelayOnConnect = false;

const char* kNamespace = "http://vantor.example/kiv/";
const QByteArray kAnswer =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<GetSettingsResponse xmlns=\"http://vantor.example/kiv/\"><GetSettingsResult><status>Ok</status>"
    "<value>42</value></GetSettingsResult></GetSettingsResponse></s:Body></s:Envelope>";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString spread(const std::vector<double>& v, int decimals)
{
    return QStringLiteral("%1 (min %2, max %3)")
        .arg(median(v), 0, 'f', decimals)
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', decimals)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', decimals);
}

// --- the server ------------------------------------------------------------------

int serve()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    QTextStream(stdout) << server.serverPort() << Qt::endl;
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            auto* buffer = new QByteArray;
            QObject::connect(s, &QObject::destroyed, [buffer] { delete buffer; });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer] {
                *buffer += s->readAll();
                for (;;) {
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end).toLower();
                    const int at = head.indexOf("content-length:");
                    const int length =
                        at < 0 ? 0 : head.mid(at + 15, head.indexOf('\n', at) - at - 15).trimmed().toInt();
                    if (buffer->size() < end + 4 + length)
                        return; // the body is not all in yet
                    buffer->remove(0, end + 4 + length);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(kAnswer.size()) + "\r\n\r\n" + kAnswer);
                }
            });
        }
    });
    return QCoreApplication::exec();
}

// --- one side ----------------------------------------------------------------------

BSoapMessage callMessage()
{
    BSoapArgs args;
    args.arg("token", QStringLiteral("0123456789abcdef0123456789abcdef"))->arg("name", QStringLiteral("ui"));
    BSoapMessage m(args);
    m.setMethod(QStringLiteral("GetSettings"), QString::fromLatin1(kNamespace));
    return m;
}

bool answerIsRight(const BSoapMessage& m)
{
    return !m.isFault() && m["status"].toString() == QLatin1String("Ok") && m["value"].toInt() == 42;
}

int side(const QString& which, quint16 port, int calls)
{
    const bool ours = which == QLatin1String("ours");
    g_noDelayOnConnect = !ours;
    const BSoapMessage message = callMessage();
    const QString action = QString::fromLatin1(kNamespace) + QStringLiteral("IVantorKivService/GetSettings");
    BSoapManager manager;
    manager.setHost(QStringLiteral("127.0.0.1"), false, port);
    manager.setAction(action);
    QNetworkAccessManager access;

    // One call, waiting for its parsed answer; false when it was wrong.
    auto call = [&]() -> bool {
        QEventLoop loop;
        bool right = false;
        if (ours) {
            const auto c =
                QObject::connect(&manager, &BSoapManager::responseReady, &loop, [&](const BSoapMessage& m) {
                    right = answerIsRight(m);
                    loop.quit();
                });
            manager.submitRequest(message, QStringLiteral("/services/VantorKivService.svc"));
            loop.exec();
            QObject::disconnect(c);
        } else {
            // What the SOAP manager posted through the access manager.
            QNetworkRequest request(
                QUrl(QStringLiteral("http://127.0.0.1:%1/services/VantorKivService.svc").arg(port)));
            request.setRawHeader("SOAPAction", action.toLatin1());
            request.setHeader(QNetworkRequest::ContentTypeHeader, BSoapMessage::soapContentType);
            QNetworkReply* reply = access.post(request, message.toXmlByteArray(BSoapSettings(), -1));
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
                right = reply->error() == QNetworkReply::NoError &&
                        answerIsRight(BSoapMessage::parseSoap(BSoapSettings(), nullptr, reply, false));
                loop.quit();
            });
            loop.exec();
            reply->deleteLater();
        }
        return right;
    };

    for (int i = 0; i < 30; ++i) {
        if (!call())
            return 2;
    }
    std::vector<double> times;
    times.reserve(size_t(calls));
    QElapsedTimer timer;
    for (int i = 0; i < calls; ++i) {
        timer.start();
        if (!call())
            return 2;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QTextStream(stdout) << median(times) << Qt::endl;
    return 0;
}

double runSide(const QString& which, quint16 port, int calls)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--side"), which, QString::number(port), QString::number(calls)});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int connect(int fd, const struct sockaddr* address,
                                                              socklen_t length)
{
    using ConnectFn = int (*)(int, const struct sockaddr*, socklen_t);
    static const ConnectFn next = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    if (g_noDelayOnConnect && address && (address->sa_family == AF_INET || address->sa_family == AF_INET6)) {
        const int saved = errno;
        int type = 0;
        socklen_t size = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM) {
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        errno = saved;
    }
    return next(fd, address, length);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--serve"))
        return serve();
    if (args.value(1) == QLatin1String("--side"))
        return side(args.value(2), quint16(args.value(3).toUInt()), args.value(4).toInt());

    const int rounds = args.size() > 1 ? qMax(1, args.value(1).toInt()) : 7;
    const int calls = args.size() > 2 ? qMax(1, args.value(2).toInt()) : 300;
    QTextStream out(stdout);

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(app.applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(20000)) {
        out << "the server did not start\n";
        return 1;
    }
    const quint16 port = quint16(server.readLine().trimmed().toUInt());

    out << "Small SOAP call on a reused connection, " << rounds << " rounds of " << calls
        << " calls, each side in its own process per round (order alternating)\n";
    out.flush();
    std::vector<double> ours, peer, ratio;
    for (int r = 0; r < rounds; ++r) {
        double o = -1, p = -1;
        if (r % 2 == 0) {
            o = runSide(QStringLiteral("ours"), port, calls);
            p = runSide(QStringLiteral("peer"), port, calls);
        } else {
            p = runSide(QStringLiteral("peer"), port, calls);
            o = runSide(QStringLiteral("ours"), port, calls);
        }
        if (o <= 0 || p <= 0) {
            out << "a side failed or got a wrong answer\n";
            server.kill();
            server.waitForFinished();
            return 1;
        }
        ours.push_back(o);
        peer.push_back(p);
        ratio.push_back(o / p);
        out << QStringLiteral("  round %1: ours %2 ms, peer %3 ms\n")
                   .arg(r + 1)
                   .arg(o, 0, 'f', 3)
                   .arg(p, 0, 'f', 3);
        out.flush();
    }
    server.kill();
    server.waitForFinished();

    out << QStringLiteral("  ours (own keep-alive transport, one write):         %1 ms per call\n")
               .arg(spread(ours, 3));
    out << QStringLiteral("  peer (access manager, TCP_NODELAY on its sockets):   %1 ms per call\n")
               .arg(spread(peer, 3));
    out << QStringLiteral("  ratio ours/peer: %1   goal: at most 1.00\n").arg(spread(ratio, 2));
    return median(ratio) <= 1.0 ? 0 : 2;
}
