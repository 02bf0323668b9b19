/*
 * Finds, checks, loads and shuts down the browser-integration libraries. load resolves the folder
 * and checks it and each "*.gmp" in it for ownership and write rights. For each accepted library
 * it then resolves both entry points, asks for the build, takes the plug-in object, hands it the
 * three module windows and calls init, dropping the library at the first step that fails. The
 * accepted library is stored in the plug-in object, which is how unload later finds what to unload
 * after deinit.
 */
#include "browserplugins.h"

#include "bdebug.h"
#include "browserplugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <sys/stat.h>
#include <unistd.h>

namespace BrowserPlugins {

namespace {

// Owned by us or by root, and writable by nobody else.
bool onlyOwnerWrites(const QString& path)
{
    // stat follows links, so the target's owner and mode are what is checked; a path that cannot
    // be stat-ed counts as refused.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Unloads and deletes the library; no object or function taken from it may be used afterwards.
void drop(QLibrary* library)
{
    library->unload();
    delete library;
}

} // namespace

QString defaultFolder()
{
    QString program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    if (program.isEmpty())
        program = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    return QDir::cleanPath(program + QStringLiteral("/gmplugins/integration"));
}

bool isTrustedFolder(const QString& folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    // A missing folder has an empty canonical path and is refused.
    if (real.isEmpty() || !QFileInfo(real).isDir())
        return false;
    // The folder above could swap the whole folder.
    return onlyOwnerWrites(real) && onlyOwnerWrites(QFileInfo(real).absolutePath());
}

bool isTrustedFile(const QString& filePath, const QString& realFolder)
{
    const QFileInfo info(filePath);
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile())
        return false;
    // Comparing resolved paths refuses a link that leads to a file in another folder.
    if (QFileInfo(real).absolutePath() != realFolder)
        return false;
    return onlyOwnerWrites(real);
}

QList<Plugin*> load(const QString& folder, QObject* downloader, QObject* uploader, QObject* player)
{
    QList<Plugin*> plugins;
    if (!QDir::isAbsolutePath(folder) || !isTrustedFolder(folder)) {
        // A missing folder stays silent; only a folder that exists but is refused is logged.
        if (QFileInfo::exists(folder)) {
            bDebug(3) << "BrowserPlugins: folder refused" << folder;
        }
        return plugins;
    }
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QDir dir(realFolder);
    const QStringList names =
        dir.entryList({QStringLiteral("*.gmp")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (!isTrustedFile(path, realFolder)) {
            bDebug(3) << "BrowserPlugins: refused" << path;
            continue;
        }
        auto* library = new QLibrary(path);
        if (!library->load()) {
            bDebug(3) << "BrowserPlugins:" << library->errorString();
            delete library;
            continue;
        }
        auto build = reinterpret_cast<BrowserPluginBuildFunction>(library->resolve("glemt_plugin_qt_build"));
        auto handle = reinterpret_cast<BrowserPluginHandleFunction>(library->resolve("glemt_plugin_handle"));
        if (!build || !handle) {
            drop(library);
            continue;
        }
        const char* answer = build();
        if (!answer || QLatin1String(answer) != QLatin1String("release")) {
            drop(library);
            continue;
        }
        Plugin* plugin = handle();
        if (!plugin) {
            drop(library);
            continue;
        }
        // The windows are set before init, so the plug-in can already use them inside init.
        plugin->downloader = downloader;
        plugin->uploader = uploader;
        plugin->player = player;
        if (!plugin->init()) {
            drop(library);
            continue;
        }
        // Set only after init succeeded, so every plug-in returned carries the library that unload
        // drops.
        plugin->library = library;
        plugins.append(plugin);
        bDebug(6) << "BrowserPlugins: loaded" << path;
    }
    return plugins;
}

void unload(QList<Plugin*>* plugins)
{
    // The caller's list is emptied before any deinit runs; the copy is what gets torn down.
    const QList<Plugin*> list = *plugins;
    plugins->clear();
    for (Plugin* plugin : list) {
        if (!plugin->deinit())
            qWarning() << "Plugin unload failed!";
        // The object belongs to the library: nothing of it is used after this.
        QLibrary* library = plugin->library;
        if (library)
            drop(library);
    }
}

} // namespace BrowserPlugins
