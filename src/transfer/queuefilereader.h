#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QueueFileReaderPrivate;

// Reads one queue file in a single pass over its bytes: the keys of the
// "[global]" section and of each item section "[N]" are noted where they
// stand, and a value is decoded only when it is asked for, straight into the
// type asked. Values read as the settings-file reader would read them
// (escapes, quotes, lists, "@" forms; a later key wins over an earlier one;
// a damaged value counts as missing). A missing or unreadable file reads as
// empty.
class QueueFileReader
{
public:
    // The keys an item section is written with.
    enum Field {
        State,
        Action,
        Types,
        FileId,
        FileRealId,
        FileName,
        DrommelId,
        DrommelName,
        FolderId,
        FolderName,
        FolderPath,
        Size,
        LocalFolderName,
        LocalFileName,
        Expire,
        BytesTransmited,
        DirectUrl,
        ExtraKeys,
        FieldCount
    };

    explicit QueueFileReader(const QString& fileName);
    ~QueueFileReader();
    QueueFileReader(const QueueFileReader&) = delete;
    QueueFileReader& operator=(const QueueFileReader&) = delete;

    // From "[global]".
    int count() const;
    int globalDrommelId() const;
    QString globalDrommelName() const;

    // The numbers N of the item sections "[N]" that exist with N below the
    // count, in order.
    QVector<int> itemNumbers() const;

    // The values of item section N (one of itemNumbers()).
    bool has(int item, Field field) const;
    int getInt(int item, Field field, int defaultValue) const;
    qint64 getQInt64(int item, Field field, qint64 defaultValue) const;
    QString getString(int item, Field field, const QString& defaultValue) const;
    QVariant getVariable(int item, Field field, const QVariant& defaultValue) const;
    // Keys of the item section other than the fields ("userdata-..." ones).
    bool hasOther(int item, const QString& key) const;
    QVariant getOther(int item, const QString& key) const;

private:
    QueueFileReaderPrivate* d;
};
