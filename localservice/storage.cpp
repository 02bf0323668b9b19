// The storage side: file and music downloads with ranges, expired links, the
// resume check and the multipart upload POST.
#include "http.h"
#include "service.h"
#include "throttle.h"
#include "uploadparser.h"
#include "util.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

std::string contentTypeFor(const std::string& name)
{
    std::string n = util::lower(name);
    auto ends = [&](const char* ext) {
        size_t l = strlen(ext);
        return n.size() >= l && n.compare(n.size() - l, l, ext) == 0;
    };
    // Never an XML type here: the client would read the bytes as a status answer.
    if (ends(".wav"))
        return "audio/wav";
    if (ends(".mp3"))
        return "audio/mpeg";
    if (ends(".ogg") || ends(".oga"))
        return "audio/ogg";
    if (ends(".flac"))
        return "audio/flac";
    return "application/octet-stream";
}

std::string respXml(const std::map<std::string, std::string>& attrs)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><resp";
    // "res" first, the rest in name order.
    auto it = attrs.find("res");
    if (it != attrs.end())
        out += " res=\"" + util::xmlAttrEscape(it->second) + "\"";
    for (const auto& [k, v] : attrs)
        if (k != "res")
            out += " " + k + "=\"" + util::xmlAttrEscape(v) + "\"";
    return out + "/>";
}

bool isImageName(const std::string& name)
{
    std::string n = util::lower(name);
    for (const char* ext : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".tif", ".tiff"}) {
        size_t l = strlen(ext);
        if (n.size() >= l && n.compare(n.size() - l, l, ext) == 0)
            return true;
    }
    return false;
}

// Reads the bytes of a stored or generated file.
struct Source
{
    std::string kind;
    uint64_t seed = 0;
    int fd = -1;
    ~Source()
    {
        if (fd >= 0)
            close(fd);
    }
    bool read(uint64_t offset, char* out, size_t length)
    {
        if (kind == "gen") {
            util::generatedBytes(seed, offset, out, length);
            return true;
        }
        size_t done = 0;
        while (done < length) {
            ssize_t r = pread(fd, out + done, length - done, off_t(offset + done));
            if (r <= 0)
                return false;
            done += size_t(r);
        }
        return true;
    }
};

// A date as HTTP writes it, "Sun, 06 Nov 1994 08:49:37 GMT", whatever the
// locale.
std::string httpDate(int64_t seconds)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = time_t(seconds);
    struct tm tm
    {
    };
    gmtime_r(&t, &tm);
    char out[40];
    snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
             months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

// Download connection faults: resets and refused stretches.
// While a `refuse` fault is in force (from the first download request it
// meets), the download requests of its target are reset on arrival; the
// deadline per target, guarded by the service's lock.
std::map<std::string, double> refuseUntil;

// Resets the connection (RST) under the HTTP server without closing the
// socket, which stays the server's to close: a TCP socket disconnected by
// connect(AF_UNSPEC) sends a reset and fails every later write.
void resetConnection(int fd)
{
    if (fd < 0)
        return;
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    ::connect(fd, &unspec, sizeof unspec);
}

// Waits (at most five seconds) until the peer has taken every byte written,
// so that a reset after N bytes comes after those N bytes, not instead.
void drainSocket(int fd, const std::function<void(int64_t)>& sleep)
{
    for (int i = 0; i < 1000 && fd >= 0; ++i) {
        int pending = 0;
        if (::ioctl(fd, SIOCOUTQ, &pending) != 0 || pending <= 0)
            return;
        sleep(5);
    }
}

} // namespace

void Service::handleExpired(const httplib::Request& req, httplib::Response& res)
{
    res.status = 404;
    res.set_content("<html><body>This link has expired.</body></html>", "text/html");
}

void Service::handleFileGet(const httplib::Request& req, httplib::Response& res)
{
    // /get/<url token>/<file name>; the token opens the file to anyone and
    // stays out of the log.
    auto parts = util::split(req.path, '/', true);
    std::string token = parts.size() >= 2 ? parts[1] : std::string();
    std::string argsJson = "{\"token\":" + util::jsonString(token.empty() ? "" : "<redacted>") +
                           ",\"range\":" + util::jsonString(req.get_header_value("Range")) +
                           ",\"ifRange\":" + util::jsonString(req.get_header_value("If-Range")) +
                           ",\"icy\":" + util::jsonString(req.get_header_value("Icy-MetaData")) +
                           ",\"host\":" + util::jsonString(req.get_header_value("Host")) + "}";
    serveFile(req, res, token, "get", argsJson);
}

void Service::handleMusicGet(const httplib::Request& req, httplib::Response& res)
{
    // /MusicFile.aspx?sess_id=…&seed=<url token>&id=<link id>&ext=.<ext>; the
    // token and the session stay out of the log.
    const std::string token = req.get_param_value("seed");
    std::string argsJson = "{\"token\":" + util::jsonString(token.empty() ? "" : "<redacted>") +
                           ",\"id\":" + util::jsonString(req.get_param_value("id")) +
                           ",\"ext\":" + util::jsonString(req.get_param_value("ext")) +
                           ",\"range\":" + util::jsonString(req.get_header_value("Range")) +
                           ",\"icy\":" + util::jsonString(req.get_header_value("Icy-MetaData")) +
                           ",\"host\":" + util::jsonString(req.get_header_value("Host")) + "}";
    serveFile(req, res, token, "music", argsJson);
}

void Service::serveFile(const httplib::Request& req, httplib::Response& res, const std::string& token,
                        const std::string& endpoint, const std::string& argsJson)
{
    const std::string rangeHeader = req.get_header_value("Range");
    std::vector<Fault> faults;
    int64_t linkId = 0, size = 0, realId = 0, modified = 0;
    std::string name, kind, source;
    bool valid = false;
    // The file's link id, and the connection's port, which tells the
    // client's connections apart; "sent" becomes the body bytes written once
    // the answer ends.
    std::string args;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        faults = takeFaults("get");
        Stmt s(_db,
               "SELECT u.link, u.expires, u.expired, b.size, b.kind, b.source, l.name, b.real_id, "
               "b.modified FROM urls u JOIN links l ON l.id = u.link JOIN blobs b ON b.real_id = l.real_id "
               "WHERE u.token = ?");
        s.bind(1, token);
        if (s.step()) {
            linkId = s.i64(0);
            valid = s.i64(2) == 0 && s.i64(1) > int64_t(util::nowSeconds());
            size = s.i64(3);
            kind = s.text(4);
            source = s.text(5);
            name = s.text(6);
            realId = s.i64(7);
            modified = s.i64(8);
            for (auto& f : takeFaults("get:" + std::to_string(linkId)))
                faults.push_back(f);
        }
        // Faults of the downloads that ask for a range, whatever whole
        // answers come between (their "after" counts only these).
        if (!rangeHeader.empty())
            for (auto& f : takeFaults("get:ranged"))
                faults.push_back(f);
        args = argsJson.substr(0, argsJson.size() - 1) + ",\"link\":" + std::to_string(linkId) +
               ",\"port\":" + std::to_string(req.remote_port) + ",\"sent\":0}";
        // A refused stretch starts with the first request it meets.
        for (auto it = faults.begin(); it != faults.end();) {
            if (it->mode != "refuse") {
                ++it;
                continue;
            }
            refuseUntil[it->target] = util::nowSeconds() + double(util::toInt64Or(it->value, 1000)) / 1000.0;
            const int64_t id = it->id;
            _faults.erase(
                std::remove_if(_faults.begin(), _faults.end(), [id](const Fault& f) { return f.id == id; }),
                _faults.end());
            it = faults.erase(it);
        }
        std::vector<std::string> targets{"get", "get:" + std::to_string(linkId)};
        if (!rangeHeader.empty())
            targets.push_back("get:ranged");
        for (const std::string& target : targets) {
            auto r = refuseUntil.find(target);
            if (r == refuseUntil.end())
                continue;
            if (r->second <= util::nowSeconds()) {
                refuseUntil.erase(r);
                continue;
            }
            logCall(endpoint, "refused", 0, false, args, "fault:refuse", 0);
            resetConnection(http::connectionSocket(req));
            res.status = 500;
            return;
        }
        if (!valid) {
            logCall(endpoint, "expired", 0, false, args, "302", 302);
            res.status = 302;
            res.set_header("Location", storageBase() + "/File.aspx?id=" + std::to_string(linkId));
            res.set_content("", "text/html");
            return;
        }
    }
    int64_t throttle = 0, dropAfter = -1, stallAfter = -1, rstAfter = -1, holdAfter = -1;
    bool noLength = false, dropHalf = false, stallHalf = false, ignoreRange = false, wrongRange = false;
    bool holdHalf = false;
    // The validators the answers carry: the file's tag and its date. The
    // answer's own Date is the time it is sent, as servers with a clock give
    // it, unless a fault puts it that many seconds after the file's date
    // (-1: none sent).
    bool sendTag = true, sendDate = true;
    bool answerDateFixed = false;
    int64_t answerDateAfter = 0;
    Fault holdFault;
    bool rstHalf = false;
    // Answers of another file: another length for a whole answer, another
    // total in a range, bytes past the file where no length is named, and an
    // answer nobody asked for after the honest one (-1: none).
    int64_t otherLength = 0, otherTotal = 0, extraBytes = 0, unaskedAfterMs = -1;
    for (const auto& f : faults) {
        if (f.mode == "status" || f.mode == "redirect") {
            const int code = f.mode == "redirect" ? 302 : int(util::toInt64Or(f.value, 500));
            std::lock_guard<std::mutex> lock(_mutex);
            logCall(endpoint, f.mode, 0, false, args, "fault:" + f.mode, code);
            res.status = code;
            if (code == 204 || code == 205 || code == 304) {
                // These answers have no body, and as servers send them no
                // length either: the head alone, then the close.
                const std::string head = "HTTP/1.1 " + std::to_string(code) +
                                         (code == 204   ? " No Content"
                                          : code == 205 ? " Reset Content"
                                                        : " Not Modified") +
                                         "\r\nConnection: close\r\n\r\n";
                const int fd = http::connectionSocket(req);
                if (fd >= 0)
                    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                http::dropConnection(req);
                return;
            }
            if (f.mode == "redirect")
                res.set_header("Location", f.value.empty() ? "/elsewhere" : f.value);
            res.set_content("<html><body>Scripted answer</body></html>", "text/html");
            return;
        }
        if (f.mode == "validators") {
            sendTag = false;
            sendDate = f.value == "lastmodified";
        } else if (f.mode == "date") {
            answerDateFixed = true;
            answerDateAfter = f.value == "none" ? -1 : util::toInt64Or(f.value, 0);
        } else if (f.mode == "ignorerange")
            ignoreRange = true;
        else if (f.mode == "wrongrange")
            wrongRange = true;
        else if (f.mode == "stall") {
            stallHalf = f.value.empty();
            stallAfter = util::toInt64Or(f.value, -1);
        } else if (f.mode == "hold") {
            holdHalf = f.value.empty();
            holdAfter = util::toInt64Or(f.value, -1);
            holdFault = f;
        } else if (f.mode == "rst") {
            rstHalf = f.value.empty();
            rstAfter = util::toInt64Or(f.value, -1);
        } else if (f.mode == "delay")
            sleepMs(util::toInt64Or(f.value, 0));
        else if (f.mode == "hang") {
            if (!hang(req, f)) {
                // Never answered: the client went away (or the service stops).
                std::lock_guard<std::mutex> lock(_mutex);
                logCall(endpoint, f.mode, 0, false, args, "fault:hang", 0);
                http::dropConnection(req);
                res.status = 500;
                return;
            }
        } else if (f.mode == "throttle")
            throttle = util::toInt64Or(f.value, 0);
        else if (f.mode == "nolength") {
            noLength = true;
            extraBytes = util::toInt64Or(f.value, 0);
        } else if (f.mode == "length")
            otherLength = util::toInt64Or(f.value, 1000);
        else if (f.mode == "wrongtotal")
            otherTotal = util::toInt64Or(f.value, 1000);
        else if (f.mode == "unasked")
            unaskedAfterMs = util::toInt64Or(f.value, 300);
        else if (f.mode == "drop") {
            dropHalf = f.value.empty();
            dropAfter = util::toInt64Or(f.value, -1);
        } else if (f.mode == "http500" || f.mode == "expire") {
            std::lock_guard<std::mutex> lock(_mutex);
            logCall(endpoint, f.mode, 0, false, args, f.mode, f.mode == "expire" ? 302 : 500);
            if (f.mode == "expire") {
                res.status = 302;
                res.set_header("Location", storageBase() + "/File.aspx?id=" + std::to_string(linkId));
                res.set_content("", "text/html");
            } else {
                res.status = 500;
                res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
            }
            return;
        }
    }

    // The file's validators change whenever its content does (a replaced
    // file is modified in another second, and its tag names its source).
    const int64_t modifiedAt = modified > 0 ? modified : 1700000000;
    const std::string lastModified = httpDate(modifiedAt);
    const std::string etag = "\"" +
                             util::md5Hex(std::to_string(realId) + ":" + kind + ":" + source + ":" +
                                          std::to_string(size) + ":" + std::to_string(modified))
                                 .substr(0, 20) +
                             "\"";
    // A range under a condition is served only while the file is the one the
    // condition names, by a validator this server sends (a strong tag, or its
    // date); otherwise the whole file, as if no range was asked.
    const std::string ifRange = util::trim(req.get_header_value("If-Range"));
    const bool rangeHolds =
        ifRange.empty() || (sendTag && ifRange == etag) || (sendDate && ifRange == lastModified);

    // Range forms the client sends: bytes=N-, bytes=N-M and bytes=-N.
    int64_t first = 0, last = size - 1;
    bool ranged = false;
    if (!rangeHeader.empty() && !ignoreRange && rangeHolds) {
        std::string r = util::trim(rangeHeader);
        bool ok = r.compare(0, 6, "bytes=") == 0 && r.find(',') == std::string::npos;
        std::string spec = ok ? util::trim(r.substr(6)) : std::string();
        size_t dash = spec.find('-');
        ok = ok && dash != std::string::npos;
        std::string a = ok ? util::trim(spec.substr(0, dash)) : "",
                    b = ok ? util::trim(spec.substr(dash + 1)) : "";
        int64_t av = 0, bv = 0;
        if (ok && a.empty() && util::toInt64(b, bv) && bv > 0) {
            first = std::max<int64_t>(0, size - bv);
        } else if (ok && util::toInt64(a, av) && av >= 0 &&
                   (b.empty() || (util::toInt64(b, bv) && bv >= av))) {
            first = av;
            if (!b.empty())
                last = std::min(bv, size - 1);
        } else {
            ok = false;
        }
        if (!ok || first >= size) {
            std::lock_guard<std::mutex> lock(_mutex);
            logCall(endpoint, "file", 0, false, args, "416", 416);
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            res.set_content("", "text/plain");
            return;
        }
        ranged = true;
    }
    if (ranged && wrongRange) {
        // A part, but from the start of the file rather than where asked.
        first = 0;
        last = size - 1;
    }
    // A whole answer of another file: its own length, its own bytes.
    const bool foreign = !ranged && otherLength != 0 && size + otherLength > 0;
    const int64_t length = foreign ? size + otherLength : size > 0 ? last - first + 1 : 0;
    if (ranged) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                            std::to_string(size + otherTotal));
    } else {
        res.status = 200;
    }
    res.set_header("Accept-Ranges", "bytes");
    if (sendTag)
        res.set_header("ETag", etag);
    if (sendDate)
        res.set_header("Last-Modified", lastModified);
    if (!answerDateFixed)
        res.set_header("Date", httpDate(int64_t(util::nowSeconds())));
    else if (answerDateAfter >= 0)
        res.set_header("Date", httpDate(modifiedAt + answerDateAfter));
    int64_t callRow = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        logCall(endpoint, "file", 0, false, args, std::to_string(res.status), res.status);
        callRow = _db.lastInsertId();
    }
    auto src = std::make_shared<Source>();
    src->kind = kind;
    if (foreign) {
        // Bytes of no file of the service.
        src->kind = "gen";
        src->seed = 0x5eedf00dULL + uint64_t(size);
    } else if (kind == "gen") {
        src->seed = uint64_t(util::toInt64Or(source, 0));
    } else {
        src->fd = ::open((_dataDir + "/" + source).c_str(), O_RDONLY | O_CLOEXEC);
        if (src->fd < 0) {
            res.status = 500;
            res.headers.erase("Content-Range");
            res.set_content("missing file data", "text/plain");
            return;
        }
    }
    const std::string type = contentTypeFor(name);
    if (length == 0) {
        res.set_content("", type);
        return;
    }
    if (dropHalf)
        dropAfter = ranged ? length / 2 : -1; // only ranged connections break half way
    if (stallHalf)
        stallAfter = length / 2;
    if (holdHalf)
        holdAfter = length / 2;
    if (rstHalf)
        rstAfter = length / 2;
    // The body bytes written so far go into the call's log entry.
    auto noteSent = [this, callRow](size_t bytes) {
        std::lock_guard<std::mutex> lock(_mutex);
        Stmt u(_db, "UPDATE calls SET args = json_set(args, '$.sent', ?) WHERE id = ?");
        u.bind(1, int64_t(bytes)).bind(2, callRow).run();
    };
    const int fd = http::connectionSocket(req);
    // The unasked answer: another file's head and bytes, longer than this one.
    std::string unasked;
    if (unaskedAfterMs >= 0) {
        const int64_t n = size + 1000;
        std::vector<char> other(static_cast<size_t>(n));
        util::generatedBytes(0x0bad5eedULL + uint64_t(size), 0, other.data(), other.size());
        unasked = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) +
                  "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                  std::string(other.data(), other.size());
    }
    const int64_t extra = !ranged && noLength ? std::max<int64_t>(0, extraBytes) : 0;
    const httplib::Request* request = &req; // alive while the answer is written
    auto held = std::make_shared<bool>(false);
    // Sends [from, to) of the slice in steps, honouring throttling and a scripted break.
    auto pump = [this, src, first, length, throttle, dropAfter, stallAfter, rstAfter, holdAfter, holdFault,
                 request, held, fd, noteSent, extra, unasked,
                 unaskedAfterMs](size_t offset, httplib::DataSink& sink) {
        // A throttled answer goes in steps of about 20 ms of its rate, each
        // sent once the bytes up to its end are due.
        const size_t step =
            throttle > 0 ? size_t(std::clamp<int64_t>(throttle / 50, 1, 64 * 1024)) : size_t(64 * 1024);
        std::vector<char> buf(step);
        Throttle pace(throttle);
        size_t pos = offset;
        auto ended = [&](bool ok) {
            noteSent(pos);
            return ok;
        };
        while (pos < size_t(length)) {
            if (_stop)
                return ended(false);
            size_t n = std::min(step, size_t(length) - pos);
            if (holdAfter >= 0 && !*held && pos + n > size_t(holdAfter)) {
                n = size_t(holdAfter) > pos ? size_t(holdAfter) - pos : 0;
                if (n == 0) {
                    // The scripted hold: a byte a second (the client's
                    // inactivity time-out sees a slow answer, not a dead
                    // one) until the faults of the target are cleared, then
                    // the rest; a client that goes away meanwhile ends it.
                    *held = true;
                    noteSent(pos);
                    const auto drip = [&] {
                        if (pos + 1 >= size_t(length) || !src->read(uint64_t(first) + pos, buf.data(), 1) ||
                            !sink.write(buf.data(), 1))
                            return pos + 1 >= size_t(length);
                        ++pos;
                        return true;
                    };
                    if (!hang(*request, holdFault, drip))
                        return ended(false);
                    continue;
                }
            }
            if (stallAfter >= 0 && pos + n > size_t(stallAfter))
                n = size_t(stallAfter) > pos ? size_t(stallAfter) - pos : 0;
            if (stallAfter >= 0 && n == 0) {
                // The scripted stall: nothing more, the connection kept open.
                noteSent(pos);
                for (int i = 0; i < 600 && !_stop; ++i)
                    sleepMs(100);
                return false;
            }
            if (rstAfter >= 0 && pos + n > size_t(rstAfter))
                n = size_t(rstAfter) > pos ? size_t(rstAfter) - pos : 0;
            if (rstAfter >= 0 && n == 0) {
                // The scripted reset, once the client has what went before.
                drainSocket(fd, [this](int64_t ms) { sleepMs(ms); });
                resetConnection(fd);
                return ended(false);
            }
            if (dropAfter >= 0 && pos + n > size_t(dropAfter))
                n = size_t(dropAfter) > pos ? size_t(dropAfter) - pos : 0;
            if (n == 0)
                return ended(false); // the scripted break: the connection closes here
            if (!src->read(uint64_t(first) + pos, buf.data(), n))
                return ended(false);
            if (pace.limits()) {
                sleepUntil(pace.due(int64_t(pos - offset + n)));
                if (_stop)
                    return ended(false);
            }
            if (extra > 0 && pos + n == size_t(length)) {
                // Past the file's end, where no length says where it ends,
                // in the same write as its last bytes: a client that reads
                // what came finds them with the file's end.
                std::vector<char> more(buf.begin(), buf.begin() + std::ptrdiff_t(n));
                more.insert(more.end(), size_t(extra), 'x');
                if (!sink.write(more.data(), more.size()))
                    return ended(false);
            } else if (!sink.write(buf.data(), n)) {
                return ended(false);
            }
            _downloadBytesWritten += int64_t(n);
            pos += n;
        }
        if (!unasked.empty()) {
            // The honest answer is whole on the wire; after a pause, one
            // nobody asked for follows on the same connection, before the
            // server reads the next request.
            if (unaskedAfterMs > 0)
                sleepMs(unaskedAfterMs);
            if (fd >= 0)
                ::send(fd, unasked.data(), unasked.size(), MSG_NOSIGNAL);
        }
        return ended(true);
    };
    if (noLength) {
        res.set_header("Connection", "close");
        auto sent = std::make_shared<bool>(false);
        res.set_content_provider(type, [pump, sent](size_t offset, httplib::DataSink& sink) {
            if (*sent)
                return false;
            *sent = true;
            // The close is the body's end: the HTTP server would keep a
            // keep-alive connection open after done(), so the provider ends
            // the connection itself once everything went out.
            pump(offset, sink);
            return false;
        });
    } else {
        res.set_content_provider(
            size_t(length), type,
            [pump, length](size_t offset, size_t, httplib::DataSink& sink) { return pump(offset, sink); });
    }
}

std::string Service::freeNameInFolder(int64_t folder, const std::string& name)
{
    auto taken = [&](const std::string& n) {
        Stmt s(_db, "SELECT 1 FROM links WHERE folder = ? AND name = ?");
        s.bind(1, folder).bind(2, n);
        return s.step();
    };
    if (!taken(name))
        return name;
    // The suffix stays at the end: "a.tar" becomes "a (2).tar"; a name
    // that only starts with a dot has no suffix.
    const size_t dot = name.rfind('.');
    const bool hasSuffix = dot != std::string::npos && dot > 0;
    const std::string stem = hasSuffix ? name.substr(0, dot) : name;
    const std::string suffix = hasSuffix ? name.substr(dot) : std::string();
    for (int i = 2;; ++i) {
        std::string candidate = stem + " (" + std::to_string(i) + ")" + suffix;
        if (!taken(candidate))
            return candidate;
    }
}

void Service::waitForClientClose(const httplib::Request& req)
{
    for (int i = 0; i < 6000 && !_stop; ++i) {
        const int fd = http::connectionSocket(req);
        if (fd < 0)
            return;
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
            return;
    }
}

void Service::handleResumeCheck(const httplib::Request& req, httplib::Response& res)
{
    std::string key = req.get_param_value("key");
    std::unique_lock<std::mutex> lock(_mutex);
    // A POST of this key still being read (its client was killed and started
    // again) decides how much is stored: the answer waits for it.
    waitForUploadKey(lock, key);
    // Faults may name the upload's file ("resume:NAME").
    std::string uploadName;
    {
        Stmt n(_db, "SELECT name FROM uploads WHERE key = ?");
        n.bind(1, key);
        if (n.step())
            uploadName = n.text(0);
    }
    auto faults = takeFaults("resume");
    if (!uploadName.empty())
        for (auto& f : takeFaults("resume:" + uploadName))
            faults.push_back(f);
    std::string argsJson = "{\"key\":" + util::jsonString(key.empty() ? "" : "<redacted>") +
                           ",\"host\":" + util::jsonString(req.get_header_value("Host")) + "}";
    std::map<std::string, std::string> attrs;
    for (const auto& f : faults) {
        if (f.mode == "delay") {
            lock.unlock();
            sleepMs(util::toInt64Or(f.value, 0));
            lock.lock();
        } else if (f.mode == "drop") {
            logCall("resume", "check", 0, false, argsJson, "fault:drop", 0);
            http::dropConnection(req);
            res.status = 500;
            return;
        } else if (f.mode == "http500") {
            logCall("resume", "check", 0, false, argsJson, "fault:http500", 500);
            res.status = 500;
            res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
            return;
        } else if (f.mode == "http404") {
            logCall("resume", "check", 0, false, argsJson, "fault:http404", 404);
            res.status = 404;
            res.set_content("<html><body>Not Found</body></html>", "text/html");
            return;
        } else if (f.mode == "notxml") {
            logCall("resume", "check", 0, false, argsJson, "fault:notxml", 200);
            res.set_content("OK", "text/plain");
            return;
        } else if (f.mode == "res") {
            attrs["res"] = f.value;
            if (!f.message.empty())
                attrs["errorMessage"] = f.message;
        }
    }
    int64_t account = 0;
    if (attrs.empty()) {
        Stmt s(_db, "SELECT size, name, account, done_link FROM uploads WHERE key = ?");
        s.bind(1, key);
        if (s.step()) {
            account = s.i64(2);
            attrs["res"] = "1";
            const int64_t size = s.i64(0);
            attrs["file_size"] = std::to_string(s.i64(3) > 0 ? size : storedUploadBytes(key, size));
            attrs["skipThumbnails"] = isImageName(s.text(1)) ? "false" : "true";
        } else {
            attrs["res"] = "3";
            attrs["errorMessage"] = "Unknown upload key";
        }
    }
    logCall("resume", "check", account, false, argsJson, attrs["res"], 200);
    res.set_content(respXml(attrs), "text/xml; charset=utf-8");
}

void Service::handleUpload(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader)
{
    const std::string boundary = upload::boundaryOf(http::contentType(req));
    // What cannot be parsed at all is refused before reading the body.
    auto refuse = [&](const std::string& message) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            logCall("upload", "file", 0, false, "{}", "5", 200);
        }
        http::answerAndClose(req, res, 200, respXml({{"res", "5"}, {"errorMessage", message}}),
                             "text/xml; charset=utf-8");
    };
    if (boundary.empty()) {
        refuse("Missing multipart boundary");
        return;
    }
    // The file's share of the body is judged by the declared length, and a
    // compressed body could unpack to any size: only plain bodies are taken.
    const std::string coding = util::lower(util::trim(req.get_header_value("Content-Encoding")));
    if (!coding.empty() && coding != "identity") {
        refuse("Compressed upload bodies are not accepted");
        return;
    }
    const int64_t contentLength = http::declaredLength(req);
    std::vector<Fault> faults;
    // Faults may name the file of the upload ("upload:NAME", the name the
    // token was asked for): taken here when the upload address tells the
    // upload, else as soon as the body's head names its key.
    std::string namedTarget;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        faults = takeFaults("upload");
        std::string name = req.get_param_value("fileName");
        if (req.has_param("key")) {
            Stmt n(_db, "SELECT name FROM uploads WHERE key = ?");
            n.bind(1, req.get_param_value("key"));
            if (n.step())
                name = n.text(0);
        }
        if (!name.empty()) {
            namedTarget = "upload:" + name;
            for (auto& f : takeFaults(namedTarget))
                faults.push_back(f);
        }
    }
    int64_t cutAfter = -1, stallAfter = -1, throttle = 0, wrongFolder = INT64_MIN, pendingDelay = 0;
    // A scripted hold: after that many body bytes, or once the whole body is
    // read (holdAtEnd), until the faults of its target are cleared.
    int64_t holdAfter = -1;
    bool holdAtEnd = false;
    Fault holdFault;
    std::string answerMode, forcedRes, forcedMessage;
    auto applyFault = [&](const Fault& f) {
        if (f.mode == "hold") {
            holdAfter = util::toInt64Or(f.value, -1);
            holdAtEnd = f.value.empty();
            holdFault = f;
        } else if (f.mode == "delay")
            pendingDelay += util::toInt64Or(f.value, 0);
        else if (f.mode == "cut")
            cutAfter = util::toInt64Or(f.value, 0);
        else if (f.mode == "stall")
            stallAfter = util::toInt64Or(f.value, contentLength > 0 ? contentLength / 2 : 0);
        else if (f.mode == "throttle")
            throttle = util::toInt64Or(f.value, 0);
        else if (f.mode == "wrongfolder")
            wrongFolder = util::toInt64Or(f.value, 999999);
        else if (f.mode == "res") {
            forcedRes = f.value;
            forcedMessage = f.message;
        } else
            answerMode = f.mode; // http500, notxml, drop
    };
    for (const auto& f : faults)
        applyFault(f);
    if (pendingDelay > 0) {
        sleepMs(pendingDelay);
        pendingDelay = 0;
    }

    upload::Parser parser(boundary, contentLength);
    struct Session
    {
        std::string key, stamp, name;
        int64_t account = 0, folder = 0, clientFolder = 0, size = 0, offset = 0, doneLink = 0;
    } session;
    int fd = -1;
    std::string failRes, failMessage;
    int64_t total = 0;
    bool cutHit = false;
    // Set when a stalled POST has recorded what it stored and let its key go.
    bool released = false;
    // The key this POST holds, let go when the handler ends (after the
    // final lock below is released, with the part file closed and its size
    // recorded).
    struct KeyHold
    {
        Service* service = nullptr;
        std::string key;
        ~KeyHold()
        {
            if (key.empty())
                return;
            std::lock_guard<std::mutex> lock(service->_mutex);
            service->_uploadKeys.erase(key);
            service->_uploadKeyFree.notify_all();
        }
    } hold;
    hold.service = this;

    auto startFile = [&]() {
        const auto& fl = parser.fields;
        auto field = [&](const char* n) {
            auto it = fl.find(n);
            return it == fl.end() ? std::string() : it->second;
        };
        std::unique_lock<std::mutex> lock(_mutex);
        // Another POST of the key still running (the client was killed in
        // the middle of it): this one waits for it to end, then reads the
        // state it left.
        if (!waitForUploadKey(lock, field("key"))) {
            failRes = "2";
            failMessage = "Another upload of this key is running";
            return;
        }
        Stmt s(_db, "SELECT key, stamp, name, account, folder, size, done_link FROM uploads WHERE key = ?");
        s.bind(1, field("key"));
        if (!s.step()) {
            failRes = "3";
            failMessage = "Unknown upload key";
            return;
        }
        session.key = s.text(0);
        hold.key = session.key;
        _uploadKeys.insert(session.key);
        session.stamp = s.text(1);
        session.name = s.text(2);
        if (namedTarget.empty()) {
            namedTarget = "upload:" + session.name;
            for (const auto& f : takeFaults(namedTarget))
                applyFault(f);
        }
        session.account = s.i64(3);
        session.folder = s.i64(4);
        session.size = s.i64(5);
        session.doneLink = s.i64(6);
        auto f = folder(session.folder);
        session.clientFolder = f ? clientFolderId(*f) : -1;
        if (field("time") != session.stamp) {
            failRes = "3";
            failMessage = "The upload stamp does not match the key";
            return;
        }
        if (util::toInt64Or(field("vantor_id"), -1) != session.account ||
            util::toInt64Or(field("folder_id"), -2) != session.clientFolder) {
            failRes = "6";
            failMessage = "The account or folder does not match the upload key";
            return;
        }
        session.offset = fl.count("resume_from") ? util::toInt64Or(field("resume_from"), -1) : 0;
        if (session.offset != 0 && session.offset != session.size) {
            failRes = "4";
            failMessage = "The resume offset does not match the stored size " + std::to_string(session.size);
            return;
        }
        if (session.doneLink > 0) {
            // The file is complete: a resume from its end (the answer was lost)
            // gets the same answer again; anything else is a reused key.
            if (session.offset != session.size) {
                failRes = "3";
                failMessage = "The upload key was already used";
            }
            return;
        }
        fd = ::open(uploadPath(session.key).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, off_t(session.offset)) != 0 ||
            lseek(fd, off_t(session.offset), SEEK_SET) < 0) {
            failRes = "2";
            failMessage = "Cannot store the upload";
            return;
        }
    };
    // Whether the descriptor still names the key's part file (and not a
    // file it was renamed to): nothing is ever written through it otherwise.
    auto stillThePart = [&](int descriptor) {
        struct stat held, named;
        return descriptor >= 0 && ::fstat(descriptor, &held) == 0 &&
               ::stat(uploadPath(session.key).c_str(), &named) == 0 && held.st_ino == named.st_ino &&
               held.st_dev == named.st_dev;
    };
    auto writeFile = [&](const char* d, size_t n) {
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(fd, d + done, n - done);
            if (w <= 0)
                return false;
            done += size_t(w);
        }
        return true;
    };
    auto feed = [&](const char* d, size_t n) -> bool {
        if (parser.phase == upload::Parser::Head) {
            std::string leftover;
            auto r = parser.feedHead(d, n, leftover);
            if (r == upload::Parser::Bad) {
                failRes = "5";
                failMessage = "Malformed upload body: " + parser.error;
                parser.phase = upload::Parser::Discard;
            } else if (r == upload::Parser::Done) {
                startFile();
                parser.phase =
                    failRes.empty() && session.doneLink == 0 ? upload::Parser::File : upload::Parser::Discard;
                if (parser.phase == upload::Parser::File && !leftover.empty() &&
                    !parser.feedFile(leftover.data(), leftover.size(), writeFile)) {
                    failRes = "5";
                    failMessage = "Malformed upload body: " + parser.error;
                    parser.phase = upload::Parser::Discard;
                }
            }
            return true;
        }
        if (parser.phase == upload::Parser::File && !parser.feedFile(d, n, writeFile)) {
            failRes = "5";
            failMessage = "Malformed upload body: " +
                          (parser.error.empty() ? std::string("write error") : parser.error);
            parser.phase = upload::Parser::Discard;
        }
        return true;
    };
    bool stallHit = false;
    // The throttle counts from the first read of the body on.
    Throttle pace(throttle);
    int64_t paceFrom = 0;
    auto take = [&](const char* d, size_t n) -> bool {
        if (stallAfter >= 0 && total + int64_t(n) > stallAfter) {
            // The scripted stall: what came up to the mark is taken, then
            // nothing more is read while the connection stays open, until
            // the client gives up (or the stand-in stops).
            size_t keep = size_t(std::max<int64_t>(0, stallAfter - total));
            total += int64_t(keep);
            _uploadBytesRead += int64_t(keep);
            if (keep)
                feed(d, keep);
            stallHit = true;
            // Nothing more is written by this POST: what it stored is
            // recorded and its key let go now, so that the client's retry
            // (whose old connection may linger for minutes behind a closed
            // window) need not wait for it.
            if (parser.phase == upload::Parser::File && !hold.key.empty()) {
                std::lock_guard<std::mutex> lock(_mutex);
                Stmt u(_db, "UPDATE uploads SET size = ? WHERE key = ?");
                u.bind(1, session.offset + parser.written).bind(2, session.key).run();
                ::close(fd);
                fd = -1;
                released = true;
                _uploadKeys.erase(hold.key);
                hold.key.clear();
                _uploadKeyFree.notify_all();
            }
            waitForClientClose(req);
            return false;
        }
        if (cutAfter >= 0 && total + int64_t(n) > cutAfter) {
            size_t keep = size_t(std::max<int64_t>(0, cutAfter - total));
            total += int64_t(keep);
            _uploadBytesRead += int64_t(keep);
            if (keep)
                feed(d, keep);
            cutHit = true;
            return false;
        }
        total += int64_t(n);
        _uploadBytesRead += int64_t(n);
        feed(d, n);
        if (pendingDelay > 0) {
            sleepMs(pendingDelay);
            pendingDelay = 0;
        }
        // Nothing more is read before the bytes so far are due. A throttle
        // of the file's name, known once the body's head is read, counts
        // from there.
        if (throttle != pace.rate()) {
            pace = Throttle(throttle);
            paceFrom = total - int64_t(n);
        }
        if (pace.limits())
            sleepUntil(pace.due(total - paceFrom));
        return !_stop;
    };
    // The held POST keeps its key, and reads nothing more meanwhile: what
    // its client sent stays on its way, also when the client has gone.
    bool held = false;
    bool complete = reader([&](const char* d, size_t n) {
        if (held || holdAfter < 0 || total + int64_t(n) <= holdAfter)
            return take(d, n);
        const size_t first = size_t(std::max<int64_t>(0, holdAfter - total));
        if (first > 0 && !take(d, first))
            return false;
        held = true;
        holdUntilCleared(holdFault);
        return !_stop && take(d + first, n - first);
    });
    if (holdAtEnd && complete && !cutHit && !stallHit)
        holdUntilCleared(holdFault);
    complete = complete && !cutHit && !stallHit;
    if (parser.phase == upload::Parser::Head && failRes.empty() && complete) {
        failRes = "5";
        failMessage = "Malformed upload body: no file part";
    }

    std::map<std::string, std::string> attrs;
    std::string argsJson;
    std::lock_guard<std::mutex> lock(_mutex);
    if (parser.phase == upload::Parser::File && !released) {
        // A broken connection leaves what arrived of the file, no more than
        // the file's share of the announced length.
        if (!complete || !parser.closedProperly()) {
            int64_t keep = parser.written;
            if (!complete) {
                int64_t expected = parser.expectedFileLength();
                int64_t want = expected >= 0 ? std::min(parser.received, expected) : parser.written;
                if (want > keep && int64_t(parser.tail.size()) >= want - keep &&
                    writeFile(parser.tail.data(), size_t(want - keep)))
                    keep = want;
            }
            if (complete) {
                failRes = "5";
                failMessage = "Malformed upload body: the closing delimiter is missing";
                keep = 0;
            }
            if (!stillThePart(fd) || ftruncate(fd, off_t(session.offset + keep)) != 0)
                keep = 0;
            Stmt u(_db, "UPDATE uploads SET size = ? WHERE key = ?");
            u.bind(1, session.offset + keep).bind(2, session.key).run();
        } else if (!forcedRes.empty() || !answerMode.empty()) {
            // A scripted refusal keeps nothing of this attempt.
            if (stillThePart(fd) && ftruncate(fd, off_t(session.offset)) != 0) {
            }
        } else {
            int64_t size = session.offset + parser.written;
            std::string name = parser.fileName.empty() ? session.name : parser.fileName;
            int64_t realId = createBlob(size, "file", "");
            std::string blob = "blobs/" + std::to_string(realId);
            ::close(fd);
            fd = -1;
            if (rename(uploadPath(session.key).c_str(), (_dataDir + "/" + blob).c_str()) != 0) {
                failRes = "2";
                failMessage = "Cannot store the upload";
            } else {
                Stmt bs(_db, "UPDATE blobs SET source = ? WHERE real_id = ?");
                bs.bind(1, blob).bind(2, realId).run();
                name = freeNameInFolder(session.folder, name);
                int64_t linkId = createLink(realId, session.folder, name, "");
                Stmt u(_db, "UPDATE uploads SET size = ?, done_link = ? WHERE key = ?");
                u.bind(1, size).bind(2, linkId).bind(3, session.key).run();
                attrs["res"] = "1";
                attrs["folderid"] =
                    std::to_string(wrongFolder != INT64_MIN ? wrongFolder : session.clientFolder);
                attrs["fileid"] = std::to_string(linkId);
                attrs["filename"] = name;
            }
        }
    }
    if (session.doneLink > 0 && failRes.empty() && complete) {
        if (auto l = link(session.doneLink)) {
            auto f = folder(l->folder);
            attrs["res"] = "1";
            attrs["folderid"] = std::to_string(f ? clientFolderId(*f) : session.clientFolder);
            attrs["fileid"] = std::to_string(l->id);
            attrs["filename"] = l->name;
        } else {
            failRes = "3";
            failMessage = "The uploaded file no longer exists";
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (!failRes.empty()) {
        attrs.clear();
        attrs["res"] = failRes;
        attrs["errorMessage"] = failMessage;
    }
    if (!forcedRes.empty()) {
        attrs.clear();
        attrs["res"] = forcedRes;
        if (!forcedMessage.empty())
            attrs["errorMessage"] = forcedMessage;
    }
    argsJson = "{\"fields\":{";
    bool first = true;
    for (const auto& [k, v] : parser.fields) {
        argsJson +=
            (first ? "" : ",") + util::jsonString(k) + ":" + util::jsonString(k == "key" ? "<redacted>" : v);
        first = false;
    }
    argsJson += "},\"fileName\":" + util::jsonString(parser.fileName) +
                ",\"bytes\":" + std::to_string(total) + ",\"fileBytes\":" + std::to_string(parser.written) +
                ",\"complete\":" + (complete ? "true" : "false") +
                ",\"version\":" + util::jsonString(req.version) +
                ",\"host\":" + util::jsonString(req.get_header_value("Host")) + "}";
    if (cutHit || answerMode == "drop" || !complete) {
        logCall("upload", "file", session.account, false, argsJson,
                cutHit     ? "fault:cut"
                : stallHit ? "fault:stall"
                           : "broken",
                0);
        http::dropConnection(req);
        res.status = 500;
        return;
    }
    // The answer ends the connection.
    if (answerMode == "http500") {
        logCall("upload", "file", session.account, false, argsJson, "fault:http500", 500);
        http::answerAndClose(req, res, 500, "<html><body>Internal Server Error</body></html>", "text/html");
        return;
    }
    if (answerMode == "notxml") {
        logCall("upload", "file", session.account, false, argsJson, "fault:notxml", 200);
        http::answerAndClose(req, res, 200, "OK", "text/plain");
        return;
    }
    logCall("upload", "file", session.account, false, argsJson, attrs["res"], 200);
    http::answerAndClose(req, res, 200, respXml(attrs), "text/xml; charset=utf-8");
}

bool Service::waitForUploadKey(std::unique_lock<std::mutex>& lock, const std::string& key)
{
    // The old POST ends as soon as the connection of its dead client does;
    // a minute covers any read time-out of the server. Meanwhile the
    // request counts among the key's waiters (the control's "uploads").
    if (_uploadKeys.count(key) == 0)
        return !_stop;
    ++_uploadKeyWaiters[key];
    const bool free = _uploadKeyFree.wait_for(lock, std::chrono::seconds(60), [&] {
        return _stop || _uploadKeys.count(key) == 0;
    }) && !_stop;
    if (--_uploadKeyWaiters[key] <= 0)
        _uploadKeyWaiters.erase(key);
    return free;
}

int64_t Service::storedUploadBytes(const std::string& key, int64_t recorded) const
{
    struct stat st;
    if (::stat(uploadPath(key).c_str(), &st) != 0)
        return 0;
    return std::min<int64_t>(recorded, int64_t(st.st_size));
}
