#pragma once

#include "netrequester.h"

#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ctime>

class NetFile;
class NetReqFilePrivate;
class QDebug;

// One download or upload request: which remote file or folder it concerns,
// where it lives on the local disk, what the transfer costs, its state, and
// extra values that modules keep with it.
//
// An explicitly shared handle: every copy refers to the same record and every
// setter writes into that record (creating it on a null item), so a change
// through one copy is seen by all of them. Only the cache of fileExists() is
// per copy.
class NetReqFile
{
public:
    enum State {
        None = 0,
        Request = 1,
        Queued = 2,
        Transmiting = 3,
        Paused = 4,
        Transmited = 5,
        Error = 6,
        Suspended = 7,
    };

    NetReqFile();
    // A folder request.
    NetReqFile(int drommelId, int folderId);
    NetReqFile(const NetReqFile& other);
    NetReqFile& operator=(const NetReqFile& other);
    ~NetReqFile();

    bool isNull() const { return !d; }
    explicit operator bool() const { return d; }

    static NetReqFile downReqFile(qint64 fileLinkId);
    // The inverse of requestId().
    static NetReqFile downReqFile(const QString& requestId);
    // An upload item for a local file.
    static NetReqFile upReqFile(const QString& localPath);
    // Registers "NetReqFile" and its list with the meta-type system.
    static void registerMetaType();

    // Text identity: the link id, "." and the real id, "space/folder" or the
    // folder path, whichever is known first.
    QString requestId() const;
    // requestId() + ":" + typeListToString(), empty without an identity.
    QString request() const;

    // The same record, or the same identity.
    bool operator==(const NetReqFile& other) const;
    // Both handles refer to one record (two null items do too).
    bool isSameRecord(const NetReqFile& other) const { return d == other.d; }
    bool operator!=(const NetReqFile& other) const { return !(*this == other); }
    // By file link id; false when either item is null.
    bool operator<(const NetReqFile& other) const;

    // An address outside the service (not one of its files).
    bool isExternal() const;
    void setExternal();

    State state() const;
    void setState(State state);
    NetRequester::Action action() const;
    void setAction(NetRequester::Action action);
    QString directUrl() const;
    void setDirectUrl(const QString& url);
    qint64 fileLinkId() const;
    void setFileLinkId(qint64 id);
    qint64 fileRealId() const;
    void setFileRealId(qint64 id);
    // Remote names: kept as the service gave them (tabs and "/" removed from
    // file and folder names), for display and for the service. Code that
    // turns one of them into a local path uses the *Segment() helpers below.
    QString fileName() const;
    void setFileName(const QString& name);
    int drommelId() const;
    void setDrommelId(int id);
    QString drommelName() const;
    void setDrommelName(const QString& name);
    int folderId() const;
    void setFolderId(int id);
    QString folderName() const;
    void setFolderName(const QString& name);
    QString folderPath() const;
    void setFolderPath(const QString& path);
    qint64 size() const;
    void setSize(qint64 size);
    qint64 bytesTransmited() const;
    void setBytesTransmited(qint64 bytes);
    // The transfer device currently moving the item; not owned. Reads null
    // once that device is gone.
    NetFile* netFile() const;
    void setNetFile(NetFile* netFile);
    QString localFolderName() const;
    void setLocalFolderName(const QString& name);
    QString localFileName() const;
    void setLocalFileName(const QString& name);
    // In UTC; invalid when none was set.
    QDateTime expire() const;
    bool hasExpire() const;
    qint64 expireSecsSinceEpoch() const;
    void setExpire(time_t time);
    void setExpire(const QDateTime& time);
    // A decimal number above 0 (when numbers are allowed) is a time_t, else
    // "yyyy-MM-dd HH:mm:ss" in local time; any other text changes nothing.
    void setExpire(const QString& text, bool allowNumbers);
    // The own value when 0 or more, else the device's total size, else size().
    qint64 visibleSize() const;
    void setVisibleSize(qint64 size);
    QIcon fileIcon() const;
    void setFileIcon(const QIcon& icon);

    // One safe local path segment made from a remote name: what every caller
    // uses when a remote name becomes part of a local path.
    static QString pathSegment(const QString& name);
    QString fileNameSegment() const { return pathSegment(fileName()); }
    QString folderNameSegment() const { return pathSegment(folderName()); }
    QString drommelNameSegment() const { return pathSegment(drommelName()); }
    // folderPath() as a relative local path: every part a safe segment.
    QString folderPathSegments() const;

    QString localPath() const;
    void setLocalFilePath(const QString& path);

    qint64 totalSize() const;
    qint64 netFileTotalSize() const;
    qint64 netFileBytesTransfered() const;
    qint64 netFileRate() const;

    // Transfer types and their costs.
    NetRequester::TransferTypeList typeList() const;
    NetRequester::TransferType type() const;
    bool isType(NetRequester::TransferType type) const;
    int cost(NetRequester::TransferType type) const;
    bool isCost() const;
    void setType(NetRequester::TransferType type);
    void setCost(NetRequester::TransferType type, int cost);
    void addType(NetRequester::TransferType type, int cost);
    // "own,points.40": types own to points with their costs, as stored in
    // queue files and sent by the service.
    void setType(const QString& text);
    QString typeListToString() const;
    // 1 when the costs of every type below "mixed" are equal, else 6.
    int compareCosts(const NetReqFile& other) const;

    // Extra values kept by modules; an invalid value removes the key.
    void setUserData(const QString& key, const QVariant& value);
    void setUserData(const char* key, const QVariant& value) { setUserData(QString::fromLatin1(key), value); }
    QVariant userData(const QString& key) const;
    QVariant userData(const char* key) const { return userData(QString::fromLatin1(key)); }
    bool hasUserData(const QString& key) const;
    bool hasUserData(const char* key) const { return hasUserData(QString::fromLatin1(key)); }
    void removeUserData(const QString& key) { setUserData(key, QVariant()); }
    void removeUserData(const char* key) { setUserData(QString::fromLatin1(key), QVariant()); }
    // In a stable order (sorted), so that queue files come out the same.
    QStringList userDataKeys() const;

    // The queue writer's text of the record, kept with it: the text stored
    // for a context (what else the text depends on) while the record has not
    // changed since; empty otherwise.
    QByteArray queueSection(const QByteArray& context) const;
    void setQueueSection(const QByteArray& context, const QByteArray& section) const;
    // An address the service gave for this item before its transfer
    // started. The item still waits for its turn as a fresh transfer, but
    // the queue file stores the address as its resume address: a client
    // ended once the transfer began resumes there instead of starting over
    // beside the bytes the service kept.
    static constexpr const char* addressAheadKey = "~addressAhead";
    // When a transfer that waits after network errors tries next, as the
    // time of day its row shows.
    static constexpr const char* nextTryKey = "~nextTry";

    // Whether the local file exists; the answer is cached in this copy for a
    // few seconds unless force is set. Also records whether the local folder
    // exists (folderExists()).
    bool fileExists(bool force = false) const;
    bool folderExists() const { return _folderExists; }

    // Deletes the local file (and then the one of user data "sourceFilePath")
    // only when it lies inside the given temporary folder.
    bool removeLocalTemp(const QString& tempFolder) const;
    static bool removeLocalTemp(const QString& path, const QString& tempFolder);

    // Cached thumbnails of the local file.
    QStringList getThumbs(const QList<QSize>& sizes) const;
    QString getThumb(const QSize& size) const;
    QStringList getAvailableThumbs(const QSize& min = QSize(-1, -1), const QSize& max = QSize(-1, -1)) const;
    void removeThumbs() const;
    bool isImage() const;

    // Web addresses of the item's file or folder page on the service.
    QString buildUrl(const QString& pattern) const;
    QString fileUrl(bool signIn = false, const QString& pattern = QString()) const;
    QString folderUrl(bool signIn = false, const QString& pattern = QString()) const;

    // Set by the protocol object: "www." + the service domain; the web-login
    // address (ending in "returnUrl=") after a login; asterisk encoding of
    // names, on from the first login.
    static QString _drommelWebPage;
    static QString _drommelWebPageWithAuth;
    static bool _asteriskEncoding;

    static const char* stateName(int state);

private:
    NetReqFilePrivate* createPrivate();
    const NetReqFilePrivate& dd() const;

    QExplicitlySharedDataPointer<NetReqFilePrivate> d;
    // Per-copy cache of fileExists(); never shared.
    mutable bool _fileExists = false;
    mutable bool _folderExists = false;
    mutable qint64 _lastFileExistsCheck = 0;
    mutable qint64 _nextFileExistsTimeStamp = 0;
};

typedef NetReqFile DownReqFile;
typedef NetReqFile UpReqFile;

Q_DECLARE_METATYPE(NetReqFile)

QDebug operator<<(QDebug debug, const NetReqFile& item);
