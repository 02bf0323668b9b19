/*
 * Keeps the service's state in an SQLite database under the data directory and hooks the HTTP
 * routes to their handlers. init must run before routes: it makes the directories, opens and
 * migrates the database, opens the log and loads fixtures into an empty database. The state
 * helpers read and write accounts, folders, links, blobs, grants and download URLs through Stmt
 * and take no lock themselves, so callers hold _mutex, as handleRepository does around takeFaults
 * and logCall. The fault helpers hand out scripted faults and hold requests until a clear arrives,
 * and stop wakes every such wait and sleep through _stop and _sleepCond.
 */
#include "service.h"
#include "fixture.h"
#include "http.h"
#include "util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Every table is created only if absent, so reopening an existing data directory keeps its rows.
// Logins are unique regardless of case, and a grant is keyed by (account, link), so granting again
// replaces the earlier expiry.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, login TEXT UNIQUE COLLATE NOCASE, pass_hash TEXT,
  name TEXT, root_folder INTEGER, transfer INTEGER, tlimit INTEGER, extra INTEGER, points INTEGER,
  download_by_kiv INTEGER, modify_time INTEGER, stamps INTEGER);
CREATE TABLE IF NOT EXISTS folders(id INTEGER PRIMARY KEY, account INTEGER, parent INTEGER, name TEXT,
  password TEXT, hidden INTEGER, adult INTEGER, public_upload INTEGER, free_transfer INTEGER, free_points INTEGER);
CREATE INDEX IF NOT EXISTS folders_parent ON folders(parent);
CREATE TABLE IF NOT EXISTS blobs(real_id INTEGER PRIMARY KEY, size INTEGER, kind TEXT, source TEXT,
  modified INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS links(id INTEGER PRIMARY KEY, real_id INTEGER, folder INTEGER, name TEXT, price TEXT);
CREATE INDEX IF NOT EXISTS links_folder ON links(folder);
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, account INTEGER, valid INTEGER, created REAL);
CREATE TABLE IF NOT EXISTS urls(token TEXT PRIMARY KEY, link INTEGER, disposition TEXT, expires INTEGER,
  expired INTEGER);
CREATE TABLE IF NOT EXISTS sequences(account INTEGER, stamp TEXT, part INTEGER, count INTEGER, list TEXT,
  created REAL, PRIMARY KEY(account, stamp, part));
CREATE TABLE IF NOT EXISTS uploads(key TEXT PRIMARY KEY, stamp TEXT, account INTEGER, folder INTEGER, name TEXT,
  size INTEGER, done_link INTEGER, created REAL);
CREATE TABLE IF NOT EXISTS calls(id INTEGER PRIMARY KEY AUTOINCREMENT, time REAL, endpoint TEXT, action TEXT,
  account INTEGER, gzip INTEGER, args TEXT, status TEXT, http INTEGER);
-- Download grants: the paid files granted to an account, until when it may fetch them again.
CREATE TABLE IF NOT EXISTS grants(account INTEGER, link INTEGER, until INTEGER, PRIMARY KEY(account, link));
)SQL";

// The column order here must match the indexes readAccount reads, 0 to 11.
const char* kAccountCols = "id, login, pass_hash, name, root_folder, transfer, tlimit, extra, points, "
                           "download_by_kiv, modify_time, stamps";

// Reads a row selected with kAccountCols; flags are stored as integers and any nonzero value reads
// as true.
Account readAccount(Stmt& s)
{
    Account a;
    a.id = s.i64(0);
    a.login = s.text(1);
    a.passHash = s.text(2);
    a.name = s.text(3);
    a.root = s.i64(4);
    a.transfer = s.i64(5);
    a.limit = s.i64(6);
    a.extra = s.i64(7);
    a.points = s.i64(8);
    a.downloadByKiv = s.i64(9) != 0;
    a.modifyTime = s.i64(10);
    a.stamps = s.i64(11) != 0;
    return a;
}

// The column order must match the indexes readFolder reads, 0 to 9.
const char* kFolderCols = "id, account, parent, name, password, hidden, adult, public_upload, free_transfer, "
                          "free_points";

Folder readFolder(Stmt& s)
{
    Folder f;
    f.id = s.i64(0);
    f.account = s.i64(1);
    f.parent = s.i64(2);
    f.name = s.text(3);
    f.password = s.text(4);
    f.hidden = s.i64(5) != 0;
    f.adult = s.i64(6) != 0;
    f.publicUpload = s.i64(7) != 0;
    f.freeTransfer = s.i64(8);
    f.freePoints = s.i64(9);
    return f;
}

// Size, kind and source come from the blob, so links sharing one real_id report the same bytes.
// The trailing space lets callers append a JOIN or WHERE directly.
const char* kLinkSelect = "SELECT l.id, l.real_id, l.folder, b.size, l.name, l.price, b.kind, b.source "
                          "FROM links l JOIN blobs b ON b.real_id = l.real_id ";

FileLink readLink(Stmt& s)
{
    FileLink f;
    f.id = s.i64(0);
    f.realId = s.i64(1);
    f.folder = s.i64(2);
    f.size = s.i64(3);
    f.name = s.text(4);
    f.price = s.text(5);
    f.kind = s.text(6);
    f.source = s.text(7);
    return f;
}

} // namespace

// The directories are made before the database is opened because state.sqlite lives inside the
// data directory; mkdir results are ignored, and a directory that cannot be made shows up as a
// failed open.
bool Service::init(const Options& options, std::string& error)
{
    _dataDir = options.dataDir;
    _domain = options.domain;
    _repositoryDir = options.repositoryDir;
    // Without a separate storage server, download URLs point at the main port.
    _storagePort = options.storagePort >= 0 ? options.storagePort : options.port;
    mkdir(_dataDir.c_str(), 0700);
    mkdir((_dataDir + "/blobs").c_str(), 0700);
    mkdir((_dataDir + "/uploads").c_str(), 0700);
    if (!_db.open(_dataDir + "/state.sqlite", error))
        return false;
    if (!_db.exec(kSchema)) {
        error = "cannot create the database schema";
        return false;
    }
    {
        // A state kept by a stand-in from before files had a modification
        // time: they get one now.
        bool dated = false;
        // table_info yields one row per column of blobs, with the column name at index 1.
        Stmt cols(_db, "PRAGMA table_info(blobs)");
        while (cols.step())
            dated = dated || cols.text(1) == "modified";
        // The column is added only when missing, since adding an existing column fails.
        if (!dated && !_db.exec("ALTER TABLE blobs ADD COLUMN modified INTEGER NOT NULL DEFAULT 0")) {
            error = "cannot add the files' modification times";
            return false;
        }
    }
    if (!options.logFile.empty()) {
        _log = fopen(options.logFile.c_str(), "a");
        if (!_log) {
            error = "cannot open the log file " + options.logFile;
            return false;
        }
    }
    // Fixtures load only into a database without accounts, so a restart on the same data directory
    // keeps every change made since. The first fixture loads before the others, in command-line
    // order, and the first failure ends init with the loader's error.
    if (!options.fixture.empty()) {
        std::lock_guard<std::mutex> lock(_mutex);
        Stmt s(_db, "SELECT count(*) FROM accounts");
        bool fresh = s.step() && s.i64(0) == 0;
        if (fresh) {
            FixtureLoader loader(*this);
            if (!loader.load(options.fixture, error))
                return false;
            for (const std::string& more : options.moreFixtures)
                if (!loader.load(more, error))
                    return false;
        }
    }
    return true;
}

// _stop is set before notifying, and each notify happens under the mutex its waiters use, so a
// waiter that has just checked _stop cannot miss the wakeup.
void Service::stop()
{
    _stop = true;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _uploadKeyFree.notify_all();
    }
    std::lock_guard<std::mutex> lock(_sleepMutex);
    _sleepCond.notify_all();
}

// _mutex is taken and never released, so once this returns no handler can begin another database
// change before the process exits.
void Service::lockForExit()
{
    _mutex.lock();
    if (_log)
        fflush(_log);
}

// Returns early as soon as stop has been called.
void Service::sleepMs(int64_t ms)
{
    std::unique_lock<std::mutex> lock(_sleepMutex);
    _sleepCond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _stop.load(); });
}

// A deadline already past returns at once without touching the sleep mutex.
void Service::sleepUntil(std::chrono::steady_clock::time_point when)
{
    if (when <= std::chrono::steady_clock::now())
        return;
    std::unique_lock<std::mutex> lock(_sleepMutex);
    _sleepCond.wait_until(lock, when, [this] { return _stop.load(); });
}

void Service::routes(httplib::Server& server)
{
    using Req = httplib::Request;
    using Res = httplib::Response;
    using Reader = httplib::ContentReader;
    // Runs before any route matches; returning Unhandled passes the request, as modified, on to
    // routing.
    server.set_pre_routing_handler([](const Req& req, Res& res) {
        // A request whose framing is wrong is answered before anything reads it.
        if (!http::checkFraming(req, res))
            return httplib::Server::HandlerResponse::Handled;
        // The hook receives a const request, so the cast is needed for the edits to reach the
        // handlers.
        auto& r = const_cast<Req&>(req);
        // Never compress answers: the client asks for raw bytes on downloads and
        // reads SOAP answers as they come. Ranges are handled by the handlers.
        r.headers.erase("Accept-Encoding");
        r.ranges.clear();
        // Bodies are read by the handlers as raw streams, never by the HTTP
        // server's own form-data parser.
        http::hideFormDataType(r);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Request bodies are only ever read through a ContentReader, as streams
    // or bounded: every route that takes a body registers that form.
    server.Post("/services/VantorKivService.svc",
                [this](const Req& q, Res& r, const Reader& c) { handleSoap(q, r, c, "soap"); });
    server.Post("/session",
                [this](const Req& q, Res& r, const Reader& c) { handleSoap(q, r, c, "session"); });
    server.Get("/get/.*", [this](const Req& q, Res& r) { handleFileGet(q, r); });
    server.Get("/MusicFile.aspx", [this](const Req& q, Res& r) { handleMusicGet(q, r); });
    server.Get("/File.aspx", [this](const Req& q, Res& r) { handleExpired(q, r); });
    server.Get("/resume/check/?", [this](const Req& q, Res& r) { handleResumeCheck(q, r); });
    server.Post("/file/?", [this](const Req& q, Res& r, const Reader& c) { handleUpload(q, r, c); });
    // Each route captures its own copy of the prefix, so handleRepository strips exactly the
    // prefix that matched.
    for (const char* prefix : {"/updates/", "/repo/dists/"}) {
        const std::string p = prefix;
        server.Get(p + ".*", [this, p](const Req& q, Res& r) { handleRepository(q, r, p); });
    }
    server.Get("/_control/.*", [this](const Req& q, Res& r) { handleControl(q, r); });
    server.Post("/_control/.*",
                [this](const Req& q, Res& r, const Reader& c) { handleControlPost(q, r, c); });
    // Keep last: a body sent anywhere else is refused at once, unread.
    http::refuseOtherBodies(server);
    // An answer that ends its connection announces no keep-alive.
    server.set_post_routing_handler([](const Req&, Res& res) {
        // Keep-Alive is dropped only when a handler set Connection: close, so the client sees no
        // promise of reuse.
        if (res.get_header_value("Connection") == "close")
            res.headers.erase("Keep-Alive");
    });
    // A plain-text body is added only when the handler set neither a body nor a content provider,
    // so handler-written error bodies are kept.
    server.set_error_handler([](const Req&, Res& res) {
        if (res.body.empty() && !res.content_provider_)
            res.set_content("error " + std::to_string(res.status) + "\n", "text/plain");
    });
}

// ---- state -------------------------------------------------------------

std::optional<Account> Service::accountById(int64_t id)
{
    Stmt s(_db, (std::string("SELECT ") + kAccountCols + " FROM accounts WHERE id = ?").c_str());
    s.bind(1, id);
    if (s.step())
        return readAccount(s);
    return std::nullopt;
}

std::optional<Account> Service::accountByLogin(const std::string& login)
{
    // The login column collates without case, so this match ignores case.
    Stmt s(_db, (std::string("SELECT ") + kAccountCols + " FROM accounts WHERE login = ?").c_str());
    s.bind(1, login);
    if (s.step())
        return readAccount(s);
    return std::nullopt;
}

// An empty token is refused without a query. Only tokens marked valid count, and a token whose
// account row is gone yields nullopt through accountById.
std::optional<Account> Service::accountByToken(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    Stmt s(_db, "SELECT account FROM tokens WHERE token = ? AND valid = 1");
    s.bind(1, token);
    if (!s.step())
        return std::nullopt;
    return accountById(s.i64(0));
}

// INSERT OR REPLACE overwrites the whole row with the same id, and also removes any other row that
// holds the same login.
void Service::saveAccount(const Account& a)
{
    Stmt s(
        _db,
        "INSERT OR REPLACE INTO accounts(id, login, pass_hash, name, root_folder, transfer, tlimit, extra, "
        "points, download_by_kiv, modify_time, stamps) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    s.bind(1, a.id).bind(2, a.login).bind(3, a.passHash).bind(4, a.name).bind(5, a.root).bind(6, a.transfer);
    s.bind(7, a.limit).bind(8, a.extra).bind(9, a.points).bind(10, int64_t(a.downloadByKiv));
    s.bind(11, a.modifyTime).bind(12, int64_t(a.stamps));
    s.run();
}

std::optional<Folder> Service::folder(int64_t id)
{
    Stmt s(_db, (std::string("SELECT ") + kFolderCols + " FROM folders WHERE id = ?").c_str());
    s.bind(1, id);
    if (s.step())
        return readFolder(s);
    return std::nullopt;
}

// Client id 0 means the account's root folder; a folder owned by another account reads as not
// found.
std::optional<Folder> Service::accountFolder(const Account& a, int64_t clientId)
{
    auto f = folder(clientId == 0 ? a.root : clientId);
    if (!f || f->account != a.id)
        return std::nullopt;
    return f;
}

// Ordered by id, so resolveFolderPath takes the lowest-id child when two children share a name.
std::vector<Folder> Service::childFolders(int64_t parent)
{
    std::vector<Folder> out;
    Stmt s(_db,
           (std::string("SELECT ") + kFolderCols + " FROM folders WHERE parent = ? ORDER BY id").c_str());
    s.bind(1, parent);
    while (s.step())
        out.push_back(readFolder(s));
    return out;
}

std::vector<FileLink> Service::folderFiles(int64_t folderId)
{
    std::vector<FileLink> out;
    Stmt s(_db, (std::string(kLinkSelect) + "WHERE l.folder = ? ORDER BY l.id").c_str());
    s.bind(1, folderId);
    while (s.step())
        out.push_back(readLink(s));
    return out;
}

std::optional<FileLink> Service::link(int64_t id)
{
    Stmt s(_db, (std::string(kLinkSelect) + "WHERE l.id = ?").c_str());
    s.bind(1, id);
    if (s.step())
        return readLink(s);
    return std::nullopt;
}

// Prefers a link inside preferAccount's folders, then the lowest id: with link 5 in another
// account and link 9 in the preferred one sharing a real id, link 9 is returned.
std::optional<FileLink> Service::linkByRealId(int64_t realId, int64_t preferAccount)
{
    Stmt s(_db, (std::string(kLinkSelect) + "JOIN folders f ON f.id = l.folder WHERE l.real_id = ? "
                                            "ORDER BY (f.account = ?) DESC, l.id")
                    .c_str());
    s.bind(1, realId).bind(2, preferAccount);
    if (s.step())
        return readLink(s);
    return std::nullopt;
}

// Walks up to the root, whose parent is 0; a missing parent ends the walk early and the guard
// stops at 1000 steps should parents form a loop. A root named r with child a gives "/r/a".
std::string Service::folderPath(const Folder& f)
{
    std::vector<std::string> names;
    std::optional<Folder> cur = f;
    int guard = 0;
    while (cur && guard++ < 1000) {
        names.push_back(cur->name);
        if (cur->parent == 0)
            break;
        cur = folder(cur->parent);
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += "/" + *it;
    return path;
}

// "/<root name>/a/b" (root name, account name or login as the first segment);
// blanks may come as "+" and other characters percent-escaped.
std::optional<Folder> Service::resolveFolderPath(const std::string& raw, std::string* fileName)
{
    std::vector<std::string> parts;
    for (const auto& p : util::split(raw, '/', true))
        parts.push_back(util::percentDecode(p, true));
    if (parts.empty())
        return std::nullopt;
    std::optional<Account> owner;
    {
        // The first segment may match an account's name, its login or its root folder's name, all
        // regardless of case; when several accounts match, the lowest id wins.
        Stmt s(_db,
               (std::string("SELECT ") + kAccountCols +
                " FROM accounts WHERE lower(name) = lower(?1) OR lower(login) = lower(?1) OR root_folder IN "
                "(SELECT id FROM folders WHERE parent = 0 AND lower(name) = lower(?1)) ORDER BY id")
                   .c_str());
        s.bind(1, parts[0]);
        if (s.step())
            owner = readAccount(s);
    }
    if (!owner)
        return std::nullopt;
    auto cur = folder(owner->root);
    // Descends one segment at a time, matching child folder names exactly, case included.
    for (size_t i = 1; cur && i < parts.size(); ++i) {
        std::optional<Folder> next;
        for (const auto& c : childFolders(cur->id))
            if (c.name == parts[i]) {
                next = c;
                break;
            }
        if (!next) {
            // The last segment may name a file in the folder reached so far.
            if (fileName && i + 1 == parts.size()) {
                *fileName = parts[i];
                return cur;
            }
            return std::nullopt;
        }
        cur = next;
    }
    return cur;
}

// True when folderId is the ancestor itself or lies anywhere below it; the 1000-step guard ends
// the walk on a parent loop.
bool Service::isInside(int64_t folderId, int64_t ancestor)
{
    int guard = 0;
    auto cur = folder(folderId);
    while (cur && guard++ < 1000) {
        if (cur->id == ancestor)
            return true;
        if (cur->parent == 0)
            return false;
        cur = folder(cur->parent);
    }
    return false;
}

void Service::saveFolder(const Folder& f)
{
    Stmt s(
        _db,
        "INSERT OR REPLACE INTO folders(id, account, parent, name, password, hidden, adult, public_upload, "
        "free_transfer, free_points) VALUES(?,?,?,?,?,?,?,?,?,?)");
    s.bind(1, f.id).bind(2, f.account).bind(3, f.parent).bind(4, f.name).bind(5, f.password);
    s.bind(6, int64_t(f.hidden)).bind(7, int64_t(f.adult)).bind(8, int64_t(f.publicUpload));
    s.bind(9, f.freeTransfer).bind(10, f.freePoints);
    s.run();
}

// One more than the current highest id, never below floor: with no folders yet createFolder gets
// 1001, and with a highest id of 1500 it gets 1501. Because it uses the maximum, deleting the
// highest row lets its id be handed out again.
int64_t Service::nextId(const char* table, int64_t floor)
{
    Stmt s(_db, (std::string("SELECT max(id) FROM ") + table).c_str());
    int64_t id = floor;
    if (s.step() && !s.isNull(0))
        id = std::max(floor, s.i64(0) + 1);
    return id;
}

int64_t Service::createFolder(int64_t account, int64_t parent, const std::string& name)
{
    Folder f;
    f.id = nextId("folders", 1001);
    f.account = account;
    f.parent = parent;
    f.name = name;
    saveFolder(f);
    return f.id;
}

// Depth first, children before their parent; links in every removed folder are deleted, while
// their blobs stay.
void Service::deleteFolderTree(int64_t id)
{
    for (const auto& c : childFolders(id))
        deleteFolderTree(c.id);
    Stmt l(_db, "DELETE FROM links WHERE folder = ?");
    l.bind(1, id).run();
    Stmt f(_db, "DELETE FROM folders WHERE id = ?");
    f.bind(1, id).run();
}

// Real ids start at 9000000001 and otherwise follow the highest existing one; the modification
// time is the creation time in seconds.
int64_t Service::createBlob(int64_t size, const std::string& kind, const std::string& source)
{
    Stmt s(_db, "SELECT max(real_id) FROM blobs");
    int64_t id = 9000000001LL;
    if (s.step() && !s.isNull(0))
        id = std::max(id, s.i64(0) + 1);
    Stmt ins(_db, "INSERT INTO blobs(real_id, size, kind, source, modified) VALUES(?,?,?,?,?)");
    ins.bind(1, id).bind(2, size).bind(3, kind).bind(4, source).bind(5, int64_t(util::nowSeconds())).run();
    return id;
}

int64_t Service::createLink(int64_t realId, int64_t folderId, const std::string& name,
                            const std::string& price)
{
    // Link ids start above 2^32 so that 64-bit ids are exercised end to end.
    int64_t id = nextId("links", 5000000001LL);
    Stmt s(_db, "INSERT INTO links(id, real_id, folder, name, price) VALUES(?,?,?,?,?)");
    s.bind(1, id).bind(2, realId).bind(3, folderId).bind(4, name).bind(5, price).run();
    return id;
}

// Accounts without stamps get {0, 0} and are not saved. Otherwise the modify time always grows:
// with a previous 1000 and a clock reading 900, it becomes 1001.
std::pair<int64_t, int64_t> Service::raiseStamp(Account& a)
{
    if (!a.stamps)
        return {0, 0};
    int64_t prev = a.modifyTime;
    a.modifyTime = std::max(prev + 1, util::nowMillis());
    saveAccount(a);
    return {prev, a.modifyTime};
}

// Transfer types of a file for one requester. Owners always get "own".
std::vector<Offer> Service::offers(const FileLink& f, const Account& requester)
{
    // Ownership is decided by the folder's account, and a live grant comes next; only after both
    // does the price apply.
    auto folderRec = folder(f.folder);
    if (folderRec && folderRec->account == requester.id)
        return {{"own", 0}};
    if (hasAccess(requester.id, f.id))
        return {{"access", 0}};
    // Prices read "type:cost"; a missing or unreadable cost is -1. For transfer or mixed that
    // becomes the size in KiB rounded up, so 2049 bytes cost 3; a negative points cost becomes 0,
    // and an unknown type is free.
    std::string price = f.price.empty() ? "free" : f.price;
    auto colon = price.find(':');
    std::string type = price.substr(0, colon);
    int64_t cost = colon == std::string::npos ? -1 : util::toInt64Or(price.substr(colon + 1), -1);
    if (type == "transfer") {
        if (cost < 0)
            cost = (f.size + 1023) / 1024;
        return {{"transfer", cost}};
    }
    if (type == "points")
        return {{"points", std::max<int64_t>(cost, 0)}};
    if (type == "mixed") {
        // Paid partly one way and partly another: the client agrees to the
        // transfer part, and the file's own type is "mixed".
        if (cost < 0)
            cost = (f.size + 1023) / 1024;
        return {{"transfer", cost}, {"mixed", cost}};
    }
    if (type == "small" || type == "edu" || type == "access" || type == "free")
        return {{type, 0}};
    return {{"free", 0}};
}

// Only grants whose expiry lies after the current second count.
bool Service::hasAccess(int64_t account, int64_t link)
{
    Stmt s(_db, "SELECT 1 FROM grants WHERE account = ? AND link = ? AND until > ?");
    s.bind(1, account).bind(2, link).bind(3, int64_t(util::nowSeconds()));
    return s.step();
}

// Replacing any earlier grant restarts the access period from now.
void Service::grantAccess(int64_t account, int64_t link)
{
    Stmt s(_db, "INSERT OR REPLACE INTO grants(account, link, until) VALUES(?,?,?)");
    s.bind(1, account).bind(2, link).bind(3, int64_t(util::nowSeconds()) + kAccessDays * 24 * 3600).run();
}

std::string Service::storageBase() const
{
    return "http://127.0.0.1:" + std::to_string(_storagePort);
}

// Each call stores a new random token expiring in 24 hours, even for a link that no longer exists,
// whose URL then names the file "file".
std::string Service::newUrl(int64_t linkId, const std::string& disposition, int64_t* expires)
{
    auto l = link(linkId);
    std::string token = util::randomHex(16);
    int64_t exp = int64_t(util::nowSeconds()) + 24 * 3600;
    Stmt s(_db, "INSERT INTO urls(token, link, disposition, expires, expired) VALUES(?,?,?,?,0)");
    s.bind(1, token).bind(2, linkId).bind(3, disposition).bind(4, exp).run();
    if (expires)
        *expires = exp;
    const std::string name = l ? l->name : std::string("file");
    if (disposition == "player.audio") {
        // Music comes from the music host, which the client reaches through
        // its storage redirect; the token rides in a query item.
        const size_t dot = name.rfind('.');
        // The extension is what follows the last dot, lowercased, and empty without a dot:
        // "Song.MP3" gives ".mp3".
        const std::string ext = dot == std::string::npos ? std::string() : util::lower(name.substr(dot + 1));
        return "http://music." + _domain + "/MusicFile.aspx?sess_id=" + util::randomHex(8) +
               "&seed=" + token + "&id=" + std::to_string(linkId) + "&ext=." + util::percentEncode(ext);
    }
    return storageBase() + "/get/" + token + "/" + util::percentEncode(name);
}

std::string Service::blobPath(int64_t realId) const
{
    return _dataDir + "/blobs/" + std::to_string(realId);
}

std::string Service::uploadPath(const std::string& key) const
{
    return _dataDir + "/uploads/" + key + ".part";
}

// Polls every 20 ms through holdUntilCleared and ends the hold as soon as the client closes.
// waited grows by 20 per poll, so beat runs once per 1000 ms of waiting, and its false also ends
// the hold.
bool Service::hang(const httplib::Request& req, const Fault& fault, const std::function<bool()>& beat)
{
    const int fd = http::connectionSocket(req);
    int waited = 0;
    return holdUntilCleared(fault, [&] {
        if (http::peerClosed(fd))
            return false;
        const bool due = beat && waited > 0 && waited % 1000 == 0;
        waited += 20;
        return !due || beat();
    });
}

// A clear that arrived after the fault was taken lets the request go on at once. Otherwise a fresh
// token is listed in _hanging and polled every 20 ms until that entry leaves the list, goOn
// returns false or stop is called.
bool Service::holdUntilCleared(const Fault& fault, const std::function<bool()>& goOn)
{
    int64_t token;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (clearedSince(fault))
            return !_stop;
        token = _nextFaultId++;
        _hanging.emplace_back(token, fault.target);
    }
    bool released = false;
    while (!_stop) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            released =
                std::none_of(_hanging.begin(), _hanging.end(),
                             [token](const std::pair<int64_t, std::string>& h) { return h.first == token; });
        }
        if (released || (goOn && !goOn()))
            break;
        sleepMs(20);
    }
    // The entry is removed however the wait ended, so _hanging never keeps a finished hold; true
    // is returned only for a release while not stopping.
    std::lock_guard<std::mutex> lock(_mutex);
    _hanging.erase(
        std::remove_if(_hanging.begin(), _hanging.end(),
                       [token](const std::pair<int64_t, std::string>& h) { return h.first == token; }),
        _hanging.end());
    return released && !_stop;
}

// name[0] is only read once the trimmed name is known to be non-empty, so the name itself is
// non-empty.
bool Service::forbiddenFolderName(const std::string& name)
{
    // The names the service refuses for folders: empty or blank, a leading
    // dot, or one of / : * ? " < > | anywhere.
    return util::trim(name).empty() || name[0] == '.' || name.find_first_of("/:*?\"<>|") != std::string::npos;
}

// A clear counts when its counter, recorded either for every target or for the fault's own target,
// is greater than the clearsBefore stamped on the fault when it was taken.
bool Service::clearedSince(const Fault& fault) const
{
    for (const std::string& target : {std::string(), fault.target}) {
        const auto it = _lastClear.find(target);
        if (it != _lastClear.end() && it->second > fault.clearsBefore)
            return true;
    }
    return false;
}

// A "*" fault matches only targets starting with an uppercase letter, so "repo" targets never take
// it. after skips that many takes first, and a positive count limits how often it fires: with
// after 1 and count 2 the first take skips it, the next two return it, then it is erased. A count
// of 0 or less never removes it.
std::vector<Fault> Service::takeFaults(const std::string& target)
{
    std::vector<Fault> out;
    for (auto it = _faults.begin(); it != _faults.end();) {
        if (it->target == target ||
            (it->target == "*" && !target.empty() && isupper((unsigned char)target[0]))) {
            if (it->after > 0) {
                --it->after;
                ++it;
                continue;
            }
            out.push_back(*it);
            // The stamp lets clearedSince tell a clear that came after this take from one that
            // came before it.
            out.back().clearsBefore = _clears;
            if (it->count > 0 && --it->count == 0) {
                it = _faults.erase(it);
                continue;
            }
        }
        ++it;
    }
    return out;
}

// Empty args are stored as "{}". Log lines are written under _logMutex and flushed at once, so
// lines from concurrent handlers do not interleave.
void Service::logCall(const std::string& endpoint, const std::string& action, int64_t account, bool gzip,
                      const std::string& argsJson, const std::string& status, int httpStatus)
{
    Stmt s(_db, "INSERT INTO calls(time, endpoint, action, account, gzip, args, status, http) "
                "VALUES(?,?,?,?,?,?,?,?)");
    s.bind(1, util::nowSeconds()).bind(2, endpoint).bind(3, action).bind(4, account).bind(5, int64_t(gzip));
    s.bind(6, argsJson.empty() ? std::string("{}") : argsJson).bind(7, status).bind(8, int64_t(httpStatus));
    s.run();
    if (_log) {
        std::lock_guard<std::mutex> lock(_logMutex);
        fprintf(_log, "%.3f %s %s account=%lld status=%s http=%d\n", util::nowSeconds(), endpoint.c_str(),
                action.c_str(), (long long)account, status.c_str(), httpStatus);
        fflush(_log);
    }
}
