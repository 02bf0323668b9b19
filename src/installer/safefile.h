#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// File operations of a privileged program on paths that others may be able
// to change while it works. A path is never resolved once and used later:
// the folder is opened first and its real location, as the kernel reports it
// for the open folder, is checked; the final name is then used relative to
// that folder and never followed when it is a link. New content goes into a
// temporary file beside the destination and is renamed into place.
namespace SafeFile {

// The permission bits a written file may keep: no set-id bits, and no
// write for group or others.
const unsigned installedModeMask = 0755;

// True when the real path lies inside the folder (which ends in "/") or is
// that folder itself.
bool isInside(const QString& realPath, const QString& folder);

// The real path of an open descriptor; empty when unknown.
QString descriptorPath(int fd);

// An open folder; closed with the object.
class Folder
{
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder that holds `path` when its real location lies
    // inside `root`; with `create`, missing folders are made first.
    // `outside` tells a refusal from a failure.
    bool openParentOf(const QString& path, const QString& root, bool create, QString* error,
                      bool* outside = nullptr);
    bool isOpen() const { return _fd >= 0; }
    int fd() const { return _fd; }
    QString realPath() const { return _real; }

private:
    int _fd = -1;
    QString _real;
};

// The digests a file may have; empty: anything goes.
struct Digests
{
    QSet<QByteArray> sha1;   // lower-case hex
    QSet<QByteArray> sha256; // lower-case hex, preferred when given
    bool isEmpty() const { return sha1.isEmpty() && sha256.isEmpty(); }
};

// Opens a regular file for reading, never waiting on a FIFO or a device
// at the path: -1 with the reason (and errno) for anything else. `flags`
// add to the open's (O_NOFOLLOW, for one).
int openRegular(const QString& path, int flags, QString* error);

// Opens a regular file for reading as openRegular does, without following
// a final link; its real location must lie inside one of the folders. -1
// with the reason.
int openSource(const QString& path, const QStringList& folders, QString* error, bool* outside = nullptr);

// Reads the whole file by openSource's rules (at most `limit` bytes).
bool readSource(const QString& path, const QStringList& folders, qint64 limit, QByteArray* data,
                QString* error, bool* outside = nullptr);

// Writes into the folder under `name`: the bytes come from `read` (answers
// the count read, 0 at the end, -1 on an error), the file gets the mode
// without set-id bits, and replaces whatever stood at `name` (a link is
// replaced, not followed) only when its digests are among those wanted.
// The mode is masked with installedModeMask.
bool writeFile(const Folder& folder, const QString& name, const std::function<qint64(char*, qint64)>& read,
               unsigned mode, const Digests& wanted, QString* error, bool* digestMismatch = nullptr);

// The copy of an open source (see openSource) under `name`.
bool copyFile(const Folder& folder, const QString& name, int sourceFd, const Digests& wanted, QString* error,
              bool* digestMismatch = nullptr);

// Replaces `name` by a symbolic link to the target.
bool writeLink(const Folder& folder, const QString& name, const QString& target, QString* error);

// Removes the file or link `name` (never what a link points to).
bool removeEntry(const Folder& folder, const QString& name, QString* error);

} // namespace SafeFile
