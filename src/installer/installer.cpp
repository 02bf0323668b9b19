/*
 * Runs one of four jobs chosen from the command line in the constructor: print the version, switch
 * the update channel in the client's base.ini, install or remove browser plug-ins, or run
 * Installer::install for an update. start() dispatches them. The version and channel jobs run at
 * once and return false, while plug-in and update work is deferred by a single-shot timer and
 * returns true, so the caller's event loop has to run for it; finish() then emits finished with
 * the exit code. Paths are compared with the installer's own canonical folder before anything is
 * read, written or started. Errors collect in _errors and are shown in a modal dialog or, when
 * unattended, on stderr.
 */
#include "installer.h"

#include "bprocess.h"
#include "inifile.h"
#include "installationprefix.h"
#include "platform.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString canonicalFolder(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

// Arguments in order are the list path, the digest, the client path and the optional installation
// folder. A leading "--plugmode" makes the rest plug-in commands, and "--version" is accepted only
// as the sole argument.
Installer::Installer(const QStringList& arguments, QObject* parent)
    : QObject(parent), _euid(::geteuid()), _env(QProcessEnvironment::systemEnvironment())
{
    // Set before any mode is chosen, so every mode can compare paths with the installer's own
    // folder.
    setOwnFolder(QCoreApplication::applicationDirPath());
    if (arguments.value(0) == QLatin1String("--plugmode")) {
        _mode = PluginMode;
        _plugCommands = detectPluginCommands(arguments);
        return;
    }
    if (arguments.size() == 1 && arguments.at(0) == QLatin1String("--version")) {
        _version = true;
        return;
    }
    // With fewer than three arguments no paths are stored, and start() then schedules nothing.
    if (arguments.size() < 3)
        return;
    _listPath = arguments.at(0);
    _digest = arguments.at(1);
    _clientPath = QDir::fromNativeSeparators(arguments.at(2));
    // In this mode the second argument carries the channel name, not a digest.
    if (_listPath == QLatin1String("--set-dist")) {
        _setDist = true;
        return;
    }
    if (arguments.size() >= 4 && !arguments.at(3).isEmpty()) {
        _installFolder = QDir::fromNativeSeparators(arguments.at(3));
        // The trailing slash lets relative names be joined directly; for example "/opt/app"
        // becomes "/opt/app/".
        if (!_installFolder.endsWith(QLatin1Char('/')))
            _installFolder += QLatin1Char('/');
    }
}

// The client's title from its base settings; those of a program that is not
// this installation's client are never read (we may run as root).
QString Installer::title() const
{
    const QFileInfo client(_clientPath);
    QString title;
    if (clientAcceptable()) {
        const IniFile::Ini base(client.absolutePath() + QStringLiteral("/base.ini"));
        title = base.getString(QStringLiteral("main"), QStringLiteral("title"));
    }
    // Falls back to the file's base name; for example "/opt/app/bin/client" gives "client".
    return title.isEmpty() ? client.baseName() : title;
}

void Installer::setOwnFolder(const QString& folder)
{
    const QString real = canonicalFolder(folder);
    // The canonical path is empty when the folder does not exist, so the cleaned path given is
    // kept instead.
    _ownFolder = real.isEmpty() ? QDir::cleanPath(folder) : real;
}

void Installer::setIdentity(uid_t effectiveUid, const QProcessEnvironment& environment)
{
    // Replaces the identity captured in the constructor; restartClient and pluginFolders read
    // these values.
    _euid = effectiveUid;
    _env = environment;
}

QList<Installer::PlugCommand> Installer::detectPluginCommands(const QStringList& arguments)
{
    QList<PlugCommand> out;
    int i = 1;
    while (i < arguments.size()) {
        const QString word = arguments.at(i);
        // "--install" takes a source and a destination, and any other word takes one path. For
        // example {"--plugmode","--install","a","b","--remove","c"} gives two commands. A command
        // missing its arguments ends the scan, and nothing after it is read.
        const int count = word == QLatin1String("--install") ? 2 : 1;
        if (i + count >= arguments.size())
            break;
        out << PlugCommand{word, arguments.mid(i + 1, count)};
        i += count + 1;
    }
    return out;
}

bool Installer::start()
{
    if (_version) {
        showVersion();
        // False means nothing was scheduled, so no finished signal follows.
        return false;
    }
    if (_mode == PluginMode) {
        QTimer::singleShot(pluginDelayMs, this, &Installer::doPluginCommands);
        return true;
    }
    if (_setDist) {
        switchChannel();
        return false;
    }
    // Without a list or a client path there is no update to schedule.
    if (_listPath.isEmpty() || _clientPath.isEmpty())
        return false;
    QTimer::singleShot(updateDelayMs, this, &Installer::install);
    return true;
}

void Installer::showVersion()
{
    const QString text = tr("Updater version: ") + version();
    if (_unattended) {
        std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
        return;
    }
    QMessageBox::information(nullptr, tr("Updater"), text, QMessageBox::Ok);
}

void Installer::processEvents()
{
    QCoreApplication::processEvents();
}

void Installer::finish()
{
    emit finished(_exitCode);
}

// ------------------------------------------------------------------ checks

bool Installer::channelAcceptable(const QString& channel)
{
    // The channel becomes a segment of the repository's address.
    static const QRegularExpression re(QStringLiteral("^[a-z0-9._-]{1,32}$"));
    // For example "beta-2" is accepted, while "Beta", "../x", an empty name or a name longer than
    // 32 characters is refused.
    return re.match(channel).hasMatch();
}

// The client is the program of the third argument: an executable beside
// the installer, which it shares its folder with.
bool Installer::clientAcceptable() const
{
    const QFileInfo client(_clientPath);
    // A relative path or a path that is itself a link is refused before it is resolved.
    if (!client.isAbsolute() || client.isSymLink())
        return false;
    const QFileInfo real(client.canonicalFilePath());
    return real.isFile() && real.isExecutable() && real.absolutePath() == _ownFolder;
}

QStringList Installer::refusals() const
{
    QStringList out;
    const QString folder = _installFolder;
    // cleanPath drops the trailing slash the constructor added, so the comparisons below work
    // against canonical paths.
    const QString clean = QDir::cleanPath(folder);
    // Only the first failing folder test is reported, while the client test below is independent,
    // so there are at most two refusals.
    if (folder.isEmpty())
        out << tr("Refused update: no installation folder given\n");
    else if (!QDir::isAbsolutePath(folder))
        out << tr("Refused update: the installation folder %1 is not an absolute path\n").arg(folder);
    else if (InstallationPrefix::isPackageManagers(InstallationPrefix::of(clean)))
        out << tr("Refused update: the installation folder %1 is a system folder\n").arg(folder);
    else if (canonicalFolder(clean) != clean)
        out << tr("Refused update: the installation folder %1 is a link or missing\n").arg(folder);
    else if (clean != canonicalFolder(_ownFolder + QStringLiteral("/..")))
        out << tr("Refused update: the installation folder %1 is not the one of this installer\n")
                   .arg(folder);
    if (!clientAcceptable())
        out << tr("Refused update: %1 is not the client program of this installation\n").arg(_clientPath);
    return out;
}

// ----------------------------------------------------------- client start

void Installer::restartClient()
{
    // A channel switch restarts the client without arguments; after an update the argument tells
    // whether any error was recorded so far.
    const QStringList arguments = _setDist
                                      ? QStringList()
                                      : QStringList{_errors.isEmpty() ? QStringLiteral("--update=success")
                                                                      : QStringLiteral("--update=failed")};
    // As root the client must run as the user who asked for the update; with
    // nobody named it would run as root.
    if (_euid == 0 && _env.value(QStringLiteral("PKEXEC_UID")).isEmpty() &&
        _env.value(QStringLiteral("SUDO_UID")).isEmpty()) {
        _errors << tr("Could not start process %1: no desktop user to start it as\n").arg(_clientPath);
        return;
    }
    const int result = BProcess::runAsDesktopUser(_clientPath, BProcess::ExtraData(0, arguments));
    // Any result other than Started is reported by its number.
    if (result != BProcess::Started)
        _errors << tr("Could not start process %1 (error %2)\n").arg(_clientPath).arg(result);
}

// --------------------------------------------------------- channel switch

void Installer::switchChannel()
{
    const QString channel = _digest;
    const QFileInfo client(_clientPath);
    const QString base = client.absolutePath() + QStringLiteral("/base.ini");
    // The same check as an update's: we may run as root, and we start it.
    if (!clientAcceptable()) {
        _errors << tr("Refused update: %1 is not the client program of this installation\n").arg(_clientPath);
        // A refused client means base.ini is neither read nor written and the client is not
        // started.
        showErrorMessage(_errors);
        return;
    }
    if (!channelAcceptable(channel)) {
        _errors << tr("Refused update channel %1\n").arg(channel);
    } else {
        // Only base.ini itself is tested for being a link; its folder was vouched for by
        // clientAcceptable.
        if (QFileInfo(base).isSymLink()) {
            _errors << tr("Refused to write %1: it is a link\n").arg(base);
        } else {
            // Only [repository] changes. [main] and its salted signature are
            // written back as they were read: that signature only tells an
            // edited file from a shipped one (anyone can compute it, the salt
            // being in every copy of the program), it protects nothing.
            IniFile::Ini ini(base);
            // Every user of the program reads it: it keeps its mode.
            ini.setOwnerOnly(false);
            ini.set(QStringLiteral("repository"), QStringLiteral("dist"), channel);
            if (!ini.forceWrite())
                _errors << tr("Could not write %1\n").arg(base);
        }
    }
    // The client is restarted even when the channel was refused or the write failed; a failed
    // restart adds to the same error list shown next.
    restartClient();
    showErrorMessage(_errors);
}

// --------------------------------------------------------------- plug-ins

QString Installer::pluginFolder() const
{
    // Empty when the folder does not exist, and then every install command is refused.
    return canonicalFolder(_ownFolder + QStringLiteral("/gmplugins/integration"));
}

QStringList Installer::pluginFolders() const
{
    if (_pluginFoldersSet)
        return _pluginFolders;
    // Running as root (effective uid 0) passes an empty home instead of root's own.
    return Platform::browserPluginFolders(_euid == 0 ? QString() : QDir::homePath());
}

namespace {

// A plug-in of ours into one of the known plug-in folders; the path holds no
// link anywhere, the file itself included.
bool pluginDestinationAcceptable(const QString& path, const QStringList& names, const QStringList& folders)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo fi(clean);
    // The file name has to be one of our plug-ins' names and its parent one of the known folders;
    // both compare cleaned paths.
    if (!names.contains(fi.fileName()) || !folders.contains(fi.absolutePath()))
        return false;
    // Walks from the path itself up to "/", so a link anywhere along the way is refused.
    for (QString p = clean; p != QLatin1String("/"); p = QFileInfo(p).absolutePath()) {
        if (QFileInfo(p).isSymLink())
            return false;
    }
    return true;
}

} // namespace

void Installer::doPluginCommands()
{
    QStringList errors;
    const QString plugins = pluginFolder();
    const QStringList names = plugins.isEmpty()
                                  ? QStringList()
                                  : QDir(plugins).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    QStringList folders;
    for (const QString& f : pluginFolders())
        folders << QDir::cleanPath(f);
    for (const PlugCommand& c : qAsConst(_plugCommands)) {
        if (c.command == QLatin1String("--install")) {
            const QString source = c.arguments.value(0);
            const QString destination = c.arguments.value(1);
            // A relative source is resolved against the installer's own folder before it is
            // cleaned.
            const QString sourcePath = QDir::cleanPath(QDir(_ownFolder).absoluteFilePath(source));
            const QFileInfo src(sourcePath);
            // The source has to sit directly in the canonical plug-in folder under one of the
            // listed names, and must not be a link.
            if (plugins.isEmpty() || src.isSymLink() || src.absolutePath() != plugins ||
                !names.contains(src.fileName()) ||
                !pluginDestinationAcceptable(destination, names, folders)) {
                errors << tr("Refused to install plugin %1 to %2").arg(source, destination);
                continue;
            }
            const QString target = QDir::cleanPath(destination);
            const QString folder = QFileInfo(target).absolutePath();
            // A browser's folder that is missing is the browser's to make:
            // root makes no folder outside the installation.
            if (_euid != 0 && !QFileInfo(folder).isDir())
                QDir().mkpath(folder);
            QString error;
            SafeFile::Folder dir;
            const int fd = SafeFile::openSource(sourcePath, {plugins + QLatin1Char('/')}, &error);
            // Each step runs only after the previous one succeeded; comparing realPath with folder
            // ensures the opened parent is the folder that was checked.
            bool ok = fd >= 0 && QFileInfo(folder).isDir() &&
                      dir.openParentOf(target, folder + QLatin1Char('/'), false, &error) &&
                      dir.realPath() == folder &&
                      SafeFile::copyFile(dir, QFileInfo(target).fileName(), fd, SafeFile::Digests(), &error);
            if (fd >= 0)
                ::close(fd);
            if (!ok)
                errors << tr("Could not copy plugin %1 to %2").arg(source, destination);
        } else {
            // Any word other than "--install" is treated as a removal of the one path given.
            const QString path = c.arguments.value(0);
            const QString target = QDir::cleanPath(path);
            const QString folder = QFileInfo(target).absolutePath();
            // The same test as for installs, so only files named like one of our plug-ins can be
            // removed.
            if (!pluginDestinationAcceptable(path, names, folders)) {
                errors << tr("Refused to remove plugin %1").arg(path);
                continue;
            }
            QString error;
            SafeFile::Folder dir;
            const bool ok = dir.openParentOf(target, folder + QLatin1Char('/'), false, &error) &&
                            dir.realPath() == folder &&
                            SafeFile::removeEntry(dir, QFileInfo(target).fileName(), &error);
            if (!ok)
                errors << tr("Could not remove plugin %1").arg(path);
        }
    }
    // Replaces _errors rather than adding to it.
    _errors = errors;
    showErrorMessage(errors);
    // Emits finished with the exit code, which showErrorMessage sets to 1 only when unattended and
    // errors exist.
    finish();
}

// ------------------------------------------------------- toolkit plug-ins

bool Installer::onlyRootCanWrite(const QString& folder)
{
    // A folder that does not resolve counts as writable by others.
    const QString real = canonicalFolder(folder);
    if (real.isEmpty())
        return false;
    bool first = true;
    for (QString p = real;; p = QFileInfo(p).absolutePath()) {
        struct stat st;
        // Every folder from the real path up to "/" has to be owned by root; lstat does not follow
        // links, and the canonical path holds none.
        if (::lstat(QFile::encodeName(p).constData(), &st) != 0 || st.st_uid != 0)
            return false;
        // A sticky folder above (such as /tmp) lets nobody replace root's entries.
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // Group or world write access is refused on the folder itself and on any ancestor without
        // the sticky bit; for example a parent with mode 1777 passes, one with mode 0777 does not.
        if (othersWrite && (first || !(st.st_mode & S_ISVTX)))
            return false;
        first = false;
        if (p == QLatin1String("/"))
            return true;
    }
}

QStringList Installer::pluginFolders(const QStringList& current, const QString& ownFolder, bool asRoot)
{
    QStringList out;
    const QStringList candidates =
        QStringList{QDir::cleanPath(ownFolder + QStringLiteral("/../PlugIns"))} + current;
    for (const QString& p : candidates) {
        const QString real = canonicalFolder(p);
        if (real.isEmpty() || !QFileInfo(real).isDir() || out.contains(real))
            continue;
        // As root, only folders that nobody but root can write are kept.
        if (asRoot && !onlyRootCanWrite(real))
            continue;
        out << real;
    }
    return out;
}

// ----------------------------------------------------------------- dialogs

QProgressDialog* Installer::createProgressDialog() const
{
    auto* dialog = new QProgressDialog;
    dialog->setWindowTitle(title() + QStringLiteral(" - ") + tr("update"));
    dialog->setLabelText(tr("Preparing update"));
    // Values arrive as percentages through updateProgress.
    dialog->setRange(0, 100);
    // Nothing can stop an installation half-way in a sound state.
    dialog->setCancelButton(nullptr);
    dialog->setAutoClose(false);
    // Without auto-close and auto-reset the dialog stays at 100 instead of hiding or rewinding.
    dialog->setAutoReset(false);
    dialog->setMinimumWidth(360);
    // The dialog follows these signals; it has no parent, so the caller owns it.
    connect(this, &Installer::updateProgress, dialog, &QProgressDialog::setValue);
    connect(this, &Installer::updateStatus, dialog, &QProgressDialog::setLabelText);
    return dialog;
}

QDialog* Installer::createErrorDialog(const QStringList& errors) const
{
    const bool plugins = _mode == PluginMode;
    // Parentless; showErrorMessage deletes it after exec returns.
    auto* dialog = new QDialog;
    dialog->setModal(true);
    dialog->setWindowTitle(plugins ? tr("Plugin installer error!")
                                   : title() + QStringLiteral(" - ") + tr("Update error!"));
    // Room for a path on one line before the list wraps.
    dialog->setMinimumWidth(520);
    auto* grid = new QGridLayout(dialog);
    grid->setVerticalSpacing(16);

    auto* icon = new QLabel(dialog);
    icon->setObjectName(QStringLiteral("icon"));
    const QIcon critical = dialog->style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, dialog);
    icon->setPixmap(critical.pixmap(QSize(64, 64)));
    // The icon spans the three text rows in the left column.
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignLeft | Qt::AlignTop);

    auto* heading = new QLabel(
        tr("The following error(s) occurred during the process", "installer errors", errors.size()) +
            QLatin1Char(':'),
        dialog);
    heading->setObjectName(QStringLiteral("heading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    grid->addWidget(heading, 0, 1);

    auto* list = new QLabel(errors.join(QLatin1Char('\n')));
    list->setObjectName(QStringLiteral("errors"));
    list->setWordWrap(true);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                  Qt::LinksAccessibleByMouse);
    // Links in error texts open in the system's default handler.
    list->setOpenExternalLinks(true);
    list->setMargin(4);
    list->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    grid->addWidget(scroll, 1, 1);

    auto* hint =
        new QLabel(plugins ? tr("Such errors can typically be avoided by closing the appropriate "
                                "browser prior to plugin installation/uninstallation.")
                           : tr("In many cases, logging with administrator rights solves the problem."),
                   dialog);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);
    grid->addWidget(hint, 2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    buttons->setCenterButtons(
        dialog->style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, dialog));
    // The box has only OK, and any click accepts the dialog.
    connect(buttons, &QDialogButtonBox::clicked, dialog, &QDialog::accept);
    grid->addWidget(buttons, 3, 0, 1, 2);
    return dialog;
}

void Installer::showErrorMessage(const QStringList& errors)
{
    // With no errors nothing is shown and the exit code is left as it is.
    if (errors.isEmpty())
        return;
    if (_unattended) {
        // An unattended run reports failure through the exit code, since no dialog is shown.
        _exitCode = 1;
        // Nobody could answer the box: the errors go where a caller reads them.
        for (const QString& e : errors)
            std::fprintf(stderr, "installer: %s\n", e.trimmed().toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    QDialog* dialog = createErrorDialog(errors);
    // exec blocks until OK is clicked, so the dialog can be deleted right after.
    dialog->exec();
    delete dialog;
}
