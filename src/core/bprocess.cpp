/*
 * Starts programs with raised rights or as the desktop user by handing path and arguments to the
 * platform layer, whose result codes return unchanged, and renders the call stack as text,
 * demangling C++ names where possible.
 */
#include "bprocess.h"

#include "platform.h"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>

// The platform's code is returned as an int with no mapping, so the build stops here if either
// enum drifts.
static_assert(int(BProcess::Started) == int(Platform::Started) &&
                  int(BProcess::NoAuthorization) == int(Platform::NoAuthorization) &&
                  int(BProcess::AuthorizationCancelled) == int(Platform::AuthorizationCancelled) &&
                  int(BProcess::StartFailed) == int(Platform::StartFailed),
              "start results are passed through");

int BProcess::runAsAdministrator(const QString& program, const ExtraData& extra, const QString&)
{
    return Platform::elevation()->runAsAdministrator(program, extra.arguments);
}

int BProcess::runAsDesktopUser(const QString& program, const ExtraData& extra, const QString&)
{
    return Platform::userLauncher()->runAsDesktopUser(program, extra.arguments);
}

namespace {

// "binary(mangled+0x1f) [0xaddr]" with the C++ name made readable.
QString demangledFrame(const char* symbol)
{
    QByteArray line(symbol);
    const int open = line.indexOf('(');
    const int plus = line.indexOf('+', open);
    // No parenthesis, or nothing between it and the plus (a frame without a name): the line stays
    // as it is.
    if (open < 0 || plus <= open + 1)
        return QString::fromLocal8Bit(line);
    const QByteArray mangled = line.mid(open + 1, plus - open - 1);
    int status = -1;
    // Any status but 0, as for a plain C name that is not mangled, keeps the line unchanged.
    char* name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status != 0 || !name) {
        std::free(name);
        return QString::fromLocal8Bit(line);
    }
    // "app(_Z3foov+0x1f) [0x4005d0]" becomes "app(foo()+0x1f) [0x4005d0]".
    const QByteArray result = line.left(open + 1) + QByteArray(name) + line.mid(plus);
    std::free(name);
    return QString::fromLocal8Bit(result);
}

} // namespace

QString BProcess::printCallStack()
{
    void* frames[128];
    // Deeper stacks lose their outermost frames beyond 128.
    const int count = ::backtrace(frames, 128);
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols)
        return QStringLiteral("Call stack unavailable");
    QStringList lines;
    for (int i = 1; i < count; ++i) // frame 0 is this function
        lines << demangledFrame(symbols[i]);
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}
