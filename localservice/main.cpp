// vantor-local-service: a stand-in of the file-hosting service on loopback.
#include "http.h"
#include "service.h"
#include "sink.h"
#include "util.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

void usage()
{
    fprintf(stderr, "usage: vantor-local-service --port P [--storage-port S] --data DIR [--fixture FILE]... "
                    "[--log FILE] [--threads N] [--repository DIR] [--domain NAME] [--sink-port K]\n"
                    "  P, S or K may be 0: a free port is chosen and printed.\n"
                    "  K: a loopback sink that reads and drops everything (the upload connection test).\n");
}

// Workers started on demand beyond the ready ones, per port.
constexpr size_t kMostWorkers = 1024;

void configure(http::Server& server, size_t threads)
{
    // Each connection holds a worker for as long as it is open, idle
    // keep-alive and slow clients included; so workers are added while all
    // are busy, and a few hanging clients never keep the others waiting.
    server.new_task_queue = [threads] { return new http::WorkerPool(threads, kMostWorkers); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(30);
    server.set_read_timeout(60);
    server.set_write_timeout(60);
}

} // namespace

int main(int argc, char** argv)
{
    Service::Options options;
    size_t threads = 16;
    bool havePort = false;
    int sinkPort = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--port") {
            options.port = int(util::toInt64Or(next(), -1));
            havePort = true;
        } else if (a == "--storage-port") {
            options.storagePort = int(util::toInt64Or(next(), -1));
            if (options.storagePort < 0) {
                usage();
                return 2;
            }
        } else if (a == "--sink-port") {
            sinkPort = int(util::toInt64Or(next(), -1));
            if (sinkPort < 0 || sinkPort > 65535) {
                usage();
                return 2;
            }
        } else if (a == "--data") {
            options.dataDir = next();
        } else if (a == "--fixture") {
            if (options.fixture.empty())
                options.fixture = next();
            else
                options.moreFixtures.push_back(next());
        } else if (a == "--repository") {
            options.repositoryDir = next();
        } else if (a == "--domain") {
            options.domain = next();
        } else if (a == "--log") {
            options.logFile = next();
        } else if (a == "--threads") {
            threads = size_t(std::clamp<int64_t>(util::toInt64Or(next(), 16), 4, int64_t(kMostWorkers)));
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            fprintf(stderr, "vantor-local-service: unknown argument %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (!havePort || options.port < 0 || options.port > 65535 || options.dataDir.empty()) {
        usage();
        return 2;
    }

    // Signals go to one waiting thread; writes to closed sockets are errors, not deaths.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    http::Server main;
    std::unique_ptr<http::Server> storage;
    configure(main, threads);
    int port = options.port == 0 ? main.bind_to_any_port("127.0.0.1")
                                 : (main.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0 || !main.deepenBacklog()) {
        fprintf(stderr, "vantor-local-service: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    options.port = port;
    int storagePort = port;
    if (options.storagePort >= 0) {
        storage = std::make_unique<http::Server>();
        configure(*storage, threads);
        storagePort =
            options.storagePort == 0
                ? storage->bind_to_any_port("127.0.0.1")
                : (storage->bind_to_port("127.0.0.1", options.storagePort) ? options.storagePort : -1);
        if (storagePort <= 0 || !storage->deepenBacklog()) {
            fprintf(stderr, "vantor-local-service: cannot listen on 127.0.0.1:%d\n", options.storagePort);
            return 1;
        }
        options.storagePort = storagePort;
    }

    if (sinkPort >= 0) {
        const int bound = sink::bind(sinkPort);
        if (bound <= 0) {
            fprintf(stderr, "vantor-local-service: cannot listen on 127.0.0.1:%d\n", sinkPort);
            return 1;
        }
        sinkPort = bound;
    }

    Service service;
    std::string error;
    if (!service.init(options, error)) {
        fprintf(stderr, "vantor-local-service: %s\n", error.c_str());
        return 1;
    }
    service.setStoragePort(storagePort);
    service.routes(main);
    if (storage)
        service.routes(*storage);

    std::thread signalThread([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // Workers may sit in idle keep-alive connections for a long time and the
        // servers wait for them when they stop; so the process ends here, as soon
        // as no request holds the state. SQLite keeps every committed change.
        service.stop();
        service.lockForExit();
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    });
    std::thread storageThread;
    if (storage)
        storageThread = std::thread([&] { storage->listen_after_bind(); });

    std::thread sinkThread;
    if (sinkPort > 0) {
        sinkThread = std::thread(sink::serve);
        printf("vantor-local-service sink 127.0.0.1:%d\n", sinkPort);
    }
    printf("vantor-local-service listening on 127.0.0.1:%d storage 127.0.0.1:%d\n", port, storagePort);
    fflush(stdout);
    main.listen_after_bind();
    // Only reached when listening failed.
    service.stop();
    service.lockForExit();
    fflush(stdout);
    _exit(1);
}
