#include "listsignature.h"

#include "updaterkey.h"

#include <QXmlStreamReader>

#include <openssl/evp.h>

namespace ListSignature {

bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    const QByteArray key = publicKey.isEmpty() ? QByteArray(reinterpret_cast<const char*>(updaterPublicKey),
                                                            sizeof updaterPublicKey)
                                               : publicKey;
    if (signature.size() != 64 || key.size() != 32)
        return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key.constData()), 32);
    if (!pkey)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok =
        ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                         reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

qint64 serial(const QByteArray& data)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The root only.
        const QStringRef text = xml.attributes().value(QLatin1String("serial"));
        if (text.isEmpty() || text.size() > 18)
            return -1;
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
        }
        return text.toLongLong();
    }
    return -1;
}

bool serialAcceptable(qint64 serial, qint64 floor)
{
    if (floor < 0)
        return true;
    return serial >= floor;
}

} // namespace ListSignature
