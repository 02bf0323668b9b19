#pragma once

// HTTP plumbing shared by every endpoint of the stand-in: workers that keep
// answering while slow clients hang, request framing checked before any
// handler runs, bounded body reading and answers that close the connection.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace http {

// Bodies that are read whole (SOAP envelopes, control forms) are bounded
// after decompression: a small compressed body must not grow without end.
constexpr size_t kMaxSoapBody = 16u << 20;
constexpr size_t kMaxFormBody = 64u << 10;

enum class BodyResult { Complete, TooLarge, Broken };

// Reads the (decompressed) body into `out`, stopping as soon as it passes `limit`.
BodyResult readBody(const httplib::ContentReader& reader, size_t limit, std::string& out);

// The declared Content-Length, -1 when there is none.
int64_t declaredLength(const httplib::Request& req);

// Checks what every request must get right before it is routed: its
// Content-Length, its transfer coding and, for a body, a length at all.
// Answers a bad request at once (and closes) and returns false.
bool checkFraming(const httplib::Request& req, httplib::Response& res);

// The HTTP server would parse a multipart/form-data body itself (and refuse
// one it does not like before a handler could answer); the type is moved aside
// so that handlers read such a body as any other. contentType() gives the
// request's own Content-Type either way.
void hideFormDataType(httplib::Request& req);
std::string contentType(const httplib::Request& req);

// Routes every body-carrying request that no other route took to an answer
// given at once, without reading its body. Register after all other routes.
void refuseOtherBodies(httplib::Server& server);

// Answers with this status and body and closes the connection afterwards.
// What the client still sends of its request is read and dropped for a short
// while first, so that it sees the answer rather than a reset.
void answerAndClose(const httplib::Request& req, httplib::Response& res, int status, std::string body,
                    const std::string& contentType);

// The socket of the connection a request came in on, -1 when it is gone.
int connectionSocket(const httplib::Request& req);

// Closes the client's TCP connection under a running handler, so that the
// client sees the connection end without any answer.
void dropConnection(const httplib::Request& req);

// Whether the client has closed (or broken) the connection of this socket;
// true for -1. Reads nothing of what the client may still send.
bool peerClosed(int fd);

// The HTTP server, whose queue of connections waiting to be accepted is
// deepened after binding: the library's own holds five, and a burst of
// connections beyond that waits a second for the client's retry.
class Server : public httplib::Server
{
public:
    static constexpr int kBacklog = 1024;
    bool deepenBacklog();
};

// Runs each connection on a worker of its own. `ready` workers wait for
// connections; while all of them are busy (slow clients, long transfers, idle
// keep-alive connections) more are started, up to `most`, and the extra ones
// end after a while without work.
class WorkerPool : public httplib::TaskQueue
{
public:
    WorkerPool(size_t ready, size_t most);
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void run(bool extra);

    std::mutex _mutex;
    std::condition_variable _wake, _ended;
    std::deque<std::function<void()>> _jobs;
    size_t _ready, _most;
    size_t _threads = 0, _idle = 0;
    bool _shutdown = false;
};

} // namespace http
