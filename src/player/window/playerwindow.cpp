/*
 * Music player window: the constructor builds the controls and wires them and the QGStreamer
 * engine to the window's slots, and init reads the stored playlist and its list of purchasable ids
 * and then sets up the service buttons. A protocol given through setNetProtoKiv before init is the
 * one init uses; otherwise init takes the host's. One PlaylistItem is current: each playback slot
 * moves it through changeCurrentSource and marks its player state, and the rows show it. Items
 * that fail to play are walked over in time slices, and the _walk counter cancels any pending skip
 * or slice once the current item changes or playback stops. Changes to the list are stored through
 * PlaylistStore, coalesced by a zero-interval timer, and synchronously when the window is
 * destroyed.
 */
#include "playerwindow.h"

#include "appinfo.h"
#include "bdebug.h"
#include "blinklistbox.h"
#include "bdesktop.h"
#include "bfiledialog.h"
#include "blayout.h"
#include "bmessagebox.h"
#include "conditionconnect.h"
#include "drommellink.h"
#include "elidedtooltipdelegate.h"
#include "grabwidget.h"
#include "modulehost.h"
#include "netprotokiv.h"
#include <QAbstractProxyModel>
#include "playercache.h"
#include "playerhost.h"
#include "playerpayfileitemdelegate.h"
#include "playerservices.h"
#include "playlistrowdelegate.h"
#include "settings.h"
#include "ui_playerwindow.h"
#include "viewportbackdrop.h"

#include <QDataStream>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <memory>

// Shared by all player windows: init puts the playing event's value in it, and animationEvents
// returns the whole hash.
QHash<QString, int> PlayerWindow::_animationHash;

namespace {

// The only animation event the window queues; noteAnimationState and playSong add or remove it.
const QString kPlaying = QStringLiteral("player-playing");
// How long one turn of the event loop may spend trying items that cannot
// play before the walk over them goes on at the next turn.
const int kWalkSliceMs = 20;

// Each call saves all settings at once, not only the one key.
template <typename T> void setSetting(const Settings::Key<T>& key, const T& value)
{
    key.set(value);
    Settings::save();
}

QString timeText(qint64 ms)
{
    return PlaylistModel::durationText(ms);
}

// A path or an address as the playlist takes it: plain paths become file
// addresses.
QString asUrlText(const QString& text)
{
    if (text.contains(QLatin1String("://")))
        return text;
    return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath()).toString();
}

} // namespace

PlayerWindow::PlayerWindow(const QString& name, QWidget* parent, ModuleHost* host,
                           const PlayerHost& playerHost)
    : ModuleWindow(name, tr("<b>Music Player</b>"), parent, host), _ui(new Ui_playerWindow),
      _playerHost(playerHost)
{
    // Applied first: the model made below and retranslate, which puts the service domain in the
    // tooltips, read what it sets.
    _playerHost.apply();
    _player = new QGStreamer(this);
    _playlistModel = new PlaylistModel(this);
    // May be null; setNetProtoKiv or init can set it later.
    _proto = _playerHost.protocol();
    // The destructor deletes this cache, so the window owns it from here on.
    _cache = PlayerCache::instance();
    _animationTimer = new QTimer(this);
    _infoTimer = new QTimer(this);
    _store = new PlaylistStore(this);
    // Results of background stores arrive here; storePlaylist(true) passes its synchronous result
    // to the same slot.
    connect(_store, &PlaylistStore::stored, this, &PlayerWindow::playlistStored);
    _writeTimer = new QTimer(this);
    _writeTimer->setSingleShot(true);
    _writeTimer->setInterval(0);
    // writePlaylist restarts this timer, so every change made in one turn of the event loop gives
    // a single background store.
    connect(_writeTimer, &QTimer::timeout, this, [this] { storePlaylist(false); });

    _ui->setupUi(contentFrame());
    Ui_playerWindow& ui = *_ui;

    _player->setVolumeSlider(ui.volume);
    _player->setSeekSlider(ui.seek);
    const double volume = Settings::playerVolume.get(double(ui.volume->maximum() / 100));
    // Truncated, but 0.57 (stored for 57) must not come back as 56 and so
    // lose a step at every start.
    ui.volume->setValue(int(volume * 100 + 1e-6));
    // Connected only after the stored volume is set, so restoring it neither saves the setting
    // again nor shows the volume read-out.
    connect(ui.volume, &QSlider::valueChanged, this, &PlayerWindow::volumeChanged);

    // QOverload picks the two-argument slot, since the window also has a stateChanged signal
    // without arguments.
    connect(_player, &QGStreamer::stateChanged, this,
            QOverload<QGStreamer::State, QGStreamer::State>::of(&PlayerWindow::stateChanged));
    // A new duration goes the same way as new tags, so it is written into the current item's
    // length.
    connect(_player, &QGStreamer::durationChanged, this, &PlayerWindow::metaDataChanged);
    connect(_player, &QGStreamer::metaDataChanged, this, &PlayerWindow::metaDataChanged);
    connect(_player, &QGStreamer::finished, this, &PlayerWindow::songFinished);
    connect(_player, &QGStreamer::tick, this, &PlayerWindow::updateSongTime);
    // If the engine cannot start, reportNoSound disables the window's content.
    connect(_player, &QGStreamer::startFailed, this, &PlayerWindow::reportNoSound);

    // Filtering its own events lets eventFilter catch the Show event and prepare the engine.
    installEventFilter(this);
    ui.playlistFrame->installEventFilter(this);
    if (_cache)
        connect(_cache, &PlayerCache::copyStarted, this, &PlayerWindow::resetPlayer);

    _infoTimer->setSingleShot(true);
    _infoTimer->setInterval(1000);
    // While this one-second timer runs, updateSongInfo leaves the status line to the volume
    // read-out.
    connect(_infoTimer, &QTimer::timeout, this, &PlayerWindow::updateSongInfo);
    _animationTimer->setSingleShot(true);
    _animationTimer->setInterval(300);
    // Animation events queued by noteAnimationState are sent together 300 ms after the last
    // change.
    connect(_animationTimer, &QTimer::timeout, this, &PlayerWindow::sendAnimationEvents);

    // New rows refresh the buttons and are stored, except while init is reading the stored list.
    connect(_playlistModel, &PlaylistModel::itemsAdded, this, &PlayerWindow::itemsAdded);
    if (host)
        connect(host, &ModuleHost::confChanged, this, &PlayerWindow::globalSettingsChanged);
    PlayerCache::makeFolder(AppInfo::cachelocation + QStringLiteral("player"));

    ui.togglePlaylist->setCheckable(true);
    // Only the check state is set here; reloadStylesEvent then calls togglePlaylist with it, which
    // shows or hides the list.
    ui.togglePlaylist->setChecked(Settings::playerPlaylistVisible.get());
    connect(ui.togglePlaylist, &IButton::clicked, this, &PlayerWindow::togglePlaylist);

    BFilterTreeView* view = ui.playlist;
    view->setAllColumnsShowFocus(true);
    // Long titles are elided in their column: the tool tip says them whole.
    view->setItemDelegate(new PlaylistRowDelegate(view));
    // Wraps the row delegate just set (it is now view->itemDelegate()), so the duration column is
    // painted like the others with a Buy button added over it.
    _payDelegate = new PlayerPayFileItemDelegate(view->itemDelegate(), this);
    view->setItemDelegateForColumn(1, _payDelegate);
    view->init(_playlistModel, nullptr);
    // Column 1 follows its contents, which the pay delegate widens to the button's width on
    // purchasable rows.
    view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Every row is one line: the view need not ask the height of each of a
    // long list's rows (to know the list's height, scrolling by pixels),
    // and the duration column is as wide as the rows in sight need.
    view->setUniformRowHeights(true);
    view->header()->setResizeContentsPrecision(0);
    // The skin gives the list a plain colour: painted beneath the rows, it
    // spares the window's frames a repaint with every scrolled page.
    new ViewportBackdrop(view);
    view->installEventFilter(this);
    // The view's model may differ from _playlistModel (playSelected maps through a proxy); a
    // layout change there, such as a new sort, marks the list as changed and stores it.
    connect(view->model(), &QAbstractItemModel::layoutChanged, this, [this] {
        _playlistChanged = true;
        writePlaylist();
    });

    // The seek slider lies over the download progress of the current file.
    auto* over = new QVBoxLayout(ui.seekProgress);
    over->setContentsMargins(0, 0, 0, 0);
    over->setSpacing(0);
    over->addWidget(ui.seek);
    ui.seek->installEventFilter(this);
    ui.seekProgress->installEventFilter(this);
    ui.seekProgress->setRange(0, 1);

    _controlLayout = new BLayout;
    _infoLayout = new BLayout;
    ui.playbackInfoFrame->setLayout(_infoLayout);
    // Empty here; preloadStylesEvent fills both layouts with their widgets' geometry expressions.
    ui.controlFrame->setLayout(_controlLayout);
    // Made checkable so that toggleControlButtons can check just the one that matches the current
    // item's player state.
    for (IButton* b : {ui.playSong, ui.pauseSong, ui.stopSong})
        b->setCheckable(true);

    view->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(view, &QAbstractItemView::doubleClicked, this, &PlayerWindow::indexDoubleClicked);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &PlayerWindow::playlistContextMenuRequested);
    connect(view, &QAbstractItemView::clicked, this, &PlayerWindow::indexClicked);
    connect(view, QOverload<const QModelIndexList&>::of(&BFilterTreeView::selectionChanged), this,
            &PlayerWindow::playlistSelectionChanged);

    connect(ui.fileAdd, &IButton::clicked, this, QOverload<>::of(&PlayerWindow::addFiles));
    // Both buttons go to the same slot, which tells them apart by sender().
    connect(ui.folderAdd, &IButton::clicked, this, QOverload<>::of(&PlayerWindow::addFiles));
    connect(ui.playlistNew, &IButton::clicked, this, &PlayerWindow::clearPlaylist);
    connect(ui.playlistLoad, &IButton::clicked, this, &PlayerWindow::openPlaylist);
    connect(ui.playlistSave, &IButton::clicked, this, &PlayerWindow::savePlaylist);
    ui.shuffle->setCheckable(true);
    ui.shuffle->setChecked(Settings::playerShuffle.get());
    connect(ui.shuffle, &IButton::clicked, this, &PlayerWindow::togglePlaybackOptions);
    ui.repeat->setCheckable(true);
    ui.repeat->setChecked(Settings::playerRepeat.get());
    connect(ui.repeat, &IButton::clicked, this, &PlayerWindow::togglePlaybackOptions);
    connect(ui.pauseSong, &IButton::clicked, this, [this] {
        togglePlay();
        // A click toggles a checkable button's check whatever the outcome, so the checks are set
        // again from the item's state.
        toggleControlButtons();
    });
    connect(ui.playSong, &IButton::clicked, this, [this] {
        playSelected();
        toggleControlButtons();
    });
    connect(ui.stopSong, &IButton::clicked, this, [this] {
        stop();
        toggleControlButtons();
    });
    connect(ui.nextSong, &IButton::clicked, this, &PlayerWindow::playNextSong);
    connect(ui.previousSong, &IButton::clicked, this, &PlayerWindow::playPreviousSong);
    connect(ui.selectionRemove, &IButton::clicked, this, &PlayerWindow::removeSelectedItems);

    setAcceptDrops(true);
    updateSongInfo();
    ui.duration->installEventFilter(this);
    // 0 shows elapsed time and 1 the time left; a click on the duration label switches between
    // them.
    _timeMode = 0;
    // Texts first, since they give the buttons their sizes; the style events then set the icons
    // and place the widgets by those sizes.
    retranslate();
    refreshShortcuts();
    preloadStylesEvent();
    reloadStylesEvent();
    toggleControlButtons();
}

void PlayerWindow::reportNoSound()
{
    // The window still shows, and says why nothing in it answers.
    contentFrame()->setEnabled(false);
    // The item must still be in the list: a row that has been removed is not marked.
    if (_currentItem.isValid() && _currentItem.playerState() != PlaylistItem::PlayerStopped &&
        _playlistModel->row(_currentItem) >= 0) {
        _currentItem.setPlayerState(PlaylistItem::PlayerStopped);
        updateRow(_currentItem);
        // Queues removal of the playing animation, as the item is no longer playing.
        noteAnimationState();
    }
    // With the engine failed, this shows the no-sound texts in the info lines.
    updateSongInfo();
    toggleControlButtons();
}

PlayerWindow::~PlayerWindow()
{
    // From here on reportWriteFailure only warns and shows no box.
    _destroying = true;
    // Stores a negative row when no current item is in the list; init then finds no item to
    // restore.
    setSetting(Settings::playerLastPlayedIdx, _playlistModel->row(_currentItem));
    // The list as it is now, on disk before the window goes.
    storePlaylist(true);
    // A window on its way out answers no engine signal: stopping emits a
    // state change, and the engine, a child, is deleted after the window's
    // own members are gone.
    disconnect(_player, nullptr, this, nullptr);
    // Stopped and without a source before the engine goes, with the window already deaf to its
    // signals.
    _player->stop();
    _player->setSource(QUrl());
    // The window deletes the cache file, the cache and any open failure box itself.
    delete _cacheFile.data();
    delete _cache.data();
    delete _writeFailureBox;
}

QString PlayerWindow::currentPlaylistPath() const
{
    // init derives the older file's name from this one by dropping its last character.
    return QDir(AppInfo::datalocation)
        .filePath(QStringLiteral("playlist") + PlaylistModel::_defaultPlaylistFormat);
}

QString PlayerWindow::paylistPath() const
{
    // Holds the ids of purchasable files as a stream of qint64; storePlaylist writes it beside the
    // playlist and readPaylist reads it back.
    return QDir(AppInfo::datalocation).filePath(QStringLiteral("paylist"));
}

void PlayerWindow::setNetProtoKiv(NetProtoKiv* proto)
{
    // Called before init, this is the protocol whose login gate init registers the service buttons
    // with.
    _proto = proto;
    connectProtocol();
}

// --- start and end -------------------------------------------------------------------

void PlayerWindow::init()
{
    // Every init writes the same value into the shared hash, so several windows leave it the same.
    _animationHash.insert(kPlaying, 60);

    const QString current = currentPlaylistPath();
    QString path = current;
    // Only when the current file is missing is the older name tried; older is true exactly then.
    if (!QFile::exists(path))
        path.chop(1); // the "playlist.m3u" of earlier versions
    const bool older = path != current;
    // The stored list is not written back while it is being read: that
    // would empty the purchasable ids before they are read.
    _reading = true;
    QString error;
    // Negative on failure, with the reason in error.
    const int result = _playlistModel->addToPlaylistFromFile(path, &error);
    _reading = false;
    // Must follow the read: ids are matched against the items now in the model. The folder is that
    // of the file actually read.
    readPaylist(QFileInfo(path).absolutePath());
    // A FileError is passed over: neither the box nor the keeping of the file follows it.
    if (result < 0 && result != Playlist::FileError) {
        // The user's file stays as it is: an empty or partial list must not
        // be written over it.
        _keepDamagedPlaylist = !older;
        askInFront(QMessageBox::Critical, _ui->playlistLoad->toolTip(),
                   tr("Can't load playlist. %1").arg(error), QMessageBox::Ok);
    } else if (older && result >= 0) {
        // The older file goes only once its items (and the purchasable ids
        // read with them) are safe in the new one.
        _playlistChanged = true;
        // Written at once, so the result is known before deciding about the older file.
        storePlaylist(true);
        // _writeFailureShown is set by playlistStored during the store above, so the older file
        // stays when that store failed.
        if (!_writeFailureShown && QFile::exists(current))
            QFile::remove(path);
    }

    const int row = Settings::playerLastPlayedIdx.get();
    // A row that gives no item, as the -1 stored after a new list, leaves no current item.
    PlaylistItem last = _playlistModel->playlistItem(_playlistModel->index(row, 0));
    if (last.isValid()) {
        changeCurrentSource(last);
        // Made current (bold in its row) but marked stopped, so a later Play starts it without
        // playback starting now.
        last.setPlayerState(PlaylistItem::PlayerStopped);
    }
    updateSongInfo();
    setupControls();

    // Only when setNetProtoKiv gave none.
    if (!_proto)
        _proto = _playerHost.protocol();
    connectProtocol();
    // The service buttons get their slots through the protocol's login gate rather than a direct
    // connect.
    if (_proto && _proto->loginGate()) {
        _proto->loginGate()->registerTrigger(_ui->drommelSaveTo, &QAbstractButton::clicked, this,
                                             &PlayerWindow::savePlaylistToDrommel);
        _proto->loginGate()->registerTrigger(_ui->drommelAddFrom, &QAbstractButton::clicked, this,
                                             &PlayerWindow::addFilesFromDrommel);
    } else {
        // No service to reach.
        _ui->drommelSaveTo->setEnabled(false);
        _ui->drommelAddFrom->setEnabled(false);
    }
    toggleControlButtons();
}

void PlayerWindow::readPaylist(const QString& folder)
{
    // No file, or one that cannot be opened, marks nothing.
    QFile file(QDir(folder).filePath(QStringLiteral("paylist")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDataStream in(&file);
    QList<qint64> ids;
    // A damaged tail or an absurd length ends the list; what came before counts.
    for (int read = 0; !in.atEnd() && read < maxPaylistIds; ++read) {
        qint64 id = 0;
        in >> id;
        // A short read sets the stream's status to ReadPastEnd, which ends the loop; ids read
        // before it stay.
        if (in.status() != QDataStream::Ok)
            break;
        // Zero and negative values are skipped: a stream of 5, 0, 9 gives the ids 5 and 9.
        if (id > 0)
            ids << id;
    }
    if (ids.isEmpty())
        return;
    // Only items of the list whose ids were read are marked; other ids have no effect.
    for (const PlaylistItem& item : _playlistModel->itemsWithIds(ids))
        item.setCanPurchase(true);
}

void PlayerWindow::writePlaylist()
{
    // Restarted by every change of this turn: they make one write.
    _writeTimer->start();
}

void PlayerWindow::storePlaylist(bool now)
{
    // Stopped so that a pending timer does not store the same list a second time.
    _writeTimer->stop();
    const QString path = currentPlaylistPath();
    if (_keepDamagedPlaylist) {
        // While nothing has changed, nothing is written, and the unreadable file stays where it
        // was.
        if (!_playlistChanged)
            return;
        // The list changed: the unreadable file is kept beside the new one.
        QString aside = path + QStringLiteral(".damaged");
        // The first free name is taken: ".damaged", then ".damaged-2", ".damaged-3" and so on.
        for (int n = 2; QFile::exists(aside); ++n)
            aside = path + QStringLiteral(".damaged-%1").arg(n);
        if (QFile::exists(path) && !QFile::copy(path, aside)) {
            reportWriteFailure(tr("The playlist could not be saved: the unreadable file \"%1\" could not be "
                                  "copied aside.")
                                   .arg(QDir::toNativeSeparators(path)));
            // The flag stays set, so the next store tries the copy again before anything is
            // written.
            return;
        }
        _keepDamagedPlaylist = false;
    }
    Playlist copy = _playlistModel->playlist();
    copy.setPath(path);
    // Plain values: the items themselves are changed on this thread only.
    const PlaylistSnapshot list = copy.snapshot();
    // storeNow returns its result at once; store reports it later through the stored signal.
    if (now)
        playlistStored(_store->storeNow(list, paylistPath()));
    else
        _store->store(list, paylistPath());
}

void PlayerWindow::playlistStored(const PlaylistStore::Result& result)
{
    // A negative playlist code is turned into text by Playlist::errorString for the playlist's
    // path.
    if (result.playlist < 0)
        reportWriteFailure(tr("The playlist could not be saved. %1")
                               .arg(Playlist::errorString(result.playlist, currentPlaylistPath())));
    else if (!result.paylist)
        reportWriteFailure(tr("The list of purchasable files could not be saved to \"%1\".")
                               .arg(QDir::toNativeSeparators(paylistPath())));
    else
        _writeFailureShown = false;
}

void PlayerWindow::reportWriteFailure(const QString& text)
{
    // Every failure is logged; only the first of a run shows a box.
    qWarning().noquote() << "PlayerWindow:" << text;
    if (_writeFailureShown)
        return;
    _writeFailureShown = true;
    if (_destroying)
        return;
    // Not modal: the failure may come in the middle of playback or a drop.
    delete _writeFailureBox;
    _writeFailureBox = new BMessageBox(QMessageBox::Warning, tr("Playlist"), text, QMessageBox::Ok, this);
    _writeFailureBox->setAttribute(Qt::WA_DeleteOnClose);
    BWindow::showInFront(_writeFailureBox, this);
}

int PlayerWindow::askInFront(QMessageBox::Icon icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // Modal, unlike the write-failure box: the caller waits for the chosen button.
    BMessageBox box(icon, title, text, buttons, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setDefaultButton(defaultButton);
    return BWindow::execInFront(&box, this);
}

QHash<QString, int> PlayerWindow::animationEvents() const
{
    return _animationHash;
}

bool PlayerWindow::isBusy() const
{
    // Only a current item marked playing counts; a paused one does not.
    return _currentItem.isValid() && _currentItem.playerState() == PlaylistItem::PlayerPlaying;
}

void PlayerWindow::globalSettingsChanged()
{
    refreshShortcuts();
}

void PlayerWindow::oneShortcutChanged(const QString&, const BKeySequence&)
{
    // No global shortcut is registered on this platform.
}

void PlayerWindow::refreshShortcuts()
{
    Settings::playerGlobalShortcuts.get();
}

void PlayerWindow::retranslate()
{
    ModuleWindow::retranslate();
    _ui->retranslateUi(contentFrame());
    const QString domain = PlayerServices::serviceDomain();
    // The service domain is added after the tooltip retranslateUi has just set.
    _ui->drommelAddFrom->setToolTip(_ui->drommelAddFrom->toolTip() + QLatin1Char(' ') + domain);
    _ui->drommelSaveTo->setToolTip(_ui->drommelSaveTo->toolTip() + QLatin1Char(' ') + domain);
    // The image buttons carry no text: their tooltips are their labels.
    for (IButton* b : contentFrame()->findChildren<IButton*>())
        b->setAccessibleName(b->toolTip());
    // These names and tooltips replace the tooltip-based names set just above for the transport
    // and option buttons.
    const QList<QPair<IButton*, QString>> names = {
        {_ui->previousSong, tr("Previous")}, {_ui->playSong, tr("Play")},
        {_ui->pauseSong, tr("Pause")},       {_ui->stopSong, tr("Stop")},
        {_ui->nextSong, tr("Next")},         {_ui->shuffle, tr("Shuffle")},
        {_ui->repeat, tr("Repeat")},         {_ui->togglePlaylist, tr("Playlist")}};
    for (const auto& n : names) {
        n.first->setToolTip(n.second);
        n.first->setAccessibleName(n.second);
    }
    _ui->volume->setToolTip(tr("Volume"));
    _ui->seek->setToolTip(tr("Position"));
    setTitle(tr("<b>Music Player</b>"));
    if (_payDelegate)
        _payDelegate->purchaseButton()->setText(tr("Buy"));
    updateSongInfo();
    // New texts change the buttons' widths, and with them the window's minimal width.
    determineMinimalWindowWidth();
}

void PlayerWindow::addFile(const QString& path, bool play)
{
    // Prepares the engine, then adds the file, plays it and brings the window to the front.
    _player->prepare();
    addFiles(QStringList(path), play);
    show();
    raise();
    activateWindow();
}

void PlayerWindow::addFiles(const QStringList& urls, bool play)
{
    QStringList texts;
    for (const QString& u : urls)
        texts << asUrlText(u);
    // The items added are returned; only the first is played, and nothing is played when none was
    // added.
    const Playlist added = _playlistModel->addUrls(texts);
    if (play && !added.isEmpty())
        playItem(added.first());
    setupControls();
}

bool PlayerWindow::canUseLink(const QUrl& url) const
{
    // The player's links: one file of the service, or a folder's files.
    return DrommelLink::parse(url).kind != DrommelLink::None;
}

QString PlayerWindow::musicFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
}

void PlayerWindow::addFiles()
{
    // Any other caller, sender() included as null, gets the file dialog.
    const bool folder = sender() == _ui->folderAdd;
    QStringList entries;
    const QString start = Settings::playerLastMusicDir.get(musicFolder());
    if (folder) {
        const QString dir = BFileDialog::getExistingDirectory(this, _ui->folderAdd->toolTip(), start);
        if (!dir.isEmpty())
            entries << dir;
    } else {
        // Extensions {mp3, ogg} give "Audio files (*.mp3 *.ogg);;All files(*)".
        const QString filter = tr("Audio files") + QStringLiteral(" (*.") +
                               PlayerServices::supportedMusicFiles().join(QStringLiteral(" *.")) +
                               QStringLiteral(");;") + tr("All files") + QStringLiteral("(*)");
        entries = BFileDialog::getOpenFileNames(this, _ui->fileAdd->toolTip(), start, filter);
    }
    if (entries.isEmpty())
        return;
    // The remembered folder is the one holding the first entry, so for a chosen folder it is that
    // folder's parent.
    QString next = QFileInfo(entries.first()).absolutePath();
    if (folder && entries.size() == 1 && QFileInfo(entries.first()).isDir())
        entries = PlaylistModel::musicFilesBelow(entries.first());
    Settings::playerLastMusicDir.set(next);
    Settings::save();
    addFiles(entries, false);
}

void PlayerWindow::openPlaylist()
{
    const QString path = _playlistModel->playlist().path();
    // The dialog starts in the current list's folder, or the music folder when the list has no
    // file.
    const QString start = path.isEmpty() ? musicFolder() : QFileInfo(path).absolutePath();
    const QString filter = tr("Playlists") + QStringLiteral(" (%1)").arg(
                                                 PlaylistModel::_playlistExtensions.join(QLatin1Char(' ')));
    const QString file = BFileDialog::getOpenFileName(this, _ui->playlistLoad->toolTip(), start, filter);
    if (!file.isEmpty())
        openPlaylistFile(file);
}

void PlayerWindow::openPlaylistFile(const QString& file)
{
    QString error;
    // Loading replaces the list, unlike init, which adds the stored file's items.
    if (_playlistModel->loadPlaylistFromFile(file, &error) < 0) {
        // Nothing changed: the list, its file and the title line stay.
        askInFront(QMessageBox::Critical, _ui->playlistLoad->toolTip(),
                   tr("Can't load playlist. %1").arg(error), QMessageBox::Ok);
    } else {
        // Joins the write the new rows asked for.
        _playlistChanged = true;
        writePlaylist();
        // The old last-played row means nothing in the new list.
        setSetting(Settings::playerLastPlayedIdx, -1);
        changeCurrentSource(PlaylistItem());
        updateSongInfo();
    }
    setupControls();
}

void PlayerWindow::savePlaylist()
{
    const QString path = _playlistModel->playlist().path();
    const QString start = path.isEmpty() ? musicFolder() : QFileInfo(path).absolutePath();
    const QString filter =
        tr("Playlists") +
        QStringLiteral(" (%1)").arg(PlaylistModel::_playlistWritableExtensions.join(QLatin1Char(' ')));
    const QString file = BFileDialog::getSaveFileName(this, _ui->playlistSave->toolTip(), start, filter);
    if (file.isEmpty())
        return;
    if (_playlistModel->savePlaylistToFile(file) < 0)
        askInFront(QMessageBox::Critical, _ui->playlistSave->toolTip(),
                   tr("Can't save playlist. %1").arg(_playlistModel->playlist().errorString()),
                   QMessageBox::Ok);
}

void PlayerWindow::clearPlaylist()
{
    // No is the default, so Return in the box keeps the list.
    if (askInFront(QMessageBox::Question, tr("Clear playlist"),
                   tr("Are you sure that you want to clear current playlist?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // The current item is stopped and dropped before the model is cleared, so no cleared item
    // stays current.
    stop();
    changeCurrentSource(PlaylistItem());
    setPlayerSource();
    _playlistModel->clearPlaylist();
    _playlistChanged = true;
    setupControls();
    updateSongInfo();
}

void PlayerWindow::removeSelectedItems()
{
    Playlist items;
    for (const QModelIndex& i : _ui->playlist->selectionModel()->selectedIndexes()) {
        // selectedIndexes gives one index per column; only column 0 is taken, so each row counts
        // once.
        if (i.column() != 0)
            continue;
        const PlaylistItem item = i.data(PlaylistItem::PlaylistItemRole).value<PlaylistItem>();
        if (item.isValid())
            items << item;
    }
    if (items.isEmpty())
        return;
    if (!Settings::playerDontaskRemove.get()) {
        const QString text =
            QStringLiteral("<b></b>") +
            (items.size() == 1 ? tr("Do you really want to remove selected item from the list?")
                               : tr("Do you really want to remove selected items from the list?")) +
            QStringLiteral(" <a href=\"settings://player/dontAskRemovePlaylistItem\">") +
            tr("Don't ask about removing playlist items",
               "Visible at confirmation dialog just before erasing playlist elements from list") +
            QStringLiteral("</a>.");
        if (askInFront(QMessageBox::Question, tr("Removing"), text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes) != QMessageBox::Yes)
            return;
    }
    // A current item that is removed is stopped and let go first, so nothing plays from a row that
    // is gone.
    if (items.contains(_currentItem)) {
        stop();
        changeCurrentSource(PlaylistItem());
        updateSongInfo();
    }
    _playlistModel->removeItems(items);
    _playlistChanged = true;
    writePlaylist();
    setupControls();
    _ui->playlist->clearSelection();
}

void PlayerWindow::itemsAdded(const Playlist&)
{
    setupControls();
    // Items read by init are not written back while the stored list is being read.
    if (_reading)
        return;
    _playlistChanged = true;
    writePlaylist();
}

void PlayerWindow::setupControls()
{
    const bool any = _playlistModel->rowCount() > 0;
    _ui->playlistNew->setEnabled(any);
    _ui->playlistSave->setEnabled(any);
    // Without a protocol, init has disabled the button, and it stays so.
    if (_proto)
        _ui->drommelSaveTo->setEnabled(any);
}

void PlayerWindow::playlistSelectionChanged(const QModelIndexList& selected)
{
    _ui->selectionRemove->setEnabled(!selected.isEmpty());
}

// --- playback ---------------------------------------------------------------------

void PlayerWindow::updateRow(const PlaylistItem& item)
{
    // Repaints the row of this item; an item not in the model changes nothing shown.
    _playlistModel->update(item);
}

void PlayerWindow::changeCurrentSource(const PlaylistItem& item)
{
    // A skip still due belongs to the item that was current.
    ++_walk;
    giveUpCacheFile();
    // The old item loses its bold font and goes idle; choosing the same item again keeps its
    // state.
    if (_currentItem.isValid() && _currentItem != item) {
        _currentItem.setPlayerState(PlaylistItem::PlayerIdle);
        _currentItem.setData(Qt::FontRole, QVariant());
        updateRow(_currentItem);
    }
    _currentItem = item;
    // An invalid item leaves the window with no current item.
    if (_currentItem.isValid()) {
        QFont bold = _ui->playlist->font();
        bold.setWeight(QFont::Bold);
        _currentItem.setData(Qt::FontRole, bold);
        updateRow(_currentItem);
    }
}

void PlayerWindow::skipLater(int delayMs)
{
    // The skip runs only if nothing has bumped _walk meanwhile: an error at walk 7 followed by the
    // user choosing a song (walk 8) cancels it.
    const quint64 walk = _walk;
    QTimer::singleShot(delayMs, this, [this, walk] {
        if (walk == _walk)
            playNextSong();
    });
}

void PlayerWindow::walkOn(PlaylistItem::PlayerState state)
{
    QElapsedTimer spent;
    spent.start();
    for (;;) {
        // Each pass leaves the engine stopped and without a source before the next item is tried.
        _player->stop();
        _player->setSource(QUrl());
        if (_currentItem.isValid() && _playlistModel->row(_currentItem) >= 0) {
            _currentItem.setPlayerState(PlaylistItem::PlayerIdle);
            updateRow(_currentItem);
        }
        // Each item that fails counts once; a full pass over the list ends the walk there.
        if (givesUpAfterFailure())
            return;
        changeCurrentSource(_playlistModel->nextItem(_currentItem));
        if (!_currentItem.isValid()) {
            // The end of the list: what was tried of it could not play.
            updateSongInfo();
            _ui->status->setText(tr("No more playable"));
            // Reaching the end resets the count, so a later walk starts from zero.
            _failuresInARow = 0;
            noteAnimationState();
            toggleControlButtons();
            return;
        }
        // After 20 ms the next item is tried at the next turn through startOrWalkOn, unless _walk
        // has moved on.
        if (spent.elapsed() >= kWalkSliceMs) {
            // The rest at the next turn: the window answers meanwhile, and
            // a Stop (or another choice) ends the walk.
            const quint64 walk = _walk;
            QTimer::singleShot(0, this, [this, walk, state] {
                if (walk == _walk)
                    startOrWalkOn(state);
            });
            toggleControlButtons();
            return;
        }
        // The first item whose source can be set is started in the state the walk was given.
        if (setPlayerSource()) {
            started(state);
            return;
        }
    }
}

void PlayerWindow::startOrWalkOn(PlaylistItem::PlayerState state)
{
    // The item may have left the list between turns; the walk then ends quietly.
    if (!_currentItem.isValid() || _playlistModel->row(_currentItem) < 0)
        return;
    if (setPlayerSource())
        started(state);
    else
        walkOn(state);
}

void PlayerWindow::started(PlaylistItem::PlayerState state)
{
    _currentItem.setPlayerState(state);
    // Only the playing state starts the engine; any other state just marks the row, as when a
    // paused song's successor is reached.
    if (state == PlaylistItem::PlayerPlaying)
        _player->play();
    updateRow(_currentItem);
    updateSongInfo();
    toggleControlButtons();
}

bool PlayerWindow::givesUpAfterFailure()
{
    ++_failuresInARow;
    // With 4 rows, failures 1 to 3 go on and the 4th gives up and resets the count; an empty list
    // gives up at the first failure.
    if (_failuresInARow < qMax(1, _playlistModel->rowCount()))
        return false;
    // A whole pass without anything that plays: repeat would go round for ever.
    _failuresInARow = 0;
    _player->stop();
    if (_currentItem.isValid()) {
        _currentItem.setPlayerState(PlaylistItem::PlayerStopped);
        updateRow(_currentItem);
    }
    updateSongInfo();
    // After the stopped texts, the status line says why playback ended.
    _ui->status->setText(tr("Nothing playable"));
    toggleControlButtons();
    return true;
}

void PlayerWindow::play()
{
    // Without a current item, the item at the view's current index is taken; an invalid one ends
    // at the row check below.
    if (!_currentItem.isValid()) {
        const QModelIndex current = _ui->playlist->currentIndex();
        changeCurrentSource(current.data(PlaylistItem::PlaylistItemRole).value<PlaylistItem>());
    }
    switch (_currentItem.state()) {
    // An item with no connection is tried again as an ordinary one.
    case PlaylistItem::NoConnectionState:
        _currentItem.setState(PlaylistItem::OkState);
        break;
    // Items known not to play are passed over without a try; the end of the list leaves nothing to
    // play.
    case PlaylistItem::UnknownState:
    case PlaylistItem::InvalidMediaState:
    case PlaylistItem::UnavailableState:
        changeCurrentSource(_playlistModel->nextItem(_currentItem));
        if (!_currentItem.isValid())
            return;
        break;
    default:
        break;
    }
    const int row = _playlistModel->row(_currentItem);
    if (row < 0)
        return;
    // If the source cannot be set, walkOn tries the following items.
    if (setPlayerSource()) {
        _currentItem.setPlayerState(PlaylistItem::PlayerPlaying);
        _player->play();
    } else {
        walkOn(PlaylistItem::PlayerPlaying);
        return;
    }
    _playlistModel->update(_playlistModel->index(row, 0));
    updateSongInfo();
}

void PlayerWindow::pause()
{
    // A paused engine resumes through togglePlay; in any other state but playing, nothing happens.
    if (_player->state() == QGStreamer::PausedState) {
        togglePlay();
        return;
    }
    if (_player->state() != QGStreamer::PlayingState)
        return;
    if (_playlistModel->row(_currentItem) >= 0) {
        _currentItem.setPlayerState(PlaylistItem::PlayerPaused);
        updateRow(_currentItem);
    }
    _player->pause();
    updateSongInfo();
}

void PlayerWindow::stop()
{
    // Ends a walk over items that cannot play, wherever it is.
    ++_walk;
    // _walk is bumped even here, so a pending skip ends although the item is already stopped.
    if (_currentItem.playerState() == PlaylistItem::PlayerStopped)
        return;
    if (_playlistModel->row(_currentItem) >= 0) {
        _currentItem.setPlayerState(PlaylistItem::PlayerStopped);
        updateRow(_currentItem);
    }
    _player->stop();
    updateSongInfo();
}

void PlayerWindow::togglePlay()
{
    switch (_player->state()) {
    case QGStreamer::StoppedState:
        play();
        break;
    // Buffering, paused and failed engines are asked to play, and the item is marked playing.
    case QGStreamer::BufferingState:
    case QGStreamer::PausedState:
    case QGStreamer::ErrorState:
        _player->play();
        _currentItem.setPlayerState(PlaylistItem::PlayerPlaying);
        updateRow(_currentItem);
        break;
    case QGStreamer::PlayingState:
        // Only the pause button pauses; play and Return never do.
        if (sender() == _ui->pauseSong)
            pause();
        break;
    }
}

void PlayerWindow::playItem(const PlaylistItem& item)
{
    changeCurrentSource(item);
    // The user's explicit choice gives an item marked as unplayable another try, which play()
    // would otherwise skip.
    if (_currentItem.state() == PlaylistItem::InvalidMediaState ||
        _currentItem.state() == PlaylistItem::UnavailableState)
        _currentItem.setState(PlaylistItem::OkState);
    if (_currentItem.isValid()) {
        _userStarted = true;
        // A new choice by the user starts the failure count from zero.
        _failuresInARow = 0;
        play();
    }
}

void PlayerWindow::playSelected()
{
    // With a current item, Play toggles it instead of choosing anew.
    if (_currentItem.isValid()) {
        togglePlay();
        return;
    }
    QModelIndex target;
    const QModelIndexList rows = _ui->playlist->selectionModel()->selectedRows(0);
    if (!rows.isEmpty())
        target = rows.first();
    else
        target = _ui->playlist->currentIndex();
    // With neither a selection nor a current index, the model's next item is used.
    if (!target.isValid()) {
        const PlaylistItem next = _playlistModel->nextItem(_currentItem);
        // The view may show a proxy over the model; the source index is mapped into the view's
        // terms.
        auto* proxy = qobject_cast<QAbstractProxyModel*>(_ui->playlist->model());
        const QModelIndex source = _playlistModel->index(next);
        target = proxy ? proxy->mapFromSource(source) : source;
    }
    if (!target.isValid())
        return;
    const PlaylistItem item = target.data(PlaylistItem::PlaylistItemRole).value<PlaylistItem>();
    // Starts the item through the double-click path unless it is already the playing current item.
    if (item != _currentItem || _currentItem.playerState() != PlaylistItem::PlayerPlaying)
        indexDoubleClicked(target);
}

void PlayerWindow::indexDoubleClicked(const QModelIndex& index)
{
    playItem(index.data(PlaylistItem::PlaylistItemRole).value<PlaylistItem>());
}

void PlayerWindow::songFinished()
{
    playSong(Next);
}

void PlayerWindow::playSong(Direction direction)
{
    // The next item inherits the current one's player state: a playing song's successor plays, and
    // a paused one is stopped first, so its successor only becomes current.
    PlaylistItem::PlayerState s = PlaylistItem::PlayerIdle;
    if (_currentItem.isValid()) {
        if (_currentItem.playerState() == PlaylistItem::PlayerPaused)
            stop();
        s = _currentItem.playerState();
    }
    stop();
    // The old row goes idle before the current item moves on.
    if (_currentItem.isValid() && _playlistModel->row(_currentItem) >= 0) {
        _currentItem.setPlayerState(PlaylistItem::PlayerIdle);
        updateRow(_currentItem);
    }
    changeCurrentSource(direction == Next ? _playlistModel->nextItem(_currentItem)
                                          : _playlistModel->previousItem(_currentItem));
    if (!_currentItem.isValid()) {
        // At the end of the list the playing event is queued for removal once, and any pending
        // addition is dropped.
        _eventsToRemove.removeAll(kPlaying);
        _eventsToRemove << kPlaying;
        _eventsToAdd.removeAll(kPlaying);
        _animationTimer->start();
        updateSongInfo();
        toggleControlButtons();
        return;
    }
    // An item not in the model is not started.
    if (_playlistModel->row(_currentItem) < 0)
        return;
    if (setPlayerSource()) {
        _currentItem.setPlayerState(s);
        if (s == PlaylistItem::PlayerPlaying)
            _player->play();
        updateRow(_currentItem);
        updateSongInfo();
    } else {
        // A source that cannot be set starts a walk, which keeps the state s.
        walkOn(s);
        return;
    }
    toggleControlButtons();
}

void PlayerWindow::stateChanged(QGStreamer::State newState, QGStreamer::State oldState)
{
    bDebug(1) << "stateChanged old:" << int(oldState) << "new:" << int(newState);
    // Any song that starts playing resets the failure count.
    if (newState == QGStreamer::PlayingState)
        _failuresInARow = 0;
    updateSongInfo();
    if (newState == QGStreamer::ErrorState) {
        fileIsNotMedia(_currentItem, tr("Unsupported media format."));
        // The skip goes through skipLater, so a stop or another choice before it runs cancels it;
        // after a whole pass of failures nothing is skipped.
        if (!givesUpAfterFailure())
            skipLater(0);
    }
    noteAnimationState();
    toggleControlButtons();
    // The signal without arguments lets others follow playback.
    emit stateChanged();
}

void PlayerWindow::updateSongInfo()
{
    Ui_playerWindow& ui = *_ui;
    // A failed engine always shows the no-sound texts, whatever the current item.
    if (_player->hasFailed()) {
        ui.duration->setText(QStringLiteral("--:--"));
        ui.fileName->setText(tr("Music cannot be played: the sound system did not start."));
        ui.status->setText(tr("No sound"));
        return;
    }
    // While the volume read-out shows, the status line stays with it.
    const bool volumeShown = _infoTimer->isActive();
    if (!volumeShown)
        ui.status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With no current item in the list, or one marked as not media, the placeholders show.
    if (_playlistModel->row(_currentItem) < 0 || _currentItem.state() == PlaylistItem::InvalidMediaState) {
        ui.duration->setText(QStringLiteral("--:--"));
        ui.fileName->setText(tr("<no file>"));
        if (!volumeShown)
            ui.status->setText(tr("Stopped"));
        return;
    }
    updateSongTime(_player->currentTime());
    ui.fileName->setText(_currentItem.formatDisplay());
    // Called on many changes: it repaints the current row each time.
    updateRow(_currentItem);
    if (volumeShown)
        return;
    switch (_player->state()) {
    case QGStreamer::PlayingState:
        ui.status->setText(tr("Playing"));
        break;
    case QGStreamer::BufferingState:
        ui.status->setText(tr("Buffering"));
        break;
    case QGStreamer::PausedState:
        // A paused engine with the item still marked playing reads as Playing.
        ui.status->setText(_currentItem.playerState() == PlaylistItem::PlayerPlaying ? tr("Playing")
                                                                                     : tr("Paused"));
        break;
    default:
        ui.status->setText(tr("Stopped"));
        break;
    }
}

void PlayerWindow::metaDataChanged()
{
    if (_currentItem.isValid())
        readSourceMetaData(_currentItem, _player->metaData(), _player->duration());
    updateSongInfo();
}

void PlayerWindow::readSourceMetaData(const PlaylistItem& item,
                                      const QMultiMap<QGStreamer::TagType, QString>& metaData, qint64 time)
{
    // An item no longer in the list, or marked as not media, takes nothing.
    if (_playlistModel->row(item) < 0 || item.state() == PlaylistItem::InvalidMediaState)
        return;
    // The handle shares the row's item, so writing through it changes the row.
    PlaylistItem target = item;
    bool changed = false;
    // Only non-local items take title and artist from the tags; every item takes its length.
    if (item.type() != PlaylistItem::LocalType) {
        const QString title = metaData.value(QGStreamer::TitleTag);
        if (!title.isEmpty() && title != item.metaTitle()) {
            target.setMetaTitle(title);
            changed = true;
        }
        const QString artist = metaData.value(QGStreamer::ArtistTag);
        if (!artist.isEmpty() && artist != item.metaArtist()) {
            target.setMetaArtist(artist);
            changed = true;
        }
    }
    // A length of zero or less from the engine leaves the item's length as it is.
    if (time > 0 && time != item.length()) {
        target.setLength(time);
        changed = true;
    }
    if (changed)
        updateRow(item);
}

void PlayerWindow::fileIsNotMedia(const PlaylistItem& item, const QString& errorString)
{
    const QModelIndex index = _playlistModel->index(item);
    PlaylistItem found = _playlistModel->playlistItem(index);
    if (!found.isValid())
        return;
    // An item with no connection is not marked invalid; only its row is repainted.
    if (found.state() != PlaylistItem::NoConnectionState) {
        if (found.type() == PlaylistItem::DrommelType) {
            // The cache's own copy goes, and only that: the cache deletes the
            // file its index names for the id inside its folder, never a path
            // that came with the item.
            if (_cacheFile && _cacheFile->playlistItem() == found)
                giveUpCacheFile();
            if (_cache)
                _cache->removeFile(found.fileId());
            // The service item no longer points at a local copy.
            found.setLocalPath(QString());
        }
        found.setState(PlaylistItem::InvalidMediaState);
        found.setLength(0);
        // The error text becomes the row's tooltip.
        found.setData(Qt::ToolTipRole, errorString);
    }
    _playlistModel->update(index);
}

void PlayerWindow::resetPlayer()
{
    // Stopped and without a current item before the source is set again.
    stop();
    changeCurrentSource(PlaylistItem());
    setPlayerSource();
    updateSongInfo();
}

// --- display -------------------------------------------------------------------------

void PlayerWindow::preloadStylesEvent()
{
    // Runs only once the ui and both layouts exist.
    if (!_ui || !_controlLayout)
        return;
    Ui_playerWindow& ui = *_ui;
    _controlLayout->setContentsMargins(0, 0, 0, 0);
    _infoLayout->setContentsMargins(0, 0, 0, 0);
    const auto w = [](QWidget* x) { return qint64(x->sizeHint().width()); };
    const auto h = [](QWidget* x) { return qint64(x->sizeHint().height()); };

    QList<QPair<QWidget*, QString>> info = {
        {ui.duration, QStringLiteral("0,0")},
        {ui.status, QStringLiteral("100,0")},
        {ui.fileName, QStringLiteral("L:R,%1").arg(qMax(h(ui.duration), h(ui.status)) + 6)}};
    // Every transport button shares this second value: both info heights plus 12.
    const qint64 row = h(ui.playbackInfoFrame) + h(ui.seekFrame) + 12;
    QList<QPair<QWidget*, QString>> controls = {
        {ui.playbackInfoFrame, QStringLiteral("L:R-%1,0:60").arg(w(ui.volumeFrame) + 6)},
        {ui.volumeFrame, QStringLiteral("R,0:60")},
        {ui.seekFrame, QStringLiteral("L:R,%1").arg(h(ui.playbackInfoFrame) + 6)},
        {ui.previousSong, QStringLiteral("0,%1").arg(row)}};
    qint64 x = 0;
    QWidget* before = ui.previousSong;
    for (QWidget* b : {static_cast<QWidget*>(ui.playSong), static_cast<QWidget*>(ui.pauseSong),
                       static_cast<QWidget*>(ui.stopSong), static_cast<QWidget*>(ui.nextSong)}) {
        // Each button follows the one before it by that one's width plus 6: previous 30 wide and
        // play 32 wide put play at 36 and pause at 74.
        x += w(before) + 6;
        controls << qMakePair(b, QStringLiteral("%1,%2").arg(x).arg(row));
        before = b;
    }
    controls << qMakePair(static_cast<QWidget*>(ui.shuffle), QStringLiteral("R,%1").arg(row));
    controls << qMakePair(static_cast<QWidget*>(ui.repeat),
                          QStringLiteral("R-%1,%2").arg(w(ui.shuffle) + 6).arg(row));
    controls << qMakePair(static_cast<QWidget*>(ui.togglePlaylist),
                          QStringLiteral("R-%1,B+%2").arg(w(ui.shuffle) + 6 + w(ui.repeat)).arg(0));

    // The layouts take the expressions as they are added.
    const auto place = [](BLayout* layout, const QList<QPair<QWidget*, QString>>& items) {
        // Old layout items are taken and deleted, so repeated calls do not add the widgets twice;
        // deleting a layout item leaves its widget alone.
        while (QLayoutItem* old = layout->takeAt(0))
            delete old;
        for (const auto& i : items) {
            i.first->setProperty("bGeometryValue", i.second);
            layout->addWidget(i.first, i.second);
        }
    };
    place(_infoLayout, info);
    place(_controlLayout, controls);

    ui.volume->setOrientation(Qt::Vertical);
    ui.playlist->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.playlist->setAutoScrollMargin(20);
}

void PlayerWindow::reloadStylesEvent()
{
    // Before the window is built, only the base class reloads.
    if (!_ui || !_controlLayout) {
        ModuleWindow::reloadStylesEvent();
        return;
    }
    Ui_playerWindow& ui = *_ui;
    // Cleared so that the new pictures can make the frame smaller as well as larger.
    frame()->setMinimumSize(0, 0);
    const QList<QPair<IButton*, const char*>> icons = {{ui.togglePlaylist, "player/toggleplaylist"},
                                                       {ui.playSong, "player/play"},
                                                       {ui.pauseSong, "player/pause"},
                                                       {ui.stopSong, "player/stop"},
                                                       {ui.nextSong, "player/nextsong"},
                                                       {ui.previousSong, "player/prvsong"},
                                                       {ui.repeat, "player/repeat"},
                                                       {ui.shuffle, "player/random"},
                                                       {ui.drommelAddFrom, "player/addfromdrommel"},
                                                       {ui.drommelSaveTo, "player/savetodrommel"},
                                                       {ui.playlistNew, "player/newplaylist"},
                                                       {ui.playlistLoad, "player/loadplaylist"},
                                                       {ui.playlistSave, "player/saveplaylist"},
                                                       {ui.selectionRemove, "player/removeselection"},
                                                       {ui.fileAdd, "player/addfromfile"},
                                                       {ui.folderAdd, "player/addfromfolder"}};
    for (const auto& i : icons) {
        // Each button gets its picture and reloads its images before the layout is computed again.
        i.first->setIcon(QLatin1String(i.second));
        i.first->reloadImages();
    }
    ModuleWindow::reloadStylesEvent();
    // The pictures decide the buttons' sizes, and so the places.
    preloadStylesEvent();
    determineMinimalWindowWidth();
    // Shows or hides the list as it was checked, with the new sizes.
    togglePlaylist(ui.togglePlaylist->isChecked());
    ui.playlist->setAutoScroll(true);
}

void PlayerWindow::determineMinimalWindowWidth()
{
    if (!_ui)
        return;
    QWidget* control = _ui->controlFrame;
    QWidget* list = _ui->playlistFrame;
    // Reset first, so the size hints below are not bounded by the previous minimums.
    control->setMinimumSize(0, 0);
    list->setMinimumSize(0, 0);
    // The transport buttons from the left and the options from the right
    // must not meet.
    int row = 0;
    for (QWidget* b : {static_cast<QWidget*>(_ui->previousSong), static_cast<QWidget*>(_ui->playSong),
                       static_cast<QWidget*>(_ui->pauseSong), static_cast<QWidget*>(_ui->stopSong),
                       static_cast<QWidget*>(_ui->nextSong), static_cast<QWidget*>(_ui->togglePlaylist),
                       static_cast<QWidget*>(_ui->repeat), static_cast<QWidget*>(_ui->shuffle)})
        row += b->sizeHint().width() + 6;
    // The list and the controls share one minimal width, the largest of the three.
    const int w = qMax(row, qMax(control->minimumSizeHint().width(), list->minimumSizeHint().width()));
    control->setMinimumWidth(w);
    list->setMinimumWidth(w);
}

void PlayerWindow::setVisible(bool visible)
{
    const bool showing = visible && !isVisible();
    ModuleWindow::setVisible(visible);
    // The stored size is the one with the list open: with the list closed
    // the window is only as high as its controls.
    if (showing && _ui->playlistFrame->isHidden() && height() > minimumHeight())
        resize(width(), minimumHeight());
}

void PlayerWindow::togglePlaylist(bool toggle)
{
    // The setting is saved on every call, even when nothing changes.
    setSetting(Settings::playerPlaylistVisible, toggle);
    QWidget* windowFrame = frame();
    QFrame* panel = _ui->playlistFrame;
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    // A negative spacing counts as zero.
    const int s = _ui->verticalLayout->spacing() > 0 ? _ui->verticalLayout->spacing() : 0;
    if (toggle) {
        QRect g = windowFrame->geometry();
        g.moveTopLeft(windowFrame->mapToGlobal(QPoint(0, 0)));
        setMinimumSize(0, 0);
        if (panel->isHidden()) {
            panel->show();
            // The stored height, but never below the list's minimum.
            int h = qMax(Settings::playerPlaylistFrameH.get(), panel->minimumSizeHint().height());
            const QRect area = BDesktop::availableGeometry(BDesktop::screenNumber(g.center()));
            // Clipped to the screen bottom: frame bottom 700, screen bottom 900 and spacing 6
            // leave 194 for a stored 300.
            if (g.bottom() + h + s > area.bottom())
                h = qMax(0, area.bottom() - g.bottom() - s);
            // A visible window grows by the list's height; a hidden one only sizes the list.
            if (isVisible())
                resize(g.width() + m.left() + m.right(), g.height() + h + s + m.top() + m.bottom());
            else
                panel->resize(panel->width(), h);
        }
        setResizingOrientations(Qt::Horizontal | Qt::Vertical);
    } else {
        if (panel->isVisible())
            setSetting(Settings::playerPlaylistFrameH,
                       qMax(panel->height(), panel->minimumSizeHint().height()));
        panel->hide();
        // With the list hidden, the window's minimum height is the controls' own height plus the
        // margins, and it can only be resized sideways.
        const int minimum = windowFrame->sizeHint().height() + m.top() + m.bottom();
        setMinimumHeight(minimum);
        setResizingOrientations(Qt::Horizontal);
        determineMinimalWindowWidth();
        resize(windowFrame->width() + m.left() + m.right(), minimum);
    }
    // Written at once rather than waiting for a later save.
    Settings::saveNow();
}

void PlayerWindow::volumeChanged(int value)
{
    // Stored as a fraction: 57 becomes 0.57.
    setSetting<double>(Settings::playerVolume, value / 100.0);
    _ui->status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _ui->status->setText(tr("Volume: %1%").arg(value));
    // Keeps the read-out right-aligned in the status line for one second.
    _infoTimer->start();
}

void PlayerWindow::updateSongTime(qint64 position)
{
    if (_currentItem.isValid() && _currentItem.state() != PlaylistItem::InvalidMediaState && position >= 0) {
        // Mode 0 shows the position; mode 1 shows the time left, so 42000 ms into 214000 shows a
        // minus and 172000 ms.
        if (_timeMode == 0)
            _ui->duration->setText(timeText(position));
        else
            _ui->duration->setText(QLatin1Char('-') +
                                   timeText(qMax<qint64>(0, _currentItem.length() - position)));
    } else {
        // A position past the stored length clamps at zero in mode 1; with no playable item the
        // placeholder shows.
        _ui->duration->setText(QStringLiteral("--:--"));
    }
}

void PlayerWindow::togglePlaybackOptions(bool checked)
{
    QObject* from = sender();
    if (!from)
        return;
    const QByteArray key = from->objectName().toLatin1();
    // Only senders named "shuffle" or "repeat" change a setting.
    if (key != "shuffle" && key != "repeat")
        return;
    setSetting(key == "shuffle" ? Settings::playerShuffle : Settings::playerRepeat, checked);
    // Only shuffle resets the model's shuffle order.
    if (from == _ui->shuffle)
        _playlistModel->resetShuffle(checked);
}

void PlayerWindow::toggleControlButtons()
{
    const PlaylistItem::PlayerState s = _currentItem.playerState();
    _ui->playSong->setChecked(s == PlaylistItem::PlayerPlaying);
    _ui->pauseSong->setChecked(s == PlaylistItem::PlayerPaused);
    // Exactly one button is checked; Stop stands for idle and stopped alike.
    _ui->stopSong->setChecked(s != PlaylistItem::PlayerPlaying && s != PlaylistItem::PlayerPaused);
}

void PlayerWindow::noteAnimationState()
{
    // Adding and removing the playing event never both stay queued; the last state noted wins.
    if (_currentItem.playerState() == PlaylistItem::PlayerPlaying) {
        if (!_eventsToAdd.contains(kPlaying))
            _eventsToAdd << kPlaying;
        _eventsToRemove.removeAll(kPlaying);
    } else {
        if (!_eventsToRemove.contains(kPlaying))
            _eventsToRemove << kPlaying;
        _eventsToAdd.removeAll(kPlaying);
    }
    // Restarting the timer postpones the sending, so quick changes send only the last state.
    if (!_eventsToAdd.isEmpty() || !_eventsToRemove.isEmpty())
        _animationTimer->start();
}

void PlayerWindow::sendAnimationEvents()
{
    // Additions go first, then removals, and both queues are emptied.
    for (const QString& e : qAsConst(_eventsToAdd))
        emit addAnimationEvent(e, true);
    for (const QString& e : qAsConst(_eventsToRemove))
        emit removeAnimationEvent(e);
    _eventsToAdd.clear();
    _eventsToRemove.clear();
}

bool PlayerWindow::eventFilter(QObject* object, QEvent* event)
{
    // Shown: the user is likely to play soon, so the sound system starts now
    // on its own thread (nothing is made for it yet).
    if (object == this && event->type() == QEvent::Show)
        _player->prepare();
    if (_ui && object == _ui->duration && event->type() == QEvent::MouseButtonRelease) {
        // A release on the duration label flips the time mode and is not passed on.
        _timeMode = _timeMode == 0 ? 1 : 0;
        return true;
    }
    // Delete removes the selection and Return plays it; the key event still goes on to the base
    // class.
    if (_ui && object == _ui->playlist && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Delete))
            removeSelectedItems();
        else if (key->matches(QKeySequence::InsertParagraphSeparator))
            playSelected();
    }
    return ModuleWindow::eventFilter(object, event);
}

// --- drops on the window -----------------------------------------------------------------

void PlayerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->setDropAction(Qt::IgnoreAction);
}

void PlayerWindow::dragMoveEvent(QDragMoveEvent* event)
{
    event->accept();
    // Each move is accepted; without URLs the action is set to ignore.
    event->setDropAction(event->mimeData()->hasUrls() ? Qt::CopyAction : Qt::IgnoreAction);
}

void PlayerWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void PlayerWindow::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    // A local folder adds the music files below it; any other URL goes in as its text, already in
    // address form.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
            addFiles(PlaylistModel::musicFilesBelow(url.toLocalFile()), false);
        else
            addFiles(QStringList(url.toString()), false);
    }
}

NetProtoKiv* PlayerWindow::netProtoKiv() const
{
    return _proto;
}

// --- the list's context menu -------------------------------------------------------------

namespace {

// The one selected row's item; empty unless exactly one row is selected.
PlaylistItem singleSelected(QAbstractItemView* view)
{
    // Empty when zero rows or more than one row are selected.
    const QModelIndexList rows = view->selectionModel()->selectedRows(0);
    if (rows.size() != 1)
        return PlaylistItem();
    return rows.first().data(PlaylistItem::PlaylistItemRole).value<PlaylistItem>();
}

QString localFileOf(const PlaylistItem& item)
{
    // Only local items that name an existing regular file give a path: the local path first, else
    // the URL's file.
    if (item.type() != PlaylistItem::LocalType)
        return QString();
    const QString path = item.localPath().isEmpty() ? item.url().toLocalFile() : item.localPath();
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

QMenu* PlayerWindow::makeContextMenu()
{
    QAbstractItemView* view = _ui->playlist;
    // No selected row, no menu; the caller owns any menu returned.
    if (view->selectionModel()->selectedRows(0).isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->addAction(tr("&Play"), this, &PlayerWindow::playSelected);
    menu->addAction(tr("&Remove selected"), this, &PlayerWindow::removeSelectedItems);
    menu->addSeparator();
    // The show-at action needs exactly one selected row: the service page for service items, the
    // hard drive for local files.
    const PlaylistItem item = singleSelected(view);
    if (item.type() == PlaylistItem::DrommelType)
        menu->addAction(tr("&Show file at %1").arg(PlayerServices::serviceDomain()), this,
                        &PlayerWindow::showFileAtWeb);
    else if (!localFileOf(item).isEmpty())
        menu->addAction(tr("&Show file at hard drive"), this, &PlayerWindow::showFileAtHdd);
    menu->addAction(tr("Select &All"), view, &QAbstractItemView::selectAll);
    return menu;
}

void PlayerWindow::playlistContextMenuRequested(const QPoint& pos)
{
    // The menu is deleted once exec returns.
    std::unique_ptr<QMenu> menu(makeContextMenu());
    if (menu)
        menu->exec(_ui->playlist->viewport()->mapToGlobal(pos));
}

void PlayerWindow::showFileAtWeb()
{
    const PlaylistItem item = singleSelected(_ui->playlist);
    if (item.type() != PlaylistItem::DrommelType)
        return;
    qint64 id = item.fileId();
    // An id of -1 is read from the URL's "id" query value in base 10; text that does not parse
    // ends here.
    if (id == -1) {
        bool ok = false;
        id = QUrlQuery(item.url()).queryItemValue(QStringLiteral("id")).toLongLong(&ok, 10);
        if (!ok)
            return;
    }
    // Any other negative id, or no protocol, opens nothing.
    if (id >= 0 && _proto)
        _proto->openDrommelFile(id);
}

void PlayerWindow::showFileAtHdd()
{
    // Nothing happens unless exactly one local file is selected.
    const QString path = localFileOf(singleSelected(_ui->playlist));
    if (!path.isEmpty())
        BDesktop::showFileOnHardDrive(path);
}
