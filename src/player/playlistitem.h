#pragma once

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QMetaType>
#include <QUrl>
#include <QVariant>

class PlaylistItemPrivate;

// One playlist entry: a local music file, a music file of the service or any
// other web address. A handle to one shared record: copies alias it and no
// setter ever detaches, so a change through any copy is seen by all of them.
class PlaylistItem
{
public:
    // Fixed underlying types: playlist files may carry any number here, and
    // it is kept as it was read.
    enum Type : int { InvalidType = -1, LocalType = 0, DrommelType = 1, WebType = 2 };
    enum State : int {
        UnknownState = -1,
        OkState = 0,
        NoConnectionState = 1,
        DownloadingState = 2,
        InvalidMediaState = 3,
        UnavailableState = 4
    };
    enum PlayerState : int { PlayerIdle = 0, PlayerPlaying = 1, PlayerPaused = 2, PlayerStopped = 3 };
    enum DataRole { PlaylistItemRole = 34, ExtensionRole = 35, ProgressTextRole = 36, CanPurchaseRole = 37 };

    // The host that service addresses carry in playlist files.
    static const char* const placeholderHost;

    PlaylistItem();
    PlaylistItem(const PlaylistItem& other);
    PlaylistItem& operator=(const PlaylistItem& other);
    ~PlaylistItem();

    // Identity: the same record, never equal contents.
    bool operator==(const PlaylistItem& other) const;
    bool operator!=(const PlaylistItem& other) const { return !(*this == other); }

    bool isValid() const;
    void init();

    Type type() const;
    State state() const;
    PlayerState playerState() const;
    qint64 length() const;
    qint64 fileId() const;
    qint64 fileRealId() const;
    QString localPath() const;
    QString display() const;
    QString metaArtist() const;
    QString metaTitle() const;
    QUrl url() const;

    void setState(State state);
    void setPlayerState(PlayerState state);
    void setLength(qint64 length);
    void setLocalPath(const QString& path);
    void setDisplay(const QString& display);
    void setMetaTitle(const QString& title);
    void setMetaArtist(const QString& artist);
    // A file id that differs from the current one clears the real file id.
    void setFileId(qint64 id);
    void setFileRealId(qint64 id);

    void setUrl(const QUrl& url);
    // A service item's address with the placeholder host; empty otherwise.
    QUrl noDomainUrl() const;
    // noDomainUrl() as text, with the placeholder host as it is written in
    // playlist files (the URL class lower-cases host names).
    QString noDomainUrlText() const;
    QString formatDisplay() const;

    QVariant data(int role) const;
    void setData(int role, const QVariant& value);

    bool canPurchase() const;
    void setCanPurchase(bool canPurchase) const;

    // True when the host names the service: the application's domain, the
    // built-in domain or the placeholder.
    static bool isServiceHost(const QString& host);

    static void registerMetaType();

private:
    QExplicitlySharedDataPointer<PlaylistItemPrivate> d;
};

// One pointer that may be moved in memory: lists hold items in place instead
// of one allocation each.
Q_DECLARE_TYPEINFO(PlaylistItem, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(PlaylistItem)
