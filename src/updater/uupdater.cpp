// Configuration, repository requests and the check cycle.
#include "uupdater.h"

#include "appinfo.h"
#include "bdebug.h"
#include "installationprefix.h"
#include "listsignature.h"
#include "platform.h"
#include "settings.h"
#include "systools.h"
#include "ufilecrypto.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString listName = QStringLiteral("packages.xml");
const QString signatureName = QStringLiteral("packages.xml.sig");
const QString handOverName = QStringLiteral("files-to-copy");

bool isNewer(const Version& a, const Version& b)
{
    // Equal texts are never newer, whatever compare reports.
    return a.text() != b.text() && a.compare(b) > 0;
}

bool existsOrLink(const QString& path)
{
    const QFileInfo fi(path);
    // exists() follows links, so a dangling link is caught only by isSymLink.
    return fi.exists() || fi.isSymLink();
}

} // namespace

UUpdater::UUpdater(QObject* parent) : QObject(parent), _nam(new QNetworkAccessManager(this))
{
    qRegisterMetaType<UPackageInfo>("UPackageInfo");
    qRegisterMetaType<Version>("Version");
    connect(&_timer, &QTimer::timeout, this, &UUpdater::periodTick);
    // The default close handler ends the application with the code; switchChannel calls it once
    // the installer has started.
    _close = [](bool, int code) { QCoreApplication::exit(code); };
}

UUpdater::~UUpdater()
{
    // Each reply is marked before abort(), so slotFinished, reached through the abort, returns
    // before touching the updater's state.
    for (QNetworkReply* r : qAsConst(_running)) {
        r->setProperty("aborted", true);
        r->abort();
    }
}

void UUpdater::setChannel(const QString& channel, bool unset)
{
    _channel = channel;
    _channelUnset = unset;
}

QString UUpdater::architecture() const
{
    return Settings::repositoryArch.get(architectureName());
}

void UUpdater::setTmpLocation(const QString& folder)
{
    // Adds a trailing slash, so "/tmp/x" becomes "/tmp/x/". An empty folder stays empty, which
    // makes tmpLocation fall back to the cache folder.
    _tmpLocation = folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString UUpdater::tmpLocation() const
{
    if (!_tmpLocation.isEmpty())
        return _tmpLocation;
    // With a cache of ".../vantorkiv", the update folder is ".../vantorkiv/update/"; tmpLocation
    // always ends with '/'.
    QString cache = AppInfo::cachelocation;
    if (cache.isEmpty())
        cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                QStringLiteral("/vantorkiv/");
    if (!cache.endsWith(QLatin1Char('/')))
        cache += QLatin1Char('/');
    return cache + QStringLiteral("update/");
}

void UUpdater::setInstallLocation(const QString& folder)
{
    _installLocation = folder;
}

// The update folder is ours alone: made owner-only, and refused when it is a
// link, belongs to someone else or is open to others, since what it holds is
// installed with administrator rights.
bool UUpdater::ensureTmpFolder() const
{
    QString folder = tmpLocation();
    // The trailing slash is dropped so that lstat looks at the entry itself and not at what a link
    // in its place points to.
    folder.chop(1);
    const QByteArray path = QFile::encodeName(folder);
    struct stat st;
    // lstat does not follow links, so a link standing in the folder's place fails the S_ISDIR test
    // below and is refused.
    if (lstat(path.constData(), &st) != 0) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // The umask can only clear bits of 0700. If another entry appeared meanwhile, mkdir fails
        // and the cycle stops here.
        if (mkdir(path.constData(), 0700) != 0 || lstat(path.constData(), &st) != 0) {
            qWarning() << "uupdater:"
                       << "Can't create temporary folder" << folder;
            return false;
        }
    }
    // The entry must be a directory, be owned by the running user and have no group or other bits;
    // otherwise nothing is written into it.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        qWarning() << "uupdater:"
                   << "Temporary folder refused (not a private folder of ours):" << folder;
        return false;
    }
    return true;
}

void UUpdater::setPeriod(int seconds)
{
    if (seconds <= 0) {
        _timer.stop();
        return;
    }
    // Periods are held between 30 seconds and 366 days. The timer ticks at most hourly while _due
    // holds the real deadline: with 86400 seconds, the timer fires every 3600 seconds and a check
    // starts on the tick after the day has passed.
    _period = qBound(30, seconds, 31622400);
    _due.setRemainingTime(qint64(_period) * 1000);
    _timer.start(int(qMin<qint64>(qint64(_period) * 1000, 3600 * 1000)));
}

void UUpdater::periodTick()
{
    // Ticks before the deadline do nothing.
    if (!_due.hasExpired())
        return;
    // The deadline is re-armed before start, so the next check is scheduled even when start
    // returns at once because a cycle is busy.
    _due.setRemainingTime(qint64(_period) * 1000);
    start();
}

QString UUpdater::errorCodeToString(int code)
{
    switch (code) {
    case NoError:
        return tr("No error");
    case NoUpdateAvailable:
        return tr("No update available");
    case DownloadingError:
        return tr("Downloading error");
    case SignatureError:
        return tr("Signature error");
    case WriteError:
        return tr("Write error");
    case CopyError:
        return tr("Copy error");
    case PackageParsingError:
        return tr("Package parsing error");
    case CouldNotStartUpdater:
        return tr("Could not start updater.");
    case NoUpdateDataFile:
        return tr("Could not find update data file.");
    }
    return tr("Unknown error");
}

QString UUpdater::urlString(const QString& name) const
{
    QString s;
    // After the list has been redirected, every later name is fetched beside the redirected list,
    // not under base, channel and architecture.
    if (!_redirectBase.isEmpty()) {
        s = _redirectBase + QLatin1Char('/') + name;
    } else {
        // Base B, channel C and architecture A give B/C/A/name; an empty channel or architecture
        // is left out.
        s = _baseUrl;
        if (!_channel.isEmpty())
            s += QLatin1Char('/') + _channel;
        const QString arch = architecture();
        if (!arch.isEmpty())
            s += QLatin1Char('/') + arch;
        s += QLatin1Char('/') + name;
    }
    // The list's URL is logged at debug level 6, other files' URLs at level 9.
    if (BDebug::enabled(name == listName ? 6 : 9))
        qDebug() << "urlString" << name << "->" << s;
    return s;
}

QUrl UUpdater::url(const QString& name) const
{
    return QUrl(urlString(name));
}

QString UUpdater::tmpFilePath(const QString& name) const
{
    const QString path = tmpLocation() + name;
    // The joined path must already be clean, so a name such as "a/../b" gives an empty path. An
    // empty name is refused too, since it would name the folder itself. slotHeaders turns an empty
    // path into WriteError.
    if (name.isEmpty() || QDir::cleanPath(path) != path)
        return QString();
    return path;
}

QString UUpdater::destLocation(const QString& folder) const
{
    QString path;
    // An explicit folder comes first, then the configured location, then the folder above the
    // program's.
    if (!folder.isEmpty())
        path = QDir::fromNativeSeparators(folder);
    else if (!_installLocation.isEmpty())
        path = _installLocation;
    else
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    // The result is made absolute and clean and always ends with '/', so callers can append entry
    // names directly.
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// A distribution's package manager owns the installation: updates come from
// there, and the client never asks for root to write into its prefix.
bool UUpdater::packageManagerOwnsInstallation() const
{
    // For example, a program in /usr/lib/vantorkiv gives the installation /usr/lib/ and the prefix
    // /usr, which is refused.
    return InstallationPrefix::isPackageManagers(InstallationPrefix::of(destLocation(QString())));
}

UFile* UUpdater::uFile(const QString& packageName, const QString& fileName) const
{
    const UPackage* p = _packages.package(packageName);
    return p ? p->file(fileName) : nullptr;
}

const UFile* UUpdater::installerFile(const UPackages& list) const
{
    // The search runs in map order, by package name and then by file name, and the first match
    // wins.
    for (const UPackage* p : list.packages) {
        for (const UFile* f : p->files) {
            // The installer is the "exec" updater entry whose privileges equal the running mode.
            if (f->updaterExec && f->privileges == _mode)
                return f;
        }
    }
    return nullptr;
}

QString UUpdater::updaterFilePath() const
{
    const UFile* f = installerFile(_packages);
    return f ? destLocation(QString()) + f->name : QString();
}

QNetworkReply* UUpdater::get(const QString& packageName, const QString& filePath, const QUrl& requestUrl)
{
    // A non-empty URL is used as given, as redirects do; otherwise the name is resolved through
    // urlString.
    const QUrl u = requestUrl.isEmpty() ? url(filePath) : requestUrl;
    if (BDebug::enabled(6))
        qDebug() << "UUpdater::get" << u;
    QNetworkRequest req(u);
    // Redirects are handled by hand, so slotHeaders can limit their count and scheme and record
    // the list's new base.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(_transferTimeout);
    // _freshManager is set when a request was aborted for its size, so the next request goes
    // through a new manager.
    if (_freshManager) {
        // The old manager lives on with the updater, so replies still running on it
        // are not cut off.
        _freshManager = false;
        _nam = new QNetworkAccessManager(this);
    }
    QNetworkReply* reply = _nam->get(req);
    connect(reply, &QNetworkReply::readyRead, this, &UUpdater::slotReadyRead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &UUpdater::slotHeaders);
    connect(reply, &QNetworkReply::finished, this, &UUpdater::slotFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &UUpdater::downloadFileProgress);
    reply->setProperty("packageName", packageName);
    reply->setProperty("filePath", filePath);
    reply->setProperty("error", 0);
    // The target file is parented to the reply, so it goes when the reply does; it is opened only
    // once a 200 arrives.
    reply->setProperty("file", QVariant::fromValue<QObject*>(new UFileCrypto(tmpFilePath(filePath), reply)));
    // The list and its signature have their own limits; every other file uses maxFileSize.
    qint64 limit = maxFileSize;
    if (packageName.isEmpty() && filePath == listName)
        limit = maxListSize;
    else if (packageName.isEmpty() && filePath == signatureName)
        limit = maxSignatureSize;
    reply->setProperty("limit", limit);
    _running.append(reply);
    return reply;
}

namespace {

UFileCrypto* targetOf(QNetworkReply* reply)
{
    return qobject_cast<UFileCrypto*>(reply->property("file").value<QObject*>());
}

} // namespace

void UUpdater::slotHeaders()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    UFileCrypto* file = targetOf(reply);
    if (status == 200) {
        reply->setProperty("redirect", false);
        // Headers can arrive more than once; once the file is open, nothing is redone.
        if (!file || file->isOpen())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the limit ends the request before anything is written. A body
        // without a length is bounded in slotReadyRead instead.
        if (length.isValid() && length.toLongLong() > reply->property("limit").toLongLong()) {
            reply->setProperty("error", int(DownloadingError));
            _freshManager = true;
            reply->abort();
            return;
        }
        const QString path = file->fileName();
        // The update folder is checked again for every file, not only at the start of a cycle.
        if (path.isEmpty() || !ensureTmpFolder()) {
            reply->setProperty("error", int(WriteError));
            return;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A fresh file: an old one, or a link in its place, is not written through.
        QFile::remove(path);
        file->resetHash();
        // The digests are reset together with the truncation, so they cover only this body.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            reply->setProperty("error", int(WriteError));
        return;
    }
    if (status >= 300 && status <= 399) {
        const int count = reply->property("redirectCount").toInt();
        const QByteArray location = reply->rawHeader("Location");
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
        const QString scheme = target.scheme();
        // The original request counts 0, and each follow-up adds one; a reply with count 9 may
        // still redirect, so at most 10 redirects are followed. Only http and https targets are
        // taken.
        if (count <= 9 && !location.isEmpty() && target.isValid() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            const QString filePath = reply->property("filePath").toString();
            // Only the list request moves the base: a target ending "/mirror/stable/packages.xml"
            // leaves the base at ".../mirror/stable", where the signature and files are then
            // fetched.
            if (filePath == listName && reply->property("packageName").toString().isEmpty()) {
                const QString text = target.toString();
                _redirectBase = text.left(text.lastIndexOf(QLatin1Char('/')));
                if (BDebug::enabled(15))
                    qDebug() << "slotHeaders"
                             << "repository redirect" << text << _redirectBase << _baseUrl;
            }
            // The marked reply ends silently in slotFinished; the new reply carries on with the
            // same name and limit.
            reply->setProperty("redirect", true);
            QNetworkReply* next = get(reply->property("packageName").toString(), filePath, target);
            next->setProperty("redirectCount", count + 1);
            next->setProperty("originalFileName", reply->property("originalFileName"));
            next->setProperty("limit", reply->property("limit"));
            return;
        }
    }
    // Any other status, or a redirect that was refused, marks the reply as failed for
    // slotFinished.
    reply->setProperty("error", int(DownloadingError));
}

void UUpdater::slotReadyRead()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    UFileCrypto* file = targetOf(reply);
    // The body is read even when no file is open, so redirect or error bodies are thrown away.
    const QByteArray data = reply->readAll();
    if (!file || !file->isOpen() || data.isEmpty())
        return;
    // A body longer than announced ends the request: nothing unbounded lands on disk.
    if (file->bytesHashed() + data.size() > reply->property("limit").toLongLong()) {
        reply->setProperty("error", int(DownloadingError));
        file->close();
        _freshManager = true;
        reply->abort();
        return;
    }
    // A short write marks the reply as failed, and slotFinished then drops the result.
    if (file->write(data) != data.size())
        reply->setProperty("error", int(WriteError));
}

void UUpdater::slotFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // Every finished reply is scheduled for deletion and leaves the running list before any other
    // check.
    reply->deleteLater();
    _running.removeAll(reply);
    if (reply->property("aborted").toBool())
        return;
    const bool isList = reply->property("packageName").toString().isEmpty();
    const QString filePath = reply->property("filePath").toString();
    UFileCrypto* file = targetOf(reply);
    // A redirected reply without error ends quietly, because its follow-up request does the work.
    if (reply->property("redirect").toBool() && reply->property("error").toInt() == 0)
        return;
    // A file that was never opened, because no 200 arrived, also counts as a failure.
    const bool failed = reply->property("error").toInt() != 0 || reply->error() != QNetworkReply::NoError ||
                        !file || !file->isOpen();
    if (!failed) {
        const QByteArray rest = reply->readAll();
        // Data left after the last readyRead is still checked against the limit before it is
        // written.
        if (!rest.isEmpty() && file->bytesHashed() + rest.size() <= reply->property("limit").toLongLong())
            file->write(rest);
        else if (!rest.isEmpty())
            reply->setProperty("error", int(DownloadingError));
    }
    if (file)
        file->close();
    const bool bad = failed || reply->property("error").toInt() != 0;
    // Requests without a package are the list and its signature: a good list leads to fetching the
    // signature, and a good signature leads to listArrived. Either one failing removes its partial
    // file and ends the cycle.
    if (isList) {
        if (bad) {
            if (file)
                QFile::remove(file->fileName());
            failCycle(NoUpdateAvailable, listName);
        } else if (filePath == listName) {
            get(QString(), signatureName);
        } else {
            listArrived();
        }
        return;
    }
    // Package files are handed to fileFinished together with the outcome.
    fileFinished(reply, bad);
}

void UUpdater::failCycle(int code, const QString& fileName)
{
    // The cycle is over: a later start or timer tick may check again.
    _busy = false;
    // Clearing the busy and pending flags lets a later start or timer tick run a new cycle.
    _updatePending = false;
    emit updateError(code, fileName);
}

void UUpdater::start()
{
    // _busy keeps cycles from overlapping; a start during a cycle is ignored.
    if (_busy)
        return;
    _busy = true;
    _updatePending = false;
    emit updateStartChecking();
    // Each cycle starts again from the configured URL, not from the previous cycle's redirect.
    _redirectBase.clear();
    if (packageManagerOwnsInstallation()) {
        qWarning() << "uupdater:"
                   << "the installation in" << destLocation(QString())
                   << "belongs to the system's package manager; updates come from there";
        _busy = false;
        emit updateNotNeeded();
        return;
    }
    if (!ensureTmpFolder()) {
        failCycle(NoUpdateAvailable, listName);
        return;
    }
    // Clears any signature left from an earlier cycle before this cycle's list is requested.
    QFile::remove(tmpFilePath(signatureName));
    get(QString(), listName);
}

// The list is read only when its signature holds: what it names is
// installed with administrator rights.
void UUpdater::listArrived()
{
    QFile listFile(tmpFilePath(listName));
    QFile sigFile(tmpFilePath(signatureName));
    if (!listFile.open(QIODevice::ReadOnly) || !sigFile.open(QIODevice::ReadOnly)) {
        failCycle(NoUpdateAvailable, listName);
        return;
    }
    const QByteArray data = listFile.readAll();
    // At most maxSignatureSize bytes are read; verify then requires exactly 64.
    const QByteArray signature = sigFile.read(maxSignatureSize);
    // With no key given, verify uses the key built into the program.
    if (!ListSignature::verify(data, signature)) {
        qWarning() << "uupdater:"
                   << "the package list's signature does not hold";
        failCycle(PackageParsingError, listName);
        return;
    }
    // An older signed list is a replay: it would take the installation back.
    const qint64 serial = ListSignature::serial(data);
    const qint64 floor = serialFloor();
    if (!ListSignature::serialAcceptable(serial, floor)) {
        qWarning() << "uupdater:"
                   << "the package list is older than one accepted before (serial" << serial << "below"
                   << floor << ")";
        failCycle(PackageParsingError, listName);
        return;
    }
    // The recorded serial only ever rises; an equal list is taken without writing settings.
    if (serial > floor) {
        Settings::repositoryListSerial.set(serial);
        Settings::save();
    }
    // The previous list is freed first, so a parse failure leaves nothing from it behind.
    _packages.deleteAll();
    if (!parsePackagesData(data)) {
        failCycle(PackageParsingError, listName);
        return;
    }
    // The verified bytes and signature are kept alongside the parsed list.
    _signedList = data;
    _signedListSignature = signature;
    checkUpdate();
}

// The highest serial seen: the one recorded here, or the installed list's.
qint64 UUpdater::serialFloor() const
{
    // The floor is the larger of the recorded serial and the installed list's. For example,
    // recorded 40 and installed 42 give 42; an installed list without a serial gives -1 and lowers
    // nothing.
    qint64 floor = Settings::repositoryListSerial.get();
    QFile installed(destLocation(QString()) + listName);
    if (installed.open(QIODevice::ReadOnly))
        floor = qMax(floor, ListSignature::serial(installed.read(maxListSize)));
    return floor;
}

void UUpdater::checkUpdate()
{
    UPackages installed;
    const bool installedRead = parsePackagesXml(destLocation(QString()) + listName, &installed);
    // When the installed list cannot be read, or a hash check is asked for, every file is judged
    // by its digests.
    const bool forceHash = !installedRead || _checkHash;

    // With a prepared update waiting, it is installed as it stands while it still matches;
    // otherwise it is dropped and the files are judged afresh.
    if (Settings::repositoryDoUpdate.get()) {
        if (waitingHandOverMatches()) {
            doUpdate();
            return;
        }
        // Made from an older list: the fresh one decides what to fetch now.
        qWarning() << "uupdater:"
                   << "the waiting update no longer matches the repository; checking afresh";
        dropHandOver();
    }
    // An installation without a channel moves to "testing" when the running client is newer than
    // the release; a successful switch closes the program.
    if (_channelUnset && isNewer(_clientVersion, _packages.release) && switchChannel())
        return;

    // A package missing from the installed list is judged with a null installed package.
    for (UPackage* p : qAsConst(_packages.packages))
        judgePackage(p, installed.package(p->name), forceHash);

    _packages.countDownloadSize();
    bool work = false;
    // Any package that is neither downloaded nor complete means there is work to do.
    for (UPackage* p : qAsConst(_packages.packages)) {
        if (!p->downloaded && !p->complete) {
            work = true;
            _installedVersionsChanged = true;
        }
    }
    // The running client is never replaced by an older one.
    const UPackage* own = _packages.package(_packageName);
    // For example, a running client at 2.1 with a list offering 2.0 clears the work, so nothing is
    // fetched.
    if (work && own && !_clientVersion.text().isEmpty() && _clientVersion.compare(own->version) > 0)
        work = false;

    if (!work) {
        _installedVersionsChanged = false;
        _busy = false;
        emit updateNotNeeded();
    } else {
        _updatePending = true;
        update();
    }
    // The check time is recorded for both outcomes, but not when a waiting update or a channel
    // switch returned earlier.
    Settings::repositoryLastUpdateCheck.set(QDateTime::currentDateTime());
    Settings::save();
}

void UUpdater::judgePackage(UPackage* p, UPackage* installed, bool forceHash)
{
    // The installed state is carried over from the installed list's status element.
    if (installed)
        p->installedVersion = installed->installedVersion;
    // A package is newer when it is not a removal and is either not installed or of a newer
    // version than the installed list's.
    bool newer = !p->remove && (!installed || isNewer(p->version, installed->version));
    bool hashCheck = forceHash;
    // When the installed list's version is not older but the recorded installed version is, an
    // empty record leads only to hashing, and a set one marks the package newer. For example, list
    // 3.0, installed list 3.0 and status 2.9 make it newer.
    if (!p->remove && !newer && isNewer(p->version, p->installedVersion)) {
        if (p->installedVersion.text().isEmpty()) {
            hashCheck = true;
        } else {
            newer = true;
            hashCheck = forceHash;
        }
    }
    if (!installed)
        _installedVersionsChanged = true;

    // An "extra" package is skipped unless its status starts with "installed"; an "optional" one
    // is skipped once its status starts with "deinstalled".
    const bool skipExtra =
        p->priority == QLatin1String("extra") && !p->status.startsWith(QLatin1String("installed"));
    const bool skipOptional =
        p->priority == QLatin1String("optional") && p->status.startsWith(QLatin1String("deinstalled"));
    if (skipExtra || skipOptional) {
        p->complete = true;
        for (UFile* f : qAsConst(p->files))
            f->uptodate = true;
        return;
    }
    // Every file of a newer package is judged by its digests.
    hashCheck = hashCheck || newer;
    const QString dest = destLocation(QString());
    for (UFile* f : qAsConst(p->files)) {
        const QString target = dest + f->name;
        const bool hasSource = !f->source.isEmpty();
        // With exactly one of remove and source set, the file is up to date when the target's
        // presence already fits: absent for a removal, present for a copy. A removal goes no
        // further. Entries with both set are skipped.
        if (f->remove != hasSource) {
            if (QDir::cleanPath(target).startsWith(dest) && existsOrLink(target) == hasSource)
                f->uptodate = true;
            if (f->remove)
                continue;
        } else if (f->remove && hasSource) {
            continue;
        }
        if (f->uptodate)
            continue;
        if (f->symlink) {
            const QFileInfo fi(target);
            // The wanted target is resolved against the canonical installation folder, and the
            // existing link must point there once cleaned.
            const QString want = QDir::cleanPath(QDir(dest).canonicalPath() + QLatin1Char('/') + f->target);
            if (fi.isSymLink() && QDir::cleanPath(fi.symLinkTarget()) == want)
                f->uptodate = true;
        } else if (hashCheck) {
            // When the installed file is readable but differs, a copy already in the update folder
            // with the right digests and size counts as downloaded and is not fetched again. A
            // missing installed file never looks there.
            const UFileDigests have = UFileDigests::ofFile(target, !f->sha256.isEmpty());
            if (have.matches(f->sha1, f->sha256)) {
                f->uptodate = true;
            } else if (have.ok()) {
                const UFileDigests fetched = UFileDigests::ofFile(tmpFilePath(f->name), !f->sha256.isEmpty());
                if (fetched.matches(f->sha1, f->sha256) && fetched.size == f->size)
                    f->downloaded = true;
            }
        } else if (QFileInfo::exists(target)) {
            f->uptodate = true;
        }
    }
    // A package is complete when no file is left to fetch, remove, copy from a source or link.
    bool complete = true;
    for (const UFile* f : qAsConst(p->files)) {
        if (!f->uptodate && (f->needsDownload() || f->remove || !f->source.isEmpty() || f->symlink))
            complete = false;
    }
    p->complete = complete;
    // A complete package with no recorded version, or an older one, is recorded at its list
    // version.
    if (complete && (p->installedVersion.text().isEmpty() || p->installedVersion.compare(p->version) < 0)) {
        p->installedVersion = p->version;
        _installedVersionsChanged = true;
    }
}

// Moves an installation without channel onto "testing" when the running
// client is newer than the repository's release.
bool UUpdater::switchChannel()
{
    // The channel is set before the installer is looked for, so it stays "testing" even when the
    // switch returns false.
    _channel = QStringLiteral("testing");
    const QStringList args = {QStringLiteral("--set-dist"), _channel,
                              QDir::toNativeSeparators(QCoreApplication::applicationFilePath())};
    const UFile* f = installerFile(_packages);
    if (!f)
        return false;
    const QFileInfo fi(destLocation(QString()) + f->name);
    if (!fi.exists() || !fi.isExecutable())
        return false;
    // restartRequired is emitted before the installer starts, whether or not the start then
    // succeeds.
    emit restartRequired();
    if (startInstaller(_packages, args) != Platform::Started)
        return false;
    // The default close handler ends the application with code 0.
    _close(true, 0);
    return true;
}

// The installer runs as installed: with administrator rights its one
// installed path (the authorization action names exactly that one), in the
// per-user mode unelevated from the installation.
int UUpdater::startInstaller(const UPackages& list, const QStringList& arguments)
{
    // In "user" mode, the installer is the list's installed file, run as the desktop user.
    // Otherwise the platform's fixed installer path is run elevated, and the list's entry plays no
    // part.
    if (_mode == QLatin1String("user")) {
        const UFile* f = installerFile(list);
        if (!f)
            return Platform::StartFailed;
        return Platform::userLauncher()->runAsDesktopUser(destLocation(QString()) + f->name, arguments);
    }
    return Platform::elevation()->runAsAdministrator(Platform::installedInstallerPath(), arguments);
}

void UUpdater::localeChanged(const QString& language)
{
    // The change log is chosen from those read with the list; the overload without arguments
    // passes an empty language.
    _changeLog = UUpdaterChangeLog::select(_changeLogs, language);
}

void UUpdater::localeChanged()
{
    localeChanged(QString());
}
