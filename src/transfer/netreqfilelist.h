#pragma once

#include "netreqfile.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class NetFile;
class NetReqFileListWriter;
class QDebug;
class QTimer;

// A list of transfer items, optionally bound to a queue file and to a
// delayed writer that coalesces many small changes into few writes.
//
// The items are handles: changing an item through the list changes every
// other copy of it. A list uses its writer only while that writer is bound to
// it (a list that got the pointer by assignment writes at once instead), so
// two lists never disturb each other's pending writes.
class NetReqFileList : public QList<NetReqFile>
{
public:
    NetReqFileList() = default;
    NetReqFileList(const QList<NetReqFile>& items);
    // Takes the items only: no writer, no file name.
    NetReqFileList(const NetReqFileList& other);
    // Takes the items, the writer pointer and the file name.
    NetReqFileList& operator=(const NetReqFileList& other);
    // Tells a bound writer, which writes a pending change first.
    ~NetReqFileList();

    // The list's own file (empty or equal name) goes through the writer when
    // there is one and force is not set; any other name is written at once.
    bool write(const QString& name = QString(), bool force = false) const;
    // Writes the own file now and stops the writer's timers.
    bool forceWrite() const;
    // Writes the queue file; true only when the new file is in place.
    bool forceWrite(const QString& name) const;
    // Writes the own file on a thread of its own: the content is taken now,
    // the file is written and synced later, and never over a newer write of
    // the same file. Returns the write's ticket (0 without a file name).
    quint64 writeInBackground() const;
    // Whether the file on disk holds the content of that ticket's write or
    // of a later one.
    static bool isWrittenThrough(const QString& name, quint64 ticket);
    // Returns when every write handed to the thread is done.
    static void waitForBackgroundWrites();
    // Returns once the write of that ticket, or a newer write of the file,
    // has ended (whether or not it could write).
    static void waitForWrite(const QString& name, quint64 ticket);
    // Appends the valid items of a queue file; false only for an empty name.
    bool read(const QString& name);

    // Carries out a pending write, empties the list and takes a new name.
    void reset(const QString& name = QString());
    void flushDelayedWrite() const;
    bool isDelayedWrite() const;

    NetReqFileListWriter* writer() const { return _writer.data(); }
    void setWriter(NetReqFileListWriter* writer);
    QString fileName() const { return _fileName; }

    int indexOf(qint64 fileLinkId, int from = 0) const;
    int indexOf(const NetFile* netFile, int from = 0) const;
    using QList<NetReqFile>::indexOf;
    bool hasTransferTypeCost(NetRequester::TransferType type) const;
    void sortByFileName(Qt::CaseSensitivity cs = Qt::CaseInsensitive,
                        Qt::SortOrder order = Qt::AscendingOrder);

    // The queue file's bytes for these items.
    QByteArray queueFileContent() const;

    // Called with the queue file's name when its new content is complete
    // beside it (name~) but not yet in place; null by default. Lets a test
    // end the process exactly inside a queue write.
    using WriteHook = void (*)(const QString& name);
    static void setWriteHook(WriteHook hook);

private:
    friend class NetReqFileListWriter;
    // The writer when it is bound to this very list, else null.
    NetReqFileListWriter* boundWriter() const;

    QPointer<NetReqFileListWriter> _writer;
    QString _fileName;
};

typedef NetReqFileList DownReqFileList;
typedef NetReqFileList UpReqFileList;

Q_DECLARE_METATYPE(NetReqFileList)

QDebug operator<<(QDebug debug, const NetReqFileList& list);

// Writes one list's queue file a little later: the first change schedules a
// write after the long delay, each further change re-arms the short delay,
// and whichever runs out first writes the file.
class NetReqFileListWriter : public QObject
{
    Q_OBJECT

public:
    explicit NetReqFileListWriter(NetReqFileList* list = nullptr, QObject* parent = nullptr);
    // Writes a pending change of its list first.
    ~NetReqFileListWriter() override;

    // A delay of 0 switches delayed writing off (a pending write is dropped);
    // otherwise the short delay is clamped to 50..60000 ms and a force delay
    // of 0 means five times that, capped at 300000 ms and at least the short one.
    void setDelayedWrite(int writeDelay, int forceWriteDelay = 0);
    int writeDelay() const;
    int forceWriteDelay() const;
    bool isDelayedWrite() const;
    // Stops both timers without writing.
    void reset();

    NetReqFileList* list() const { return _list; }

    // Calls from the list; `ok` when its file now holds it.
    void listWritten(const NetReqFileList* list, bool ok);
    void listFlush(const NetReqFileList* list);
    void listDestroyed(const NetReqFileList* list);
    void listNeedWrite(const NetReqFileList* list);

public slots:
    bool write();
    bool forceWrite();

signals:
    void listDestroyed();
    // The list's file holds the list as it was when the write began.
    void written();

private:
    friend class NetReqFileList;
    // Follows the given list from now on; a pending write of the list it
    // followed is carried out first.
    void bind(NetReqFileList* list);
    void stopTimers();

    NetReqFileList* _list = nullptr;
    QTimer* _writeTimer = nullptr;
    QTimer* _forceWriteTimer = nullptr;
};

QDebug operator<<(QDebug debug, const NetReqFileListWriter* writer);
