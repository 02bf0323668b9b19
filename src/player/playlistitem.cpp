/*
 * Implements the playlist entry as a handle to one shared record: the record is created by init()
 * on the first setter call, so a default item owns nothing and every getter then returns a fixed
 * default. setUrl sorts an address into a local, service or other web item. For a service address
 * it also reads the file ids and an extension out of the query and stores the address under the
 * real service domain. noDomainUrl and noDomainUrlText turn it back into the placeholder form for
 * writing to playlist files.
 */
#include "playlistitem.h"

#include "playerservices.h"

#include <QSharedData>
#include <QUrlQuery>

namespace {

// Host names of the service's music host begin with this label.
const char* const kMusicHostLabel = "music";

// Reads the fully decoded value of key as a base-10 integer; a missing key yields an empty string,
// so ok becomes false and the result is 0.
qint64 queryNumber(const QUrlQuery& query, const char* key, bool* ok)
{
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).toLongLong(ok, 10);
}

} // namespace

const char* const PlaylistItem::placeholderHost = "ZEK_DOMAIN_HOST";

// The record behind every copy of one item; its defaults (unknown state, idle, invalid type,
// negative length and ids) are what a freshly created item reports.
class PlaylistItemPrivate : public QSharedData
{
public:
    int state = PlaylistItem::UnknownState;
    int playerState = PlaylistItem::PlayerIdle;
    int type = PlaylistItem::InvalidType;
    QUrl url;
    QString localPath;
    QString display;
    qint64 length = -1;
    qint64 fileId = -1;
    // Reset to -1 by setFileId whenever the file id actually changes.
    qint64 fileRealId = -1;
    QString metaArtist;
    QString metaTitle;
    // Per-role values handed out by the model; setUrl manages the ExtensionRole entry itself.
    QHash<int, QVariant> data;
    bool canPurchase = false;
};

PlaylistItem::PlaylistItem() = default;
PlaylistItem::PlaylistItem(const PlaylistItem& other) = default;
PlaylistItem::~PlaylistItem() = default;

PlaylistItem& PlaylistItem::operator=(const PlaylistItem& other)
{
    // Rebinds to the other record instead of copying its values, so afterwards both handles read
    // and write one state.
    d = other.d;
    return *this;
}

bool PlaylistItem::operator==(const PlaylistItem& other) const
{
    // An item without a record is never equal to anything, not even to itself.
    return d && d == other.d;
}

bool PlaylistItem::isValid() const
{
    // A fresh item stays invalid until a setter creates its record and setUrl gives it a type.
    return d && d->type != InvalidType;
}

void PlaylistItem::init()
{
    // Only setters create the record, so reading a default item allocates nothing.
    if (!d)
        d = new PlaylistItemPrivate;
}

PlaylistItem::Type PlaylistItem::type() const
{
    return d ? Type(d->type) : InvalidType;
}

PlaylistItem::State PlaylistItem::state() const
{
    return d ? State(d->state) : UnknownState;
}

PlaylistItem::PlayerState PlaylistItem::playerState() const
{
    return d ? PlayerState(d->playerState) : PlayerIdle;
}

qint64 PlaylistItem::length() const
{
    return d ? d->length : -1;
}

qint64 PlaylistItem::fileId() const
{
    return d ? d->fileId : -1;
}

qint64 PlaylistItem::fileRealId() const
{
    return d ? d->fileRealId : -1;
}

QString PlaylistItem::localPath() const
{
    return d ? d->localPath : QString();
}

QString PlaylistItem::display() const
{
    return d ? d->display : QString();
}

QString PlaylistItem::metaArtist() const
{
    return d ? d->metaArtist : QString();
}

QString PlaylistItem::metaTitle() const
{
    return d ? d->metaTitle : QString();
}

QUrl PlaylistItem::url() const
{
    return d ? d->url : QUrl();
}

void PlaylistItem::setState(State state)
{
    init();
    d->state = state;
}

void PlaylistItem::setPlayerState(PlayerState state)
{
    init();
    d->playerState = state;
}

void PlaylistItem::setLength(qint64 length)
{
    init();
    d->length = length;
}

void PlaylistItem::setLocalPath(const QString& path)
{
    init();
    d->localPath = path;
}

void PlaylistItem::setDisplay(const QString& display)
{
    init();
    d->display = display;
}

void PlaylistItem::setMetaTitle(const QString& title)
{
    init();
    d->metaTitle = title;
}

void PlaylistItem::setMetaArtist(const QString& artist)
{
    init();
    d->metaArtist = artist;
}

void PlaylistItem::setFileId(qint64 id)
{
    init();
    // Setting the same id again keeps the real id; changing it, e.g. from 5 to 7, drops the real
    // id to -1.
    if (d->fileId == id)
        return;
    d->fileId = id;
    d->fileRealId = -1;
}

void PlaylistItem::setFileRealId(qint64 id)
{
    init();
    d->fileRealId = id;
}

bool PlaylistItem::isServiceHost(const QString& host)
{
    // The URL class keeps host names in lower case, so the placeholder is
    // compared without case as well.
    if (host.compare(QLatin1String(placeholderHost), Qt::CaseInsensitive) == 0)
        return true;
    // The domain itself or a name under it: "xvantor.example" is someone
    // else's host and never gets the service's treatment.
    const auto within = [&host](const QString& domain) {
        // An empty domain never matches.
        if (domain.isEmpty())
            return false;
        if (host.compare(domain, Qt::CaseInsensitive) == 0)
            return true;
        // A longer host must end in the domain with a dot just before it, e.g. "a.svc.example" is
        // within "svc.example".
        return host.size() > domain.size() && host.endsWith(domain, Qt::CaseInsensitive) &&
               host.at(host.size() - domain.size() - 1) == QLatin1Char('.');
    };
    return within(PlayerServices::serviceDomain()) || within(PlayerServices::builtInDomain());
}

void PlaylistItem::setUrl(const QUrl& url)
{
    // An address that does not parse, or a path no file can have, is no
    // address at all.
    if (url.scheme().isEmpty() || !url.isValid() ||
        (url.isLocalFile() && url.toLocalFile().contains(QChar(0))))
        return;
    init();
    // Setting the same address again keeps the extension, ids and type as they are.
    if (url == d->url)
        return;

    // The old extension goes first, so a local or web address never inherits one from a former
    // service address.
    d->data.remove(ExtensionRole);
    // A state set earlier is kept; only an item with no known state starts as Ok.
    if (d->state == UnknownState)
        d->state = OkState;

    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        d->type = LocalType;
        d->url = url;
        return;
    }
    // Only plain http to a service host makes a service item; https or any other scheme to that
    // host is a web item.
    if (scheme != QLatin1String("http") || !isServiceHost(url.host())) {
        d->type = WebType;
        d->url = url;
        return;
    }

    d->type = DrommelType;
    QUrl stored = url;
    // The real domain is stored; the placeholder appears again only through noDomainUrl.
    if (url.host().compare(QLatin1String(placeholderHost), Qt::CaseInsensitive) == 0)
        stored.setHost(PlayerServices::serviceDomain());

    const QUrlQuery query(url);
    bool ok = false;
    // Hosts starting with the music label carry the file id in "id"; other service hosts carry it
    // in "vid" and the real file id in "id".
    if (url.host().startsWith(QLatin1String(kMusicHostLabel), Qt::CaseInsensitive)) {
        d->fileId = queryNumber(query, "id", &ok);
    } else {
        d->fileId = queryNumber(query, "vid", &ok);
        d->fileRealId = queryNumber(query, "id", &ok);
    }
    // A service address without a numeric id turns the item invalid and clears its data; the
    // address it held before stays.
    if (!ok) {
        d->data.clear();
        d->type = InvalidType;
        d->state = UnknownState;
        return;
    }

    // E.g. ext ".ogg" gives "ogg"; without ext, name "song.mp3" gives "mp3", and a name with no
    // dot is taken whole.
    QString ext = query.queryItemValue(QStringLiteral("ext"), QUrl::FullyDecoded);
    if (ext.isEmpty()) {
        const QString name = query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
        ext = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
        if (!name.contains(QLatin1Char('.')))
            ext = name;
    }
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    // Extensions of one character or none are not recorded.
    if (ext.size() > 1)
        d->data.insert(ExtensionRole, ext);
    d->url = stored;
}

QUrl PlaylistItem::noDomainUrl() const
{
    if (!d || d->type != DrommelType)
        return QUrl();
    QUrl u = d->url;
    u.setHost(QLatin1String(placeholderHost));
    return u;
}

QString PlaylistItem::noDomainUrlText() const
{
    const QUrl u = noDomainUrl();
    if (u.isEmpty())
        return QString();
    // The host is written with the placeholder's own case, after the scheme, any user info and a
    // port if one is set (-1 means none); the path and query follow fully encoded.
    QString text = u.scheme() + QLatin1String("://");
    if (!u.userInfo().isEmpty())
        text += u.userInfo(QUrl::FullyEncoded) + QLatin1Char('@');
    text += QLatin1String(placeholderHost);
    if (u.port() != -1)
        text += QLatin1Char(':') + QString::number(u.port());
    return text + u.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
}

QString PlaylistItem::formatDisplay() const
{
    if (!d)
        return QString();
    QString text;
    // E.g. artist "A" and title "T" give "A - T"; title "T" with display "f.mp3" and no artist
    // gives "T (f.mp3)"; with neither artist nor title the display is used, or else the URL text.
    if (!d->metaArtist.isEmpty())
        text = d->metaArtist;
    if (!d->metaTitle.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1String(" - ") + d->metaTitle;
        else if (!d->display.isEmpty())
            text = d->metaTitle + QLatin1String(" (") + d->display + QLatin1Char(')');
        else
            text = d->metaTitle;
    }
    if (text.isEmpty())
        text = d->display.isEmpty() ? d->url.toString() : d->display;
    return text;
}

QVariant PlaylistItem::data(int role) const
{
    return d ? d->data.value(role) : QVariant();
}

void PlaylistItem::setData(int role, const QVariant& value)
{
    init();
    // An invalid QVariant removes the role instead of storing an empty value.
    if (value.isValid())
        d->data.insert(role, value);
    else
        d->data.remove(role);
}

bool PlaylistItem::canPurchase() const
{
    // Only service items can be purchasable; the setter below ignores every other item and any
    // item without a record.
    return d && d->type == DrommelType && d->canPurchase;
}

void PlaylistItem::setCanPurchase(bool canPurchase) const
{
    if (d && d->type == DrommelType)
        d->canPurchase = canPurchase;
}

void PlaylistItem::registerMetaType()
{
    // Registers the type by name so it can travel in QVariant and queued signal connections.
    qRegisterMetaType<PlaylistItem>("PlaylistItem");
}
