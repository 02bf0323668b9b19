// Feeds arbitrary bytes to the single-instance listener's reading of its wire
// format, arriving in pieces as from a socket, and walks the message as an
// argument list (one argument per NUL-separated part) the way the command
// interpreter consumes it.
#include "arglist.h"
#include "singleinstance.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void walk(const QStringList& parts)
{
    ArgList args(parts);
    int left = args.size();
    do {
        (void)args.arg();
        (void)args.isLongOpt();
        (void)args.hasOptArg();
        if (args.isOpt() && !args.opt().isEmpty() && (args.opt().size() & 1))
            (void)args.optArg();
        const bool more = args.next();
        // Every step consumes at least one argument, so the walk ends.
        if (left > 0 && args.size() >= left)
            abort();
        left = args.size();
        if (more != !args.isEmpty())
            abort();
    } while (!args.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1)
        return 0;
    // The first byte chooses the size of the pieces in which the rest arrives.
    const int step = 1 + data[0] % 16;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, int(size) - 1);

    QByteArray received;
    QString message;
    SingleInstance::Frame frame = SingleInstance::FrameIncomplete;
    for (int at = 0; at < stream.size() && frame == SingleInstance::FrameIncomplete; at += step) {
        received += stream.mid(at, step);
        frame = SingleInstance::readFrame(received, &message);
    }
    if (frame != SingleInstance::FrameComplete)
        return 0;
    // Complete exactly when the counted bytes are in.
    const quint32 count = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(received.constData()));
    if (quint32(received.size()) - 4 < count || quint32(received.size()) - 4 - count >= quint32(step))
        abort();
    walk(message.split(QChar(0)));
    return 0;
}
