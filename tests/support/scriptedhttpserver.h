#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A scriptable HTTP server for network tests: in-process, on 127.0.0.1 only,
// driven by the test's own event loop. Each path gets a scripted reply (or a
// sequence of replies, one per request); every request that arrives is
// recorded, head and body.
//
//     ScriptedHttpServer server;
//     QVERIFY(server.listen());
//     server.route("/file", ScriptedHttpServer::bytes(data).withRanges());
//     server.route("/moved", ScriptedHttpServer::redirect("/file"));
//     ... client talks to server.url("/file") ...
//     QVERIFY(server.waitForRequests(1));
//     QCOMPARE(server.lastRequest().header("Range"), QByteArray("bytes=10-"));
//
// A reply is sent once the request body is complete, then the connection is
// closed (answers carry "Connection: close"), unless the script says
// otherwise. Paths without a route answer 404.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method;
        QByteArray target;      // as in the request line, still percent-encoded
        QByteArray path;        // the target without its query
        QByteArray query;       // after "?", without it
        QByteArray version;     // "HTTP/1.0", "HTTP/1.1"
        QList<Header> headers;  // in the order received, names as sent
        QByteArray head;        // request line and header lines, as received
        QByteArray body;        // as received (only when the route keeps bodies)
        QByteArray decodedBody; // body with a gzip Content-Encoding undone; else the body
        qint64 bodySize = 0;    // body bytes received, kept or not
        bool complete = false;  // the whole announced body arrived
        int connection = 0;     // the connection it came on, numbered from 1 in the order they opened
        int reads = 0;          // reads of the socket that brought its bytes

        QByteArray header(const QByteArray& name) const; // case-insensitive; empty when missing
        bool hasHeader(const QByteArray& name) const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray reason;     // empty: the usual phrase of the status
        bool noReason = false; // status line "HTTP/1.1 200" with no phrase at all
        QByteArray httpVersion = "HTTP/1.1";
        QList<Header> headers;
        QByteArray body;
        bool ranges = false;           // honour Range: 206 with Content-Range, 416 when unsatisfiable
        bool contentLength = true;     // false: no Content-Length, the end is the close
        bool lowercaseHeaders = false; // send every header name in lower case
        int trickleBytes = 0;          // > 0: send the body in pieces of this size ...
        int trickleIntervalMs = 0;     // ... this far apart
        qint64 stallAfter = -1;        // after this many body bytes send nothing more, keep the connection
        qint64 dropAfter = -1;         // after this many body bytes close the connection
        bool neverAnswer = false;      // read the request, then say nothing, keep the connection
        bool hangUp = false;           // read the request, then close the connection without a word
        int delayMs = 0;               // wait before answering
        QByteArray raw;                // when set, sent verbatim instead of a built answer
        bool keepBody = true;          // record request bodies (off for big uploads)
        bool endless = false;          // after the body, filler bytes for as long as the client reads
        bool keepAlive = false;        // no "Connection: close": the connection takes the next request

        Reply& withHeader(const QByteArray& name, const QByteArray& value);
        Reply& withRanges(bool on = true);
        Reply& withoutContentLength();
        Reply& withLowercaseHeaders();
        Reply& withoutReason();
        Reply& trickle(int bytes, int intervalMs);
        Reply& stallingAfter(qint64 bytes);
        Reply& droppingAfter(qint64 bytes);
        Reply& delayed(int ms);
        Reply& discardingBodies();
        Reply& endlessly();
        Reply& keepingAlive();
    };

    static Reply bytes(const QByteArray& body, const QByteArray& contentType = "application/octet-stream");
    static Reply status(int code, const QByteArray& body = QByteArray());
    static Reply redirect(const QByteArray& location, int code = 302);
    static Reply never();
    static Reply hangUp();
    static Reply rawReply(const QByteArray& raw);
    static QByteArray reasonPhrase(int status);
    // gzip helpers for tests that send or check compressed bodies.
    static QByteArray gzip(const QByteArray& data);
    static QByteArray gunzip(const QByteArray& data, bool* ok = nullptr);

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool listen(quint16 port = 0);
    quint16 port() const;
    // http://127.0.0.1:<port><pathAndQuery>
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // The reply for a path (without query); "*" answers every path without a
    // route of its own.
    void route(const QString& path, const Reply& reply);
    // One reply per request, in order; the last one answers every later request.
    void routeSequence(const QString& path, const QList<Reply>& replies);
    // A reply made for each request from the request itself, once its body
    // has arrived (decodedBody filled); it takes precedence over route().
    using Responder = std::function<Reply(const Request& request)>;
    void respond(const QString& path, const Responder& responder);
    void clearRoutes();

    QList<Request> requests() const;
    Request lastRequest() const;
    int requestCount() const;
    void clearRequests();
    // Runs the event loop until count requests in all were recorded.
    bool waitForRequests(int count, int timeoutMs = 20000);
    // Request body bytes received over all connections.
    qint64 bodyBytesReceived() const;
    int openConnections() const;
    // Closes every open connection at once (resets for stalled answers).
    void dropAllConnections();
    // Ends the answers to the requests that match as the server would when
    // done (a clean close after what was written); returns how many.
    int closeConnections(const std::function<bool(const Request&)>& match);
    // Answers to the requests that match which stall (stallingAfter) go on
    // from where they are, as scripted otherwise; returns how many.
    int releaseStalled(const std::function<bool(const Request&)>& match);

signals:
    void requestReceived(const ScriptedHttpServer::Request& request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection* c);
    bool parseHead(Connection* c);
    void startReply(Connection* c);
    void sendReply(Connection* c);
    void sendMore(Connection* c);
    void finishConnection(Connection* c);
    void endAnswer(Connection* c);
    void process(Connection* c);
    Reply replyFor(const QByteArray& path);

    QTcpServer* _server = nullptr;
    QHash<QString, QList<Reply>> _routes;
    QHash<QString, Responder> _responders;
    QList<Request> _requests;
    QList<Connection*> _connections;
    qint64 _bodyBytes = 0;
    int _connectionCount = 0;
};

Q_DECLARE_METATYPE(ScriptedHttpServer::Request)
Q_DECLARE_METATYPE(ScriptedHttpServer::Reply)
