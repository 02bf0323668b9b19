#pragma once

// Helpers of the playback suites: state names, a recorder of what the
// wrapper signals, and a loopback HTTP server for web items.
#include "qgstreamer.h"
#include "qgstreamer_p.h"

#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gst/gst.h>

namespace PlayerTest {

// Generous: the suites share the machine with many others.
inline const int kLong = 60000;

inline const char* name(QGStreamer::State s)
{
    switch (s) {
    case QGStreamer::StoppedState:
        return "Stopped";
    case QGStreamer::PlayingState:
        return "Playing";
    case QGStreamer::BufferingState:
        return "Buffering";
    case QGStreamer::PausedState:
        return "Paused";
    case QGStreamer::ErrorState:
        return "Error";
    }
    return "?";
}

inline QGStreamerPrivate* priv(QGStreamer& g)
{
    return g.findChild<QGStreamerPrivate*>();
}

// Records every state change as "New<-Old" and notes any moment at which the
// tick timer runs while the pipeline is not playing, or the other way round.
struct Recorder
{
    QStringList states;
    QList<qint64> durations;
    int finished = 0;
    int tickMismatches = 0;

    explicit Recorder(QGStreamer& g)
    {
        QGStreamerPrivate* d = priv(g);
        QObject::connect(&g, &QGStreamer::stateChanged, [this, d](QGStreamer::State n, QGStreamer::State o) {
            states << QStringLiteral("%1<-%2").arg(name(n), name(o));
            if (d->tickTimer->isActive() != (d->gstState == GST_STATE_PLAYING))
                ++tickMismatches;
        });
        QObject::connect(&g, &QGStreamer::durationChanged, [this](qint64 ms) { durations << ms; });
        QObject::connect(&g, &QGStreamer::finished, [this] { ++finished; });
    }
};

// A one-shot HTTP server on loopback that answers every request with the
// bytes, whole (200), and closes.
class OneFileServer : public QTcpServer
{
public:
    explicit OneFileServer(const QByteArray& body) : _body(body)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    _request += s->readAll();
                    if (!_request.contains("\r\n\r\n"))
                        return;
                    _request.clear();
                    ++requests;
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\nContent-Length: " +
                             QByteArray::number(_body.size()) + "\r\nConnection: close\r\n\r\n");
                    s->write(_body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    int requests = 0;

private:
    QByteArray _body;
    QByteArray _request;
};

} // namespace PlayerTest
