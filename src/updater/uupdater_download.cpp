// Downloads, the hand-over list and the hand-over to the installer.
#include "uupdater.h"

#include "bdebug.h"
#include "platform.h"
#include "settings.h"
#include "ufilecrypto.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>

#include <zlib.h>

namespace {

// The flag is saved at once, so the stored value follows each change and not only a later save.
void setDoUpdate(bool on)
{
    Settings::repositoryDoUpdate.set(on);
    Settings::save();
}

const QString gzSuffix = QStringLiteral(".gz");
// Names of the files kept in the temporary update folder. The hand-over is the line list handed to
// the installer, and the signed pair is the list exactly as the repository signed it.
const QString listName = QStringLiteral("packages.xml");
const QString handOverName = QStringLiteral("files-to-copy");
const QString signedListName = QStringLiteral("signed-packages.xml");
const QString signedSignatureName = QStringLiteral("signed-packages.xml.sig");

// QSaveFile writes beside the target and replaces it only on commit(), so a short write or failed
// commit leaves any earlier file untouched. An empty path fails before anything is opened.
bool writeWhole(const QString& path, const QByteArray& data)
{
    QSaveFile out(path);
    return !path.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(data) == data.size() &&
           out.commit();
}

} // namespace

// This only acts inside a cycle that found an update. Progress starts again from zero, and the
// download chain begins with the first file that still needs fetching.
void UUpdater::update()
{
    if (!_busy || !_updatePending)
        return;
    _bytesDone = 0;
    slotAvaiable();
}

// Only the files that still need a download at the moment of the call are listed, so the list
// shrinks as the download goes on.
UPackageInfo UUpdater::packageInfo(const UPackage* p) const
{
    UPackageInfo info;
    info.name = p->name;
    info.version = p->version;
    info.description = p->description();
    for (const UFile* f : p->files) {
        if (f->needsDownload())
            info.files.append(f->name);
    }
    return info;
}

// One request runs at a time. Each finished file calls back here and the scan starts again from
// the first package, skipping what is done. A compressed-first file is asked for as name + ".gz",
// with its gz size as the limit. When the list gives no size, maxFileSize is the limit: a file
// "a.dll" with gzSize 0 is fetched as "a.dll.gz" with a 2 GiB cap. Once no file is left,
// downloadComplete() follows.
void UUpdater::slotAvaiable()
{
    for (UPackage* p : qAsConst(_packages.packages)) {
        if (p->downloaded || p->complete)
            continue;
        for (UFile* f : qAsConst(p->files)) {
            if (!f->needsDownload())
                continue;
            QNetworkReply* reply = get(p->name, f->compressedFirst ? f->name + gzSuffix : f->name);
            reply->setProperty("originalFileName", f->name);
            const qint64 announced = f->compressedFirst ? f->gzSize : f->size;
            reply->setProperty("limit", announced > 0 ? announced : maxFileSize);
            return;
        }
    }
    downloadComplete();
}

// This is called once per finished reply. It either moves on to the next file, retries the same
// file uncompressed, or ends the cycle.
void UUpdater::fileFinished(QNetworkReply* reply, bool failed)
{
    UFile* f =
        uFile(reply->property("packageName").toString(), reply->property("originalFileName").toString());
    // A reply whose entry is no longer in the list is passed over, and the chain goes on.
    if (!f) {
        slotAvaiable();
        return;
    }
    const QString fetched = reply->property("filePath").toString();
    // The name must also differ from the entry's own name, so that a file whose real name ends in
    // ".gz" and was fetched whole is not inflated.
    const bool compressed = fetched.endsWith(gzSuffix) && fetched != f->name;
    if (failed) {
        QFile::remove(tmpFilePath(fetched));
        // A failed ".gz" fetch is retried once as the plain file. Clearing compressedFirst makes
        // the next scan ask for the bare name. A failed plain fetch ends the cycle.
        if (compressed && f->compressedFirst) {
            f->compressedFirst = false;
            slotAvaiable();
        } else {
            failCycle(DownloadingError, f->name);
        }
        return;
    }
    QString sha1, sha256;
    qint64 fetchedSize = 0;
    // For a compressed download, the digests are those of the inflated output, while the progress
    // count adds the size of the ".gz" bytes actually received.
    if (compressed) {
        const QString out = tmpFilePath(f->name);
        sha1 = decompressFile(tmpFilePath(fetched), out, f->size > 0 ? f->size : maxFileSize,
                              f->sha256.isEmpty() ? nullptr : &sha256);
        fetchedSize = QFileInfo(tmpFilePath(fetched)).size();
    } else {
        // For a plain download, the digests and the byte count were taken while the body was
        // written, so the file is not read again.
        auto* file = qobject_cast<UFileCrypto*>(reply->property("file").value<QObject*>());
        sha1 = file->hashHex();
        sha256 = file->sha256Hex();
        fetchedSize = file->bytesHashed();
    }
    // The SHA-1 must always match. The SHA-256 is checked only when the list gives one.
    if (sha1.isEmpty() || sha1.toLatin1() != f->sha1 ||
        (!f->sha256.isEmpty() && sha256.toLatin1() != f->sha256)) {
        failCycle(SignatureError, f->name);
        return;
    }
    // The mode applies however the file came: an executable fetched whole
    // stays executable.
    if (f->mode != QFileDevice::Permissions()) {
        QFile file(tmpFilePath(f->name));
        if (!file.setPermissions(f->mode) && BDebug::enabled(6))
            qDebug() << "slotFinished"
                     << "unable to change permissions!" << file.errorString();
    }
    f->downloaded = true;
    // The running total lets downloadFileProgress() add the current reply's bytes to what earlier
    // files already brought.
    _bytesDone += fetchedSize;
    slotAvaiable();
}

// The output is opened before the input. A missing or unreadable ".gz" then still leaves an empty
// output file, not an old one.
QString UUpdater::decompressFile(const QString& gzPath, const QString& outPath, qint64 limit, QString* sha256)
{
    QFile out(outPath);
    QFile::remove(outPath);
    if (outPath.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (BDebug::enabled(6))
            qDebug() << "decompressFile"
                     << "Can't write decompressed file" << out.errorString();
        return QString();
    }
    gzFile in = gzopen(QFile::encodeName(gzPath).constData(), "rb");
    if (!in)
        return QString();
    // Both the zlib buffer and the read block are 128 KiB.
    gzbuffer(in, 131072);
    QCryptographicHash h1(QCryptographicHash::Sha1), h2(QCryptographicHash::Sha256);
    QByteArray block(131072, Qt::Uninitialized);
    qint64 total = 0;
    bool ok = true;
    for (;;) {
        // gzread returns the count of inflated bytes, 0 at the end, or a negative value on a
        // stream error.
        const int n = gzread(in, block.data(), unsigned(block.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            // A stream cut short reads as an end without its trailer.
            int err = Z_OK;
            gzerror(in, &err);
            ok = err == Z_OK && gzeof(in);
            break;
        }
        total += n;
        // The total counts the current block before it is written, so the output never holds more
        // than limit bytes. With limit 100 and one 128 KiB block, nothing is written.
        if (total > limit) { // a bomb or a wrong size: stop before the disk fills
            ok = false;
            break;
        }
        h1.addData(block.constData(), n);
        if (sha256)
            h2.addData(block.constData(), n);
        if (out.write(block.constData(), n) != n) {
            ok = false;
            break;
        }
    }
    gzclose(in);
    out.close();
    // On any failure the output is cut to zero bytes and the empty result tells the caller the
    // hash failed.
    if (!ok) {
        out.resize(0);
        return QString();
    }
    // The SHA-256 is filled only on success, and only when the caller asked for it.
    if (sha256)
        *sha256 = QString::fromLatin1(h2.result().toHex());
    return QString::fromLatin1(h1.result().toHex());
}

void UUpdater::downloadFileProgress(qint64 received, qint64)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const QString name = reply->property("originalFileName").toString();
    const QString pkg = reply->property("packageName").toString();
    // Progress is reported only for files the list still knows, with the total being the download
    // size of the whole list.
    if (!uFile(pkg, name))
        return;
    emit downloadProgress(_bytesDone + received, _packages.downloadSize, packageInfo(_packages.package(pkg)),
                          name);
}

// This runs when no file is left to fetch. It marks packages done, records their versions, and
// writes the signed list pair and the hand-over, in that order. Each failure clears the stored
// update flag and ends the cycle.
void UUpdater::downloadComplete()
{
    // A package whose files all need no download counts as downloaded, even if nothing was fetched
    // for it in this cycle.
    for (UPackage* p : qAsConst(_packages.packages)) {
        if (p->downloaded || p->complete)
            continue;
        bool left = false;
        for (const UFile* f : qAsConst(p->files))
            left = left || f->needsDownload();
        if (!left)
            p->downloaded = true;
    }
    for (UPackage* p : qAsConst(_packages.packages)) {
        if (p->downloaded) {
            p->installedVersion = p->version;
            _installedVersionsChanged = true;
        }
    }
    // Whatever fails here leaves no hand-over behind: the update waits for
    // a check that can write it whole.
    if (_installedVersionsChanged && !setInstalledVersions(tmpFilePath(listName))) {
        setDoUpdate(false);
        failCycle(PackageParsingError, listName);
        return;
    }
    // The installer checks the update against the list as the repository
    // signed it, not against the copy with the versions recorded above.
    if (!writeWhole(tmpFilePath(signedListName), _signedList) ||
        !writeWhole(tmpFilePath(signedSignatureName), _signedListSignature)) {
        qWarning() << "downloadComplete"
                   << "Can't write temporary file" << tmpFilePath(signedListName);
        setDoUpdate(false);
        failCycle(WriteError, signedListName);
        return;
    }
    bool ok = true;
    // An empty folder selects the default installation folder.
    const QString text = filesToCopy(QString(), &ok);
    if (!ok) {
        setDoUpdate(false);
        QFile::remove(tmpFilePath(handOverName));
        failCycle(PackageParsingError, listName);
        return;
    }
    // The hand-over is written last, so it exists only when every step before it succeeded.
    QSaveFile out(tmpFilePath(handOverName));
    if (!out.open(QIODevice::WriteOnly) || out.write((text + QLatin1Char('\n')).toUtf8()) < 0 ||
        !out.commit()) {
        qWarning() << "downloadComplete"
                   << "Can't write temporary file" << tmpFilePath(handOverName);
        setDoUpdate(false);
        failCycle(WriteError, handOverName);
        return;
    }
    // With the hand-over on disk, the update waits for doUpdate().
    emit updateAvailable(_packages.release);
}

// Each line is tab-separated. "tmp\tdest" copies a downloaded file, "-\tdest" removes one,
// "@\ttarget\tdest" makes a link, "|\tdest" marks an executable, and one final "!" line installs
// the list itself. With dest "/opt/app/", a downloaded "bin/tool" gives
// "<tmp>/bin/tool\t/opt/app/bin/tool".
QString UUpdater::filesToCopy(const QString& folder, bool* ok)
{
    if (ok)
        *ok = true;
    const QString dest = destLocation(folder);
    const QString tab = QStringLiteral("\t");
    QString text;
    auto outside = [&](const UPackage* p, const UFile* f, const QString& path) {
        // cleanPath resolves "..", so "/opt/app/../etc/x" becomes "/etc/x", which fails the prefix
        // check. A single such path empties the whole text.
        if (QDir::cleanPath(path).startsWith(dest))
            return false;
        qWarning() << "uupdater:"
                   << "File" << p->name << ":" << f->name << "path outside repository";
        if (ok)
            *ok = false;
        return true;
    };
    for (const UPackage* p : qAsConst(_packages.packages)) {
        if (!p->downloaded)
            continue;
        for (const UFile* f : p->files) {
            // Up-to-date files are left out, as are files that are neither removed nor downloaded.
            if (f->uptodate || !(f->remove || f->downloaded))
                continue;
            const QString to = dest + f->name;
            if (outside(p, f, to))
                return QString();
            text += (f->remove ? QStringLiteral("-") : QDir::toNativeSeparators(tmpFilePath(f->name))) + tab +
                    QDir::toNativeSeparators(to) + QLatin1Char('\n');
        }
        for (const UFile* f : p->files) {
            if (f->source.isEmpty())
                continue;
            const QString to = dest + f->name;
            // A file copied from another installed file is skipped when its destination already
            // exists, unless it is being removed.
            if (!f->remove && QFileInfo::exists(to))
                continue;
            if (outside(p, f, to) || outside(p, f, dest + f->source))
                return QString();
            // An executable with no SHA-1 gets only its "|" line, not a copy line.
            if (!(f->exec && f->sha1.isEmpty())) {
                if (f->symlink)
                    text += QStringLiteral("@") + tab + f->target + tab + QDir::toNativeSeparators(to) +
                            QLatin1Char('\n');
                else
                    text += QDir::toNativeSeparators(dest + f->source) + tab + QDir::toNativeSeparators(to) +
                            QLatin1Char('\n');
            }
            if (f->exec)
                text += QStringLiteral("|") + tab + QDir::toNativeSeparators(to) + QLatin1Char('\n');
        }
    }
    text += QStringLiteral("!") + tab + QDir::toNativeSeparators(tmpFilePath(listName)) + tab +
            QDir::toNativeSeparators(dest + listName) + QLatin1Char('\n');
    return text;
}

// Every line of a waiting hand-over must still be one the list asks for,
// and every downloaded file must still be the one the list names: the
// hand-over may run long after the download.
int UUpdater::verifyHandOver(const QString& text, const UPackages& list, QString* culprit) const
{
    // Lines that name no downloaded file must match an allowed line exactly. A copy line must name
    // a payload's temporary path and that payload's own destination. Its file on disk must then
    // still carry the listed digests and size.
    const QString dest = destLocation(QString());
    QSet<QString> allowed;
    QHash<QString, const UFile*> payload; // temporary path -> list entry
    const QString tab = QStringLiteral("\t");
    for (const UPackage* p : list.packages) {
        for (const UFile* f : p->files) {
            const QString to = dest + f->name;
            if (f->remove)
                allowed.insert(QStringLiteral("-") + tab + to);
            if (!f->remove && !f->symlink && f->source.isEmpty())
                payload.insert(tmpFilePath(f->name), f);
            if (!f->source.isEmpty()) {
                if (f->symlink)
                    allowed.insert(QStringLiteral("@") + tab + f->target + tab + to);
                else
                    allowed.insert(dest + f->source + tab + to);
                if (f->exec)
                    allowed.insert(QStringLiteral("|") + tab + to);
            }
        }
    }
    allowed.insert(QStringLiteral("!") + tab + tmpFilePath(listName) + tab + dest + listName);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (allowed.contains(line))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Only two-field lines can be payload copies. "-", "@" and "|" lines reach this point only
        // when they are not in the allowed set.
        const UFile* f = fields.size() == 2 ? payload.value(fields.at(0)) : nullptr;
        if (!f || fields.at(1) != dest + f->name) {
            *culprit = line;
            return PackageParsingError;
        }
        const UFileDigests d = UFileDigests::ofFile(fields.at(0), !f->sha256.isEmpty());
        if (!d.matches(f->sha1, f->sha256) || (f->size > 0 && d.size != f->size)) {
            *culprit = f->name;
            return SignatureError;
        }
    }
    return NoError;
}

bool UUpdater::waitingHandOverMatches() const
{
    // There is no waiting update when the hand-over cannot be read.
    QFile file(tmpFilePath(handOverName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString culprit;
    return verifyHandOver(QString::fromUtf8(file.readAll()), _packages, &culprit) == NoError;
}

void UUpdater::dropHandOver()
{
    setDoUpdate(false);
    QFile::remove(tmpFilePath(handOverName));
}

// Every failed hand-over ends the cycle, so that a later check runs; only a
// failed start keeps the update waiting for the next one.
void UUpdater::handOverFailed(int code, const QString& fileName, bool keepWaiting)
{
    if (!keepWaiting)
        setDoUpdate(false);
    _busy = false;
    _updatePending = false;
    emit updateError(code, fileName);
}

void UUpdater::doUpdate()
{
    if (BDebug::enabled(6))
        qDebug() << "doUpdate"
                 << "Performing offline update...";
    const QString handOver = tmpFilePath(handOverName);
    if (!ensureTmpFolder()) {
        // A missing temporary folder drops the waiting update, since no hand-over can be there.
        handOverFailed(NoUpdateDataFile, handOver, false);
        return;
    }
    // The list the hand-over is checked against: the one in memory, else the
    // one waiting beside the hand-over.
    UPackages waiting;
    const UPackages* list = &_packages;
    // After a restart the list in memory is empty, so the hand-over is checked against the list
    // saved beside it.
    if (_packages.isEmpty()) {
        parsePackagesXml(tmpFilePath(listName), &waiting);
        list = &waiting;
    }
    // A missing installer keeps the update waiting, because a later list may bring one.
    if (!installerFile(*list)) {
        qWarning() << "uupdater:"
                   << "no installer for the mode" << _mode << "in the package list";
        handOverFailed(CouldNotStartUpdater, handOver, true);
        return;
    }
    QFile file(handOver);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "uupdater:"
                   << "Can't read temporary file" << handOver;
        handOverFailed(NoUpdateDataFile, handOver, false);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QString culprit;
    if (const int error = verifyHandOver(QString::fromUtf8(bytes), *list, &culprit)) {
        qWarning() << "uupdater:"
                   << "the waiting update no longer matches its package list:" << culprit;
        // A hand-over that no longer matches is deleted, so it is never offered again.
        QFile::remove(handOver);
        handOverFailed(error, culprit, false);
        return;
    }
    // The SHA-1 of the exact bytes that were verified goes to the installer together with the
    // hand-over's path.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    QString installation = QDir(destLocation(QString())).canonicalPath();
    // canonicalPath is empty when the folder does not exist. In that case the default location is
    // used without its trailing "/", so "/opt/app/" becomes "/opt/app".
    if (installation.isEmpty())
        installation = destLocation(QString()).chopped(1);
    const QStringList args = {QDir::toNativeSeparators(handOver), digest,
                              QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
                              QDir::toNativeSeparators(installation)};
    const int started = startInstaller(*list, args);
    if (started != Platform::Started) {
        handOverFailed(CouldNotStartUpdater, handOver, true);
        return;
    }
    // The stored flag is cleared only once the installer started.
    setDoUpdate(false);
    emit updateDelegated();
}

void UUpdater::abort()
{
    _updatePending = false;
    // abort() can emit finished at once. Clearing _running first and walking a copy keeps the loop
    // off a list those signals may touch.
    const QList<QNetworkReply*> running = _running;
    _running.clear();
    for (QNetworkReply* r : running) {
        // Each reply is marked before abort() so that its finish can be told from a failed
        // transfer.
        r->setProperty("aborted", true);
        r->abort();
    }
    emit updateAborted();
}

// Unlike abort(), this also frees the package list and ends the cycle, so the next check starts
// from nothing.
void UUpdater::reset()
{
    if (_busy)
        abort();
    _packages.deleteAll();
    _busy = false;
    _updatePending = false;
}
