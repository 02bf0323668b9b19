// The control interface under /_control/: scripted faults, changes behind the
// client's back and the call log, for tests. Answers are JSON.
#include "http.h"
#include "service.h"
#include "util.h"

namespace {

// Strings go through util::jsonString and numbers through std::to_string, so only the text fields
// need escaping; root is sent as "rootFolder" and modifyTime as "folderModifyTime".
std::string accountJson(const Account& a)
{
    return "{\"id\":" + std::to_string(a.id) + ",\"login\":" + util::jsonString(a.login) +
           ",\"name\":" + util::jsonString(a.name) + ",\"rootFolder\":" + std::to_string(a.root) +
           ",\"transfer\":" + std::to_string(a.transfer) + ",\"limit\":" + std::to_string(a.limit) +
           ",\"extra\":" + std::to_string(a.extra) + ",\"points\":" + std::to_string(a.points) +
           ",\"downloadByKiv\":" + (a.downloadByKiv ? "true" : "false") +
           ",\"folderModifyTime\":" + std::to_string(a.modifyTime) +
           ",\"stamps\":" + (a.stamps ? "true" : "false") + "}";
}

// Every answer of this interface ends with a newline after the JSON body.
void json(httplib::Response& res, const std::string& body, int status = 200)
{
    res.status = status;
    res.set_content(body + "\n", "application/json");
}

// Errors are always an object with a single "error" string, with status 400 unless the caller
// gives another.
void fail(httplib::Response& res, const std::string& message, int status = 400)
{
    json(res, "{\"error\":" + util::jsonString(message) + "}", status);
}

} // namespace

// Reads the body first, then merges form parameters into the request so that handleControl sees
// body and query parameters alike.
void Service::handleControlPost(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader)
{
    // Parameters may come as a form body, read whole and so bounded.
    std::string body;
    // A declared length over the limit is refused before any byte is read; otherwise readBody
    // stops at kMaxFormBody, so a body with no declared length is still bounded.
    http::BodyResult read = http::declaredLength(req) > int64_t(http::kMaxFormBody)
                                ? http::BodyResult::TooLarge
                                : http::readBody(reader, http::kMaxFormBody, body);
    // Any result but Complete ends the request: TooLarge gives 413, and every other failure gives
    // 400 with "broken body".
    if (read != http::BodyResult::Complete) {
        const bool tooLarge = read == http::BodyResult::TooLarge;
        http::answerAndClose(req, res, tooLarge ? 413 : 400,
                             std::string("{\"error\":\"") + (tooLarge ? "form too large" : "broken body") +
                                 "\"}\n",
                             "application/json");
        return;
    }
    const std::string type = util::lower(http::contentType(req));
    // A missing content type is treated as a form; a body of any other type is read and dropped,
    // and only query parameters count.
    if (type.empty() || type.find("application/x-www-form-urlencoded") != std::string::npos)
        httplib::detail::parse_query_text(body, const_cast<httplib::Request&>(req).params);
    // Must come after the parse above, because every handler reads its arguments through
    // req.params.
    handleControl(req, res);
}

// Dispatches on the path after "/_control/"; each branch answers and returns, and a request
// matching none gets 404.
void Service::handleControl(const httplib::Request& req, httplib::Response& res)
{
    // Only these three literal loopback forms pass; any other remote address gets 403 before the
    // path is looked at.
    if (req.remote_addr != "127.0.0.1" && req.remote_addr != "::1" && req.remote_addr != "::ffff:127.0.0.1") {
        fail(res, "loopback only", 403);
        return;
    }
    // The route must only send paths that start with "/_control/", e.g. "/_control/faults/clear"
    // gives "faults/clear".
    const std::string what = req.path.substr(strlen("/_control/"));
    const bool post = req.method == "POST";
    // A missing parameter reads as an empty string, which is why many checks below test for empty
    // values.
    auto param = [&](const char* n) { return req.get_param_value(n); };
    auto has = [&](const char* n) { return req.has_param(n); };

    if (what == "traffic") {
        // Counters only: answered without the state's lock, so that a
        // reading is not held up by a busy database.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - _started);
        // Only atomic loads happen here, so two counters can come from slightly different moments;
        // ms is the time since _started on the steady clock.
        json(res, "{\"uploadBytes\":" + std::to_string(_uploadBytesRead.load()) +
                      ",\"downloadBytes\":" + std::to_string(_downloadBytesWritten.load()) +
                      ",\"ms\":" + std::to_string(ms.count()) + "}");
        return;
    }

    // From here on the whole request, database statements included, runs under _mutex.
    std::lock_guard<std::mutex> lock(_mutex);
    if (what == "ping") {
        json(res, "{\"ok\":true,\"storagePort\":" + std::to_string(_storagePort) + "}");
        return;
    }
    if (what == "fault" && post) {
        Fault f;
        // Fault ids come from the same counter that the file replace branch also advances, so the
        // ids are unique but need not be consecutive.
        f.id = _nextFaultId++;
        f.target = param("target");
        f.mode = param("mode");
        f.value = param("value");
        f.message = param("message");
        // A missing count becomes -1, which the listing shows as such; only an explicit zero is
        // refused below.
        f.count = has("count") ? int(util::toInt64Or(param("count"), -1)) : -1;
        // A negative or unreadable "after" is clamped to 0.
        f.after = int(std::max<int64_t>(0, util::toInt64Or(param("after"), 0)));
        if (f.target.empty() || f.mode.empty() || f.count == 0) {
            fail(res, "fault needs target, mode and a non-zero count");
            return;
        }
        _faults.push_back(f);
        json(res, "{\"id\":" + std::to_string(f.id) + "}");
        return;
    }
    if (what == "faults/clear" && post) {
        std::string target = param("target");
        // An empty or missing target removes every fault, not only those with an empty target.
        _faults.erase(std::remove_if(_faults.begin(), _faults.end(),
                                     [&](const Fault& f) { return target.empty() || f.target == target; }),
                      _faults.end());
        // Held requests of those targets go on and are answered, and so do
        // those that took a fault of them but hold only after this clear.
        _lastClear[target] = ++_clears;
        _hanging.erase(std::remove_if(_hanging.begin(), _hanging.end(),
                                      [&](const std::pair<int64_t, std::string>& h) {
                                          return target.empty() || h.second == target;
                                      }),
                       _hanging.end());
        json(res, "{\"ok\":true}");
        return;
    }
    if (what == "faults") {
        // The listing leaves out after and message, so they can't be checked here once set.
        std::string out = "[";
        for (size_t i = 0; i < _faults.size(); ++i) {
            const Fault& f = _faults[i];
            out += (i ? "," : "") + std::string("{\"id\":") + std::to_string(f.id) +
                   ",\"target\":" + util::jsonString(f.target) + ",\"mode\":" + util::jsonString(f.mode) +
                   ",\"value\":" + util::jsonString(f.value) + ",\"count\":" + std::to_string(f.count) + "}";
        }
        json(res, out + "]");
        return;
    }
    if (what == "hangs") {
        std::string out = "[";
        for (size_t i = 0; i < _hanging.size(); ++i)
            out += (i ? "," : "") + std::string("{\"id\":") + std::to_string(_hanging[i].first) +
                   ",\"target\":" + util::jsonString(_hanging[i].second) + "}";
        json(res, out + "]");
        return;
    }
    if (what == "calls") {
        // Each filter value is bound twice because every "?" is its own position; an empty
        // endpoint or action turns its filter off, and since returns only ids above a previous
        // reading.
        Stmt s(_db, "SELECT id, time, endpoint, action, account, gzip, args, status, http FROM calls "
                    "WHERE id > ? AND (? = '' OR endpoint = ?) AND (? = '' OR action = ?) ORDER BY id");
        std::string endpoint = param("endpoint"), action = param("action");
        // since falls back to 0, so a missing or unreadable value returns every call.
        s.bind(1, util::toInt64Or(param("since"), 0)).bind(2, endpoint).bind(3, endpoint).bind(4, action);
        s.bind(5, action);
        std::string out = "[";
        bool first = true;
        while (s.step()) {
            char t[64];
            snprintf(t, sizeof t, "%.3f", s.dbl(1));
            // args is put in as stored, without quoting, so the column must already hold JSON
            // text; the time keeps three decimals, e.g. 12.3456 becomes "12.346".
            out += (first ? "" : ",") + std::string("{\"id\":") + std::to_string(s.i64(0)) +
                   ",\"time\":" + t + ",\"endpoint\":" + util::jsonString(s.text(2)) +
                   ",\"action\":" + util::jsonString(s.text(3)) + ",\"account\":" + std::to_string(s.i64(4)) +
                   ",\"gzip\":" + (s.i64(5) ? "true" : "false") + ",\"args\":" + s.text(6) +
                   ",\"status\":" + util::jsonString(s.text(7)) + ",\"http\":" + std::to_string(s.i64(8)) +
                   "}";
            first = false;
        }
        json(res, out + "]");
        return;
    }
    if (what == "calls/clear" && post) {
        _db.exec("DELETE FROM calls");
        json(res, "{\"ok\":true}");
        return;
    }

    // Looked up for every request that reaches this point; an absent login is looked up as an
    // empty string.
    std::optional<Account> acct = accountByLogin(param("login"));
    if (what == "account") {
        if (!acct) {
            fail(res, "unknown login", 404);
            return;
        }
        if (post) {
            // A field changes only when its parameter is given, and an unreadable number keeps the
            // current value as the fallback.
            auto num = [&](const char* n, int64_t& field) {
                if (has(n))
                    field = util::toInt64Or(param(n), field);
            };
            num("transfer", acct->transfer);
            num("limit", acct->limit);
            num("extra", acct->extra);
            num("points", acct->points);
            if (has("downloadByKiv"))
                acct->downloadByKiv = util::toBool(param("downloadByKiv"), acct->downloadByKiv);
            if (has("stamps")) {
                acct->stamps = util::toBool(param("stamps"), acct->stamps);
                // Turning stamps off zeroes the modify time; turning them on sets it to now only
                // when it was zero, so an existing stamp is kept.
                if (!acct->stamps)
                    acct->modifyTime = 0;
                else if (acct->modifyTime == 0)
                    acct->modifyTime = util::nowMillis();
            }
            // The parameter's presence is enough: even invalidateTokens=0 invalidates all of the
            // account's tokens.
            if (has("invalidateTokens")) {
                Stmt t(_db, "UPDATE tokens SET valid = 0 WHERE account = ?");
                t.bind(1, acct->id).run();
            }
            // The answer below shows the account as saved, with every change of this request.
            saveAccount(*acct);
        }
        json(res, accountJson(*acct));
        return;
    }
    if (what == "tree" && !post) {
        if (!acct) {
            fail(res, "unknown login", 404);
            return;
        }
        // Held in std::function so that the lambda can call itself for each child folder, giving
        // the full tree under the root.
        std::function<std::string(const Folder&)> dump = [&](const Folder& f) {
            std::string out =
                "{\"id\":" + std::to_string(f.id) + ",\"clientId\":" + std::to_string(clientFolderId(f)) +
                ",\"name\":" + util::jsonString(f.name) + ",\"path\":" + util::jsonString(folderPath(f)) +
                ",\"password\":" + util::jsonString(f.password) +
                ",\"hidden\":" + (f.hidden ? "true" : "false") +
                ",\"adult\":" + (f.adult ? "true" : "false") +
                ",\"publicUpload\":" + (f.publicUpload ? "true" : "false") + ",\"files\":[";
            bool first = true;
            for (const auto& l : folderFiles(f.id)) {
                out += (first ? "" : ",") + std::string("{\"id\":") + std::to_string(l.id) +
                       ",\"realId\":" + std::to_string(l.realId) + ",\"name\":" + util::jsonString(l.name) +
                       ",\"size\":" + std::to_string(l.size) + ",\"price\":" + util::jsonString(l.price) +
                       "}";
                first = false;
            }
            out += "],\"folders\":[";
            first = true;
            for (const auto& c : childFolders(f.id)) {
                out += (first ? "" : ",") + dump(c);
                first = false;
            }
            return out + "]}";
        };
        auto root = folder(acct->root);
        // An account whose root folder can't be found gives an empty object instead of an error.
        json(res, root ? dump(*root) : "{}");
        return;
    }
    if (what == "tree" && post) {
        // Changes behind the client's back; stamp=1 raises the account's stamp.
        if (!acct) {
            fail(res, "unknown login", 404);
            return;
        }
        std::string op = param("op");
        auto f = accountFolder(*acct, util::toInt64Or(param("folder"), -1));
        int64_t id = f ? f->id : 0;
        if (op == "add") {
            auto parent = accountFolder(*acct, util::toInt64Or(param("parent"), 0));
            if (!parent || param("name").empty()) {
                fail(res, "add needs an existing parent and a name");
                return;
            }
            id = createFolder(acct->id, parent->id, param("name"));
        } else if (!f || f->parent == 0) {
            fail(res, "unknown folder (the root cannot be changed here)");
            return;
        } else if (op == "rename" && !param("name").empty()) {
            f->name = param("name");
            saveFolder(*f);
        } else if (op == "move") {
            auto parent = accountFolder(*acct, util::toInt64Or(param("parent"), -1));
            // Refused when the target is unknown or isInside(target, folder) holds.
            if (!parent || isInside(parent->id, f->id)) {
                fail(res, "bad move target");
                return;
            }
            f->parent = parent->id;
            saveFolder(*f);
        } else if (op == "delete") {
            deleteFolderTree(f->id);
        } else {
            fail(res, "op is add, rename, move or delete");
            return;
        }
        // The stamp is raised unless stamp reads false, so stamp=0 is needed to change the tree
        // without the client seeing a new modify time.
        if (util::toBool(param("stamp"), true))
            raiseStamp(*acct);
        // For add, id is the new folder; for a delete it is the id of the removed folder.
        json(res, "{\"id\":" + std::to_string(id) +
                      ",\"folderModifyTime\":" + std::to_string(acct->modifyTime) + "}");
        return;
    }
    if (what == "url" && post) {
        // A fresh download address: link (link id), [disposition].
        auto l = link(util::toInt64Or(param("link"), -1));
        if (!l) {
            fail(res, "unknown link", 404);
            return;
        }
        json(res, "{\"url\":" + util::jsonString(newUrl(l->id, param("disposition"), nullptr)) + "}");
        return;
    }
    if (what == "file" && post && param("op") == "replace") {
        // New content for a file behind the client's back: id (link id),
        // size, [sameSecond].
        const int64_t id = util::toInt64Or(param("id"), -1);
        // Only an existing link gives a real id; a size that is missing or unreadable turns into
        // -1 and is refused.
        Stmt q(_db, "SELECT real_id FROM links WHERE id = ?");
        q.bind(1, id);
        int64_t size = util::toInt64Or(param("size"), -1);
        if (!q.step() || size < 0) {
            fail(res, "replace needs the id of a file and a size");
            return;
        }
        const int64_t real = q.i64(0);
        // Modified now, and never in the same second as before: the file's
        // validators (its tag and its date) change with its content. With
        // sameSecond the file is written again within the second of its date,
        // which then stays as it was (its tag still changes).
        const bool sameSecond = util::toBool(param("sameSecond"), false);
        Stmt u(_db, sameSecond ? "UPDATE blobs SET size = ?, kind = 'gen', source = ? WHERE real_id = ?"
                               : "UPDATE blobs SET size = ?, kind = 'gen', source = ?, "
                                 "modified = max(?, modified + 1) WHERE real_id = ?");
        // The source is derived from the real id and a fresh counter value so that the generated
        // content differs on every replace, e.g. real 5 with counter 2 gives 5 + 7919 * 3 = 23762
        // and leaves the counter at 3.
        u.bind(1, size).bind(2, std::to_string(real + 7919 * (1 + _nextFaultId++)));
        if (!sameSecond)
            u.bind(3, int64_t(util::nowSeconds()));
        // The real id is the third placeholder of the short statement and the fourth of the long
        // one; with modified 100 and now 100 the long one stores 101.
        u.bind(sameSecond ? 3 : 4, real).run();
        json(res, "{\"id\":" + std::to_string(id) + ",\"realId\":" + std::to_string(real) + "}");
        return;
    }
    // Downloads: prices between the two exchanges, vanished files, grants.
    if (what == "file" && post && (param("op") == "price" || param("op") == "delete")) {
        // op=price: id (link id), price; op=delete: id. The link only: its content stays.
        auto l = link(util::toInt64Or(param("id"), -1));
        if (!l) {
            fail(res, "unknown file", 404);
            return;
        }
        if (param("op") == "price") {
            Stmt u(_db, "UPDATE links SET price = ? WHERE id = ?");
            u.bind(1, param("price")).bind(2, l->id).run();
        } else {
            Stmt d(_db, "DELETE FROM links WHERE id = ?");
            d.bind(1, l->id).run();
        }
        json(res, "{\"id\":" + std::to_string(l->id) + "}");
        return;
    }
    if (what == "grants/clear" && post) {
        // Forgets the grants (of one account, or all), so paid files cost again.
        if (has("login") && !acct) {
            fail(res, "unknown login", 404);
            return;
        }
        Stmt d(_db, "DELETE FROM grants WHERE ? = 0 OR account = ?");
        // With no login both placeholders are 0, so "? = 0" holds for every row and all grants go.
        d.bind(1, acct ? acct->id : int64_t(0)).bind(2, acct ? acct->id : int64_t(0)).run();
        // The count is the number of grant rows this delete removed.
        json(res, "{\"cleared\":" + std::to_string(_db.changes()) + "}");
        return;
    }
    if (what == "file" && post) {
        // Adds a generated file to a folder: login, folder (0 = root), name (may be empty), size, price.
        if (!acct) {
            fail(res, "unknown login", 404);
            return;
        }
        // Catches every file POST with an op the branches above didn't take, including none;
        // folder defaults to 0.
        auto f = accountFolder(*acct, util::toInt64Or(param("folder"), 0));
        int64_t size = util::toInt64Or(param("size"), -1);
        if (!f || !has("name") || size < 0) {
            fail(res, "file needs folder, name and size");
            return;
        }
        int64_t real = createBlob(size, "gen", "");
        // Each generated blob uses its own real id as its source.
        Stmt s(_db, "UPDATE blobs SET source = ? WHERE real_id = ?");
        s.bind(1, std::to_string(real)).bind(2, real).run();
        int64_t id = createLink(real, f->id, param("name"), param("price"));
        json(res, "{\"id\":" + std::to_string(id) + ",\"realId\":" + std::to_string(real) + "}");
        return;
    }
    if (what == "expire" && post) {
        int n = 0;
        if (has("url") || has("token")) {
            // token is used when both are given; a value matching neither pattern below is used
            // whole as the token.
            std::string t = has("token") ? param("token") : param("url");
            size_t g = t.find("/get/");
            size_t m = t.find("seed=");
            if (g != std::string::npos) {
                t = t.substr(g + 5);
                t = t.substr(0, t.find('/'));
            } else if (m != std::string::npos) {
                // A music address: the token is its seed.
                t = t.substr(m + 5);
                t = t.substr(0, t.find('&'));
            }
            Stmt s(_db, "UPDATE urls SET expired = 1 WHERE token = ?");
            s.bind(1, t).run();
            n = _db.changes();
        } else if (has("link")) {
            Stmt s(_db, "UPDATE urls SET expired = 1 WHERE link = ?");
            s.bind(1, util::toInt64Or(param("link"), -1)).run();
            n = _db.changes();
        } else {
            // With neither url, token nor link, every stored address expires.
            _db.exec("UPDATE urls SET expired = 1");
            n = _db.changes();
        }
        json(res, "{\"expired\":" + std::to_string(n) + "}");
        return;
    }
    if (what == "uploads") {
        // An empty or missing key lists every upload, oldest first; fileId is the done_link
        // column.
        Stmt s(_db, "SELECT key, stamp, account, folder, name, size, done_link FROM uploads "
                    "WHERE ? = '' OR key = ? ORDER BY created");
        s.bind(1, param("key")).bind(2, param("key"));
        // The waiter count for a key is 0 when no entry is kept for it.
        auto waiters = [this](const std::string& key) {
            auto it = _uploadKeyWaiters.find(key);
            return it == _uploadKeyWaiters.end() ? 0 : it->second;
        };
        std::string out = "[";
        bool first = true;
        while (s.step()) {
            out += (first ? "" : ",") + std::string("{\"key\":") + util::jsonString(s.text(0)) +
                   ",\"stamp\":" + util::jsonString(s.text(1)) + ",\"account\":" + std::to_string(s.i64(2)) +
                   ",\"folder\":" + std::to_string(s.i64(3)) + ",\"name\":" + util::jsonString(s.text(4)) +
                   ",\"size\":" + std::to_string(s.i64(5)) + ",\"fileId\":" + std::to_string(s.i64(6)) +
                   ",\"waiting\":" + std::to_string(waiters(s.text(0))) + "}";
            first = false;
        }
        json(res, out + "]");
        return;
    }
    // POST-only paths asked with another method end here too, as do tree requests for other
    // methods.
    fail(res, "unknown control request", 404);
}
