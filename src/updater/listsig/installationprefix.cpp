/*
 * Finds the prefix an installation folder belongs to and tells whether a prefix is one the
 * system's package manager holds. `of` returns the cleaned folder when it holds share/vantorkiv.
 * Otherwise it returns the folder's parent when the parent holds it or the folder's name starts
 * with "lib". Failing both, it returns the folder itself.
 */
#include "installationprefix.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace InstallationPrefix {

QString of(const QString& installation)
{
    const QString folder = QDir::cleanPath(installation);
    const QString share = QStringLiteral("/share/vantorkiv");
    if (QFileInfo::exists(folder + share))
        return folder;
    // For example, "/usr/lib" without its own share/vantorkiv gives "/usr" because of its "lib"
    // name.
    const QString parent = QFileInfo(folder).absolutePath();
    // lib, lib64, lib/<triplet>'s parent: the usual places of programs'
    // private folders.
    if (QFileInfo::exists(parent + share) || QFileInfo(folder).fileName().startsWith(QLatin1String("lib")))
        return parent;
    return folder;
}

bool isPackageManagers(const QString& prefix)
{
    static const QStringList owned = {QStringLiteral("/"), QStringLiteral("/usr"),
                                      QStringLiteral("/usr/local")};
    // Cleaning first lets "/usr/" or "/usr/local/." match as well.
    return owned.contains(QDir::cleanPath(prefix));
}

} // namespace InstallationPrefix
