// Transfers of the protocol object: download lists and refreshed file
// addresses, ranged GETs of file and music bytes, and the upload protocol
// (token, resume check, the POST from the storage server's offset and its
// answer).

#include "netprotokiv.h"
#include "netprotokiv_p.h"

#include "appinfo.h"
#include "bdebug.h"
#include "directnetworkreply.h"
#include "headeriodevice.h"
#include "itools.h"
#include "netfile.h"
#include "redact.h"
#include "settings.h"
#include "uploadbody.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomElement>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

// Read on every call rather than kept, so a change of the debug setting applies from the next
// message on.
bool soapDebugOn()
{
    return Settings::networkSoapDebug.get();
}

qint64 toInt64(const BSoapValue& value)
{
    // Whitespace around the text is dropped before parsing. An empty, non-numeric or out-of-range
    // text gives 0, which callers treat as no value; for example, a file entry whose id reads as 0
    // is skipped.
    bool ok = false;
    const qint64 v = value.toString().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Inactivity time-out in ms from a setting in seconds: at most 300, and a
// value of 5 or less gives 5000 ms.
int timeoutMs(const Settings::Key<int>& key)
{
    // For example, a setting of 60 gives 60000, 1000 is cut to 300 and gives 300000, and 0 or a
    // negative value gives 5000.
    const int seconds = qMin(key.get(), 300);
    return seconds <= 5 ? 5000 : seconds * 1000;
}

// One "DownloadReqEntry" of a requested item.
BSoapValue downloadEntry(const NetReqFile& item)
{
    // The entry always carries the request id. Only when the item has types does it also get an
    // "agreementInfo" struct with one "AgreementInfo" per type in range.
    BSoapStruct entry(BSoapQName("DownloadReqEntry"));
    entry.arg(BSoapQName("id"), item.requestId());
    const NetRequester::TransferTypeList types = item.typeList();
    if (!types.isEmpty()) {
        BSoapStruct agreement(BSoapQName("agreementInfo"));
        for (const NetRequester::TransferTypeItem& t : types) {
            // Types outside own..points are skipped, so transferTypeName only sees values it
            // names. If every type is skipped, an empty "agreementInfo" is still appended.
            if (t.type < NetRequester::own || t.type > NetRequester::points)
                continue;
            BSoapStruct info(BSoapQName("AgreementInfo"));
            info.arg(BSoapQName("name"), NetRequester::transferTypeName(NetRequester::TransferType(t.type)));
            // The cost goes out only when it is positive; a zero or negative cost sends the name
            // alone.
            if (t.cost > 0)
                info.arg(BSoapQName("cost"), t.cost);
            agreement.append(info);
        }
        entry.append(agreement);
    }
    return entry;
}

BSoapValue downloadPart(const QString& disposition, const NetReqFileList& list, int from, int count)
{
    // Wraps items from through from+count-1 of the list into one part under the disposition. The
    // caller must keep from+count within the list's size.
    BSoapStruct part(BSoapQName("part"));
    part.arg(BSoapQName("disposition"), disposition);
    BSoapStruct entries(BSoapQName("list"));
    for (int i = from; i < from + count; ++i)
        entries.append(downloadEntry(list.at(i)));
    part.append(entries);
    return part;
}

// The query of an upload address, every value percent-encoded in full, so a
// "+", "&" or "/" in a file name stays what it is.
QString encodedQueryItem(const QString& name, const QString& value)
{
    // Only the value is encoded; the name goes in as it is, so callers pass fixed ASCII names.
    return name + QLatin1Char('=') + QString::fromLatin1(NetRequest::encodeComponent(value));
}

QString queryValue(const QUrl& url, const QString& name)
{
    // The value comes back fully decoded, so percent-escapes in a key or stamp return as their
    // characters. A missing item gives an empty string.
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

bool isHttpError(const NetFile* file)
{
    // A null file counts as no HTTP error. Otherwise these count: an HTTP status of 400 or above,
    // or a Qt error code in the content range (201-299) or the server-side range (401-499).
    // Protocol (3xx), proxy and connection errors do not count.
    if (!file)
        return false;
    const int code = int(file->error());
    return file->httpStatus() > 399 || (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

} // namespace

// --- download lists and file addresses -------------------------------------

QString NetProtoKiv::dispositionString(Disposition disposition)
{
    // Each of the two enumerators has its string. The empty string after the switch is reached
    // only for a value outside them.
    switch (disposition) {
    case DispositionDownload:
        return QStringLiteral("download");
    case DispositionPlayer:
        return QStringLiteral("player.audio");
    }
    return QString();
}

NetReplyData NetProtoKiv::sendDownloadList(const DownReqFileList& list)
{
    return sendSoapDownload(DispositionDownload, list);
}

NetReplyData NetProtoKiv::sendGetMusicFileList(const DownReqFileList& list)
{
    return sendSoapDownload(DispositionPlayer, list);
}

NetReplyData NetProtoKiv::sendGetMusicFile(fileid_t fileId)
{
    // A single player file goes out as a one-item list through the same path, so its answer
    // arrives as musicFileListAvailable like a whole list.
    NetReqFileList list;
    list.append(NetReqFile::downReqFile(fileId));
    return sendSoapDownload(DispositionPlayer, list);
}

NetReplyData NetProtoKiv::sendSoapDownload(NetProtoKiv::Disposition disposition, const NetReqFileList& list)
{
    // With networkSequenceSoap on, the list is split into parts of the configured chunk size and
    // sent as one sequenced "Download". Otherwise all entries go as arguments of one plain call.
    // Both paths store the disposition in the record, and handleDownloadMessage picks its signal
    // by it.
    const QString dispositionText = dispositionString(disposition);
    const bool debug = soapDebugOn();
    NetReplyData record;
    if (Settings::networkSequenceSoap.get()) {
        BSoapValueList parts;
        int start = 0;
        // An empty list still goes out as one part with an empty "list", and
        // a chunk size below 1 puts every item into one part: the request is
        // always answered and the loop always ends.
        do {
            // The chunk size is read again on each pass, so every part uses the setting's value at
            // the time that part is built.
            int chunk = Settings::networkSequenceSoapDownloadRequestChunkSize.get();
            if (chunk < 1)
                chunk = list.size();
            // For example, 7 items with a chunk of 3 give parts of 3, 3 and 1 as start goes 0, 3,
            // 6, 7. With a chunk of 0, count is 7 and one part holds all of them.
            const int count = qMin(chunk, list.size() - start);
            const BSoapValue part = downloadPart(dispositionText, list, start, count);
            if (debug) {
                bDebug(6) << "Sending (sequence) list:";
                printRedactedSoap(part);
            }
            parts.append(part);
            start += count;
        } while (start < list.size());
        record = sendSequencedSoap(QStringLiteral("Download"), parts);
        // A null record from the sequenced send is returned as it is, without the keys below.
        if (record.isNull())
            return record;
        record.set("kiv:downloadDisposition", int(disposition));
        // The random value is masked to 31 bits, so its text is never negative: 0 up to
        // 2147483647.
        record.set("kiv:downloadRequestId",
                   QString::number(QRandomGenerator::global()->generate() & 0x7fffffffu));
        // Only the sequenced path sets ":resentTimeout", taken from the download resend setting.
        record.set(":resentTimeout", Settings::networkMessageDownloadResentTimeout.get());
        return record;
    }
    // The plain path builds the same entries as downloadPart, but as direct arguments of the call
    // with no "part" wrapper.
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("disposition"), dispositionText);
    BSoapStruct entries(BSoapQName("list"));
    for (const NetReqFile& item : list)
        entries.append(downloadEntry(item));
    args.append(entries);
    if (debug) {
        bDebug(6) << "Sending list:";
        printRedactedSoap(entries);
    }
    record = prepareSendSoap(QStringLiteral("Download"), args);
    // The disposition is set before newMessage, so the record holds it when it is handed over.
    record.set("kiv:downloadDisposition", int(disposition));
    newMessage(record);
    return record;
}

void NetProtoKiv::handleDownloadMessage(NetModule::ResponseStatus status, const NetReplyData& record,
                                        const BSoapValue& value)
{
    // A record without "kiv:downloadDisposition" reads as 0. Its answer is only dumped and then
    // dropped, so answers of calls not made by sendSoapDownload emit nothing.
    const int disposition = record.getInt("kiv:downloadDisposition", 0);
    const bool debug = soapDebugOn();
    if (debug)
        printRedactedSoap(value);
    if (disposition <= 0)
        return;
    DownReqFileList list;
    // On any status other than Success the list stays empty, yet the signal below still fires, so
    // the waiting side always hears back.
    if (status == Success) {
        handleAccountBalance(value["accountBalance"]);
        for (const BSoapValue& folder : value["list"]) {
            if (debug)
                printRedactedSoap(folder);
            // The folder's fields are read once and copied into each of its files.
            const int folderId = folder["id"].toInt();
            const int drommelId = folder["drommelId"].toInt();
            const QString drommelName = folder["drommelName"].toString();
            const QString folderName = folder["name"].toString();
            const QString folderPath = folder["globalId"].toString();
            for (const BSoapValue& file : folder["files"]) {
                const qint64 id = toInt64(file["id"]);
                // Files whose id is missing, unparsable or not positive are left out of the list.
                if (id <= 0)
                    continue;
                // Names are kept as the service gave them; local paths are
                // made from them only through the item's segment helpers.
                NetReqFile item = NetReqFile::downReqFile(id);
                item.setFileName(file["name"].toString());
                item.setSize(toInt64(file["size"]));
                item.setFolderId(folderId);
                item.setDrommelId(drommelId);
                item.setDrommelName(drommelName);
                item.setFolderName(folderName);
                // The link id is the same answer id the item was made with; "realId" is kept apart
                // as the file's other id.
                item.setFileLinkId(id);
                item.setFileRealId(toInt64(file["realId"]));
                item.setFolderPath(folderPath);
                for (const BSoapValue& info : file["agreementInfo"]) {
                    const QString name = info["name"].toString();
                    // An agreement entry without a name adds no type.
                    if (!name.isEmpty())
                        item.addType(NetRequester::transferType(name), info["cost"].toInt());
                }
                item.setDirectUrl(file["url"].toString());
                list.append(item);
            }
        }
    }
    // A disposition other than the two known ones emits nothing.
    if (disposition == DispositionDownload)
        emit fileListAvailable(list, record);
    else if (disposition == DispositionPlayer)
        emit musicFileListAvailable(list, record);
}

void NetProtoKiv::sendRefreshFileUrl(const DownReqFile& item)
{
    // At most one refresh per link id is pending. A call while one is in _fileMessages returns at
    // once and only dumps the pending record at debug level 6. The hash also holds upload token
    // requests keyed by upload id, so such an entry under the same id also holds the refresh back.
    const fileid_t id = item.fileLinkId();
    if (_fileMessages.contains(id)) {
        if (BDebug::enabled(6)) {
            qDebug() << "sendRefreshFileUrl"
                     << "Already pending:";
            _fileMessages.value(id).debugDump();
        }
        return;
    }
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("id"), qint64(id));
    args.arg(BSoapQName("realId"), qint64(item.fileRealId()));
    args.arg(BSoapQName("disposition"), dispositionString(DispositionDownload));
    NetReplyData record = prepareSendSoap(QStringLiteral("RefreshFileUrl"), args);
    // The id of the entry, so that a failed refresh leaves the hash as well.
    record.set("kiv:fileId", qint64(id));
    // The realId is kept so the error path can report it without an answer.
    record.set("kiv:realId", qint64(item.fileRealId()));
    // The entry goes into the hash before newMessage, so a repeat call made while this one is
    // queued already finds it.
    _fileMessages.insert(id, record);
    // Not bound to the session: a new login sends it again under its token.
    newMessage(record);
}

void NetProtoKiv::handleRefreshFileUrl(const BSoapValue& value)
{
    if (soapDebugOn())
        printRedactedSoap(value);
    // The answer's own id and realId are passed on as given; a missing or unparsable one reads as
    // 0.
    const fileid_t id = toInt64(value["id"]);
    const realid_t realId = toInt64(value["realId"]);
    const QString url = value["url"].toString();
    const QString expire = value["expire"].toString();
    _fileMessages.remove(id);
    emit refreshFileUrl(id, realId, url, expire);
}

// A refresh leaves the hash on any outcome: an entry left behind by a failed
// one would hold back every later refresh of that file. Only the entry of
// this very request goes; a newer one stays.
void NetProtoKiv::dropRefresh(const NetReplyData& record)
{
    // Records of any other method are ignored, so cleanup can hand every record here.
    if (record.getString("soap:method") != QLatin1String("RefreshFileUrl"))
        return;
    // The key is looked up with ==, so the entry goes only when the stored record is this one.
    const fileid_t id = record.getLongLong(QStringLiteral("kiv:fileId"), -1);
    const auto it = _fileMessages.find(id);
    if (it != _fileMessages.end() && it.value() == record)
        _fileMessages.erase(it);
}

// --- dispatch hooks -----------------------------------------------------------

bool NetProtoKiv::handleTransferResponse(const QString& method, const NetReplyData& record,
                                         const BSoapValue& result)
{
    // Returns true when the method is one of the three handled here and false to leave it to other
    // handlers; the answer's content does not change the return value.
    if (method == QLatin1String("Download")) {
        handleDownloadMessage(Success, record, result);
    } else if (method == QLatin1String("UploadToken")) {
        handleUploadToken(Success, record, result);
    } else if (method == QLatin1String("RefreshFileUrl")) {
        // An answer that arrives after the request was aborted or timed out still clears the
        // pending entry, but emits nothing.
        const bool late = record.isAborted() || record.getBool(":timeout");
        bDebug(8) << "RefreshFileUrl"
                  << "aborted:" << record.isAborted() << "timeouted:" << record.getBool(":timeout");
        dropRefresh(record);
        if (!late)
            handleRefreshFileUrl(result);
    } else {
        return false;
    }
    return true;
}

bool NetProtoKiv::handleTransferError(NetModule::ResponseStatus status, const QString& method,
                                      const NetReplyData& record, const BSoapValue& result)
{
    if (method == QLatin1String("Download")) {
        handleDownloadMessage(status, record, result);
    } else if (method == QLatin1String("UploadToken")) {
        handleUploadToken(status, record, result);
    } else if (method == QLatin1String("RefreshFileUrl")) {
        dropRefresh(record);
        // The downloader waits for an answer: an empty address is the
        // failed refresh, so the item can be stored and tried again later.
        if (!record.isAborted()) {
            // With no usable answer, the ids come from the record; a missing realId gives 0.
            emit refreshFileUrl(record.getLongLong(QStringLiteral("kiv:fileId"), -1),
                                record.getLongLong(QStringLiteral("kiv:realId"), 0), QString(), QString());
        }
    } else {
        return false;
    }
    return true;
}

void NetProtoKiv::transferCleanup(const NetReplyData& record)
{
    // Any record may arrive here; only a "RefreshFileUrl" one changes anything, through
    // dropRefresh's method check.
    dropRefresh(record);
}

// --- file and music fetches --------------------------------------------------

NetFile* NetProtoKiv::httpGet(const QUrl& url, qint64 offset, bool rawData)
{
    // The request's offset is recorded as already transferred, and the record tags the reply with
    // the "http" action.
    NetRequest request = httpGetRequest(url, offset, rawData);
    NetFile* file = sendGetPost(QNetworkAccessManager::GetOperation, request, QStringLiteral("http"));
    file->setTotalBytesPreviouslyTransfered(offset);
    NetReplyData record;
    record.set("KIV:action", QStringLiteral("http"));
    setNetReplyData(file, record);
    return file;
}

NetRequest NetProtoKiv::httpGetRequest(const QUrl& url, qint64 offset, bool rawData) const
{
    QUrl target = url;
    bool hostHeader = false;
    // With the redirect setting on, a URL whose host is the configured storage host goes to the
    // configured storage server instead. The Host header keeps the original authority, so that
    // server is asked for the name the URL gave.
    if (Settings::protoWekivWebserviceRedirect.get()) {
        const QString storageHost = Settings::protoWekivWebserviceStorageHost.get();
        const QString storage = Settings::protoWekivWebserviceStorage.get();
        if (!storageHost.isEmpty() && !storage.isEmpty() && url.host() == storageHost) {
            // "host" or "host:port": the port of the new server when given.
            const QUrl server = QUrl::fromUserInput(QStringLiteral("http://") + storage);
            target.setHost(server.host());
            // For example, a storage of "backup:8080" gives host backup and port 8080, while
            // "backup" alone keeps the URL's own port.
            if (server.port() > 0)
                target.setPort(server.port());
            hostHeader = true;
        }
    }
    NetRequest request(target);
    if (hostHeader)
        request.setRawHeader("Host", url.authority(QUrl::FullyEncoded).toLatin1());
    // This asks a streaming server to put in-stream metadata into the audio bytes.
    request.setRawHeader("Icy-MetaData", "1");
    // A blank Accept-Encoding asks for no compression, so the bytes arrive as stored, which byte
    // offsets rely on.
    if (rawData)
        request.setRawHeader("Accept-Encoding", " ");
    // An offset of 1000 sends "bytes=1000-", from byte 1000 to the end. An offset of -500 sends
    // "bytes=-500", the last 500 bytes. An offset of 0 sends no Range header.
    if (offset > 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(offset).toLatin1());
    else if (offset < 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1").arg(offset).toLatin1());
    return request;
}

NetFile* NetProtoKiv::httpGet(const QString& url, qint64 offset)
{
    // The string form always asks for raw data, with the uncompressed Accept-Encoding.
    return httpGet(QUrl(url), offset, true);
}

void NetProtoKiv::abortFile(fileid_t fileId)
{
    // Both maps are checked: an id may have a running POST, a pending message, or both.
    if (NetFile* file = _uploadFiles.value(fileId)) {
        netReplyData(file).setAborted(true);
        file->abort();
    }
    // The entry leaves the hash before removeMessage and is marked aborted, so the handlers'
    // isAborted checks drop a late answer.
    const auto it = _fileMessages.find(fileId);
    if (it != _fileMessages.end()) {
        NetReplyData record = it.value();
        _fileMessages.erase(it);
        record.setAborted(true);
        removeMessage(record);
    }
}

void NetProtoKiv::abortFile(const NetReqFile& req)
{
    // A null request has no link id and is ignored.
    if (req.isNull())
        return;
    abortFile(req.fileLinkId());
}

// --- upload protocol ----------------------------------------------------------

QString NetProtoKiv::redactedUploadUrl(const QUrl& url)
{
    // The values of "key" and "stamp" are replaced by the mask, and every other item keeps its
    // encoded form. The whole text then goes through Redact::text. For example,
    // "?key=abc&stamp=9&fileName=a%20b" keeps only "fileName=a%20b" readable.
    QUrl copy = url;
    QUrlQuery query(url);
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    QStringList parts;
    for (const auto& item : items) {
        const bool secret = item.first == QLatin1String("key") || item.first == QLatin1String("stamp");
        parts << item.first + QLatin1Char('=') + (secret ? QString(Redact::mask()) : item.second);
    }
    copy.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return Redact::text(copy.toString(QUrl::FullyEncoded));
}

NetReplyData NetProtoKiv::uploadFile(const UpReqFile& item, const QString& fileName, const QSize& imageSize)
{
    // There are three paths. A missing folder emits fileFolderMissing and returns a null record. A
    // known direct address reuses the running POST or sends a resume check. Otherwise the upload
    // adopts a matching address asked ahead, or asks a new token. The keys set at the end let the
    // answer's handler start the POST itself.
    const fileid_t uploadId = item.fileLinkId();
    const int folder = item.folderId();
    // A folder id of -1, or one not found under the root folder, counts as missing.
    if (folder == -1 || !_rootFolder.folder(folder)) {
        emit fileFolderMissing(item);
        return NetReplyData();
    }
    const QString name = uploadName(item, fileName);

    NetReplyData record;
    const QString direct = item.directUrl();
    if (!direct.isEmpty()) {
        // A POST already running for this id is reused. Only its time-out is renewed from the
        // uploader setting and its record returned, so a second call never starts a second upload.
        if (NetFile* running = _uploadFiles.value(uploadId)) {
            running->setTimeout(timeoutMs(Settings::uploaderConnectionTimeout));
            return netReplyData(running);
        }
        // The stored address is taken as already encoded, so its escapes stay as they are.
        const QUrl url = QUrl::fromEncoded(direct.toUtf8());
        // The check goes to the address's own server with the key from its query, over the
        // address's scheme.
        record =
            sendResumeCheck(url.authority(), queryValue(url, QStringLiteral("key")), uploadId, url.scheme());
        record.set("kiv:uploadUrl", url);
        // The name a new token would be asked for when the check is refused.
        record.set("kiv:fileName", name);
    } else {
        // An address asked ahead for this very file, folder and name and
        // still on its way is this upload's own: its answer starts the post.
        const NetReplyData asked = _fileMessages.value(uploadId);
        if (asked.getBool("kiv:ahead") && isUploadAddressAsked(uploadId, asked) &&
            asked.getInt("kiv:folderId", -1) == folder && asked.getString("kiv:fileName") == name) {
            // The adopted record loses "kiv:ahead", so its answer posts instead of reporting the
            // address ahead. Its old image size is dropped, and only this call's size, set below,
            // is used.
            record = asked;
            record.set("kiv:ahead", false);
            record.remove("kiv:imageSize");
        } else {
            // dropUploadAddress acts only on a request that was asked ahead and is still pending;
            // any other entry is left as it is before the new token.
            dropUploadAddress(uploadId, asked);
            record = sendUploadToken(folder, name, uploadId);
        }
    }
    // "kiv:automat" tells handleUploadToken and handleResumeCheck to start the POST themselves.
    // The path and folder are what they need for it.
    record.set("kiv:automat", true);
    record.set("kiv:filePath", item.localPath());
    record.set("kiv:folderId", folder);
    if (imageSize.width() > 0 && imageSize.height() > 0)
        record.set("kiv:imageSize", imageSize);
    return record;
}

QString NetProtoKiv::uploadName(const UpReqFile& item, const QString& fileName)
{
    // The name comes from the first non-empty of these: the given name, the item's name, then the
    // last segment of the local path. For example, "/home/u/photo.jpg" gives "photo.jpg". A path
    // ending in "/" gives an empty name.
    QString name = fileName;
    if (name.isEmpty())
        name = item.fileName();
    if (name.isEmpty())
        name = QDir::fromNativeSeparators(item.localPath()).section(QLatin1Char('/'), -1);
    return name;
}

NetReplyData NetProtoKiv::askUploadAddress(const UpReqFile& item, const QSize& imageSize)
{
    // Unlike uploadFile, a missing folder returns a null record without a signal.
    const int folder = item.folderId();
    if (folder == -1 || !_rootFolder.folder(folder))
        return NetReplyData();
    // The record is marked ahead and has no "kiv:automat", so its answer only emits the address.
    // uploadFile later adopts it if the folder and name still match.
    NetReplyData record = sendUploadToken(folder, uploadName(item), item.fileLinkId());
    record.set("kiv:ahead", true);
    if (imageSize.width() > 0 && imageSize.height() > 0)
        record.set("kiv:imageSize", imageSize);
    return record;
}

bool NetProtoKiv::isUploadAddressAsked(fileid_t uploadId, const NetReplyData& record) const
{
    // A null or aborted record never counts. Otherwise the record must be the very one stored
    // under this id.
    return !record.isNull() && !record.isAborted() && _fileMessages.value(uploadId) == record;
}

void NetProtoKiv::dropUploadAddress(fileid_t uploadId, const NetReplyData& constRecord)
{
    // A token that uploadFile asked for itself, without "kiv:ahead", is never dropped here.
    if (!isUploadAddressAsked(uploadId, constRecord) || !constRecord.getBool("kiv:ahead"))
        return;
    NetReplyData record = constRecord;
    // The entry leaves the hash first. The aborted mark then makes handleUploadToken end quietly
    // if an answer still arrives.
    _fileMessages.remove(uploadId);
    // Its connection closes too: nothing more comes of it.
    abortMessage(record);
    record.setAborted(true);
    removeMessage(record);
}

NetReplyData NetProtoKiv::uploadFileTo(const UpReqFile& item, const QUrl& address, const QSize& imageSize)
{
    const fileid_t uploadId = item.fileLinkId();
    // This POSTs from byte 0 to an address already in hand, with no token or resume check.
    // Thumbnails are made only when the setting forces them.
    NetReplyData post = sendUploadFile(address, item.localPath(), 0, uploadId, false);
    // A null record means the body could not be built; startUploadPost has already emitted the
    // error.
    if (post.isNull())
        return post;
    // The keys a token's answer hands its post, for a later resume or a
    // new token.
    post.set("kiv:automat", true);
    post.set("kiv:filePath", item.localPath());
    post.set("kiv:folderId", item.folderId());
    post.set("kiv:fileName", uploadName(item));
    if (imageSize.width() > 0 && imageSize.height() > 0)
        post.set("kiv:imageSize", imageSize);
    post.set("kiv:uploadUrl", address);
    return post;
}

NetReplyData NetProtoKiv::sendUploadToken(int folderId, const QString& fileName, fileid_t uploadId)
{
    // A pending token under the same id only draws a warning. The new record replaces it in the
    // hash, and the old one's answer then leaves the newer entry in place.
    if (_fileMessages.contains(uploadId))
        qWarning() << "sendUploadToken"
                   << "Token present!" << folderId << fileName << uploadId;
    BSoapArgs args = soapArgs();
    args.arg(BSoapQName("folderId"), folderId);
    args.arg(BSoapQName("fileName"), fileName);
    NetReplyData record = prepareSendSoap(QStringLiteral("UploadToken"), args);
    record.set("kiv:folderId", folderId);
    record.set("kiv:fileName", fileName);
    record.set("kiv:uploadId", qint64(uploadId));
    _fileMessages.insert(uploadId, record);
    // Not bound to the session: a new login sends it again under its token.
    newMessage(record);
    return record;
}

bool NetProtoKiv::handleUploadToken(NetModule::ResponseStatus status, const NetReplyData& record,
                                    const BSoapValue& result)
{
    const fileid_t uploadId = record.getLongLong(QStringLiteral("kiv:uploadId"), -1);
    // The entry goes only if it is this record, so the answer of a replaced request keeps the
    // newer entry.
    if (_fileMessages.value(uploadId) == record)
        _fileMessages.remove(uploadId);
    const QString key = result["key"].toString();
    const QString stamp = result["stamp"].toString();
    const QString server = result["server"].toString();
    const QString locale = result["locale"].toString();
    // An address is built only from a successful, non-aborted answer that has key, stamp and
    // server. The locale is optional.
    if (status == Success && !record.isAborted() && !key.isEmpty() && !stamp.isEmpty() && !server.isEmpty()) {
        QStringList query;
        // For example, this gives "key=K&stamp=S&folderId=12&fileName=a%20b.jpg", then
        // "&imageSize=640x480" and "&locale=..." when present.
        query << encodedQueryItem(QStringLiteral("key"), key)
              << encodedQueryItem(QStringLiteral("stamp"), stamp)
              << encodedQueryItem(QStringLiteral("folderId"), QString::number(record.getInt("kiv:folderId")))
              << encodedQueryItem(QStringLiteral("fileName"), record.getString("kiv:fileName"));
        const QSize imageSize = record.get("kiv:imageSize").toSize();
        if (imageSize.width() > 0 && imageSize.height() > 0)
            query << encodedQueryItem(QStringLiteral("imageSize"),
                                      QStringLiteral("%1x%2").arg(imageSize.width()).arg(imageSize.height()));
        if (!locale.isEmpty())
            query << encodedQueryItem(QStringLiteral("locale"), locale);
        // The address built here is always http; the server text may carry a port.
        QUrl address(QStringLiteral("http://") + server + QStringLiteral("/file/"));
        address.setQuery(query.join(QLatin1Char('&')), QUrl::StrictMode);
        emit uploadUploadUrlAvailable(uploadId, address);
        // Without "kiv:automat" nothing is posted here. A request asked ahead reports its address
        // by uploadAddressAhead, and the upload adopts or uses it later.
        if (!record.getBool("kiv:automat")) {
            if (record.getBool("kiv:ahead"))
                emit uploadAddressAhead(uploadId, address);
            return true;
        }
        // A fresh token starts the file again from byte 0, with thumbnails only when forced.
        NetReplyData post = sendUploadFile(address, record.getString("kiv:filePath"), 0, uploadId, false);
        if (post.isNull())
            return false;
        // Every "kiv:" key of the token record goes to the post, so a later failure can ask a new
        // token for the same folder and name. The address is set after the copy, so this answer's
        // address wins.
        post.copyFrom(record, QStringLiteral("kiv:"));
        post.set("kiv:uploadUrl", address);
        return true;
    }
    // An address asked ahead that did not come is asked again when its
    // file starts: no upload failed.
    if (record.isAborted() || (record.getBool("kiv:ahead") && !record.getBool("kiv:automat")))
        return false;
    // Timeout maps to NetworkError. Every other failure, including a success that lacks key, stamp
    // or server, maps to ServerError.
    emit uploadError(uploadId, nullptr, nullptr, status == Timeout ? NetworkError : ServerError,
                     result["errorMessage"].toString());
    return false;
}

NetReplyData NetProtoKiv::sendResumeCheck(const QString& storage, const QString& key, fileid_t uploadId,
                                          const QString& scheme)
{
    // The check of an upload whose address is https goes over https too: it
    // carries the upload's key.
    const QString checkScheme = scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                                    ? QStringLiteral("https")
                                    : QStringLiteral("http");
    NetReplyData record;
    record.set("KIV:action", QStringLiteral("resume/check"));
    // For example, key "a+b" goes out as "key=a%2Bb" on the check's path "/resume/check/".
    record.set("KIV:url", QStringLiteral("%1://%2/resume/check/?key=%3")
                              .arg(checkScheme, storageAddress(storage),
                                   QString::fromLatin1(NetRequest::encodeComponent(key))));
    record.set("kiv:key", key);
    record.set("kiv:uploadId", qint64(uploadId));
    record.set(":noRelog", true);
    // Kept over a new login: the upload still waits for the answer.
    newMessage(record);
    return record;
}

// A new token for the upload of this record, carrying its "kiv:" keys: the
// upload starts again from the beginning.
NetReplyData NetProtoKiv::requestNewToken(const NetReplyData& record)
{
    // No offset is carried over: the new token's answer posts the file from byte 0.
    const fileid_t uploadId = record.getLongLong(QStringLiteral("kiv:uploadId"), -1);
    NetReplyData token =
        sendUploadToken(record.getInt("kiv:folderId", 0), record.getString("kiv:fileName"), uploadId);
    token.copyFrom(record, QStringLiteral("kiv:"));
    return token;
}

bool NetProtoKiv::handleResumeCheck(NetModule::ResponseStatus status, const NetReplyData& record,
                                    const QDomElement& answer)
{
    const fileid_t uploadId = record.getLongLong(QStringLiteral("kiv:uploadId"), -1);
    // An aborted check ends before any signal.
    if (record.isAborted())
        return false;
    // A login error on the check means the key is refused, so the upload starts over under a new
    // token.
    if (status == LoginError) {
        requestNewToken(record);
        return false;
    }
    if (status == Timeout) {
        // The record's file, when it has one, goes with the error.
        emit uploadError(uploadId, dataNetFile(record), nullptr, NetworkError,
                         answer.attribute(QStringLiteral("errorMessage")));
        return false;
    }
    if (status != Success)
        return false;
    bool ok = false;
    // A missing, unparsable or negative "file_size" counts as 0, so the upload starts from the
    // beginning at the same address.
    qint64 offset = answer.attribute(QStringLiteral("file_size")).toLongLong(&ok);
    if (!ok || offset < 0)
        offset = 0;
    emit uploadCanResumeAt(uploadId, offset);

    const QString path = record.getString("kiv:filePath");
    // Without "kiv:filePath" the local size is not checked.
    if (offset > 0 && record.contains("kiv:filePath")) {
        const QFileInfo info(path);
        // A file that is now shorter than what the server holds (an emptied
        // one too) cannot go on from there: start again with a new token. A
        // missing file goes on, and the POST reports that it cannot be read.
        if (info.exists() && info.size() < offset) {
            qWarning().noquote() << "handleResumeCheck"
                                 << "resume check offset" << offset << "with file" << path << "size"
                                 << info.size() << "in folder" << record.getInt("kiv:folderId")
                                 << "; url:" << redactedUploadUrl(record.get("kiv:uploadUrl").toUrl());
            requestNewToken(record);
            return false;
        }
    }
    // Without "kiv:automat" the check only reports the offset through uploadCanResumeAt.
    if (!record.getBool("kiv:automat"))
        return true;
    // Thumbnails are made only when the server says "skipThumbnails" is exactly "false", or when
    // the setting forces them. A missing attribute means none.
    const bool thumbs = answer.attribute(QStringLiteral("skipThumbnails")) == QLatin1String("false");
    int bodyStatus = UploadBody::Ok;
    NetReplyData post =
        startUploadPost(record.get("kiv:uploadUrl").toUrl(), path, offset, uploadId, thumbs, &bodyStatus);
    // startUploadPost emits nothing for OffsetPastEnd, so this path can start over without an
    // error reaching the user.
    if (bodyStatus == UploadBody::OffsetPastEnd) {
        // The file shrank between the check above and the body.
        requestNewToken(record);
        return false;
    }
    if (post.isNull())
        return false;
    post.copyFrom(record, QStringLiteral("kiv:"));
    // The offset is set after the copy, so it replaces any copied "kiv:offset".
    post.set("kiv:offset", offset);
    return true;
}

NetReplyData NetProtoKiv::sendUploadFile(const QUrl& uploadUrl, const QString& localPath, qint64 offset,
                                         fileid_t uploadId, bool makeThumbnails)
{
    // Any other build failure is already reported inside startUploadPost; only OffsetPastEnd is
    // left for this function.
    int bodyStatus = UploadBody::Ok;
    NetReplyData record =
        startUploadPost(uploadUrl, localPath, offset, uploadId, makeThumbnails, &bodyStatus);
    if (bodyStatus == UploadBody::OffsetPastEnd) {
        // Only a resume reaches this; a caller without the token's keys
        // cannot start again by itself, so it is told the file is unusable.
        emit uploadError(uploadId, nullptr, nullptr, LocalFileUnreadable,
                         QCoreApplication::translate("NetProtoKiv",
                                                     "The file \"%1\" is shorter than the part "
                                                     "already uploaded.")
                             .arg(localPath));
    }
    return record;
}

void NetProtoKiv::probeService(const QUrl& uploadAddress)
{
    // One GET goes to the top page of the address's storage server. If the address is invalid or
    // has no authority, it goes to mainHost() instead. While _probes holds a non-null entry for a
    // scheme and server, no new probe goes there.
    const bool storage = uploadAddress.isValid() && !uploadAddress.authority().isEmpty();
    const QString https = QStringLiteral("https");
    // https is kept only for a storage address; mainHost() is probed over http.
    const QString scheme = storage && uploadAddress.scheme().compare(https, Qt::CaseInsensitive) == 0
                               ? https
                               : QStringLiteral("http");
    const QString server = storage ? storageAddress(uploadAddress) : mainHost();
    if (server.isEmpty())
        return;
    const QString key = scheme + QStringLiteral("://") + server;
    if (_probes.value(key))
        return;
    // The server's top page: no key, nothing changes there.
    NetRequest request(QUrl(key + QLatin1Char('/')));
    // Only a probe of a storage server gets its request host updated.
    if (storage)
        updateRequestHost(&request);
    NetFile* file = sendGetPost(QNetworkAccessManager::GetOperation, request, QStringLiteral("probe"));
    // A probe that hangs ends by its time-out; until then no second one
    // goes to the same server.
    const int probeTimeoutMs = 10000;
    file->setTimeout(probeTimeoutMs);
    _probes.insert(key, file);
    bDebug(7) << "probeService" << key;
}

NetReplyData NetProtoKiv::startUploadPost(const QUrl& uploadUrl, const QString& localPath, qint64 offset,
                                          fileid_t uploadId, bool makeThumbnails, int* bodyStatus)
{
    // The steps run in order: build the body, pick between the direct client and the access
    // manager, then register the reply in _uploadFiles with its record for handleFile.
    const QString action = QStringLiteral("upload-file");
    // The stamp from the address goes into the body's content type.
    const QString stamp = queryValue(uploadUrl, QStringLiteral("stamp"));

    UploadBody::Request body;
    body.uploadUrl = uploadUrl;
    body.localPath = localPath;
    body.offset = offset;
    body.drommelId = _drommelId;
    const QString appName =
        AppInfo::appname.isEmpty() ? QCoreApplication::applicationName() : AppInfo::appname;
    body.client = UploadBody::clientText(appName, QCoreApplication::applicationVersion());
    // Thumbnails are made when the caller asks for them or when the setting forces them.
    body.makeThumbnails = makeThumbnails || UploadBody::forceThumbnailsSetting();
    body.thumbQuality = UploadBody::thumbQualitySetting();
    const UploadBody::Result built = UploadBody::build(body, this);
    *bodyStatus = built.status;
    // No error is emitted for OffsetPastEnd here: the caller either asks a new token or reports
    // it.
    if (built.status == UploadBody::OffsetPastEnd) {
        if (built.device)
            built.device->deleteLater();
        return NetReplyData();
    }
    if (!built.isOk()) {
        bDebug(3) << "Can't open"
                  << "file: " << localPath << built.errorText;
        // Other build failures are reported here as LocalFileUnreadable, with the device passed
        // along before it is freed later.
        emit uploadError(uploadId, nullptr, built.device, LocalFileUnreadable, built.errorText);
        if (built.device)
            built.device->deleteLater();
        return NetReplyData();
    }
    HeaderIODevice* device = built.device;

    const QString storage = storageAddress(uploadUrl);
    NetRequest request(QUrl(
        QStringLiteral("%1://%2%3").arg(uploadUrl.scheme(), storage, uploadUrl.path(QUrl::FullyEncoded))));
    request.setContentTypeHeader(QString::fromLatin1(UploadBody::contentType(stamp)));
    updateRequestHost(&request);
    // The body streams from the device rather than being held in memory in full.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    QNetworkProxy proxy = this->proxy();
    // A default proxy resolves to the application proxy. Only a real proxy type then counts as
    // proxied.
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        proxy = QNetworkProxy::applicationProxy();
    const bool proxied =
        proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
    // The direct client speaks plain HTTP only: an https address always goes
    // through the access manager, with TLS.
    const bool https = uploadUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // The direct client is used only for plain http with the setting on. A proxy turns it off when
    // the force setting is on.
    bool direct = !https && Settings::protoKivDirectUpload.get();
    if (proxied) {
        bDebug(8) << "sendUploadFile"
                  << "proxy" << proxy.type() << "host" << proxy.hostName() << ":" << proxy.port();
        if (Settings::protoKivForceAccessManagerIfProxy.get())
            direct = false;
    }

    NetFile* file = nullptr;
    // The reply is built by hand here, so the proxy can go on its socket before post connects.
    if (direct && proxied) {
        // The proxy goes on the socket before it connects.
        request.post();
        NetRequest::prepare(request);
        auto* reply = new DirectNetworkReply(QNetworkRequest(), QNetworkAccessManager::UnknownOperation);
        reply->socket()->setProxy(proxy);
        reply->setRequest(request);
        reply->post(device);
        file = new NetFile(reply, nullptr);
        file->setLocalDevice(device);
    } else if (direct) {
        file = request.directPost(device);
    } else {
        // Only the access manager path gets an explicit Content-Length, taken from the device's
        // size.
        request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
        file = request.post(this, device);
    }
    file->setParent(this);
    file->setProperty("action", action);
    file->setTimeout(timeoutMs(Settings::networkConnectionTimeout));
    // Keyed by upload id, so uploadFile can reuse a running POST and abortFile can stop it.
    _uploadFiles.insert(uploadId, file);
    connect(file, &NetFile::replyAvailable, this, &NetProtoKiv::finished);
    connect(file, &NetFile::metaDataChanged, this, &NetProtoKiv::headers);
    connect(file, QOverload<QNetworkReply::NetworkError>::of(&NetFile::error), this,
            &NetProtoKiv::connectionError);
    // The device belongs to the file and is freed with it.
    device->setParent(file);
    file->setTotalSize(device->totalSize());
    // Progress counts from the offset, so a resumed upload shows the bytes already on the server.
    file->setTotalBytesPreviouslyTransfered(offset);

    NetReplyData record;
    record.set("KIV:action", action);
    record.set("kiv:uploadUrl", uploadUrl);
    record.set("kiv:uploadId", qint64(uploadId));
    // The thumbnail key lets handleFile remove the thumbnail once the upload succeeds.
    if (!built.thumbKey.isEmpty())
        record.set("kiv:md5", built.thumbKey.toLatin1());
    setNetReplyData(file, record);
    setDataNetFile(record, file);

    if (BDebug::enabled(6)) {
        qDebug().noquote() << "sendUploadFile" << (direct ? "[DC]" : "[AM]") << "fileId" << uploadId
                           << "netfile" << file << "url" << redactedUploadUrl(uploadUrl)
                           << "overriding to:" << storage;
    }
    if (BDebug::enabled(7))
        qDebug().noquote() << "Sending HTTP POST   action:" << action
                           << "URL:" << Redact::text(request.url().toString());

    emit uploadResuming(uploadId, file, offset, uploadUrl);
    // The start time goes only on the returned record, after uploadResuming has been emitted.
    record.set("kiv:startTime", QDateTime::currentDateTime());
    return record;
}

bool NetProtoKiv::handleFile(NetModule::ResponseStatus status, const NetReplyData& constRecord,
                             NetFile* netFile, const QDomElement& answer)
{
    // A copy is made so "KIV:answered" can be set on the record.
    NetReplyData record = constRecord;
    // A transfer error and the end of the same transfer both report here:
    // the first one answers.
    // An upload the user aborted reaches no handler, also when the abort
    // arrives as the transfer's error.
    if (record.isNull() || record.isAborted() || record.getBool("KIV:answered") ||
        (netFile && netFile->isAborted()))
        return false;
    record.set("KIV:answered", true);
    const fileid_t uploadId = record.getLongLong(QStringLiteral("kiv:uploadId"), -1);
    // An HTTP error status is the server's refusal even when it arrives as
    // the transfer's error.
    if (status == Timeout && isHttpError(netFile))
        status = LoginError;
    if (status != Success) {
        QString message;
        // With res 12 and errorMessage "x", the message is "E12:  x". Without "res" the message
        // stays empty.
        if (answer.hasAttribute(QStringLiteral("res"))) {
            message = QLatin1Char('E') + answer.attribute(QStringLiteral("res"));
            const QString text = answer.attribute(QStringLiteral("errorMessage"));
            if (!text.isEmpty())
                message += QStringLiteral(":  ") + text;
        }
        if (BDebug::enabled(4))
            qDebug() << "NetProtoKiv::handleFile"
                     << "uploadError" << message;
        emit uploadError(uploadId, netFile, nullptr, status == LoginError ? ServerError : NetworkError,
                         message);
        return false;
    }
    const int folder = record.getInt("kiv:folderId", -1);
    const int serverFolder = answer.attribute(QStringLiteral("folderid")).toInt();
    // A folder mismatch is only warned about; the signal still carries the local folder id.
    if (serverFolder != folder)
        qWarning() << "handleFile"
                   << "folder mistatch!"
                   << "local:" << folder << "server:" << serverFolder;
    const fileid_t fileId = answer.attribute(QStringLiteral("fileid")).toLongLong();
    const QString fileName = answer.attribute(QStringLiteral("filename"));
    // The local file is closed as soon as the upload succeeds.
    if (netFile && netFile->localDevice())
        netFile->localDevice()->close();
    emit fileUploaded(uploadId, folder, fileId, fileName);
    const QSize imageSize = record.get("kiv:imageSize").toSize();
    // The thumbnail is removed only when both an image size and a thumbnail key were recorded.
    if (imageSize.width() > 0 && imageSize.height() > 0 && record.contains("kiv:md5"))
        removeThumb(QString::fromLatin1(record.get("kiv:md5").toByteArray()), imageSize);
    return true;
}
