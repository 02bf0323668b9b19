#pragma once

#include "netfile.h"
#include "netrequest.h"
#include "scriptedhttpserver.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QVector>

#include <fcntl.h>
#include <unistd.h>

// Qt's access manager, keeping every request the download asks of it in
// the order asked. These are the download's requests; the server's list is
// not: when a server closes a connection early, the manager may send the
// request again on a new connection and drop that copy once the reply has
// ended, and the server logs the copy too, maybe after the reply ended.
class RecordingAccessManager : public QNetworkAccessManager
{
public:
    QList<QNetworkRequest> asked;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        asked << request;
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// Drives a NetFile the way the downloader does: the owner's range covers the
// whole file (or the range its request asks for), on its first metadata the
// file may be split among parts, and every connection's bytes are stored at
// its range position, which is then advanced. Records every byte written so a
// test can tell a correct file, a clean failure and a corrupted file apart,
// every byte a connection delivered beyond its range end, and the status and
// headers of each connection that closed.
//
// With receiveInto(path) each connection, once its answer was read, hands the
// rest of its body to a receiver that writes it into that file on a thread
// of its own; the bytes it reports stored are read back from the file and
// recorded like those read.
class NetFileDriver : public QObject
{
    Q_OBJECT
public:
    NetFileDriver(qint64 size, int parts, QObject* parent = nullptr) : QObject(parent), _parts(parts)
    {
        file = QByteArray(int(size), '\0');
        written = QVector<int>(int(size), 0);
        stored = written;
        wantTo = size - 1;
    }
    ~NetFileDriver() override
    {
        if (_fd >= 0)
            ::close(_fd);
    }

    // A byte no one wrote keeps this value in the file.
    static constexpr char Fill = char(0xA5);

    bool receiveInto(const QString& path)
    {
        _fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const QByteArray fill(file.size(), Fill);
        return _fd >= 0 && ::pwrite(_fd, fill.constData(), size_t(fill.size()), 0) == fill.size();
    }

    // Every byte of the file that no connection reported stored still holds
    // the fill: nothing was written behind the reader's back.
    bool fileHoldsOnlyReported() const
    {
        QByteArray disk(file.size(), '\0');
        if (::pread(_fd, disk.data(), size_t(disk.size()), 0) != disk.size())
            return false;
        for (int i = 0; i < disk.size(); ++i) {
            if (!stored.at(i) && disk.at(i) != Fill)
                return false;
        }
        return true;
    }

    // range: the owner's Range header ("bytes=F-L" or "bytes=-N"), or empty.
    void start(NetRequest request, bool followRedirects = false, int timeoutMs = 0, bool direct = false,
               const QByteArray& range = QByteArray())
    {
        if (!range.isEmpty()) {
            request.setRawHeader("Range", range);
            const QList<QByteArray> sides = range.mid(6).split('-');
            if (sides.value(0).isEmpty()) {
                _tail = sides.value(1).toLongLong();
                wantFrom = qMax<qint64>(0, file.size() - _tail);
            } else {
                wantFrom = sides.value(0).toLongLong();
                if (!sides.value(1).isEmpty())
                    wantTo = sides.value(1).toLongLong();
            }
        }
        _direct = direct;
        owner = direct ? request.directGet() : request.get(&nam);
        owner->setFollowRedirects(followRedirects);
        owner->setRangeEnd(wantTo);
        owner->setRangePosition(wantFrom);
        if (timeoutMs > 0)
            owner->setTimeout(timeoutMs);
        watch(owner);
        connect(owner, &NetFile::metaDataChanged, this, &NetFileDriver::split);
        connect(owner, &NetFile::partConnectionClose, this, [this](NetFile* c) {
            readAll();
            closedStatuses << c->httpStatus();
            if (c->httpStatus() != 0 && c->rawHeaderList().isEmpty())
                headersLost = true;
        });
        connect(owner, &NetFile::finished, this, [this] {
            done = true;
            error = owner->error();
            errorText = owner->errorString();
            ownerStatus = owner->httpStatus();
        });
    }

    void split()
    {
        if (_parts <= 1 || wantFrom != 0 || wantTo != file.size() - 1)
            return;
        const qint64 size = file.size();
        const qint64 share = size / _parts;
        for (int i = 1; i < _parts; ++i) {
            const qint64 from = share * i;
            const qint64 len = i == _parts - 1 ? size - from : share;
            if (owner->createPart(from, len))
                watch(owner->connections().last());
        }
        owner->setRangeEnd(share - 1);
    }

    void watch(NetFile* f)
    {
        connect(f, &QIODevice::readyRead, this, [this, f] { read(f); });
    }

    void read(NetFile* f)
    {
        const QByteArray bytes = f->readAll();
        qint64 pos = f->rangePosition();
        // A connection stores only its own range; what it reads beyond it
        // belongs to another connection.
        const qint64 end = f->rangeEnd() > 0 ? qMin<qint64>(f->rangeEnd() + 1, file.size()) : file.size();
        for (int i = 0; i < bytes.size() && pos + i < end; ++i) {
            file[int(pos + i)] = bytes.at(i);
            ++written[int(pos + i)];
        }
        if (f->rangeEnd() > 0 && pos + bytes.size() > f->rangeEnd() + 1)
            beyond += pos + bytes.size() - qMax<qint64>(pos, f->rangeEnd() + 1);
        if (f->rangeEnd() <= 0 && pos + bytes.size() > file.size())
            overflow = true;
        f->setRangePosition(pos + bytes.size());
        if (_fd >= 0)
            takeStored(f);
    }

    void takeStored(NetFile* f)
    {
        int error = 0;
        const qint64 n = f->takeStored(&error);
        if (error != 0)
            storeError = error;
        const qint64 pos = f->rangePosition();
        if (n > 0) {
            if (pos + n > file.size()) {
                overflow = true;
                return;
            }
            QByteArray bytes(int(n), '\0');
            if (::pread(_fd, bytes.data(), size_t(n), pos) != n) {
                overflow = true;
                return;
            }
            const qint64 end = f->rangeEnd() > 0 ? f->rangeEnd() + 1 : file.size();
            for (int i = 0; i < n; ++i) {
                ++stored[int(pos + i)];
                if (pos + i < end) {
                    file[int(pos + i)] = bytes.at(i);
                    ++written[int(pos + i)];
                }
            }
            if (pos + n > end)
                beyond += pos + n - qMax(pos, end);
            f->setRangePosition(pos + n);
        }
        if (f->receiveInto(_fd))
            ++receivers;
    }

    void readAll()
    {
        if (!owner)
            return;
        const QList<NetFile*> list = owner->connections();
        for (NetFile* c : list)
            read(c);
    }

    // Every byte written equals the source's byte at that place.
    bool consistentWith(const QByteArray& source) const
    {
        for (int i = 0; i < file.size(); ++i) {
            if (written.at(i) && file.at(i) != source.at(i))
                return false;
        }
        return !overflow;
    }
    // Every byte the download asked for was written.
    bool complete() const
    {
        for (qint64 i = wantFrom; i <= wantTo; ++i) {
            if (!written.at(int(i)))
                return false;
        }
        return true;
    }

    // The requests the download sent: those it asked the access manager
    // for, or, over the client's own connections (which send nothing of
    // their own accord), those the server received.
    int sent(const ScriptedHttpServer& server) const
    {
        return _direct ? server.requestCount() : nam.asked.size();
    }
    // The Range header of the last of them.
    QByteArray lastRange(const ScriptedHttpServer& server) const
    {
        return _direct || nam.asked.isEmpty() ? server.lastRequest().header("Range")
                                              : nam.asked.last().rawHeader("Range");
    }

    RecordingAccessManager nam;
    QPointer<NetFile> owner;
    QByteArray file;
    QVector<int> written;
    // Bytes a receiver reported stored, per place in the file.
    QVector<int> stored;
    int receivers = 0;
    int storeError = 0;
    bool overflow = false;
    qint64 beyond = 0; // bytes read past a connection's range end
    qint64 wantFrom = 0;
    qint64 wantTo = -1;
    QList<int> closedStatuses;
    bool headersLost = false;
    int ownerStatus = 0;
    bool done = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;

private:
    int _fd = -1;
    bool _direct = false;
    int _parts;
    qint64 _tail = -1;
};
