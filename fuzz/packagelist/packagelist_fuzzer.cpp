// Feeds arbitrary bytes to the package list reader. Whatever it accepts must
// hold only plain relative paths and consistent download sizes.
#include "upackagelist.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool plain(const QString& path)
{
    return !path.startsWith(QLatin1Char('/')) && QDir::cleanPath(path) == path &&
           !path.split(QLatin1Char('/')).contains(QStringLiteral("..")) &&
           !path.contains(QLatin1Char('\t')) && !path.contains(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    UPackages list;
    QMap<QString, UUpdaterChangeLog> notes;
    if (!UPackageList::read(bytes, QStringLiteral("example.test"), &list, &notes))
        return 0;
    qint64 sum = 0;
    for (UPackage* p : list.packages) {
        if (p->name.isEmpty())
            abort();
        for (UFile* f : p->files) {
            if (f->name.isEmpty() || !plain(f->name) || (!f->source.isEmpty() && !plain(f->source)) ||
                (!f->target.isEmpty() && !plain(f->target)))
                abort();
        }
        sum += p->countDownloadSize();
    }
    if (sum != list.countDownloadSize())
        abort();
    for (const UUpdaterChangeLog& tree : notes)
        (void)tree.changelogRich(list.release, Version(), true);
    return 0;
}
