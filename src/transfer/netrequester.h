#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// 64-bit ids of files on the service.
typedef qint64 fileid_t;
typedef qint64 realid_t;

// Values that transfer requests carry between the protocol object, the queue
// views and the schedulers. They are stored in queue files and sent between
// modules, so their numbers never change.
class NetRequester
{
public:
    // What the queue is to do with an item.
    enum Action {
        DoNothing = 0,
        Queue = 1,
        TemporaryFile = 2,
        TransmitNow = 3,
    };

    // What kind of transfer the service agreed to; the text names are what
    // the service and the queue files use.
    enum TransferType {
        unknown = 0,
        own = 1,
        small = 2,
        free = 3,
        edu = 4,
        access = 5,
        transfer = 6,
        points = 7,
        hdd = 8,
        queued = 9,
        mixed = 10,
        __TransferTypeMax = mixed,
    };

    // One transfer kind with what it costs. A cost of -1 matches any cost
    // (look-ups use it); items order by their type alone.
    struct TransferTypeItem
    {
        int type = unknown;
        int cost = 0;

        TransferTypeItem() = default;
        TransferTypeItem(int t, int c) : type(t), cost(c) {}
        bool operator==(const TransferTypeItem& o) const
        {
            return type == o.type && (cost == o.cost || cost == -1 || o.cost == -1);
        }
        bool operator!=(const TransferTypeItem& o) const { return !(*this == o); }
        bool operator<(const TransferTypeItem& o) const { return type < o.type; }
    };
    typedef QList<TransferTypeItem> TransferTypeList;

    // One file of a playlist: its id and its real id; -1 for the one not given.
    struct FileId
    {
        qint64 fileId = -1;
        qint64 realId = -1;

        FileId() = default;
        FileId(qint64 id, qint64 real) : fileId(id), realId(real) {}
        bool operator==(const FileId& o) const { return fileId == o.fileId && realId == o.realId; }
    };

    // "own", "small", ... ; "unknown" for 0 and for any value outside the enum.
    static QString transferTypeName(TransferType type);
    // The inverse of transferTypeName; any other text gives unknown (0).
    static TransferType transferType(const QString& name);
    // Names of State and Action values for diagnostics; "???" outside them.
    static const char* actionName(int action);
};

Q_DECLARE_METATYPE(NetRequester::TransferTypeItem)
Q_DECLARE_METATYPE(NetRequester::FileId)
