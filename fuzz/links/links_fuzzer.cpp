// Feeds arbitrary text to the reader of vantor:// links, as a link typed or
// passed on the command line and as an encoded address.
#include "drommellink.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QUrl& url)
{
    const DrommelLink link = DrommelLink::parse(url);
    if (link.kind == DrommelLink::None)
        return;
    // Only links of the own scheme are read, and reading one again gives it again.
    const QString text = url.toString();
    if (!text.startsWith(QLatin1String("vantor:"), Qt::CaseInsensitive))
        abort();
    const DrommelLink again = DrommelLink::parse(url);
    if (again.kind != link.kind || again.fileId != link.fileId || again.folderId != link.folderId ||
        again.drommelId != link.drommelId || again.flag != link.flag)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    check(QUrl(QString::fromUtf8(bytes)));
    check(QUrl::fromEncoded(bytes));
    check(QUrl::fromUserInput(QString::fromUtf8(bytes)));
    return 0;
}
