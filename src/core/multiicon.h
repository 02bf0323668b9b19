#pragma once

#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// The skin pictures of one icon for several modes and states, found by file
// name suffixes (".disabled", ".hover", ".on", ...). Modes without a picture
// of their own are generated from the normal one by the application style.
class MultiIcon
{
public:
    enum Mode { Normal = 0, Disabled = 1, Active = 2, Selected = 3, Focus = 4 };
    enum State { Plain = 0, On = 1, Off = 2 };

    explicit MultiIcon(const QString& name = QString());

    // Drops every picture and loads the name from the active skin.
    bool loadSkinPixmaps(const QString& name = QString());
    bool loadModes(const QString& root, const QString& name, bool keepSize);
    bool loadMode(const QString& root, const QString& name, const QStringList& files, Mode mode, State state,
                  bool keepSize);
    bool loadFile(const QString& root, const QString& fileName, const QStringList& files, Mode mode,
                  State state, bool keepSize);

    QPixmap pixmap(Mode mode, State state = Plain) const;

    QString name() const { return _name; }
    // Size of the normal picture; (-1, -1) until one is loaded.
    QSize size() const { return _size; }
    bool isNull() const;

private:
    QString _name;
    QSize _size = QSize(-1, -1);
    // state -> mode -> picture; generated pictures are kept too.
    mutable QHash<int, QHash<int, QPixmap>> _pixmaps;
};
