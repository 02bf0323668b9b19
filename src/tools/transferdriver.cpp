/*
 * Helpers for small programs that drive the protocol object: waitFor runs a nested event loop
 * until a condition holds, writeRandomFile and sha256Of make and check repeatable data, and
 * RangedFetch downloads one address into a local file. RangedFetch opens one NetFile, splits the
 * rest of the file among part connections once the headers arrive, and on each data signal drains
 * every connection into the file at that connection's own position. wait() then compares the bytes
 * stored with the expected size.
 */
#include "transferdriver.h"

#include "netfile.h"
#include "netprotokiv.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

namespace TransferDriver {

bool waitFor(const std::function<bool()>& done, int timeoutMs, int stepMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, and each step runs a fresh event loop for stepMs
    // so that signals and network replies are delivered.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(stepMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool writeRandomFile(const QString& path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator gen(seed);
    QByteArray chunk(1 << 20, '\0');
    // Each step refills the whole buffer and writes only its first n bytes, so 2.5 MiB goes out as
    // 1, 1 and 0.5 MiB.
    for (qint64 left = size; left > 0;) {
        const int n = int(qMin<qint64>(left, chunk.size()));
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (f.write(chunk.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

RangedFetch::RangedFetch(NetProtoKiv* proto, const QString& url, qint64 size, const QString& localPath,
                         int parts)
    : _size(size), _parts(parts)
{
    _out.setFileName(localPath);
    _ok = _out.open(QIODevice::WriteOnly | QIODevice::Truncate) && _out.resize(size);
    _file = proto->httpGet(url);
    _file->setAutoDelete(false);
    _file->setRangeEnd(size - 1);
    _file->setRangePosition(0);
    connect(_file, &NetFile::metaDataChanged, this, [this] { split(); });
    connect(_file, &QIODevice::readyRead, this, [this] { readAll(); });
    connect(_file, &NetFile::partConnectionClose, this, [this](NetFile*) { readAll(); });
    connect(_file, &NetFile::finished, this, [this] {
        readAll();
        _done = true;
    });
}

RangedFetch::~RangedFetch()
{
    // autoDelete is off, so the NetFile is deleted here; a NetFile that is already gone leaves the
    // QPointer null.
    delete _file.data();
}

bool RangedFetch::wait(int timeoutMs, int stepMs)
{
    // The result is judged from what was written, not from the waiting.
    waitFor([this] { return _done || _written >= _size; }, timeoutMs, stepMs);
    readAll();
    _out.close();
    return _ok && _written == _size;
}

QString RangedFetch::errorString() const
{
    return _file ? _file->errorString() : QString();
}

void RangedFetch::split()
{
    if (_split || _parts < 1 || _file->httpStatus() != 200)
        return;
    _split = true;
    // With 20 bytes and 3 parts the share is 5: parts start at 5, 10 and 15, the last one taking
    // the rest, and the first connection then ends at byte 4.
    const qint64 share = _size / (_parts + 1);
    qint64 start = share;
    for (int i = 0; i < _parts; ++i) {
        const qint64 length = i == _parts - 1 ? _size - start : share;
        if (_file->createPart(start, length)) {
            ++_partsMade;
            NetFile* part = _file->connections().last();
            connect(part, &QIODevice::readyRead, this, [this] { readAll(); });
        }
        start += length;
    }
    if (_partsMade > 0)
        _file->setRangeEnd(share - 1);
}

void RangedFetch::readAll()
{
    if (!_file)
        return;
    for (NetFile* c : _file->connections()) {
        const QByteArray bytes = c->readAll();
        if (bytes.isEmpty())
            continue;
        // A connection stores only its own range (its end is inclusive).
        const qint64 end = c->rangeEnd() > 0 ? qMin(c->rangeEnd() + 1, _size) : _size;
        // With range end 4, position 3 and 5 bytes read, 2 bytes are stored and the position moves
        // to 8.
        const qint64 n = qBound<qint64>(0, end - c->rangePosition(), bytes.size());
        if (n > 0) {
            _out.seek(c->rangePosition());
            _ok &= _out.write(bytes.constData(), n) == n;
        }
        c->setRangePosition(c->rangePosition() + bytes.size());
        _written += n;
    }
}

} // namespace TransferDriver
