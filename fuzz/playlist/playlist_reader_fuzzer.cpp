// Feeds arbitrary bytes to one playlist reader, chosen by the suffix given at
// build time (VK_PLAYLIST_SUFFIX). Whatever a read accepts must be valid,
// must write back, and what was written must read again.
#include "playerservices.h"
#include "playlist.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#ifndef VK_PLAYLIST_SUFFIX
#error "VK_PLAYLIST_SUFFIX must name the playlist format"
#endif

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool namesFolder(const PlaylistItem& item)
{
    return item.type() == PlaylistItem::LocalType && QFileInfo(item.url().toLocalFile()).isDir();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static QTemporaryDir dir;
    static const bool domain = (PlayerServices::setServiceDomain(QStringLiteral("drommel.test")), true);
    (void)domain;

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Playlist list(dir.path() + QStringLiteral("/in." VK_PLAYLIST_SUFFIX));
    const int result = list.read(&buffer);
    if (result != list.error() && result != list.count())
        abort();
    if (result < 0 && result != Playlist::CorruptedError)
        abort();
    bool folders = false;
    for (const PlaylistItem& item : list) {
        if (!item.isValid())
            abort();
        (void)item.formatDisplay();
        (void)item.noDomainUrlText();
        folders |= namesFolder(item);
    }
    if (list.format() == Playlist::PlsFormat || list.isEmpty())
        return 0;

    Playlist out(dir.path() + QStringLiteral("/out." VK_PLAYLIST_SUFFIX));
    out.append(list);
    if (out.write() != list.count())
        abort();
    Playlist back(out.path());
    const int again = back.read();
    if (again < 0)
        abort();
    // A local item naming a folder comes back as the folder's music files.
    if (!folders && list.format() == Playlist::VtplsFormat && again != list.count())
        abort();
    return 0;
}
