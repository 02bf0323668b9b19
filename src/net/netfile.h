#pragma once

#include "ioproxydeviceinterface.h"
#include "uploadtakencount.h"

#include <QDomDocument>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QUrl>

#include <memory>

class DirectNetworkReply;
class QTimer;
class Rate;

// The device through which every byte of a file transfer flows: downloads,
// music fetches and uploads. It wraps one network reply (Qt's or the direct
// HTTP/1.0 client's) as the single source of a proxy device, so reading it
// is rate-limited and metered, and adds an inactivity time-out, ranged extra
// connections ("parts") of the same GET, resumption of parts that ended
// early, optional redirects, total-progress signals and the XML status of
// storage answers.
//
// The owner's list of connections holds the owner first, then its parts. A
// part is a NetFile of its own (a Qt child of the owner); the reader reads
// each connection, stores its bytes at rangePosition() and advances it.
//
// Rules that keep a file whole:
// - a connection whose request asks for a range starting at N (0 included)
//   delivers body bytes only after a 206 whose Content-Range starts at N, or
//   for N = 0 a whole answer (200); a request for the last N bytes only after
//   a 206 that ends at the file's end, or a whole file of at most N bytes;
//   a 206 to a request without Range, or any other answer, ends it with an
//   error and delivers nothing;
// - a download answered with an HTTP error status delivers no body;
// - a connection delivers nothing beyond its range end: it is closed there;
// - a connection that ends before its expected end (its range end, else the
//   end its Content-Range names, else the Content-Length of a whole answer)
//   without an error of its own is short: it is resumed like any connection
//   that ended early, or fails;
// - status and headers of the last answer stay readable after a refused
//   answer and after the reply is gone;
// - a connection that ended early is resumed only when it advanced, at most
//   maxResumes() times, after resumeDelay();
// - redirects (when followed) are resolved against the current URL, go only
//   to http and https, and stop after maxRedirects() hops.
class NetFile : public IOProxyDeviceInterface
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalSize READ totalSize WRITE setTotalSize)
    Q_PROPERTY(qint64 totalBytesPreviouslyTransfered READ totalBytesPreviouslyTransfered WRITE
                   setTotalBytesPreviouslyTransfered)
    Q_PROPERTY(bool autoDelete READ autoDelete WRITE setAutoDelete)

public:
    // A device without a connection (its sizes are set by hand).
    explicit NetFile(QObject* parent = nullptr);
    NetFile(QNetworkReply* reply, QObject* parent = nullptr);
    NetFile(DirectNetworkReply* reply, QObject* parent = nullptr);
    // A part of owner: a Qt child of it, without a connection yet.
    explicit NetFile(NetFile* owner);
    ~NetFile() override;

    // --- sizes and progress
    qint64 totalSize() const { return _totalSize; }
    void setTotalSize(qint64 size) { _totalSize = size; }
    qint64 totalBytesPreviouslyTransfered() const { return _totalBytesPreviouslyTransfered; }
    void setTotalBytesPreviouslyTransfered(qint64 bytes) { _totalBytesPreviouslyTransfered = bytes; }
    qint64 bytesTransfered() const { return _bytesTransfered; }
    // Whether the upload's last reported count (uploadTotalProgress) marks
    // the pace of the server's reading: not the bytes of a post's opening,
    // which fill the buffers on the way (UploadTakenCount::paced).
    bool uploadPaced() const { return _uploadPaced; }
    // The upload's bytes wait on their way while the server takes none of
    // them for a while (UploadTakenCount::standsStill): its connection
    // stalls, or the server stopped reading. Told by uploadWaitingChanged()
    // as the poll that follows the server sees it; the stall time-out still
    // ends the connection as before.
    bool isUploadWaiting() const { return _uploadWaiting; }
    // Upload: the body's read rate; download: the sum over the connections.
    virtual qint64 rate(bool second = false) const;

    // --- range of this connection
    qint64 rangeStart() const { return _rangeStart; }
    qint64 rangeEnd() const { return _rangeEnd; }
    void setRangeEnd(qint64 end);
    qint64 rangePosition() const { return _rangePosition; }
    void setRangePosition(qint64 pos) { _rangePosition = pos; }

    // --- reply access
    QUrl url() const;
    QNetworkRequest request() const;
    QVariant header(QNetworkRequest::KnownHeaders header) const;
    QByteArray rawHeader(const QByteArray& name) const;
    QList<QByteArray> rawHeaderList() const;
    bool hasRawHeader(const QByteArray& name) const;
    QVariant attribute(QNetworkRequest::Attribute code) const;
    int httpStatus() const;
    bool isRunning() const;
    QNetworkReply::NetworkError error() const;
    QString errorString() const;
    QNetworkReply* reply() const { return _reply; }
    DirectNetworkReply* directReply() const { return _direct; }

    // --- transfer control
    bool autoDelete() const { return _autoDelete; }
    bool followRedirects() const { return _followRedirects; }
    void setFollowRedirects(bool follow) { _followRedirects = follow; }
    bool isWorking() const { return _working; }
    bool isFinished() const { return _finished; }
    bool isPart() const;
    NetFile* owner() const;

    void abort(bool timeout, bool silent);
    void setTimeout(int ms);
    int timeout() const { return _timeoutMs; }
    // A new ranged connection of the same GET; false when it cannot be made
    // (no GET to copy, or Qt's per-host limit of six connections reached).
    bool createPart(qint64 offset, qint64 length);
    void addPart(NetFile* part);
    bool removePart(NetFile* part);
    QList<NetFile*> connections() const { return _connections; }
    int workingCount() const;
    // A header that every later connection of this device sends: its parts
    // (made from now on), resumed and redirected connections. The current
    // one went out without it. An If-Range goes only with a Range.
    void setFollowUpHeader(const QByteArray& name, const QByteArray& value);

    // --- receiving into a file off the owner's thread
    // Hands the rest of this connection's body to a receiver that writes it
    // into the open file fileFd at rangePosition() on its own thread, up
    // to the range end (or the body's end without one). Only a direct
    // connection whose answer was checked and announced, and whose bytes
    // read so far the reader has stored, can: false otherwise, and the
    // bytes keep coming through read(). The reader then gets readyRead()
    // when bytes were stored and takes them with takeStored().
    bool receiveInto(int fileFd);
    bool isReceiving() const;
    // Bytes the receiver wrote at rangePosition() since the last call: the
    // reader advances rangePosition() by them. error: the errno of a write
    // the file refused (the receiver then stopped), else 0.
    qint64 takeStored(int* error = nullptr);

    void setLocalDevice(QIODevice* device);
    QIODevice* localDevice() const { return _localDevice; }
    void setUploadLimit(qint64 limit, bool force = false);
    // The download limit of the whole transfer, shared among its working
    // connections (setReadLimit on the owner sets it too).
    void setDownloadLimit(qint64 limit);
    qint64 downloadLimit() const { return _sharedLimit; }

    bool isAborted() const;
    bool isTimeouted() const;

    virtual QString status() const { return _status; }
    virtual bool statusOk() const { return status() == QLatin1String("OK"); }
    QDomDocument document() const { return _document; }
    bool parseXml(QByteArray* copy);

    // The reply's read buffer for a limit in bytes per second (0: none).
    static qint64 readBufferFor(qint64 limit);

    // Tuning of the repair rules (tests shorten the delay).
    static int maxRedirects() { return 10; }
    // Interval of the throttled progress reports; 0: report at each read.
    static int progressDelay();
    static int maxResumes();
    static void setMaxResumes(int count);
    static int resumeDelay();
    static void setResumeDelay(int ms);

signals:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void error(QNetworkReply::NetworkError code);
    void finished();
    void metaDataChanged();
    void sslErrors(const QList<QSslError>& errors);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void replyAvailable();
    void downloadTotalProgress(qint64 bytesReceived, qint64 bytesTotal);
    void uploadTotalProgress(qint64 bytesSent, qint64 bytesTotal);
    // isUploadWaiting() changed: the server stopped taking the upload's
    // bytes, or takes them again.
    void uploadWaitingChanged(bool waiting);
    void partConnectionClose(NetFile* subNetFile);
    // The head of an answer came on this connection (each answer, also of a
    // resumed or redirected connection), before the device's own checks and
    // before any of its body is readable. A receiver that ends the
    // connection here ends it before a byte.
    void answered();

public slots:
    void abort();
    void timeoutAbort();
    void setAutoDelete(bool on) { _autoDelete = on; }
    void setStatus(const QString& status) { _status = status; }
    void emitError(QNetworkReply::NetworkError code);
    void emitError();
    void emitPartConnectionClose(NetFile* part);
    void downloadProgressUpdate(qint64 bytesReceived, qint64 bytesTotal);

protected:
    void readLimitChanged() override;
    qint64 readData(char* data, qint64 maxSize) override;
    virtual void replyResponse();

public:
    qint64 bytesAvailable() const override;

private slots:
    void replyDestroyed(QObject* object);
    void connectionFinished();
    void updateMetaData();
    void readProgressUpdate(qint64 bytesReceived, qint64 bytesTotal, qint64 rate);
    void uploadProgressUpdate(qint64 bytesSent, qint64 bytesTotal);
    void writeProgressUpdate(qint64 bytesSent, qint64 bytesTotal, qint64 rate);
    // Reports the upload's bytes the peer has taken of those read from the
    // body; polled while some are still on their way.
    void reportUploadTaken();
    void timeouted();
    void resumeNow();
    void receiverStored();
    // The owner's report of the whole transfer's progress, as the positions
    // of its connections give it.
    void reportTotalProgress();

private:
    void initConnection(QNetworkReply* reply, DirectNetworkReply* direct);
    bool openConnectionFrom(QNetworkReply* reply, DirectNetworkReply* direct);
    // A new connection of this NetFile to url: a copy of the last request
    // with only Range changed.
    bool createConnection(const QUrl& url, qint64 offset, qint64 length);
    // The same, or for a redirect (keepRange) with only the URL changed.
    bool newConnection(const QUrl& url, qint64 offset, qint64 length, bool keepRange);
    bool redirectTo(const QByteArray& location);
    // Cuts the reply loose and aborts it; nothing of it reaches this device.
    void dropConnection();
    // False when the answer was refused (the connection has ended).
    bool checkAnswer();
    void failConnection(QNetworkReply::NetworkError code, const QString& text);
    void replyFinished();
    void finishEnd();
    void replyFinishedAll();
    void applyTimeout(int ms);
    void stopTimer();
    void restartTimer();
    void shareLimit();
    void applyReadBuffer();
    // Whether the connection that ended goes on for the rest of its range;
    // empty tells an attempt that brought no answer and no byte.
    bool canResume(bool* empty) const;
    // The error of the current (or last) connection alone; error() also
    // tells of a part that could not be fetched.
    QNetworkReply::NetworkError connectionError() const;
    // The current request carries a Range header.
    bool requestsRange() const;
    // Where the next body byte of this connection belongs in the file.
    qint64 streamPosition() const;
    // Body bytes still inside this connection's range; -1 for no bound.
    qint64 rangeRoom() const;
    void stopAtRangeEnd();
    // Sets the error of a connection that ended before its expected end.
    bool endedShort();
    void keepAnswer();
    QObject* currentReply() const;
    // Takes the receiver's count of the current reply into this device's.
    void countStored();
    // Body bytes this connection delivered, read or stored.
    qint64 deliveredBytes() const;

    QNetworkReply* _reply = nullptr;
    DirectNetworkReply* _direct = nullptr;
    qint64 _totalSize = 0;
    qint64 _totalBytesPreviouslyTransfered = 0;
    qint64 _bytesTransfered = 0;
    qint64 _rangeStart = 0;
    qint64 _rangeEnd = 0;
    qint64 _rangePosition = 0;
    QList<NetFile*> _connections;
    bool _autoDelete = true;
    QString _status;
    QDomDocument _document;
    QPointer<QIODevice> _localDevice;
    QTimer* _timer = nullptr;
    int _timeoutMs = 0;
    qint64 _uploadBytes = -1;
    // Body bytes read for the post (from the body device's reports), what
    // the server took of them as its acknowledgements show, the last count
    // reported as taken and whether it marked the server's pace, whether
    // the server took nothing for a while, and the poll that follows the
    // peer while the rest is on its way.
    qint64 _uploadRead = 0;
    UploadTakenCount _takenCount;
    qint64 _uploadTaken = -1;
    bool _uploadPaced = true;
    bool _uploadWaiting = false;
    QTimer* _uploadTakenPoll = nullptr;
    qint64 _downloadBytes = -1;
    bool _followRedirects = false;
    bool _working = false;
    bool _finished = false;
    bool _metaDataReported = false;
    // The error of this connection (cleared when it is resumed) and, on the
    // owner, of the transfer: a part that could not be fetched.
    int _error = 0;
    QString _errorText;
    int _transferError = 0;
    QString _transferErrorText;

    // What it takes to open a follow-up connection without the reply.
    QNetworkRequest _request;
    QPointer<QNetworkAccessManager> _manager;
    QNetworkAccessManager::Operation _operation = QNetworkAccessManager::UnknownOperation;
    bool _isDirect = false;
    // Body bytes may reach the reader (the answer was checked).
    bool _bodyAllowed = true;
    // The answer was refused: nothing is delivered, no resumption.
    bool _rejected = false;
    int _redirects = 0;
    int _resumes = 0;
    // Attempts tried again that had brought no answer and no byte.
    int _emptyRetries = 0;
    // Bytes read through this device when the current attempt began.
    qint64 _attemptBytes = 0;
    qint64 _connectionBytes = 0;
    bool _resumePending = false;
    bool _inRead = false;
    bool _completed = false;
    QTimer* _resumeTimer = nullptr;
    qint64 _sharedLimit = 0;
    bool _sharing = false;
    qint64 _partStart = -1;
    // File offset of this connection's first body byte.
    qint64 _streamStart = 0;
    // Body bytes this connection handed out of its reply (no lock needed).
    qint64 _pulled = 0;
    // End (exclusive) that the answer's Content-Range names; -1 for none.
    qint64 _answerEnd = -1;
    bool _stopping = false;
    bool _stoppedAtEnd = false;
    // The answer of the current connection passed checkAnswer(); its head
    // came at all.
    bool _answerChecked = false;
    bool _answered = false;
    // Bytes a receiver wrote: in this attempt, in all, and not yet taken
    // by the reader; the errno of a refused write.
    qint64 _stored = 0;
    qint64 _storedTotal = 0;
    qint64 _storedPending = 0;
    // _storedTotal as the last progress report of this connection had it.
    qint64 _storedReported = 0;
    int _storeError = 0;
    std::unique_ptr<Rate> _storeRate;

    // The last answer, readable when its reply is gone.
    int _lastStatus = 0;
    QString _lastReason;
    QList<QPair<QByteArray, QByteArray>> _lastHeaders;
    QHash<int, QVariant> _lastKnownHeaders;
};

Q_DECLARE_METATYPE(NetFile*)
