#pragma once

#include "animatediconcontroller.h"
#include "itools.h"

#include <QImage>
#include <QPixmapCache>
#include <QResource>
#include <QString>

// The suites' skin (tests/toolkit/data/skins/testskin), packed at build time.
namespace TestSkin {

inline QString path(const QString& name = QStringLiteral("testskin"))
{
    return QStringLiteral(VK_BINARY_DIR "/tests/toolkit-fixtures/skins/") + name + QStringLiteral(".skin");
}

inline QString& current()
{
    static QString registered;
    return registered;
}

// Registers the skin under ":/skin" and lets the icon controller list it, as
// the application base does after loading a skin.
inline bool load(const QString& name = QStringLiteral("testskin"))
{
    if (!current().isEmpty())
        QResource::unregisterResource(current(), QStringLiteral("/skin"));
    current().clear();
    if (!QResource::registerResource(path(name), QStringLiteral("/skin")))
        return false;
    current() = path(name);
    QPixmapCache::clear();
    AnimatedIconController::skinChanged();
    return true;
}

// A picture of the loaded skin, as the toolkit loads it.
inline QImage picture(const QString& name)
{
    return load_pixmap(name, QString(), false).toImage();
}

// The picture as the disabled state generates it.
inline QImage disabledPicture(const QString& name)
{
    return AnimatedIconController::generatedIconPixmap(QIcon::Disabled, "disabled",
                                                       load_pixmap(name, QString(), false), name)
        .toImage();
}

} // namespace TestSkin
