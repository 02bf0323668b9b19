#pragma once

#include "kivevent.h"
#include "kivfolder.h"
#include "netmodulesoap.h"
#include "netreqfile.h"
#include "netreqfilelist.h"
#include "netrequester.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QTime>
#include <QUrl>

class ConditionConnect;
class FolderModel;
class NetFile;
class QDomElement;
class QIODevice;
class QTimer;
class ShellServices;

typedef qint64 realid_t;
typedef NetReqFile DownReqFile;
typedef NetReqFile UpReqFile;
typedef NetReqFileList DownReqFileList;

// The one object through which the client talks to the file-hosting service:
// login and session, the dispatch of every request and the routing of every
// answer to its handler and signal, event polling with the account balance,
// client events and the service-side settings. SOAP actions and plain HTTP
// exchanges share the engine's one message pool.
//
// The application above is reached only through ShellServices (statistics,
// settings transaction, settings window, configuration and sleep notices).
class NetProtoKiv : public NetModuleSoap
{
    Q_OBJECT
    Q_PROPERTY(qint64 transferLimit READ transferLimit)
    Q_PROPERTY(qint64 transferExtra READ transferExtra)
    Q_PROPERTY(qint64 transferValue READ transferValue)
    Q_PROPERTY(qint64 points READ points)

public:
    enum Disposition {
        DispositionDownload = 1, // "download"
        DispositionPlayer = 2,   // "player.audio"
    };
    Q_ENUM(Disposition)

    enum ErrorCode {
        LocalFileMissing = 1,
        LocalFileUnreadable = 2,
        ServerError = 3,
        NetworkError = 4,
    };
    Q_ENUM(ErrorCode)

    // A caller's tag, handed back unchanged with the answer it asked for.
    // Callers number their own actions: every int is a value of the type.
    enum Action : int {
        NoAction = 0,
    };
    Q_ENUM(Action)

    // One folder path to create below an existing folder: `path` is
    // "/"-separated, `pseudoId` the pseudo id wanted for its last folder or
    // -1. In the queue of single creations `path` is one folder name.
    struct CreateFolderElem
    {
        int parentId = -1;
        QString path;
        int pseudoId = -1;
        CreateFolderElem() = default;
        CreateFolderElem(int parent, const QString& p, int pseudo)
            : parentId(parent), path(p), pseudoId(pseudo)
        {
        }
        bool operator==(const CreateFolderElem& o) const
        {
            return parentId == o.parentId && path == o.path && pseudoId == o.pseudoId;
        }
    };
    typedef QList<CreateFolderElem> CreateFolderList;

    NetProtoKiv(const QString& domain, QObject* parent = nullptr);
    ~NetProtoKiv() override;

    // Names a folder or file may not have: a control character, one of
    // " * / : < > ? \ |, or nothing but dots and blanks.
    static const QRegularExpression _forbiddenFileName;
    static QString forbiddenFileNameReadableMessage();
    // The fixed method namespace of the service's actions.
    static QString serviceNamespace();

    // Account, hosts and the session's addresses.
    QString webServiceUrl() const override;
    int drommelId() const { return _drommelId; }
    QString drommelName() const { return _drommelName; }
    QString domain() const { return _domain; }
    QString mainHost() const { return defaultRequestUrl(); }
    QString sessionHost() const { return _sessionHost; }
    QString forcedFileServer() const { return _forcedFileServer; }
    // "data-<account id>": the per-account settings section.
    QString currentDrommelDataSection() const;
    QString storageAddress(const QString& address) const;
    QString storageAddress(const QUrl& url) const;
    void updateRequestHost(NetRequest* request) const;
    NetRequest webRequest(const QString& path) const;
    void reset();
    void setService(const QString& mainHost, const QString& sessionHost);

    // The gate of actions that need a login; modules register triggers on it.
    ConditionConnect* loginGate() const { return _loginGate; }
    bool isLoginActionPending() const { return _loginActionPending; }

    // Account balance, event polling, service settings and client events.
    qint64 transferLimit() const { return _transferLimit; }
    qint64 transferExtra() const { return _transferExtra; }
    qint64 transferValue() const { return _transferValue; }
    qint64 points() const { return _points; }
    // The shortest registered interval drives the poll timer.
    void registerCheckEventsInterval(int ms);
    void unregisterCheckEventsInterval(int ms);
    QList<int> checkEventsIntervals() const { return _checkEventsIntervals; }
    QTimer* checkEventsTimer() const { return protocolTimer(); }
    QTime lastCheckEvents() const { return _lastCheckEvents; }
    int checkEventsFailures() const { return _checkEventsFailures; }
    KivEventList offlineEvents() const { return _offlineEvents; }
    bool downloadByKiv() const { return _downloadByKiv; }
    void forbidOfflineQueuing();
    void handleAccountBalance(const BSoapValue& balance);
    void handleChanges(const BSoapValue& changes);
    void handleSettings(const BSoapValue& settings);
    void sendStats();

    // Dispatch: record accessors of the protocol's own keys.
    static void setDataFlag(NetReplyData record, const char* key, bool value);
    static bool isDataFlag(const NetReplyData& record, const char* key);
    static void setFailed(NetReplyData record, bool failed);
    static void setDataNetFile(NetReplyData record, QObject* file);
    static void resetDataNetFile(NetReplyData record);
    static NetFile* dataNetFile(const NetReplyData& record);
    static void setNetReplyData(QObject* object, const NetReplyData& record);
    static NetReplyData netReplyData(QObject* object);
    bool handleMessage(NetModule::ResponseStatus status, const NetReplyData& record) override;

    // Folders: the account's tree and model, trees to create, folder links.
    // Folder messages sent and not yet answered or dropped.
    int waitingForFolders() const { return _pendingFolderMessages.size(); }
    KivRootFolder* rootFolder() { return &_rootFolder; }
    const KivRootFolder* rootFolder() const { return &_rootFolder; }
    // Made on first use and kept.
    FolderModel* folderModel();
    QString folderName(int id) const;
    QString folderPath(int id) const;
    KivFolderInfo folderInfo(int id) const;
    NetReqFile folderNetReqFile(int id) const;
    // Makes the missing folders of every path as local pseudo folders and
    // sends the first "AddFolder"; null when nothing is to be created.
    NetReplyData createFolderTree(const CreateFolderList& list);
    bool createFolderTree(int parentId, const QStringList& paths);
    QList<uint> cancelledFolderTrees() const { return _cancelledFolderTrees; }
    // A folder or file link of the service's own scheme; true when it sent
    // a request.
    bool applyDrommelUrl(const QUrl& url);
    void handleSavePlaylist(NetModule::ResponseStatus status, const BSoapValue& result);
    // The period of the whole-tree refresh while the service reports no
    // stamps, in seconds (30 to 900).
    static int refreshFoldersPeriod();
    QTimer* refreshFoldersTimer() const { return _refreshFoldersTimer; }

    // Transfers: download lists, file addresses and uploads.
    static QString dispositionString(Disposition disposition);
    // Reply handlers of the transfer actions, called by the dispatch.
    void handleDownloadMessage(NetModule::ResponseStatus status, const NetReplyData& record,
                               const BSoapValue& value);
    void handleRefreshFileUrl(const BSoapValue& value);
    bool handleUploadToken(NetModule::ResponseStatus status, const NetReplyData& record,
                           const BSoapValue& result);
    bool handleResumeCheck(NetModule::ResponseStatus status, const NetReplyData& record,
                           const QDomElement& answer);
    bool handleFile(NetModule::ResponseStatus status, const NetReplyData& record, NetFile* netFile,
                    const QDomElement& answer);
    // Pending refreshes and token requests by file (upload) id.
    bool isFileMessagePending(fileid_t fileId) const { return _fileMessages.contains(fileId); }
    NetFile* uploadNetFile(fileid_t uploadId) const { return _uploadFiles.value(uploadId); }
    // An upload address with its key and stamp masked, for log lines.
    static QString redactedUploadUrl(const QUrl& url);

signals:
    // Session and account.
    void accountBalanceChanged();
    void loginRequiredActionAccepted();
    void loginRequiredActionRejected();
    void queuingPossible(bool possible);

    // Folders, folder files and playlists.
    void foldersAvailable(KivRootFolder* folders);
    void folderOperationFinished();
    void folderOperationFailed(const QString& errorText, int folderId);
    void folderRemoveForcibly(int folderId);
    void folderRemoved(int folderId);
    void folderModified(int folderId);
    void folderMoved(int folderId);
    void replaceFolderId(int oldId, int newId, const QString& newName);
    void replaceFolderPseudoId(int oldId, int newId, const QString& newName);
    void folderAddFailed(int pseudoId);
    // The stamp the tree's first request was given (0 for none): a waiter
    // tells its own tree's end from that of one it gave up on.
    void createFolderTreeDone(uint stamp);
    void createFolderTreeFailed(uint stamp);
    // A failed request gives an empty list.
    void folderFiles(int folderId, const NetReqFileList& fileList, NetProtoKiv::Action action);
    void playlistSaved(int folderId);
    void playlistNotSaved(const QString& name);

    // Download lists and file addresses; an empty url is a failed refresh.
    void fileListAvailable(DownReqFileList fileList, NetReplyData data);
    void musicFileListAvailable(DownReqFileList flist, NetReplyData data);
    void refreshFileUrl(fileid_t fileId, realid_t realId, QString url, QString expire);

    // Music fetches: declared for the player's connections; never emitted.
    void musicFileReply(fileid_t fileId, NetFile* netFile, NetProtoKiv::Action action);
    void musicFileDownloaded(fileid_t fileId, NetFile* netFile, NetProtoKiv::Action action);
    void musicFileError(fileid_t fileId, NetFile* netFile, NetProtoKiv::ErrorCode errorCode);

    // Uploads.
    void fileFolderMissing(UpReqFile item);
    // Declared for the uploader's connections; never emitted.
    void uploadTokenAvailable(fileid_t uploadId, QString key, QString stamp, QString server);
    void uploadUploadUrlAvailable(fileid_t uploadId, QUrl uploadUrl);
    // The answer of askUploadAddress(): the address a later uploadFileTo()
    // posts to. A failed request reports nothing.
    void uploadAddressAhead(fileid_t uploadId, QUrl uploadUrl);
    void uploadCanResumeAt(fileid_t uploadId, qint64 offset);
    void uploadResuming(fileid_t uploadId, NetFile* netFile, qint64 offset, QUrl uploadUrl);
    void fileUploaded(fileid_t uploadId, int folderId, fileid_t fileId, QString fileName);
    void uploadError(fileid_t uploadId, NetFile* netFile, QIODevice* device, NetProtoKiv::ErrorCode errorCode,
                     QString errorMessage = QString());

public slots:
    // Session. A login keeps the requests that wait for it; a logout stops
    // everything that could send and fails every pending request to its
    // caller; while logged out a request fails at once and sends nothing.
    void login() override;
    void logout() override;
    void loginAbort() override;
    void relogin() override;
    void setForcedFileServer(const QString& addr);
    void applyConf();
    bool isQueuingPossible() const { return _queuingPossible; }

    // Polling, service settings and client events.
    void sendCheckEvents();
    void sendGetSettings();
    void sendSetSettings(bool downloadByKiv);
    void sendCheckMusic();
    NetReplyData sendKivEvents(const KivEventList& events);
    NetReplyData sendKivEvent(const QString& name, const QVariant& value);
    void kivEvents(const KivEventList& events);
    void kivEvent(const QString& name, const QVariant& value);

    // Folder actions, folder files, folder links and playlists.
    NetReplyData sendGetFolders(int rootFolder, int depth);
    NetReplyData sendGetFolders(int rootFolder);
    NetReplyData sendGetFolders();
    // A whole-tree request, unless the tree held is current: once the
    // service gives stamps, the event poll asks for the tree when it is not.
    void refreshFolders();
    void foldersRequest();
    NetReplyData sendFolderAdd(int parentId, const QString& folderName, int folderPseudoId);
    NetReplyData sendFolderAdd(int parentId, const QString& folderName);
    NetReplyData sendFolderRename(int folderId, const QString& folderName);
    NetReplyData sendFolderMove(int folderId, int newParentId);
    NetReplyData sendFolderRemove(int folderId, bool force);
    NetReplyData sendFolderRemove(int folderId);
    NetReplyData sendFolderDelete(int folderId);
    NetReplyData sendModifyFolder(int folderId, const KivFolderModifyInfo& info);
    void requestCancelAddFolderTree(uint stamp);
    NetReplyData sendGetFolderFiles(NetProtoKiv::Disposition disposition, int folderId, bool withSize,
                                    NetProtoKiv::Action action);
    NetReplyData sendGetFolderFiles(NetProtoKiv::Disposition disposition, int folderId, bool withSize);
    NetReplyData sendGetFolderFiles(NetProtoKiv::Disposition disposition, int folderId);
    void openDrommelFolder(const QString& folderPath);
    void openDrommelFile(fileid_t fileId);
    NetReplyData sendSavePlaylist(const QString& name, const QList<NetRequester::FileId>& fileIds);

    // Download lists, file addresses and ranged fetches.
    NetReplyData sendDownloadList(const DownReqFileList& list);
    NetReplyData sendGetMusicFileList(const DownReqFileList& list);
    NetReplyData sendGetMusicFile(fileid_t fileId);
    NetReplyData sendSoapDownload(NetProtoKiv::Disposition disposition, const NetReqFileList& list);
    void sendRefreshFileUrl(const DownReqFile& item);
    NetFile* httpGet(const QUrl& url, qint64 offset = 0, bool rawData = true);
    NetFile* httpGet(const QString& url, qint64 offset = 0);
    // The request httpGet() sends, for a caller that sends it through a
    // connection of its own.
    NetRequest httpGetRequest(const QUrl& url, qint64 offset = 0, bool rawData = true) const;
    void abortFile(fileid_t fileId);
    void abortFile(const NetReqFile& req);

    // Uploads: token, resume check (over https when the address is https)
    // and the POST.
    NetReplyData uploadFile(const UpReqFile& item, const QString& fileName = QString(),
                            const QSize& imageSize = QSize());
    NetReplyData sendUploadToken(int folderId, const QString& fileName, fileid_t uploadId);
    // The name an upload is asked for: fileName when given, else the item's
    // file name, else the last part of its local path.
    static QString uploadName(const UpReqFile& item, const QString& fileName = QString());
    // An upload address asked before the file's turn, so that its post
    // need not wait for the service: no post follows the answer
    // (uploadAddressAhead), and a failure is no error of the upload. An
    // empty record when the folder is not in the tree. A uploadFile() for
    // the same file, folder and name while it is on its way takes the
    // request over as its own.
    NetReplyData askUploadAddress(const UpReqFile& item, const QSize& imageSize = QSize());
    // Whether that request still waits for its answer.
    bool isUploadAddressAsked(fileid_t uploadId, const NetReplyData& record) const;
    // Drops that request unanswered when it still waits.
    void dropUploadAddress(fileid_t uploadId, const NetReplyData& record);
    // Starts a fresh upload's post (offset 0) to an address that an
    // askUploadAddress() for the same file, folder and name brought.
    NetReplyData uploadFileTo(const UpReqFile& item, const QUrl& address, const QSize& imageSize = QSize());
    NetReplyData sendResumeCheck(const QString& storage, const QString& key, fileid_t uploadId,
                                 const QString& scheme = QStringLiteral("http"));
    NetReplyData sendUploadFile(const QUrl& uploadUrl, const QString& localPath, qint64 offset,
                                fileid_t uploadId, bool makeThumbnails);
    // A short request that only asks whether the service answers again:
    // the storage server of an upload address, or without one the service
    // that gives addresses. Its answer comes as serviceAnswered(); nothing
    // else follows it. One probe per server is on its way at a time.
    void probeService(const QUrl& uploadAddress = QUrl());

protected slots:
    void loginRequiredActionReceived();
    void finished() override;
    void headers() override;

private slots:
    void connectionError(QNetworkReply::NetworkError code);
    void systemSuspending();
    void systemResuming();
    void resumeLogin();
    void addFolderFailed(int pseudoId);

protected:
    // The engine's operations: sending, answers and clean-up.
    NetRequest createDefaultRequest(const QString& action) override;
    void messageResponse(const NetReplyData& record) override;
    void messageError(NetModule::ResponseStatus status, const NetReplyData& record) override;
    void messageCleanup(const NetReplyData& record) override;
    void removeMessage(const NetReplyData& record) override;
    bool handlePartialMessage(const NetReplyData& record) override;
    bool sendMessage(const NetReplyData& record) override;
    void abortMessageConnection(const NetReplyData& record) override;
    void httpMessageResponse(NetModule::ResponseStatus status, const NetReplyData& record);

private:
    // Session.
    void attachShell(ShellServices* shell);
    void handleAuth(const BSoapValue& result);
    // Polls stop, the token goes, the pool empties; the service hears once
    // that the old token is done with.
    void endSession();
    // Reports each request to its caller as failed for want of a session.
    void failRequests(const QList<NetReplyData>& records);
    void failLoggedOut(const NetReplyData& record);
    // No session, none being made and none due.
    bool isLoggedOut() const;
    void takeOfflineEvents();
    void storeOfflineEvents();

    // Dispatch.
    static bool isFolderMessage(const NetReplyData& record);
    static bool isHttpRefusal(const NetFile* file);

    // Transfers: the dispatch's hooks are true when the method or action is
    // a transfer's.
    bool handleTransferResponse(const QString& method, const NetReplyData& record, const BSoapValue& result);
    bool handleTransferError(NetModule::ResponseStatus status, const QString& method,
                             const NetReplyData& record, const BSoapValue& result);
    void transferCleanup(const NetReplyData& record);
    void dropRefresh(const NetReplyData& record);
    NetReplyData startUploadPost(const QUrl& uploadUrl, const QString& localPath, qint64 offset,
                                 fileid_t uploadId, bool makeThumbnails, int* bodyStatus);
    NetReplyData requestNewToken(const NetReplyData& record);

    // Folders: the answers of the folder actions, folder files and
    // playlists (false for other methods), trees and their creation.
    bool handleFolderResponse(const QString& method, const NetReplyData& record, const BSoapValue& result);
    bool handleFolderError(NetModule::ResponseStatus status, const QString& method,
                           const NetReplyData& record, const BSoapValue& result);
    void handleFolders(const NetReplyData& record, const BSoapValue& result);
    bool handleAddFolder(const NetReplyData& record, const BSoapValue& result);
    void continueFolderTree(const NetReplyData& record, int pseudoId, int newId);
    void handleFolderFiles(const NetReplyData& record, const BSoapValue& result);
    // Empties the tree, through the model once it exists.
    void clearFolders();
    void walkFolderPath(KivFolder* start, const QString& path, int lastPseudoId, bool emitExisting,
                        CreateFolderList* queue);
    NetReplyData sendFolderTreeStep(CreateFolderList queue, const QVariant& stamp);
    // A folder action was answered: the trees on their way may have been
    // made before or after it.
    void markPendingTreesStale();
    // Asks again for a tree whose reply could not be trusted.
    void requestFoldersAgain(int folderId, int depth);
    bool handleFolderFailure(NetModule::ResponseStatus status, const QString& method,
                             const NetReplyData& record, const QString& statusText, const BSoapValue& result);

    // Session and account.
    int _drommelId = -1;
    QString _drommelName;
    QString _domain;
    QString _sessionHost;
    QString _musicUrl;
    QString _forcedFileServer;
    ConditionConnect* _loginGate = nullptr;
    bool _loginActionPending = false;
    // A relogin of the engine is running: the login inside keeps the pool.
    bool _relogging = false;
    QTimer* _resumeTimer = nullptr;
    // A login was running or held when the system went to sleep.
    bool _reloginAfterResume = false;

    // Balance, polling, settings and client events.
    qint64 _transferLimit = 0;
    qint64 _transferValue = 0;
    qint64 _transferExtra = 0;
    qint64 _points = 0;
    bool _queuingPossible = false;
    bool _downloadByKiv = true;
    int _checkEventsFailures = 0;
    QTime _lastCheckEvents;
    QList<int> _checkEventsIntervals;
    KivEventList _offlineEvents;

    // Folders.
    KivRootFolder _rootFolder;
    FolderModel* _folderModel = nullptr;
    QTimer* _refreshFoldersTimer = nullptr;
    // Message ids, not a counter: a resend of the same message cannot count
    // twice, and a message that leaves the pool in any way leaves the set.
    QSet<int> _pendingFolderMessages;
    QList<uint> _cancelledFolderTrees;
    // A whole tree is owed once no folder request is on its way.
    bool _wholeTreeWanted = false;

    // Transfers: pending refreshes and token requests, running upload POSTs
    // and resume checks, by file (upload) id.
    QHash<fileid_t, NetReplyData> _fileMessages;
    QHash<fileid_t, NetFile*> _uploadFiles;
    // Probes on their way, by the server they ask.
    QHash<QString, QPointer<NetFile>> _probes;
};

Q_DECLARE_METATYPE(NetProtoKiv::Action)
Q_DECLARE_METATYPE(NetProtoKiv::CreateFolderElem)
Q_DECLARE_METATYPE(NetProtoKiv::CreateFolderList)
