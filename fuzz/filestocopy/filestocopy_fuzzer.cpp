// Feeds arbitrary bytes to the installer's hand-over list reader and to its
// reading and rewriting of package lists. The reader must take any input,
// report every line's end inside the input, in order, and never invent a
// command argument that is empty.
#include "filestocopy.h"
#include "installedversions.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QList<FilesToCopy::Line> lines = FilesToCopy::parse(bytes);
    qint64 last = 0;
    for (const FilesToCopy::Line& line : lines) {
        if (line.end <= last || line.end > bytes.size())
            std::abort();
        last = line.end;
        if (line.kind != FilesToCopy::Command && !line.arguments.isEmpty())
            std::abort();
        for (const QString& a : line.arguments)
            if (a.isEmpty())
                std::abort();
    }
    // Files named by the list are looked up under a folder that does not exist.
    const QString installation = QStringLiteral("/nonexistent-installation/");
    InstalledVersions::fileDigests(bytes, installation);
    QByteArray out;
    if (InstalledVersions::setInstalledVersions(bytes, installation, &out) && out.isEmpty() &&
        !bytes.isEmpty())
        std::abort();
    return 0;
}
