// vk-test-labels: integration
// The local stand-in of the file-hosting service, driven over loopback with
// hand-written envelopes and raw HTTP, the way the client speaks to it.
#include "localservicerunner.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Integration tests for the local service: one shared LocalServiceRunner is started for the whole
// run, and each test talks to it over loopback. SOAP calls go either through the
// QNetworkAccessManager or over raw sockets, and uploads and downloads go to the storage port as
// hand-built multipart bodies and ranged GETs. Free helpers build gzip bodies, envelopes,
// multipart parts and position-derived file bytes, and they parse raw HTTP answers. The class
// wraps them into soap(), login(), urlOf(), uploadToken(), uploadHead() and postUpload(). init()
// clears the faults before every test and data row, so a fault set by one test does not leak into
// the next. Tests that measure memory, or that need a service of their own, start a fresh runner,
// and bigUploadStreamsToDisk points svc at it for a while.
const char* kNs = "http://vantor.test/";

// Fixture ids (tests/localservice/data/fixture.txt).
const qint64 kAlice = 7, kBob = 8;
// Folder ids in Alice's and Bob's trees. kEmpty is the parent under which most tests add folders
// and upload files, so its contents grow as the run goes on. Bob's folders are used to check that
// one account cannot reach or see another's.
const qint64 kMusic = 1002, kDocs = 1003, kSub = 1004, kMyFolder = 1005, kEmpty = 1006, kBobPub = 1008,
             kBobHidden = 1009;
// File link ids are above the 32-bit range, hence the LL suffix. kFree, kPaid and kPts differ in
// the agreement a download needs, and kData is the 300000-byte file behind the range tests.
const qint64 kTone = 5000000001LL, kData = 5000000002LL, kAbc = 5000000003LL, kDeep = 5000000004LL,
             kX = 5000000005LL, kFree = 5000000006LL, kPaid = 5000000007LL, kPts = 5000000008LL;

// Packs the whole input in one deflate call. The window-bits value 31 (15 plus 16) makes zlib
// write a gzip header and trailer instead of a raw zlib stream, which is what a Content-Encoding:
// gzip body needs.
QByteArray gzip(const QByteArray& in)
{
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case output size, so a single deflate call with Z_FINISH always
    // has room to finish the stream.
    QByteArray out(int(deflateBound(&zs, uLong(in.size()))), 0);
    // zlib's next_in is not const, so the cast is needed. deflate only reads from the input
    // buffer.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // Trims the buffer to the bytes actually produced. For example, the 64 MiB of zeros in
    // compressedBombIsRefused shrink to under 1 MiB here.
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Wraps args in a SOAP 1.1 envelope whose method element carries kNs as its default namespace.
// args go in verbatim, so callers must XML-escape any text they put in them. Because %1 appears
// twice, the same method name opens and closes the element. The three-argument arg() fills every
// placeholder in one pass, so a '%' inside args is never substituted again.
QByteArray envelope(const QString& method, const QString& args)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
               "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><%1 xmlns=\"%2\" "
               "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">%3</%1></s:Body></s:Envelope>")
        .arg(method, QString::fromLatin1(kNs), args)
        .toUtf8();
}

QString md5(const QString& s)
{
    // Lower-case hex MD5 of the UTF-8 password, as the client sends it. The auth rows upper-case
    // it to show that the service compares hashes without regard to case.
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Finds the first child element by local name, ignoring any namespace prefix. This only works on
// documents parsed with namespace processing, which soap() turns on. When nothing matches it
// returns a null element, and since looking inside a null element yields another null element,
// chained lookups end in empty text instead of failing.
QDomElement child(const QDomElement& e, const QString& name)
{
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (c.localName() == name)
            return c;
    return QDomElement();
}

// Lists the element children in document order and skips text and other non-element nodes.
QList<QDomElement> elementsOf(const QDomElement& e)
{
    QList<QDomElement> out;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        out << c;
    return out;
}

// One parsed SOAP answer. raw keeps the bytes for substring checks, such as hidden names or
// whitespace, that the DOM would hide.
struct SoapReply
{
    // Stays 0 when no HTTP answer came, for example when the connection dropped.
    int http = 0;
    QByteArray raw;
    QByteArray contentType;
    // doc is filled in soap() with namespace processing on, so child() can match by local name.
    QDomDocument doc;
    // The first element inside the first element of Body, which is the method's result inside its
    // response wrapper. It is null when any level is missing, and every accessor below then
    // returns empty text.
    QDomElement result;
    // False when the body was not well-formed XML. The broken-XML fault leaves this false while
    // http is still 200.
    bool parsed = false;

    // Empty when the result lacks that child, so a missing token or status compares as an empty
    // string.
    QString text(const QString& name) const { return child(result, name).text(); }
    QDomElement el(const QString& name) const { return child(result, name); }
    QString status() const { return text(QStringLiteral("status")); }
};

// What readReply gathered from one raw HTTP exchange.
struct RawReply
{
    // True as soon as any byte arrived, even without a header block. The drop fault checks that it
    // stays false.
    bool any = false;
    // The status code from the first line, or 0 when no header block was seen.
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    // Set when the peer's close ended the read. rawExchange and postUpload also set it when the
    // socket closes right after the answer.
    bool closedByServer = false;
};

// Reads one HTTP answer from a connected socket; the body ends at
// Content-Length or when the server closes.
RawReply readReply(QTcpSocket& s, int timeoutMs = 30000)
{
    // Polls the socket until the header block has come and then until Content-Length body bytes
    // are in. With no Content-Length, it reads until the server closes or the time-out passes, so
    // keep-alive answers without a length would wait out the full time-out.
    RawReply r;
    QByteArray buf;
    QElapsedTimer t;
    t.start();
    int headerEnd = -1;
    qint64 length = -1;
    while (t.elapsed() < timeoutMs) {
        // Waits at most 200 ms at a time, so a closed connection is noticed quickly even while the
        // overall time-out is long.
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(200)) {
            // On close, it drains what is left and stops. For an answer without a Content-Length
            // this close is the only end of the body.
            if (s.state() != QAbstractSocket::ConnectedState) {
                buf += s.readAll();
                r.closedByServer = true;
                break;
            }
            continue;
        }
        buf += s.readAll();
        if (headerEnd < 0) {
            // Located once. Header parsing runs only on the read in which the blank line first
            // shows up.
            headerEnd = buf.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
                // Takes the second space-separated token of the status line, so "HTTP/1.1 206
                // Partial Content" gives 206. A malformed line gives 0.
                r.status = lines.value(0).split(' ').value(1).toInt();
                for (int i = 1; i < lines.size(); ++i) {
                    // Lines are split on '\n', so each still ends in '\r', which trimmed() removes
                    // along with the spaces around the value. When a name repeats, the later value
                    // replaces the earlier one in the map.
                    int c = lines[i].indexOf(':');
                    if (c > 0)
                        r.headers.insert(lines[i].left(c).trimmed().toLower(), lines[i].mid(c + 1).trimmed());
                }
                if (r.headers.contains("content-length"))
                    length = r.headers.value("content-length").toLongLong();
            }
        }
        // Stops as soon as the body is complete, so kept-alive connections are not left waiting
        // for a close. For example, with the blank line found at index 100 and a length of 5, a
        // 109-byte buffer gives 109 - 100 - 4 = 5, and the read stops.
        if (headerEnd >= 0 && length >= 0 && buf.size() - headerEnd - 4 >= length)
            break;
    }
    // Counts any bytes at all, even a partial status line, as an answer.
    r.any = !buf.isEmpty();
    // Without a header block the body stays empty. With a length, bytes past it are cut off.
    // Without one, mid(-1) keeps everything up to the close.
    if (headerEnd >= 0)
        r.body = buf.mid(headerEnd + 4, length >= 0 ? int(length) : -1);
    return r;
}

// Sends one complete request on a fresh loopback connection and reads one answer. If it cannot
// connect within 10 s, it returns a default reply whose status is 0.
RawReply rawExchange(quint16 port, const QByteArray& request, bool waitForClose = false,
                     int timeoutMs = 30000)
{
    QTcpSocket s;
    // Turns off any application or system proxy, so the connection really goes to 127.0.0.1.
    s.setProxy(QNetworkProxy::NoProxy);
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(10000))
        return {};
    s.write(request);
    s.waitForBytesWritten(10000);
    RawReply r = readReply(s, timeoutMs);
    // With waitForClose, it also confirms that the server hung up after answering. The state is
    // checked first because a socket that is already unconnected counts as closed without waiting.
    if (waitForClose && !r.closedByServer)
        r.closedByServer = s.state() != QAbstractSocket::ConnectedState || s.waitForDisconnected(10000);
    return r;
}

// One part of the client's upload body, row by row as the client builds it.
QByteArray part(const QByteArray& stamp, const QByteArray& name, const QByteArray& value,
                const QByteArray& fileName = QByteArray(), const QByteArray& type = QByteArray())
{
    // Builds one part in the client's own layout: a delimiter, then a bare name="..." line with no
    // Content-Disposition, and an optional filename. A plain field gets a text/plain type line.
    // For example, part("S1", "key", "K") gives --!ZEKS1, CRLF, name="key", CRLF, Content-Type:
    // text/plain, CRLF, CRLF, then K and CRLF. A file part has no type line and no value, so the
    // raw file bytes must follow right after its blank line.
    QByteArray b = "--!ZEK" + stamp;
    b += "\r\nname=\"" + name;
    if (!fileName.isEmpty())
        b += "\"; filename=\"" + fileName;
    b += "\"\r\n";
    if (!type.isEmpty())
        b += "Content-Type: " + type + "\r\n";
    else if (fileName.isEmpty())
        b += "Content-Type: text/plain\r\n";
    b += "\r\n";
    // An empty value adds no trailing CRLF, so the next delimiter comes straight after the blank
    // line. uploadToRootWithEmptyValuesAndHttp11 relies on this.
    if (!value.isEmpty())
        b += value + "\r\n";
    return b;
}

QByteArray closing(const QByteArray& stamp)
{
    // The leading CRLF ends the file bytes of the last part, and the trailing "--" marks this as
    // the final delimiter.
    return "\r\n--!ZEK" + stamp + "--\r\n";
}

// Fills bytes from their absolute offset, so any slice can be regenerated later without keeping
// the whole file. For example, offset 2 gives (2 * 131 + 0) & 0xff = 6, and offset 251 gives
// (32881 + 1) & 0xff = 114. This lets postUpload resume from an offset and bigUploadStreamsToDisk
// check the tail of a 50 MiB file.
QByteArray patternBytes(qint64 offset, qint64 length)
{
    // Each call in this file asks for at most 256 KiB, so the int cast does not truncate.
    QByteArray b(int(length), 0);
    for (qint64 i = 0; i < length; ++i)
        b[int(i)] = char(((offset + i) * 131 + (offset + i) / 251) & 0xff);
    return b;
}

// A size from /proc/<pid>/status: "VmRSS" (resident now) or "VmHWM" (the peak).
qint64 statusKb(qint64 pid, const QByteArray& field = "VmRSS")
{
    // Reads a kilobyte figure from the Linux per-process status file. It returns -1 when the file
    // cannot be opened or the field is missing.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The resident peak of a service that held none of the bodies it read stays
// below this. Shadow memory and the freed-memory quarantine swell an
// address-sanitised service whatever it buffers, so the bound is not judged there.
bool peakWithinBound(qint64 pid, qint64 boundKb, QByteArray* why)
{
    // VmHWM is the peak over the process's whole life. That is why the memory tests start a fresh
    // runner, whose peak reflects only the request under test. why is filled whether or not the
    // check passes and becomes the QVERIFY2 message.
    const qint64 peak = statusKb(pid, "VmHWM");
    *why = "peak resident size " + QByteArray::number(peak) + " KB";
#ifndef __SANITIZE_ADDRESS__
    // A peak of -1, meaning it could not be read, fails the check instead of passing as a small
    // number.
    return peak > 0 && peak < boundKb;
#else
    Q_UNUSED(boundKb);
    return peak > 0;
#endif
}

// Sends a request head, then up to `bodyBytes` body bytes (in chunks when
// asked), and stops sending as soon as the server answers; then reads the
// answer. The server may answer before the body is all there.
RawReply sendLargeRequest(quint16 port, const QByteArray& head, const QByteArray& body, qint64 bodyBytes,
                          bool chunked)
{
    // The body is sent in 256 KiB pieces, and the sending stops as soon as the server has answered
    // anything or closed. This lets tests check that large bodies get an early refusal instead of
    // being read whole.
    QTcpSocket s;
    s.setProxy(QNetworkProxy::NoProxy);
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(10000))
        return {};
    s.write(head);
    qint64 sent = 0;
    // bytesAvailable() becoming non-zero means the server has already answered, so no more of the
    // body is pushed.
    while (sent < bodyBytes && s.bytesAvailable() == 0 && s.state() == QAbstractSocket::ConnectedState) {
        // With no body given, the pieces are filler of 'x', so a 48 MiB request needs no 48 MiB
        // buffer on this side. Otherwise the pieces are cut from the given body.
        const QByteArray piece = body.isEmpty()
                                     ? QByteArray(int(qMin<qint64>(256 * 1024, bodyBytes - sent)), 'x')
                                     : body.mid(int(sent), 256 * 1024);
        // Chunk sizes are in hex, so a full 256 KiB piece is framed as "40000" followed by CRLF,
        // then the data and a CRLF.
        s.write(chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece);
        // Waits for each piece to leave before making the next one. This keeps at most one piece
        // buffered and lets an early answer stop the loop.
        while (s.bytesToWrite() > 0 && s.state() == QAbstractSocket::ConnectedState &&
               s.bytesAvailable() == 0)
            if (!s.waitForBytesWritten(10000))
                break;
        sent += piece.size();
    }
    // The zero-length chunk goes out only when the whole body was sent and the connection is still
    // open. A request cut short by an answer gets no terminator.
    if (chunked && sent >= bodyBytes && s.state() == QAbstractSocket::ConnectedState)
        s.write("0\r\n\r\n");
    RawReply r = readReply(s, 20000);
    // The close is counted whether it came during the read, already happened, or follows within 10
    // s. The refusal tests require the server to end the connection.
    r.closedByServer =
        r.closedByServer || s.state() != QAbstractSocket::ConnectedState || s.waitForDisconnected(10000);
    return r;
}

} // namespace

// Drives the service over SOAP, raw HTTP and storage uploads. Its helper methods read svc on every
// call, so pointing svc at another runner redirects all of them.
class TestLocalService : public QObject
{
    Q_OBJECT

private:
    // Owned by the test object: created in initTestCase and deleted in cleanupTestCase.
    // bigUploadStreamsToDisk points it at a runner of its own for that one test.
    LocalServiceRunner* svc = nullptr;
    QNetworkAccessManager* nam = nullptr;

    // Spins a local event loop until the reply finishes or 30 s pass. On time-out it still returns
    // the unfinished reply, and callers then see empty data and a status of 0.
    QNetworkReply* wait(QNetworkReply* reply)
    {
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that already finished has emitted finished() before the connection was made, so
        // exec() would otherwise wait out the whole time-out.
        if (!reply->isFinished())
            loop.exec();
        return reply;
    }

    // Posts one SOAP call the way the client does: a text/xml type, a SOAPAction of kNs plus the
    // interface and method name, and by default a gzip body. The endpoint falls back to the main
    // SOAP URL.
    SoapReply soap(const QString& method, const QString& args, bool compress = true,
                   const QString& endpoint = QString())
    {
        QNetworkRequest req(QUrl(endpoint.isEmpty() ? svc->soapUrl() : endpoint));
        req.setRawHeader("Content-Type", "text/xml;charset=utf-8");
        req.setRawHeader("SOAPAction", QByteArray(kNs) + "IVantorKivService/" + method.toUtf8());
        QByteArray body = envelope(method, args);
        if (compress) {
            req.setRawHeader("Content-Encoding", "gzip");
            body = gzip(body);
        }
        QNetworkReply* reply = wait(nam->post(req, body));
        SoapReply r;
        // The status attribute is absent when no HTTP answer came, and toInt() then gives 0.
        r.http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.raw = reply->readAll();
        r.contentType = reply->rawHeader("Content-Type");
        // deleteLater is safe here because everything needed was copied out of the reply above.
        reply->deleteLater();
        // Namespace processing is on, so child() can find Body and the result fields by local name
        // whatever prefix the service uses.
        r.parsed = r.doc.setContent(r.raw, true);
        QDomElement body2 = child(r.doc.documentElement(), QStringLiteral("Body"));
        // Envelope, then Body, then the response wrapper, then the result element that SoapReply's
        // accessors read from.
        QDomElement response = body2.firstChildElement();
        r.result = response.firstChildElement();
        return r;
    }

    // Authenticates with the client's name and version and returns the session token. It returns
    // an empty string when the service refuses, because the result then has no token child.
    QString login(const QString& name = QStringLiteral("alice"),
                  const QString& pw = QStringLiteral("alicepw"))
    {
        SoapReply r =
            soap(QStringLiteral("Auth"), QStringLiteral("<name>%1</name><passHash>%2</passHash><ver>4</ver>"
                                                        "<client><name>vantorkiv</name><version>2.0.5"
                                                        "</version></client>")
                                             .arg(name, md5(pw)));
        return r.text(QStringLiteral("token"));
    }

    // The token is inserted unescaped. An empty token gives an empty element, which the badToken
    // rows use.
    QString tok(const QString& token) { return QStringLiteral("<token>%1</token>").arg(token); }

    // `ifRange`: the If-Range header sent with the range, when not empty.
    QByteArray httpGet(const QString& url, const QByteArray& range, RawReply* out = nullptr,
                       const QByteArray& ifRange = QByteArray())
    {
        // Sends one raw HTTP/1.1 GET on its own connection. Connection: close lets readReply end
        // even when an answer carries no length. The client's extra headers and an offer of gzip
        // are included, so tests can check that file bytes come back uncompressed.
        QUrl u(url);
        // The request line carries the URL's path in encoded form, and the Host header carries its
        // authority.
        QByteArray req = "GET " + u.path(QUrl::FullyEncoded).toLatin1() +
                         " HTTP/1.1\r\nHost: " + u.authority().toLatin1() +
                         "\r\nIcy-MetaData: 1\r\nAccept-Encoding: gzip\r\n";
        if (!range.isEmpty())
            req += "Range: " + range + "\r\n";
        if (!ifRange.isEmpty())
            req += "If-Range: " + ifRange + "\r\n";
        req += "Connection: close\r\n\r\n";
        // The port comes from the URL itself, which points at the storage port for file addresses.
        RawReply r = rawExchange(quint16(u.port()), req);
        if (out)
            *out = r;
        // Returns only the body. The status and headers go to out when it is given.
        return r.body;
    }

    // The direct download address of a file link, through a Download exchange.
    QString urlOf(const QString& token, qint64 link)
    {
        // Asks for a single link with a download disposition and returns the url of the first file
        // in the first Folder. It returns an empty string when no address was granted, for example
        // for a paid file or an unknown link.
        SoapReply r =
            soap(QStringLiteral("Download"),
                 tok(token) + QStringLiteral("<disposition>download</disposition><list><DownloadReqEntry>"
                                             "<id>%1</id></DownloadReqEntry></list>")
                                  .arg(link));
        QDomElement folder = child(r.el(QStringLiteral("list")), QStringLiteral("Folder"));
        return child(child(child(folder, QStringLiteral("files")), QStringLiteral("File")),
                     QStringLiteral("url"))
            .text();
    }

    // What UploadToken hands back. key names the upload session. stamp is the boundary suffix as
    // well as the value of the time field. server is the "host:port" to post to.
    struct Ticket
    {
        QByteArray key, stamp, server;
    };

    // The file name is inserted as is, so callers must pass names that need no XML escaping.
    // uploadTokenRefusesForbiddenNames escapes its names and calls soap() directly instead.
    Ticket uploadToken(const QString& token, qint64 folder, const QString& name)
    {
        SoapReply r =
            soap(QStringLiteral("UploadToken"),
                 tok(token) +
                     QStringLiteral("<folderId>%1</folderId><fileName>%2</fileName>").arg(folder).arg(name));
        return {r.text(QStringLiteral("key")).toLatin1(), r.text(QStringLiteral("stamp")).toLatin1(),
                r.text(QStringLiteral("server")).toLatin1()};
    }

    // Builds every part up to and including the file part's header, in the client's order, so the
    // raw file bytes can follow at once. key overrides the ticket's key for the refusal rows.
    QByteArray uploadHead(const Ticket& t, qint64 account, qint64 folder, qint64 offset,
                          const QByteArray& fileName, const QByteArray& key = QByteArray())
    {
        QByteArray b = part(t.stamp, "vantor_id", QByteArray::number(account)) +
                       part(t.stamp, "folder_id", QByteArray::number(folder)) +
                       part(t.stamp, "key", key.isEmpty() ? t.key : key) + part(t.stamp, "time", t.stamp);
        // An offset of 0 leaves out resume_from, which is how a fresh upload differs from a
        // resumed one.
        if (offset)
            b += part(t.stamp, "resume_from", QByteArray::number(offset));
        b += part(t.stamp, "client", "vantorkiv-2.0.5");
        // The file part has no value. Its data is whatever the caller sends next, ended by
        // closing().
        b += part(t.stamp, "file", QByteArray(), fileName);
        return b;
    }

    // Posts head + file bytes [offset, offset+length) + closing over HTTP/1.0 as the
    // direct client does. With stopAfter >= 0 only that many file bytes are
    // sent and the connection is closed.
    // How an upload body's end is told: by its declared length or by chunks (HTTP/1.1).
    enum class Framing { Declared, Chunked };

    // Connects to the ticket's own server and sends the head and file slices, then the closing
    // delimiter only if the connection is still open. It then reads the answer and records whether
    // the server closed. With stopAfter, the declared Content-Length still counts the whole
    // length, so the server sees a body that ends short.
    RawReply postUpload(const Ticket& t, const QByteArray& head, qint64 offset, qint64 length,
                        qint64 stopAfter = -1, const QByteArray& fileBytes = QByteArray(),
                        Framing framing = Framing::Declared, const QByteArray& path = "/file/")
    {
        const QByteArray tail = closing(t.stamp);
        QTcpSocket s;
        s.setProxy(QNetworkProxy::NoProxy);
        // server is "host:port". A missing port becomes 0, and the connection then fails.
        const QList<QByteArray> hp = t.server.split(':');
        s.connectToHost(QString::fromLatin1(hp.value(0)), quint16(hp.value(1).toUInt()));
        if (!s.waitForConnected(10000))
            return {};
        const bool chunked = framing == Framing::Chunked;
        // Wraps each logical piece (the head, each file slice and the tail) in its own chunk when
        // chunked, and writes it as is otherwise.
        auto send = [&](const QByteArray& b) {
            s.write(chunked ? QByteArray::number(b.size(), 16) + "\r\n" + b + "\r\n" : b);
        };
        // Declared framing uses HTTP/1.0, as the direct client does. Its length is head + length +
        // tail, so a resume from 70000 of a 200000-byte file declares the head, 130000 bytes and
        // the tail.
        s.write("POST " + path + " " + (chunked ? "HTTP/1.1" : "HTTP/1.0") + "\r\nHost: " + t.server +
                "\r\nContent-Type: multipart/mixed; boundary=!ZEK" + t.stamp + "\r\n" +
                (chunked
                     ? QByteArray("Transfer-Encoding: chunked\r\n")
                     : "Content-Length: " + QByteArray::number(head.size() + length + tail.size()) + "\r\n") +
                "\r\n");
        send(head);
        // With stopAfter set, only that many file bytes are sent. The default of -1 sends the
        // whole range.
        const qint64 limit = stopAfter >= 0 ? stopAfter : length;
        qint64 sent = 0;
        while (sent < limit) {
            const qint64 n = qMin<qint64>(256 * 1024, limit - sent);
            // Slices are taken by absolute offset, so a resumed post sends the same bytes the
            // first attempt would have sent at those positions. For example, a resume from 70000
            // starts with patternBytes(70000, ...) or with file[70000].
            send(fileBytes.isEmpty() ? patternBytes(offset + sent, n)
                                     : fileBytes.mid(int(offset + sent), int(n)));
            // Flushes each slice before making the next, which keeps memory to one slice and
            // notices a server close between slices.
            while (s.bytesToWrite() > 0 && s.state() == QAbstractSocket::ConnectedState)
                if (!s.waitForBytesWritten(10000))
                    break;
            if (s.state() != QAbstractSocket::ConnectedState)
                break;
            sent += n;
        }
        // A deliberate cut closes without reading any answer and returns an empty reply. The
        // caller then checks how much the service kept.
        if (stopAfter >= 0) {
            s.disconnectFromHost();
            if (s.state() != QAbstractSocket::UnconnectedState)
                s.waitForDisconnected(5000);
            return {};
        }
        // If the server already closed (for example after refusing early), the tail and terminator
        // are skipped and whatever answer it sent is still read.
        if (s.state() == QAbstractSocket::ConnectedState) {
            send(tail);
            if (chunked)
                s.write("0\r\n\r\n");
            s.waitForBytesWritten(10000);
        }
        RawReply r = readReply(s);
        r.closedByServer =
            r.closedByServer || s.state() != QAbstractSocket::ConnectedState || s.waitForDisconnected(10000);
        return r;
    }

    // Asks the control interface for the upload session of this key. It returns -1 when there is
    // none, and otherwise the bytes stored so far. JSON numbers arrive as doubles, hence the
    // conversion.
    qint64 storedSize(const QByteArray& key)
    {
        const QJsonArray uploads =
            svc->control(QStringLiteral("uploads"),
                         QUrlQuery{{QStringLiteral("key"), QString::fromLatin1(key)}}, false)
                .array();
        return uploads.isEmpty() ? -1
                                 : qint64(uploads[0].toObject().value(QStringLiteral("size")).toDouble());
    }

    // Storage answers are a small XML element whose attributes carry the result. A body that does
    // not parse gives a null element, and its attribute() returns an empty string, so comparisons
    // fail instead of crashing.
    QDomElement respOf(const RawReply& r)
    {
        QDomDocument d;
        d.setContent(r.body);
        return d.documentElement();
    }

    // The most recent logged call of one action, or an empty object when none was logged.
    QJsonObject lastCall(const QString& action)
    {
        const QJsonArray all = svc->calls(action);
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }

private slots:
    void initTestCase()
    {
        // Fails early with a clear message when the service program was not built, instead of
        // failing in start().
        QVERIFY2(QFile::exists(LocalServiceRunner::programPath()), "the program is not built");
        // VK_TEST_DATA is supplied by the build and points at the test data folder.
        svc = new LocalServiceRunner(QStringLiteral(VK_TEST_DATA "/fixture.txt"));
        QVERIFY2(svc->start(true), qPrintable(svc->errorString()));
        nam = new QNetworkAccessManager(this);
        nam->setProxy(QNetworkProxy::NoProxy);
    }

    // Only the runner needs deleting here. The access manager goes with its parent.
    void cleanupTestCase()
    {
        delete svc;
        svc = nullptr;
    }

    // QtTest calls this before every test function and every data row, so counted faults, or
    // faults added without a count, never spill into the next case.
    void init() { svc->clearFaults(); }

    // The demo fixture runs in its own runner, which is destroyed when this function returns, so
    // the shared service is untouched.
    void demoFixtureStarts()
    {
        LocalServiceRunner demo(LocalServiceRunner::demoFixture());
        QVERIFY2(demo.start(), qPrintable(demo.errorString()));
        QCOMPARE(demo.account(QStringLiteral("demo")).value(QStringLiteral("name")).toString(),
                 QStringLiteral("Demo"));
    }

    void auth_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("status");
        // clang-format off
        QTest::newRow("gzip") << "alice" << md5("alicepw") << true << "Ok";
        QTest::newRow("plain") << "alice" << md5("alicepw") << false << "Ok";
        // The login name is matched without regard to case and the hash is accepted in upper case,
        // as both gzip and plain bodies are above.
        QTest::newRow("login case and upper-case hash") << "ALICE" << md5("alicepw").toUpper() << true << "Ok";
        QTest::newRow("wrong password") << "alice" << md5("nope") << true << "Forbidden";
        QTest::newRow("unknown account") << "carol" << md5("alicepw") << true << "Forbidden";
        // An empty name and hash are refused like any other wrong pair, not answered with an HTTP
        // error.
        QTest::newRow("empty") << "" << "" << true << "Forbidden";
        // clang-format on
    }

    // Checks one Auth exchange end to end: HTTP 200 with an XML type, an element whose name ends
    // in Result, a compact body, the expected status, and on success a 32-character token with
    // Alice's id and name.
    void auth()
    {
        QFETCH(QString, name);
        QFETCH(QString, hash);
        QFETCH(bool, compress);
        QFETCH(QString, status);
        SoapReply r = soap(
            QStringLiteral("Auth"),
            QStringLiteral("<name>%1</name><passHash>%2</passHash><ver>4</ver>").arg(name, hash), compress);
        QCOMPARE(r.http, 200);
        QVERIFY(r.contentType.startsWith("text/xml"));
        QVERIFY(r.parsed);
        QVERIFY(r.result.tagName().endsWith(QLatin1String("Result")));
        // No whitespace between elements: the client's parser needs that.
        QVERIFY(!r.raw.contains(">\n") && !r.raw.contains("> <"));
        QCOMPARE(r.status(), status);
        if (status == QLatin1String("Ok")) {
            QCOMPARE(r.text(QStringLiteral("token")).size(), 32);
            QCOMPARE(r.text(QStringLiteral("drommelId")).toLongLong(), kAlice);
            QCOMPARE(r.text(QStringLiteral("name")), QStringLiteral("Alice"));
        }
        // The call log records whether the request body came gzipped. The hash check that follows
        // exempts the empty row, because an empty string is contained in any text.
        const QJsonObject call = lastCall(QStringLiteral("Auth"));
        QCOMPARE(call.value(QStringLiteral("gzip")).toBool(), compress);
        // The call log keeps no password hash in the clear.
        QVERIFY(!QJsonDocument(call).toJson().contains(hash.toLatin1()) || hash.isEmpty());
    }

    // Two logins must give two different tokens, and Logout must end only the session it names: a
    // fails afterwards while b still works.
    void tokensAreFreshAndLogoutInvalidates()
    {
        const QString a = login(), b = login();
        QVERIFY(!a.isEmpty() && a != b);
        QCOMPARE(soap(QStringLiteral("GetSettings"), tok(a)).status(), QStringLiteral("Ok"));
        QCOMPARE(soap(QStringLiteral("Logout"), tok(a)).status(), QStringLiteral("Ok"));
        QCOMPARE(soap(QStringLiteral("GetSettings"), tok(a)).status(), QStringLiteral("BadToken"));
        QCOMPARE(soap(QStringLiteral("GetSettings"), tok(b)).status(), QStringLiteral("Ok"));
    }

    void badToken_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("token");
        // Sixteen actions, each with an empty token and a well-formed but unknown 32-character
        // token, for 32 rows in all.
        const QStringList methods{"Logout",       "CheckEvents",  "GetSettings",    "SetSettings",
                                  "KivEvents",    "SavePlaylist", "Folders",        "AddFolder",
                                  "RemoveFolder", "RenameFolder", "MoveFolder",     "ModifyFolder",
                                  "FolderFiles",  "Download",     "RefreshFileUrl", "UploadToken"};
        for (const QString& m : methods) {
            QTest::newRow(qPrintable(m + " empty")) << m << QString();
            QTest::newRow(qPrintable(m + " unknown"))
                << m << QStringLiteral("0123456789abcdef0123456789abcdef");
        }
    }

    void badToken()
    {
        QFETCH(QString, method);
        QFETCH(QString, token);
        // A folderId of 0 is appended for every action, so that actions which need one still get
        // past argument parsing and reach the token check.
        SoapReply r = soap(method, tok(token) + QStringLiteral("<folderId>0</folderId>"));
        QCOMPARE(r.http, 200);
        QCOMPARE(r.status(), QStringLiteral("BadToken"));
    }

    void brokenRequests_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("gzipHeader");
        QTest::addColumn<int>("http");
        // clang-format off
        QTest::newRow("not xml") << QByteArray("hello") << false << 400;
        // The first 80 bytes of a real envelope, so the XML is cut off mid-document.
        QTest::newRow("truncated") << envelope("Auth", "<name>x</name>").left(80) << false << 400;
        QTest::newRow("no body") << QByteArray("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"x\"/>") << false << 400;
        QTest::newRow("wrong root") << QByteArray("<a><Body><Auth/></Body></a>") << false << 400;
        QTest::newRow("empty") << QByteArray() << false << 400;
        // A well-formed envelope for an action the service does not know gets 500 instead of 400.
        QTest::newRow("unknown action") << envelope("Teleport", "<token>x</token>") << false << 500;
        // Gzip magic bytes followed by junk, with the length given so that exactly those 11 bytes
        // are sent. The gzip header makes the service try to unpack it.
        QTest::newRow("bad gzip") << QByteArray("\x1f\x8b\x08garbage", 11) << true << 400;
        // One hundred thousand nested elements. The expected outcome is an ordinary HTTP 200
        // answer, so the nesting must not bring the service down.
        QTest::newRow("deep nesting") << envelope("KivEvents", "<token>x</token>" + QString("<a>").repeated(100000) + QString("</a>").repeated(100000)) << false << 200;
        // clang-format on
    }

    // Posts each body without a SOAPAction header. Afterwards the service must still be running
    // and a normal login must work, so a bad request neither stops nor wedges it.
    void brokenRequests()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, gzipHeader);
        QFETCH(int, http);
        QNetworkRequest req{QUrl(svc->soapUrl())};
        req.setRawHeader("Content-Type", "text/xml;charset=utf-8");
        if (gzipHeader)
            req.setRawHeader("Content-Encoding", "gzip");
        QNetworkReply* reply = wait(nam->post(req, body));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), http);
        reply->deleteLater();
        QVERIFY(svc->isRunning());
        QVERIFY(!login().isEmpty());
    }

    // SessionBegin goes to the separate session URL, uncompressed, with an os field in the client
    // block.
    void sessionBeginIsRecorded()
    {
        SoapReply r =
            soap(QStringLiteral("SessionBegin"),
                 QStringLiteral("<name>alice</name><passHash>%1</passHash><ver>4</ver><client><name>vantorkiv"
                                "</name><version>2.0.5</version><os>Linux</os></client>")
                     .arg(md5("alicepw")),
                 false, svc->sessionUrl());
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        // Waits until the call shows up in the log before reading it back.
        QVERIFY(svc->waitForCalls(QStringLiteral("SessionBegin")));
        // The client setting that names the session web service must equal this service's own host
        // and port.
        QCOMPARE(svc->clientSettings().value(QStringLiteral("proto-wekiv/webservice-session")).toString(),
                 QStringLiteral("127.0.0.1:%1").arg(svc->port()));
        const QJsonObject call = lastCall(QStringLiteral("SessionBegin"));
        QCOMPARE(call.value(QStringLiteral("endpoint")).toString(), QStringLiteral("session"));
        QCOMPARE(call.value(QStringLiteral("gzip")).toBool(), false);
        QCOMPARE(call.value(QStringLiteral("args"))
                     .toObject()
                     .value(QStringLiteral("client"))
                     .toObject()
                     .value(QStringLiteral("os"))
                     .toString(),
                 QStringLiteral("Linux"));
    }

    // CheckEvents returns the balance and the folder stamp, and logs the client's stats as
    // received. The transfer limit and extra compared here are those of Alice's account when this
    // test runs.
    void checkEventsAndSettings()
    {
        const QString t = login();
        SoapReply r = soap(
            QStringLiteral("CheckEvents"),
            tok(t) + "<stats><isUploading>true</isUploading><isPlaying>false</isPlaying><isDownloading>"
                     "false</isDownloading><panelSelectedTab>3</panelSelectedTab><animation>2</animation>"
                     "</stats>");
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QDomElement bal = r.el(QStringLiteral("accountBalance"));
        QDomElement tr = child(bal, QStringLiteral("transfer"));
        QCOMPARE(child(tr, QStringLiteral("limit")).text(), QStringLiteral("2000"));
        QCOMPARE(child(tr, QStringLiteral("extra")).text(), QStringLiteral("100"));
        QVERIFY(
            child(r.el(QStringLiteral("changes")), QStringLiteral("folderModifyTime")).text().toLongLong() >
            0);
        const QJsonObject stats = lastCall(QStringLiteral("CheckEvents"))
                                      .value(QStringLiteral("args"))
                                      .toObject()
                                      .value(QStringLiteral("stats"))
                                      .toObject();
        // Stats are logged as the text that was sent, so "true" and "3" stay strings.
        QCOMPARE(stats.value(QStringLiteral("isUploading")).toString(), QStringLiteral("true"));
        QCOMPARE(stats.value(QStringLiteral("panelSelectedTab")).toString(), QStringLiteral("3"));

        // SetSettings accepts both bool forms; the value comes back in later answers.
        for (const QString& v : {QStringLiteral("false"), QStringLiteral("1"), QStringLiteral("0")}) {
            QCOMPARE(
                soap(QStringLiteral("SetSettings"),
                     tok(t) + QStringLiteral("<settings><downloadByKiv>%1</downloadByKiv></settings>").arg(v))
                    .status(),
                QStringLiteral("Ok"));
            // Only "1" reads as true, and both "0" and "false" read as false. So the loop sets
            // false, then true, then false, and each value must come back from both GetSettings
            // and CheckEvents.
            const QString expect = v == QLatin1String("1") ? QStringLiteral("true") : QStringLiteral("false");
            QCOMPARE(child(soap(QStringLiteral("GetSettings"), tok(t)).el(QStringLiteral("settings")),
                           QStringLiteral("downloadByKiv"))
                         .text(),
                     expect);
            QCOMPARE(child(soap(QStringLiteral("CheckEvents"), tok(t)).el(QStringLiteral("settings")),
                           QStringLiteral("downloadByKiv"))
                         .text(),
                     expect);
        }
    }

    // Events must be logged in the order sent. The entity in the second value must be stored
    // decoded, so "a&lt;b" is logged as "a<b".
    void kivEventsAreRecordedInOrder()
    {
        const QString t = login();
        SoapReply r =
            soap(QStringLiteral("KivEvents"),
                 tok(t) + "<timestamp>0</timestamp><events><Event><name>first</name><value>1</value></Event>"
                          "<Event><name>second</name><value>a&lt;b</value></Event></events>");
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        const QJsonArray events = lastCall(QStringLiteral("KivEvents"))
                                      .value(QStringLiteral("args"))
                                      .toObject()
                                      .value(QStringLiteral("events"))
                                      .toArray();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("first"));
        QCOMPARE(events[1].toObject().value(QStringLiteral("value")).toString(), QStringLiteral("a<b"));
    }

    // Depth 0 returns the whole tree from Alice's root, so Docs already carries its child Sub
    // here.
    void foldersTree()
    {
        const QString t = login();
        SoapReply r =
            soap(QStringLiteral("Folders"),
                 tok(t) + QStringLiteral("<drommelId>%1</drommelId><folderId>0</folderId><depth>0</depth>")
                              .arg(kAlice));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QCOMPARE(r.text(QStringLiteral("drommelName")), QStringLiteral("Alice"));
        QDomElement root = r.el(QStringLiteral("folder"));
        QCOMPARE(child(root, QStringLiteral("id")).text(), QStringLiteral("0"));
        QCOMPARE(child(root, QStringLiteral("name")).text(), QStringLiteral("AliceRoot"));
        QStringList names;
        for (const QDomElement& f : elementsOf(child(root, QStringLiteral("folders"))))
            names << child(f, QStringLiteral("name")).text();
        QVERIFY(names.contains(QStringLiteral("Docs")) && names.contains(QStringLiteral("My Folder")));
        for (const QDomElement& f : elementsOf(child(root, QStringLiteral("folders"))))
            if (child(f, QStringLiteral("name")).text() == QLatin1String("Docs")) {
                QDomElement sub = child(child(f, QStringLiteral("folders")), QStringLiteral("Folder"));
                QCOMPARE(child(sub, QStringLiteral("name")).text(), QStringLiteral("Sub"));
            }

        // (folder, 2): the folder and its children, no deeper.
        r = soap(QStringLiteral("Folders"),
                 tok(t) + QStringLiteral("<drommelId>%1</drommelId><folderId>%2</folderId><depth>2</depth>")
                              .arg(kAlice)
                              .arg(kDocs));
        // Depth 2 from Docs gives Docs and its children: Sub is present but has no folders element
        // of its own.
        QDomElement docs = r.el(QStringLiteral("folder"));
        QCOMPARE(child(docs, QStringLiteral("id")).text().toLongLong(), kDocs);
        QDomElement sub = child(child(docs, QStringLiteral("folders")), QStringLiteral("Folder"));
        QCOMPARE(child(sub, QStringLiteral("id")).text().toLongLong(), kSub);
        QVERIFY(child(sub, QStringLiteral("folders")).isNull());

        // Another account's tree hides hidden folders.
        r = soap(
            QStringLiteral("Folders"),
            tok(t) +
                QStringLiteral("<drommelId>%1</drommelId><folderId>0</folderId><depth>0</depth>").arg(kBob));
        // Alice reads Bob's tree with her own token, and his hidden folder must not appear
        // anywhere in the raw answer.
        QVERIFY(!r.raw.contains("Hidden"));
        // A folder id that does not exist gives FolderNotFound instead of an empty tree.
        QCOMPARE(
            soap(QStringLiteral("Folders"),
                 tok(t) + QStringLiteral("<drommelId>%1</drommelId><folderId>99999</folderId>").arg(kAlice))
                .status(),
            QStringLiteral("FolderNotFound"));
    }

    // Every folder change answers with the stamp before it and the stamp after it. Each step
    // checks that prevModifyTime equals the last modifyTime seen, so the stamps form one chain.
    void folderActionsChainStamps()
    {
        const QString t = login();
        // Reads the current folder stamp through CheckEvents, so the chain can be checked against
        // what a polling client would see.
        auto stampNow = [&] {
            return child(soap(QStringLiteral("CheckEvents"), tok(t)).el(QStringLiteral("changes")),
                         QStringLiteral("folderModifyTime"))
                .text()
                .toLongLong();
        };
        qint64 stamp = stampNow();
        SoapReply r = soap(
            QStringLiteral("AddFolder"),
            tok(t) + QStringLiteral("<newFolderId>%1</newFolderId><name>New &amp; odd</name>").arg(kEmpty));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        const qint64 added = r.text(QStringLiteral("folderId")).toLongLong();
        QVERIFY(added > 0);
        // The name was sent with an XML entity and must come back unescaped.
        QCOMPARE(r.text(QStringLiteral("folderName")), QStringLiteral("New & odd"));
        QCOMPARE(r.text(QStringLiteral("prevModifyTime")).toLongLong(), stamp);
        QVERIFY(r.text(QStringLiteral("modifyTime")).toLongLong() > stamp);
        stamp = r.text(QStringLiteral("modifyTime")).toLongLong();
        // The stamp from AddFolder's answer must already be the one CheckEvents reports.
        QCOMPARE(stampNow(), stamp);

        // The same name again under the same parent is refused. forbiddenFolderNames picks
        // distinct names because of this.
        r = soap(QStringLiteral("AddFolder"),
                 tok(t) +
                     QStringLiteral("<newFolderId>%1</newFolderId><name>New &amp; odd</name>").arg(kEmpty));
        QVERIFY(r.status() != QLatin1String("Ok"));
        // A parent that does not exist gives FolderNotFound.
        QCOMPARE(soap(QStringLiteral("AddFolder"),
                      tok(t) + QStringLiteral("<newFolderId>424242</newFolderId><name>x</name>"))
                     .status(),
                 QStringLiteral("FolderNotFound"));

        r = soap(QStringLiteral("RenameFolder"),
                 tok(t) + QStringLiteral("<folderId>%1</folderId><name>Renamed</name>").arg(added));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QCOMPARE(r.text(QStringLiteral("prevModifyTime")).toLongLong(), stamp);
        stamp = r.text(QStringLiteral("modifyTime")).toLongLong();
        // For a folder that does not exist, RenameFolder must answer with some status other than
        // the removal's NotEmptyOrNotExistsFolder.
        QVERIFY(soap(QStringLiteral("RenameFolder"),
                     tok(t) + QStringLiteral("<folderId>424242</folderId><name>x</name>"))
                    .status() != QLatin1String("NotEmptyOrNotExistsFolder"));

        // A folder cannot move into itself or below itself.
        QCOMPARE(soap(QStringLiteral("MoveFolder"),
                      tok(t) + QStringLiteral("<folderId>%1</folderId><newFolderId>%2</newFolderId>")
                                   .arg(kDocs)
                                   .arg(kSub))
                     .status(),
                 QStringLiteral("InvalidMove"));
        // Moving a folder into itself is refused just like moving it under its own child Sub.
        QCOMPARE(
            soap(QStringLiteral("MoveFolder"),
                 tok(t) + QStringLiteral("<folderId>%1</folderId><newFolderId>%1</newFolderId>").arg(kDocs))
                .status(),
            QStringLiteral("InvalidMove"));
        r = soap(QStringLiteral("MoveFolder"),
                 tok(t) + QStringLiteral("<folderId>%1</folderId><newFolderId>%2</newFolderId>")
                              .arg(added)
                              .arg(kMusic));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QCOMPARE(r.text(QStringLiteral("prevModifyTime")).toLongLong(), stamp);
        stamp = r.text(QStringLiteral("modifyTime")).toLongLong();

        // hidden and public accept "1" and "true" alike. The answer reports password as given,
        // passwd as whether one is set, publicUpload for public, and adult as false.
        r = soap(
            QStringLiteral("ModifyFolder"),
            tok(t) +
                QStringLiteral(
                    "<folderId>%1</folderId><password>pw</password><hidden>1</hidden><public>true</public>")
                    .arg(added));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QDomElement d = r.el(QStringLiteral("folderDetails"));
        QCOMPARE(child(d, QStringLiteral("name")).text(), QStringLiteral("Renamed"));
        QCOMPARE(child(d, QStringLiteral("password")).text(), QStringLiteral("pw"));
        QCOMPARE(child(d, QStringLiteral("passwd")).text(), QStringLiteral("true"));
        QCOMPARE(child(d, QStringLiteral("hidden")).text(), QStringLiteral("true"));
        QCOMPARE(child(d, QStringLiteral("publicUpload")).text(), QStringLiteral("true"));
        QCOMPARE(child(d, QStringLiteral("adult")).text(), QStringLiteral("false"));
        QCOMPARE(r.text(QStringLiteral("prevModifyTime")).toLongLong(), stamp);
        // An empty password clears it, so passwd turns false.
        r = soap(QStringLiteral("ModifyFolder"),
                 tok(t) + QStringLiteral("<folderId>%1</folderId><password></password>").arg(added));
        QCOMPARE(child(r.el(QStringLiteral("folderDetails")), QStringLiteral("passwd")).text(),
                 QStringLiteral("false"));

        // Not empty without force is refused with the text the client asks the user about.
        QCOMPARE(soap(QStringLiteral("RemoveFolder"),
                      tok(t) + QStringLiteral("<folderId>%1</folderId><force>0</force>").arg(kMusic))
                     .status(),
                 QStringLiteral("NotEmptyOrNotExistsFolder"));
        // A folder that does not exist gets the same status as a folder that is not empty.
        QCOMPARE(soap(QStringLiteral("RemoveFolder"),
                      tok(t) + QStringLiteral("<folderId>424242</folderId><force>0</force>"))
                     .status(),
                 QStringLiteral("NotEmptyOrNotExistsFolder"));
        QCOMPARE(soap(QStringLiteral("RemoveFolder"),
                      tok(t) + QStringLiteral("<folderId>%1</folderId><force>0</force>").arg(added))
                     .status(),
                 QStringLiteral("Ok"));
        // Builds a folder with one subfolder, so that removing it without force is refused and
        // removing it with force succeeds.
        const qint64 doomed =
            soap(QStringLiteral("AddFolder"),
                 tok(t) + QStringLiteral("<newFolderId>%1</newFolderId><name>Doomed</name>").arg(kEmpty))
                .text(QStringLiteral("folderId"))
                .toLongLong();
        soap(QStringLiteral("AddFolder"),
             tok(t) + QStringLiteral("<newFolderId>%1</newFolderId><name>Inner</name>").arg(doomed));
        // force takes "false" and "1" as well as "0".
        QCOMPARE(soap(QStringLiteral("RemoveFolder"),
                      tok(t) + QStringLiteral("<folderId>%1</folderId><force>false</force>").arg(doomed))
                     .status(),
                 QStringLiteral("NotEmptyOrNotExistsFolder"));
        QCOMPARE(soap(QStringLiteral("RemoveFolder"),
                      tok(t) + QStringLiteral("<folderId>%1</folderId><force>1</force>").arg(doomed))
                     .status(),
                 QStringLiteral("Ok"));
        // Other accounts' folders are out of reach.
        QCOMPARE(soap(QStringLiteral("RenameFolder"),
                      tok(t) + QStringLiteral("<folderId>%1</folderId><name>mine</name>").arg(kBobPub))
                     .status(),
                 QStringLiteral("FolderNotFound"));
    }

    // Changes made through the control interface, behind the client's back, must show up over
    // SOAP. With stamp=0 the change leaves the folder stamp as it was, and the rename below, sent
    // without it, advances the stamp. An account with stamps turned off reports 0 everywhere until
    // they are turned back on.
    void controlTreeChangesAndStampsOff()
    {
        const QString t = login();
        auto stampNow = [&] {
            return soap(QStringLiteral("Folders"),
                        tok(t) +
                            QStringLiteral("<drommelId>0</drommelId><folderId>0</folderId><depth>0</depth>"))
                .text(QStringLiteral("folderModifyTime"))
                .toLongLong();
        };
        const qint64 before = stampNow();
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("alice"));
        q.addQueryItem(QStringLiteral("op"), QStringLiteral("add"));
        q.addQueryItem(QStringLiteral("parent"), QString::number(kEmpty));
        q.addQueryItem(QStringLiteral("name"), QStringLiteral("Behind"));
        q.addQueryItem(QStringLiteral("stamp"), QStringLiteral("0"));
        const qint64 id = svc->control(QStringLiteral("tree"), q)
                              .object()
                              .value(QStringLiteral("id"))
                              .toVariant()
                              .toLongLong();
        QVERIFY(id > 0);
        // The stamp is unchanged, so a client polling it would not notice the new folder.
        QCOMPARE(stampNow(), before);
        QUrlQuery ren;
        ren.addQueryItem(QStringLiteral("login"), QStringLiteral("alice"));
        ren.addQueryItem(QStringLiteral("op"), QStringLiteral("rename"));
        ren.addQueryItem(QStringLiteral("folder"), QString::number(id));
        ren.addQueryItem(QStringLiteral("name"), QStringLiteral("Behind2"));
        svc->control(QStringLiteral("tree"), ren);
        QVERIFY(stampNow() > before);
        // The renamed folder appears in the tree although no SOAP call made it.
        QVERIFY(soap(QStringLiteral("Folders"), tok(t) + "<folderId>0</folderId>").raw.contains("Behind2"));

        QUrlQuery off;
        off.addQueryItem(QStringLiteral("login"), QStringLiteral("alice"));
        off.addQueryItem(QStringLiteral("stamps"), QStringLiteral("0"));
        svc->control(QStringLiteral("account"), off);
        // With the account's stamps off, the reported folder stamp is 0.
        QCOMPARE(stampNow(), qint64(0));
        SoapReply r = soap(QStringLiteral("RenameFolder"),
                           tok(t) + QStringLiteral("<folderId>%1</folderId><name>Behind3</name>").arg(id));
        // A SOAP change on such an account also answers 0 for both stamps.
        QCOMPARE(r.text(QStringLiteral("prevModifyTime")), QStringLiteral("0"));
        QCOMPARE(r.text(QStringLiteral("modifyTime")), QStringLiteral("0"));
        // Moved and deleted behind the client's back.
        QUrlQuery mv;
        mv.addQueryItem(QStringLiteral("login"), QStringLiteral("alice"));
        mv.addQueryItem(QStringLiteral("op"), QStringLiteral("move"));
        mv.addQueryItem(QStringLiteral("folder"), QString::number(id));
        mv.addQueryItem(QStringLiteral("parent"), QString::number(kMusic));
        svc->control(QStringLiteral("tree"), mv);
        SoapReply music =
            soap(QStringLiteral("Folders"),
                 tok(t) + QStringLiteral("<folderId>%1</folderId><depth>2</depth>").arg(kMusic));
        // After the control move, the folder appears two levels deep under Music.
        QVERIFY(music.raw.contains("<name>Behind3</name>"));
        QUrlQuery del;
        del.addQueryItem(QStringLiteral("login"), QStringLiteral("alice"));
        del.addQueryItem(QStringLiteral("op"), QStringLiteral("delete"));
        del.addQueryItem(QStringLiteral("folder"), QString::number(id));
        svc->control(QStringLiteral("tree"), del);
        QVERIFY(!soap(QStringLiteral("Folders"), tok(t) + "<folderId>0</folderId>").raw.contains("Behind3"));
        // Swaps the stamps value, since adding a second item with the same key would keep the old
        // one as well.
        off.removeAllQueryItems(QStringLiteral("stamps"));
        off.addQueryItem(QStringLiteral("stamps"), QStringLiteral("1"));
        svc->control(QStringLiteral("account"), off);
        QVERIFY(stampNow() > 0);
    }

    // FolderFiles lists subfolders before files, and each entry gives its type, id, name and size.
    // The exact list below pins both the content and the order.
    void folderFiles()
    {
        const QString t = login();
        SoapReply r = soap(
            QStringLiteral("FolderFiles"),
            tok(t) +
                QStringLiteral(
                    "<drommelId>%1</drommelId><folderId>%2</folderId><disposition>download</disposition>")
                    .arg(kAlice)
                    .arg(kDocs));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QStringList seen;
        for (const QDomElement& e : elementsOf(r.el(QStringLiteral("entryList"))))
            seen << child(e, QStringLiteral("type")).text() + ":" + child(e, QStringLiteral("id")).text() +
                        ":" + child(e, QStringLiteral("name")).text() + ":" +
                        child(e, QStringLiteral("size")).text();
        QCOMPARE(seen, QStringList({QStringLiteral("folder:%1:Sub:0").arg(kSub),
                                    QStringLiteral("file:%1:data.bin:300000").arg(kData),
                                    QStringLiteral("file:%1:abc.txt:3").arg(kAbc)}));
    }

    // The first item is a link id, the second a real id with no link id, and the third an id that
    // matches nothing. The new folder is made at the root and holds only the files that were
    // found.
    void savePlaylist()
    {
        const QString t = login();
        SoapReply r = soap(
            QStringLiteral("SavePlaylist"),
            tok(t) +
                QStringLiteral(
                    "<name>Road mix</name><list><PlayListItem><id>%1</id><realId>-1</realId></PlayListItem>"
                    "<PlayListItem><id>-1</id><realId>9000000003</realId></PlayListItem>"
                    "<PlayListItem><id>777</id><realId>-1</realId></PlayListItem></list>")
                    .arg(kTone));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QCOMPARE(r.text(QStringLiteral("parentId")), QStringLiteral("0"));
        QCOMPARE(r.text(QStringLiteral("folderName")), QStringLiteral("Road mix"));
        const qint64 folder = r.text(QStringLiteral("folderId")).toLongLong();
        QVERIFY(folder > 0);
        SoapReply files =
            soap(QStringLiteral("FolderFiles"),
                 tok(t) + QStringLiteral("<drommelId>0</drommelId><folderId>%1</folderId>").arg(folder));
        QStringList names;
        for (const QDomElement& e : elementsOf(files.el(QStringLiteral("entryList"))))
            names << child(e, QStringLiteral("name")).text();
        // Only the two items that matched become files, in the order sent. The unknown id 777 is
        // skipped.
        QCOMPARE(names, QStringList({QStringLiteral("tone.wav"), QStringLiteral("abc.txt")}));
        // An empty name with an empty list is refused, and the folderId is reported as 0.
        r = soap(QStringLiteral("SavePlaylist"), tok(t) + "<name></name><list/>");
        QVERIFY(r.status() != QLatin1String("Ok"));
        QCOMPARE(r.text(QStringLiteral("folderId")), QStringLiteral("0"));
    }

    void downloadRequestForms_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("globalId");
        // clang-format off
        QTest::newRow("link id") << QString::number(kAbc) << QStringList{"abc.txt"} << "/AliceRoot/Docs";
        // A leading dot marks the id as a real id instead of a link id.
        QTest::newRow("real id") << ".9000000003" << QStringList{"abc.txt"} << "/AliceRoot/Docs";
        // account/folder asks for every file in that folder.
        QTest::newRow("account/folder") << QStringLiteral("%1/%2").arg(kAlice).arg(kDocs) << QStringList{"data.bin", "abc.txt", "deep.bin"} << "/AliceRoot/Docs";
        // A '+' in the path reads as a space, and the answer's globalId uses the folder's real
        // name.
        QTest::newRow("path with plus") << "/AliceRoot/My+Folder" << QStringList{"x.bin"} << "/AliceRoot/My Folder";
        // The path may start with the account's name and end with a file name, and %20 is decoded.
        // The globalId still gives the root's own name.
        QTest::newRow("path escaped") << "/Alice/My%20Folder/x.bin" << QStringList{"x.bin"} << "/AliceRoot/My Folder";
        // Unknown paths and malformed ids still answer Ok, only with no files at all.
        QTest::newRow("unknown") << "/Nobody/x" << QStringList{} << "";
        QTest::newRow("garbage") << "12ab" << QStringList{} << "";
        // clang-format on
    }

    // Every file returned must carry the "own" agreement and an address. When files are expected,
    // the first Folder's globalId must name their folder.
    void downloadRequestForms()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, files);
        QFETCH(QString, globalId);
        const QString t = login();
        SoapReply r =
            soap(QStringLiteral("Download"),
                 tok(t) + QStringLiteral("<disposition>download</disposition><list><DownloadReqEntry><id>%1</"
                                         "id></DownloadReqEntry></list>")
                              .arg(id));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QStringList names;
        for (const QDomElement& f : elementsOf(r.el(QStringLiteral("list"))))
            for (const QDomElement& file : elementsOf(child(f, QStringLiteral("files")))) {
                names << child(file, QStringLiteral("name")).text();
                QCOMPARE(child(child(child(file, QStringLiteral("agreementInfo")),
                                     QStringLiteral("AgreementInfo")),
                               QStringLiteral("name"))
                             .text(),
                         QStringLiteral("own"));
                QVERIFY(!child(file, QStringLiteral("url")).text().isEmpty());
            }
        QCOMPARE(names, files);
        if (!files.isEmpty())
            QCOMPARE(child(child(r.el(QStringLiteral("list")), QStringLiteral("Folder")),
                           QStringLiteral("globalId"))
                         .text(),
                     globalId);
    }

    // The account's balance is set to 150 transfer, 100 extra and 50 points. The first request
    // offers each file's terms, and only the free one gets an address. The later requests send the
    // terms back as an agreement, and the balance decides whether it is granted.
    void downloadAgreement()
    {
        const QString t = login();
        QUrlQuery bal;
        bal.addQueryItem(QStringLiteral("login"), QStringLiteral("alice"));
        bal.addQueryItem(QStringLiteral("transfer"), QStringLiteral("150"));
        bal.addQueryItem(QStringLiteral("extra"), QStringLiteral("100"));
        bal.addQueryItem(QStringLiteral("points"), QStringLiteral("50"));
        svc->control(QStringLiteral("account"), bal);
        const QString first =
            QStringLiteral(
                "<disposition>download</disposition><list><DownloadReqEntry><id>%1</id></DownloadReqEntry>"
                "<DownloadReqEntry><id>%2</id></DownloadReqEntry><DownloadReqEntry><id>%3</id>"
                "</DownloadReqEntry></list>")
                .arg(kFree)
                .arg(kPaid)
                .arg(kPts);
        SoapReply r = soap(QStringLiteral("Download"), tok(t) + first);
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QList<QDomElement> files = elementsOf(
            child(child(r.el(QStringLiteral("list")), QStringLiteral("Folder")), QStringLiteral("files")));
        QCOMPARE(files.size(), 3);
        auto typeOf = [](const QDomElement& f) {
            QDomElement ai =
                child(child(f, QStringLiteral("agreementInfo")), QStringLiteral("AgreementInfo"));
            return child(ai, QStringLiteral("name")).text() + ":" + child(ai, QStringLiteral("cost")).text();
        };
        // The free file costs 0 and gets its address at once. The other two quote 200 transfer and
        // 30 points and get no address until those terms are agreed.
        QCOMPARE(typeOf(files[0]), QStringLiteral("free:0"));
        QCOMPARE(typeOf(files[1]), QStringLiteral("transfer:200"));
        QCOMPARE(typeOf(files[2]), QStringLiteral("points:30"));
        QVERIFY(!child(files[0], QStringLiteral("url")).text().isEmpty());
        QVERIFY(child(files[1], QStringLiteral("url")).text().isEmpty());
        QVERIFY(child(files[2], QStringLiteral("url")).text().isEmpty());

        const QString second =
            QStringLiteral("<disposition>download</disposition><list>"
                           "<DownloadReqEntry><id>%1</id><agreementInfo><AgreementInfo><name>transfer</"
                           "name><cost>200</cost></AgreementInfo></agreementInfo></DownloadReqEntry>"
                           "<DownloadReqEntry><id>%2</id><agreementInfo><AgreementInfo><name>points</"
                           "name><cost>30</cost></AgreementInfo></agreementInfo></DownloadReqEntry>"
                           "</list>")
                .arg(kPaid)
                .arg(kPts);
        // The balance shrinks between the two exchanges: no address, nothing debited.
        bal.removeAllQueryItems(QStringLiteral("points"));
        // With points at 10, the 30-point file cannot be paid. The expectation is that neither
        // file gets an address and the 150 transfer is left untouched, although 150 + 100 would
        // cover the 200.
        bal.addQueryItem(QStringLiteral("points"), QStringLiteral("10"));
        svc->control(QStringLiteral("account"), bal);
        r = soap(QStringLiteral("Download"), tok(t) + second);
        for (const QDomElement& f : elementsOf(child(
                 child(r.el(QStringLiteral("list")), QStringLiteral("Folder")), QStringLiteral("files"))))
            QVERIFY(child(f, QStringLiteral("url")).text().isEmpty());
        QCOMPARE(child(child(r.el(QStringLiteral("accountBalance")), QStringLiteral("transfer")),
                       QStringLiteral("value"))
                     .text(),
                 QStringLiteral("150"));

        // A cost that no longer matches gets no address either.
        r = soap(QStringLiteral("Download"),
                 tok(t) + QStringLiteral("<disposition>download</disposition><list><DownloadReqEntry><id>%1</"
                                         "id><agreementInfo><AgreementInfo><name>transfer</name><cost>5</"
                                         "cost></AgreementInfo></agreementInfo></DownloadReqEntry></list>")
                              .arg(kPaid));
        // An agreement that quotes 5 where the file costs 200 grants nothing.
        QVERIFY(child(child(child(child(r.el(QStringLiteral("list")), QStringLiteral("Folder")),
                                  QStringLiteral("files")),
                            QStringLiteral("File")),
                      QStringLiteral("url"))
                    .text()
                    .isEmpty());

        // Enough again: both granted, transfer taken from value first, then extra.
        bal.removeAllQueryItems(QStringLiteral("points"));
        // With points back at 50, both files are paid. The 200 transfer uses up the 150 value and
        // takes the remaining 50 from extra, leaving 100 - 50 = 50, and points drop from 50 to 50
        // - 30 = 20.
        bal.addQueryItem(QStringLiteral("points"), QStringLiteral("50"));
        svc->control(QStringLiteral("account"), bal);
        r = soap(QStringLiteral("Download"), tok(t) + second);
        for (const QDomElement& f : elementsOf(child(
                 child(r.el(QStringLiteral("list")), QStringLiteral("Folder")), QStringLiteral("files"))))
            QVERIFY(!child(f, QStringLiteral("url")).text().isEmpty());
        QDomElement b = r.el(QStringLiteral("accountBalance"));
        QCOMPARE(child(child(b, QStringLiteral("transfer")), QStringLiteral("value")).text(),
                 QStringLiteral("0"));
        QCOMPARE(child(child(b, QStringLiteral("transfer")), QStringLiteral("extra")).text(),
                 QStringLiteral("50"));
        QCOMPARE(child(b, QStringLiteral("points")).text(), QStringLiteral("20"));
    }

    // A Download may be split into numbered parts under one stamp. Parts before the last answer Ok
    // with no files, and the last part answers with the files of every part, in part order.
    void sequencedDownload()
    {
        const QString t = login();
        // This local lambda shadows the multipart helper part() for the rest of the function.
        auto part = [&](int k, const QString& ids) {
            QString list;
            for (const QString& id : ids.split(','))
                list += QStringLiteral("<DownloadReqEntry><id>%1</id></DownloadReqEntry>").arg(id);
            return soap(QStringLiteral("Download"),
                        tok(t) + QStringLiteral(
                                     "<sequence><stamp>S123</stamp><part>%1</part><count>3</count></sequence>"
                                     "<disposition>download</disposition><list>%2</list>")
                                     .arg(k)
                                     .arg(list));
        };
        SoapReply p0 = part(0, QStringLiteral("%1,%2").arg(kDeep).arg(kX));
        QCOMPARE(p0.status(), QStringLiteral("Ok"));
        // Part 0 of 3 answers without any Folder, since the list is held back until the last part.
        QVERIFY(child(p0.el(QStringLiteral("list")), QStringLiteral("Folder")).isNull());
        QCOMPARE(part(1, QString::number(kAbc)).status(), QStringLiteral("Ok"));
        SoapReply last = part(2, QString::number(kTone));
        QCOMPARE(last.status(), QStringLiteral("Ok"));
        auto idsOf = [](const SoapReply& r) {
            QList<qint64> ids;
            for (const QDomElement& f : elementsOf(r.el(QStringLiteral("list"))))
                for (const QDomElement& file : elementsOf(child(f, QStringLiteral("files"))))
                    ids << child(file, QStringLiteral("id")).text().toLongLong();
            return ids;
        };
        // The last part returns the ids from parts 0, 1 and 2, in that order.
        QCOMPARE(idsOf(last), QList<qint64>({kDeep, kX, kAbc, kTone}));
        // A resent last part gets the whole answer again.
        QCOMPARE(idsOf(part(2, QString::number(kTone))), QList<qint64>({kDeep, kX, kAbc, kTone}));
        // A new send under the same stamp starts afresh.
        auto part2 = [&](int k, qint64 id) {
            // Reusing the stamp with a new count starts a new sequence, so ids from the earlier
            // run must not leak in.
            return soap(QStringLiteral("Download"),
                        tok(t) + QStringLiteral(
                                     "<sequence><stamp>S123</stamp><part>%1</part><count>2</count></sequence>"
                                     "<disposition>download</disposition><list><DownloadReqEntry><id>%2</id>"
                                     "</DownloadReqEntry></list>")
                                     .arg(k)
                                     .arg(id));
        };
        QCOMPARE(part2(0, kAbc).status(), QStringLiteral("Ok"));
        SoapReply again = part2(1, kX);
        QCOMPARE(again.status(), QStringLiteral("Ok"));
        // Only this run's two ids come back, even though the earlier run under S123 had finished.
        QCOMPARE(idsOf(again), QList<qint64>({kAbc, kX}));
        // A last part whose earlier parts never came is refused.
        QVERIFY(soap(QStringLiteral("Download"),
                     tok(t) + "<sequence><stamp>S999</stamp><part>1</part><count>2</count></sequence>"
                              "<disposition>download</disposition><list/>")
                    .status() != QLatin1String("Ok"));
    }

    // The download address must point at the storage port. A full GET gives all 300000 bytes with
    // no compression, and each range form gets 206 with a matching Content-Range, Content-Length
    // and slice.
    void rangedGets()
    {
        const QString t = login();
        const QString url = urlOf(t, kData);
        QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(svc->storagePort())));
        RawReply full;
        const QByteArray all = httpGet(url, QByteArray(), &full);
        QCOMPARE(full.status, 200);
        QCOMPARE(all.size(), 300000);
        QCOMPARE(full.headers.value("content-length"), QByteArray("300000"));
        QVERIFY(!full.headers.value("content-type").contains("xml"));
        // Checked on the raw answer, since httpGet offers gzip on every request.
        QVERIFY(!full.headers.contains("content-encoding")); // raw bytes even when gzip is offered

        struct Case
        {
            QByteArray range;
            qint64 a, b;
        };
        // A suffix range of 4096 starts at 300000 - 4096 = 295904. An end past the file is clamped
        // to 299999, and a one-byte range at the last offset is valid.
        for (const Case& c : {Case{"bytes=1000-", 1000, 299999}, Case{"bytes=10-19", 10, 19},
                              Case{"bytes=-4096", 295904, 299999}, Case{"bytes=299999-", 299999, 299999},
                              Case{"bytes=5-999999", 5, 299999}}) {
            RawReply r;
            const QByteArray got = httpGet(url, c.range, &r);
            QCOMPARE(r.status, 206);
            // Compiled once for all the cases. It accepts one or more spaces after "bytes".
            static const QRegularExpression re(QStringLiteral("bytes +(\\d+)-(\\d+)/(\\d+)"));
            auto m = re.match(QString::fromLatin1(r.headers.value("content-range")));
            QVERIFY2(m.hasMatch(), c.range.constData());
            QCOMPARE(m.captured(1).toLongLong(), c.a);
            QCOMPARE(m.captured(2).toLongLong(), c.b);
            QCOMPARE(m.captured(3).toLongLong(), 300000);
            QCOMPARE(r.headers.value("content-length").toLongLong(), c.b - c.a + 1);
            QCOMPARE(got, all.mid(int(c.a), int(c.b - c.a + 1)));
        }
        RawReply bad;
        // A start equal to the file size is beyond the last byte and gets 416.
        httpGet(url, "bytes=300000-", &bad);
        QCOMPARE(bad.status, 416);

        // Music: a WAV with an audio type, never XML.
        RawReply music;
        const QByteArray wav = httpGet(urlOf(t, kTone), QByteArray(), &music);
        QCOMPARE(music.headers.value("content-type"), QByteArray("audio/wav"));
        QVERIFY(wav.startsWith("RIFF"));
    }

    // Once the control interface marks an address as expired, a GET on it is redirected to the
    // file page, with a Content-Length on the redirect. RefreshFileUrl then gives a fresh address
    // that works.
    void expiredUrlAndRefresh()
    {
        const QString t = login();
        const QString url = urlOf(t, kAbc);
        QCOMPARE(httpGet(url, QByteArray()), QByteArray("abc"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("url"), url);
        // The control call reports how many addresses it expired, and exactly one is expected.
        QCOMPARE(svc->control(QStringLiteral("expire"), q).object().value(QStringLiteral("expired")).toInt(),
                 1);
        RawReply r;
        httpGet(url, "bytes=1-", &r);
        QCOMPARE(r.status, 302);
        QCOMPARE(QUrl(QString::fromLatin1(r.headers.value("location"))).path(), QStringLiteral("/File.aspx"));
        QVERIFY(r.headers.contains("content-length"));

        SoapReply refresh =
            soap(QStringLiteral("RefreshFileUrl"),
                 tok(t) + QStringLiteral(
                              "<id>%1</id><realId>9000000003</realId><disposition>download</disposition>")
                              .arg(kAbc));
        QCOMPARE(refresh.status(), QStringLiteral("Ok"));
        QCOMPARE(refresh.text(QStringLiteral("id")).toLongLong(), kAbc);
        QCOMPARE(refresh.text(QStringLiteral("realId")), QStringLiteral("9000000003"));
        // The new address must expire later than now.
        QVERIFY(refresh.text(QStringLiteral("expire")).toLongLong() > QDateTime::currentSecsSinceEpoch());
        // From byte 1 of "abc" the refreshed address serves "bc".
        QCOMPARE(httpGet(refresh.text(QStringLiteral("url")), "bytes=1-"), QByteArray("bc"));
        QCOMPARE(soap(QStringLiteral("RefreshFileUrl"), tok(t) + "<id>123</id><realId>1</realId>").status(),
                 QStringLiteral("FileNotFound"));
    }

    // Sends a file with a non-ASCII name in three attempts: one broken off, one resumed from the
    // wrong offset, and one resumed from the stored offset. It then checks that a lost answer can
    // be recovered and that the key cannot start over.
    void uploadWithResume()
    {
        const QString t = login();
        const Ticket tk = uploadToken(t, kEmpty, QStringLiteral("résumé.bin"));
        QVERIFY(!tk.key.isEmpty() && !tk.stamp.isEmpty());
        QCOMPARE(tk.server, QByteArray("127.0.0.1:") + QByteArray::number(svc->storagePort()));
        // The stamp is also used as boundary text, so it must be plain letters and digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$"))
                    .match(QString::fromLatin1(tk.stamp))
                    .hasMatch());
        const qint64 size = 200000;
        // The file bytes carry the boundary text: the parser must not stop there.
        QByteArray file = patternBytes(0, size);
        // Text that looks like the end of the body followed by a new part. It is planted at byte
        // 1000 and again at the very end of the file, so a parser that stops on the first
        // boundary-like text would store the wrong bytes.
        const QByteArray fake = closing(tk.stamp) + "--!ZEK" + tk.stamp + "\r\nname=\"x";
        file.replace(1000, fake.size(), fake);
        file.replace(size - fake.size(), fake.size(), fake);
        const QByteArray name = QStringLiteral("résumé.bin").toUtf8();

        // A connection that breaks half way leaves what arrived.
        postUpload(tk, uploadHead(tk, kAlice, kEmpty, 0, name), 0, size, 70000, file);
        // The service's record of what arrived may lag the close, so this polls for up to 20 s
        // until exactly the 70000 bytes sent are stored.
        QTRY_COMPARE_WITH_TIMEOUT(storedSize(tk.key), qint64(70000), 20000);
        // The resume check is a plain GET on the storage server with the key in the query. It
        // answers with an XML element whose file_size is the stored length.
        QNetworkReply* check = wait(nam->get(
            QNetworkRequest(QUrl(QStringLiteral("http://%1/resume/check/?key=%2")
                                     .arg(QString::fromLatin1(tk.server), QString::fromLatin1(tk.key))))));
        QVERIFY(check->rawHeader("Content-Type").contains("/xml"));
        QDomDocument d;
        QVERIFY(d.setContent(check->readAll()));
        check->deleteLater();
        QCOMPARE(d.documentElement().tagName(), QStringLiteral("resp"));
        QCOMPARE(d.documentElement().attribute(QStringLiteral("res")), QStringLiteral("1"));
        QCOMPARE(d.documentElement().attribute(QStringLiteral("file_size")).toLongLong(), 70000);

        // A resume from another offset is refused; from the stored one it completes.
        RawReply wrong =
            postUpload(tk, uploadHead(tk, kAlice, kEmpty, 1234, name), 1234, size - 1234, -1, file);
        // A resume from another offset is still answered with HTTP 200, only with a result other
        // than 1.
        QCOMPARE(wrong.status, 200);
        QVERIFY(respOf(wrong).attribute(QStringLiteral("res")) != QLatin1String("1"));
        RawReply ok =
            postUpload(tk, uploadHead(tk, kAlice, kEmpty, 70000, name), 70000, size - 70000, -1, file);
        QCOMPARE(ok.status, 200);
        QVERIFY(ok.headers.value("content-type").contains("/xml"));
        // A finished upload ends the connection from the server's side.
        QVERIFY(ok.closedByServer);
        QDomElement resp = respOf(ok);
        QCOMPARE(resp.attribute(QStringLiteral("res")), QStringLiteral("1"));
        QCOMPARE(resp.attribute(QStringLiteral("folderid")).toLongLong(), kEmpty);
        QCOMPARE(resp.attribute(QStringLiteral("filename")), QStringLiteral("résumé.bin"));
        const qint64 fileId = resp.attribute(QStringLiteral("fileid")).toLongLong();
        QVERIFY(fileId > 0);
        // Downloading the new file must give back every byte, including both planted boundaries.
        QCOMPARE(httpGet(urlOf(t, fileId), QByteArray()), file);

        // The answer got lost: the resume check reports the whole file, and a
        // POST from its end is answered with the same file again.
        QCOMPARE(storedSize(tk.key), size);
        // A POST whose offset equals the stored size, with no file bytes, returns the same file
        // id, so a client that lost the answer can recover it.
        RawReply again = postUpload(tk, uploadHead(tk, kAlice, kEmpty, size, name), size, 0, -1, file);
        QCOMPARE(respOf(again).attribute(QStringLiteral("res")), QStringLiteral("1"));
        QCOMPARE(respOf(again).attribute(QStringLiteral("fileid")).toLongLong(), fileId);
        // Starting again from 0 on a key whose file is already stored is refused with result 3.
        RawReply reused = postUpload(tk, uploadHead(tk, kAlice, kEmpty, 0, name), 0, 100, -1, file);
        QCOMPARE(respOf(reused).attribute(QStringLiteral("res")), QStringLiteral("3"));
    }

    void uploadRefusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("res");
        // clang-format off
        QTest::newRow("unknown key") << "key" << "3";
        QTest::newRow("wrong stamp") << "time" << "3";
        QTest::newRow("wrong account") << "account" << "6";
        QTest::newRow("wrong folder") << "folder" << "6";
        QTest::newRow("broken part header") << "header" << "5";
        // clang-format on
    }

    // Each row spoils one thing in an otherwise valid upload to the root and checks the result
    // code. Every refusal must also carry an errorMessage.
    void uploadRefusals()
    {
        QFETCH(QString, what);
        QFETCH(QString, res);
        const QString t = login();
        Ticket tk = uploadToken(t, 0, QStringLiteral("root.txt"));
        // The ticket is for folder 0. The "account" row claims to be Bob and the "folder" row
        // names Docs, so each disagrees with the ticket.
        QByteArray head = uploadHead(tk, what == "account" ? kBob : kAlice, what == "folder" ? kDocs : 0, 0,
                                     "root.txt", what == "key" ? QByteArray("ffff") : QByteArray());
        // Only the time part has the stamp as its whole value right after a blank line, so this
        // changes that value alone into "X" followed by the stamp.
        if (what == "time")
            head.replace("\r\n\r\n" + tk.stamp + "\r\n", "\r\n\r\nX" + tk.stamp + "\r\n");
        // Misspells one part's name attribute, so the part header no longer reads as the layout
        // expects.
        if (what == "header")
            head.replace("name=\"folder_id", "nome=\"folder_id");
        RawReply r = postUpload(tk, head, 0, 5000);
        QCOMPARE(r.status, 200);
        QDomElement resp = respOf(r);
        QCOMPARE(resp.attribute(QStringLiteral("res")), res);
        QVERIFY(!resp.attribute(QStringLiteral("errorMessage")).isEmpty());
    }

    // The Content-Type names multipart but gives no boundary, so the body cannot be split. The
    // answer is result 5. The session exists, since a token was issued, but keeps 0 stored bytes
    // instead of -1.
    void uploadWithoutBoundary()
    {
        const QString t = login();
        Ticket tk = uploadToken(t, 0, QStringLiteral("nb.txt"));
        const QByteArray body = uploadHead(tk, kAlice, 0, 0, "nb.txt") + "data" + closing(tk.stamp);
        RawReply r =
            rawExchange(svc->storagePort(), "POST /file/ HTTP/1.0\r\nContent-Type: multipart/mixed\r\n"
                                            "Content-Length: " +
                                                QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(respOf(r).attribute(QStringLiteral("res")), QStringLiteral("5"));
        QCOMPARE(storedSize(tk.key), qint64(0));
    }

    void uploadToRootWithEmptyValuesAndHttp11()
    {
        const QString t = login();
        Ticket tk = uploadToken(t, 0, QStringLiteral("r.txt"));
        // A part with an empty value has no CRLF before the next delimiter; a
        // thumbnail part carries its own content type.
        QByteArray head =
            part(tk.stamp, "vantor_id", QByteArray::number(kAlice)) + part(tk.stamp, "folder_id", "0") +
            part(tk.stamp, "key", tk.key) + part(tk.stamp, "time", tk.stamp) + part(tk.stamp, "locale", "") +
            part(tk.stamp, "thumb", QByteArray(), QByteArray(), "image/jpeg") + "\xff\xd8jpeg\r\n" +
            part(tk.stamp, "client", "vantorkiv-2.0.5") + part(tk.stamp, "file", QByteArray(), "r.txt");
        // Posted through the access manager, so it goes as HTTP/1.1 with a declared length instead
        // of postUpload's HTTP/1.0.
        const QByteArray body = head + "hello" + closing(tk.stamp);
        QNetworkRequest req(QUrl(QStringLiteral("http://%1/file/").arg(QString::fromLatin1(tk.server))));
        req.setRawHeader("Content-Type", "multipart/mixed; boundary=!ZEK" + tk.stamp);
        QNetworkReply* reply = wait(nam->post(req, body));
        QDomDocument d;
        QVERIFY(d.setContent(reply->readAll()));
        reply->deleteLater();
        // Both the empty locale and the thumbnail part are accepted, and the file is stored at the
        // root.
        QCOMPARE(d.documentElement().attribute(QStringLiteral("res")), QStringLiteral("1"));
        QCOMPARE(d.documentElement().attribute(QStringLiteral("folderid")), QStringLiteral("0"));
        QCOMPARE(httpGet(urlOf(t, d.documentElement().attribute(QStringLiteral("fileid")).toLongLong()),
                         QByteArray()),
                 QByteArray("hello"));
    }

    // However the body's end is told, its bytes go to disk as they come:
    // the service's peak stays far below the upload's size.
    void bigUploadStreamsToDisk_data()
    {
        // The framing is passed as an int because that column type needs no metatype registration.
        QTest::addColumn<int>("framing");
        QTest::newRow("declared length") << int(Framing::Declared);
        QTest::newRow("chunked") << int(Framing::Chunked);
    }

    // Uploads 50 MiB to a fresh runner, either with a declared length or in chunks. The fresh
    // runner's peak memory must stay below 48 MiB, the stored size must be the whole file, and its
    // last 3000 bytes must match the pattern.
    void bigUploadStreamsToDisk()
    {
        QFETCH(int, framing);
        LocalServiceRunner fresh(QStringLiteral(VK_TEST_DATA "/fixture.txt"));
        QVERIFY2(fresh.start(true), qPrintable(fresh.errorString()));
        // Points svc at the fresh runner, so login, uploadToken, urlOf and storedSize all talk to
        // it. The old pointer is kept for restoring.
        LocalServiceRunner* shared = std::exchange(svc, &fresh);
        // Puts the shared runner back on every exit, including a failed check. It is declared
        // after fresh, so it runs first and svc never points at a destroyed runner.
        auto restore = qScopeGuard([&] { svc = shared; });
        const QString t = login();
        Ticket tk = uploadToken(t, kEmpty, QStringLiteral("big.bin"));
        // 50 MiB sits above the 48 MiB bound, so a service that held the whole body in memory
        // would fail the peak check.
        const qint64 size = 50LL * 1024 * 1024;
        RawReply r = postUpload(tk, uploadHead(tk, kAlice, kEmpty, 0, "big.bin"), 0, size, -1, QByteArray(),
                                Framing(framing));
        QCOMPARE(respOf(r).attribute(QStringLiteral("res")), QStringLiteral("1"));
        QVERIFY(r.closedByServer);
        QByteArray why;
        // The bound is in kilobytes: 48 * 1024 KB is 48 MiB.
        QVERIFY2(peakWithinBound(fresh.pid(), 48 * 1024, &why), why.constData());
        const QString url = urlOf(t, respOf(r).attribute(QStringLiteral("fileid")).toLongLong());
        // A suffix range of 3000 bytes from a 52428800-byte file starts at 52425800, and
        // patternBytes gives those bytes again without keeping the file.
        QCOMPARE(httpGet(url, "bytes=-3000"), patternBytes(size - 3000, 3000));
        QCOMPARE(storedSize(tk.key), size);
    }

    void soapFaults_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("http");
        QTest::addColumn<QString>("status");
        // A status fault answers HTTP 200 with the forced status in the body.
        QTest::newRow("status") << "status" << 200 << "PermissionError";
        QTest::newRow("http500") << "http500" << 500 << "";
        QTest::newRow("fault") << "fault" << 500 << "";
        QTest::newRow("brokenxml") << "brokenxml" << 200 << "";
        // A drop closes the connection without a byte, which readReply reports as status 0.
        QTest::newRow("drop") << "drop" << 0 << "";
    }

    // Adds a one-shot fault on Auth in the given mode and sends the call by hand, then checks what
    // each mode looks like on the wire.
    void soapFaults()
    {
        QFETCH(QString, mode);
        QFETCH(int, http);
        QFETCH(QString, status);
        svc->addFault(QStringLiteral("Auth"), mode, status, 1);
        // A raw connection: the access manager would silently resend after a drop.
        const QByteArray env =
            envelope("Auth", QStringLiteral("<name>alice</name><passHash>%1</passHash>").arg(md5("alicepw")));
        // HTTP/1.1 with a declared length, so readReply ends on the length unless the fault drops
        // the connection.
        RawReply r = rawExchange(svc->port(), "POST /services/VantorKivService.svc HTTP/1.1\r\nHost: x\r\n"
                                              "Content-Type: text/xml;charset=utf-8\r\nContent-Length: " +
                                                  QByteArray::number(env.size()) + "\r\n\r\n" + env);
        QCOMPARE(r.status, http);
        const QByteArray body = r.body;
        if (mode == QLatin1String("drop"))
            QVERIFY(!r.any);
        if (mode == QLatin1String("fault"))
            QVERIFY(body.contains("Fault"));
        if (mode == QLatin1String("brokenxml")) {
            QDomDocument d;
            // A broken-XML answer must have a body that does not parse.
            QVERIFY(!body.isEmpty() && !d.setContent(body));
        }
        if (!status.isEmpty())
            QVERIFY(body.contains("<status>PermissionError</status>"));
        // count=1: the next call is answered normally again.
        QVERIFY(!login().isEmpty());
    }

    // A delay fault holds the answer for at least the given milliseconds, and the call still
    // succeeds.
    void soapDelayAndAnyActionBadToken()
    {
        const QString t = login();
        svc->addFault(QStringLiteral("GetSettings"), QStringLiteral("delay"), QStringLiteral("400"), 1);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(soap(QStringLiteral("GetSettings"), tok(t)).status(), QStringLiteral("Ok"));
        // At least 400 ms must pass, matching the delay value sent.
        QVERIFY(timer.elapsed() >= 400);
        // "The next two requests answer BadToken", whatever the action.
        svc->addFault(QStringLiteral("*"), QStringLiteral("status"), QStringLiteral("BadToken"), 2);
        QCOMPARE(soap(QStringLiteral("CheckEvents"), tok(t)).status(), QStringLiteral("BadToken"));
        QCOMPARE(soap(QStringLiteral("Folders"), tok(t)).status(), QStringLiteral("BadToken"));
        // The "*" fault with a count of 2 is used up by the two calls above, so the third is
        // answered normally.
        QCOMPARE(soap(QStringLiteral("GetSettings"), tok(t)).status(), QStringLiteral("Ok"));
        // Forced statuses carry an errorMessage the client can show.
        svc->addFault(QStringLiteral("UploadToken"), QStringLiteral("status"),
                      QStringLiteral("QuotaExceeded"), 1, QStringLiteral("No space left"));
        SoapReply r =
            soap(QStringLiteral("UploadToken"), tok(t) + "<folderId>0</folderId><fileName>a</fileName>");
        QCOMPARE(r.status(), QStringLiteral("QuotaExceeded"));
        QCOMPARE(r.text(QStringLiteral("errorMessage")), QStringLiteral("No space left"));
        // A forced refusal carries its message, and the UploadToken result holds no key.
        QVERIFY(r.text(QStringLiteral("key")).isEmpty());
    }

    // The folder names the service refuses, alike for adding, renaming and
    // renaming through ModifyFolder.
    void forbiddenFolderNames_data()
    {
        // Names are sent XML-escaped. A dot inside or at the end is allowed, but a leading dot,
        // names of only dots, the reserved characters and a name of only blanks are refused.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "Plain name" << false;
        QTest::newRow("inner dot") << "a.b." << false;
        QTest::newRow("leading dot") << ".hidden" << true;
        QTest::newRow("dots only") << ".." << true;
        QTest::newRow("slash") << "a/b" << true;
        QTest::newRow("colon") << "a:b" << true;
        QTest::newRow("asterisk") << "a*b" << true;
        QTest::newRow("question mark") << "a?b" << true;
        QTest::newRow("double quote") << "a\"b" << true;
        QTest::newRow("less than") << "a<b" << true;
        QTest::newRow("greater than") << "a>b" << true;
        QTest::newRow("bar") << "a|b" << true;
        QTest::newRow("blank") << "  " << true;
    }
    // Each row tries the name three ways: in AddFolder, in RenameFolder and as ModifyFolder's
    // name. Each way must agree on whether it is refused.
    void forbiddenFolderNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        const QString t = login();
        const QString escaped = name.toHtmlEscaped();
        // The data tag gives each row a distinct name for the folder it renames, since every row
        // adds its folders under the same parent.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        SoapReply r = soap(
            QStringLiteral("AddFolder"),
            tok(t) + QStringLiteral("<newFolderId>%1</newFolderId><name>%2</name>").arg(kEmpty).arg(escaped));
        QCOMPARE(r.status(), refused ? QStringLiteral("InvalidName") : QStringLiteral("Ok"));
        // A folder of an allowed name to rename.
        r = soap(QStringLiteral("AddFolder"),
                 tok(t) + QStringLiteral("<newFolderId>%1</newFolderId><name>ren %2</name>")
                              .arg(kEmpty)
                              .arg(tag.toHtmlEscaped()));
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        const qint64 id = r.text(QStringLiteral("folderId")).toLongLong();
        // An allowed name gets " 2" for the rename and " 3" for ModifyFolder, so neither clashes
        // with the folder this row just added under that name, and duplicates are refused.
        const QString wanted = refused ? name : name + QStringLiteral(" 2");
        QCOMPARE(soap(QStringLiteral("RenameFolder"),
                      tok(t) + QStringLiteral("<folderId>%1</folderId><name>%2</name>")
                                   .arg(id)
                                   .arg(wanted.toHtmlEscaped()))
                     .status(),
                 refused ? QStringLiteral("InvalidName") : QStringLiteral("Ok"));
        const QString modified = refused ? name : name + QStringLiteral(" 3");
        QCOMPARE(soap(QStringLiteral("ModifyFolder"),
                      tok(t) + QStringLiteral("<folderId>%1</folderId><name>%2</name>")
                                   .arg(id)
                                   .arg(modified.toHtmlEscaped()))
                     .status(),
                 refused ? QStringLiteral("InvalidName") : QStringLiteral("Ok"));
    }

    // "hang": no answer until the faults of the target are cleared (then the
    // request is carried out and answered) or the client goes away (then it
    // never is); "after" lets requests pass first.
    void soapHang()
    {
        // The hang fault here holds one AddFolder, and the trailing 1 lets the first call through.
        // The held call must be carried out once the faults are cleared. A second held call whose
        // client aborts must be logged as hung and never carried out.
        const QString t = login();
        svc->addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"), QString(), 1, QString(), 1);
        auto addFolder = [&](const QString& name) {
            QNetworkRequest req{QUrl(svc->soapUrl())};
            req.setRawHeader("Content-Type", "text/xml;charset=utf-8");
            req.setRawHeader("SOAPAction", QByteArray(kNs) + "IVantorKivService/AddFolder");
            // Posted without waiting, so the caller can leave a reply pending while other calls
            // run.
            return nam->post(req,
                             envelope("AddFolder", tok(t) + QStringLiteral("<newFolderId>%1</newFolderId>"
                                                                           "<name>%2</name>")
                                                                .arg(kEmpty)
                                                                .arg(name)));
        };
        // The first passes.
        QNetworkReply* first = wait(addFolder(QStringLiteral("hang-1")));
        QVERIFY(first->readAll().contains("<status>Ok</status>"));
        first->deleteLater();
        // The second is held while other actions are answered.
        QNetworkReply* held = addFolder(QStringLiteral("hang-2"));
        // Polls until the service reports one held request, so the checks below run while it is
        // really held.
        QTRY_COMPARE_WITH_TIMEOUT(svc->hangingCount(), 1, 30000);
        // Other actions are answered while AddFolder is held.
        QCOMPARE(soap(QStringLiteral("GetSettings"), tok(t)).status(), QStringLiteral("Ok"));
        QVERIFY(!held->isFinished());
        svc->clearFaults();
        wait(held);
        QCOMPARE(held->error(), QNetworkReply::NoError);
        QVERIFY(held->readAll().contains("<status>Ok</status>"));
        held->deleteLater();
        // Once released and answered, no request remains held.
        QCOMPARE(svc->hangingCount(), 0);

        // Held until the client gives up: never carried out.
        const QJsonArray before = svc->calls(QStringLiteral("AddFolder"));
        QVERIFY(!before.isEmpty());
        // The id of the last AddFolder logged so far, so the query below sees only the calls that
        // come after it.
        const qint64 since = qint64(before.last().toObject().value(QStringLiteral("id")).toDouble());
        // Added without a count, so it holds until the faults are cleared further down.
        svc->addFault(QStringLiteral("AddFolder"), QStringLiteral("hang"));
        QNetworkReply* abandoned = addFolder(QStringLiteral("hang-3"));
        QTRY_COMPARE_WITH_TIMEOUT(svc->hangingCount(), 1, 30000);
        abandoned->abort();
        abandoned->deleteLater();
        // When the client aborts, the service drops the held request, and the count returns to 0.
        QTRY_COMPARE_WITH_TIMEOUT(svc->hangingCount(), 0, 30000);
        const QJsonArray calls = svc->calls(QStringLiteral("AddFolder"), QString(), since);
        // Exactly one AddFolder came in after since, and it is logged as ended by the hang instead
        // of as carried out.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("fault:hang"));
        svc->clearFaults();
        // The aborted "hang-3" must not be in Alice's tree, while the released "hang-2" must be.
        QVERIFY(!svc->control(QStringLiteral("tree"), QUrlQuery({{"login", "alice"}}), false)
                     .toJson()
                     .contains("hang-3"));
        QVERIFY(svc->control(QStringLiteral("tree"), QUrlQuery({{"login", "alice"}}), false)
                    .toJson()
                    .contains("hang-2"));
    }

    void storageFaults_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("http");
        QTest::addColumn<QString>("res");
        // clang-format off
        QTest::newRow("resume -4") << "resume" << "res" << "-4" << 200 << "-4";
        QTest::newRow("resume 2") << "resume" << "res" << "2" << 200 << "2";
        QTest::newRow("resume 500") << "resume" << "http500" << "" << 500 << "";
        QTest::newRow("resume not xml") << "resume" << "notxml" << "" << 200 << "";
        QTest::newRow("upload 2") << "upload" << "res" << "2" << 200 << "2";
        QTest::newRow("upload 500") << "upload" << "http500" << "" << 500 << "";
        QTest::newRow("upload not xml") << "upload" << "notxml" << "" << 200 << "";
        // The wrongfolder fault still reports success, but names folder 4711 in the answer.
        QTest::newRow("upload wrong folder") << "upload" << "wrongfolder" << "4711" << 200 << "1";
        // A throttled upload still completes with result 1.
        QTest::newRow("upload throttled") << "upload" << "throttle" << "2000000" << 200 << "1";
        // clang-format on
    }

    // Each row puts a one-shot fault with a message on the resume check or the upload and checks
    // the HTTP status, whether the body is XML, and the result code.
    void storageFaults()
    {
        QFETCH(QString, target);
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(int, http);
        QFETCH(QString, res);
        const QString t = login();
        Ticket tk = uploadToken(t, kEmpty, QStringLiteral("f.bin"));
        svc->addFault(target, mode, value, 1, QStringLiteral("Disk on fire"));
        RawReply r;
        if (target == QLatin1String("resume"))
            r = rawExchange(svc->storagePort(), "GET /resume/check/?key=" + tk.key +
                                                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        else
            r = postUpload(tk, uploadHead(tk, kAlice, kEmpty, 0, "f.bin"), 0, 100000);
        QCOMPARE(r.status, http);
        const bool xml = r.headers.value("content-type").contains("/xml");
        // An XML content type is expected exactly when the row expects a result code. The HTTP 500
        // and not-XML modes answer otherwise.
        QCOMPARE(xml, !res.isEmpty());
        if (xml) {
            QDomElement resp = respOf(r);
            QCOMPARE(resp.attribute(QStringLiteral("res")), res);
            if (res == QLatin1String("2"))
                QCOMPARE(resp.attribute(QStringLiteral("errorMessage")), QStringLiteral("Disk on fire"));
            if (mode == QLatin1String("wrongfolder"))
                QCOMPARE(resp.attribute(QStringLiteral("folderid")), QStringLiteral("4711"));
        }
    }

    // The cut mark counts bytes from the start of the body. Cutting at the head's size plus 30000
    // therefore ends the connection after exactly 30000 file bytes, and exactly those are kept.
    void uploadCutAfterBytes()
    {
        const QString t = login();
        Ticket tk = uploadToken(t, kEmpty, QStringLiteral("cut.bin"));
        const QByteArray head = uploadHead(tk, kAlice, kEmpty, 0, "cut.bin");
        svc->addFault(QStringLiteral("upload"), QStringLiteral("cut"), QString::number(head.size() + 30000),
                      1);
        RawReply r = postUpload(tk, head, 0, 300000);
        // The service closed without answering, so no status line was read.
        QVERIFY(r.status == 0); // closed without an answer
        QTRY_COMPARE_WITH_TIMEOUT(storedSize(tk.key), qint64(30000), 20000);
    }

    // A POST that stalls: the stand-in takes the bytes up to the mark, then
    // reads nothing while the client keeps the connection; when the client
    // gives up, what arrived of the file is kept.
    void uploadStall()
    {
        // The stall mark is the head plus 3000 file bytes. The client sends 20000 bytes and then
        // closes, but only the 3000 read before the stall are kept.
        const QString t = login();
        Ticket tk = uploadToken(t, kEmpty, QStringLiteral("stall.bin"));
        const QByteArray head = uploadHead(tk, kAlice, kEmpty, 0, "stall.bin");
        svc->addFault(QStringLiteral("upload"), QStringLiteral("stall"), QString::number(head.size() + 3000),
                      1);
        postUpload(tk, head, 0, 20000, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(storedSize(tk.key), qint64(3000), 20000);
    }

    // A held POST reads up to the mark and then nothing more, keeping its
    // key: a resume check waits for it, also once its client has sent the
    // rest and gone. Let go, it reads what is still on its way and stores
    // the file before the check answers.
    void uploadHold()
    {
        // The hold fault is aimed at this file name only. Its mark lets 3000 file bytes in before
        // the held upload stops reading.
        const QString t = login();
        Ticket tk = uploadToken(t, kEmpty, QStringLiteral("held.bin"));
        const QByteArray head = uploadHead(tk, kAlice, kEmpty, 0, "held.bin");
        const qint64 size = 20000;
        // The trailing count of 1 makes this a one-shot fault.
        svc->addFault(QStringLiteral("upload:held.bin"), QStringLiteral("hold"),
                      QString::number(head.size() + 3000), 1);
        {
            // The whole body is written in one go, with the key in the request path.
            const QByteArray body = head + patternBytes(0, size) + closing(tk.stamp);
            QTcpSocket s;
            s.setProxy(QNetworkProxy::NoProxy);
            const QList<QByteArray> hp = tk.server.split(':');
            s.connectToHost(QString::fromLatin1(hp.value(0)), quint16(hp.value(1).toUInt()));
            QVERIFY(s.waitForConnected(10000));
            s.write("POST /file/?key=" + tk.key + " HTTP/1.0\r\nHost: " + tk.server +
                    "\r\nContent-Type: multipart/mixed; boundary=!ZEK" + tk.stamp +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Everything must leave this side before the close, so the rest waits in transit while
            // the upload is held.
            while (s.bytesToWrite() > 0)
                QVERIFY(s.waitForBytesWritten(10000));
            // Waits until the service holds the upload before the client goes away.
            QTRY_COMPARE_WITH_TIMEOUT(svc->hangingCount(), 1, 20000);
            s.disconnectFromHost();
            if (s.state() != QAbstractSocket::UnconnectedState)
                QVERIFY(s.waitForDisconnected(10000));
        }
        // Started without waiting, since it must stay pending while the upload is held.
        QNetworkReply* check = nam->get(
            QNetworkRequest(QUrl(QStringLiteral("http://%1/resume/check/?key=%2")
                                     .arg(QString::fromLatin1(tk.server), QString::fromLatin1(tk.key)))));
        // The control record of this key's upload session, read with the same query storedSize
        // uses.
        auto session = [&] {
            return svc
                ->control(QStringLiteral("uploads"),
                          QUrlQuery{{QStringLiteral("key"), QString::fromLatin1(tk.key)}}, false)
                .array()
                .at(0)
                .toObject();
        };
        // The session reports one resume check waiting on the held upload.
        QTRY_COMPARE_WITH_TIMEOUT(session().value(QStringLiteral("waiting")).toInt(), 1, 20000);
        QCOMPARE(svc->hangingCount(), 1);
        QVERIFY(!check->isFinished());
        // A file id of 0 shows that nothing is stored yet.
        QCOMPARE(session().value(QStringLiteral("fileId")).toDouble(), 0.0);

        // Releasing the faults lets the held upload read the bytes still in transit and store the
        // file. Only then does the check answer.
        svc->clearFaults();
        wait(check);
        QDomDocument d;
        QVERIFY(d.setContent(check->readAll()));
        check->deleteLater();
        // The check reports the whole 20000 bytes, not the 3000 read before the hold.
        QCOMPARE(d.documentElement().attribute(QStringLiteral("file_size")).toLongLong(), size);
        const QJsonObject stored = session();
        QVERIFY(stored.value(QStringLiteral("fileId")).toDouble() > 0);
        QCOMPARE(qint64(stored.value(QStringLiteral("size")).toDouble()), size);
        QCOMPARE(stored.value(QStringLiteral("waiting")).toInt(), 0);
        QCOMPARE(svc->hangingCount(), 0);
    }

    // Faults aimed at one file name (the name in the upload address, the
    // token's name for a resume check) leave other uploads alone.
    void uploadFaultsByFileName()
    {
        // Both faults name b.txt, one for the upload and one for its resume check, so a.txt in the
        // same loop must be answered normally.
        const QString t = login();
        svc->addFault(QStringLiteral("upload:b.txt"), QStringLiteral("res"), QStringLiteral("7"), 1);
        svc->addFault(QStringLiteral("resume:b.txt"), QStringLiteral("res"), QStringLiteral("9"), 1);
        for (const char* name : {"a.txt", "b.txt"}) {
            Ticket tk = uploadToken(t, kEmpty, QString::fromLatin1(name));
            QNetworkReply* check = wait(nam->get(QNetworkRequest(
                QUrl(QStringLiteral("http://%1/resume/check/?key=%2")
                         .arg(QString::fromLatin1(tk.server), QString::fromLatin1(tk.key))))));
            QDomDocument d;
            QVERIFY(d.setContent(check->readAll()));
            check->deleteLater();
            QCOMPARE(d.documentElement().attribute(QStringLiteral("res")),
                     QLatin1String(name) == "b.txt" ? QStringLiteral("9") : QStringLiteral("1"));
            // The file name goes in the upload path's query, which is where the upload fault
            // matches it.
            RawReply r = postUpload(tk, uploadHead(tk, kAlice, kEmpty, 0, name), 0, 100, -1, QByteArray(),
                                    Framing::Declared, QByteArray("/file/?fileName=") + name);
            QCOMPARE(respOf(r).attribute(QStringLiteral("res")),
                     QLatin1String(name) == "b.txt" ? QStringLiteral("7") : QStringLiteral("1"));
        }
    }

    // A second file of the same name in a folder is stored and answered as
    // "name (2).ext", the next as "name (3).ext".
    void uploadNameClash_data()
    {
        // The counter goes before the last dot. A name with no dot, or whose only dot leads, gets
        // it at the end, so "a.tar.gz" becomes "a.tar (2).gz" and ".hidden" becomes ".hidden (2)".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("suffix") << "clash.txt" << QStringList{"clash.txt", "clash (2).txt", "clash (3).txt"};
        QTest::newRow("no suffix") << "README" << QStringList{"README", "README (2)", "README (3)"};
        QTest::newRow("dot file") << ".hidden" << QStringList{".hidden", ".hidden (2)", ".hidden (3)"};
        QTest::newRow("two dots") << "a.tar.gz" << QStringList{"a.tar.gz", "a.tar (2).gz", "a.tar (3).gz"};
    }

    // Uploads the same name three times into kEmpty. Each must succeed and be answered with the
    // next numbered name.
    void uploadNameClash()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, answers);
        const QString t = login();
        for (const QString& expected : answers) {
            Ticket tk = uploadToken(t, kEmpty, name);
            RawReply r = postUpload(tk, uploadHead(tk, kAlice, kEmpty, 0, name.toUtf8()), 0, 10);
            const QDomElement resp = respOf(r);
            QCOMPARE(resp.attribute(QStringLiteral("res")), QStringLiteral("1"));
            QCOMPARE(resp.attribute(QStringLiteral("filename")), expected);
        }
    }

    void uploadTokenRefusesForbiddenNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowed");
        // Nine reserved characters, each placed between 'a' and 'b'. The character itself serves
        // as the row's tag.
        for (const char* c : {"\"", "*", "/", ":", "<", ">", "?", "\\", "|"})
            QTest::newRow(c) << QStringLiteral("a%1b").arg(QLatin1String(c)) << false;
        QTest::newRow("tab") << "a\tb" << false;
        // The DEL control character is refused like the tab.
        QTest::newRow("delete") << "a\x7f" << false;
        QTest::newRow("dots") << "..." << false;
        // Names made only of dots, or of dots and blanks, are refused.
        QTest::newRow("dots and blanks") << ". ." << false;
        QTest::newRow("plain") << "a.b" << true;
        QTest::newRow("leading dot") << ".profile" << true;
        // Non-ASCII letters and parentheses are allowed.
        QTest::newRow("not ascii") << "résumé (1).txt" << true;
    }

    // A refused name must come back as InvalidName with no key, and an allowed one as Ok with a
    // key.
    void uploadTokenRefusesForbiddenNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowed);
        const QString t = login();
        SoapReply r = soap(QStringLiteral("UploadToken"),
                           tok(t) + QStringLiteral("<folderId>%1</folderId><fileName>%2</fileName>")
                                        .arg(kEmpty)
                                        .arg(name.toHtmlEscaped()));
        QCOMPARE(r.status(), allowed ? QStringLiteral("Ok") : QStringLiteral("InvalidName"));
        QCOMPARE(r.text(QStringLiteral("key")).isEmpty(), !allowed);
    }

    // Each one-shot fault changes one GET of the 300000-byte file. A drop closes after 100000 of
    // the promised 200000 bytes. Nolength sends the whole file with no length and no chunking, so
    // the body ends at the close. Expire redirects, throttle still delivers the right bytes, and
    // http500 fails the request.
    void downloadFaults()
    {
        const QString t = login();
        const QString url = urlOf(t, kData);
        svc->addFault(QStringLiteral("get"), QStringLiteral("drop"), QString(), 1);
        RawReply half;
        const QByteArray got = httpGet(url, "bytes=100000-", &half);
        QCOMPARE(half.status, 206);
        QCOMPARE(half.headers.value("content-length").toLongLong(), 200000);
        // The server's close, not the declared length, ended the body.
        QVERIFY(half.closedByServer);
        QCOMPARE(got.size(), 100000);

        svc->addFault(QStringLiteral("get"), QStringLiteral("nolength"), QString(), 1);
        RawReply nolen;
        const QByteArray whole = httpGet(url, QByteArray(), &nolen);
        QCOMPARE(nolen.status, 200);
        QVERIFY(!nolen.headers.contains("content-length"));
        QVERIFY(!nolen.headers.contains("transfer-encoding"));
        // readReply read the length-less body up to the close, and all 300000 bytes came.
        QCOMPARE(whole.size(), 300000);

        svc->addFault(QStringLiteral("get"), QStringLiteral("expire"), QString(), 1);
        RawReply exp;
        httpGet(url, QByteArray(), &exp);
        QCOMPARE(exp.status, 302);
        QCOMPARE(QUrl(QString::fromLatin1(exp.headers.value("location"))).path(),
                 QStringLiteral("/File.aspx"));

        svc->addFault(QStringLiteral("get"), QStringLiteral("throttle"), QStringLiteral("1000000"), 1);
        // The throttled range must still be exactly the first 100000 bytes of the file.
        QCOMPARE(httpGet(url, "bytes=0-99999"), whole.left(100000));
        svc->addFault(QStringLiteral("get"), QStringLiteral("http500"), QString(), 1);
        RawReply e;
        httpGet(url, QByteArray(), &e);
        QCOMPARE(e.status, 500);
    }

    // A file's answers carry its validators, a strong tag and a date, which
    // change with its content; a range under an If-Range is served only while
    // the file is the one it names, else the whole file. A fault leaves out the
    // tag, or both.
    void validatorsFollowTheContent()
    {
        // Adds a 50000-byte file through the control interface, so its content can be replaced
        // later on.
        const QString t = login();
        QUrlQuery add;
        add.addQueryItem(QStringLiteral("login"), QStringLiteral("alice"));
        add.addQueryItem(QStringLiteral("folder"), QString::number(kDocs));
        add.addQueryItem(QStringLiteral("name"), QStringLiteral("validated.bin"));
        add.addQueryItem(QStringLiteral("size"), QStringLiteral("50000"));
        const qint64 id =
            svc->control(QStringLiteral("file"), add).object().value("id").toVariant().toLongLong();
        QVERIFY(id > 0);
        RawReply first;
        const QByteArray before = httpGet(urlOf(t, id), QByteArray(), &first);
        const QByteArray tag = first.headers.value("etag"), date = first.headers.value("last-modified");
        // The tag must be a strong tag of 20 lower-case hex digits in quotes.
        QVERIFY2(QRegularExpression(QStringLiteral("^\"[0-9a-f]{20}\"$"))
                     .match(QString::fromLatin1(tag))
                     .hasMatch(),
                 tag.constData());
        // The date must be in the fixed day, date, time and GMT form of HTTP dates.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT$"))
                     .match(QString::fromLatin1(date))
                     .hasMatch(),
                 date.constData());

        // The same file: each validator holds the range.
        for (const QByteArray& v : {tag, date}) {
            // Either of the file's current validators, sent as If-Range, keeps the range, and the
            // tag is repeated on the partial answer.
            RawReply r;
            QCOMPARE(httpGet(urlOf(t, id), "bytes=1000-", &r, v), before.mid(1000));
            QCOMPARE(r.status, 206);
            QCOMPARE(r.headers.value("etag"), tag);
        }
        // A weak tag, or one of no file: the whole file.
        for (const QByteArray& v : {QByteArray("W/") + tag, QByteArray("\"other\"")}) {
            // A weak tag, or a tag the file never had, drops the range and gets the whole file
            // with 200.
            RawReply r;
            QCOMPARE(httpGet(urlOf(t, id), "bytes=1000-", &r, v), before);
            QCOMPARE(r.status, 200);
        }

        // Replaced by other bytes of the same size: other validators, and the
        // old ones get the whole new file.
        QUrlQuery rep;
        rep.addQueryItem(QStringLiteral("op"), QStringLiteral("replace"));
        rep.addQueryItem(QStringLiteral("id"), QString::number(id));
        rep.addQueryItem(QStringLiteral("size"), QStringLiteral("50000"));
        // Replacing the content through the control interface reports a realId.
        QVERIFY(svc->control(QStringLiteral("file"), rep).object().contains(QStringLiteral("realId")));
        RawReply now;
        const QByteArray after = httpGet(urlOf(t, id), QByteArray(), &now);
        QCOMPARE(after.size(), before.size());
        QVERIFY(after != before);
        QVERIFY(now.headers.value("etag") != tag);
        QVERIFY(now.headers.value("last-modified") != date);
        for (const QByteArray& v : {tag, date}) {
            RawReply r;
            // Validators of the old content now get the whole new content instead of a range of
            // it.
            QCOMPARE(httpGet(urlOf(t, id), "bytes=1000-", &r, v), after);
            QCOMPARE(r.status, 200);
        }
        const QJsonArray calls = svc->calls(QString(), QStringLiteral("get"));
        // The last GET in the loop above sent the date, so the log's last get call must show that
        // date as its ifRange.
        QCOMPARE(calls.last().toObject().value("args").toObject().value("ifRange").toString(),
                 QString::fromLatin1(date));

        // Without the tag, a tag does not hold the range; the date does.
        svc->addFault(QStringLiteral("get"), QStringLiteral("validators"), QStringLiteral("lastmodified"));
        RawReply dated;
        httpGet(urlOf(t, id), "bytes=1000-", &dated, now.headers.value("etag"));
        // Without a tag on the file's answers, a tag in If-Range no longer holds the range, while
        // the date still does.
        QCOMPARE(dated.status, 200);
        QVERIFY(!dated.headers.contains("etag"));
        QCOMPARE(dated.headers.value("last-modified"), now.headers.value("last-modified"));
        httpGet(urlOf(t, id), "bytes=1000-", &dated, now.headers.value("last-modified"));
        QCOMPARE(dated.status, 206);
        // Faults added without a count must be cleared by hand before the next mode.
        svc->clearFaults();
        svc->addFault(QStringLiteral("get"), QStringLiteral("validators"), QStringLiteral("none"));
        RawReply bare;
        httpGet(urlOf(t, id), QByteArray(), &bare);
        QVERIFY(!bare.headers.contains("etag") && !bare.headers.contains("last-modified"));
        svc->clearFaults();

        // Every answer says when it was sent, in the form of its dates; the
        // date fault puts it that many seconds after the file's date, or
        // leaves it out.
        const QByteArray sent = now.headers.value("date");
        // The Date header of an ordinary answer must parse as an HTTP date.
        QVERIFY2(QDateTime::fromString(QString::fromLatin1(sent), Qt::RFC2822Date).isValid(),
                 sent.constData());
        const QDateTime modified =
            QDateTime::fromString(QString::fromLatin1(now.headers.value("last-modified")), Qt::RFC2822Date);
        for (const QString& later : {QStringLiteral("0"), QStringLiteral("59"), QStringLiteral("none")}) {
            svc->addFault(QStringLiteral("get"), QStringLiteral("date"), later);
            RawReply r;
            httpGet(urlOf(t, id), QByteArray(), &r);
            if (later == QLatin1String("none")) {
                QVERIFY(!r.headers.contains("date"));
            } else {
                const QDateTime d =
                    QDateTime::fromString(QString::fromLatin1(r.headers.value("date")), Qt::RFC2822Date);
                // The date fault puts the Date header N seconds after the file's Last-Modified: 0
                // puts it in the same second and 59 puts it 59 seconds later.
                QCOMPARE(modified.secsTo(d), later.toLongLong());
            }
            svc->clearFaults();
        }

        // Written again within the second of its date: the date stays, the
        // tag and the bytes do not.
        rep.addQueryItem(QStringLiteral("sameSecond"), QStringLiteral("1"));
        // Rewritten within the same second: the bytes and the tag change, but Last-Modified, which
        // only has whole seconds, stays the same.
        QVERIFY(svc->control(QStringLiteral("file"), rep).object().contains(QStringLiteral("realId")));
        RawReply again;
        const QByteArray rewritten = httpGet(urlOf(t, id), QByteArray(), &again);
        QCOMPARE(rewritten.size(), after.size());
        QVERIFY(rewritten != after);
        QCOMPARE(again.headers.value("last-modified"), now.headers.value("last-modified"));
        QVERIFY(again.headers.value("etag") != now.headers.value("etag"));
    }

    // Fetches one byte from a plain file address and from a music address, then checks every
    // logged call of each kind since the start. The token must appear only as "<redacted>" in the
    // args, and nowhere in the call's whole JSON.
    void downloadTokensStayOutOfTheLog()
    {
        // Either address opens the file to whoever holds its token: the call
        // log names the request but never the token.
        const QString t = login();
        // Limits the log checks to calls made from here on.
        const qint64 since = svc->lastCallId();
        // The service hands out either form of address, the link's kind and
        // the settings decide which: each is checked as it comes.
        for (const QUrl& url : {QUrl(urlOf(t, kAbc)), QUrl(urlOf(t, kTone))}) {
            // Music addresses carry their token in the seed query item. Other addresses carry it
            // as the second path segment, which is section 2 of a path that starts with '/'.
            const bool music = url.path().endsWith(QLatin1String("MusicFile.aspx"));
            const QString endpoint = music ? QStringLiteral("music") : QStringLiteral("get");
            const QString token = music ? QUrlQuery(url).queryItemValue(QStringLiteral("seed"))
                                        : url.path().section(QLatin1Char('/'), 2, 2);
            // A token of fewer than 8 characters could turn up in the log JSON by chance, which
            // would make the check below meaningless.
            QVERIFY2(token.size() >= 8, qPrintable(url.toString()));
            RawReply r;
            httpGet(url.toString(), "bytes=0-0", &r);
            // A one-byte range of a valid address gets 206.
            QCOMPARE(r.status, 206);
            // Every logged call of the kind, this one the last of them.
            const QJsonArray calls = svc->calls(QString(), endpoint, since);
            QVERIFY(!calls.isEmpty());
            // The request just made is the last of these calls, and its range is logged as sent.
            QCOMPARE(calls.last()
                         .toObject()
                         .value(QStringLiteral("args"))
                         .toObject()
                         .value(QStringLiteral("range"))
                         .toString(),
                     QStringLiteral("bytes=0-0"));
            for (const QJsonValue& call : calls) {
                const QJsonObject args = call.toObject().value(QStringLiteral("args")).toObject();
                QCOMPARE(args.value(QStringLiteral("token")).toString(), QStringLiteral("<redacted>"));
                const QByteArray whole = QJsonDocument(call.toObject()).toJson();
                QVERIFY2(!whole.contains(token.toLatin1()), whole.constData());
            }
        }
    }

    // Whatever bytes a client sends (control characters, bytes that are not
    // UTF-8, in an argument, an upload field, a header or the request
    // target), the call log stays JSON that reads whole: control characters
    // escaped, every byte outside a well-formed UTF-8 sequence logged as
    // U+FFFD, valid characters as they came.
    void callLogReadsWhateverWasSent_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("SOAP argument") << "soap";
        QTest::newRow("upload field") << "upload";
        QTest::newRow("download header") << "header";
        QTest::newRow("request target") << "target";
    }
    void callLogReadsWhateverWasSent()
    {
        QFETCH(QString, where);
        // Two control characters, two bytes that start nothing, a valid "é",
        // a surrogate's encoding (never valid UTF-8) and a sequence cut short.
        const QByteArray sent("a\x01"
                              "b\x1f\xff\xfe"
                              "c\xc3\xa9\xed\xa0\x80\xe2\x82");
        // The expected log text. a, 0x01, b and 0x1f stay as they are, and 0xff and 0xfe give one
        // U+FFFD each. c and é stay. The three surrogate bytes give three U+FFFD and the two-byte
        // cut sequence gives two, hence the 5.
        const QChar bad(0xFFFD);
        const QString logged = QStringLiteral("a") + QChar(0x01) + QLatin1Char('b') + QChar(0x1f) + bad +
                               bad + QLatin1Char('c') + QChar(0xe9) + QString(5, bad);
        const QString t = login();
        const qint64 since = svc->lastCallId();
        QString action, endpoint, field;
        // A function pointer instead of an auto lambda, so that the upload case can swap in
        // another captureless lambda reading args.fields.
        QJsonObject (*argsOf)(const QJsonObject&) = [](const QJsonObject& call) {
            return call.value(QStringLiteral("args")).toObject();
        };
        // The raw bytes replace a placeholder after envelope() has made its UTF-8 text. Passing
        // them through QString would already have replaced the invalid bytes before they were
        // sent.
        if (where == QLatin1String("soap")) {
            // An Auth with that login name: refused, and logged.
            const QByteArray body =
                envelope(QStringLiteral("Auth"), QStringLiteral("<name>@</name><passHash>%1"
                                                                "</passHash><ver>4</ver>")
                                                     .arg(md5("x")))
                    .replace("<name>@</name>", "<name>" + sent + "</name>");
            QNetworkRequest req{QUrl(svc->soapUrl())};
            req.setRawHeader("Content-Type", "text/xml;charset=utf-8");
            QNetworkReply* reply = wait(nam->post(req, body));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            reply->deleteLater();
            action = QStringLiteral("Auth");
            field = QStringLiteral("name");
        } else if (where == QLatin1String("upload")) {
            // The client's name field of an upload that is stored.
            const Ticket tk = uploadToken(t, kEmpty, QStringLiteral("bytes.bin"));
            // The bytes replace the client's name value in the head, so they land in a multipart
            // field of an upload that is still stored.
            QByteArray head = uploadHead(tk, kAlice, kEmpty, 0, "bytes.bin");
            head.replace("vantorkiv-2.0.5", sent);
            const RawReply r = postUpload(tk, head, 0, 5);
            QCOMPARE(respOf(r).attribute(QStringLiteral("res")), QStringLiteral("1"));
            action = QStringLiteral("file");
            endpoint = QStringLiteral("upload");
            field = QStringLiteral("client");
            argsOf = [](const QJsonObject& call) {
                return call.value(QStringLiteral("args"))
                    .toObject()
                    .value(QStringLiteral("fields"))
                    .toObject();
            };
        } else if (where == QLatin1String("header")) {
            // A ranged download whose If-Range is those bytes: not the file's
            // validator, so the whole file comes.
            RawReply r;
            // The bytes go out as the If-Range header. They are not a validator of the file, so
            // the range is dropped and 200 comes back.
            httpGet(urlOf(t, kAbc), "bytes=1-", &r, sent);
            QCOMPARE(r.status, 200);
            endpoint = QStringLiteral("get");
            field = QStringLiteral("ifRange");
        } else {
            // A music address whose extension is those bytes, percent-encoded
            // in the query: an unknown address, answered and logged.
            const RawReply r =
                rawExchange(svc->storagePort(),
                            "GET /MusicFile.aspx?sess_id=1&seed=0123&id=1&ext=" + sent.toPercentEncoding() +
                                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            // The unknown music address is still answered, with a redirect, and logged with its
            // decoded ext.
            QCOMPARE(r.status, 302);
            endpoint = QStringLiteral("music");
            field = QStringLiteral("ext");
        }
        // The whole log reads, and so does the call with the value.
        QVERIFY(!svc->calls().isEmpty());
        // Only calls made after since, and filtered by action or endpoint, are looked at. For SOAP
        // the endpoint is left empty, and for the others the action is.
        const QJsonArray calls = svc->calls(action, endpoint, since);
        QVERIFY(!calls.isEmpty());
        // The field must read back exactly as the expected text built above.
        QCOMPARE(argsOf(calls.last().toObject()).value(field).toString(), logged);
    }

    // An HTTP/1.0 request without keep-alive is answered and its connection closed. Then 24 open
    // keep-alive connections each carry three GetSettings calls in turn, and every connection must
    // stay open after every answer.
    void http10AndKeepAlive()
    {
        // HTTP/1.0 without keep-alive: the server answers and closes.
        RawReply r = rawExchange(svc->port(), "GET /_control/ping HTTP/1.0\r\n\r\n", true);
        QCOMPARE(r.status, 200);
        QVERIFY(r.closedByServer);

        // Many keep-alive connections at once, each with several SOAP calls.
        const QString t = login();
        // The request is built once and sent again on each connection in each round. readReply
        // ends each answer by its length, since the connection stays open.
        const QByteArray body = envelope("GetSettings", tok(t));
        const QByteArray request = "POST /services/VantorKivService.svc HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                   "text/xml;charset=utf-8\r\n"
                                   "Content-Length: " +
                                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QList<QTcpSocket*> sockets;
        for (int i = 0; i < 24; ++i) {
            // Parented to the test object, so a failed check that returns early still leaves the
            // sockets to be freed with it.
            auto* s = new QTcpSocket(this);
            s->setProxy(QNetworkProxy::NoProxy);
            s->connectToHost(QStringLiteral("127.0.0.1"), svc->port());
            QVERIFY(s->waitForConnected(10000));
            sockets << s;
        }
        // Three rounds over all 24 sockets, one request at a time, so each connection is reused
        // twice after its first answer.
        for (int round = 0; round < 3; ++round)
            for (QTcpSocket* s : sockets) {
                s->write(request);
                QVERIFY(s->waitForBytesWritten(10000));
                RawReply one = readReply(*s);
                QCOMPARE(one.status, 200);
                QVERIFY(one.body.contains("<status>Ok</status>"));
                QVERIFY(s->state() == QAbstractSocket::ConnectedState);
            }
        qDeleteAll(sockets);
    }

    // A small gzip body that unpacks to far more than any envelope is refused
    // once the unpacked bytes pass the bound, without holding them.
    void compressedBombIsRefused()
    {
        // A fresh runner, so its peak memory reflects only this request.
        LocalServiceRunner fresh(QStringLiteral(VK_TEST_DATA "/fixture.txt"));
        QVERIFY2(fresh.start(), qPrintable(fresh.errorString()));
        // 64 MiB of zeros pack to under 1 MiB, so the declared length is small while the unpacked
        // size is huge.
        const QByteArray bomb = gzip(QByteArray(64 * 1024 * 1024, '\0'));
        QVERIFY(bomb.size() < 1024 * 1024);
        const QByteArray head = "POST /services/VantorKivService.svc HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                "text/xml;charset=utf-8\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                QByteArray::number(bomb.size()) + "\r\n\r\n";
        // The whole packed body is offered. Sending stops early if the service answers before all
        // of it is in.
        RawReply r = sendLargeRequest(fresh.port(), head, bomb, bomb.size(), false);
        QCOMPARE(r.status, 413);
        QVERIFY(r.body.contains("Fault"));
        QVERIFY(r.closedByServer);
        QByteArray why;
        // The peak must stay below 64 MiB, which is the unpacked size, so the service must not
        // have unpacked the body into memory.
        QVERIFY2(peakWithinBound(fresh.pid(), 64 * 1024, &why), why.constData());
        // The log's last SOAP call must record the refusal as TooLarge.
        QCOMPARE(fresh.calls(QString(), QStringLiteral("soap")).last().toObject().value("status").toString(),
                 QStringLiteral("TooLarge"));
    }

    // Bodies read whole are bounded, others are streamed or refused unread:
    // none is held whole in memory.
    void largeBodiesAreNotHeld_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");
        // Shared request head for the SOAP rows. Each row adds its own framing headers.
        const QByteArray soap =
            "POST /services/VantorKivService.svc HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n";
        // 48 MiB is offered per row, though the service may answer long before that much has been
        // sent.
        const qint64 big = 48LL * 1024 * 1024;
        // clang-format off
        QTest::newRow("soap, chunked") << soap + "Transfer-Encoding: chunked\r\n\r\n" << big << true << 413;
        // The declared 314572800 bytes are 300 MiB. Only 48 MiB are offered, but the declared size
        // alone must draw a 413.
        QTest::newRow("soap, declared too large") << soap + "Content-Length: 314572800\r\n\r\n" << big << false << 413;
        QTest::newRow("session, chunked") << QByteArray("POST /session HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n") << big << true << 413;
        QTest::newRow("control form, chunked") << QByteArray("POST /_control/fault HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n") << big << true << 413;
        // An unknown path or method is refused with 404 without the body being read.
        QTest::newRow("unknown path") << QByteArray("POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 314572800\r\n\r\n") << big << false << 404;
        QTest::newRow("unknown path, put") << QByteArray("PUT /file/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n") << big << true << 404;
        // clang-format on
    }

    // Each row offers a large body to a fresh runner. It checks the status, that the service
    // closed the connection, that the peak stays below 64 MiB, and that ping still answers
    // afterwards.
    void largeBodiesAreNotHeld()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, chunked);
        QFETCH(int, status);
        LocalServiceRunner fresh(QStringLiteral(VK_TEST_DATA "/fixture.txt"));
        QVERIFY2(fresh.start(), qPrintable(fresh.errorString()));
        RawReply r = sendLargeRequest(fresh.port(), head, QByteArray(), bodyBytes, chunked);
        QCOMPARE(r.status, status);
        QVERIFY(r.closedByServer);
        QByteArray why;
        QVERIFY2(peakWithinBound(fresh.pid(), 64 * 1024, &why), why.constData());
        // The service goes on answering.
        QCOMPARE(fresh.control(QStringLiteral("ping"), QUrlQuery(), false).object().value("ok").toBool(),
                 true);
    }

    // Connections that stay silent or stop half way through their request
    // hold a worker each; the service keeps answering others meanwhile.
    void slowClientsDoNotBlockOthers()
    {
        // A fresh runner, so the 120 idle connections do not weigh on the shared service.
        LocalServiceRunner fresh(QStringLiteral(VK_TEST_DATA "/fixture.txt"));
        QVERIFY2(fresh.start(), qPrintable(fresh.errorString()));
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 120; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->setProxy(QNetworkProxy::NoProxy);
            s->connectToHost(QStringLiteral("127.0.0.1"), fresh.port());
            QVERIFY(s->waitForConnected(10000));
            // One third of the connections send nothing. One third stop mid-header, and one third
            // send a full head promising 5000 bytes but only 3 of them.
            if (i % 3 == 1)
                s->write("POST /services/VantorKivService.svc HTTP/1.1\r\nHost: x\r\n");
            else if (i % 3 == 2)
                s->write("POST /services/VantorKivService.svc HTTP/1.1\r\nHost: x\r\nContent-Length: "
                         "5000\r\n\r\n<s:");
            if (s->bytesToWrite() > 0)
                QVERIFY(s->waitForBytesWritten(10000));
            // The vector keeps every slow socket open until the function returns.
            slow.push_back(std::move(s));
        }
        // Far below the server's read and keep-alive time-outs, which would
        // otherwise free the workers the slow clients hold.
        const QByteArray env =
            envelope("Auth", QStringLiteral("<name>alice</name><passHash>%1</passHash>").arg(md5("alicepw")));
        // Each round is a fresh connection with Connection: close and a 15 s limit, which every
        // round must meet while the 120 slow connections stay open.
        for (int round = 0; round < 3; ++round) {
            RawReply r = rawExchange(fresh.port(),
                                     "POST /services/VantorKivService.svc HTTP/1.1\r\nHost: x\r\n"
                                     "Content-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                                         QByteArray::number(env.size()) + "\r\n\r\n" + env,
                                     false, 15000);
            QCOMPARE(r.status, 200);
            QVERIFY(r.body.contains("<status>Ok</status>"));
        }
    }

    // A request whose framing leaves its body's end unknown is answered at
    // once with its error, and its connection closes.
    void badFramingIsAnsweredAtOnce_data()
    {
        // Each row's framing leaves the body's end unknown: a bad, signed or doubled length, a
        // length too large for any number, an unsupported coding, or no length at all on HTTP/1.1.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray soap = "POST /services/VantorKivService.svc HTTP/1.1\r\nHost: x\r\n";
        // clang-format off
        QTest::newRow("negative length") << soap + "Content-Length: -1\r\n\r\n<x/>" << 400;
        QTest::newRow("length not a number") << soap + "Content-Length: 12abc\r\n\r\n<x/>" << 400;
        QTest::newRow("length with a sign") << soap + "Content-Length: +4\r\n\r\n<x/>" << 400;
        QTest::newRow("two lengths") << soap + "Content-Length: 4\r\nContent-Length: 400\r\n\r\n<x/>" << 400;
        // Twenty digits exceed the range of a 64-bit length and must be refused with 400, not
        // wrapped around.
        QTest::newRow("length beyond any size") << soap + "Content-Length: 99999999999999999999\r\n\r\n" << 400;
        // Any coding other than plain chunked gets 501.
        QTest::newRow("unknown transfer coding") << soap + "Transfer-Encoding: gzip, chunked\r\n\r\n" << 501;
        QTest::newRow("no length on HTTP/1.1") << soap + "\r\n<x/>" << 411;
        // Upload and control requests get the same 400 for a negative length as SOAP does.
        QTest::newRow("negative length, upload") << QByteArray("POST /file/ HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/mixed; boundary=!ZEKa\r\nContent-Length: -1\r\n\r\n--!ZEKa") << 400;
        QTest::newRow("negative length, control") << QByteArray("POST /_control/fault HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\nx=1") << 400;
        // clang-format on
    }

    // The request is written and the socket left open. The answer must arrive without waiting for
    // more bytes, with a body, without a keep-alive header, and with the connection closed. Then
    // the shared service must still accept a login.
    void badFramingIsAnsweredAtOnce()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QTcpSocket s;
        s.setProxy(QNetworkProxy::NoProxy);
        s.connectToHost(QStringLiteral("127.0.0.1"), svc->port());
        QVERIFY(s.waitForConnected(10000));
        s.write(request);
        // The client keeps its side open: the answer must not wait for it.
        RawReply r = readReply(s, 15000);
        QCOMPARE(r.status, status);
        QVERIFY(!r.body.isEmpty());
        QVERIFY(r.closedByServer || s.state() != QAbstractSocket::ConnectedState ||
                s.waitForDisconnected(15000));
        QVERIFY(!r.headers.contains("keep-alive"));
        QVERIFY(!login().isEmpty());
    }

    // An upload the layout cannot be read by gets its documented answer
    // (res 5) at once, whatever its content type says; the answer ends the
    // connection on HTTP/1.1 too.
    void uploadBoundaries_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("extraHeaders");
        QTest::addColumn<QString>("res");
        // clang-format off
        QTest::newRow("form data without boundary") << QByteArray("multipart/form-data") << QByteArray() << "5";
        // An empty boundary in quotes counts as no boundary.
        QTest::newRow("form data, empty quoted boundary") << QByteArray("multipart/form-data; boundary=\"\"") << QByteArray() << "5";
        QTest::newRow("mixed, empty boundary") << QByteArray("multipart/mixed; boundary=") << QByteArray() << "5";
        // A boundary other than the one in the body cannot split it.
        QTest::newRow("another boundary") << QByteArray("multipart/mixed; boundary=!ZEKother") << QByteArray() << "5";
        // Form data is accepted when its boundary is the one the parts use.
        QTest::newRow("form data with the upload's boundary") << QByteArray("multipart/form-data; boundary=!ZEK%1") << QByteArray() << "1";
        // A gzipped multipart body cannot be read part by part, so it gets result 5 even though
        // the boundary is right.
        QTest::newRow("compressed body") << QByteArray("multipart/mixed; boundary=!ZEK%1") << QByteArray("Content-Encoding: gzip\r\n") << "5";
        QTest::newRow("the client's own") << QByteArray("multipart/mixed; boundary=!ZEK%1") << QByteArray() << "1";
        // clang-format on
    }

    // A single HTTP/1.1 upload of five bytes, with each row's content type. The answer's result
    // must match, a refusal must carry a message, the service must close the connection, and the
    // stored size must be 5 only on success.
    void uploadBoundaries()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, extraHeaders);
        QFETCH(QString, res);
        const QString t = login();
        Ticket tk = uploadToken(t, kEmpty, QStringLiteral("b.txt"));
        QByteArray body = uploadHead(tk, kAlice, kEmpty, 0, "b.txt") + "bytes" + closing(tk.stamp);
        // The gzip row is the only one with extra headers, so their presence selects compressing
        // the body.
        if (!extraHeaders.isEmpty())
            body = gzip(body);
        // Puts the ticket's stamp where the row's type has %1, so those rows name the boundary the
        // parts use.
        contentType.replace("%1", tk.stamp);
        QTcpSocket s;
        s.setProxy(QNetworkProxy::NoProxy);
        s.connectToHost(QStringLiteral("127.0.0.1"), svc->storagePort());
        QVERIFY(s.waitForConnected(10000));
        s.write("POST /file/ HTTP/1.1\r\nHost: x\r\nContent-Type: " + contentType + "\r\n" + extraHeaders +
                "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        RawReply r = readReply(s, 15000);
        QCOMPARE(r.status, 200);
        QCOMPARE(respOf(r).attribute(QStringLiteral("res")), res);
        if (res != QLatin1String("1"))
            QVERIFY(!respOf(r).attribute(QStringLiteral("errorMessage")).isEmpty());
        QVERIFY(r.closedByServer || s.waitForDisconnected(15000));
        // A refused upload keeps none of the file, so the session shows 0 bytes, while an accepted
        // one shows all 5.
        QCOMPARE(storedSize(tk.key), res == QLatin1String("1") ? qint64(5) : qint64(0));
    }

    // Adds a folder, restarts the shared runner, then reuses the token from before the restart.
    // The old token must still work, and the folder and the logged AddFolder must still be there.
    void stateSurvivesRestart()
    {
        const QString t = login();
        const qint64 id = soap(QStringLiteral("AddFolder"),
                               tok(t) + QStringLiteral("<newFolderId>0</newFolderId><name>Kept</name>"))
                              .text(QStringLiteral("folderId"))
                              .toLongLong();
        QVERIFY(id > 0);
        // restart() acts on the shared runner, so the tests after this one run against the
        // restarted service.
        QVERIFY2(svc->restart(), qPrintable(svc->errorString()));
        // Tokens, folders and the call log persist.
        SoapReply r = soap(QStringLiteral("Folders"),
                           tok(t) + "<drommelId>0</drommelId><folderId>0</folderId><depth>0</depth>");
        QCOMPARE(r.status(), QStringLiteral("Ok"));
        QVERIFY(r.raw.contains("<name>Kept</name>"));
        QVERIFY(!svc->calls(QStringLiteral("AddFolder")).isEmpty());
    }
};

// Builds a main on QCoreApplication, with no GUI. Its event loop serves the access manager and the
// local loops in wait().
QTEST_GUILESS_MAIN(TestLocalService)
#include "tst_localservice.moc"
