#pragma once

#include <QCryptographicHash>
#include <QFile>

// A file that digests every byte written through it (SHA-1, and SHA-256
// beside it). It encrypts nothing.
class UFileCrypto : public QFile
{
    Q_OBJECT
public:
    explicit UFileCrypto(const QString& name, QObject* parent = nullptr);

    // Starts the digests afresh (a new body for the same file).
    void resetHash();
    QString hashHex() const;
    QString sha256Hex() const;
    qint64 bytesHashed() const { return _hashed; }

protected:
    qint64 writeData(const char* data, qint64 len) override;

private:
    QCryptographicHash _sha1{QCryptographicHash::Sha1};
    QCryptographicHash _sha256{QCryptographicHash::Sha256};
    qint64 _hashed = 0;
};

// Digests of a whole file, read in 64 KiB chunks (SHA-256 only on request);
// a size of -1 when it cannot be read.
struct UFileDigests
{
    QString sha1;
    QString sha256;
    qint64 size = -1;
    bool ok() const { return size >= 0; }
    // True when both digests agree with a list entry (sha256 only when given).
    bool matches(const QByteArray& wantSha1, const QByteArray& wantSha256) const;
    static UFileDigests ofFile(const QString& path, bool withSha256);
};
