#pragma once

#include <QAtomicInt>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// The shared table behind NetReplyData handles.
class NetReplyDataPrivate
{
public:
    QAtomicInt ref{0};
    QHash<QString, QVariant> values;
};

// The record of one request and of its reply: a handle to one shared table
// of named values. Copies of a handle are the same record (no copy-on-write),
// so whoever holds the handle a send operation returned recognises the reply
// that comes back with it.
//
// Key families by owner: ":" the request engine, "soap:" the SOAP layer,
// "kiv:"/"KIV:" the protocol object, "<module>:" a module's own tags.
//
// The reference count is atomic (handles may be copied and dropped on any
// thread); the table itself is used on the main thread only.
class NetReplyData
{
public:
    NetReplyData() = default;
    NetReplyData(const NetReplyData& other);
    NetReplyData(NetReplyData&& other) noexcept;
    ~NetReplyData();
    NetReplyData& operator=(const NetReplyData& other);
    NetReplyData& operator=(NetReplyData&& other) noexcept;

    // Same record (two handles without a record are equal too).
    bool operator==(const NetReplyData& other) const { return d == other.d; }
    bool operator!=(const NetReplyData& other) const { return d != other.d; }

    bool isNull() const { return d == nullptr; }
    // The record's address, 0 for none; identity for hashing and dumps.
    quintptr recordId() const { return reinterpret_cast<quintptr>(d); }

    void set(const QString& key, const QVariant& value);
    void set(const char* key, const QVariant& value) { set(QLatin1String(key), value); }
    QVariant get(const QString& key) const;
    QVariant get(const char* key) const { return get(QLatin1String(key)); }
    QString getString(const QString& key, const QString& def = QString()) const;
    QString getString(const char* key, const QString& def = QString()) const
    {
        return getString(QLatin1String(key), def);
    }
    bool getBool(const QString& key, bool def = false) const;
    bool getBool(const char* key, bool def = false) const { return getBool(QLatin1String(key), def); }
    int getInt(const QString& key, int def = 0) const;
    int getInt(const char* key, int def = 0) const { return getInt(QLatin1String(key), def); }
    qint64 getLongLong(const QString& key, qint64 def = 0) const;
    bool contains(const QString& key) const;
    bool contains(const char* key) const { return contains(QLatin1String(key)); }
    bool remove(const char* key);

    // Copies every key of other that begins with prefix (case-sensitive);
    // without overwrite, keys already here keep their values.
    void copyFrom(const NetReplyData& other, const QString& prefix, bool overwrite = true);

    // Every key, in the table's own order (empty without a record).
    QStringList keys() const;

    void setAborted(bool flag);
    void setTimeouted(bool flag);
    void setSending(bool flag);
    // Aborted by a caller, not by the engine's time-out.
    bool isAborted() const;

    // Writes the record to the debug output; values pass the redaction helper.
    void debugDump() const;
    // The lines debugDump() writes, for tests and callers that log elsewhere.
    QStringList debugLines() const;

    static bool registerMetaType();

private:
    void detachRef();

    NetReplyDataPrivate* d = nullptr;
};

using NetReplyDataList = QList<NetReplyData>;

Q_DECLARE_METATYPE(NetReplyData)
Q_DECLARE_METATYPE(NetReplyDataList)

// Set once the meta types are registered during static initialisation.
extern bool netReplyDataMetaTypeRegistered;

inline uint qHash(const NetReplyData& data, uint seed = 0)
{
    return ::qHash(data.recordId(), seed);
}

QDebug operator<<(QDebug dbg, const NetReplyData& data);
