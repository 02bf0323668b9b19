#pragma once

#include <QDataStream>
#include <QList>
#include <QMetaType>

// The unfinished byte ranges of a download spread over several connections:
// pairs [offset, remaining], the main connection's first, then one per extra
// connection. A pair is dropped once its remainder reaches 0, so an empty
// list means every range is on disk.
//
// A type of its own (not a bare QList<qint64>) so that it keeps its own
// stream form in queue files: a signed 32-bit count, then the values.
class DownloadPartsList : public QList<qint64>
{
public:
    DownloadPartsList() = default;
    DownloadPartsList(std::initializer_list<qint64> values) : QList<qint64>(values) {}
    explicit DownloadPartsList(const QList<qint64>& values) : QList<qint64>(values) {}

    // Registers the type and its stream operators (once is enough, more is harmless).
    static void registerMetaType();
};

Q_DECLARE_METATYPE(DownloadPartsList)

QDataStream& operator<<(QDataStream& out, const DownloadPartsList& list);
// Appends to the list; a stream that runs short leaves what was read.
QDataStream& operator>>(QDataStream& in, DownloadPartsList& list);
