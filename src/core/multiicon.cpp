/*
 * Loads the skin pictures of one icon from files named after it with mode and state suffixes, and
 * serves a picture for any mode and state. loadSkinPixmaps resets the pictures and size, loadModes
 * lists the matching files of the folder once, loadMode tries a mode's suffixes in order, and
 * loadFile loads a candidate only when it is in that listing. pixmap falls back between the plain
 * and on states and generates missing modes from the normal picture, keeping what it generates.
 */
#include "multiicon.h"

#include "itools.h"

#include <QDir>
#include <QIcon>

namespace {

// Suffixes in order of preference: loadMode stops at the first one with a file. For Normal the
// bare name comes before ".normal", and Focus tries ".focus" before falling back to the active
// suffixes.
QStringList suffixesOf(MultiIcon::Mode mode)
{
    const QStringList active = {QStringLiteral(".active"), QStringLiteral(".hover"), QStringLiteral(".over")};
    switch (mode) {
    case MultiIcon::Normal:
        return {QString(), QStringLiteral(".normal")};
    case MultiIcon::Disabled:
        return {QStringLiteral(".disabled")};
    case MultiIcon::Active:
        return active;
    case MultiIcon::Selected:
        return {QStringLiteral(".selected"), QStringLiteral(".pressed"), QStringLiteral(".down")};
    case MultiIcon::Focus:
        return QStringList{QStringLiteral(".focus")} + active;
    }
    return {};
}

// Focus has no QIcon mode of its own, so its picture is generated as Active.
QIcon::Mode iconMode(MultiIcon::Mode mode)
{
    switch (mode) {
    case MultiIcon::Disabled:
        return QIcon::Disabled;
    case MultiIcon::Selected:
        return QIcon::Selected;
    case MultiIcon::Active:
    case MultiIcon::Focus:
        return QIcon::Active;
    case MultiIcon::Normal:
        break;
    }
    return QIcon::Normal;
}

} // namespace

MultiIcon::MultiIcon(const QString& name)
{
    if (!name.isEmpty())
        loadSkinPixmaps(name);
}

bool MultiIcon::isNull() const
{
    for (const auto& modes : _pixmaps)
        if (!modes.isEmpty())
            return false;
    return true;
}

bool MultiIcon::loadSkinPixmaps(const QString& name)
{
    // An empty name reloads the name kept from before.
    if (!name.isEmpty())
        _name = name;
    _pixmaps.clear();
    _size = QSize(-1, -1);
    return loadModes(skinResourceMapRoot, _name, false);
}

bool MultiIcon::loadModes(const QString& root, const QString& name, bool keepSize)
{
    // Example: root ":/skin/" and name "tb/play" list ":/skin/tb" for "play.*png", which matches
    // "play.png" as well as "play.disabled.on.png".
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const QString folder = root + (slash >= 0 ? name.left(slash) : QString());
    const QString base = name.mid(slash + 1);
    const QStringList files =
        QDir(folder).entryList(QStringList() << base + QLatin1String(".*png"), QDir::Files);

    bool any = false;
    // Uses |= rather than || so every mode is still tried after one was found. Off pictures are
    // never loaded here.
    for (int m = Normal; m <= Selected; ++m)
        any |= loadMode(root, name, files, Mode(m), Plain, keepSize);
    for (int m = Normal; m <= Focus; ++m)
        any |= loadMode(root, name, files, Mode(m), On, keepSize);
    any |= loadMode(root, name, files, Focus, Plain, keepSize);
    return any;
}

bool MultiIcon::loadMode(const QString& root, const QString& name, const QStringList& files, Mode mode,
                         State state, bool keepSize)
{
    const QString stateSuffix = state == On    ? QStringLiteral(".on")
                                : state == Off ? QStringLiteral(".off")
                                               : QString();
    for (const QString& suffix : suffixesOf(mode)) {
        if (loadFile(root, name + suffix + stateSuffix + QLatin1String(".png"), files, mode, state, keepSize))
            return true;
    }
    return false;
}

bool MultiIcon::loadFile(const QString& root, const QString& fileName, const QStringList& files, Mode mode,
                         State state, bool keepSize)
{
    // Only names in the listing are loaded, compared case-sensitively, so no candidate that is
    // absent is ever opened.
    if (!files.contains(fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1), Qt::CaseSensitive))
        return false;
    QPixmap pm;
    if (!pm.load(root + fileName) || pm.isNull())
        return false;
    _pixmaps[state][mode] = pm;
    // Only the plain normal picture sets the size, and keepSize leaves the earlier one.
    if (mode == Normal && state == Plain && !keepSize)
        _size = pm.size();
    return true;
}

QPixmap MultiIcon::pixmap(Mode mode, State state) const
{
    if (isNull())
        return QPixmap();
    int s = state;
    // The _pixmaps[s] below may add an empty hash for a state; isNull still counts that state as
    // empty.
    if (_pixmaps.value(s).isEmpty()) {
        // Plain and on stand in for each other; off has no substitute.
        if (state == Plain)
            s = On;
        else if (state == On)
            s = Plain;
    }
    QHash<int, QPixmap>& modes = _pixmaps[s];
    const auto found = modes.constFind(mode);
    if (found != modes.constEnd())
        return found.value();

    // A missing Normal picture leaves nothing to generate from, including when Normal itself was
    // asked for.
    const QPixmap normal = modes.value(Normal);
    if (normal.isNull())
        return QPixmap();
    // QIcon hands a missing mode to the application style's generated-icon
    // operation, with the application palette, when widgets are in use.
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    // The generated picture is cached under its mode, so the style is asked once per mode and
    // state.
    const QPixmap generated = icon.pixmap(normal.size(), iconMode(Mode(mode)), QIcon::Off);
    if (generated.isNull())
        return QPixmap();
    modes.insert(mode, generated);
    return generated;
}
