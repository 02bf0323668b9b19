// The player window's music of the service: service items play through the
// media cache while their cache file downloads, music requests fetch their
// addresses, and links and folders of the service add to the list.
#include "playerwindow.h"

#include "bdebug.h"
#include "blinklistbox.h"
#include "bmessagebox.h"
#include "bnotification.h"
#include "drommellink.h"
#include "filewindow.h"
#include "modulehost.h"
#include "numbers.h"
#include "playlistnamedialog.h"
#include "playerservices.h"
#include "servicepayment.h"
#include "settings.h"
#include "ui_playerwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Bytes on disk from which a running download may start playback at once.
const qint64 kStartBytes = 131072;
// A given-up cache file lives on this long for a read still under way.
const int kDeleteDelayMs = 5000;
// Music requests repeated for one file before it counts as unavailable.
const int kMaxMusicRepeats = 3;

// The music address of a service file; the brace fields stay as they are.
QUrl musicAddress(const QString& id, const QString& extension)
{
    // The domain fills %1, the id %2 and the extension %3, so an id of "42" and an extension of
    // "mp3" end the query with "id=42&ext=.mp3".
    return QUrl(QStringLiteral("http://music.%1/MusicFile.aspx?vantor_id={vantorid}&sess_id={sessid}"
                               "&seed={seed}&id=%2&ext=.%3")
                    .arg(PlayerServices::serviceDomain(), id, extension));
}

} // namespace

// The ids of every request not yet answered, in the order the requests went out; an id asked in
// two requests appears twice.
QList<qint64> PlayerWindow::pendingMusicIds() const
{
    QList<qint64> ids;
    for (const auto& r : _musicRequests)
        ids << r.second;
    return ids;
}

// Nothing happens when the protocol object is unchanged. On a change, the old object's connections
// are cut and the pending requests dropped, so an answer from the old object is never matched to
// this window.
void PlayerWindow::connectProtocol()
{
    if (_connectedProto == _proto)
        return;
    if (_connectedProto)
        disconnect(_connectedProto, nullptr, this, nullptr);
    _connectedProto = _proto;
    _musicRequests.clear();
    // Folder links asked of the old protocol object are answered there.
    stopWaitingForFolders();
    if (!_proto)
        return;
    connect(_proto, &NetProtoKiv::musicFileListAvailable, this, &PlayerWindow::musicFileListAvailable);
    connect(_proto, &NetProtoKiv::playlistSaved, this, &PlayerWindow::playlistSavedToDrommel);
    connect(_proto, &NetProtoKiv::playlistNotSaved, this, &PlayerWindow::playlistNotSaved);
}

// One id goes out as a single-file request and several go out as one list request. With no
// protocol or no ids, a default record comes back and nothing is stored.
NetReplyData PlayerWindow::sendMusicRequest(const QList<qint64>& ids, bool setNoGui, bool noGui)
{
    if (!_proto || ids.isEmpty())
        return NetReplyData();
    NetReplyData record;
    if (ids.size() == 1) {
        record = _proto->sendGetMusicFile(ids.first());
    } else {
        NetReqFileList list;
        for (qint64 id : ids)
            list.append(NetReqFile::downReqFile(id));
        record = _proto->sendGetMusicFileList(list);
    }
    // A null record means nothing went out, so it is returned without being remembered.
    if (record.isNull())
        return record;
    // The flag is written only when asked for; musicFileListAvailable reads it to keep the payment
    // dialog away for downloads the user did not start.
    if (setNoGui)
        record.set("player:nogui", noGui);
    // The record is paired with the ids asked so the answer can be found by its record and checked
    // against what was asked.
    _musicRequests.append(qMakePair(record, ids));
    return record;
}

// --- the current item's source ---------------------------------------------------------

void PlayerWindow::giveUpCacheFile()
{
    // Both pointers are cleared first, so any late signal or pending retry from this file fails
    // the file-equals-current checks in the handlers below.
    PlayerCacheFile* file = _cacheFile;
    _cacheFile = nullptr;
    _retryFile = nullptr;
    if (!file)
        return;
    disconnect(file, nullptr, this, nullptr);
    // The engine lets go of the device first: its streaming thread must not
    // read a file that is closed under it.
    if (_player->device() == file) {
        _player->stop();
        _player->setSource(QUrl());
    }
    file->close();
    // The download stops with the file, so a downloading mark falls back to OK and the percentage
    // disappears from the row.
    PlaylistItem item = file->playlistItem();
    if (item.state() == PlaylistItem::DownloadingState)
        item.setState(PlaylistItem::OkState);
    item.setData(PlaylistItem::ProgressTextRole, QVariant());
    updateRow(item);
    // Deleted later, or with the window when that goes first.
    file->setParent(this);
    // The file is the timer's context, so the timer is cancelled if the file is deleted earlier.
    QTimer::singleShot(kDeleteDelayMs, file, &QObject::deleteLater);
    // The seek bar returns to its empty 0..1 range.
    _ui->seekProgress->setRange(0, 1);
    _ui->seekProgress->setValue(0);
}

// The loop runs while the cache hands back a file it could not open. Retry opens it again, Restore
// resets the cache path and rereads the cache before opening, and Cancel or closing the box marks
// the item unavailable and returns null. A null from the cache ends the loop without any box.
PlayerCacheFile* PlayerWindow::openCacheFile()
{
    if (!_cache)
        return nullptr;
    PlayerCacheFile* file = _cache->openCacheFile(_currentItem);
    while (file && !file->isOpen()) {
        // Which folder or file, and why: the user may mend it and retry.
        QString text = tr("Can't open file from cache.") + QLatin1Char('\n');
        if (!_cache->folderProblem().isEmpty())
            text += _cache->folderProblem();
        else
            text += tr("The file \"%1\" cannot be opened: %2")
                        .arg(QDir::toNativeSeparators(file->path()), file->errorString());
        BMessageBox box(QMessageBox::Critical, tr("Player cache error"), text, QMessageBox::NoButton, this,
                        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        // Plain text shows a path containing '<' or '&' as it is.
        if (QLabel* label = box.textLabel())
            label->setTextFormat(Qt::PlainText);
        QPushButton* retry = box.addButton(QMessageBox::Retry);
        QPushButton* restore = box.addButton(tr("Restore default cache directory"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(retry);
        BWindow::execInFront(&box, this);
        // Each failed file object is deleted before the next attempt, so at most one lives at a
        // time.
        delete file;
        file = nullptr;
        if (box.clickedButton() != retry && box.clickedButton() != restore) {
            // Given up: the item cannot play now, and the player moves on.
            _currentItem.setState(PlaylistItem::UnavailableState);
            updateRow(_currentItem);
            return nullptr;
        }
        if (box.clickedButton() == restore) {
            PlayerCache::resetCachePath();
            _cache->read();
        }
        file = _cache->openCacheFile(_currentItem);
    }
    return file;
}

// Returns false when the item cannot play. True means the source is set or is waiting for download
// progress. Local files must exist, web addresses go to the engine as they are, and service items
// go through the cache file.
bool PlayerWindow::setPlayerSource()
{
    switch (_currentItem.type()) {
    case PlaylistItem::LocalType: {
        const QString file = _currentItem.url().toLocalFile();
        if (!QFileInfo(file).isFile()) {
            fileIsNotMedia(_currentItem, tr("The file does not exist."));
            return false;
        }
        _player->setSource(_currentItem.url());
        return true;
    }
    case PlaylistItem::WebType:
        _player->setSource(_currentItem.url());
        return true;
    case PlaylistItem::DrommelType: {
        // The previous cache file is let go before another opens, so only one file's download
        // signals reach this window.
        giveUpCacheFile();
        PlayerCacheFile* file = openCacheFile();
        if (!file) {
            // When the user already gave up in the cache box, the item is marked unavailable and
            // no second message follows.
            if (_currentItem.state() != PlaylistItem::UnavailableState)
                fileIsNotMedia(_currentItem, tr("Unsupported media format."));
            return false;
        }
        _cacheFile = file;
        file->reset();
        // A file that neither streams nor plays once complete fails here with no message.
        if (!file->isSupportedStream() && !file->playsWhenComplete())
            return false;
        // A partial file with no running download clears the engine and starts a download. The
        // result then depends on login state and file id.
        if (file->isPartial() && !file->isDownloading()) {
            _player->setSource(QUrl());
            return startDownload();
        }
        const qint64 onDisk = file->downloadedSize();
        // A file that plays only when complete gets its source once every byte is on disk; until
        // then downloadingMusicFileFinished sets it.
        if (!file->isSupportedStream()) {
            if (!file->isPartial() && onDisk == file->size())
                _player->setSource(file);
            return true;
        }
        // A streamable file starts once a running download has more than kStartBytes on disk or
        // the file is complete. At 100000 bytes of 131072 it waits, and startWhenReady sets the
        // source later.
        if ((file->isDownloading() && onDisk > kStartBytes) || onDisk == file->size())
            _player->setSource(file);
        return true;
    }
    default:
        fileIsNotMedia(_currentItem, tr("Unsupported media format."));
        return false;
    }
}

// Needs a current cache file, a logged-in protocol, no running download and a positive file id.
// Only the missing login changes the row, to no connection.
bool PlayerWindow::startDownload()
{
    PlayerCacheFile* file = _cacheFile;
    if (!file)
        return false;
    PlaylistItem item = file->playlistItem();
    if (!_proto || !_proto->isLogged()) {
        item.setState(PlaylistItem::NoConnectionState);
        updateRow(item);
        return false;
    }
    if (file->isDownloading() || item.fileId() <= 0)
        return false;
    item.setState(PlaylistItem::DownloadingState);
    updateRow(item);
    // UniqueConnection keeps repeated calls for the same file from connecting the handlers twice.
    connect(file, &PlayerCacheFile::fileCached, this, &PlayerWindow::downloadingMusicFileFinished,
            Qt::UniqueConnection);
    connect(file, &PlayerCacheFile::error, this, &PlayerWindow::downloadingMusicFileError,
            Qt::UniqueConnection);
    connect(file, &PlayerCacheFile::downloadProgress, this, &PlayerWindow::downloadingMusicFileProgress,
            Qt::UniqueConnection);
    // Every chunk on disk may be the one that makes the song ready: the
    // progress reports come only a few times a second.
    connect(file, &QIODevice::readyRead, this, &PlayerWindow::startWhenReady, Qt::UniqueConnection);
    // A download the user did not start is sent with the no-dialog flag. The user flag is then
    // reset, so it covers this one request only.
    sendMusicRequest({item.fileId()}, true, !_userStarted);
    _userStarted = false;
    return true;
}

// --- the download of the current cache file -----------------------------------------------

void PlayerWindow::downloadingMusicFileProgress(qint64 received, qint64 total)
{
    // Signals from a cache file that has been given up are ignored. The text turns 50 of 200 bytes
    // into "25%" and never exceeds "100%".
    auto* file = qobject_cast<PlayerCacheFile*>(sender());
    if (!file || file != _cacheFile)
        return;
    PlaylistItem item = file->playlistItem();
    // A total not known yet (or 0) says nothing of a share.
    const QString text =
        total > 0 ? QStringLiteral("%1%").arg(qMin<qint64>(100, received * 100 / total)) : QString();
    // The current item has nothing in the engine and its file can never play, so the player moves
    // on to the next song.
    if (!_player->device() && item == _currentItem && _currentItem.isValid() && !file->isSupportedStream() &&
        !file->playsWhenComplete()) {
        playSong(Next);
        return;
    }
    startWhenReady();
    // A total of 3000000000 is above INT_MAX, so the shift is 10 and the bar runs to 2929687.
    // Received bytes are capped at the range first.
    const qint64 range = total > 0 ? total : 1;
    // The bar counts in whole kibibytes when the file is larger than an int.
    const int shift = range > INT_MAX ? 10 : 0;
    _ui->seekProgress->setRange(0, int(range >> shift));
    _ui->seekProgress->setValue(int(qMin(received, range) >> shift));
    // The row is rewritten only when the shown percentage changes, for example from "25%" to
    // "26%", not on every report. Items other than the current one are marked as downloading.
    if (text != item.data(PlaylistItem::ProgressTextRole).toString()) {
        if (item != _currentItem)
            item.setState(PlaylistItem::DownloadingState);
        item.setData(PlaylistItem::ProgressTextRole, text.isEmpty() ? QVariant() : QVariant(text));
        updateRow(item);
    }
}

// Runs on each progress report and each readyRead. It starts the current item only when nothing is
// in the engine yet, the file streams, the item is set to play and the stream reports ready.
void PlayerWindow::startWhenReady()
{
    PlayerCacheFile* file = _cacheFile;
    if (!file || _player->device() || file->playlistItem() != _currentItem || !_currentItem.isValid())
        return;
    if (file->isSupportedStream() && _currentItem.playerState() == PlaylistItem::PlayerPlaying &&
        file->streamIsReady()) {
        _player->setSource(file);
        _player->play();
    }
}

// Ignores files that have been given up. A finished file clears the repeat count of its id, so a
// later address expiry gets its full tries again.
void PlayerWindow::downloadingMusicFileFinished()
{
    auto* file = qobject_cast<PlayerCacheFile*>(sender());
    if (!file || file != _cacheFile)
        return;
    PlaylistItem item = file->playlistItem();
    item.setState(PlaylistItem::OkState);
    item.setData(PlaylistItem::ProgressTextRole, QVariant());
    updateRow(item);
    _musicRepeats.remove(item.fileId());
    // The seek bar goes back to its empty 0..1 range.
    _ui->seekProgress->setRange(0, 1);
    _ui->seekProgress->setValue(0);
    // A song that waited for bytes that never came (a tail that failed, an
    // answer of an unusual form) plays now that the whole file is here.
    if (item == _currentItem && !_player->device() &&
        _currentItem.playerState() == PlaylistItem::PlayerPlaying) {
        _player->setSource(file);
        _player->play();
    }
}

// No data schedules a retry after the configured seconds. An HTTP error makes the item unavailable
// and skips it. An expired address asks for a fresh one. Write or read-past errors skip without a
// new state.
void PlayerWindow::downloadingMusicFileError(PlayerCacheFile::Error error)
{
    auto* file = qobject_cast<PlayerCacheFile*>(sender());
    if (!file || file != _cacheFile)
        return;
    PlaylistItem item = file->playlistItem();
    bool skip = false;
    switch (error) {
    case PlayerCacheFile::NoDataError:
        item.setState(PlaylistItem::NoConnectionState);
        _retryFile = file;
        // The seconds setting is turned into milliseconds, and retryMusicFile acts only if this
        // file is still both current and the one waiting for a retry.
        QTimer::singleShot(Settings::playerConnectionRetry.get() * 1000, this, &PlayerWindow::retryMusicFile);
        break;
    case PlayerCacheFile::HttpError:
        item.setState(PlaylistItem::UnavailableState);
        skip = true;
        break;
    case PlayerCacheFile::RedirectError: {
        // The address expired: a fresh one, a few times at most.
        int& repeats = _musicRepeats[item.fileId()];
        if (++repeats > kMaxMusicRepeats) {
            item.setState(PlaylistItem::UnavailableState);
            skip = true;
        } else {
            sendMusicRequest({item.fileId()}, false, false);
        }
        break;
    }
    case PlayerCacheFile::DiskWriteError:
    case PlayerCacheFile::ReadPastDataError:
        skip = true;
        break;
    }
    item.setData(PlaylistItem::ProgressTextRole, QVariant());
    updateRow(item);
    // A file that is no longer the current item's only gets its row updated.
    if (item != _currentItem)
        return;
    if (skip) {
        // The engine lets go of the file before anything else happens to it.
        _player->stop();
        _player->setSource(QUrl());
        // The skip to the next song is scheduled only when givesUpAfterFailure returns false.
        if (!givesUpAfterFailure())
            skipLater(0);
        return;
    }
    // Playback resumes from the progress rule once bytes come again.
    if (_player->device() == file) {
        _player->stop();
        _player->setSource(QUrl());
    }
    updateSongInfo();
}

// Acts only for the file that a no-data error scheduled, when it is still current and not
// downloading. Only a no-connection mark is turned back into downloading.
void PlayerWindow::retryMusicFile()
{
    PlayerCacheFile* file = _cacheFile;
    if (!file || file != _retryFile || file->isDownloading())
        return;
    _retryFile = nullptr;
    PlaylistItem item = file->playlistItem();
    if (item.state() == PlaylistItem::NoConnectionState)
        item.setState(PlaylistItem::DownloadingState);
    file->beginDownload();
    updateRow(item);
}

// --- answers of the service ------------------------------------------------------------

void PlayerWindow::musicFileListAvailable(const DownReqFileList& files, const NetReplyData& owner)
{
    // Answers are matched by their record. Records this window never stored, or dropped on a
    // protocol change, are ignored.
    int at = -1;
    for (int i = 0; i < _musicRequests.size(); ++i) {
        if (_musicRequests.at(i).first == owner) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return;
    // takeAt removes the entry, so each record is handled once.
    const QList<qint64> asked = _musicRequests.takeAt(at).second;
    // A cost is either points or transfer, as the list reports.
    const bool costs =
        files.hasTransferTypeCost(NetRequester::points) || files.hasTransferTypeCost(NetRequester::transfer);
    if (costs && !owner.getBool("player:nogui")) {
        // The user asked for the song: the download module's payment
        // dialog says what it costs and fetches the agreed list itself.
        // Without one, the songs stay unpaid as if the user refused.
        ServicePayment* payment = host() ? host()->askPayment(files, _proto, this) : nullptr;
        if (!payment) {
            musicFileListRequestAgreementRejected(files);
            return;
        }
        connect(payment, &ServicePayment::requestAgreement, this,
                &PlayerWindow::musicFileListRequestAgreement);
        connect(payment, &ServicePayment::agreed, this, &PlayerWindow::musicFileListRequestAgreementFinished);
        connect(payment, &ServicePayment::rejected, this,
                &PlayerWindow::musicFileListRequestAgreementRejected);
        // The dialog receives later list answers directly and recognises its own by the record
        // that musicFileListRequestAgreement gives it.
        if (_proto)
            connect(_proto, &NetProtoKiv::musicFileListAvailable, payment,
                    &ServicePayment::fileListAvailable);
        payment->show();
        return;
    }
    // A request flagged as no-dialog that costs something only marks the songs purchasable.
    if (costs) {
        // Played without asking: songs that cost something are marked
        // purchasable, and the player goes on without them.
        bool skipCurrent = false;
        markPurchasable(files, &skipCurrent);
        if (skipCurrent) {
            _player->stop();
            _player->setSource(QUrl());
            if (!givesUpAfterFailure())
                skipLater(0);
        }
        return;
    }
    // When fewer files come back than were asked, only the current item's missing id matters. For
    // example, asked 5 and 7, answered 5, with 7 current: item 7 becomes unavailable and is
    // skipped if it was playing.
    if (files.size() != asked.size()) {
        QList<qint64> answered;
        for (const NetReqFile& f : files)
            answered << f.fileLinkId();
        for (qint64 id : asked) {
            if (answered.contains(id) || id != _currentItem.fileId())
                continue;
            _currentItem.setState(PlaylistItem::UnavailableState);
            updateRow(_currentItem);
            if (_currentItem.playerState() == PlaylistItem::PlayerPlaying) {
                _player->stop();
                _player->setSource(QUrl());
                if (!givesUpAfterFailure())
                    skipLater(0);
            }
        }
    }
    // Answers with no cost go the same way as an agreed payment.
    musicFileListRequestAgreementFinished(files);
}

// Collects ids with a positive points or transfer cost and flags their items once. It sets
// *current, when a pointer is given, if the current item is among them, and writes the playlist
// only on a change, which it returns.
bool PlayerWindow::markPurchasable(const DownReqFileList& files, bool* current)
{
    QList<qint64> paid;
    for (const NetReqFile& f : files) {
        if (f.cost(NetRequester::points) > 0 || f.cost(NetRequester::transfer) > 0)
            paid << f.fileLinkId();
    }
    bool changed = false;
    for (const PlaylistItem& item : _playlistModel->itemsWithIds(paid)) {
        if (!item.canPurchase()) {
            item.setCanPurchase(true);
            updateRow(item);
            changed = true;
        }
        if (item == _currentItem && current)
            *current = true;
    }
    if (changed)
        writePlaylist();
    return changed;
}

// This request is not stored in the pending list, so its answer reaches only the dialog.
void PlayerWindow::musicFileListRequestAgreement(const DownReqFileList& files)
{
    auto* payment = qobject_cast<ServicePayment*>(sender());
    if (!payment || !_proto)
        return;
    // The dialog knows its answer by this record; the player leaves it alone.
    payment->setRequestRecord(_proto->sendGetMusicFileList(files));
}

// The current item is skipped here whatever givesUpAfterFailure would say.
void PlayerWindow::musicFileListRequestAgreementRejected(const DownReqFileList& files)
{
    bool current = false;
    markPurchasable(files, &current);
    if (current) {
        _player->stop();
        _player->setSource(QUrl());
        skipLater(0);
    }
}

// A click in column 1 on a purchasable service item asks again without the no-dialog flag, so a
// cost opens the payment dialog.
void PlayerWindow::indexClicked(const QModelIndex& index)
{
    if (index.column() != 1)
        return;
    const PlaylistItem item = index.data(PlaylistItem::PlaylistItemRole).value<PlaylistItem>();
    if (item.type() == PlaylistItem::DrommelType && item.canPurchase())
        sendMusicRequest({item.fileId()}, false, false);
}

FileWindow* PlayerWindow::musicFilesWindow() const
{
    return _musicFilesWindow;
}

// The files window is built once with this window as parent and reused on later calls.
void PlayerWindow::addFilesFromDrommel()
{
    if (!_proto)
        return;
    if (!_musicFilesWindow) {
        _musicFilesWindow = FileWindow::createPlaylistsWindow(_proto, -1, this);
        connect(_musicFilesWindow, &FileWindow::addMusicFiles, this, &PlayerWindow::addMusicFiles);
    }
    _musicFilesWindow->show();
    if (host())
        host()->activateApplication(_musicFilesWindow);
    else
        _musicFilesWindow->raise();
}

// Unlike the folder-link path, files picked in the files window are written to the stored playlist
// at once.
void PlayerWindow::addMusicFiles(const NetReqFileList& files)
{
    addFolderFiles(files);
    writePlaylist();
}

// Runs as the payment dialog's slot or is called directly. Only in the first case is the sender a
// payment dialog, which is then dismissed.
void PlayerWindow::musicFileListRequestAgreementFinished(const DownReqFileList& files)
{
    if (auto* payment = qobject_cast<ServicePayment*>(sender()))
        payment->dismiss();
    QHash<qint64, QString> addresses;
    QList<qint64> all;
    bool missing = false;
    for (const NetReqFile& f : files) {
        all << f.fileLinkId();
        if (f.directUrl().isEmpty())
            missing = true;
        else
            addresses.insert(f.fileLinkId(), f.directUrl());
    }
    // Every answered id is counted, not only those missing an address.
    if (missing) {
        // An answer without an address is asked again, but not for ever:
        // after a few tries the files without one count as unavailable.
        bool again = false;
        // The increment comes before the ||, so every counter rises. With id 5 at 3 and id 7 at 1,
        // 5 reaches 4 but 7 reaches 2, which is within the limit, so the whole list is asked
        // again.
        for (qint64 id : all)
            again = ++_musicRepeats[id] <= kMaxMusicRepeats || again;
        if (again) {
            sendMusicRequest(all, false, false);
            return;
        }
        bool skipCurrent = false;
        // Once every counter is past the limit, files without an address are marked unavailable,
        // and the current one is skipped.
        for (const PlaylistItem& item : _playlistModel->itemsWithIds(all)) {
            if (addresses.contains(item.fileId()))
                continue;
            PlaylistItem target = item;
            target.setState(PlaylistItem::UnavailableState);
            target.setData(PlaylistItem::ProgressTextRole, QVariant());
            updateRow(item);
            skipCurrent = skipCurrent || item == _currentItem;
        }
        if (skipCurrent) {
            _player->stop();
            _player->setSource(QUrl());
            if (!givesUpAfterFailure())
                skipLater(0);
        }
    }
    bool changed = false;
    // Items that got an address take it as their URL and lose the purchasable flag. The current
    // item's partial cache file starts downloading now that its address is known.
    for (const PlaylistItem& item : _playlistModel->itemsWithIds(addresses.keys())) {
        PlaylistItem target = item;
        target.setUrl(QUrl(addresses.value(item.fileId())));
        if (item.canPurchase()) {
            item.setCanPurchase(false);
            changed = true;
        }
        updateRow(item);
        if (item == _currentItem && _cacheFile && _cacheFile->isPartial() && !_cacheFile->isDownloading())
            _cacheFile->beginDownload();
    }
    if (changed)
        writePlaylist();
}

// --- music entering the list --------------------------------------------------------

void PlayerWindow::addDrommelUrls(const QList<QUrl>& urls)
{
    // Only links of the service's own scheme are read. Folder links go to the protocol, and file
    // links carry three ';'-separated parts: a numeric id, a play flag and a percent-encoded file
    // name.
    if (urls.isEmpty())
        return;
    // The engine and the protocol connection are readied before anything is added or played.
    _player->prepare();
    connectProtocol();
    Playlist added;
    PlaylistItem toPlay;
    QList<QUrl> refused;
    for (const QUrl& url : urls) {
        if (url.scheme().compare(QLatin1String("vantor"), Qt::CaseInsensitive) != 0)
            continue;
        const QString host = url.host().toLower();
        if (host == QLatin1String("folder")) {
            const DrommelLink link = DrommelLink::parse(url);
            if (!_proto || link.kind != DrommelLink::Folder)
                continue;
            // Listening before the request goes out: a refusal may come at once.
            _folderLinks << link.folderId;
            if (!_folderConnection)
                _folderConnection =
                    connect(_proto, &NetProtoKiv::folderFiles, this, &PlayerWindow::folderPlaylistReceived);
            // A refused link (another account's folder) sent nothing: nothing
            // of it may wait for an answer.
            if (!_proto->applyDrommelUrl(url)) {
                _folderLinks.removeOne(link.folderId);
                if (_folderLinks.isEmpty())
                    stopWaitingForFolders();
                refused << url;
            }
            continue;
        }
        if (host != QLatin1String("file"))
            continue;
        // "/42;1;song.mp3" becomes "42", "1" and "song.mp3": id 42, a play flag and the name.
        const QStringList parts = url.path(QUrl::FullyEncoded).mid(1).split(QLatin1Char(';'));
        if (parts.size() != 3)
            continue;
        bool ok = false;
        // Only that the id is a number is checked; the text itself goes into the address.
        parts.at(0).toLongLong(&ok, 10);
        if (!ok)
            continue;
        const QString name = QString::fromLatin1(QByteArray::fromPercentEncoding(parts.at(2).toLatin1()));
        // A name without a dot gives the whole name as its extension. Only an empty name or one
        // ending in '.' is dropped here.
        const QString extension = name.section(QLatin1Char('.'), -1);
        if (extension.isEmpty())
            continue;
        PlaylistItem item;
        item.setUrl(musicAddress(parts.at(0), extension));
        if (!item.isValid() || item.type() != PlaylistItem::DrommelType)
            continue;
        // The first link with a nonzero play flag picks the song. If that id is already listed,
        // the existing item plays and the link adds nothing.
        if (!toPlay.isValid() && parts.at(1).toInt(&ok) != 0 && ok) {
            const Playlist existing = _playlistModel->itemsWithIds({item.fileId()});
            if (!existing.isEmpty()) {
                toPlay = existing.first();
                continue;
            }
            toPlay = item;
        }
        // The part before the last dot names the row: "song.mp3" gives "song", and "a.b.mp3" gives
        // "b".
        item.setDisplay(name.section(QLatin1Char('.'), -2, -2));
        added << item;
        setupControls();
    }
    if (!added.isEmpty()) {
        _playlistModel->append(added);
        postAddMusicFileNotification(added);
    }
    if (toPlay.isValid())
        playItem(toPlay);
    // Called even when no link was refused.
    tellRefusedFolderLinks(refused);
}

// Nothing is shown while the window is being destroyed. One box is created and kept, and its text
// is singular or plural by count.
void PlayerWindow::tellRefusedFolderLinks(const QList<QUrl>& links)
{
    if (_destroying)
        return;
    if (!_refusedLinks) {
        _refusedLinks.reset(new BLinkListBox(
            QStringLiteral("refusedFolderLinksBox"), QMessageBox::Information,
            [](int count, const QString& list) {
                return count == 1
                           ? tr("This folder is not on your Drommel: its music cannot be played.\n%1")
                                 .arg(list)
                           : tr("These folders are not on your Drommel: their music cannot be played.\n%1")
                                 .arg(list);
            }));
    }
    _refusedLinks->tell(links, tr("Folder not played"), this, this);
}

// Files come in file-name order. Names with no dot or a trailing dot are skipped. ids must not be
// null and gets every remaining id, even one whose item then fails the type check. "track.flac"
// gives the extension "flac" and the display "track".
Playlist PlayerWindow::itemsForFiles(const NetReqFileList& files, QList<qint64>* ids) const
{
    NetReqFileList sorted = files;
    sorted.sortByFileName();
    Playlist items;
    for (const NetReqFile& f : sorted) {
        const QString name = f.fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || dot == name.size() - 1)
            continue;
        ids->append(f.fileLinkId());
        PlaylistItem item;
        item.setUrl(musicAddress(QString::number(f.fileLinkId()), name.mid(dot + 1)));
        if (!item.isValid() || item.type() != PlaylistItem::DrommelType)
            continue;
        item.setDisplay(name.left(dot));
        items << item;
    }
    return items;
}

// The default connection lets addDrommelUrls connect again the next time a folder link goes out.
void PlayerWindow::stopWaitingForFolders()
{
    _folderLinks.clear();
    disconnect(_folderConnection);
    _folderConnection = QMetaObject::Connection();
}

void PlayerWindow::folderPlaylistReceived(int folderId, const NetReqFileList& files,
                                          NetProtoKiv::Action action)
{
    // The answer to a folder link, not to another window's listing of the
    // same folder (those ask for no action).
    if (action == NetProtoKiv::NoAction || !_folderLinks.contains(folderId))
        return;
    // One answer is taken however many folder links went out; a failed
    // request (an empty list) ends the wait all the same.
    stopWaitingForFolders();
    // Folder contents are added without writing the stored playlist.
    addFolderFiles(files);
}

// One request asks for the addresses of every file passed in, including names that itemsForFiles
// skipped.
void PlayerWindow::addFolderFiles(const NetReqFileList& files)
{
    QList<qint64> ids;
    const Playlist items = itemsForFiles(files, &ids);
    QList<qint64> asked;
    for (const NetReqFile& f : files)
        asked << f.fileLinkId();
    sendMusicRequest(asked, false, false);
    if (!items.isEmpty()) {
        _playlistModel->append(items);
        postAddMusicFileNotification(items);
    }
    setupControls();
}

// Nothing is posted without a host or with nothing added. A single file gets a grouped form, so
// several single adds can be shown together.
void PlayerWindow::postAddMusicFileNotification(const Playlist& added)
{
    if (added.isEmpty() || !host())
        return;
    const int n = added.size();
    BNotification note(n > 1 ? QStringLiteral("add-music-files") : QStringLiteral("add-music-file"), this);
    note.context = QStringLiteral("PlayerWindow");
    // The plain source text is what a language without its own translation
    // shows: one file is said in the singular.
    note.setTitle(n == 1 ? QT_TRANSLATE_NOOP("PlayerWindow", "Added %n music file")
                         : QT_TRANSLATE_NOOP("PlayerWindow", "Added %n music files"),
                  {QString::number(n)});
    if (n == 1) {
        note.group = true;
        note.setText("%1", {added.first().display()}, {0});
        note.setGroupedTitle(QT_TRANSLATE_NOOP("PlayerWindow", "Added music files"));
        note.setGroupedText(QT_TRANSLATE_NOOP("PlayerWindow", "Added %n music files"));
    }
    host()->postNotification(note);
}

// --- the playlist on the user's space ------------------------------------------------------

void PlayerWindow::savePlaylistToDrommel()
{
    // Collects local music files (each path once, sizes summed for the question) and service ids.
    // Items with invalid media are skipped.
    if (!_proto)
        return;
    _uploadPaths.clear();
    QList<NetRequester::FileId> ids;
    qint64 total = 0;
    QStringList names;
    for (const PlaylistItem& item : _playlistModel->playlist()) {
        if (item.state() == PlaylistItem::InvalidMediaState)
            continue;
        if (item.type() == PlaylistItem::LocalType) {
            // Only music goes up with the playlist: a list may name any file.
            const QFileInfo file(item.url().toLocalFile());
            if (!file.isFile() || !PlayerServices::isMusicFile(file.fileName()))
                continue;
            const QString path = file.absoluteFilePath();
            if (_uploadPaths.contains(path))
                continue;
            _uploadPaths << path;
            names << QDir::toNativeSeparators(path);
            total += file.size();
        } else if (item.type() == PlaylistItem::DrommelType) {
            NetRequester::FileId id;
            // An item without a file id is sent by its real id, and one with neither is left out.
            // Id 42 goes as file 42 with real id -1.
            if (item.fileId() == -1) {
                if (item.fileRealId() == -1)
                    continue;
                id.fileId = -1;
                id.realId = item.fileRealId();
            } else {
                id.fileId = item.fileId();
                id.realId = -1;
            }
            ids << id;
        }
    }
    if (!_uploadPaths.isEmpty()) {
        // Every file that would leave the machine is named before it does.
        BMessageBox box(QMessageBox::Information,
                        tr("Saving playlist to %1").arg(PlayerServices::serviceDomain()),
                        tr("Saving playlist will upload %n files (%1). Do you want to continue?",
                           "PlayerWindow", _uploadPaths.size())
                            .arg(humanReadableNumber(total, QLatin1String(""), QLatin1String(""), 0)),
                        QMessageBox::Yes | QMessageBox::No, this);
        // No is the default, so pressing Enter uploads nothing.
        box.setDefaultButton(QMessageBox::No);
        box.setDetailedText(names.join(QLatin1Char('\n')));
        if (BWindow::execInFront(&box, this) != QMessageBox::Yes) {
            _uploadPaths.clear();
            return;
        }
    }
    // An empty name cancels, and the paths are cleared on every cancel so playlistSavedToDrommel
    // queues nothing old.
    const QString name = PlaylistNameDialog::getPlaylistName(this);
    if (name.isEmpty()) {
        _uploadPaths.clear();
        return;
    }
    // The frame stays disabled until a saved or not-saved answer enables it again.
    _ui->playlistFrame->setEnabled(false);
    _proto->sendSavePlaylist(name, ids);
}

void PlayerWindow::playlistSavedToDrommel(int playlistId)
{
    // Local files are queued for upload into the new playlist's folder once the playlist exists.
    if (!_uploadPaths.isEmpty() && host())
        host()->queueUpload(_uploadPaths, playlistId);
    _uploadPaths.clear();
    _ui->playlistFrame->setEnabled(true);
    // The service decides where the playlist's folder goes: say where it is.
    const KivFolder* folder = _proto ? _proto->rootFolder()->folder(playlistId) : nullptr;
    if (!folder)
        return;
    // A newer message replaces any earlier one, and each deletes itself when closed.
    delete _savedBox;
    _savedBox = new BMessageBox(QMessageBox::Information, tr("Playlist saved"),
                                tr("The playlist is saved on your Drommel in the folder <b>%1</b>.")
                                    .arg(folder->path().toHtmlEscaped()),
                                QMessageBox::Ok, this);
    _savedBox->setAttribute(Qt::WA_DeleteOnClose);
    BWindow::showInFront(_savedBox, this);
}

// The upload list is dropped and the frame enabled again, so another save can start.
void PlayerWindow::playlistNotSaved(const QString& name)
{
    _uploadPaths.clear();
    _ui->playlistFrame->setEnabled(true);
    askInFront(QMessageBox::Critical, tr("Error saving playlist"),
               tr("Unable to save playlist: %1").arg(name), QMessageBox::Ok);
}
