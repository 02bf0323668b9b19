/*
 * Keeps running SHA-1 and SHA-256 digests of what is written through a QFile, and digests whole
 * files on disk to compare them with a list entry. writeData only adds to the digests and the byte
 * count, so resetHash must come before a new body is written.
 */
#include "ufilecrypto.h"

UFileCrypto::UFileCrypto(const QString& name, QObject* parent) : QFile(name, parent) {}

void UFileCrypto::resetHash()
{
    _sha1.reset();
    _sha256.reset();
    _hashed = 0;
}

QString UFileCrypto::hashHex() const
{
    return QString::fromLatin1(_sha1.result().toHex());
}

QString UFileCrypto::sha256Hex() const
{
    return QString::fromLatin1(_sha256.result().toHex());
}

qint64 UFileCrypto::writeData(const char* data, qint64 len)
{
    // Only the bytes the file accepted are digested and counted, so the digests follow what
    // reached the file.
    const qint64 n = QFile::writeData(data, len);
    if (n > 0) {
        _sha1.addData(data, int(n));
        _sha256.addData(data, int(n));
        _hashed += n;
    }
    return n;
}

bool UFileDigests::matches(const QByteArray& wantSha1, const QByteArray& wantSha256) const
{
    // An unreadable file or an entry without sha1 never matches. The comparison is against
    // lowercase hex, so the list must give lowercase digests too.
    if (!ok() || sha1.isEmpty() || sha1.toLatin1() != wantSha1)
        return false;
    return wantSha256.isEmpty() || sha256.toLatin1() == wantSha256;
}

UFileDigests UFileDigests::ofFile(const QString& path, bool withSha256)
{
    UFileDigests d;
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return d;
    QCryptographicHash h1(QCryptographicHash::Sha1), h2(QCryptographicHash::Sha256);
    qint64 total = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(65536);
        // An empty read before the end counts as a read error: size stays -1, so ok() is false.
        if (chunk.isEmpty())
            return d;
        h1.addData(chunk);
        if (withSha256)
            h2.addData(chunk);
        total += chunk.size();
    }
    d.sha1 = QString::fromLatin1(h1.result().toHex());
    if (withSha256)
        d.sha256 = QString::fromLatin1(h2.result().toHex());
    d.size = total;
    return d;
}
