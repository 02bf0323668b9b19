/*
 * Classifies URLs by scheme and host for drops and launches, and edits the query item that carries
 * a silent download folder. sort routes a list into upload, player, download and dropped, while
 * dropAction accepts a drop only if every URL is of an accepted kind.
 */
#include "urlrouting.h"

#include <QStringList>

namespace UrlRouting {

Routes sort(const QList<QUrl>& urls, bool protocolExists)
{
    Routes r;
    for (const QUrl& url : urls) {
        const QString scheme = url.scheme();
        // Local files are uploaded; "vantor" URLs with host "file" or "folder" go to the player,
        // and any other host to download.
        if (scheme == QLatin1String("file")) {
            r.upload << url;
        } else if (scheme == QLatin1String("vantor")) {
            const QString host = url.host();
            if (host == QLatin1String("file") || host == QLatin1String("folder"))
                r.player << url;
            else
                r.download << url;
        } else if (scheme == QLatin1String("http") && protocolExists) {
            r.download << url;
        } else if (!scheme.isEmpty() && scheme != QLatin1String("http")) {
            r.dropped << url;
        }
    }
    return r;
}

bool isServiceHost(const QString& host, const QString& webHost)
{
    // Without a web host nothing is the service's (and "" must not match "").
    if (webHost.isEmpty() || host.isEmpty())
        return false;
    // "cdn.host.test" matches the web host "host.test", but "myhost.test" doesn't, since a dot
    // must come before it.
    return host == webHost || host.endsWith(QLatin1Char('.') + webHost);
}

Qt::DropAction dropAction(const QList<QUrl>& urls, bool protocolExists, const QString& webHost)
{
    // An empty drop, or one with any URL outside the accepted kinds, is refused as a whole.
    if (urls.isEmpty())
        return Qt::IgnoreAction;
    for (const QUrl& url : urls) {
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("file") || scheme == QLatin1String("vantor"))
            continue;
        if (scheme == QLatin1String("http") && protocolExists && isServiceHost(url.host(), webHost))
            continue;
        return Qt::IgnoreAction;
    }
    return Qt::CopyAction;
}

QString silenceDownloadPathKey()
{
    return QStringLiteral("silenceDownloadPath");
}

QUrl withoutSilenceDownloadPath(const QUrl& url)
{
    if (!url.hasQuery())
        return url;
    // Work on the encoded query so that every other item keeps its exact
    // spelling; a key counts whatever its encoding or letter case.
    const QString query = url.query(QUrl::FullyEncoded);
    const QStringList parts = query.split(QLatin1Char('&'));
    QStringList kept;
    for (const QString& part : parts) {
        // Each key is decoded before comparing, while kept items are copied as they were.
        const QString key = QUrl::fromPercentEncoding(part.section(QLatin1Char('='), 0, 0).toLatin1());
        if (key.compare(silenceDownloadPathKey(), Qt::CaseInsensitive) != 0)
            kept << part;
    }
    // When nothing was removed, the URL comes back untouched rather than re-encoded.
    if (kept.size() == parts.size())
        return url;
    QUrl out = url;
    if (kept.isEmpty())
        out.setQuery(QString());
    else
        out.setQuery(kept.join(QLatin1Char('&')));
    return out;
}

QUrl withSilenceDownloadPath(const QUrl& url, const QString& folder)
{
    // Removing first leaves exactly one such item, appended last with the folder percent-encoded.
    QUrl out = withoutSilenceDownloadPath(url);
    const QString item =
        silenceDownloadPathKey() + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(folder));
    const QString query = out.query(QUrl::FullyEncoded);
    out.setQuery(query.isEmpty() ? item : query + QLatin1Char('&') + item);
    return out;
}

QList<QUrl> fromOutside(const QList<QUrl>& urls)
{
    QList<QUrl> out;
    out.reserve(urls.size());
    // Every incoming URL loses the item, so any folder must be set again through
    // withSilenceDownloadPath.
    for (const QUrl& url : urls)
        out << withoutSilenceDownloadPath(url);
    return out;
}

} // namespace UrlRouting
