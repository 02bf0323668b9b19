// Feeds arbitrary bytes to the package list reader. Whatever it accepts must
// hold only plain relative paths and consistent download sizes. The same
// bytes then go through the installer's check of the update's list: its
// signature and serial (signed here with a key of the harness's own, so that
// the path past the check is reached too), what the verified list permits,
// and the recording of installed versions.
#include "installedversions.h"
#include "listsignature.h"
#include "upackagelist.h"

#include <QDir>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool plain(const QString& path)
{
    return !path.startsWith(QLatin1Char('/')) && QDir::cleanPath(path) == path &&
           !path.split(QLatin1Char('/')).contains(QStringLiteral("..")) &&
           !path.contains(QLatin1Char('\t')) && !path.contains(QLatin1Char('\n'));
}

EVP_PKEY* harnessKey()
{
    static EVP_PKEY* key = [] {
        EVP_PKEY* k = nullptr;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &k);
        EVP_PKEY_CTX_free(ctx);
        return k;
    }();
    return key;
}

QByteArray harnessPublicKey()
{
    unsigned char raw[32];
    size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(harnessKey(), raw, &len);
    return QByteArray(reinterpret_cast<const char*>(raw), int(len));
}

QByteArray sign(const QByteArray& data)
{
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, harnessKey());
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                   size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<const char*>(sig), int(len));
}

// The installer's side: nothing unsigned passes, and what a verified list
// permits stays inside the installation.
void installerPath(const QByteArray& bytes)
{
    static const QByteArray publicKey = harnessPublicKey();
    const QString installation = QStringLiteral("/inst/");
    // A signature made of the input itself never holds.
    if (ListSignature::verify(bytes, bytes.left(64), publicKey) && bytes.size() >= 64)
        abort();
    if (!ListSignature::verify(bytes, sign(bytes), publicKey))
        abort();
    const qint64 serial = ListSignature::serial(bytes);
    if (serial < -1 || !ListSignature::serialAcceptable(serial, -1) ||
        (serial >= 0 && ListSignature::serialAcceptable(serial - 1, serial)))
        abort();
    const InstalledVersions::Permissions allowed = InstalledVersions::permissions(bytes, installation);
    const auto inside = [&](const QString& path) {
        return path.startsWith(installation) && plain(path.mid(installation.size()));
    };
    for (auto it = allowed.digests.cbegin(); it != allowed.digests.cend(); ++it)
        if (!inside(it.key()))
            abort();
    for (auto it = allowed.copies.cbegin(); it != allowed.copies.cend(); ++it) {
        if (!inside(it.key()))
            abort();
        for (const QString& source : it.value())
            if (!inside(source))
                abort();
    }
    for (auto it = allowed.links.cbegin(); it != allowed.links.cend(); ++it)
        if (!inside(it.key()))
            abort();
    for (const QString& path : allowed.commands + allowed.removals)
        if (!inside(path))
            abort();
    QByteArray recorded;
    if (InstalledVersions::setInstalledVersions(bytes, installation, &recorded) &&
        InstalledVersions::setInstalledVersions(recorded, installation, &recorded) && recorded.isEmpty() &&
        !bytes.isEmpty())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    installerPath(bytes);
    UPackages list;
    QMap<QString, UUpdaterChangeLog> notes;
    if (!UPackageList::read(bytes, QStringLiteral("example.test"), &list, &notes))
        return 0;
    qint64 sum = 0;
    for (UPackage* p : list.packages) {
        if (p->name.isEmpty())
            abort();
        for (UFile* f : p->files) {
            if (f->name.isEmpty() || !plain(f->name) || (!f->source.isEmpty() && !plain(f->source)) ||
                (!f->target.isEmpty() && !plain(f->target)))
                abort();
        }
        sum += p->countDownloadSize();
    }
    if (sum != list.countDownloadSize())
        abort();
    for (const UUpdaterChangeLog& tree : notes)
        (void)tree.changelogRich(list.release, Version(), true);
    return 0;
}
