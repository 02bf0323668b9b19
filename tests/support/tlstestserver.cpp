/*
 * Runs the loopback HTTPS server for the suites. start() makes a self-signed certificate and key
 * with OpenSSL, loads them into Qt and listens on a free port. Each accepted socket is given that
 * certificate and key and buffers what it reads. takeRequest parses the buffer until the headers
 * and a Content-Length body are whole. The first complete request is recorded and answered by the
 * handler, then the connection closes; a connection that closes before that counts as failed.
 */
#include "tlstestserver.h"

#include <QHostAddress>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// Copies the memory BIO's contents into a QByteArray, so the bytes stay valid after the BIO is
// freed.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both the certificate itself, since it signs itself; no config
    // database is used.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // The certificate keeps its own copy of the extension, so this one is freed whether or not
    // adding it succeeded.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A self-signed certificate for 127.0.0.1 with a fresh P-256 key, as PEM.
bool makeCertificate(QByteArray* certPem, QByteArray* keyPem)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return false;
    // The value 2 means X.509 v3, which the extensions added below require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago until 7 × 24 × 3600 = 604800 seconds (seven days) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // CA:TRUE with keyCertSign lets a suite trust this certificate as its own root; hostname
    // checks match against the subjectAltName entries.
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"))
        return false;
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return false;

    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    // The key is written without a cipher, so QSslKey loads it without a passphrase.
    if (!PEM_write_bio_X509(certBio.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return false;
    *certPem = bioBytes(certBio.get());
    *keyPem = bioBytes(keyBio.get());
    return true;
}

// Reads one request from the socket's buffer; false while it is incomplete.
bool takeRequest(QByteArray* buffer, TlsTestServer::Request* request)
{
    const int end = buffer->indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buffer->left(end).split('\n');
    qint64 length = 0;
    TlsTestServer::Request r;
    for (int i = 0; i < lines.size(); ++i) {
        // Splitting on '\n' leaves a '\r' at the end of each line; trimming removes it.
        const QByteArray line = lines.at(i).trimmed();
        if (i == 0) {
            const QList<QByteArray> parts = line.split(' ');
            r.method = parts.value(0);
            r.target = parts.value(1);
            continue;
        }
        const int colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        r.headers.append({name, value});
        // The header name is matched case-insensitively; with no Content-Length the body is empty.
        if (name.toLower() == "content-length")
            length = value.toLongLong();
    }
    // The body starts after "\r\n\r\n": with end = 40 the body starts at 44, and a 46-byte buffer
    // with length 3 holds only 2 body bytes, so it waits.
    if (buffer->size() - (end + 4) < length)
        return false;
    r.body = buffer->mid(end + 4, int(length));
    *request = r;
    return true;
}

} // namespace

TlsTestServer::TlsTestServer(QObject* parent) : QTcpServer(parent)
{
    // Until setHandler replaces it, every request gets this fixed XML body with status 200.
    _handler = [](const Request&) { return answer("<resp res=\"1\"/>"); };
}

bool TlsTestServer::start()
{
    // If there is no SSL backend, or the certificate cannot be made or loaded, the server never
    // listens.
    if (!QSslSocket::supportsSsl())
        return false;
    QByteArray certPem, keyPem;
    if (!makeCertificate(&certPem, &keyPem))
        return false;
    _certificate = QSslCertificate(certPem, QSsl::Pem);
    _key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (_certificate.isNull() || _key.isNull())
        return false;
    // Port 0 lets the system pick a free port; baseUrl reads it back through serverPort().
    return listen(QHostAddress::LocalHost, 0);
}

QString TlsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

QByteArray TlsTestServer::answer(const QByteArray& body, const QByteArray& type, int status)
{
    // Any status other than 200 gets the reason phrase "Error"; "Connection: close" matches the
    // server closing after one answer.
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void TlsTestServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(_certificate);
    socket->setPrivateKey(_key);
    // The buffer and the answered flag are shared by both lambdas and live as long as either
    // lambda does.
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer, answered] {
        buffer->append(socket->readAll());
        Request request;
        // Bytes that arrive after the answer are still appended but ignored, because each
        // connection answers only once.
        if (*answered || !takeRequest(buffer.get(), &request))
            return;
        *answered = true;
        // The request is recorded before the signal, so a suite waiting on requestReceived already
        // finds it in requests.
        requests.append(request);
        socket->write(_handler(request));
        socket->disconnectFromHost();
        emit requestReceived();
    });
    connect(socket, &QSslSocket::disconnected, this, [this, socket, answered] {
        // A failed handshake or an early close leaves answered false.
        if (!*answered)
            ++failedConnections;
        socket->deleteLater();
    });
    // The handshake starts only after the certificate, the key and both connections are in place.
    socket->startServerEncryption();
}
