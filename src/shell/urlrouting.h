#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <Qt>

// Where URLs from outside go: local files to the uploader, the service's
// single-file and folder links to the player, other service links and web
// links to the downloader. Drops are held to a stricter rule than routing.
namespace UrlRouting {

struct Routes
{
    QList<QUrl> upload;
    QList<QUrl> download;
    QList<QUrl> player;
    // Links of a scheme the client does not handle ("https" among them).
    QList<QUrl> dropped;
};

// Sorts by scheme, keeping the input order within each list: "file" to the
// uploader, "vantor" with host "file" or "folder" to the player, any other
// "vantor" link to the downloader, "http" to the downloader while the
// protocol object exists; everything else ("https" included) is dropped.
Routes sort(const QList<QUrl>& urls, bool protocolExists);

// Whether a host is the service's web host or one of its subdomains.
bool isServiceHost(const QString& host, const QString& webHost);

// The drop action for dragged URLs: CopyAction when every URL is a local
// file, a vantor link or an "http" link of the service's web host (while
// the protocol object exists); IgnoreAction as soon as one is not, and for
// no URLs at all.
Qt::DropAction dropAction(const QList<QUrl>& urls, bool protocolExists, const QString& webHost);

// The query item through which a download goes silently into a folder.
QString silenceDownloadPathKey();

// The URL without any "silenceDownloadPath" item (however it is spelled or
// encoded), the rest of its query untouched. Links from outside (a web page,
// a drop) must not choose a local folder and skip the agreement.
QUrl withoutSilenceDownloadPath(const QUrl& url);
// The URL with exactly one "silenceDownloadPath" item holding the folder
// (read back with QUrlQuery::queryItemValue(key, QUrl::FullyDecoded)).
QUrl withSilenceDownloadPath(const QUrl& url, const QString& folder);
// What a drop hands on: every URL without a silent destination.
QList<QUrl> fromOutside(const QList<QUrl>& urls);

} // namespace UrlRouting
