#pragma once

#include "moduletargets.h"
#include "modulewindow.h"
#include "netprotokiv.h"
#include "netreplydata.h"
#include "netreqfilelist.h"
#include "playlistitem.h"
#include "playercache.h"
#include "playercachefile.h"
#include "playerhost.h"
#include "playlistmodel.h"
#include "playliststore.h"
#include "qgstreamer.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMessageBox>
#include <QModelIndexList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>

class BKeySequence;
class BLayout;
class FileWindow;
class PlayerPayFileItemDelegate;
class BLinkListBox;
class BMessageBox;
class PlayerCache;
class QMenu;
class QTimer;
class Ui_playerWindow;

// The music player module: the playback engine, the playlist model shown in
// a filterable list, the controls above it and the collapsible playlist
// panel. Local files and web streams play directly; the current playlist is
// kept in the data folder between runs.
class PlayerWindow : public ModuleWindow, public ServiceLinkTarget, public MusicTarget
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy)

public:
    enum Direction { Next = 0, Previous = 1 };

    // The named global shortcuts; none are registered on this platform.
    struct ShortcutItem
    {
        QString name;
        QByteArray slot;
        QObject* shortcut = nullptr;
        QKeySequence defaultSequence;
    };

    // The most purchasable ids read back; a longer file is damaged.
    static const int maxPaylistIds = 1000000;
    static QHash<QString, int> _animationHash;

    // The player host is applied before the playlist is read.
    PlayerWindow(const QString& name, QWidget* parent, ModuleHost* host = nullptr,
                 const PlayerHost& playerHost = PlayerHost());
    ~PlayerWindow() override;
    void setVisible(bool visible) override;

    void init() override;
    QHash<QString, int> animationEvents() const override;

    bool isBusy() const override;
    void setNetProtoKiv(NetProtoKiv* proto) override;
    NetProtoKiv* netProtoKiv() const;
    // Links of the service's music; their playback comes with the cache.
    void addDrommelUrls(const QList<QUrl>& urls) override;
    bool canUseLink(const QUrl& url) const override;
    // A local file (path or file address) handed over by the application.
    void addFile(const QString& path, bool play) override;
    void addFiles(const QStringList& urls, bool play);
    // Opens the playlist file as the user chose it in the load dialog: it
    // replaces the list only when it reads whole, else it says why.
    void openPlaylistFile(const QString& file);

    QStringList shortcutNames() const { return _shortcuts.keys(); }
    QKeySequence defaultShortcut(const QString& name) const { return _shortcuts.value(name).defaultSequence; }

    // For the window's owner and its tests.
    QGStreamer* engine() const { return _player; }
    PlaylistModel* playlistModel() const { return _playlistModel; }
    PlaylistItem currentItem() const { return _currentItem; }
    Ui_playerWindow* form() const { return _ui.get(); }
    int timeMode() const { return _timeMode; }
    QString currentPlaylistPath() const;
    QString paylistPath() const;
    // Writes the current playlist and the purchasable ids in the background.
    PlaylistStore* playlistStore() const { return _store; }
    // The cache file the current service item plays from; null otherwise.
    PlayerCacheFile* cacheFile() const { return _cacheFile; }
    // The "Add music files" chooser once it was opened.
    FileWindow* musicFilesWindow() const;
    PlayerPayFileItemDelegate* payDelegate() const { return _payDelegate; }
    // The list's context menu for the selection as it is; null without one.
    QMenu* makeContextMenu();
    // File ids of the music requests waiting for their answers.
    QList<qint64> pendingMusicIds() const;

signals:
    void stateChanged();

public slots:
    void globalSettingsChanged();
    void oneShortcutChanged(const QString& prefix, const BKeySequence& sequence) override;
    void refreshShortcuts();
    void writePlaylist();
    void togglePlaylist(bool toggle);
    void addFiles();
    void addFilesFromDrommel();
    void savePlaylistToDrommel();
    void updateSongTime(qint64 position);
    void playSelected();
    void togglePlay();
    void play();
    void pause();
    void stop();
    void songFinished();
    void togglePlaybackOptions(bool checked);
    void playNextSong() { playSong(Next); }
    void playPreviousSong() { playSong(Previous); }
    void volumeUp() {}
    void volumeDown() {}
    void volumeMute() {}
    void playlistSelectionChanged(const QModelIndexList& selected);
    void removeSelectedItems();
    void volumeChanged(int value);
    void metaDataChanged();
    void stateChanged(QGStreamer::State newState, QGStreamer::State oldState);
    void openPlaylist();
    void savePlaylist();
    void clearPlaylist();
    void indexDoubleClicked(const QModelIndex& index);
    void indexClicked(const QModelIndex& index);
    bool setPlayerSource();
    void sendAnimationEvents();
    void resetPlayer();
    void itemsAdded(const Playlist& items);
    void updateSongInfo();
    void toggleControlButtons();
    void readSourceMetaData(const PlaylistItem& item, const QMultiMap<QGStreamer::TagType, QString>& metaData,
                            qint64 time);
    void fileIsNotMedia(const PlaylistItem& item, const QString& errorString);
    void determineMinimalWindowWidth();

    // The download of the current service item's cache file.
    void downloadingMusicFileProgress(qint64 received, qint64 total);
    void downloadingMusicFileFinished();
    void downloadingMusicFileError(PlayerCacheFile::Error error);
    void retryMusicFile();
    // Hands the current cache file to the engine once it can play.
    void startWhenReady();
    // Answers of the service to music requests and folder links.
    void musicFileListAvailable(const DownReqFileList& files, const NetReplyData& owner);
    void musicFileListRequestAgreementFinished(const DownReqFileList& files);
    void folderPlaylistReceived(int folderId, const NetReqFileList& files, NetProtoKiv::Action action);
    void playlistSavedToDrommel(int playlistId);
    void addMusicFiles(const NetReqFileList& files);
    void musicFileListRequestAgreement(const DownReqFileList& files);
    void musicFileListRequestAgreementRejected(const DownReqFileList& files);
    void playlistNotSaved(const QString& name);
    void playlistContextMenuRequested(const QPoint& pos);
    void showFileAtWeb();
    void showFileAtHdd();

protected:
    void retranslate() override;
    void preloadStylesEvent() override;
    void reloadStylesEvent() override;
    bool eventFilter(QObject* object, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void changeCurrentSource(const PlaylistItem& item);
    // The sound system cannot play: the window is disabled and says why.
    void reportNoSound();
    void playItem(const PlaylistItem& item);
    void playSong(Direction direction);
    void setupControls();
    void updateRow(const PlaylistItem& item);
    void noteAnimationState();
    void readPaylist(const QString& folder);
    // Hands the list as it is now to the store: in the background, or at
    // once (at the start and the end of the window).
    void storePlaylist(bool now);
    void playlistStored(const PlaylistStore::Result& result);
    void reportWriteFailure(const QString& text);
    // True when nothing was playable in one whole pass: playback stops.
    bool givesUpAfterFailure();
    // A message box of this window, run in front of it; the button pressed.
    int askInFront(QMessageBox::Icon icon, const QString& title, const QString& text,
                   QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // Skips to the next item on a later turn of the event loop, unless the
    // user stopped or chose another item meanwhile.
    void skipLater(int delayMs);
    // The current item could not start: the items after it are tried in
    // turn, as the model chooses them. A missing file is told at once, so
    // several are tried in one turn of the event loop while that takes
    // little time; then the walk goes on at the next turn, so the window
    // answers and a Stop ends it. It ends on an item that starts (with the
    // player state given), at the end of the list or after a whole pass
    // without one, with the player stopped and saying why.
    void walkOn(PlaylistItem::PlayerState state);
    void startOrWalkOn(PlaylistItem::PlayerState state);
    void started(PlaylistItem::PlayerState state);
    QString musicFolder() const;
    bool startDownload();
    // Closes the cache file of the current service item after the engine
    // has let go of it; the object itself goes a little later.
    void giveUpCacheFile();
    // The current item's cache file, asking the user while it cannot be
    // opened; null when the item gets no cache file.
    PlayerCacheFile* openCacheFile();
    // A music request for the ids; `automatic`: no window may open for its answer.
    NetReplyData sendMusicRequest(const QList<qint64>& ids, bool setNoGui, bool noGui);
    void connectProtocol();
    Playlist itemsForFiles(const NetReqFileList& files, QList<qint64>* ids) const;
    void postAddMusicFileNotification(const Playlist& added);
    // Says which folder links cannot be played, without holding up the
    // caller (a remote command, a drop).
    void tellRefusedFolderLinks(const QList<QUrl>& links);

    std::unique_ptr<Ui_playerWindow> _ui;
    QGStreamer* _player = nullptr;
    PlaylistModel* _playlistModel = nullptr;
    PlaylistItem _currentItem;
    PlayerHost _playerHost;
    QPointer<NetProtoKiv> _proto;
    // The media cache of the process; a window made before an earlier one
    // is gone (the module switched off and on) shares it until that one
    // deletes it.
    QPointer<PlayerCache> _cache;
    BLayout* _controlLayout = nullptr;
    BLayout* _infoLayout = nullptr;
    bool _userStarted = false;
    QTimer* _animationTimer = nullptr;
    QStringList _eventsToAdd;
    QStringList _eventsToRemove;
    QHash<QString, ShortcutItem> _shortcuts;
    int _timeMode = 0;
    QTimer* _infoTimer = nullptr;

    // Items that failed to start since the last one that played.
    int _failuresInARow = 0;
    // Counts stops and changes of the current item: a skip or a step of a
    // walk scheduled before one of them is dropped.
    quint64 _walk = 0;
    // The current playlist file could not be read: it is kept as it is
    // until the list changes, and then first copied aside.
    bool _keepDamagedPlaylist = false;
    bool _playlistChanged = false;
    // Every change asks for a write of the current playlist; one goes out
    // per turn of the event loop, written by the store on its own thread.
    QTimer* _writeTimer = nullptr;
    PlaylistStore* _store = nullptr;
    // One message per streak of failed writes of the current playlist.
    bool _writeFailureShown = false;
    QPointer<BMessageBox> _writeFailureBox;
    // Where the last playlist saved on the user's space went.
    QPointer<BMessageBox> _savedBox;
    // The box of folder links that cannot be played (another account's
    // folders), made at the first.
    std::unique_ptr<BLinkListBox> _refusedLinks;
    bool _destroying = false;
    bool _reading = false;

    QPointer<PlayerCacheFile> _cacheFile;
    QPointer<PlayerCacheFile> _retryFile;
    // Every music request sent and not yet answered, with the ids it asked for.
    QList<QPair<NetReplyData, QList<qint64>>> _musicRequests;
    // Repeated music requests per file id since its last good answer: the
    // service may keep answering without an address, and that must end.
    QHash<qint64, int> _musicRepeats;
    QPointer<NetProtoKiv> _connectedProto;
    // Local files that follow a playlist saved on the user's space once
    // its folder exists there.
    QStringList _uploadPaths;
    QPointer<FileWindow> _musicFilesWindow;
    PlayerPayFileItemDelegate* _payDelegate = nullptr;
    // Items marked purchasable from now on; the rows are updated and the
    // list saved when any changed.
    bool markPurchasable(const DownReqFileList& files, bool* current);
    // Folder links whose files were asked for and not yet answered: only
    // while there are any does the window listen for folder files, and
    // only answers for them (not those of the remote chooser) are taken.
    QList<int> _folderLinks;
    QMetaObject::Connection _folderConnection;
    void stopWaitingForFolders();
    // A folder's music files join the list, and their addresses are asked for.
    void addFolderFiles(const NetReqFileList& files);
};
