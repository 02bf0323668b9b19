// The protocol object's folder actions, folder trees, folder files, folder
// links and saved playlists.

#include "netprotokiv.h"

#include "bdebug.h"
#include "drommellink.h"
#include "foldermodel.h"
#include "kivfoldermerge.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace {

// Read on every call, so a change of the setting takes effect with the next folder file list or
// saved playlist without a restart.
bool folderSoapDebug()
{
    return Settings::networkSoapDebug.get();
}

void debugValue(const BSoapValue& value)
{
    for (const QString& line : KivFolderMerge::dumpLines(value))
        qDebug().noquote() << line;
}

// Surrounding spaces are dropped before parsing; text that is not a whole number gives 0, which
// the stamp logic below treats as no stamp and the file lists store as the id or size.
qint64 toInt64(const BSoapValue& value)
{
    return value.toString().trimmed().toLongLong();
}

// Why the service refused a folder action, in words: the service's own
// message where it gives one, else what its status names; an unknown status
// is shown as it stands.
QString refusalText(NetModule::ResponseStatus status, const QString& serviceStatus, const QString& message)
{
    if (!message.trimmed().isEmpty())
        return message.trimmed();
    if (serviceStatus.isEmpty())
        return status == NetModule::Timeout
                   ? QCoreApplication::translate("NetProtoKiv", "The service did not answer.")
                   : QCoreApplication::translate("NetProtoKiv", "The service's answer could not be read.");
    if (serviceStatus == QLatin1String("InvalidName"))
        return QCoreApplication::translate("NetProtoKiv", "The service does not accept this folder name.");
    if (serviceStatus == QLatin1String("FolderExists"))
        return QCoreApplication::translate("NetProtoKiv", "A folder of this name exists already.");
    if (serviceStatus == QLatin1String("FolderNotFound"))
        return QCoreApplication::translate("NetProtoKiv", "The folder no longer exists.");
    if (serviceStatus == QLatin1String("AccessDenied"))
        return QCoreApplication::translate("NetProtoKiv", "The service does not allow this change.");
    if (serviceStatus == QLatin1String("NotEmptyOrNotExistsFolder"))
        return QCoreApplication::translate("NetProtoKiv", "The folder is not empty or no longer exists.");
    if (serviceStatus == QLatin1String("InvalidMove"))
        return QCoreApplication::translate(
            "NetProtoKiv", "A folder cannot be moved into itself or into one of its folders.");
    return QCoreApplication::translate("NetProtoKiv", "The service answered: %1").arg(serviceStatus);
}

// Marks a record as one step of a folder tree and holds the steps still to be sent; even an empty
// list is stored, so the last step's answer is still known as part of a tree.
const char* const kAddFolderList = "kiv:addFolderList";
// The names a refusal is told with, kept as they were when the action was
// sent: the tree may have changed by the time the answer comes (a new
// folder's row is gone, a renamed one already shows its new name).
const char* const kFolderName = "kiv:folderName";
const char* const kOldFolderName = "kiv:oldFolderName";
const char* const kTargetName = "kiv:targetName";
// Carries the caller's stamp of a folder tree through all its AddFolder steps, so a cancel or the
// end of the tree can be matched to it.
const char* const kScanStamp = "uploader:scanStamp";

} // namespace

// --- reading the tree ---------------------------------------------------------------

FolderModel* NetProtoKiv::folderModel()
{
    // The model is built on first use; every reader of the tree below calls this first, so the
    // model and the one connection to addFolderFailed exist before any answer needs them.
    if (!_folderModel) {
        // The types are registered under these names before any signal carries them, as Qt needs
        // for queued connections.
        qRegisterMetaType<NetProtoKiv::CreateFolderList>("NetProtoKiv::CreateFolderList");
        qRegisterMetaType<KivRootFolder*>("KivRootFolder*");
        _folderModel = new FolderModel(this);
        _folderModel->setProto(this);
        // A pseudo folder whose creation failed leaves the tree.
        connect(this, &NetProtoKiv::folderAddFailed, this, &NetProtoKiv::addFolderFailed);
    }
    return _folderModel;
}

// With a model, the tree is cleared through it so its views see the rows go; without one, only the
// tree itself is emptied.
void NetProtoKiv::clearFolders()
{
    if (_folderModel)
        _folderModel->clearFolders();
    else
        _rootFolder.clear();
}

// An id of -1 means no folder and is not looked up; an unknown id also gives an empty name.
QString NetProtoKiv::folderName(int id) const
{
    const KivFolder* folder = id == -1 ? nullptr : _rootFolder.folder(id);
    return folder ? folder->name() : QString();
}

QString NetProtoKiv::folderPath(int id) const
{
    const KivFolder* folder = id == -1 ? nullptr : _rootFolder.folder(id);
    return folder ? folder->path() : QString();
}

KivFolderInfo NetProtoKiv::folderInfo(int id) const
{
    const KivFolder* folder = id == -1 ? nullptr : _rootFolder.folder(id);
    return folder ? KivFolderInfo(folder) : KivFolderInfo();
}

// The result always names the account; for an unknown id or -1 the folder name and path stay
// unset.
NetReqFile NetProtoKiv::folderNetReqFile(int id) const
{
    NetReqFile item(_drommelId, id);
    item.setDrommelName(_drommelName);
    if (const KivFolder* folder = id == -1 ? nullptr : _rootFolder.folder(id)) {
        item.setFolderName(folder->name());
        item.setFolderPath(folder->path());
    }
    return item;
}

// --- sending --------------------------------------------------------------------------

int NetProtoKiv::refreshFoldersPeriod()
{
    // The setting is kept between 30 and 900 seconds: 0 or 30 gives 30, 31 stays 31, 5000 gives
    // 900.
    const int period = Settings::protoKivRefreshFoldersPeriod.get();
    return period < 31 ? 30 : qMin(period, 900);
}

void NetProtoKiv::refreshFolders()
{
    // Only a tree without a service stamp is fetched by the timer; with a stamp, each folder
    // action's answer tells whether the tree changed elsewhere.
    if (_rootFolder.folderModifyTime == 0)
        sendGetFolders(0, 0);
}

void NetProtoKiv::foldersRequest()
{
    sendGetFolders(0, 0);
}

// The pseudo id is stored in the record so the answer can put the service's real id in place of
// the local row's; -1 means no local row.
NetReplyData NetProtoKiv::sendFolderAdd(int parentId, const QString& folderName, int folderPseudoId)
{
    if (parentId < 0)
        qWarning() << "sendFolderAdd"
                   << "with negative parentId:" << parentId << "!!!";
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("newFolderId"), parentId);
    args.arg(BSoapQName("name"), folderName);
    NetReplyData record = prepareSendSoap(QStringLiteral("AddFolder"), args);
    record.set("kiv:folderPseudoId", folderPseudoId);
    // The name is kept as sent, for the refusal text, since the pseudo row may be gone when the
    // answer comes.
    record.set(kFolderName, folderName);
    newMessage(record);
    return record;
}

NetReplyData NetProtoKiv::sendFolderAdd(int parentId, const QString& folderName)
{
    return sendFolderAdd(parentId, folderName, -1);
}

NetReplyData NetProtoKiv::sendFolderRename(int folderId, const QString& folderName)
{
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("folderId"), folderId);
    args.arg(BSoapQName("name"), folderName);
    NetReplyData record = prepareSendSoap(QStringLiteral("RenameFolder"), args);
    record.set("kiv:folderId", folderId);
    record.set(kFolderName, folderName);
    // The folder model renames its row before it sends, and sets the old
    // name itself; a caller without the model finds it in the tree.
    const QString current = this->folderName(folderId);
    // When the model has already renamed the row, the tree gives the new name; no old name is
    // stored then, and the failure text falls back to the plain form.
    if (current != folderName)
        record.set(kOldFolderName, current);
    newMessage(record);
    return record;
}

NetReplyData NetProtoKiv::sendFolderMove(int folderId, int newParentId)
{
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("folderId"), folderId);
    args.arg(BSoapQName("newFolderId"), newParentId);
    NetReplyData record = prepareSendSoap(QStringLiteral("MoveFolder"), args);
    record.set("kiv:folderId", folderId);
    // Both names are taken from the tree before sending; an unknown new parent gives an empty
    // target, and a failure then names no target.
    record.set(kFolderName, folderName(folderId));
    record.set(kTargetName, folderName(newParentId));
    newMessage(record);
    return record;
}

NetReplyData NetProtoKiv::sendFolderRemove(int folderId, bool force)
{
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("folderId"), folderId);
    // The force flag is also kept in the record, so a failure can tell a first attempt from one
    // that was already forced.
    args.arg(BSoapQName("force"), force ? 1 : 0);
    NetReplyData record = prepareSendSoap(QStringLiteral("RemoveFolder"), args);
    record.set("kiv:folderId", folderId);
    record.set("kiv:force", force);
    record.set(kFolderName, folderName(folderId));
    newMessage(record);
    return record;
}

NetReplyData NetProtoKiv::sendFolderRemove(int folderId)
{
    return sendFolderRemove(folderId, false);
}

// Sends the same unforced RemoveFolder request as sendFolderRemove(folderId).
NetReplyData NetProtoKiv::sendFolderDelete(int folderId)
{
    return sendFolderRemove(folderId, false);
}

NetReplyData NetProtoKiv::sendModifyFolder(int folderId, const KivFolderModifyInfo& info)
{
    // Nothing is sent, and a null record is returned, unless a model bound to this protocol object
    // exists and the folder is in the tree.
    if (!_folderModel || _folderModel->proto() != this || folderId == -1)
        return NetReplyData();
    const KivFolder* folder = _rootFolder.folder(folderId);
    if (!folder)
        return NetReplyData();
    const KivFolderFullInfo current(folder);
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("folderId"), folderId);
    // Only changed options are sent; the name is left out when it equals the current one or what
    // clashName gives for the current name and this id.
    if (info.name != current.name && info.name != KivFolder::clashName(current.name, folderId))
        args.arg(BSoapQName("name"), info.name);
    // An unknown password can only be kept: it is never sent, not even as
    // a made-up text.
    if (info.passwordChangedFrom(current))
        args.arg(BSoapQName("password"), info.password);
    // The three flags go out as 1 or 0, and each only when it differs from the folder's present
    // value.
    if (info.hidden != current.hidden)
        args.arg(BSoapQName("hidden"), info.hidden ? 1 : 0);
    if (info.adult != current.adult)
        args.arg(BSoapQName("adult"), info.adult ? 1 : 0);
    if (info.publicUpload != current.publicUpload)
        args.arg(BSoapQName("public"), info.publicUpload ? 1 : 0);
    bDebug(6) << "sendModifyFolder";
    if (BDebug::enabled(6))
        debugValue(args);
    NetReplyData record = prepareSendSoap(QStringLiteral("ModifyFolder"), args);
    record.set("kiv:folderId", folderId);
    newMessage(record);
    return record;
}

// Called through folderAddFailed; a pseudo id with no row left, or no model yet, leaves the tree
// as it is.
void NetProtoKiv::addFolderFailed(int pseudoId)
{
    if (!_folderModel)
        return;
    const QModelIndex index = _folderModel->index(pseudoId);
    if (index.isValid())
        _folderModel->removeFolders(QModelIndexList() << index);
}

// --- answers ---------------------------------------------------------------------------

bool NetProtoKiv::handleFolderResponse(const QString& method, const NetReplyData& record,
                                       const BSoapValue& result)
{
    // The tree, file list and playlist answers are routed first; only then are the rest taken as
    // folder actions by the "Folder" ending of their method.
    if (method == QLatin1String("Folders")) {
        handleFolders(record, result);
        return true;
    }
    if (method == QLatin1String("FolderFiles")) {
        handleFolderFiles(record, result);
        return true;
    }
    if (method == QLatin1String("SavePlaylist")) {
        handleSavePlaylist(Success, result);
        return true;
    }
    if (!method.endsWith(QLatin1String("Folder")))
        return false;
    // Any folder action answer makes trees already on their way unusable; handleFolders asks for
    // those again instead of merging them.
    markPendingTreesStale();

    // The service's stamp of the tree: an equal previous stamp means that
    // nothing else changed it, so the new stamp is taken; another one means a
    // change elsewhere, and the whole tree is fetched.
    const qint64 prev = toInt64(result["prevModifyTime"]);
    // Example: held stamp 100, answer prevModifyTime 100 and modifyTime 101, so 101 is kept; with
    // prevModifyTime 100 against a held 90 the whole tree is asked for. A missing or zero previous
    // stamp changes nothing.
    if (prev > 0) {
        if (prev != _rootFolder.folderModifyTime)
            requestFoldersAgain(0, 0);
        else
            _rootFolder.folderModifyTime = toInt64(result["modifyTime"]);
    }

    if (method == QLatin1String("AddFolder")) {
        // A false result means the new folder could not take its place (no usable id, or no row),
        // and it is reported as a failure with the text of the failure path.
        if (!handleAddFolder(record, result))
            handleFolderError(ApplicationError, method, record, result);
        else if (_wholeTreeWanted)
            requestFoldersAgain(0, 0);
        return true;
    }
    // The id was stored when the action was sent; 0 if the record lacks it.
    const int id = record.getInt("kiv:folderId", 0);
    if (method == QLatin1String("RemoveFolder")) {
        emit folderRemoved(id);
    } else if (method == QLatin1String("RenameFolder")) {
        emit folderModified(id);
    } else if (method == QLatin1String("ModifyFolder")) {
        if (_folderModel)
            _folderModel->updateFolderInfo(id, result["folderDetails"]);
        emit folderModified(id);
    } else if (method == QLatin1String("MoveFolder")) {
        emit folderMoved(id);
    } else {
        // An unknown method ending in "Folder" is left to the caller, after its stamp has been
        // taken.
        return false;
    }
    emit folderOperationFinished();
    emit foldersAvailable(&_rootFolder);
    // A whole tree held back while earlier requests were on their way is asked for now.
    if (_wholeTreeWanted)
        requestFoldersAgain(0, 0);
    return true;
}

// Every pending Folders request is marked; handleFolders reads the mark when its answer arrives.
void NetProtoKiv::markPendingTreesStale()
{
    for (NetReplyData record : pendingMessages())
        if (record.getString("soap:method") == QLatin1String("Folders"))
            record.set("KIV:foldersStale", true);
}

// A subtree request is always sent; only the whole tree goes through the flag below.
void NetProtoKiv::requestFoldersAgain(int folderId, int depth)
{
    if (folderId == 0) {
        // Not sent while folder requests are on their way: the last of
        // their answers asks again.
        _wholeTreeWanted = sendGetFolders(0, depth).isNull();
        return;
    }
    sendGetFolders(folderId, depth);
}

// A tree arriving while the model has an edit pending, or while other folder requests are still
// awaited, is dropped without merging.
void NetProtoKiv::handleFolders(const NetReplyData& record, const BSoapValue& result)
{
    FolderModel* model = folderModel();
    if (model->isEditPending())
        return;
    if (waitingForFolders() > 0) {
        bDebug(5) << "handleFolders"
                  << "delayed, waitingForFolders:" << waitingForFolders();
        return;
    }
    if (record.getBool("KIV:foldersStale", false)) {
        // A folder action was answered while this tree was on its way, and
        // the service may have built the tree before that action: merging
        // it could undo the action in the client's copy for good, since the
        // stamps would not tell. The same tree is asked for again.
        bDebug(5) << "handleFolders"
                  << "asked again: an action was answered meanwhile";
        requestFoldersAgain(record.getInt("kiv:folderId", 0), record.getInt("kiv:depth", 0));
        return;
    }
    // The depth stored with the request tells the model how much of the tree the answer covers.
    const bool changed = model->newFolderTree(result, record.getInt("kiv:depth", 0));
    // The first tree after a login makes queuing possible even when it is
    // the tree already held: unchanged, it is still current, and what waits
    // for it would otherwise wait until the account's folders change.
    if (changed || (!_queuingPossible && result["folder"].isValid())) {
        _queuingPossible = true;
        emit foldersAvailable(&_rootFolder);
        emit queuingPossible(true);
    }
    // A tree without a service stamp is polled with the timer; once a stamp is held the timer is
    // deleted, since the answers' stamps then show changes.
    if (_rootFolder.folderModifyTime == 0) {
        if (!_refreshFoldersTimer) {
            _refreshFoldersTimer = new QTimer(this);
            connect(_refreshFoldersTimer, &QTimer::timeout, this, &NetProtoKiv::refreshFolders);
        }
        // Each tree restarts the interval, so the next poll comes one full period after the latest
        // tree.
        _refreshFoldersTimer->start(refreshFoldersPeriod() * 1000);
    } else if (_refreshFoldersTimer) {
        delete _refreshFoldersTimer;
        _refreshFoldersTimer = nullptr;
    }
    if (_wholeTreeWanted)
        requestFoldersAgain(0, 0);
}

bool NetProtoKiv::handleAddFolder(const NetReplyData& record, const BSoapValue& result)
{
    // A tree step, and the two-argument sendFolderAdd, store a pseudo id; 0 is read only when the
    // record lacks one.
    const int pseudoId = record.getInt("kiv:folderPseudoId", 0);
    const int newId = result["folderId"].toInt();
    const QString name = result["folderName"].toString();
    // Example: sendFolderAdd(parent, name) stores pseudo id -1 and no step list, so it lands here;
    // an answer with folderId 0 counts as a failure.
    if (pseudoId == -1 && !record.contains(kAddFolderList)) {
        // Sent without a local folder: nothing to replace, and the service's
        // success is no failure. The folder comes with the whole tree.
        if (newId <= 0)
            return false;
        requestFoldersAgain(0, 0);
        emit folderOperationFinished();
        emit foldersAvailable(&_rootFolder);
        return true;
    }
    // Fails when the pseudo row is gone, for instance removed by the user while the request was
    // out.
    if (!folderModel()->replacePseudoId(pseudoId, newId))
        return false;
    // Both signals carry the same ids and name, for listeners of either.
    emit replaceFolderId(pseudoId, newId, name);
    emit replaceFolderPseudoId(pseudoId, newId, name);
    // A single folder ends here; a tree step goes on with the next step.
    if (!record.contains(kAddFolderList)) {
        emit folderOperationFinished();
        emit foldersAvailable(&_rootFolder);
    } else {
        continueFolderTree(record, pseudoId, newId);
    }
    return true;
}

bool NetProtoKiv::handleFolderError(NetModule::ResponseStatus status, const QString& method,
                                    const NetReplyData& record, const BSoapValue& result)
{
    const QString text = result["status"].toString();
    // Only folder actions mark pending trees stale and re-ask for a wanted whole tree; the tree,
    // file list and playlist failures do neither here.
    const bool action = method.endsWith(QLatin1String("Folder"));
    if (action)
        markPendingTreesStale();
    const bool handled = handleFolderFailure(status, method, record, text, result);
    if (action && _wholeTreeWanted)
        requestFoldersAgain(0, 0);
    return handled;
}

bool NetProtoKiv::handleFolderFailure(NetModule::ResponseStatus status, const QString& method,
                                      const NetReplyData& record, const QString& text,
                                      const BSoapValue& result)
{
    // An answer of success that could not be used (its new folder has no
    // row left to take it) has no refusal of the service to tell.
    const QString reason = refusalText(status, text == QLatin1String("Ok") ? QString() : text,
                                       result["errorMessage"].toString());
    if (method == QLatin1String("AddFolder")) {
        // Read with a default of -1 here, so a record without the id names no pseudo row.
        const int pseudoId = record.getInt("kiv:folderPseudoId", -1);
        emit folderAddFailed(pseudoId);
        // The rest of the tree is never sent; a stored stamp is taken out of the cancel list and
        // the stamp's owner is told the tree failed.
        if (record.contains(kAddFolderList)) {
            // The tree ends here: a cancel of it has no answer left to
            // find it, and would only stay in the list.
            const uint stamp = uint(record.getInt(kScanStamp, 0));
            if (record.contains(kScanStamp))
                _cancelledFolderTrees.removeOne(stamp);
            emit createFolderTreeFailed(stamp);
        }
        emit folderOperationFailed(QCoreApplication::translate("NetProtoKiv", "Could not add new folder %1.")
                                           .arg(record.getString(kFolderName)) +
                                       QLatin1Char('\n') + reason,
                                   pseudoId);
        requestFoldersAgain(0, 0);
        return true;
    }
    // Each of these three failures ends with a message naming the folder and a fresh request for
    // the whole tree, except the first failure of an unforced removal of a folder that is not
    // empty.
    if (method == QLatin1String("RemoveFolder") || method == QLatin1String("RenameFolder") ||
        method == QLatin1String("MoveFolder")) {
        const int id = record.getInt("kiv:folderId", 0);
        // Only a removal may turn into a forced one: a failed rename or move
        // never deletes the folder.
        if (method == QLatin1String("RemoveFolder") && text == QLatin1String("NotEmptyOrNotExistsFolder") &&
            !record.getBool("kiv:force", false)) {
            // No message is shown for this case; the decision to send a forced removal is left to
            // whoever listens.
            emit folderRemoveForcibly(id);
            return true;
        }
        // The name kept at send time is preferred; an older record without it falls back to the
        // tree's present name.
        const QString name = record.getString(kFolderName, folderName(id));
        QString message;
        if (method == QLatin1String("RemoveFolder")) {
            message = QCoreApplication::translate("NetProtoKiv", "Could not remove folder %1.").arg(name);
        } else if (method == QLatin1String("RenameFolder")) {
            // The old name is empty when the model had renamed the row before sending and set
            // none, which gives the short message.
            const QString oldName = record.getString(kOldFolderName);
            message =
                oldName.isEmpty() || oldName == name
                    ? QCoreApplication::translate("NetProtoKiv", "Could not rename folder %1.").arg(name)
                    : QCoreApplication::translate("NetProtoKiv", "Could not rename folder %1 to %2.")
                          .arg(oldName, name);
        } else {
            // An empty target, from a parent unknown at send time, gives the message without
            // "into".
            const QString target = record.getString(kTargetName);
            message = target.isEmpty()
                          ? QCoreApplication::translate("NetProtoKiv", "Could not move folder %1.").arg(name)
                          : QCoreApplication::translate("NetProtoKiv", "Could not move folder %1 into %2.")
                                .arg(name, target);
        }
        emit folderOperationFailed(message + QLatin1Char('\n') + reason, id);
        requestFoldersAgain(0, 0);
        return true;
    }
    if (method == QLatin1String("ModifyFolder")) {
        // The folder keeps the options it had: they change only with the
        // service's answer. The user is told why the change did not take
        // (the model takes the failure as the end of the request, so the
        // row is usable again), and the next tree brings the service's
        // options.
        const int id = record.getInt("kiv:folderId", -1);
        emit folderOperationFailed(
            QCoreApplication::translate("NetProtoKiv", "Could not change the options of folder %1.")
                    .arg(folderName(id)) +
                QLatin1Char('\n') + reason,
            id);
        requestFoldersAgain(0, 0);
        return true;
    }
    // A failed tree needs no message; it only retries when a whole tree is still wanted.
    if (method == QLatin1String("Folders")) {
        if (_wholeTreeWanted)
            requestFoldersAgain(0, 0);
        return true;
    }
    if (method == QLatin1String("FolderFiles")) {
        // The caller waits for its list: a failed one is empty.
        emit folderFiles(record.getInt("kiv:folderId", -1), NetReqFileList(),
                         NetProtoKiv::Action(record.getInt("kiv:fileAction", 0)));
        return true;
    }
    if (method == QLatin1String("SavePlaylist")) {
        // The playlist failure takes the same path as success, with the failing status, so
        // playlistNotSaved is emitted.
        handleSavePlaylist(status, result);
        return true;
    }
    return false;
}

// --- folder trees ------------------------------------------------------------------------

void NetProtoKiv::walkFolderPath(KivFolder* start, const QString& path, int lastPseudoId, bool emitExisting,
                                 CreateFolderList* queue)
{
    // Each path is split at "/" and walked from the start folder: present segments are followed,
    // missing ones get a pseudo row in the model and a queue entry whose parent may itself be a
    // pseudo id.
    FolderModel* model = folderModel();
    const QStringList segments = path.split(QLatin1Char('/'));
    KivFolder* current = start;
    for (int i = 0; i < segments.size(); ++i) {
        const QString& segment = segments.at(i);
        const bool last = i == segments.size() - 1;
        // Only with emitExisting does an existing last segment report that the caller's pseudo id
        // now stands for a real folder.
        if (KivFolder* child = current->folder(segment)) {
            current = child;
            if (last && emitExisting && lastPseudoId != -1)
                emit replaceFolderPseudoId(lastPseudoId, child->id(), child->name());
            continue;
        }
        // The caller's pseudo id is used only for the last segment, and only with emitExisting;
        // every other new row gets a fresh one from the tree.
        const int pseudo = last && emitExisting ? lastPseudoId : _rootFolder.takePseudoId();
        const int id = model->addDefaultPseudoFolder(model->index(current), segment, pseudo);
        KivFolder* added = id == -1 ? nullptr : _rootFolder.folder(id);
        if (!added) {
            qWarning() << "createFolderTree"
                       << "Can't create folder" << QStringLiteral("\"%1\"").arg(segment);
            // The deeper segments have no folder to go below.
            return;
        }
        // The queued name is the added row's name, and its parent is the current folder's id, real
        // or pseudo.
        queue->append(CreateFolderElem(current->id(), added->name(), id));
        current = added;
    }
}

// The queue is taken by value: the first entry is sent, and the rest travels in the record until
// the answer comes.
NetReplyData NetProtoKiv::sendFolderTreeStep(CreateFolderList queue, const QVariant& stamp)
{
    const CreateFolderElem first = queue.takeFirst();
    NetReplyData record = sendFolderAdd(first.parentId, first.path, first.pseudoId);
    record.set(kAddFolderList, QVariant::fromValue(queue));
    // An invalid stamp is not stored, so the record then has no stamp at all.
    if (stamp.isValid())
        record.set(kScanStamp, stamp);
    return record;
}

// Entries whose parent is -1 or not in the tree are skipped; a null record comes back when none of
// the paths needs a new folder.
NetReplyData NetProtoKiv::createFolderTree(const CreateFolderList& list)
{
    if (list.isEmpty())
        return NetReplyData();
    // Called only for its side effect: the model must exist before walkFolderPath adds rows.
    folderModel();
    CreateFolderList queue;
    for (const CreateFolderElem& elem : list) {
        KivFolder* start = elem.parentId == -1 ? nullptr : _rootFolder.folder(elem.parentId);
        if (start)
            walkFolderPath(start, elem.path, elem.pseudoId, true, &queue);
    }
    if (queue.isEmpty())
        return NetReplyData();
    return sendFolderTreeStep(queue, QVariant());
}

// Returns false only for an unknown parent; paths that already exist fully still give true, with
// nothing sent.
bool NetProtoKiv::createFolderTree(int parentId, const QStringList& paths)
{
    KivFolder* start = parentId == -1 ? nullptr : _rootFolder.folder(parentId);
    if (!start)
        return false;
    folderModel();
    CreateFolderList queue;
    for (const QString& path : paths)
        walkFolderPath(start, path, -1, false, &queue);
    if (!queue.isEmpty())
        sendFolderTreeStep(queue, QVariant());
    return true;
}

// Only recorded here; the cancel takes effect when the next step's answer reaches
// continueFolderTree, so the step already on its way still creates its folder.
void NetProtoKiv::requestCancelAddFolderTree(uint stamp)
{
    _cancelledFolderTrees.append(stamp);
}

void NetProtoKiv::continueFolderTree(const NetReplyData& record, int pseudoId, int newId)
{
    const QVariant stampValue = record.contains(kScanStamp) ? record.get(kScanStamp) : QVariant();
    // A tree sent without a stamp is read as stamp 0 for the cancel check and the end signals.
    const uint stamp = uint(record.getInt(kScanStamp, 0));
    if (_cancelledFolderTrees.contains(stamp)) {
        _cancelledFolderTrees.removeOne(stamp);
        emit createFolderTreeFailed(stamp);
        requestFoldersAgain(0, 0);
        return;
    }
    // Example: the queue (-2, "b", -3) after the answer for pseudo -2 with real id 40 becomes (40,
    // "b", -3), so the next step has a real parent to send.
    CreateFolderList queue = record.get(kAddFolderList).value<CreateFolderList>();
    for (CreateFolderElem& elem : queue)
        if (elem.parentId == pseudoId)
            elem.parentId = newId;
    // An empty queue means the answered step was the last, and the tree is reported done.
    if (queue.isEmpty()) {
        emit folderOperationFinished();
        emit createFolderTreeDone(stamp);
        emit foldersAvailable(&_rootFolder);
        return;
    }
    // The stamp is passed on unchanged, so every step of the tree carries the same one.
    sendFolderTreeStep(queue, stampValue);
}

// --- folder files and links ----------------------------------------------------------------

NetReplyData NetProtoKiv::sendGetFolderFiles(NetProtoKiv::Disposition disposition, int folderId, bool,
                                             NetProtoKiv::Action action)
{
    // Dispositions below 1 send nothing and give a null record; the caller gets no folderFiles
    // signal then.
    if (int(disposition) < 1)
        return NetReplyData();
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("drommelId"), _drommelId);
    args.arg(BSoapQName("folderId"), folderId);
    // Only the download and player dispositions name one; any other sends an empty text.
    args.arg(BSoapQName("disposition"), disposition == DispositionDownload ? QStringLiteral("download")
                                        : disposition == DispositionPlayer ? QStringLiteral("player.audio")
                                                                           : QString());
    NetReplyData record = prepareSendSoap(QStringLiteral("FolderFiles"), args);
    record.set("kiv:folderId", folderId);
    // Action and folder id travel in the record so both the answer and a failure can return them
    // with the list.
    record.set("kiv:fileAction", int(action));
    record.set("kiv:disposition", int(disposition));
    newMessage(record);
    return record;
}

NetReplyData NetProtoKiv::sendGetFolderFiles(NetProtoKiv::Disposition disposition, int folderId,
                                             bool withSize)
{
    return sendGetFolderFiles(disposition, folderId, withSize, NoAction);
}

NetReplyData NetProtoKiv::sendGetFolderFiles(NetProtoKiv::Disposition disposition, int folderId)
{
    return sendGetFolderFiles(disposition, folderId, false, NoAction);
}

void NetProtoKiv::handleFolderFiles(const NetReplyData& record, const BSoapValue& result)
{
    const int folderId = record.getInt("kiv:folderId", -1);
    const QString name = folderName(folderId);
    // A missing result or entry list ends without emitting folderFiles.
    if (!result.isValid())
        return;
    const BSoapValue entries = result["entryList"];
    if (!entries.isValid())
        return;
    if (folderSoapDebug())
        debugValue(entries);
    NetReqFileList list;
    // Only entries of type "file" are listed; entries of any other type are skipped.
    for (const BSoapValue& entry : entries) {
        if (entry["type"].toString() != QLatin1String("file"))
            continue;
        NetReqFile item(_drommelId, folderId);
        item.setFileLinkId(toInt64(entry["id"]));
        item.setFileName(entry["name"].toString());
        item.setDrommelName(_drommelName);
        item.setFolderName(name);
        item.setSize(toInt64(entry["size"]));
        list.append(item);
    }
    emit folderFiles(folderId, list, NetProtoKiv::Action(record.getInt("kiv:fileAction", 0)));
}

// Returns true when a request was sent for the link; links of another kind, and folders of another
// account, give false.
bool NetProtoKiv::applyDrommelUrl(const QUrl& url)
{
    const DrommelLink link = DrommelLink::parse(url);
    if (link.kind == DrommelLink::File) {
        sendGetMusicFile(link.fileId);
        return true;
    }
    if (link.kind == DrommelLink::Folder) {
        if (link.drommelId != _drommelId) {
            bDebug(5) << "Can't play folder of alien Drommel" << link.drommelId;
            return false;
        }
        // A non-zero flag in the link picks action 2, else action 1.
        sendGetFolderFiles(DispositionPlayer, link.folderId, false,
                           NetProtoKiv::Action(link.flag != 0 ? 2 : 1));
        return true;
    }
    return false;
}

// No folder id is needed: the address is built from the account and the path.
void NetProtoKiv::openDrommelFolder(const QString& folderPath)
{
    NetReqFile item(_drommelId, -1);
    item.setDrommelName(_drommelName);
    item.setFolderPath(folderPath);
    QDesktopServices::openUrl(QUrl(item.folderUrl(true)));
}

// The file is opened by its link id alone, under this account.
void NetProtoKiv::openDrommelFile(fileid_t fileId)
{
    NetReqFile item(_drommelId, -1);
    item.setDrommelName(_drommelName);
    item.setFileLinkId(fileId);
    QDesktopServices::openUrl(QUrl(item.fileUrl(true)));
}

// --- playlists -------------------------------------------------------------------------------

NetReplyData NetProtoKiv::sendSavePlaylist(const QString& name, const QList<NetRequester::FileId>& fileIds)
{
    // Sent with sendSoap, so no extra fields are stored in a record; the answer path reads all it
    // needs from the result.
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("name"), name);
    BSoapStruct list(BSoapQName("list"));
    for (const NetRequester::FileId& file : fileIds) {
        BSoapStruct item(BSoapQName("PlayListItem"));
        // Each item names one id and sends -1 for the other, the file id taking precedence; items
        // with neither above 0 are left out.
        if (file.fileId > 0) {
            item.arg(BSoapQName("id"), file.fileId);
            item.arg(BSoapQName("realId"), qint64(-1));
        } else if (file.realId > 0) {
            item.arg(BSoapQName("id"), qint64(-1));
            item.arg(BSoapQName("realId"), file.realId);
        } else {
            continue;
        }
        list.append(item);
    }
    args.append(list);
    if (folderSoapDebug())
        debugValue(args);
    return sendSoap(QStringLiteral("SavePlaylist"), args);
}

// Reached on success from handleFolderResponse and on failure from handleFolderFailure.
void NetProtoKiv::handleSavePlaylist(NetModule::ResponseStatus status, const BSoapValue& result)
{
    if (status == Success) {
        const int parent = result["parentId"].toInt();
        const int folder = result["folderId"].toInt();
        const QString name = result["folderName"].toString();
        FolderModel* model = folderModel();
        // The playlist counts as saved only when the answer names a folder and the model adds it
        // with that same id; refreshFolders then fetches the tree only when no service stamp is
        // held.
        if (folder != 0 && model->newPseudoFolder(model->index(parent), name, folder) == folder) {
            refreshFolders();
            emit playlistSaved(folder);
            return;
        }
    }
    // The name comes from the result, so a failed answer without one gives an empty name.
    emit playlistNotSaved(result["folderName"].toString());
}
