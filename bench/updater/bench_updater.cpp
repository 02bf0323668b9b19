// One run, the two sides alternating, ratios printed:
//  1. an update check of a signed 5,000-file list against an installed one,
//     every installed file hashed (check-hash on), served from loopback,
//     next to a bare QDomDocument parse of the same list;
//  2. decompressing and hashing a 100 MiB ".gz" next to gzip -dc | sha1sum.
//
//   bench_updater [rounds]      (default 3)
#include "inifile.h"
#include "uupdater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <cstdio>

namespace {

// Reads a PEM private key from the path VK_UPDATER_PRIVATE_KEY and signs the whole buffer in one
// EVP_DigestSign call with no separate digest. It returns an empty array when the file or key
// cannot be read, and main treats that as having no key.
QByteArray sign(const QByteArray& data)
{
    FILE* f = fopen(VK_UPDATER_PRIVATE_KEY, "rb");
    EVP_PKEY* key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    if (!key)
        return QByteArray();
    // len goes in as the buffer size and comes back as the signature's real length.
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                   size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return QByteArray(reinterpret_cast<const char*>(sig), int(len));
}

// Serves fixed bodies by path on loopback, one request per connection.
class TinyServer : public QTcpServer
{
public:
    // Maps a request path to its body. Any other path gets a 404 with an empty body.
    QHash<QByteArray, QByteArray> files;

protected:
    // Each readyRead peeks rather than reads, so a request whose headers are still incomplete
    // waits for more bytes. The path is the second space-separated token of the request line. For
    // example, "GET /updates/linux/packages.xml HTTP/1.1" gives "/updates/linux/packages.xml".
    void incomingConnection(qintptr fd) override
    {
        auto* s = new QTcpSocket(this);
        s->setSocketDescriptor(fd);
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            const QByteArray head = s->peek(8192);
            if (!head.contains("\r\n\r\n"))
                return;
            const QByteArray path = head.split(' ').value(1);
            const bool found = files.contains(path);
            const QByteArray body = files.value(path);
            s->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                     QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);
            s->disconnectFromHost();
        });
        // Each socket is deleted once the peer has gone, after the response was written and the
        // connection closed.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
};

double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    // Drops every Qt log message, so the updater's output neither adds time nor mixes into the
    // printed results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QTemporaryDir dir;
    const QString inst = dir.path() + "/inst/";
    QDir().mkpath(inst + "lib");

    // A 5,000-file list, every file installed and matching.
    QString body = "<upackages><release version='2'/><package name='p' version='2'>";
    QString installed = "<upackages><package name='p' version='2'><status state='installed' version='2'/>";
    for (int i = 0; i < 5000; ++i) {
        // Each file is the decimal i repeated 200 + i % 300 times. For example, i = 12 gives "12"
        // times 212, which is 424 bytes. The sha1 and size in the list come from these same bytes,
        // so every installed file matches.
        const QByteArray data = QByteArray::number(i).repeated(200 + i % 300);
        QFile f(inst + QString("lib/f%1").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(data);
        body +=
            QString("<file name='lib/f%1' sha1='%2' size='%3' gzSize='%3'/>")
                .arg(i)
                .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()))
                .arg(data.size());
        // The installed list names each file under the same package version that the served list
        // releases.
        installed += QString("<file name='lib/f%1'/>").arg(i);
    }
    const QByteArray list = (body + "</package></upackages>").toUtf8();
    {
        QFile f(inst + "packages.xml");
        f.open(QIODevice::WriteOnly);
        f.write((installed + "</package></upackages>").toUtf8());
    }
    // The signature covers exactly the bytes served as packages.xml.
    const QByteArray sig = sign(list);
    if (sig.isEmpty()) {
        std::fprintf(stderr, "no build key to sign with\n");
        return 1;
    }
    TinyServer server;
    // Listens on any free loopback port; the check reads the port back through serverPort.
    server.listen(QHostAddress::LocalHost);
    server.files.insert("/updates/linux/packages.xml", list);
    server.files.insert("/updates/linux/packages.xml.sig", sig);
    IniFile::Ini settings(dir.path() + "/user.ini");
    // The updater reaches settings through conf0. It is set to nullptr again before settings is
    // destroyed.
    conf0 = &settings;

    double check = 0, dom = 0;
    for (int r = 0; r < rounds; ++r) {
        UUpdater u;
        u.setBaseUrl(QString("http://127.0.0.1:%1/updates").arg(server.serverPort()));
        u.setChannel(QString(), false);
        u.setCheckHash(true);
        u.setTmpLocation(dir.path() + "/tmp");
        u.setInstallLocation(inst);
        QEventLoop loop;
        bool none = false;
        // Any of the three outcomes ends the loop, but only updateNotNeeded counts as a pass.
        QObject::connect(&u, &UUpdater::updateNotNeeded, &loop, [&] {
            none = true;
            loop.quit();
        });
        QObject::connect(&u, &UUpdater::updateError, &loop, &QEventLoop::quit);
        QObject::connect(&u, &UUpdater::updateAvailable, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        u.start();
        loop.exec();
        check += seconds(t);
        if (!none) {
            std::fprintf(stderr, "the check did not find the installation up to date\n");
            return 1;
        }
        t.restart();
        QDomDocument doc;
        // A bare parse of the same bytes with namespace processing off, timed apart from the
        // check.
        doc.setContent(list, false);
        dom += seconds(t);
    }
    std::printf("check of 5000 files with hashes: %.3f s   bare DOM parse: %.3f s   ratio %.1f\n",
                check / rounds, dom / rounds, check / dom);

    // 100 MiB of compressible text in a ".gz".
    const QString gz = dir.path() + "/big.gz", out = dir.path() + "/big";
    {
        // Writes at gzip level 6 and 102,400 lines. Each line is i * 7919 repeated 128 times, cut
        // to 1023 characters, plus a newline. Short numbers give short lines: i = 0 gives 129
        // bytes.
        gzFile g = gzopen(QFile::encodeName(gz).constData(), "wb6");
        QByteArray line;
        for (int i = 0; i < 1024 * 100; ++i) {
            line = QByteArray::number(i * 7919).repeated(1024 / 8).left(1023) + '\n';
            gzwrite(g, line.constData(), unsigned(line.size()));
        }
        gzclose(g);
    }
    double ours = 0, tools = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        // decompressFile writes the output file and returns its digest. The file is removed before
        // the tool run, so each round starts from the .gz alone.
        const QString digest = UUpdater::decompressFile(gz, out, UUpdater::maxFileSize);
        ours += seconds(t);
        QFile::remove(out);
        t.restart();
        QProcess p;
        // The .gz path is passed as $1 rather than spliced into the shell text.
        p.start("sh", {"-c", "gzip -dc \"$1\" | sha1sum", "sh", gz});
        p.waitForFinished(-1);
        tools += seconds(t);
        // sha1sum prints the hex digest first, so a prefix test compares the two digests.
        if (!p.readAllStandardOutput().startsWith(digest.toLatin1())) {
            std::fprintf(stderr, "digests differ\n");
            return 1;
        }
    }
    std::printf("decompress and hash 100 MiB: %.3f s   gzip -dc | sha1sum: %.3f s   ratio %.2f\n",
                ours / rounds, tools / rounds, ours / tools);
    conf0 = nullptr;
    return 0;
}
