#include "listsignature.h"

#include "updaterkey.h"

#include <QXmlStreamReader>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <dlfcn.h>

namespace {

// The client checks a list now and then, but loading and relocating the
// crypto library at every start costs as much as the widget library does
// and keeps more than a megabyte resident: it is loaded at the first check,
// found the way a linked library is.
struct Crypto
{
    decltype(&EVP_PKEY_new_raw_public_key) pkeyNewRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) pkeyFree = nullptr;
    decltype(&EVP_MD_CTX_new) ctxNew = nullptr;
    decltype(&EVP_MD_CTX_free) ctxFree = nullptr;
    decltype(&EVP_DigestVerifyInit) digestVerifyInit = nullptr;
    decltype(&EVP_DigestVerify) digestVerify = nullptr;
    bool loaded = false;
};

template <typename F> bool resolve(void* library, const char* name, F* into)
{
    *into = reinterpret_cast<F>(dlsym(library, name));
    return *into != nullptr;
}

const Crypto& crypto()
{
    static const Crypto c = [] {
        Crypto c;
        // The library this was compiled against, by its versioned name.
        void* library = dlopen("libcrypto.so." OPENSSL_MSTR(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return c;
        c.loaded = resolve(library, "EVP_PKEY_new_raw_public_key", &c.pkeyNewRawPublicKey) &&
                   resolve(library, "EVP_PKEY_free", &c.pkeyFree) &&
                   resolve(library, "EVP_MD_CTX_new", &c.ctxNew) &&
                   resolve(library, "EVP_MD_CTX_free", &c.ctxFree) &&
                   resolve(library, "EVP_DigestVerifyInit", &c.digestVerifyInit) &&
                   resolve(library, "EVP_DigestVerify", &c.digestVerify);
        return c;
    }();
    return c;
}

} // namespace

namespace ListSignature {

bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    const QByteArray key = publicKey.isEmpty() ? QByteArray(reinterpret_cast<const char*>(updaterPublicKey),
                                                            sizeof updaterPublicKey)
                                               : publicKey;
    if (signature.size() != 64 || key.size() != 32)
        return false;
    // Without the library nothing is verified, so nothing is accepted.
    const Crypto& c = crypto();
    if (!c.loaded)
        return false;
    EVP_PKEY* pkey = c.pkeyNewRawPublicKey(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(key.constData()), 32);
    if (!pkey)
        return false;
    EVP_MD_CTX* ctx = c.ctxNew();
    const bool ok =
        ctx && c.digestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
        c.digestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1;
    c.ctxFree(ctx);
    c.pkeyFree(pkey);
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

qint64 buildFloor()
{
    return VK_LIST_SERIAL_FLOOR;
}

bool serialAcceptable(qint64 serial, qint64 floor)
{
    if (floor < 0)
        return true;
    return serial >= floor;
}

} // namespace ListSignature
