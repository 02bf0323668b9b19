#pragma once

#include "db.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Account
{
    int64_t id = 0;
    std::string login, passHash, name;
    int64_t root = 0;
    int64_t transfer = 0, limit = 0, extra = 0, points = 0;
    bool downloadByKiv = false;
    int64_t modifyTime = 0;
    bool stamps = true;
};

struct Folder
{
    int64_t id = 0, account = 0, parent = 0; // parent 0: this is the account's root
    std::string name, password;
    bool hidden = false, adult = false, publicUpload = false;
    int64_t freeTransfer = 0, freePoints = 0;
};

struct FileLink
{
    int64_t id = 0, realId = 0, folder = 0, size = 0;
    std::string name, price, kind, source;
};

// A scripted fault. target: a SOAP action name, "*" (every action), "resume",
// "upload", "get" (file and music downloads). count < 0: until cleared.
struct Fault
{
    int64_t id = 0;
    std::string target, mode, value, message;
    int count = -1;
    int after = 0; // requests of the target that pass untouched first
    // The clears of faults there had been when a request took it: a request
    // that holds on it after a later clear of its target does not hold.
    int64_t clearsBefore = 0;
};

// One transfer type offered for a file, with its cost (KB for transfer, points for points).
struct Offer
{
    std::string type;
    int64_t cost = 0;
};

class Service
{
public:
    struct Options
    {
        std::string dataDir, fixture, logFile;
        // Further fixtures, loaded after the first in the given order.
        std::vector<std::string> moreFixtures;
        std::string repositoryDir; // served under /updates/ and /repo/dists/ (repository.cpp)
        int port = 0, storagePort = -1;
        std::string domain = VKLS_DEFAULT_DOMAIN; // the service domain; music is on "music.<domain>"
    };

    bool init(const Options& options, std::string& error);
    void setStoragePort(int port) { _storagePort = port; }
    void routes(httplib::Server& server);
    void stop();
    // Takes the state lock for good and flushes the log, before the process ends.
    void lockForExit();
    bool stopping() const { return _stop; }

    // Waits, but wakes early when the service stops.
    void sleepMs(int64_t ms);
    void sleepUntil(std::chrono::steady_clock::time_point when);

private:
    friend struct SoapCall;
    friend class FixtureLoader;

    // SOAP
    void handleSoap(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                    const std::string& endpoint);
    std::string dispatch(const std::string& method, struct SoapCall& call);

    std::string actAuth(SoapCall& c);
    std::string actLogout(SoapCall& c);
    std::string actSessionBegin(SoapCall& c);
    std::string actCheckEvents(SoapCall& c);
    std::string actGetSettings(SoapCall& c);
    std::string actSetSettings(SoapCall& c);
    std::string actKivEvents(SoapCall& c);
    std::string actSavePlaylist(SoapCall& c);
    std::string actFolders(SoapCall& c);
    std::string actAddFolder(SoapCall& c);
    std::string actRemoveFolder(SoapCall& c);
    std::string actRenameFolder(SoapCall& c);
    std::string actMoveFolder(SoapCall& c);
    std::string actModifyFolder(SoapCall& c);
    std::string actFolderFiles(SoapCall& c);
    std::string actDownload(SoapCall& c);
    std::string actRefreshFileUrl(SoapCall& c);
    std::string actUploadToken(SoapCall& c);

    // Plain HTTP
    void handleFileGet(const httplib::Request& req, httplib::Response& res);
    void handleMusicGet(const httplib::Request& req, httplib::Response& res);
    // Answers a GET for the file behind an address token (ranges, expiry,
    // the faults of "get"); endpoint names the call log's entry.
    void serveFile(const httplib::Request& req, httplib::Response& res, const std::string& token,
                   const std::string& endpoint, const std::string& argsJson);
    void handleExpired(const httplib::Request& req, httplib::Response& res);
    void handleResumeCheck(const httplib::Request& req, httplib::Response& res);
    void handleUpload(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader);
    void handleControl(const httplib::Request& req, httplib::Response& res);
    void handleControlPost(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader);
    void handleRepository(const httplib::Request& req, httplib::Response& res, const std::string& prefix);

    // State (callers hold _mutex)
    std::optional<Account> accountById(int64_t id);
    std::optional<Account> accountByLogin(const std::string& login);
    std::optional<Account> accountByToken(const std::string& token);
    void saveAccount(const Account& a);
    std::optional<Folder> folder(int64_t id);
    std::optional<Folder> accountFolder(const Account& a, int64_t clientId); // 0 = root
    std::vector<Folder> childFolders(int64_t parent);
    std::vector<FileLink> folderFiles(int64_t folder);
    std::optional<FileLink> link(int64_t id);
    std::optional<FileLink> linkByRealId(int64_t realId, int64_t preferAccount);
    std::string folderPath(const Folder& f);
    std::optional<Folder> resolveFolderPath(const std::string& path, std::string* fileName);
    bool isInside(int64_t folder, int64_t ancestor);
    void saveFolder(const Folder& f);
    int64_t createFolder(int64_t account, int64_t parent, const std::string& name);
    void deleteFolderTree(int64_t id);
    int64_t createBlob(int64_t size, const std::string& kind, const std::string& source);
    int64_t createLink(int64_t realId, int64_t folder, const std::string& name, const std::string& price);
    // The name itself when the folder holds no file of that name, else the
    // first free "name (2).ext", "name (3).ext", ...
    std::string freeNameInFolder(int64_t folder, const std::string& name);
    // Sleeps until the client closes the connection of the request or the
    // service stops (at most ten minutes), reading nothing.
    void waitForClientClose(const httplib::Request& req);
    std::pair<int64_t, int64_t> raiseStamp(Account& a);
    int64_t clientFolderId(const Folder& f) const { return f.parent == 0 ? 0 : f.id; }
    std::vector<Offer> offers(const FileLink& f, const Account& requester);
    // Download grants: a paid file granted to an account is offered to it as
    // "access" (cost 0) until the grant runs out.
    static constexpr int64_t kAccessDays = 3;
    bool hasAccess(int64_t account, int64_t link);
    void grantAccess(int64_t account, int64_t link);
    std::string newUrl(int64_t linkId, const std::string& disposition, int64_t* expires);
    int64_t nextId(const char* table, int64_t floor);

    std::vector<Fault> takeFaults(const std::string& target);
    // Holds a request of a "hang" fault until its faults are cleared (true:
    // answer it now), the client goes away or the service stops (false).
    // `beat`, when given, runs about once a second while the request is
    // held; false from it ends the hold as a client gone away does.
    bool hang(const httplib::Request& req, const Fault& fault, const std::function<bool()>& beat = nullptr);
    // Holds the calling request until the faults of the fault's target are
    // cleared (true), `goOn` (asked every 20 ms, when given) says false or
    // the service stops (false); it counts among the held requests
    // meanwhile.
    bool holdUntilCleared(const Fault& fault, const std::function<bool()>& goOn = nullptr);
    // Whether a folder name is one the service refuses.
    static bool forbiddenFolderName(const std::string& name);
    void logCall(const std::string& endpoint, const std::string& action, int64_t account, bool gzip,
                 const std::string& argsJson, const std::string& status, int httpStatus);
    std::string storageBase() const;
    std::string blobPath(int64_t realId) const;
    std::string uploadPath(const std::string& key) const;
    // One POST per upload key at a time: a client killed in the middle of
    // its POST and started again at once would otherwise write through the
    // old POST's still open descriptor (into the finished file, once it is
    // renamed) or have its part truncated under it. Waits (lock holds
    // _mutex) until no POST holds the key or the time is up; false when it
    // is still held.
    bool waitForUploadKey(std::unique_lock<std::mutex>& lock, const std::string& key);
    // The bytes of an unfinished upload that are really stored: the part
    // file's length, never more than the recorded size.
    int64_t storedUploadBytes(const std::string& key, int64_t recorded) const;

    void balanceXml(pugi::xml_node parent, const Account& a);
    void folderAttrsXml(pugi::xml_node node, const Folder& f, bool owner);
    void folderTreeXml(pugi::xml_node node, const Folder& f, int depth, bool owner);

    Db _db;
    std::mutex _mutex; // guards _db, _faults, _uploadKeys and _uploadKeyWaiters
    // Upload keys a POST is writing, and the signal that one was let go.
    std::set<std::string> _uploadKeys;
    std::condition_variable _uploadKeyFree;
    // Requests (resume checks, POSTs) waiting for an upload key to be let
    // go, per key.
    std::map<std::string, int> _uploadKeyWaiters;
    std::vector<Fault> _faults;
    // Requests held by a "hang" fault: (fault id, target). Clearing the
    // faults of the target lets them go on.
    std::vector<std::pair<int64_t, std::string>> _hanging;
    // Clears of faults so far, and the last one of each target ("" for
    // all): a request that took a fault just before a clear may get to its
    // hold only after it, and must not be held then.
    int64_t _clears = 0;
    std::map<std::string, int64_t> _lastClear;
    bool clearedSince(const Fault& fault) const;
    int64_t _nextFaultId = 1;
    std::string _dataDir;
    std::string _domain;
    std::string _repositoryDir;
    int _storagePort = 0;
    FILE* _log = nullptr;
    std::mutex _logMutex;
    std::atomic<bool> _stop{false};
    // What the stand-in really moved, for measures of a throttle from
    // outside: the upload bodies' bytes it read and the download bodies'
    // bytes it wrote, since its start (the control request "traffic").
    std::atomic<int64_t> _uploadBytesRead{0};
    std::atomic<int64_t> _downloadBytesWritten{0};
    const std::chrono::steady_clock::time_point _started = std::chrono::steady_clock::now();
    std::mutex _sleepMutex;
    std::condition_variable _sleepCond;
};
