/*
 * Validates a compiled resource image. It bounds-checks its header, then walks the node tree from
 * the root and confirms that every name and data block lies inside the array. Each big-endian read
 * comes after the check for the bytes it touches.
 */
#include "resourcefilecheck.h"

#include <QFile>
#include <QSet>
#include <QVector>

namespace ResourceFileCheck {

namespace {

// The caller must already know that the four bytes at `at` lie inside `d`.
quint32 u32(const QByteArray& d, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 u16(const QByteArray& d, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
    return quint16((p[0] << 8) | p[1]);
}

} // namespace

bool isSound(const QByteArray& d)
{
    const qint64 size = d.size();
    if (size < 20 || !d.startsWith("qres"))
        return false;
    const quint32 version = u32(d, 4);
    if (version < 1 || version > 3)
        return false;
    const qint64 tree = u32(d, 8);
    const qint64 data = u32(d, 12);
    const qint64 names = u32(d, 16);
    if (version >= 3 && size < 24)
        return false;
    if (tree >= size || data > size || names > size)
        return false;
    const qint64 nodeSize = version >= 2 ? 22 : 14;
    // Node index 3 of a version 2 file whose tree starts at 20 ends at 20 + 4 × 22 = 108, so the
    // file needs at least 108 bytes.
    auto nodeFits = [&](qint64 index) { return index >= 0 && tree + (index + 1) * nodeSize <= size; };
    auto nameFits = [&](qint64 offset) {
        const qint64 at = names + offset;
        if (at < 0 || at + 6 > size)
            return false;
        // A name entry is a 16-bit length and four more bytes, then that many 16-bit characters: 5
        // characters at offset 0 need names + 16 bytes.
        return at + 6 + qint64(u16(d, at)) * 2 <= size;
    };
    // Walk the tree from the root, each node once.
    QVector<qint64> pending{0};
    QSet<qint64> seen;
    while (!pending.isEmpty()) {
        const qint64 index = pending.takeLast();
        // The seen set stops a directory that lists itself or an ancestor from looping forever.
        if (seen.contains(index))
            continue;
        seen.insert(index);
        if (!nodeFits(index))
            return false;
        const qint64 at = tree + index * nodeSize;
        const quint16 flags = u16(d, at + 4);
        // The root has no name of its own, so only the names of other nodes are checked.
        if (index != 0 && !nameFits(u32(d, at)))
            return false;
        if (flags & 0x02) { // a directory
            const qint64 count = u32(d, at + 6);
            const qint64 first = u32(d, at + 10);
            if (count > 0 && !nodeFits(first + count - 1))
                return false;
            for (qint64 c = 0; c < count; ++c)
                pending << first + c;
        } else {
            const qint64 block = data + qint64(u32(d, at + 10));
            // A data block is a 4-byte length followed by that many bytes.
            if (block + 4 > size || block + 4 + qint64(u32(d, block)) > size)
                return false;
        }
    }
    return true;
}

bool isSound(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > maxFileSize)
        return false;
    return isSound(f.readAll());
}

} // namespace ResourceFileCheck
