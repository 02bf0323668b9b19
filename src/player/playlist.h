#pragma once

#include "playlistitem.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVector>

class PlaylistFolderProbe;
class QIODevice;
class QTextStream;

// What a playlist file keeps of its items, as plain values. Taken on the
// thread that owns the items (their records are not guarded) and written on
// any thread, so that a long list is stored without holding up the window.
class PlaylistSnapshot
{
public:
    struct Entry
    {
        bool valid = false;
        int type = -1;
        int state = -1;
        QUrl url;
        QString serviceLocation; // the placeholder URL of a service item
        QString localPath;
        QString display;
        qint64 length = -1;
        qint64 fileId = -1;
        bool canPurchase = false;
    };

    QString path;
    int format = 0;
    QVector<Entry> entries;

    // Writes the file as Playlist::write() does: atomically, the number of
    // entries or a negative error code of Playlist.
    int write() const;
};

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
        NoFileError = -4,
        // Read whole, but nothing in it is an entry: no list to open.
        EmptyError = -5
    };

    Playlist();
    explicit Playlist(const QString& path);
    explicit Playlist(const PlaylistItem& item);

    QString path() const { return _path; }
    void setPath(const QString& path);
    int format() const { return _format; }
    int error() const { return _error; }
    QString errorString() const;
    // The text of an error code for the file at path.
    static QString errorString(int error, const QString& path);

    // Appends what the file holds; the item count, or a negative error code.
    int read();
    // The same from an open device, as though it were the file at path().
    int read(QIODevice* device);
    // Replaces the file atomically; the item count, or a negative error code.
    // A failed write leaves the old file as it was.
    int write();
    // The items as the file keeps them, to be written elsewhere.
    PlaylistSnapshot snapshot() const;

    static int formatForPath(const QString& path);

private:
    void readM3u(QTextStream& in);
    void readVtpls(QTextStream& in);
    void readPls(QTextStream& in);
    // Turns the entry line of an M3U file (or a PLS file's location) into
    // items: a path, relative to the folder or absolute, a folder's music
    // files, or an address; false on a bad entry.
    bool addM3uEntry(const QString& line, const QString& folder, qint64 length, const QString& display,
                     PlaylistFolderProbe& folders);

    int _format = UnknownFormat;
    int _error = NoError;
    QString _path;
};
