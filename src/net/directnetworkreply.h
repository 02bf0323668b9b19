#pragma once

#include "connectionreceiver.h"
#include "httpfields.h"
#include "rate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

class QTcpSocket;

// The client's own minimal HTTP/1.0 client on a TCP socket, made for
// uploads: the body is written in steps that follow the measured pace and is
// read from its device only as fast as the socket takes it. It offers the
// part of QNetworkReply's interface that the network file device uses; the
// response body is read through this QIODevice.
class DirectNetworkReply : public QIODevice
{
    Q_OBJECT
public:
    // What the client does with the socket's send buffer (SO_SNDBUF).
    enum SendBufferPolicy {
        // Leave the buffer to the kernel. On Linux any SO_SNDBUF switches the
        // kernel's send-buffer autotuning off, so the buffer is only read.
        KernelSendBuffer,
        // Start at 16 KiB and double up to the configured maximum while the
        // pace asks for more (the kernel doubles each value it is given).
        FixedSendBuffer
    };

    DirectNetworkReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                       QObject* parent = nullptr);
    ~DirectNetworkReply() override;

    void get();
    void post(QIODevice* body);
    void post(const QByteArray& body);
    void abort();

    QVariant header(QNetworkRequest::KnownHeaders header) const;
    QByteArray rawHeader(const QByteArray& name) const; // names match in any letter case
    bool hasRawHeader(const QByteArray& name) const;
    QList<QByteArray> rawHeaderList() const;
    QVariant attribute(QNetworkRequest::Attribute code) const;
    QNetworkReply::NetworkError error() const;
    qint64 uploadRate(int index = 0) const;

    QUrl url() const;
    QNetworkRequest request() const;
    // Replaces the request before post() is called.
    void setRequest(const QNetworkRequest& request);
    QNetworkAccessManager::Operation operation() const;
    bool isFinished() const;
    bool isRunning() const;
    // The socket; its owner may set a proxy on it before it connects.
    QTcpSocket* socket() const;

    qint64 readBufferSize() const;
    void setReadBufferSize(qint64 size);
    qint64 writeBufferSize() const;
    // The size of the write steps now (follows the pace of the upload).
    qint64 writeStep() const;
    int currentSendBuffer() const;
    int maximumSendBuffer() const;

    // The reply's error for a failure of its socket, as the access manager
    // names it.
    static QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error);
    // The error of an answer with an HTTP error status (400 and above), as
    // the access manager names it.
    static QNetworkReply::NetworkError statusError(int status);

    static void setSendBufferPolicy(SendBufferPolicy policy);
    static SendBufferPolicy sendBufferPolicy();

    // The size of the next write step: the configured write buffer, or half
    // a second's worth at the pace measured over a window of more than 99 ms.
    // growSendBuffer tells when the pace asks for a larger socket send buffer.
    static qint64 nextWriteStep(qint64 writeBufferSize, qint64 bytesRequested, qint64 elapsedMs,
                                bool* growSendBuffer);

    void setSoSndBuf(int size);
    // Bytes of a body the peer has taken (acknowledged), and in `inFlight`
    // those read from its device that it has not taken yet: waiting here,
    // in the socket's buffer or in the kernel's send queue. Several MiB fit
    // there on loopback, so what was read from the device runs far ahead of
    // what the server has. Both are counted from what went into the socket
    // at this moment, not from the device's reports of its reads, which
    // come before the bytes reach the socket or, held back, after.
    qint64 bodyBytesTaken(qint64* inFlight = nullptr) const;
    // The length of the body a post sends (its Content-Length); 0 before
    // it is known.
    qint64 sendLength() const { return _sendLength; }
    // Builds the request header that goes out before the body, and returns it.
    QByteArray requestHeader(const char* method, qint64 length);
    void disconectIfReadAllContent();

    // Hands the rest of a GET's body to a receiver that writes it into the
    // open file fileFd from fileOffset on, off this thread: at most maxBytes
    // (-1: up to the body's end) and never beyond the length the answer
    // named. Bytes already taken off the socket and not yet read go first.
    // The reply then reads nothing itself: it tells of stored bytes with
    // bodyStored() and ends as it would have with its socket. False (and
    // nothing changes) when the reply cannot: the head is not read yet,
    // the connection is over or goes through a proxy, nothing is left of
    // the body, or a receiver already runs.
    bool receiveInto(int fileFd, qint64 fileOffset, qint64 maxBytes);
    ConnectionReceiver* receiver() const { return _receiver; }
    // Bytes the receiver wrote into the file (0 without one).
    qint64 storedBytes() const;

    bool isSequential() const override;
    qint64 bytesAvailable() const override;

    // A GET asks to keep its connection (HTTP/1.1) when it goes straight to
    // the server: its answer then ends by its length or its last chunk, and
    // a connection read to that exact end serves the next GET to the same
    // host and port (DirectConnectionPool). Uploads and connections through
    // a proxy speak HTTP/1.0 and close.
    bool keepsAlive() const { return _keepAlive; }
    // The request went out on a connection that had answered before.
    bool cameOnKeptConnection() const { return _reused; }
    // A kept connection closed before any byte of the answer; the request
    // went out once more on a fresh one.
    bool wasRetried() const { return _retried; }

    // Bounds of the response header block; a longer block fails the reply.
    static constexpr int MaxHeaderBytes = HttpResponseHead::MaxBytes;
    static constexpr int MaxHeaderLines = HttpResponseHead::MaxLines;

signals:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void error(QNetworkReply::NetworkError code);
    void finished();
    void metaDataChanged();
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    // The receiver wrote more of the body, or stopped (a refused write
    // leaves the reply waiting for its owner to end it).
    void bodyStored();

private slots:
    void errorOccured(QAbstractSocket::SocketError socketError);
    void socketReadyRead();
    void socketConnected();
    void socketDisconnected();
    void writeToSocket();
    void receiverProgressed();
    void receiverFinished();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    void attachSocket(QTcpSocket* socket);
    // The socket carries no proxy for this request's address.
    bool goesDirect() const;
    void connectToServer();
    // A reused connection that ended before any byte of the answer: the
    // server closed it while idle, and the request goes out once more.
    bool canRetry() const;
    void retryOnFreshConnection();
    // Body bytes of a length-framed answer still on the wire; -1 for none.
    qint64 wireLeft() const;
    // Decodes chunks from the socket into the body buffer (at most `room`
    // raw bytes taken); the count of body bytes added, -1 on a framing error.
    qint64 decodeChunks(qint64 room);
    // A kept-alive answer whose body is off the wire ends here: its
    // connection goes idle when it can serve another request, else closes.
    void checkBodyEnd();
    bool connectionReusable(QTcpSocket* socket) const;
    void keepConnection(QTcpSocket* socket);
    void failAndEnd();
    qint64 readBody(char* data, qint64 maxSize);
    void setError(QNetworkReply::NetworkError code, const QString& text);
    void failProtocol(const QString& text);
    void emitFinished();
    void writeBody();
    qint64 bufferedBody() const;

    QTcpSocket* _socket = nullptr;
    QNetworkReply::NetworkError _error = QNetworkReply::NoError;
    // Status line and headers of the response.
    HttpResponseHead _head;
    bool _finished = false;
    bool _finishedEmitted = false;
    bool _connected = false;
    QNetworkAccessManager::Operation _operation;
    QNetworkRequest _request;
    qint64 _sendLength = 0;
    qint64 _contentLength = -1; // -1: the response names none
    qint64 _sentBytes = -1;
    qint64 _receivedBytes = -1;
    QByteArray _headerBytes;
    QByteArray _postData;
    QPointer<QIODevice> _uploadDevice;
    // The body taken from the socket, read from _bodyRead on.
    QByteArray _bodyBuffer;
    int _bodyRead = 0;
    qint64 _readBufferSize = 0;
    qint64 _writeBufferSize = 0;
    qint64 _writeStep = 0;
    QElapsedTimer _stepTimer;
    qint64 _bytesRequested = 0;
    Rate _sendRate;
    int _currentSendBuffer = 0;
    int _maxSendBuffer = 0;
    bool _writing = false;
    bool _stepQueued = false;
    QByteArray _chunk;
    ConnectionReceiver* _receiver = nullptr;
    // _receivedBytes when the receiver took over.
    qint64 _receivedBefore = 0;

    bool _keepAlive = false;
    bool _reused = false;
    bool _retried = false;
    // Some byte of the answer arrived.
    bool _answerStarted = false;
    bool _chunked = false;
    // The whole body is off the wire (kept-alive answers).
    bool _bodyDone = false;
    // Framing of a chunked answer, and raw bytes not yet decoded.
    HttpBodyReader _bodyReader;
    QByteArray _raw;
    // Body bytes taken off the wire (decoded), read or buffered.
    qint64 _bodyTaken = 0;
    // A duplicate of the connection while a receiver holds it, to keep it
    // when the receiver stops exactly at the body's end.
    int _keptFd = -1;
    // readData() runs: an answer that ends there tells of it afterwards.
    bool _inRead = false;
};
