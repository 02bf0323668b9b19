#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>

#include <functional>

class NetFile;
class NetProtoKiv;

// Small drivers shared by the transfer demo, its benchmark and the transfer
// suites: they stand where the downloader will drive the protocol object.
namespace TransferDriver {

// Runs the event loop until done() holds or the time is up; false on time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs, int stepMs = 20);

// A file of `size` pseudo-random bytes from `seed`, written in 1 MiB steps.
bool writeRandomFile(const QString& path, qint64 size, quint32 seed);

// The file's SHA-256 in lower-case hex; empty when it cannot be read.
QByteArray sha256Of(const QString& path);

// Fetches `url` into `localPath` through the protocol object's ranged GET the
// way the downloader does: once the answer's headers are in, the rest of the
// file is split among `parts` extra connections, and every connection's bytes
// are written at its own range position.
class RangedFetch : public QObject
{
public:
    RangedFetch(NetProtoKiv* proto, const QString& url, qint64 size, const QString& localPath, int parts);
    ~RangedFetch() override;

    // Waits for the end; true when every byte arrived and was stored.
    bool wait(int timeoutMs = 120000, int stepMs = 20);

    NetFile* netFile() const { return _file; }
    qint64 written() const { return _written; }
    int partsMade() const { return _partsMade; }
    QString errorString() const;

private:
    void split();
    void readAll();

    QFile _out;
    QPointer<NetFile> _file;
    qint64 _size;
    int _parts;
    int _partsMade = 0;
    qint64 _written = 0;
    bool _split = false;
    bool _done = false;
    bool _ok = false;
};

} // namespace TransferDriver
