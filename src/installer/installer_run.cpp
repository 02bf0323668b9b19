// The update run: the hand-over list, line by line.
#include "installer.h"

#include "filetools.h"
#include "installedversions.h"
#include "listsignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const qint64 maxListSize = 64 * 1024 * 1024;
const qint64 maxSignatureSize = 1024;

bool isCrashSender(const QString& path)
{
    return QFileInfo(path).fileName().toLower() == QLatin1String("crashsender.exe");
}

// Something stands at the path, a dangling link included.
bool standsThere(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRealFolder(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where an operation on the path would land: the real path of the nearest
// part that exists, followed by the rest as written.
QString resolve(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QString existing = clean;
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest = QLatin1Char('/') + QFileInfo(existing).fileName() + rest;
        existing = QFileInfo(existing).absolutePath();
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty())
        return clean;
    return real == QLatin1String("/") ? rest : real + rest;
}

QString folderOf(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

// The path with its folder resolved and its last name as written (a link
// there is the entry itself): how the signed list names it.
QString listKey(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return QString();
    const QString clean = QDir::cleanPath(path);
    const QString folder = resolve(folderOf(clean));
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
           QFileInfo(clean).fileName();
}

} // namespace

void Installer::install()
{
    _errors.clear();
    _forbidden = false;
    _signedList.clear();
    _permitted = InstalledVersions::Permissions();

    const QStringList refused = refusals();
    if (!refused.isEmpty()) {
        _errors << refused;
        if (clientAcceptable())
            restartClient();
        showErrorMessage(_errors);
        finish();
        return;
    }
    _installReal = QDir::cleanPath(_installFolder) + QLatin1Char('/');

    // The list is read once: the bytes checked are the bytes run.
    const QString listFolder = QFileInfo(QFileInfo(_listPath).absolutePath()).canonicalFilePath();
    QByteArray list;
    QString error;
    if (listFolder.isEmpty() ||
        !SafeFile::readSource(_listPath, {listFolder + QLatin1Char('/')}, maxListSize, &list, &error)) {
        _errors << tr("Could not open file %1\n").arg(_listPath);
        showErrorMessage(_errors);
        finish();
        return;
    }
    _listFolder = listFolder + QLatin1Char('/');
    static const QRegularExpression hex40(QStringLiteral("^[0-9a-fA-F]{40}$"));
    const QString actual =
        QString::fromLatin1(QCryptographicHash::hash(list, QCryptographicHash::Sha1).toHex());
    if (!hex40.match(_digest).hasMatch() || _digest.toLower() != actual) {
        _errors << tr("The update list %1 does not match its digest\n").arg(_listPath);
        restartClient();
        showErrorMessage(_errors);
        finish();
        return;
    }

    // Whoever may start us can write a hand-over list and its digest: what
    // the update may do comes only from the list the repository signed.
    const QString refusedList = checkSignedList(&_signedList, _publicKey);
    if (!refusedList.isEmpty()) {
        _errors << refusedList;
        restartClient();
        showErrorMessage(_errors);
        finish();
        return;
    }
    _permitted = InstalledVersions::permissions(_signedList, _installReal);

    emit updateStatus(tr("Processing update"));
    processEvents();

    const QList<FilesToCopy::Line> lines = FilesToCopy::parse(list);
    const qint64 size = list.size();
    for (const FilesToCopy::Line& line : lines) {
        if (runLine(line))
            emit updateProgress(size > 0 ? int(line.end * 100 / size) : 100);
    }
    emit updateProgress(100);
    processEvents();

    restartClient();
    if (!_errors.isEmpty()) {
        if (_forbidden)
            _errors << tr("Destination directory: %1").arg(_installFolder);
        showErrorMessage(_errors);
    }
    finish();
}

// True when the line came as far as its operation (a progress step).
bool Installer::runLine(const FilesToCopy::Line& line)
{
    const QString& destination = line.destination;
    if (line.skippable && !_errors.isEmpty()) {
        qDebug() << "uupdater:"
                 << "install"
                 << "on error skipped" << line.source << "->" << destination;
        _errors << tr("%1 skipped due to previous errors\n").arg(destination);
        return false;
    }
    if (line.kind == FilesToCopy::Remove && !standsThere(destination))
        return false;

    const QString resolved = QDir::isAbsolutePath(destination) ? resolve(destination) : destination;
    if (!QDir::isAbsolutePath(destination) || !resolved.startsWith(_installReal)) {
        qDebug() << "uupdater:"
                 << "install" << destination << "(" << resolved << ") not in " << _installFolder;
        _errors << tr("Forbidden file operation on %1\n").arg(resolved);
        _forbidden = true;
        return false;
    }

    if (!permitted(line))
        return false;

    if (line.kind == FilesToCopy::Command) {
        emit updateStatus(tr("Executing command:") + QLatin1Char(' ') + QFileInfo(destination).fileName());
        processEvents();
        if (!QFileInfo::exists(destination))
            _errors << tr("Command %1 not found\n").arg(destination);
        else
            runCommand(line);
        return true;
    }

    if (!removeAt(destination, line.kind == FilesToCopy::Remove))
        return true;
    if (line.kind != FilesToCopy::Remove)
        installAt(line);
    return true;
}

QString Installer::checkSignedList(const QByteArray& list, const QByteArray& signature,
                                   const QByteArray& installedList, const QByteArray& publicKey)
{
    if (!ListSignature::verify(list, signature, publicKey))
        return tr("The package list of the update is not signed by the repository\n");
    // The installed list may be missing, carry no serial or be unreadable:
    // the list this installer was released with is the floor all the same.
    const qint64 serial = ListSignature::serial(list);
    if (!ListSignature::serialAcceptable(serial, ListSignature::buildFloor()))
        return tr("The package list of the update is older than the one this installer was built with\n");
    if (!ListSignature::serialAcceptable(serial, ListSignature::serial(installedList)))
        return tr("The package list of the update is older than the installed one\n");
    return QString();
}

QString Installer::checkSignedList(QByteArray* list, const QByteArray& publicKey) const
{
    QByteArray signature;
    QString error;
    if (!SafeFile::readSource(_listFolder + signedListName(), {_listFolder}, maxListSize, list, &error) ||
        !SafeFile::readSource(_listFolder + signedSignatureName(), {_listFolder}, maxSignatureSize,
                              &signature, &error))
        return tr("The package list of the update is not signed by the repository\n");
    // The installed list is ours: written by an earlier run.
    QByteArray installed;
    SafeFile::readSource(_installReal + QStringLiteral("packages.xml"), {_installReal}, maxListSize,
                         &installed, &error);
    const QString refused = checkSignedList(*list, signature, installed, publicKey);
    if (!refused.isEmpty())
        list->clear();
    return refused;
}

// Every line must be one the signed list asks for.
bool Installer::permitted(const FilesToCopy::Line& line)
{
    const QString destination = listKey(line.destination);
    bool ok = false;
    switch (line.kind) {
    case FilesToCopy::Remove:
        ok = _permitted.removals.contains(destination);
        break;
    case FilesToCopy::Command:
        // The signed list names the command, never arguments: any on the
        // line would come from the unsigned hand-over and run as root.
        if (!line.arguments.isEmpty() && _permitted.commands.contains(destination)) {
            _errors << tr("Refused to run %1 with arguments the signed package list does not give\n")
                           .arg(line.destination);
            return false;
        }
        ok = _permitted.commands.contains(destination);
        break;
    case FilesToCopy::Link:
        ok = _permitted.links.value(destination).contains(line.source);
        break;
    case FilesToCopy::Copy: {
        // The installed list itself: its bytes are the signed list's.
        if (destination == _installReal + QStringLiteral("packages.xml"))
            return true;
        const QString source = resolve(QDir::isAbsolutePath(line.source) ? line.source : QString());
        if (SafeFile::isInside(source, _listFolder))
            ok = !_permitted.digests.value(destination).isEmpty();
        else if (SafeFile::isInside(source, _installReal))
            ok = _permitted.copies.value(destination).contains(listKey(line.source));
        else
            return true; // refused as a forbidden source when it is opened
        break;
    }
    }
    if (!ok)
        _errors << tr("%1 is not part of the signed package list\n").arg(line.destination);
    return ok;
}

void Installer::runCommand(const FilesToCopy::Line& line)
{
    const QString& path = line.destination;
    QProcess process;
    // Without arguments: the signed list gives none (see permitted()).
    process.setProgram(path);
    bool failedToStart = false;
    QEventLoop loop;
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
            &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    process.start();
    if (!failedToStart && process.state() != QProcess::NotRunning)
        loop.exec();
    if (failedToStart) {
        // A command that never ran has not done its part of the update.
        _errors << tr("Command %1 could not be started\n").arg(path);
        return;
    }
    QString output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed() +
                     QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    output.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
    if (process.exitStatus() == QProcess::CrashExit) {
        _errors << tr("Command %1 crashed\n").arg(path);
    } else if (process.exitCode() != 0) {
        const QString message = tr("Error in command %1: exit code %2").arg(path).arg(process.exitCode());
        if (output.isEmpty())
            _errors << message + QLatin1Char('\n');
        else
            _errors << message << QStringLiteral("  ") + output + QLatin1Char('\n');
    }
}

// Clears the way for the line. A removal takes what stands there; a copy or
// a link replaces a file in one rename, so only a folder goes first. False
// when the line cannot go on.
bool Installer::removeAt(const QString& destination, bool isRemoval)
{
    const QString name = QFileInfo(destination).fileName();
    if (isRealFolder(destination)) {
        if (isRemoval) {
            emit updateStatus(tr("Removing directory:") + QLatin1Char(' ') + name);
            processEvents();
        }
        if (!removeDirectoryTree(QFileInfo(destination).canonicalFilePath())) {
            _errors << tr("Could not remove folder %1\n").arg(destination);
            return false;
        }
        return true;
    }
    if (!isRemoval || !standsThere(destination))
        return true;
    emit updateStatus(tr("Removing file:") + QLatin1Char(' ') + name);
    processEvents();
    SafeFile::Folder folder;
    QString error;
    bool outside = false;
    if (!folder.openParentOf(destination, _installReal, false, &error, &outside) ||
        !SafeFile::removeEntry(folder, name, &error)) {
        if (outside) {
            _errors << tr("Forbidden file operation on %1\n").arg(error);
            _forbidden = true;
        } else if (!isCrashSender(destination)) {
            _errors << tr("Could not remove file %1: %2\n").arg(destination, error);
        }
        return false;
    }
    return true;
}

void Installer::installAt(const FilesToCopy::Line& line)
{
    const QString destination = QDir::cleanPath(line.destination);
    const QString name = QFileInfo(destination).fileName();
    const bool isLink = line.kind == FilesToCopy::Link;
    const bool isList = !isLink && destination == _installReal + QStringLiteral("packages.xml");

    emit updateStatus(tr("Installing file:") + QLatin1Char(' ') + name);
    processEvents();

    const auto folderNote = [&] {
        return QFileInfo(folderOf(destination)).isDir() ? QString() : QStringLiteral(" (2)");
    };
    const auto failed = [&] {
        if (isLink)
            _errors << tr("Could not link file target %1 to %2").arg(line.source, line.destination) +
                           folderNote() + QLatin1Char('\n');
        else if (!isCrashSender(destination))
            _errors << tr("Could not copy file from %1 to %2").arg(line.source, line.destination) +
                           folderNote() + QLatin1Char('\n');
    };

    SafeFile::Folder folder;
    QString error;
    bool outside = false;
    if (!folder.openParentOf(destination, _installReal, true, &error, &outside)) {
        if (outside) {
            _errors << tr("Forbidden file operation on %1\n").arg(error + QLatin1Char('/') + name);
            _forbidden = true;
        } else {
            failed();
        }
        return;
    }
    if (isLink) {
        if (!SafeFile::writeLink(folder, name, line.source, &error))
            failed();
        return;
    }

    // Sources are the update's own files or files of the installation.
    const QStringList sourceFolders = {_listFolder, _installReal};
    bool mismatch = false;
    bool ok = false;
    if (isList) {
        // The list installed is the one the repository signed, whatever the
        // line names as its source; the installed versions are recorded on
        // the way in, and the update's copies stay as they were.
        int fd = SafeFile::openSource(line.source, sourceFolders, &error, &outside);
        if (fd < 0) {
            if (outside)
                _errors << tr("Forbidden source %1\n").arg(line.source);
            else
                failed();
            return;
        }
        ::close(fd);
        QByteArray data = _signedList;
        QByteArray recorded;
        if (InstalledVersions::setInstalledVersions(data, _installReal, &recorded))
            data = recorded;
        qint64 offset = 0;
        const auto read = [&](char* buffer, qint64 size) -> qint64 {
            const qint64 n = qMin(size, qint64(data.size()) - offset);
            memcpy(buffer, data.constData() + offset, size_t(n));
            offset += n;
            return n;
        };
        ok = SafeFile::writeFile(folder, name, read, 0644, SafeFile::Digests(), &error);
    } else {
        const int fd = SafeFile::openSource(line.source, sourceFolders, &error, &outside);
        if (fd < 0) {
            if (outside)
                _errors << tr("Forbidden source %1\n").arg(line.source);
            else
                failed();
            return;
        }
        ok = SafeFile::copyFile(folder, name, fd, _permitted.digests.value(listKey(destination)), &error,
                                &mismatch);
        ::close(fd);
    }
    if (mismatch)
        _errors << tr("File %1 does not match the package list\n").arg(line.source);
    else if (!ok)
        failed();
}
