#pragma once

#include <QString>
#include <QStringList>

// What the player takes from the application above it: the service domain of
// the base settings and the list of file extensions it accepts as music. The
// shell fills it at start-up, before any playlist is read; tests set their own
// values. Until then it answers the program's built-in domain and its fixed
// extension list.
class PlayerServices
{
public:
    // The service domain that the running application uses (base settings
    // [main] "domain").
    static QString serviceDomain();
    static void setServiceDomain(const QString& domain);

    // The service's own domain, the code default of that setting.
    static QString builtInDomain();

    // Bare, lower-case extensions without a dot, in the shell's order.
    static QStringList supportedMusicFiles();
    static void setSupportedMusicFiles(const QStringList& extensions);

    // True when the file name's suffix is an accepted extension that names
    // music rather than a playlist.
    static bool isMusicFile(const QString& fileName);

    // Back to the built-in answers.
    static void reset();
};
