#include "downloadpartslist.h"

void DownloadPartsList::registerMetaType()
{
    qRegisterMetaType<DownloadPartsList>("DownloadPartsList");
    qRegisterMetaTypeStreamOperators<DownloadPartsList>("DownloadPartsList");
}

QDataStream& operator<<(QDataStream& out, const DownloadPartsList& list)
{
    out << qint32(list.size());
    for (qint64 v : list)
        out << v;
    return out;
}

QDataStream& operator>>(QDataStream& in, DownloadPartsList& list)
{
    qint32 count = 0;
    in >> count;
    // A damaged count must not make the reader allocate or loop for long:
    // the values run out first.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok && !in.atEnd(); ++i) {
        qint64 v = 0;
        in >> v;
        if (in.status() != QDataStream::Ok)
            break;
        list.append(v);
    }
    return in;
}
