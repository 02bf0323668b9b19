#pragma once

#include "playlistitem.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QPointer>
#include <QStringList>

class NetFile;
class NetProtoKiv;
class QFile;

typedef qint64 fileid_t;

// One file of the media cache as a read-only, random-access device, so that
// a song of the service can play while it downloads. The device continues
// the download after the bytes on disk, fetches the last bytes of formats
// that need them first, stores the bytes scrambled and renames the file to
// its final name when it is complete.
//
// The download runs on the main thread; GStreamer's streaming thread reads.
// A mutex guards the shared state, and no signal is ever emitted while it is
// held: a slot may stop the player, which waits for the streaming thread,
// which may be waiting for the mutex.
class PlayerCacheFile : public QIODevice
{
    Q_OBJECT
public:
    enum Error {
        NoDataError = 1,
        HttpError = 2,
        RedirectError = 3,
        DiskWriteError = 4,
        ReadPastDataError = 5
    };
    Q_ENUM(Error)

    PlayerCacheFile(const PlaylistItem& item, const QString& path, QObject* parent = nullptr);
    ~PlayerCacheFile() override;

    // The protocol object through which downloads run (the application sets
    // it; tests set their own).
    static void setProtocol(NetProtoKiv* proto);
    static NetProtoKiv* protocol();

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 offset) override;
    bool atEnd() const override;
    bool reset() override;
    qint64 bytesAvailable() const override;

    bool streamIsReady() const;
    void beginDownload();
    PlaylistItem playlistItem() const { return _item; }
    // Where the file is (its partial name while it downloads); empty for a
    // device that had no folder to go into.
    QString path() const { return _path; }
    bool isDownloading() const { return !_mainRequest.isNull(); }
    bool isSupportedStream() const { return _supportedStream; }
    // The item's extension could not name the cache file, so nothing tells
    // its format but its bytes: it plays once the whole file is on disk.
    bool playsWhenComplete() const { return _playsWhenComplete; }
    bool isPartial() const { return _partial; }
    qint64 downloadedSize() const;

    static qint64 requiredStreamLastBytes(const QString& extension);
    // The scrambling applied to the byte at a file position: its own
    // inverse. It only keeps the cached songs from lying in the clear; it is
    // no encryption and protects nothing from anyone who has this program.
    static void scramble(char* data, qint64 count, qint64 position);

signals:
    void downloadProgress(qint64 downloaded, qint64 total);
    void fileCached();
    void error(PlayerCacheFile::Error error);
    void updateCacheFileSize(fileid_t id, qint64 size);

public slots:
    void downloadFinished();
    void getNetFileData();
    void netFileMetaDataChanged();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    enum Verdict { Accept, Ignore, Restart, FailHttp, FailRedirect };
    Verdict judgeAnswer(NetFile* request);
    void acceptAnswer(NetFile* request);
    void restartFromZero();
    void takeTailData(NetFile* request);
    void takeMainData(NetFile* request);
    void complete();
    // Opens the cache file at path into _file (see openCacheFd()).
    bool openFile(const QString& path, bool write);
    int refreshInterval() const;
    // The most an answer without a size may bring: the cache's size limit.
    qint64 unsizedLimit() const;

    PlaylistItem _item;
    QPointer<NetFile> _mainRequest;
    QPointer<NetFile> _tailRequest;
    QFile* _file;
    // Where the file is: the partial name until it is complete. (The file
    // object is opened by descriptor and does not know its name.)
    QString _path;
    qint64 _readPos = 0;
    qint64 _downloaded = 0;
    qint64 _size = -1;
    qint64 _tailLength = 0;
    QByteArray _tail;
    bool _supportedStream = false;
    bool _playsWhenComplete = false;
    bool _partial = false;
    mutable QMutex _mutex;
    QElapsedTimer _lastProgress;

    // The running request: where it started, whether its answer was taken
    // (bytes are stored only then) and the total that an answer named, so
    // that a resumed answer for another file is never appended.
    qint64 _requestOffset = 0;
    bool _answerTaken = false;
    bool _answerJudged = false;
    qint64 _knownTotal = -1;

    static QStringList _supportedStreams;
    static QHash<QString, qint64> _requiredStreamLastBytes;
    static QPointer<NetProtoKiv> _proto;
};

Q_DECLARE_METATYPE(PlayerCacheFile::Error)
