#pragma once

#include "playlistitem.h"

#include <QList>
#include <QString>

class QIODevice;
class QTextStream;

// A list of playlist items together with the file it is read from or written
// to. The format follows the file name's suffix: M3U (locale text), M3U8
// (UTF-8), the program's own "vtpls" and PLS, which is only read. Copies share
// the items themselves (see PlaylistItem).
class Playlist : public QList<PlaylistItem>
{
public:
    enum Format { UnknownFormat = 0, M3uFormat = 1, M3u8Format = 2, VtplsFormat = 3, PlsFormat = 4 };
    enum Error {
        NoError = 0,
        UnsupportedFormatError = -1,
        CorruptedError = -2,
        FileError = -3,
        NoFileError = -4
    };

    Playlist();
    explicit Playlist(const QString& path);
    explicit Playlist(const PlaylistItem& item);

    QString path() const { return _path; }
    void setPath(const QString& path);
    int format() const { return _format; }
    int error() const { return _error; }
    QString errorString() const;

    // Appends what the file holds; the item count, or a negative error code.
    int read();
    // The same from an open device, as though it were the file at path().
    int read(QIODevice* device);
    // Replaces the file atomically; the item count, or a negative error code.
    // A failed write leaves the old file as it was.
    int write();

    static int formatForPath(const QString& path);

private:
    void readM3u(QTextStream& in);
    void readVtpls(QTextStream& in);
    void readPls(QTextStream& in);
    // Turns the entry line of an M3U file into items; false on a bad entry.
    bool addM3uEntry(const QString& line, const QString& folder, qint64 length, const QString& display);
    void writeM3u(QTextStream& out);
    void writeVtpls(QTextStream& out);

    int _format = UnknownFormat;
    int _error = NoError;
    QString _path;
};
