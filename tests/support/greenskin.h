#pragma once

// The default skin of the build tree, registered where the toolkit looks
// for skin pictures, so that folders have their pictures; and its style
// sheet, for suites that look at a window as it shows.
#include <QApplication>
#include <QFile>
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

// The skin's style sheet on the application, as the client sets it; an
// empty one takes it off again.
inline bool applyStyleSheet(bool on = true)
{
    if (!on) {
        qApp->setStyleSheet(QString());
        return true;
    }
    QFile css(QStringLiteral(":/skin/qt.css"));
    if (!load() || !css.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    return true;
}

} // namespace GreenSkin
