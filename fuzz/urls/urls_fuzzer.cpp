// Feeds arbitrary text to the item URL templates and the expiry reader: the
// input holds, separated by NUL, a template, the folder name, the folder
// path, the file name, the space's name and an expiry text.
#include "netreqfile.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void noBlanks(const QString& url)
{
    // Blanks become "+" everywhere in a built address.
    if (url.contains(QLatin1Char(' ')))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1)
        return 0;
    const uchar flags = data[0];
    QStringList parts =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, int(size) - 1).split(QChar(0));
    while (parts.size() < 6)
        parts << QString();

    NetReqFile::_asteriskEncoding = flags & 1;
    NetReqFile::_drommelWebPageWithAuth =
        (flags & 2) ? QStringLiteral("auth.example/login?returnUrl=") : QString();
    NetReqFile item(7, 9);
    item.setFileLinkId(qint64(flags) << 40);
    item.setFolderName(parts.at(1));
    item.setFolderPath(parts.at(2));
    item.setFileName(parts.at(3));
    item.setDrommelName(parts.at(4));

    noBlanks(item.buildUrl(parts.at(0)));
    noBlanks(item.fileUrl(flags & 4, (flags & 8) ? parts.at(0) : QString()));
    noBlanks(item.folderUrl(flags & 4, (flags & 8) ? parts.at(0) : QString()));

    item.setExpire(parts.at(5), flags & 16);
    (void)item.expire().toSecsSinceEpoch();
    return 0;
}
