/*
 * Holds the player's process-wide settings, the service domain and the accepted music extensions,
 * in one lazily built static. Setters overwrite its fields, reset restores both defaults, and
 * isMusicFile tests a file's suffix against the current extension list.
 */
#include "playerservices.h"

#include <QFileInfo>

namespace {

const char* const kBuiltInDomain = "vantor.local";

QStringList defaultMusicFiles()
{
    return {QStringLiteral("aac"),   QStringLiteral("aiff"), QStringLiteral("au"),  QStringLiteral("cda"),
            QStringLiteral("vtpls"), QStringLiteral("flac"), QStringLiteral("kar"), QStringLiteral("m3u"),
            QStringLiteral("m3u8"),  QStringLiteral("m4a"),  QStringLiteral("mid"), QStringLiteral("midi"),
            QStringLiteral("miz"),   QStringLiteral("mp1"),  QStringLiteral("mp2"), QStringLiteral("mp3"),
            QStringLiteral("ogg"),   QStringLiteral("pls"),  QStringLiteral("rmi"), QStringLiteral("wav"),
            QStringLiteral("wma")};
}

struct Values
{
    QString domain = QLatin1String(kBuiltInDomain);
    QStringList musicFiles = defaultMusicFiles();
};

Values& values()
{
    // Built on the first call; every accessor reads and writes this one instance.
    static Values v;
    return v;
}

} // namespace

QString PlayerServices::serviceDomain()
{
    return values().domain;
}

void PlayerServices::setServiceDomain(const QString& domain)
{
    values().domain = domain;
}

QString PlayerServices::builtInDomain()
{
    return QLatin1String(kBuiltInDomain);
}

QStringList PlayerServices::supportedMusicFiles()
{
    return values().musicFiles;
}

void PlayerServices::setSupportedMusicFiles(const QStringList& extensions)
{
    // Stored as given: isMusicFile compares lower-cased suffixes, so only lower-case entries can
    // match.
    values().musicFiles = extensions;
}

bool PlayerServices::isMusicFile(const QString& fileName)
{
    static const QStringList playlistSuffixes = {QStringLiteral("m3u"), QStringLiteral("m3u8"),
                                                 QStringLiteral("vtpls"), QStringLiteral("pls")};
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // "Song.MP3" yields "mp3", listed, so true; "a.m3u" is false though listed; "README" has an
    // empty suffix, so false.
    return !suffix.isEmpty() && !playlistSuffixes.contains(suffix) && values().musicFiles.contains(suffix);
}

void PlayerServices::reset()
{
    // Also restores the extension list.
    values() = Values();
}
