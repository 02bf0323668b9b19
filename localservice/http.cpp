/*
 * Helpers around a cpp-httplib server. Framing checks refuse requests whose body end cannot be
 * known, and answerAndClose sends a fixed answer and then ends the connection. Multipart bodies
 * get their Content-Type hidden under a header name no request can carry. Requests carry only port
 * numbers, so the socket is found by scanning the process's open descriptors. WorkerPool runs
 * queued jobs on ready threads plus extra ones started under load.
 */
#include "http.h"
#include "util.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace http {

namespace {

// Longest wait for more of a refused request, and the most bytes dropped,
// before an answered connection is closed.
constexpr int kLingerQuietMs = 1000;
constexpr int kLingerMostMs = 5000;
constexpr size_t kLingerMostBytes = 64u << 20;

// How long a worker beyond the ready ones waits for work before it ends.
constexpr auto kExtraWorkerIdle = std::chrono::seconds(30);

int findSocket(int remotePort, int localPort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    // Each entry of /proc/self/fd names an open descriptor. The standard streams are skipped, and
    // only an IPv4 socket whose remote and local ports both match is taken; otherwise the result
    // is -1.
    while (dirent* e = readdir(dir)) {
        int fd = atoi(e->d_name);
        if (fd <= 2)
            continue;
        sockaddr_in peer{}, local{};
        socklen_t pl = sizeof peer, ll = sizeof local;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 || peer.sin_family != AF_INET)
            continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0)
            continue;
        if (ntohs(peer.sin_port) == remotePort && ntohs(local.sin_port) == localPort) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Ends the answer, drops what the client still sends for a short while, then
// makes the server's next read see the end of the connection.
void lingerAndClose(int fd)
{
    if (fd < 0)
        return;
    // Closing with unread input can reset the connection and lose the answer. So the write side is
    // shut first and input is drained: at most 5 s in all, 1 s without data, or 64 MiB.
    shutdown(fd, SHUT_WR);
    const auto start = std::chrono::steady_clock::now();
    size_t dropped = 0;
    char buf[16384];
    while (dropped < kLingerMostBytes) {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (spent >= kLingerMostMs)
            break;
        pollfd p{fd, POLLIN, 0};
        // The wait is the smaller of the quiet limit and the time left; after 4500 ms it is 500
        // ms.
        if (poll(&p, 1, int(std::min<int64_t>(kLingerQuietMs, kLingerMostMs - spent))) <= 0)
            break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        dropped += size_t(n);
    }
    shutdown(fd, SHUT_RD);
}

// A header name no request can carry (names end at the first colon).
const char* const kHiddenType = "vantor:original-content-type";

bool allDigits(const std::string& s)
{
    // Eighteen digits always fit in an int64, so the later conversion cannot overflow.
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string errorPage(int status, const std::string& text)
{
    return "<html><body>" + std::to_string(status) + " " + text + "</body></html>";
}

} // namespace

BodyResult readBody(const httplib::ContentReader& reader, size_t limit, std::string& out)
{
    bool tooLarge = false;
    bool ok = reader([&](const char* data, size_t n) {
        if (out.size() + n > limit) {
            tooLarge = true;
            return false;
        }
        out.append(data, n);
        return true;
    });
    if (tooLarge)
        return BodyResult::TooLarge;
    return ok ? BodyResult::Complete : BodyResult::Broken;
}

int64_t declaredLength(const httplib::Request& req)
{
    if (!req.has_header("Content-Length"))
        return -1;
    return util::toInt64Or(util::trim(req.get_header_value("Content-Length")), -1);
}

bool checkFraming(const httplib::Request& req, httplib::Response& res)
{
    static const char* const known[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    bool methodKnown = false;
    for (const char* m : known)
        methodKnown = methodKnown || req.method == m;
    if (!methodKnown) {
        answerAndClose(req, res, 405, errorPage(405, "Method Not Allowed"), "text/html");
        return false;
    }
    // Every Content-Length must be a plain number, and all of them the same:
    // anything else leaves the body's end unknown.
    const size_t lengths = req.get_header_value_count("Content-Length");
    for (size_t i = 0; i < lengths; ++i) {
        const std::string v = util::trim(req.get_header_value("Content-Length", i));
        // Each copy is compared with the first after trimming, so "10" and " 10 " agree but "10"
        // and "010" do not.
        if (!allDigits(v) || (i > 0 && v != util::trim(req.get_header_value("Content-Length", 0)))) {
            answerAndClose(req, res, 400, errorPage(400, "Bad Content-Length"), "text/html");
            return false;
        }
    }
    const bool hasCoding = req.has_header("Transfer-Encoding");
    // Only exactly "chunked" passes; a list such as "gzip, chunked" gets 501.
    if (hasCoding && util::lower(util::trim(req.get_header_value("Transfer-Encoding"))) != "chunked") {
        answerAndClose(req, res, 501, errorPage(501, "Unsupported Transfer-Encoding"), "text/html");
        return false;
    }
    // An HTTP/1.1 body without a length would be read until the client gives
    // up; HTTP/1.0 bodies may end with the connection.
    const bool wantsBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (wantsBody && lengths == 0 && !hasCoding && req.version != "HTTP/1.0") {
        answerAndClose(req, res, 411, errorPage(411, "Length Required"), "text/html");
        return false;
    }
    return true;
}

void answerAndClose(const httplib::Request& req, httplib::Response& res, int status, std::string body,
                    const std::string& contentType)
{
    if (body.empty())
        body = std::to_string(status) + "\n";
    res.status = status;
    res.body.clear();
    res.set_header("Connection", "close");
    // The provider runs after this function returns, so it holds the text through a shared pointer
    // and captures the ports by value.
    auto text = std::make_shared<std::string>(std::move(body));
    const int remotePort = req.remote_port, localPort = req.local_port;
    res.set_content_provider(
        text->size(), contentType,
        [text, remotePort, localPort](size_t offset, size_t length, httplib::DataSink& sink) {
            if (!sink.write(text->data() + offset, length))
                return false;
            // Once the whole body is written, the connection is drained and shut down from here.
            lingerAndClose(findSocket(remotePort, localPort));
            return true;
        });
}

void hideFormDataType(httplib::Request& req)
{
    const std::string type = req.get_header_value("Content-Type");
    // Nineteen is the length of "multipart/form-data", so this is a case-insensitive prefix match
    // that also accepts parameters such as a boundary.
    if (util::lower(util::trim(type)).compare(0, 19, "multipart/form-data") != 0)
        return;
    // The original value is kept under kHiddenType, which contentType() reads first; other code
    // sees a plain byte-stream type.
    req.headers.erase("Content-Type");
    req.headers.emplace(kHiddenType, type);
    req.headers.emplace("Content-Type", "application/octet-stream");
}

std::string contentType(const httplib::Request& req)
{
    return req.has_header(kHiddenType) ? req.get_header_value(kHiddenType)
                                       : req.get_header_value("Content-Type");
}

void refuseOtherBodies(httplib::Server& server)
{
    // The body is never read here; lingerAndClose drops it after the 404 is sent.
    auto refuse = [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
        answerAndClose(req, res, 404, errorPage(404, "Not Found"), "text/html");
    };
    server.Post(".*", refuse);
    server.Put(".*", refuse);
    server.Patch(".*", refuse);
    server.Delete(".*", refuse);
}

int connectionSocket(const httplib::Request& req)
{
    return findSocket(req.remote_port, req.local_port);
}

void dropConnection(const httplib::Request& req)
{
    int fd = connectionSocket(req);
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

bool peerClosed(int fd)
{
    if (fd < 0)
        return true;
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN | POLLRDHUP;
    // A zero timeout makes this a check, not a wait; no event means the peer is still connected.
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
        return true;
    char c;
    // A readable socket whose peek returns zero bytes has been closed in an orderly way. Pending
    // data means the peer is still open.
    return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool Server::deepenBacklog()
{
    // Listening again on a listening socket only changes its backlog.
    const int fd = svr_sock_;
    // False when no socket is listening yet.
    return fd >= 0 && ::listen(fd, kBacklog) == 0;
}

WorkerPool::WorkerPool(size_t ready, size_t most) : _ready(ready), _most(std::max(ready, most))
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (size_t i = 0; i < _ready; ++i) {
        // Threads are counted under the lock before they start, so shutdown() waits for them too.
        ++_threads;
        std::thread([this] { run(false); }).detach();
    }
}

void WorkerPool::enqueue(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _jobs.push_back(std::move(fn));
    // A thread is added when queued jobs outnumber waiting workers and the cap allows it. With
    // ready 2, most 8 and both busy, each enqueue starts one more thread until there are 8.
    if (_idle < _jobs.size() && _threads < _most) {
        ++_threads;
        std::thread([this] { run(true); }).detach();
    }
    _wake.notify_one();
}

void WorkerPool::shutdown()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _shutdown = true;
    _wake.notify_all();
    _ended.wait(lock, [this] { return _threads == 0; });
}

void WorkerPool::run(bool extra)
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (true) {
        ++_idle;
        bool woken = true;
        if (extra)
            woken = _wake.wait_for(lock, kExtraWorkerIdle, [this] { return !_jobs.empty() || _shutdown; });
        else
            _wake.wait(lock, [this] { return !_jobs.empty() || _shutdown; });
        --_idle;
        // Remaining jobs still run after shutdown. A worker leaves only when the queue is empty
        // and either shutdown is set or an extra worker's 30 s wait ran out.
        if (_jobs.empty() && (_shutdown || !woken))
            break;
        std::function<void()> fn = std::move(_jobs.front());
        _jobs.pop_front();
        // The lock is released while the job runs, so other workers and enqueue are not blocked.
        lock.unlock();
        fn();
        lock.lock();
    }
    // The last worker to end wakes shutdown().
    if (--_threads == 0)
        _ended.notify_all();
}

} // namespace http
