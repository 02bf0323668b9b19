/*
 * Builds a package repository in a temporary folder for the updater tests, signs its lists with
 * the build's private key, and hands every file to a scripted HTTP server. A test writes files and
 * lists with put, putFile and putList, then calls serve, which reads the files as they are at that
 * moment. UpdaterSetup owns an updater pointed at that server, with its temporary and installation
 * folders and a settings file under its own temporary root. runCheck starts one check and waits
 * for its first outcome signal, and repositoryRequests reads back which repository paths a local
 * service logged.
 */
#include "repobuilder.h"

#include "inifile.h"
#include "localservicerunner.h"
#include "uupdater.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// The one-shot EVP_DigestSign is given no digest, as Ed25519 keys require, and 64 bytes is the
// size of an Ed25519 signature. len goes in as the buffer size and comes back as the signature
// length. If any step fails the result is an empty array.
QByteArray signWith(EVP_PKEY* key, const QByteArray& data)
{
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) > 0 &&
                    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                                   size_t(data.size())) > 0;
    EVP_MD_CTX_free(ctx);
    return ok ? QByteArray(reinterpret_cast<const char*>(sig), int(len)) : QByteArray();
}

EVP_PKEY* buildKey()
{
    // The static lambda runs only once, so the PEM file is read once and the key is kept for the
    // whole process. If the file is missing or unreadable, null is cached, and haveKey stays false
    // for every later call.
    static EVP_PKEY* key = [] {
        FILE* f = fopen(VK_UPDATER_PRIVATE_KEY, "rb");
        EVP_PKEY* k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
        if (f)
            fclose(f);
        return k;
    }();
    return key;
}

} // namespace

RepoBuilder::RepoBuilder() = default;

bool RepoBuilder::haveKey()
{
    return buildKey() != nullptr;
}

QByteArray RepoBuilder::sign(const QByteArray& data)
{
    return signWith(buildKey(), data);
}

QByteArray RepoBuilder::signWithOtherKey(const QByteArray& data)
{
    // A new Ed25519 key is made on every call, so the signature cannot verify against the build's
    // own key.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    const QByteArray sig = signWith(key, data);
    EVP_PKEY_free(key);
    return sig;
}

QString RepoBuilder::sha1(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

QByteArray RepoBuilder::gzip(const QByteArray& data)
{
    return ScriptedHttpServer::gzip(data);
}

QString RepoBuilder::fileElement(const QString& name, const QByteArray& data, const QString& extra)
{
    // Each single-argument arg fills the lowest placeholder still left: name and sha1 take %1 and
    // %2, then the sizes take %3 and %4. For 3 bytes of data this gives size="3", and gzSize is
    // the length of the gzip copy. With an empty extra, a space remains before "/>".
    return QStringLiteral("<file name=\"%1\" sha1=\"%2\" size=\"%3\" gzSize=\"%4\" %5/>")
        .arg(name, sha1(data))
        .arg(data.size())
        .arg(gzip(data).size())
        .arg(extra);
}

QByteArray RepoBuilder::list(const QString& body, const QString& release, qint64 serial)
{
    // A negative serial leaves the attribute out, while serial 7 gives <upackages serial="7">.
    const QString root =
        serial < 0 ? QStringLiteral("<upackages>") : QStringLiteral("<upackages serial=\"%1\">").arg(serial);
    return QStringLiteral("<?xml version=\"1.0\"?>\n%1\n<release version=\"%2\"/>\n%3\n</upackages>\n")
        .arg(root, release, body)
        .toUtf8();
}

void RepoBuilder::putSignedHandOverList(const QString& folder, const QByteArray& xml)
{
    // Both files go straight into folder, not into the repository folder, and no folders are
    // created, so folder must already exist. A file that fails to open is skipped without any
    // error.
    for (const auto& [name, data] : {std::make_pair(QStringLiteral("signed-packages.xml"), xml),
                                     std::make_pair(QStringLiteral("signed-packages.xml.sig"), sign(xml))}) {
        QFile f(folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    }
}

void RepoBuilder::put(const QString& path, const QByteArray& data)
{
    const QString full = _dir.path() + QLatin1Char('/') + path;
    // Parent folders are created first, so paths such as "a/b/packages.xml" can be written.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

void RepoBuilder::putFile(const QString& path, const QByteArray& data, bool withGz)
{
    put(path, data);
    if (withGz)
        put(path + QStringLiteral(".gz"), gzip(data));
}

void RepoBuilder::putList(const QString& folder, const QByteArray& xml, bool signature)
{
    // An empty folder puts the list at the repository root.
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    put(prefix + QStringLiteral("packages.xml"), xml);
    if (signature)
        put(prefix + QStringLiteral("packages.xml.sig"), sign(xml));
}

void RepoBuilder::serve(ScriptedHttpServer& server, const QString& prefix) const
{
    QDirIterator it(_dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The route is the prefix plus the path relative to the repository. For example,
        // <dir>/a/b.gz under "/updates/linux" becomes "/updates/linux/a/b.gz". The contents are
        // copied now, so files written later are not served.
        server.route(prefix + QLatin1Char('/') + QDir(_dir.path()).relativeFilePath(path),
                     ScriptedHttpServer::bytes(f.readAll()));
    }
}

UpdaterSetup::UpdaterSetup() : updater(new UUpdater) {}

UpdaterSetup::~UpdaterSetup()
{
    // The updater is destroyed first. conf0 is cleared only while it still holds this setup's
    // settings, so it does not point at the Ini that is destroyed next.
    updater.reset();
    if (conf0 == settings.get())
        conf0 = nullptr;
}

void UpdaterSetup::configure(const ScriptedHttpServer& server)
{
    // The URL of "/" ends with a slash, and removing it keeps the later "/updates" from producing
    // a double slash.
    configure(server.url(QStringLiteral("/")).toString().chopped(1));
}

void UpdaterSetup::configure(const QString& serverBase)
{
    // Every call replaces the settings file and makes conf0 point at the new one.
    settings.reset(new IniFile::Ini(root.path() + QStringLiteral("/user.ini")));
    conf0 = settings.get();
    QDir().mkpath(inst());
    updater->setPackageName(QStringLiteral("vantorkiv"));
    updater->setClientVersion(Version(QStringLiteral("2.0.5")));
    updater->setBaseUrl(serverBase + QStringLiteral("/updates"));
    updater->setMode(QStringLiteral("admin"));
    updater->setChannel(QString(), false);
    updater->setTmpLocation(tmp());
    updater->setInstallLocation(inst());
}

void UpdaterSetup::install(const QString& name, const QByteArray& data)
{
    // inst() ends with a slash, so name is a path relative to the installation folder.
    const QString full = inst() + name;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

CheckOutcome runCheck(UUpdater& u, int timeoutMs)
{
    CheckOutcome result;
    // The connections are tied to guard, so they are removed when it goes out of scope at return.
    // Without that, a later signal would write into a result that no longer exists.
    QObject guard;
    QObject::connect(&u, &UUpdater::updateNotNeeded, &guard,
                     [&] { result.outcome = QStringLiteral("none"); });
    QObject::connect(&u, &UUpdater::updateAvailable, &guard,
                     [&] { result.outcome = QStringLiteral("available"); });
    QObject::connect(&u, &UUpdater::updateError, &guard, [&](int code, const QString& file) {
        result.outcome = QStringLiteral("error %1").arg(code);
        result.file = file;
    });
    u.start();
    // The wait ends at the first outcome that is set. If nothing arrives within timeoutMs, the
    // result becomes "timeout".
    if (!QTest::qWaitFor([&] { return !result.outcome.isEmpty(); }, timeoutMs))
        result.outcome = QStringLiteral("timeout");
    return result;
}

QStringList repositoryRequests(LocalServiceRunner& service)
{
    QStringList out;
    // Only the calls to "repo" are read, and each logged path comes from args.path.
    const QJsonArray calls = service.calls(QString(), QStringLiteral("repo"));
    for (const QJsonValue& v : calls)
        out << v.toObject().value(QStringLiteral("args")).toObject().value(QStringLiteral("path")).toString();
    // The network layer sends a request again when a kept-alive connection
    // closes under it; a path counts once.
    out.removeDuplicates();
    return out;
}
