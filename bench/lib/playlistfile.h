#pragma once

// Shared by the player benches: a playlist file of local songs in the
// player's M3U8 form, every entry with its length and title.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace BenchPlaylist {

inline bool write(const QString& path, int count)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray out = "#EXTM3U\n";
    for (int i = 0; i < count; ++i)
        out += "\n#EXTINF:" + QByteArray::number(120 + i % 300) + ",Artist " + QByteArray::number(i % 50) +
               " - Track " + QByteArray::number(i) + "\n/music/album " + QByteArray::number(i % 90) +
               "/track " + QByteArray::number(i) + ".mp3\n";
    return f.write(out) == out.size();
}

} // namespace BenchPlaylist
