#pragma once

#include <QList>
#include <QString>

class Plugin;
class QObject;

// Loading and unloading the browser-integration plug-in libraries.
//
// Libraries load only from the program's own folder: a library runs with
// the user's rights inside the client, so one that someone else could have
// put there or changed is skipped. That is a file or folder that another
// user (or group) may write, or an entry that leads out of the folder.
namespace BrowserPlugins {

// "gmplugins/integration" inside the absolute, resolved program folder.
QString defaultFolder();

// True when the file may be loaded from the folder (a resolved absolute
// path): it lies there after every link is followed, and neither it nor
// the folder can be changed by another user.
bool isTrustedFile(const QString& filePath, const QString& realFolder);
// True when the folder exists and only its owner (we or root) can change it.
bool isTrustedFolder(const QString& folder);

// Loads every acceptable "*.gmp" of the folder in name order (ignoring
// case): a library must export both entry points, answer "release" and
// accept init() after it was handed the module windows. Every other library
// is unloaded again. The plug-ins in load order.
QList<Plugin*> load(const QString& folder, QObject* downloader, QObject* uploader, QObject* player);

// De-initialises every plug-in, in order, and unloads its library; the list
// is empty afterwards.
void unload(QList<Plugin*>* plugins);

} // namespace BrowserPlugins
