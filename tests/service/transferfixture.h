#pragma once

// Pieces shared by the transfer suites: the account's folder tree filled from
// the login's "Folders" answer, upload items, generated files and checksums,
// and a reader that fetches a download through ranged parts of a NetFile.

#include "kivfoldermerge.h"
#include "localservicerunner.h"
#include "netfile.h"
#include "protofixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

inline void registerTransferTypes()
{
    NetReqFile::registerMetaType();
    qRegisterMetaType<fileid_t>("fileid_t");
    qRegisterMetaType<realid_t>("realid_t");
    qRegisterMetaType<NetReqFileList>("NetReqFileList");
    qRegisterMetaType<NetReqFileList>("DownReqFileList");
    qRegisterMetaType<NetProtoKiv::ErrorCode>("NetProtoKiv::ErrorCode");
    qRegisterMetaType<NetFile*>("NetFile*");
    qRegisterMetaType<NetReplyData>("NetReplyData");
}

// The account's folders in the protocol object's tree: from the login's
// "Folders" answer, merged here when nothing else merged it yet.
inline bool waitForFolderTree(ProbeProto* proto, int folderId, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            if (proto->rootFolder()->folder(folderId))
                return true;
            for (int i = 0; i < proto->routedRecords.size(); ++i) {
                const NetReplyData& r = proto->routedRecords.at(i);
                if (r.getString("soap:method") == QLatin1String("Folders") && proto->routed.at(i).second == 0) {
                    KivFolderMerge merge(proto->rootFolder());
                    merge.mergeTree(proto->soapResponseStruct(r), 0, proto->drommelId(), proto->drommelName());
                }
            }
            return proto->rootFolder()->folder(folderId) != nullptr;
        },
        timeoutMs);
}

// The demo fixture's folder "Uploads".
inline int demoUploadsFolder()
{
    return 1006;
}

inline UpReqFile makeUpload(const QString& localPath, int folderId, qint64 uploadId,
                            const QString& name = QString())
{
    UpReqFile item = NetReqFile::upReqFile(localPath);
    item.setFolderId(folderId);
    item.setFileLinkId(uploadId);
    if (!name.isNull())
        item.setFileName(name);
    return item;
}

// A file of `size` pseudo-random bytes, written in steps.
inline bool writeRandomFile(const QString& path, qint64 size, quint32 seed = 7)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator gen(seed);
    QByteArray chunk(1 << 20, '\0');
    qint64 left = size;
    while (left > 0) {
        const int n = int(qMin<qint64>(left, chunk.size()));
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (f.write(chunk.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

inline QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// Fetches `url` into `localPath` through the protocol object's ranged GET:
// once the answer's headers are in, the rest of the file is split among
// `parts` extra connections, and every connection's bytes are written at its
// own range position.
class RangedFetch : public QObject
{
public:
    RangedFetch(NetProtoKiv* proto, const QString& url, qint64 size, const QString& localPath, int parts)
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

    bool wait(int timeoutMs = 120000)
    {
        // The result is judged below from what was written.
        (void)QTest::qWaitFor([this] { return _done || _written >= _size; }, timeoutMs);
        readAll();
        _out.close();
        return _ok && _written == _size;
    }
    NetFile* netFile() const { return _file; }
    qint64 written() const { return _written; }
    int partsMade() const { return _partsMade; }

private:
    void split()
    {
        if (_split || _parts < 1 || _file->httpStatus() != 200)
            return;
        _split = true;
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
    void readAll()
    {
        for (NetFile* c : _file->connections()) {
            const QByteArray bytes = c->readAll();
            if (bytes.isEmpty())
                continue;
            // A connection stores only its own range (its end is inclusive).
            const qint64 end = c->rangeEnd() > 0 ? qMin(c->rangeEnd() + 1, _size) : _size;
            const qint64 n = qBound<qint64>(0, end - c->rangePosition(), bytes.size());
            _out.seek(c->rangePosition());
            if (n > 0)
                _ok &= _out.write(bytes.constData(), n) == n;
            c->setRangePosition(c->rangePosition() + bytes.size());
            _written += n;
        }
    }

    QFile _out;
    NetFile* _file = nullptr;
    qint64 _size;
    int _parts;
    int _partsMade = 0;
    qint64 _written = 0;
    bool _split = false;
    bool _done = false;
    bool _ok = false;
};
