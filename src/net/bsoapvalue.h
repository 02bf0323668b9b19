#pragma once

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QDebug;
class QXmlStreamWriter;
class BSoapValue;

// Qualified name of a SOAP value: local element name and XML namespace.
// A null namespace matches any namespace, so BSoapQName("x") finds "x"
// wherever the service put it.
class BSoapQName
{
public:
    BSoapQName() = default;
    BSoapQName(const QString& name, const QString& uri = QString()) : _name(name), _uri(uri) {}
    BSoapQName(const char* name) : _name(QLatin1String(name)) {}
    BSoapQName(QLatin1String name) : _name(name) {}

    const QString& name() const { return _name; }
    const QString& uri() const { return _uri; }
    void setName(const QString& name) { _name = name; }
    void setUri(const QString& uri) { _uri = uri; }

    bool operator==(const BSoapQName& o) const
    {
        return _name == o._name && (_uri.isNull() || o._uri.isNull() || _uri == o._uri);
    }
    bool operator!=(const BSoapQName& o) const { return !(*this == o); }

private:
    QString _name;
    QString _uri;
};

class BSoapValuePrivate;

// A typed, named value of a SOAP request or reply; structs and arrays hold
// child values. Handles share their record: by default explicitly (a change
// through one handle is seen by all), or copy-on-write once the implicit
// sharing flag is on (parsed replies and messages).
class BSoapValue
{
public:
    enum ValueType {
        Invalid = 0,
        Empty = 1,
        Null = 2,
        String = 4,
        Int = 5,
        LongLong = 6,
        Bool = 7,
        Struct = 9,
        Array = 10,
    };

    typedef const BSoapValue* const_iterator;

    BSoapValue() = default;
    explicit BSoapValue(ValueType type);
    BSoapValue(ValueType type, const BSoapQName& name, const QVariant& value);
    BSoapValue(const BSoapQName& name, const QString& value);
    // Without it a string literal would pick the bool constructor.
    BSoapValue(const BSoapQName& name, const char* value);
    BSoapValue(const BSoapQName& name, int value);
    BSoapValue(const BSoapQName& name, qint64 value);
    BSoapValue(const BSoapQName& name, bool value);

    int type() const;
    bool isValid() const { return type() != Invalid; }
    bool isStruct() const { return type() == Struct; }
    bool isArray() const { return type() == Array; }
    bool isString() const { return type() == String; }
    bool isNullValue() const { return type() == Null; }
    bool isNumber() const { return type() == Int || type() == LongLong; }
    bool isDetached() const;
    bool implicitSharing() const;

    BSoapQName name() const;
    int count() const;
    int indexOf(const BSoapQName& name) const;
    BSoapValue variable(int i) const;
    BSoapValue variable(const BSoapQName& name) const;
    BSoapValue operator[](const char* name) const;
    BSoapValue operator[](QLatin1String name) const;

    QVariant value() const;
    QVariant value(int i) const;
    template <typename T> T value() const { return qvariant_cast<T>(value()); }
    int toInt() const { return value().toInt(); }
    QString toString() const { return value().toString(); }
    bool toBool() const { return value().toBool(); }

    const_iterator begin() const;
    const_iterator end() const;

    void set(const QVariant& value);
    void set(const BSoapQName& name, const QVariant& value);
    void set(int i, const QVariant& value);
    bool append(const BSoapValue& child);
    BSoapValue* arg(const BSoapQName& name, const QString& value);
    BSoapValue* arg(const BSoapQName& name, const char* value);
    BSoapValue* arg(const BSoapQName& name, int value);
    BSoapValue* arg(const BSoapQName& name, qint64 value);

    void setImplictSharing(bool on);
    void detach();
    void detachIfNeed();

    void printSoapValue(int indent = 0) const;
    QByteArray soapTokenValue(const QByteArray& separator) const;

    // Record address and class bits, for the debug output.
    const BSoapValuePrivate* data_ptr() const { return d.data(); }

protected:
    friend class BSoapParser;
    // Creates the record when there is none and detaches when the flag asks.
    BSoapValuePrivate* writable();
    void setRecord(BSoapValuePrivate* p) { d = p; }
    static void setRecordValue(BSoapValuePrivate* p, const QVariant& value);

    QExplicitlySharedDataPointer<BSoapValuePrivate> d;
};

template <> qint64 BSoapValue::value<qint64>() const;

// One pointer: lists keep handles in place instead of one allocation each.
Q_DECLARE_TYPEINFO(BSoapValue, Q_MOVABLE_TYPE);

typedef QList<BSoapValue> BSoapValueList;

// Memory for the records of one parsed reply, taken in large blocks and
// given back in one piece once the last of its records is gone (records of
// a reply may outlive the message, in handles kept by their readers). Records
// are taken by one thread; they may be released on any.
class BSoapArena
{
public:
    BSoapArena() = default;
    BSoapArena(const BSoapArena&) = delete;
    BSoapArena& operator=(const BSoapArena&) = delete;

    // Room for one record; the arena then stays until that record is freed.
    void* take(size_t size);
    // Called once by the owner and once per record freed: the last frees all.
    void release();

private:
    ~BSoapArena();

    QAtomicInt _refs{1};
    QVector<char*> _blocks;
    char* _next = nullptr;
    size_t _left = 0;
};

// The shared record behind a BSoapValue. The kind word keeps the value type
// in its low 8 bits, the copy-on-write flag and the record class, so that a
// detached copy of a message record is a message record again.
class BSoapValuePrivate : public QSharedData
{
public:
    enum KindBits : quint32 {
        TypeMask = 0xff,
        ImplicitSharingBit = 0x100,
        ClassMask = 0xf000,
        PlainClass = 0x0000,
        MessageClass = 0x1000,
    };

    BSoapValuePrivate() = default;
    BSoapValuePrivate(const BSoapValuePrivate& other);
    virtual ~BSoapValuePrivate();

    // Every record carries, just in front of it, the arena it came from (or
    // none), so that the shared pointer's plain delete frees either kind.
    static void* operator new(size_t size);
    static void* operator new(size_t size, BSoapArena* arena);
    static void operator delete(void* p);
    static void operator delete(void* p, BSoapArena* arena);
    virtual QString whoAmI() const;
    // A new record of the same class with the same content; children shared.
    virtual BSoapValuePrivate* clone() const;

    int type() const { return int(kind & TypeMask); }
    void setType(int t) { kind = (kind & ~quint32(TypeMask)) | (quint32(t) & TypeMask); }
    bool implicitSharing() const { return kind & ImplicitSharingBit; }

    quint32 kind = PlainClass;
    BSoapQName name;
    QVariant value;
    QVector<BSoapValue> children;
};

inline int BSoapValue::type() const
{
    return d ? d->type() : Invalid;
}

inline bool BSoapValue::implicitSharing() const
{
    return d && d->implicitSharing();
}

QDebug operator<<(QDebug dbg, const BSoapValue& v);

// The argument list of a SOAP call: an unnamed struct.
class BSoapArgs : public BSoapValue
{
public:
    BSoapArgs();
    BSoapArgs* arg(const BSoapQName& name, const QString& value);
    BSoapArgs* arg(const BSoapQName& name, const char* value);
    BSoapArgs* arg(const BSoapQName& name, int value);
    BSoapArgs* arg(const BSoapQName& name, qint64 value);
};

class BSoapStruct : public BSoapValue
{
public:
    explicit BSoapStruct(const BSoapQName& name);
};

class BSoapNull : public BSoapValue
{
public:
    explicit BSoapNull(const BSoapQName& name);
};

// Gives namespace prefixes while an envelope is written: the first URI
// becomes the default namespace, later ones "a", "b", ... up to the limit.
// Registration order is kept so the declarations come out byte-stable.
class BSoapUriShorter
{
public:
    BSoapUriShorter(QXmlStreamWriter* writer, int limit);

    QString shortcat(const QString& uri);
    bool isRegistered(const QString& uri) const { return _prefixes.contains(uri); }
    void setAllNameSpaces();
    // Registers every namespace of the tree, depth first, and notes nulls.
    void scan(const BSoapValue& value);

    bool nullMet() const { return _nullMet; }
    void setNullMet(bool met) { _nullMet = met; }
    QStringList uris() const { return _order; }

private:
    QXmlStreamWriter* _writer;
    int _limit;
    QHash<QString, QString> _prefixes;
    QStringList _order;
    bool _nullMet = false;
};

Q_DECLARE_METATYPE(BSoapValue)
Q_DECLARE_METATYPE(BSoapArgs)
