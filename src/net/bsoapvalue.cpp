/*
 * Implements the SOAP value tree and its helpers. A BSoapValue is a handle to a shared
 * BSoapValuePrivate record, which lives on the heap or in a BSoapArena. The word in front of each
 * record names its arena, so operator delete can pick the path that frees it. Arena blocks go back
 * to a process-wide pool so later replies can reuse them. Writes copy a shared record only when
 * its implicit-sharing bit is set. BSoapUriShorter walks a tree to give each namespace URI a
 * prefix, then writes those prefixes as xmlns attributes.
 */
#include "bsoapvalue.h"

#include <QDebug>
#include <QMutex>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstddef>

namespace {

// Registers the three types with Qt's meta-type system, so they can be held in a QVariant, which
// setRecordValue relies on for BSoapValueList.
bool registerSoapValueTypes()
{
    qRegisterMetaType<BSoapValue>("BSoapValue");
    qRegisterMetaType<BSoapArgs>("BSoapArgs");
    qRegisterMetaType<BSoapValueList>("BSoapValueList");
    return true;
}

// Runs during static initialisation of this file, so registration happens without any caller.
const bool soapValueTypesRegistered = registerSoapValueTypes();

} // namespace

// ---------------------------------------------------------------------------
// BSoapArena

namespace {

// take() asserts that every rounded request fits in one block of this size.
const size_t arenaBlockSize = 64 * 1024;
// The header in front of every record: its arena, or null for the heap.
const size_t recordHeader = alignof(std::max_align_t);

// Blocks of arenas that are gone, for the next reply: handing them back to
// the system and faulting fresh pages in for every reply would cost more
// than the parse saves.
struct BlockPool
{
    // Guards blocks, since arenas in different threads may return or take blocks at the same time.
    QMutex mutex;
    QVector<char*> blocks;
};

BlockPool& blockPool()
{
    // Never destroyed: an arena may go after the statics at exit, and its
    // blocks must find the pool still there.
    static BlockPool* pool = new BlockPool;
    return *pool;
}

// 256 blocks of 64 KiB each keep at most 16 MiB cached; blocks beyond that go back to the system.
const int pooledBlocksMax = 256; // 16 MiB

} // namespace

// Each block goes into the pool while it holds fewer than 256; the rest are freed.
BSoapArena::~BSoapArena()
{
    BlockPool& pool = blockPool();
    QMutexLocker lock(&pool.mutex);
    for (char* block : qAsConst(_blocks)) {
        if (pool.blocks.size() < pooledBlocksMax)
            pool.blocks.append(block);
        else
            ::operator delete(block);
    }
}

// Bump allocation: each call carves the next piece from the current block and adds one reference,
// which operator delete later gives back through release().
void* BSoapArena::take(size_t size)
{
    // Rounds up to a multiple of recordHeader so the next record stays aligned. With a header of
    // 16, a request of 40 takes 48 bytes.
    size = (size + recordHeader - 1) / recordHeader * recordHeader;
    // Any space left in the current block is abandoned, and a fresh block is taken from the pool
    // or the heap.
    if (size > _left) {
        Q_ASSERT(size <= arenaBlockSize);
        _next = nullptr;
        {
            BlockPool& pool = blockPool();
            QMutexLocker lock(&pool.mutex);
            if (!pool.blocks.isEmpty())
                _next = pool.blocks.takeLast();
        }
        if (!_next)
            _next = static_cast<char*>(::operator new(arenaBlockSize));
        _blocks.append(_next);
        _left = arenaBlockSize;
    }
    void* p = _next;
    _next += size;
    _left -= size;
    _refs.ref();
    return p;
}

void BSoapArena::release()
{
    // deref() is false once the count reaches zero. The arena then deletes itself, which sends its
    // blocks to the pool.
    if (!_refs.deref())
        delete this;
}

// ---------------------------------------------------------------------------
// BSoapValuePrivate

void* BSoapValuePrivate::operator new(size_t size)
{
    // A null header marks a heap record. The object starts recordHeader bytes in, so it keeps the
    // strictest alignment.
    char* p = static_cast<char*>(::operator new(size + recordHeader));
    *reinterpret_cast<BSoapArena**>(p) = nullptr;
    return p + recordHeader;
}

void* BSoapValuePrivate::operator new(size_t size, BSoapArena* arena)
{
    // The header stores the arena, so delete can hand the reference back instead of freeing
    // memory.
    char* p = static_cast<char*>(arena->take(size + recordHeader));
    *reinterpret_cast<BSoapArena**>(p) = arena;
    return p + recordHeader;
}

void BSoapValuePrivate::operator delete(void* p)
{
    if (!p)
        return;
    // Steps back over the header written by operator new to find the owner.
    char* start = static_cast<char*>(p) - recordHeader;
    if (BSoapArena* arena = *reinterpret_cast<BSoapArena**>(start))
        arena->release();
    else
        ::operator delete(start);
}

// Called only when a constructor throws after arena placement; it returns the reference that
// take() added.
void BSoapValuePrivate::operator delete(void* p, BSoapArena* arena)
{
    Q_UNUSED(p)
    arena->release();
}

// Copies kind, including the implicit-sharing bit, while the fresh QSharedData starts a new
// reference count. Child handles still share their records.
BSoapValuePrivate::BSoapValuePrivate(const BSoapValuePrivate& other)
    : QSharedData(), kind(other.kind), name(other.name), value(other.value), children(other.children)
{
}

BSoapValuePrivate::~BSoapValuePrivate() = default;

QString BSoapValuePrivate::whoAmI() const
{
    return QStringLiteral("BSoapValuePrivate");
}

// Uses the heap operator new, so a clone of an arena record lives on the heap.
BSoapValuePrivate* BSoapValuePrivate::clone() const
{
    return new BSoapValuePrivate(*this);
}

// ---------------------------------------------------------------------------
// BSoapValue

BSoapValue::BSoapValue(ValueType type) : d(new BSoapValuePrivate)
{
    d->setType(type);
}

BSoapValue::BSoapValue(ValueType type, const BSoapQName& name, const QVariant& value)
    : d(new BSoapValuePrivate)
{
    d->setType(type);
    d->name = name;
    d->value = value;
}

BSoapValue::BSoapValue(const BSoapQName& name, const QString& value) : BSoapValue(String, name, value) {}

BSoapValue::BSoapValue(const BSoapQName& name, const char* value)
    : BSoapValue(String, name, QString::fromUtf8(value))
{
}

BSoapValue::BSoapValue(const BSoapQName& name, int value) : BSoapValue(Int, name, value) {}

BSoapValue::BSoapValue(const BSoapQName& name, qint64 value) : BSoapValue(LongLong, name, value) {}

BSoapValue::BSoapValue(const BSoapQName& name, bool value) : BSoapValue(Bool, name, value) {}

bool BSoapValue::isDetached() const
{
    // A handle with no record counts as detached.
    return !d || d->ref.loadRelaxed() == 1;
}

BSoapQName BSoapValue::name() const
{
    return d ? d->name : BSoapQName();
}

int BSoapValue::count() const
{
    return (isStruct() || isArray()) ? d->children.size() : 0;
}

// Linear search that returns the first match, so with duplicate names later children cannot be
// reached by name. Children without a record are skipped.
int BSoapValue::indexOf(const BSoapQName& name) const
{
    if (!isStruct() && !isArray())
        return -1;
    const QVector<BSoapValue>& list = d->children;
    for (int i = 0; i < list.size(); ++i) {
        const BSoapValuePrivate* c = list.at(i).d.data();
        if (c && c->name == name)
            return i;
    }
    return -1;
}

BSoapValue BSoapValue::variable(int i) const
{
    // Out-of-range and -1 indices from indexOf yield an empty value, not an assertion.
    if ((!isStruct() && !isArray()) || i < 0 || i >= d->children.size())
        return BSoapValue();
    return d->children.at(i);
}

BSoapValue BSoapValue::variable(const BSoapQName& name) const
{
    return variable(indexOf(name));
}

BSoapValue BSoapValue::operator[](const char* name) const
{
    return variable(BSoapQName(QLatin1String(name)));
}

BSoapValue BSoapValue::operator[](QLatin1String name) const
{
    return variable(BSoapQName(name));
}

QVariant BSoapValue::value() const
{
    if (!d || isStruct() || isArray())
        return QVariant();
    return d->value;
}

QVariant BSoapValue::value(int i) const
{
    return variable(i).value();
}

// Returns 0 when the value does not convert, for example the text "abc".
template <> qint64 BSoapValue::value<qint64>() const
{
    const QVariant v = value();
    if (v.userType() == QMetaType::LongLong)
        return v.toLongLong();
    bool ok = false;
    const qint64 r = v.toLongLong(&ok);
    return ok ? r : 0;
}

BSoapValue::const_iterator BSoapValue::begin() const
{
    return (isStruct() || isArray()) ? d->children.constBegin() : const_iterator();
}

BSoapValue::const_iterator BSoapValue::end() const
{
    return (isStruct() || isArray()) ? d->children.constEnd() : const_iterator();
}

// Without the implicit-sharing bit a shared record is written in place, so every handle sharing it
// sees the change.
BSoapValuePrivate* BSoapValue::writable()
{
    if (!d)
        d = new BSoapValuePrivate;
    else
        detachIfNeed();
    return d.data();
}

void BSoapValue::set(const QVariant& v)
{
    setRecordValue(writable(), v);
}

// A BSoapValueList turns the record into a Struct that holds those children. Any other value drops
// existing children. A QString is typed Int because of the order of the checks, and a null
// QVariant becomes Null.
void BSoapValue::setRecordValue(BSoapValuePrivate* p, const QVariant& v)
{
    const int ut = v.userType();
    if (ut == qMetaTypeId<BSoapValueList>()) {
        p->children = v.value<BSoapValueList>().toVector();
        p->value = QVariant();
        p->setType(Struct);
        return;
    }
    if (p->type() == Struct || p->type() == Array)
        p->children.clear();
    p->value = v;
    ValueType t;
    if (v.isNull())
        t = Null;
    else if (ut == QMetaType::LongLong || ut == QMetaType::ULongLong)
        t = LongLong;
    else if (ut == QMetaType::Int || ut == QMetaType::Bool || ut == QMetaType::QString ||
             v.canConvert(QMetaType::Int))
        t = Int; // every text converts to int, as canConvert() would say
    else if (v.canConvert(QMetaType::LongLong))
        t = LongLong;
    else if (v.canConvert(QMetaType::QString))
        t = String;
    else
        t = Invalid;
    p->setType(t);
}

void BSoapValue::set(const BSoapQName& name, const QVariant& value)
{
    // Ignores invalid values and unknown names; it never appends a child.
    if (!value.isValid())
        return;
    const int i = indexOf(name);
    if (i < 0)
        return;
    set(i, value);
}

void BSoapValue::set(int i, const QVariant& value)
{
    if (i < 0 || i >= count() || !value.isValid())
        return;
    BSoapValuePrivate* p = writable();
    // The child's own set() decides whether to detach, based on the child's own sharing bit.
    p->children[i].set(value);
}

// An Invalid record becomes a Struct. An Array accepts a child only if its name and type match the
// last element, and any scalar refuses. The appended child takes the parent's sharing setting, so
// with the bit off, a child that has it on loses it.
bool BSoapValue::append(const BSoapValue& child)
{
    BSoapValuePrivate* p = writable();
    if (p->type() == Invalid)
        p->setType(Struct);
    if (p->type() == Array) {
        if (!p->children.isEmpty()) {
            const BSoapValue& last = p->children.constLast();
            if (!(child.name() == last.name()) || child.type() != last.type())
                return false;
        }
    } else if (p->type() != Struct) {
        return false;
    }
    p->children.append(child);
    p->children.last().setImplictSharing(p->implicitSharing());
    return true;
}

BSoapValue* BSoapValue::arg(const BSoapQName& name, const QString& value)
{
    // The result of append() is discarded; the pointer allows chained calls.
    append(BSoapValue(name, value));
    return this;
}

BSoapValue* BSoapValue::arg(const BSoapQName& name, const char* value)
{
    append(BSoapValue(name, value));
    return this;
}

BSoapValue* BSoapValue::arg(const BSoapQName& name, int value)
{
    append(BSoapValue(name, value));
    return this;
}

BSoapValue* BSoapValue::arg(const BSoapQName& name, qint64 value)
{
    append(BSoapValue(name, value));
    return this;
}

// Detaches before flipping the bit, so other handles keep the old setting. Turning the bit on
// spreads to all children; turning it off does not.
void BSoapValue::setImplictSharing(bool on)
{
    if (!d || d->implicitSharing() == on)
        return;
    detach();
    if (on)
        d->kind |= BSoapValuePrivate::ImplicitSharingBit;
    else
        d->kind &= ~quint32(BSoapValuePrivate::ImplicitSharingBit);
    if (on) {
        for (BSoapValue& c : d->children)
            c.setImplictSharing(true);
    }
}

void BSoapValue::detach()
{
    // Clones only when another handle holds the record.
    if (d && d->ref.loadRelaxed() != 1)
        d = d->clone();
}

void BSoapValue::detachIfNeed()
{
    if (d && d->implicitSharing())
        detach();
}

// Writes one debug line per node: name, then "[]" for an array, ":" for a struct, "NULL", or
// "=value". Each level adds one space of indent.
void BSoapValue::printSoapValue(int indent) const
{
    const QString pad(indent, QLatin1Char(' '));
    if (!d || type() == Invalid) {
        qDebug().noquote() << "printSoapValue" << pad + QStringLiteral("None!");
        return;
    }
    QString line = pad + d->name.name();
    if (isArray())
        line += QLatin1String("[]");
    else if (isStruct())
        line += QLatin1Char(':');
    else if (isNullValue())
        line += QLatin1String("NULL");
    else
        line += QLatin1Char('=') + d->value.toString();
    qDebug().noquote() << line;
    for (const BSoapValue& c : d->children)
        c.printSoapValue(indent + 1);
}

// Flattens leaves depth-first as Latin-1, each followed by the separator. A struct with children 1
// and "x" and separator ";" yields "1;x;".
QByteArray BSoapValue::soapTokenValue(const QByteArray& separator) const
{
    if (!d)
        return QByteArray();
    if (isStruct() || isArray()) {
        QByteArray out;
        for (const BSoapValue& c : d->children)
            out += c.soapTokenValue(separator);
        return out;
    }
    return d->value.toString().toLatin1() + separator;
}

QDebug operator<<(QDebug dbg, const BSoapValue& v)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "BSoapValue(" << static_cast<const void*>(&v);
    const BSoapValuePrivate* p = v.data_ptr();
    if (!p) {
        dbg << ", type: -, ptype: -, is: -, d: NULL";
    } else {
        // ptype prints the ClassMask bits shifted down by 12.
        dbg << ", type: " << p->type() << ", is: " << (p->implicitSharing() ? "true" : "false")
            << ", ptype: " << ((p->kind & BSoapValuePrivate::ClassMask) >> 12) << ", " << p->whoAmI() << " "
            << static_cast<const void*>(p);
    }
    dbg << "}";
    return dbg;
}

// ---------------------------------------------------------------------------
// Named kinds

BSoapArgs::BSoapArgs() : BSoapValue(Struct) {}

// Returns BSoapArgs*, so chains keep the derived type.
BSoapArgs* BSoapArgs::arg(const BSoapQName& name, const QString& value)
{
    BSoapValue::arg(name, value);
    return this;
}

BSoapArgs* BSoapArgs::arg(const BSoapQName& name, const char* value)
{
    BSoapValue::arg(name, value);
    return this;
}

BSoapArgs* BSoapArgs::arg(const BSoapQName& name, int value)
{
    BSoapValue::arg(name, value);
    return this;
}

BSoapArgs* BSoapArgs::arg(const BSoapQName& name, qint64 value)
{
    BSoapValue::arg(name, value);
    return this;
}

BSoapStruct::BSoapStruct(const BSoapQName& name) : BSoapValue(Struct, name, QVariant()) {}

BSoapNull::BSoapNull(const BSoapQName& name) : BSoapValue(Null, name, QVariant()) {}

// ---------------------------------------------------------------------------
// BSoapUriShorter

BSoapUriShorter::BSoapUriShorter(QXmlStreamWriter* writer, int limit) : _writer(writer), _limit(limit) {}

// The first URI gets the empty prefix, the default namespace, and later ones get 'a', 'b' and so
// on, since 96 + 1 is 'a'. With a limit of 3, u1 gets "", u2 "a", u3 "b", and u4 is returned
// unchanged.
QString BSoapUriShorter::shortcat(const QString& uri)
{
    const auto it = _prefixes.constFind(uri);
    if (it != _prefixes.constEnd())
        return it.value();
    if (_order.size() >= _limit)
        return uri;
    const QString prefix = _order.isEmpty() ? QString(QLatin1String("")) : QString(QChar(96 + _order.size()));
    _prefixes.insert(uri, prefix);
    _order.append(uri);
    return prefix;
}

// Writes declarations in the order the URIs were first met. It must run after scan() and while the
// writer can still take attributes on the open element.
void BSoapUriShorter::setAllNameSpaces()
{
    if (!_writer)
        return;
    for (const QString& uri : qAsConst(_order)) {
        const QString prefix = _prefixes.value(uri);
        _writer->writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns") : QLatin1String("xmlns:") + prefix,
                                uri);
    }
}

void BSoapUriShorter::scan(const BSoapValue& value)
{
    // Visits only children, depth-first; iteration over a scalar is empty, and the root's own name
    // is not registered. _nullMet records that some value is null.
    for (const BSoapValue& c : value) {
        if (c.isNullValue())
            _nullMet = true;
        const BSoapQName name = c.name();
        if (!name.uri().isEmpty())
            shortcat(name.uri());
        scan(c);
    }
}
