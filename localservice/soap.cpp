// The SOAP endpoint: envelope parsing, dispatch by the method element's local
// name, replies in the shape the client's parser reads, and scripted faults.
#include "envelope.h"
#include "http.h"
#include "service.h"
#include "util.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <sstream>

using envelope::child;
using envelope::elements;
using envelope::localName;

namespace {

// Bound to the prefix "s" in every reply and fault envelope.
const char* kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Declared as "i" on each action's Result element.
const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

pugi::xml_node add(pugi::xml_node parent, const char* name, const std::string& value)
{
    pugi::xml_node n = parent.append_child(name);
    n.text().set(value.c_str());
    return n;
}

// Numbers go out as plain decimal text, e.g. -1 becomes "-1".
pugi::xml_node add(pugi::xml_node parent, const char* name, int64_t value)
{
    return add(parent, name, std::to_string(value));
}

// A folder action's answer names the account's stamp before and after it.
void addStamps(pugi::xml_node result, const std::pair<int64_t, int64_t>& stamps)
{
    add(result, "prevModifyTime", stamps.first);
    add(result, "modifyTime", stamps.second);
}

// Booleans are written in lowercase, as "true" or "false".
pugi::xml_node addBool(pugi::xml_node parent, const char* name, bool value)
{
    return add(parent, name, std::string(value ? "true" : "false"));
}

std::string serialize(const pugi::xml_document& doc)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // format_no_empty_element_tags writes an empty element as an open and a close tag instead of a
    // self-closed one, so an empty url comes out as <url></url>.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags,
             pugi::encoding_utf8);
    return out.str();
}

// The code gets the envelope prefix, e.g. "Client" becomes the faultcode "s:Client".
std::string faultXml(const std::string& code, const std::string& text)
{
    pugi::xml_document doc;
    auto env = doc.append_child("s:Envelope");
    env.append_attribute("xmlns:s") = kEnvNs;
    auto body = env.append_child("s:Body");
    auto fault = body.append_child("s:Fault");
    add(fault, "faultcode", "s:" + code);
    add(fault, "faultstring", text);
    return serialize(doc);
}

// With no paid offers this is true whatever the client sent. Example: ours {transfer 500, points
// 0} and theirs {transfer -1}: points costs 0 and is skipped, and transfer matches through -1, so
// the result is true. Ours {access 300} with theirs {points 300} also matches.
bool hasTypeMatch(const std::vector<Offer>& ours, const std::vector<Offer>& theirs)
{
    // What the client agreed to must cover every paid offer we make: the same
    // type (an agreed "transfer" or "points" also covers our "access") and the
    // same cost (-1 from the client means "any").
    for (const auto& o : ours) {
        // "mixed" is never agreed to by name: the parts offered with it are.
        if (o.cost <= 0 || o.type == "mixed")
            continue;
        // One paid offer that no agreed entry matches makes the whole answer false.
        bool found = false;
        for (const auto& t : theirs)
            if ((t.type == o.type || (o.type == "access" && (t.type == "transfer" || t.type == "points"))) &&
                (t.cost == o.cost || t.cost == -1))
                found = true;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// Per-request context for the act methods: args is the request's method element, result the Result
// element being filled in. account comes from the token lookup in handleSoap, or is set by Auth
// and SessionBegin themselves.
struct SoapCall
{
    pugi::xml_node args;
    pugi::xml_node result;
    std::optional<Account> account;
    std::string endpoint;
    // Download address faults: scripted shapes of the answer (`emptyurl`,
    // `expireform`), applied by the action itself.
    std::vector<Fault> answerFaults;

    // text is empty when the element is absent; num hands that text and the fallback to
    // util::toInt64Or.
    std::string text(const char* name) const { return child(args, name).text().as_string(); }
    int64_t num(const char* name, int64_t fallback = 0) const
    {
        return util::toInt64Or(text(name), fallback);
    }
    // Tells an absent element from a present but empty one, which ModifyFolder needs to leave
    // fields unchanged.
    bool has(const char* name) const { return bool(child(args, name)); }
};

// The request's path runs as follows: size checks, reading and parsing the body, taking and
// applying scripted faults, building the reply envelope, dispatching under _mutex with logging,
// and finally prepending the status.
void Service::handleSoap(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader, const std::string& endpoint)
{
    // The flag is only recorded in the call log here.
    const bool gzip = util::lower(req.get_header_value("Content-Encoding")).find("gzip") != std::string::npos;
    // refuse answers and closes the connection first and takes _mutex only for the log line.
    auto refuse = [&](int status, const char* code, const std::string& text, const char* logged) {
        http::answerAndClose(req, res, status, faultXml(code, text), "text/xml; charset=utf-8");
        std::lock_guard<std::mutex> lock(_mutex);
        logCall(endpoint, "", 0, gzip, "{}", logged, status);
    };
    // The envelope is read whole, so its size is bounded after decompression;
    // a declared length over the bound is refused before reading anything.
    const std::string tooLarge =
        "The request is larger than " + std::to_string(http::kMaxSoapBody) + " bytes";
    // A declared length over the bound gets 413 before a single body byte is read.
    if (http::declaredLength(req) > int64_t(http::kMaxSoapBody)) {
        refuse(413, "Client", tooLarge, "TooLarge");
        return;
    }
    std::string body;
    switch (http::readBody(reader, http::kMaxSoapBody, body)) {
    case http::BodyResult::TooLarge:
        refuse(413, "Client", tooLarge, "TooLarge");
        return;
    case http::BodyResult::Broken:
        refuse(400, "Client", "The request body could not be read", "Malformed");
        return;
    case http::BodyResult::Complete:
        break;
    }
    envelope::Request in;
    // A malformed envelope gets a 400 fault but, unlike refuse, the connection is not closed.
    if (!envelope::parse(body.data(), body.size(), in)) {
        res.status = 400;
        res.set_content(faultXml("Client", "Malformed SOAP envelope"), "text/xml; charset=utf-8");
        std::lock_guard<std::mutex> lock(_mutex);
        logCall(endpoint, "", 0, gzip, "{}", "Malformed", 400);
        return;
    }
    // Gives back the raw body's memory before delays and hangs that may hold this request for a
    // long time.
    body.clear();
    body.shrink_to_fit();
    const std::string& name = in.name;
    const std::string& ns = in.ns;
    const std::string& argsJson = in.argsJson;
    pugi::xml_node method = in.method;

    std::vector<Fault> faults;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Faults are taken under _mutex but applied outside it, so a delay or hang does not hold
        // up other requests.
        faults = takeFaults(name);
    }
    std::string forcedStatus, forcedMessage, breakMode;
    std::vector<Fault> answerFaults;
    // Faults are applied in the order taken: delays add up, and the last "status" and the last
    // break mode win. "emptyurl" and "expireform" are left for the action to apply.
    for (const auto& f : faults) {
        if (f.mode == "delay")
            sleepMs(util::toInt64Or(f.value, 0));
        else if (f.mode == "hang") {
            // A hold that ends without release drops the connection and is logged with HTTP status
            // 0, as no answer was sent.
            if (!hang(req, f)) {
                // Never answered: the client went away (or the service stops).
                std::lock_guard<std::mutex> lock(_mutex);
                logCall(endpoint, name, 0, gzip, argsJson, "fault:hang", 0);
                http::dropConnection(req);
                res.status = 500;
                return;
            }
        } else if (f.mode == "status") {
            forcedStatus = f.value;
            forcedMessage = f.message;
        } else if (f.mode == "emptyurl" || f.mode == "expireform") {
            answerFaults.push_back(f);
        } else
            breakMode = f.mode;
    }
    // Each break mode below answers without running the action, so no state changes. A mode none
    // of them names falls through to normal handling.
    if (!breakMode.empty()) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (breakMode == "drop") {
            logCall(endpoint, name, 0, gzip, argsJson, "fault:drop", 0);
            http::dropConnection(req);
            res.status = 500;
            return;
        }
        if (breakMode == "http500") {
            logCall(endpoint, name, 0, gzip, argsJson, "fault:http500", 500);
            res.status = 500;
            res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
            return;
        }
        if (breakMode == "fault") {
            logCall(endpoint, name, 0, gzip, argsJson, "fault:fault", 500);
            res.status = 500;
            res.set_content(faultXml("Server", "Scripted fault"), "text/xml; charset=utf-8");
            return;
        }
        // A 200 whose envelope is cut off inside the status element.
        if (breakMode == "brokenxml") {
            logCall(endpoint, name, 0, gzip, argsJson, "fault:brokenxml", 200);
            res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"" +
                                std::string(kEnvNs) + "\"><s:Body><" + name + "Response><" + name +
                                "Result><status>Ok</sta",
                            "text/xml; charset=utf-8");
            return;
        }
    }

    // The reply skeleton is built before dispatch. For the name "Folders" it is FoldersResponse in
    // the request's namespace, wrapping FoldersResult, which the action fills.
    pugi::xml_document out;
    auto outEnv = out.append_child("s:Envelope");
    outEnv.append_attribute("xmlns:s") = kEnvNs;
    auto outBody = outEnv.append_child("s:Body");
    auto response = outBody.append_child((name + "Response").c_str());
    response.append_attribute("xmlns") = ns.c_str();
    auto result = response.append_child((name + "Result").c_str());
    result.append_attribute("xmlns:i") = kXsiNs;

    SoapCall call;
    call.args = method;
    call.result = result;
    call.endpoint = endpoint;
    call.answerFaults = answerFaults;
    std::string status;
    int64_t accountId = 0;
    bool known = true;
    {
        // The lock spans the token lookup, the action and the log, so actions run one at a time
        // against _db.
        std::lock_guard<std::mutex> lock(_mutex);
        // Only these two actions work without a token; every other one needs accountByToken to
        // find the account.
        const bool tokenless = name == "Auth" || name == "SessionBegin";
        if (!tokenless)
            call.account = accountByToken(call.text("token"));
        if (call.account)
            accountId = call.account->id;
        // A scripted status replaces the action entirely; the reply carries that status and an
        // errorMessage.
        if (!forcedStatus.empty()) {
            status = forcedStatus;
            add(result, "errorMessage",
                forcedMessage.empty() ? "Scripted status " + forcedStatus : forcedMessage);
        } else {
            status = dispatch(name, call);
        }
        // "Unknown" from dispatch, or a scripted status "Unknown", becomes a 500 SOAP fault
        // instead of a Result.
        if (status == "Unknown") {
            known = false;
            logCall(endpoint, name, accountId, gzip, argsJson, "UnknownAction", 500);
        } else {
            // Read again, because Auth and SessionBegin set the account during the action.
            if (call.account)
                accountId = call.account->id;
            logCall(endpoint, name, accountId, gzip, argsJson, status, 200);
        }
    }
    if (!known) {
        res.status = 500;
        res.set_content(faultXml("Client", "The action '" + name + "' is not supported"),
                        "text/xml; charset=utf-8");
        return;
    }
    // Prepended, so status comes first in Result, ahead of whatever the action added.
    auto st = result.prepend_child("status");
    st.text().set(status.c_str());
    res.status = 200;
    res.set_content(serialize(out), "text/xml; charset=utf-8");
}

std::string Service::dispatch(const std::string& method, SoapCall& c)
{
    using Act = std::string (Service::*)(SoapCall&);
    // Built once, on the first call.
    static const std::map<std::string, Act> table = {
        {"Auth", &Service::actAuth},
        {"Logout", &Service::actLogout},
        {"SessionBegin", &Service::actSessionBegin},
        {"CheckEvents", &Service::actCheckEvents},
        {"GetSettings", &Service::actGetSettings},
        {"SetSettings", &Service::actSetSettings},
        {"KivEvents", &Service::actKivEvents},
        {"SavePlaylist", &Service::actSavePlaylist},
        {"Folders", &Service::actFolders},
        {"AddFolder", &Service::actAddFolder},
        {"RemoveFolder", &Service::actRemoveFolder},
        {"RenameFolder", &Service::actRenameFolder},
        {"MoveFolder", &Service::actMoveFolder},
        {"ModifyFolder", &Service::actModifyFolder},
        {"FolderFiles", &Service::actFolderFiles},
        {"Download", &Service::actDownload},
        {"RefreshFileUrl", &Service::actRefreshFileUrl},
        {"UploadToken", &Service::actUploadToken},
    };
    auto it = table.find(method);
    // The name is checked before the token, so an unsupported action is reported as Unknown even
    // without a valid token.
    if (it == table.end())
        return "Unknown";
    // After this check every action other than Auth and SessionBegin can dereference c.account.
    if (!c.account && method != "Auth" && method != "SessionBegin")
        return "BadToken";
    return (this->*(it->second))(c);
}

// ---- session -----------------------------------------------------------

std::string Service::actAuth(SoapCall& c)
{
    // An unknown login and a wrong hash both give Forbidden. The sent hash is trimmed and
    // lowercased before it is compared, so only a lowercase stored hash can match.
    auto a = accountByLogin(c.text("name"));
    if (!a || util::lower(util::trim(c.text("passHash"))) != a->passHash)
        return "Forbidden";
    std::string token = util::randomHex(16);
    // Each login adds a new valid token; earlier tokens of the account stay valid.
    Stmt s(_db, "INSERT INTO tokens(token, account, valid, created) VALUES(?,?,1,?)");
    s.bind(1, token).bind(2, a->id).bind(3, util::nowSeconds()).run();
    c.account = a;
    add(c.result, "token", token);
    add(c.result, "drommelId", a->id);
    add(c.result, "name", a->name);
    return "Ok";
}

std::string Service::actLogout(SoapCall& c)
{
    if (!c.account)
        return "BadToken";
    // Only the token sent with this request is invalidated.
    Stmt s(_db, "UPDATE tokens SET valid = 0 WHERE token = ?");
    s.bind(1, c.text("token")).run();
    return "Ok";
}

std::string Service::actSessionBegin(SoapCall& c)
{
    // Checks the credentials exactly as Auth does, but issues no token.
    auto a = accountByLogin(c.text("name"));
    if (!a || util::lower(util::trim(c.text("passHash"))) != a->passHash)
        return "Forbidden";
    c.account = a;
    return "Ok";
}

void Service::balanceXml(pugi::xml_node parent, const Account& a)
{
    auto bal = parent.append_child("accountBalance");
    auto tr = bal.append_child("transfer");
    add(tr, "value", a.transfer);
    add(tr, "limit", a.limit);
    add(tr, "extra", a.extra);
    add(bal, "points", a.points);
}

// With stamps off, folderModifyTime is reported as 0.
std::string Service::actCheckEvents(SoapCall& c)
{
    const Account& a = *c.account;
    balanceXml(c.result, a);
    addBool(c.result.append_child("settings"), "downloadByKiv", a.downloadByKiv);
    add(c.result.append_child("changes"), "folderModifyTime", a.stamps ? a.modifyTime : 0);
    return "Ok";
}

std::string Service::actGetSettings(SoapCall& c)
{
    addBool(c.result.append_child("settings"), "downloadByKiv", c.account->downloadByKiv);
    return "Ok";
}

// A missing downloadByKiv element gives InvalidArguments. A value that util::toBool cannot read
// falls back to the current setting, so the setting stays as it was.
std::string Service::actSetSettings(SoapCall& c)
{
    auto settings = child(c.args, "settings");
    auto v = child(settings, "downloadByKiv");
    if (!v)
        return "InvalidArguments";
    Account a = *c.account;
    a.downloadByKiv = util::toBool(v.text().as_string(), a.downloadByKiv);
    saveAccount(a);
    return "Ok";
}

std::string Service::actKivEvents(SoapCall& c)
{
    // The events are kept in the call log; nothing else depends on them.
    return "Ok";
}

// A name that is empty after trimming, or that holds a slash, is refused with zero ids. Otherwise
// a new folder is made under the root and filled with links to the listed files.
std::string Service::actSavePlaylist(SoapCall& c)
{
    Account a = *c.account;
    std::string name = util::trim(c.text("name"));
    if (name.empty() || name.find('/') != std::string::npos) {
        add(c.result, "parentId", int64_t(0));
        add(c.result, "folderId", int64_t(0));
        add(c.result, "folderName", name);
        return "InvalidName";
    }
    // Playlists go straight under the root: the client adds the new folder under
    // parentId, which therefore has to be a folder it already knows.
    std::string unique = name;
    // Sibling names are read again on each try. Example: with "Mix" and "Mix (2)" already under
    // the root, the result is "Mix (3)".
    for (int n = 2;; ++n) {
        bool clash = false;
        for (const auto& f : childFolders(a.root))
            if (f.name == unique)
                clash = true;
        if (!clash)
            break;
        unique = name + " (" + std::to_string(n) + ")";
    }
    int64_t id = createFolder(a.id, a.root, unique);
    // The link id is tried first and the real id second, preferring this account's link. Entries
    // that resolve to neither are skipped without error.
    for (auto item : elements(child(c.args, "list"))) {
        int64_t linkId = util::toInt64Or(child(item, "id").text().as_string(), -1);
        int64_t realId = util::toInt64Or(child(item, "realId").text().as_string(), -1);
        std::optional<FileLink> src = linkId > 0 ? link(linkId) : std::nullopt;
        if (!src && realId > 0)
            src = linkByRealId(realId, a.id);
        if (src)
            createLink(src->realId, id, src->name, src->price);
    }
    // The stamp is raised once, for the folder and all its links together.
    raiseStamp(a);
    add(c.result, "parentId", int64_t(0));
    add(c.result, "folderId", id);
    add(c.result, "folderName", unique);
    return "Ok";
}

// ---- folders -----------------------------------------------------------

void Service::folderAttrsXml(pugi::xml_node node, const Folder& f, bool owner)
{
    add(node, "name", f.name);
    add(node, "password", owner ? f.password : std::string());
    addBool(node, "passwd", !f.password.empty());
    addBool(node, "hidden", f.hidden);
    addBool(node, "adult", f.adult);
    addBool(node, "publicUpload", f.publicUpload);
    add(node, "freeTransfer", f.freeTransfer);
    add(node, "freePoints", f.freePoints);
}

// depth 1 gives the folder alone and depth 0 the whole tree; depth n gives n levels, e.g. depth 2
// gives the folder and its children without their children. For a non-owner, a hidden child is
// left out together with its whole subtree.
void Service::folderTreeXml(pugi::xml_node node, const Folder& f, int depth, bool owner)
{
    add(node, "id", clientFolderId(f));
    folderAttrsXml(node, f, owner);
    if (depth == 1)
        return;
    auto list = node.append_child("folders");
    for (const auto& c : childFolders(f.id)) {
        if (!owner && c.hidden)
            continue;
        folderTreeXml(list.append_child("Folder"), c, depth == 0 ? 0 : depth - 1, owner);
    }
}

std::string Service::actFolders(SoapCall& c)
{
    int64_t who = c.num("drommelId", 0);
    // A drommelId of 0 or less, or the caller's own id, means the caller.
    std::optional<Account> target = who <= 0 || who == c.account->id ? c.account : accountById(who);
    if (!target)
        return "AccountNotFound";
    const bool owner = target->id == c.account->id;
    auto f = accountFolder(*target, c.num("folderId", 0));
    if (!f || (!owner && f->hidden))
        return "FolderNotFound";
    // A negative depth becomes 0, which is the whole tree.
    int depth = int(std::max<int64_t>(0, c.num("depth", 0)));
    add(c.result, "drommelId", target->id);
    add(c.result, "drommelName", target->name);
    add(c.result, "folderModifyTime", target->stamps ? target->modifyTime : 0);
    folderTreeXml(c.result.append_child("folder"), *f, depth, owner);
    return "Ok";
}

std::string Service::actAddFolder(SoapCall& c)
{
    Account a = *c.account;
    // A missing newFolderId becomes -1, which accountFolder is asked to resolve. The parent is
    // checked first, then the name, then clashes with sibling names (compared exactly).
    auto parent = accountFolder(a, c.num("newFolderId", -1));
    std::string name = c.text("name");
    if (!parent)
        return "FolderNotFound";
    if (forbiddenFolderName(name))
        return "InvalidName";
    for (const auto& f : childFolders(parent->id))
        if (f.name == name)
            return "FolderExists";
    int64_t id = createFolder(a.id, parent->id, name);
    add(c.result, "folderId", id);
    add(c.result, "folderName", name);
    addStamps(c.result, raiseStamp(a));
    return "Ok";
}

std::string Service::actRemoveFolder(SoapCall& c)
{
    Account a = *c.account;
    int64_t id = c.num("folderId", -1);
    // The root (id 0) is refused with AccessDenied. A missing folder and a non-empty one get the
    // same status; force deletes the whole tree.
    auto f = id > 0 ? accountFolder(a, id) : std::nullopt;
    if (id == 0)
        return "AccessDenied";
    bool force = util::toBool(c.text("force"));
    if (!f || (!force && (!childFolders(f->id).empty() || !folderFiles(f->id).empty())))
        return "NotEmptyOrNotExistsFolder";
    deleteFolderTree(f->id);
    addStamps(c.result, raiseStamp(a));
    return "Ok";
}

std::string Service::actRenameFolder(SoapCall& c)
{
    Account a = *c.account;
    int64_t id = c.num("folderId", -1);
    // The root (id 0) cannot be renamed.
    auto f = id > 0 ? accountFolder(a, id) : std::nullopt;
    std::string name = c.text("name");
    if (id == 0)
        return "AccessDenied";
    if (!f)
        return "FolderNotFound";
    if (forbiddenFolderName(name))
        return "InvalidName";
    f->name = name;
    saveFolder(*f);
    addStamps(c.result, raiseStamp(a));
    return "Ok";
}

std::string Service::actMoveFolder(SoapCall& c)
{
    Account a = *c.account;
    int64_t id = c.num("folderId", -1);
    auto f = id > 0 ? accountFolder(a, id) : std::nullopt;
    // A newFolderId of 0 moves the folder under the account's root.
    auto target = accountFolder(a, c.num("newFolderId", -1));
    if (id == 0)
        return "AccessDenied";
    if (!f || !target)
        return "FolderNotFound";
    // Refused when isInside reports the target as lying within the folder being moved.
    if (isInside(target->id, f->id))
        return "InvalidMove";
    f->parent = target->id;
    saveFolder(*f);
    addStamps(c.result, raiseStamp(a));
    return "Ok";
}

std::string Service::actModifyFolder(SoapCall& c)
{
    Account a = *c.account;
    int64_t id = c.num("folderId", -1);
    // Here folderId 0 is allowed and means the root; only its name cannot change.
    auto f = accountFolder(a, id);
    if (!f)
        return "FolderNotFound";
    // Only the fields present in the request change. A name is checked before anything is saved,
    // so a refused name leaves the folder untouched.
    if (c.has("name")) {
        std::string name = c.text("name");
        if (id == 0 || forbiddenFolderName(name))
            return "InvalidName";
        f->name = name;
    }
    if (c.has("password"))
        f->password = c.text("password");
    if (c.has("hidden"))
        f->hidden = util::toBool(c.text("hidden"), f->hidden);
    if (c.has("adult"))
        f->adult = util::toBool(c.text("adult"), f->adult);
    if (c.has("public"))
        f->publicUpload = util::toBool(c.text("public"), f->publicUpload);
    saveFolder(*f);
    auto details = c.result.append_child("folderDetails");
    add(details, "id", clientFolderId(*f));
    folderAttrsXml(details, *f, true);
    addStamps(c.result, raiseStamp(a));
    return "Ok";
}

std::string Service::actFolderFiles(SoapCall& c)
{
    int64_t who = c.num("drommelId", 0);
    std::optional<Account> target = who <= 0 || who == c.account->id ? c.account : accountById(who);
    if (!target)
        return "AccountNotFound";
    const bool owner = target->id == c.account->id;
    auto f = accountFolder(*target, c.num("folderId", 0));
    if (!f || (!owner && f->hidden))
        return "FolderNotFound";
    auto list = c.result.append_child("entryList");
    // Subfolders are listed first, then files. A child's parent is never 0, so its internal id is
    // also the id the client uses.
    for (const auto& sub : childFolders(f->id)) {
        if (!owner && sub.hidden)
            continue;
        auto e = list.append_child("Entry");
        add(e, "type", "folder");
        add(e, "id", sub.id);
        add(e, "name", sub.name);
        add(e, "size", int64_t(0));
    }
    for (const auto& file : folderFiles(f->id)) {
        auto e = list.append_child("Entry");
        add(e, "type", "file");
        add(e, "id", file.id);
        add(e, "name", file.name);
        add(e, "size", file.size);
    }
    return "Ok";
}

// ---- downloads ---------------------------------------------------------

std::string Service::actDownload(SoapCall& c)
{
    Account a = *c.account;
    pugi::xml_node listNode = child(c.args, "list");
    pugi::xml_document combined; // holds the entries of every part when sent in parts
    std::vector<pugi::xml_node> entries;
    // A list sent in parts: each part is stored and answered Ok, and the last one assembles parts
    // 0..count-1 in order. Example: count 3 with parts 0 and 2 stored stops at part 1 and gives
    // SequenceIncomplete.
    if (auto seq = child(c.args, "sequence")) {
        std::string stamp = child(seq, "stamp").text().as_string();
        int64_t part = util::toInt64Or(child(seq, "part").text().as_string(), -1);
        int64_t count = util::toInt64Or(child(seq, "count").text().as_string(), -1);
        if (stamp.empty() || part < 0 || count <= 0 || part >= count)
            return "InvalidSequence";
        // Part 0 starts a new send: rows under the same stamp and this account's rows older than
        // an hour are removed.
        if (part == 0) {
            // A new send: forget an older one under the same stamp, and old leftovers.
            Stmt d(_db, "DELETE FROM sequences WHERE account = ? AND (stamp = ? OR created < ?)");
            d.bind(1, a.id).bind(2, stamp).bind(3, util::nowSeconds() - 3600).run();
        }
        std::ostringstream xml;
        // A part is kept as raw XML text and parsed again when assembled; a part that fails to
        // parse adds no entries but still counts.
        listNode.print(xml, "", pugi::format_raw);
        Stmt s(_db, "INSERT OR REPLACE INTO sequences(account, stamp, part, count, list, created) "
                    "VALUES(?,?,?,?,?,?)");
        s.bind(1, a.id)
            .bind(2, stamp)
            .bind(3, part)
            .bind(4, count)
            .bind(5, xml.str())
            .bind(6, util::nowSeconds());
        s.run();
        if (part < count - 1)
            return "Ok";
        // The parts stay until the next send under this stamp, so that a resent
        // last part gets the same answer.
        Stmt q(
            _db,
            "SELECT part, list FROM sequences WHERE account = ? AND stamp = ? AND count = ? ORDER BY part");
        q.bind(1, a.id).bind(2, stamp).bind(3, count);
        int64_t expect = 0;
        auto root = combined.append_child("list");
        while (q.step()) {
            if (q.i64(0) != expect)
                break;
            ++expect;
            pugi::xml_document partDoc;
            std::string text = q.text(1);
            if (partDoc.load_buffer(text.data(), text.size()))
                for (auto e : elements(partDoc.document_element()))
                    root.append_copy(e);
        }
        if (expect != count)
            return "SequenceIncomplete";
        entries = elements(root);
    } else {
        entries = elements(listNode);
    }
    const std::string disposition = c.text("disposition");
    // Music requests are not charged, and every item gets an address.
    const bool music = disposition == "player.audio";

    struct Item
    {
        Folder folder;
        Account owner;
        FileLink file;
        std::vector<Offer> ours;
        bool agreed = false; // the request carried agreementInfo matching our offers
        bool paid = false;
        bool missing = false; // a link id that no longer exists: an entry without name, types or url
    };
    std::vector<Item> items;
    for (auto entry : entries) {
        std::string id = util::trim(child(entry, "id").text().as_string());
        auto agreement = child(entry, "agreementInfo");
        std::vector<Offer> theirs;
        for (auto ai : elements(agreement))
            theirs.push_back({child(ai, "name").text().as_string(),
                              util::toInt64Or(child(ai, "cost").text().as_string(), 0)});
        std::vector<FileLink> files;
        std::vector<Folder> folders; // folder requests expand into every file below them
        std::string fileName;
        // Id forms: "/path" names a folder path with an optional file name, "account/folder" a
        // folder of that account, ".N" a real id (this account's link preferred), and a plain
        // number a link id. Ids that match no form resolve to nothing.
        if (!id.empty() && id[0] == '/') {
            if (auto f = resolveFolderPath(id, &fileName)) {
                if (fileName.empty())
                    folders.push_back(*f);
                else
                    for (const auto& l : folderFiles(f->id))
                        if (l.name == fileName) {
                            files.push_back(l);
                            break;
                        }
            }
        } else if (id.find('/') != std::string::npos) {
            auto parts = util::split(id, '/', false);
            int64_t acct = 0, fid = 0;
            if (parts.size() == 2 && util::toInt64(parts[0], acct) && util::toInt64(parts[1], fid))
                if (auto owner = accountById(acct))
                    if (auto f = accountFolder(*owner, fid))
                        folders.push_back(*f);
        } else if (!id.empty() && id[0] == '.') {
            int64_t real = 0;
            if (util::toInt64(id.substr(1), real))
                if (auto l = linkByRealId(real, a.id))
                    files.push_back(*l);
        } else {
            int64_t lid = 0;
            if (util::toInt64(id, lid)) {
                if (auto l = link(lid)) {
                    files.push_back(*l);
                } else if (lid > 0) {
                    Item gone;
                    gone.missing = true;
                    gone.file.id = lid;
                    items.push_back(gone);
                }
            }
        }
        // Indexing instead of iterating because the vector grows; this walks the tree breadth
        // first, each folder's files before those of its subfolders.
        for (size_t i = 0; i < folders.size(); ++i) {
            for (const auto& l : folderFiles(folders[i].id))
                files.push_back(l);
            for (const auto& sub : childFolders(folders[i].id))
                folders.push_back(sub);
        }
        for (const auto& l : files) {
            Item it;
            auto f = folder(l.folder);
            auto owner = f ? accountById(f->account) : std::nullopt;
            // Files whose folder or owning account is missing are skipped. Files in another
            // account's hidden folder are skipped too; only the file's own folder is checked for
            // this.
            if (!f || !owner)
                continue;
            if (owner->id != a.id && f->hidden)
                continue;
            it.folder = *f;
            it.owner = *owner;
            it.file = l;
            it.ours = offers(l, a);
            it.paid = std::any_of(it.ours.begin(), it.ours.end(), [](const Offer& o) { return o.cost > 0; });
            // An agreementInfo element is needed; when present but empty it matches only items
            // without paid offers.
            it.agreed = bool(agreement) && hasTypeMatch(it.ours, theirs);
            items.push_back(it);
        }
    }
    // The paid items that came with a matching agreement are granted together
    // when the balance covers them all, else none of them is.
    int64_t needKb = 0, needPoints = 0;
    // Example: two agreed items costing 300 and 200 KB give needKb 500. With transfer 400 and
    // extra 200 this is covered: transfer drops to 0 and extra to 100.
    for (const auto& it : items)
        if (it.paid && it.agreed && !music)
            for (const auto& o : it.ours) {
                if (o.type == "transfer")
                    needKb += o.cost;
                else if (o.type == "points")
                    needPoints += o.cost;
            }
    const bool covered = needKb <= a.transfer + a.extra && needPoints <= a.points;
    // All or nothing: if one cost is not covered, nothing is charged and no paid item gets an
    // address.
    if (covered && (needKb > 0 || needPoints > 0)) {
        int64_t fromValue = std::min(needKb, a.transfer);
        a.transfer -= fromValue;
        a.extra -= needKb - fromValue;
        a.points -= needPoints;
        saveAccount(a);
        c.account = a;
        for (const auto& it : items)
            if (it.paid && it.agreed)
                grantAccess(a.id, it.file.id);
    }
    // The balance is reported after any charge.
    balanceXml(c.result, a);
    auto list = c.result.append_child("list");
    pugi::xml_node folderEntry, filesNode;
    // Consecutive items of the same folder share one Folder entry. -1 makes the first item open
    // one, and a folder that shows up again after another folder opens a new entry.
    int64_t lastFolder = -1;
    for (const auto& it : items) {
        if (it.missing) {
            // Folder 0 of account 0 holds the vanished ids, each with its id only.
            if (lastFolder != 0) {
                lastFolder = 0;
                folderEntry = list.append_child("Folder");
                add(folderEntry, "drommelId", int64_t(0));
                add(folderEntry, "drommelName", "");
                add(folderEntry, "id", int64_t(0));
                add(folderEntry, "name", "");
                add(folderEntry, "globalId", "");
                filesNode = folderEntry.append_child("files");
            }
            auto fe = filesNode.append_child("File");
            add(fe, "id", it.file.id);
            add(fe, "realId", int64_t(0));
            add(fe, "name", "");
            add(fe, "size", int64_t(0));
            fe.append_child("agreementInfo");
            add(fe, "url", "");
            continue;
        }
        if (it.folder.id != lastFolder) {
            lastFolder = it.folder.id;
            folderEntry = list.append_child("Folder");
            add(folderEntry, "drommelId", it.owner.id);
            add(folderEntry, "drommelName", it.owner.name);
            add(folderEntry, "id", clientFolderId(it.folder));
            add(folderEntry, "name", it.folder.name);
            add(folderEntry, "globalId", folderPath(it.folder));
            filesNode = folderEntry.append_child("files");
        }
        auto fe = filesNode.append_child("File");
        add(fe, "id", it.file.id);
        add(fe, "realId", it.file.realId);
        add(fe, "name", it.file.name);
        add(fe, "size", it.file.size);
        auto ai = fe.append_child("agreementInfo");
        for (const auto& o : it.ours) {
            auto e = ai.append_child("AgreementInfo");
            add(e, "name", o.type);
            add(e, "cost", o.cost);
        }
        // Free files and music get their address at once; paid files only
        // with an agreement that the balance covers.
        bool grant = music || !it.paid || (it.agreed && covered);
        add(fe, "url", grant ? newUrl(it.file.id, disposition, nullptr) : std::string());
    }
    return "Ok";
}

// Scripted faults shape the answer: "emptyurl" gives an empty url and an empty expire, and
// "expireform" with the value "date" gives expire as local time text. Otherwise expire is the
// number newUrl filled in. The last "expireform" fault wins.
std::string Service::actRefreshFileUrl(SoapCall& c)
{
    int64_t id = c.num("id", -1);
    auto l = link(id);
    if (!l)
        return "FileNotFound";
    bool emptyUrl = false, dateForm = false;
    for (const auto& f : c.answerFaults) {
        if (f.mode == "emptyurl")
            emptyUrl = true;
        else if (f.mode == "expireform")
            dateForm = f.value == "date";
    }
    int64_t expires = 0;
    // An empty address: the answer says Ok but gives nothing to download from.
    std::string url = emptyUrl ? std::string() : newUrl(l->id, c.text("disposition"), &expires);
    add(c.result, "id", l->id);
    add(c.result, "realId", l->realId);
    add(c.result, "url", url);
    if (emptyUrl) {
        add(c.result, "expire", "");
    } else if (dateForm) {
        // The other form of the expiry: a local date and time.
        const time_t t = time_t(expires);
        struct tm local;
        localtime_r(&t, &local);
        char text[32];
        // Year-month-day hours:minutes:seconds in the local time zone.
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        add(c.result, "expire", std::string(text));
    } else {
        add(c.result, "expire", expires);
    }
    return "Ok";
}

// ---- uploads -----------------------------------------------------------

namespace {

// The service refuses control characters, the characters " * / : < > ? \ |
// and names made of dots and blanks only.
bool isAllowedFileName(const std::string& name)
{
    bool onlyDotsAndBlanks = true;
    for (unsigned char ch : name) {
        if (ch < 0x20 || ch == 0x7f)
            return false;
        if (std::string("\"*/:<>?\\|").find(char(ch)) != std::string::npos)
            return false;
        if (ch != '.' && ch != ' ')
            onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks;
}

} // namespace

std::string Service::actUploadToken(SoapCall& c)
{
    const Account& a = *c.account;
    auto f = accountFolder(a, c.num("folderId", -1));
    std::string name = c.text("fileName");
    if (!f) {
        add(c.result, "errorMessage", "The folder does not exist");
        return "FolderNotFound";
    }
    // Checked on the trimmed name, while the character check below sees the name as sent, blanks
    // included.
    if (util::trim(name).empty()) {
        add(c.result, "errorMessage", "The file name is empty");
        return "InvalidName";
    }
    if (!isAllowedFileName(name)) {
        add(c.result, "errorMessage", "The file name is not allowed");
        return "InvalidName";
    }
    std::string key = util::randomHex(16);
    std::string stamp = util::randomAlnum(12);
    Stmt s(_db, "INSERT INTO uploads(key, stamp, account, folder, name, size, done_link, created) "
                "VALUES(?,?,?,?,?,0,0,?)");
    s.bind(1, key)
        .bind(2, stamp)
        .bind(3, a.id)
        .bind(4, f->id)
        .bind(5, name)
        .bind(6, util::nowSeconds())
        .run();
    add(c.result, "key", key);
    add(c.result, "stamp", stamp);
    add(c.result, "server", "127.0.0.1:" + std::to_string(_storagePort));
    return "Ok";
}
