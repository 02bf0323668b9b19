// Downloads one URL into a file through NetFile, driven as the downloader
// drives it: the owner's range covers the file; with more than one
// connection the file is split on the first metadata, each extra share
// fetched by a part; every connection's bytes are written at its range
// position, which is then advanced.
//
//   bench_netfile URL OUTPUT [--connections N] [--direct]
//
// Prints "bytes=<n> seconds=<s> error=<code>" and exits 0 on success.
#include "netfile.h"
#include "netrequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTextStream>

#include <cstdio>

namespace {

class Driver : public QObject
{
public:
    Driver(const QUrl& url, const QString& output, int connections, bool direct)
        : _url(url), _out(output), _connections(connections), _direct(direct)
    {
    }

    bool start()
    {
        if (!_out.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(_out.fileName()));
            return false;
        }
        _timer.start();
        NetRequest request(_url);
        _owner = _direct ? request.directGet() : request.get(&_nam);
        _owner->setAutoDelete(false);
        _owner->setRangePosition(0);
        watch(_owner);
        connect(_owner, &NetFile::metaDataChanged, this, [this] { split(); });
        connect(_owner, &NetFile::partConnectionClose, this, [this](NetFile*) { readAll(); });
        connect(_owner, &NetFile::finished, this, [this] { done(); });
        return true;
    }

private:
    void split()
    {
        const qint64 size = _owner->totalSize();
        _size = size;
        if (size <= 0) {
            return;
        }
        _out.resize(size);
        const qint64 share = size / _connections;
        _owner->setRangeEnd(_connections > 1 ? share - 1 : size - 1);
        for (int i = 1; i < _connections; ++i) {
            const qint64 from = share * i;
            const qint64 len = i == _connections - 1 ? size - from : share;
            if (_owner->createPart(from, len))
                watch(_owner->connections().last());
        }
    }

    void watch(NetFile* f)
    {
        connect(f, &QIODevice::readyRead, this, [this, f] { read(f); });
    }

    void read(NetFile* f)
    {
        for (;;) {
            const qint64 got = f->read(_buffer, sizeof _buffer);
            if (got <= 0)
                return;
            qint64 pos = f->rangePosition();
            // The owner's GET runs to the end of the file; what lies beyond
            // its own share is the parts' business.
            qint64 take = got;
            if (f->rangeEnd() > 0)
                take = qMin<qint64>(got, f->rangeEnd() + 1 - pos);
            if (take > 0) {
                _out.seek(pos);
                if (_out.write(_buffer, take) != take) {
                    std::fprintf(stderr, "write failed\n");
                    QCoreApplication::exit(3);
                    return;
                }
            }
            f->setRangePosition(pos + got);
            if (f == _owner && f->rangeEnd() > 0 && f->rangePosition() > f->rangeEnd() && _connections > 1) {
                // Its share is stored: stop the owner's connection.
                f->abort(false, true);
                return;
            }
        }
    }

    void readAll()
    {
        const QList<NetFile*> list = _owner->connections();
        for (NetFile* c : list)
            read(c);
    }

    void done()
    {
        readAll();
        const double s = _timer.nsecsElapsed() / 1e9;
        const int err = _owner->error();
        std::printf("bytes=%lld seconds=%.3f error=%d %s\n", static_cast<long long>(_out.size()), s, err,
                    err ? qPrintable(_owner->errorString()) : "");
        std::fflush(stdout);
        _out.close();
        QCoreApplication::exit(err == 0 || err == QNetworkReply::OperationCanceledError ? 0 : 2);
    }

    QUrl _url;
    QFile _out;
    int _connections;
    bool _direct;
    QNetworkAccessManager _nam;
    NetFile* _owner = nullptr;
    QElapsedTimer _timer;
    qint64 _size = -1;
    char _buffer[256 * 1024];
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_netfile URL OUTPUT [--connections N] [--direct]\n");
        return 1;
    }
    int connections = 1;
    const int ci = args.indexOf(QStringLiteral("--connections"));
    if (ci > 0 && ci + 1 < args.size())
        connections = qMax(1, args.at(ci + 1).toInt());
    auto* driver =
        new Driver(QUrl(args.at(1)), args.at(2), connections, args.contains(QStringLiteral("--direct")));
    if (!driver->start())
        return 1;
    const int rc = app.exec();
    delete driver;
    return rc;
}
