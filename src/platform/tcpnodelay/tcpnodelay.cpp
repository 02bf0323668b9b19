// Every TCP connection a program that links this file opens sends small
// writes at once (TCP_NODELAY). The access manager writes a request's
// header and its body in two sends and offers no way to set the option on
// its sockets; with the kernel's default, the body waits for the peer to
// acknowledge the header, and a server that delays its acknowledgements
// (40 ms is usual) holds every small POST that long, every SOAP call on a
// reused connection among them.
//
// The program's own definition of connect() comes first in the lookup of
// every library it loads; it sets the option on stream sockets of the
// Internet families and hands the call on unchanged.

#include <cerrno>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

using ConnectFn = int (*)(int, const struct sockaddr*, socklen_t);

ConnectFn systemConnect()
{
    static const ConnectFn next = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
    return next;
}

void sendSmallWritesAtOnce(int fd, const struct sockaddr* address)
{
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        return;
    const int saved = errno;
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    errno = saved;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int connect(int fd, const struct sockaddr* address,
                                                              socklen_t length)
{
    const ConnectFn next = systemConnect();
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    sendSmallWritesAtOnce(fd, address);
    return next(fd, address, length);
}
