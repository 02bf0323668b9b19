// The package repository: files of --repository DIR under /updates/ and
// /repo/dists/, 404 for what is missing, with scripted faults of the target
// "repo" (every repository file) or "repo:NAME" (files of that name):
//   redirect V    302 to V + the path below the prefix (V relative or absolute)
//   redirects N   a chain of N 302 answers before the file
//   status N      answers N
//   stall [B]     sends B bytes (default half) and then nothing, connection kept
//   drop [B]      sends B bytes (default half) and closes
//   nolength      no Content-Length; the end is the close
//   oversize [B]  no Content-Length; B bytes more than the file (default: no end)
#include "http.h"
#include "service.h"
#include "util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

bool safeRelative(const std::string& rel)
{
    if (rel.empty() || rel[0] == '/')
        return false;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        const std::string seg = rel.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

void Service::handleRepository(const httplib::Request& req, httplib::Response& res, const std::string& prefix)
{
    const std::string rel = req.path.substr(prefix.size());
    const std::string name = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
    const std::string argsJson = "{\"path\":" + util::jsonString(req.path) + "}";
    std::vector<Fault> faults;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        faults = takeFaults("repo");
        for (Fault& f : takeFaults("repo:" + name))
            faults.push_back(f);
    }
    auto answer = [&](int status, const std::string& what) {
        std::lock_guard<std::mutex> lock(_mutex);
        logCall("repo", name, 0, false, argsJson, what, status);
    };

    std::string stall, drop, oversize;
    bool noLength = false, stalls = false, drops = false, over = false;
    for (const Fault& f : faults) {
        if (f.mode == "redirect") {
            res.status = 302;
            res.set_header("Location", f.value + "/" + rel);
            res.set_content("", "text/html");
            answer(302, "fault:redirect");
            return;
        }
        if (f.mode == "redirects") {
            const int64_t hops = util::toInt64Or(f.value, 1);
            const int64_t done = util::toInt64Or(req.get_param_value("hop"), 0);
            if (done < hops) {
                res.status = 302;
                res.set_header("Location", req.path + "?hop=" + std::to_string(done + 1));
                res.set_content("", "text/html");
                answer(302, "fault:redirects");
                return;
            }
        } else if (f.mode == "status") {
            res.status = int(util::toInt64Or(f.value, 500));
            res.set_content("error\n", "text/plain");
            answer(res.status, "fault:status");
            return;
        } else if (f.mode == "stall") {
            stalls = true;
            stall = f.value;
        } else if (f.mode == "drop") {
            drops = true;
            drop = f.value;
        } else if (f.mode == "nolength") {
            noLength = true;
        } else if (f.mode == "oversize") {
            over = true;
            oversize = f.value;
        }
    }

    struct stat st;
    const std::string path = _repositoryDir + "/" + rel;
    if (_repositoryDir.empty() || !safeRelative(rel) || stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        answer(404, "404");
        return;
    }
    auto fd = std::make_shared<int>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (*fd < 0) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        answer(404, "404");
        return;
    }
    const int64_t size = st.st_size;
    const int64_t cut = stalls  ? util::toInt64Or(stall, size / 2)
                        : drops ? util::toInt64Or(drop, size / 2)
                                : -1;
    const int64_t extra = over ? util::toInt64Or(oversize, -1) : 0; // -1: no end
    answer(200, faults.empty() ? "200" : "fault");
    res.status = 200;

    auto pump = [this, fd, size, cut, stalls, extra](size_t offset, httplib::DataSink& sink) {
        std::vector<char> buf(64 * 1024);
        int64_t pos = int64_t(offset);
        const int64_t end = extra < 0 ? INT64_MAX : size + extra;
        while (pos < end) {
            if (_stop)
                return false;
            if (cut >= 0 && pos >= cut) {
                if (stalls) {
                    for (int i = 0; i < 600 && !_stop; ++i)
                        sleepMs(100);
                }
                return false;
            }
            int64_t n = std::min<int64_t>(int64_t(buf.size()), end - pos);
            if (cut >= 0)
                n = std::min(n, cut - pos);
            if (pos < size) {
                n = std::min(n, size - pos);
                const ssize_t got = pread(*fd, buf.data(), size_t(n), pos);
                if (got <= 0)
                    return false;
                n = got;
            } else {
                std::fill(buf.begin(), buf.begin() + n, 'x');
            }
            if (!sink.write(buf.data(), size_t(n)))
                return false;
            pos += n;
        }
        return true;
    };
    auto closer = [fd](bool) { ::close(*fd); };
    if (noLength || over) {
        res.set_header("Connection", "close");
        // Once everything went out the connection closes: that is the end of a
        // body without length.
        const httplib::Request* request = &req; // alive while the answer is written
        res.set_content_provider(
            "application/octet-stream",
            [pump, request](size_t offset, httplib::DataSink& sink) {
                if (pump(offset, sink))
                    http::dropConnection(*request);
                return false;
            },
            closer);
    } else {
        res.set_content_provider(
            size_t(size), "application/octet-stream",
            [pump, size](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset >= size_t(size))
                    return true;
                return pump(offset, sink);
            },
            closer);
    }
}
