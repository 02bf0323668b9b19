#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileDevice>
#include <QString>

class QIODevice;

// File helpers shared by both programs.

// Writes the bytes as the whole new content of the file (atomically: a crash
// leaves the old content or the new one). True when everything was written;
// false when the file cannot be opened or written. With permissions, the new
// file gets exactly those (from its creation on), whatever the old one had.
bool writeToFile(const QString& path, const QByteArray& data,
                 QFileDevice::Permissions permissions = QFileDevice::Permissions());

// Removes a folder with everything in it. False for an empty path, a path
// that is not a folder (a symbolic link to one included) and at the first
// entry that cannot be removed; what was removed until then stays removed.
// Symbolic links inside are removed as links: their targets are never
// entered. Hidden entries are left alone, so a folder holding any is not
// removed (false).
bool removeDirectoryTree(const QString& path);

// A name that the folder does not hold yet: the name itself, else
// base + "(N)" + suffix for the first free N from 1, where the base ends at
// the first "." ("archive(2).tar.gz").
QString uniqueFileName(const QDir& folder, const QString& name);
// The same for a path's folder and file name; answers a bare file name.
QString uniqueFileName(const QString& path);

// 16-byte MD5 digests.
QByteArray MD5CheckSumFromString(const QString& text);
// Empty for a null device or one that cannot be opened. Reads from the
// current position to the end and closes the device afterwards.
QByteArray MD5CheckSumFromDevice(QIODevice* device);
// Empty for an empty path; else the content's digest, or with `withPath`
// the digest of that digest followed by the digest of the path.
QByteArray MD5CheckSumFromFilePath(const QString& path, bool withPath);

// The path with every tab removed.
QString validateFilePath(const QString& path);
// A name fit to be one segment of a local path: tabs, "/", NUL and other
// control characters are removed; "." and ".." (which would name this or
// the parent folder) become "_" and "__", and a name that nothing is left
// of becomes "_". An empty name stays empty.
QString validateFileName(const QString& name);
