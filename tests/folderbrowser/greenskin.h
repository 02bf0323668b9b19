#pragma once

// The default skin of the build tree, registered where the toolkit looks
// for skin pictures, so that folders have their pictures.
#include <QPixmapCache>
#include <QResource>
#include <QString>

namespace GreenSkin {

inline bool load()
{
    static bool loaded = QResource::registerResource(
        QStringLiteral(VK_BINARY_DIR "/share/vantorkiv/skins/app/green2.skin"), QStringLiteral("/skin"));
    QPixmapCache::clear();
    return loaded;
}

} // namespace GreenSkin
