#pragma once

#include <QString>

// Where an installation belongs, as the client and the installer both see
// it. The program lies in <prefix>/lib/vantorkiv, so the installation folder
// (the one above the program's) is <prefix>/lib; a build tree keeps
// share/vantorkiv beside the program's folder instead.
namespace InstallationPrefix {

// The prefix: the folder that holds share/vantorkiv.
QString of(const QString& installation);

// True for the prefixes the system's package manager owns ("/", "/usr",
// "/usr/local"): an installation there is never updated by the client.
bool isPackageManagers(const QString& prefix);

} // namespace InstallationPrefix
