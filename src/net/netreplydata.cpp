/*
 * Implements the shared record handle: handles point at one table with an atomic reference count,
 * and the table is deleted when the last handle lets go. No table exists until the first set(),
 * and getters on a null handle return their defaults. The debug output writes each value as a
 * pointer address, a masked secret or redacted text.
 */
#include "netreplydata.h"

#include "redact.h"

#include <QDateTime>
#include <QRegularExpression>

// The initialiser of this global runs during static initialisation, so the meta types exist before
// any queued signal or QVariant use.
bool netReplyDataMetaTypeRegistered = NetReplyData::registerMetaType();

NetReplyData::NetReplyData(const NetReplyData& other) : d(other.d)
{
    // A copy shares the table and adds a reference; copying a null handle gives a null handle.
    if (d)
        d->ref.ref();
}

NetReplyData::NetReplyData(NetReplyData&& other) noexcept : d(other.d)
{
    // A move hands the table over without touching the count and leaves the source null.
    other.d = nullptr;
}

NetReplyData::~NetReplyData()
{
    detachRef();
}

NetReplyData& NetReplyData::operator=(const NetReplyData& other)
{
    if (other.d != d) {
        // The new reference is taken before the old one is released, and assigning a handle of the
        // same table changes nothing.
        if (other.d)
            other.d->ref.ref();
        detachRef();
        d = other.d;
    }
    return *this;
}

NetReplyData& NetReplyData::operator=(NetReplyData&& other) noexcept
{
    if (this != &other) {
        detachRef();
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

void NetReplyData::detachRef()
{
    // deref() returns false when the count reaches zero, and only then is the table deleted.
    if (d && !d->ref.deref())
        delete d;
    d = nullptr;
}

void NetReplyData::set(const QString& key, const QVariant& value)
{
    // A null handle gets its table on the first write, with a count of 1. Copies made before that
    // write stay null and do not see the value.
    if (!d) {
        d = new NetReplyDataPrivate;
        d->ref.ref();
    }
    d->values.insert(key, value);
}

QVariant NetReplyData::get(const QString& key) const
{
    return d ? d->values.value(key) : QVariant();
}

QString NetReplyData::getString(const QString& key, const QString& def) const
{
    const QVariant v = get(key);
    // A missing key gives an invalid QVariant, which cannot convert, so the default is returned. A
    // value that converts but badly is not caught: "abc" read as an int gives 0, not def.
    return v.canConvert<QString>() ? v.toString() : def;
}

bool NetReplyData::getBool(const QString& key, bool def) const
{
    const QVariant v = get(key);
    return v.canConvert<bool>() ? v.toBool() : def;
}

int NetReplyData::getInt(const QString& key, int def) const
{
    const QVariant v = get(key);
    return v.canConvert<int>() ? v.toInt() : def;
}

qint64 NetReplyData::getLongLong(const QString& key, qint64 def) const
{
    const QVariant v = get(key);
    return v.canConvert<qlonglong>() ? v.toLongLong() : def;
}

bool NetReplyData::contains(const QString& key) const
{
    return d && d->values.contains(key);
}

bool NetReplyData::remove(const char* key)
{
    // Returns true only when the key was present.
    return d && d->values.remove(QLatin1String(key)) > 0;
}

void NetReplyData::copyFrom(const NetReplyData& other, const QString& prefix, bool overwrite)
{
    // Copying from null or from the same table does nothing.
    if (!other.d || other.d == d)
        return;
    // Collect first: set() may create our record, never other's.
    const QHash<QString, QVariant> src = other.d->values;
    for (auto it = src.cbegin(); it != src.cend(); ++it) {
        if (!it.key().startsWith(prefix, Qt::CaseSensitive))
            continue;
        if (!overwrite && contains(it.key()))
            continue;
        set(it.key(), it.value());
    }
}

QStringList NetReplyData::keys() const
{
    return d ? d->values.keys() : QStringList();
}

void NetReplyData::setAborted(bool flag)
{
    set(QStringLiteral(":abort"), flag);
}

void NetReplyData::setTimeouted(bool flag)
{
    set(QStringLiteral(":timeout"), flag);
}

void NetReplyData::setSending(bool flag)
{
    set(QStringLiteral(":sending"), flag);
}

bool NetReplyData::isAborted() const
{
    // A time-out sets both flags: ":abort" true with ":timeout" true gives false, and only an
    // abort without a time-out counts.
    return getBool(":abort", false) && !getBool(":timeout", false);
}

namespace {

// A key whose last name segment names a secret ("kiv:token", "password")
// has its whole value masked, whatever the value looks like.
bool isSecretKey(const QString& key)
{
    // Matches a whole key or its last segment after ':' or '.': "kiv:token" and "password" match,
    // while "tokens" does not.
    static const QRegularExpression re(
        QStringLiteral("(?:^|[:.])(?:token|passhash|password|key|sess_id|t|uploadkey)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(key).hasMatch();
}

} // namespace

QStringList NetReplyData::debugLines() const
{
    QStringList lines;
    lines << QString::asprintf("  -- NetReplyData#%llu  (@ %s)", static_cast<unsigned long long>(recordId()),
                               qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))));
    if (!d) {
        lines << QStringLiteral("  null");
        return lines;
    }
    for (auto it = d->values.cbegin(); it != d->values.cend(); ++it) {
        const QVariant& v = it.value();
        // Keys are padded to 20 characters so the values line up.
        const QString key = it.key().leftJustified(20, QLatin1Char(' '));
        const int type = v.userType();
        // Pointers (void*, object pointers, other registered pointer types)
        // are written as addresses, not followed.
        const char* typeName = type != QMetaType::UnknownType ? QMetaType::typeName(type) : nullptr;
        // Anything judged a pointer is written as its address and never dereferenced. The test
        // takes void*, QObject pointers, or any registered type whose name ends in '*'.
        const bool isPointer = type == QMetaType::VoidStar ||
                               (QMetaType::typeFlags(type) & QMetaType::PointerToQObject) ||
                               (typeName && typeName[0] && typeName[qstrlen(typeName) - 1] == '*');
        if (isPointer) {
            const void* p = *static_cast<void* const*>(v.constData());
            lines << QStringLiteral("  %1: %2").arg(key).arg(quintptr(p), 8, 16, QLatin1Char('0'));
        } else if (isSecretKey(it.key()) && !v.toString().isEmpty()) {
            lines << QStringLiteral("  %1: %2").arg(key, Redact::mask());
        } else {
            lines << Redact::text(QStringLiteral("  %1: %2").arg(key, v.toString()));
        }
    }
    return lines;
}

void NetReplyData::debugDump() const
{
    const QStringList lines = debugLines();
    for (const QString& line : lines)
        qDebug().noquote() << line;
}

bool NetReplyData::registerMetaType()
{
    qRegisterMetaType<NetReplyData>("NetReplyData");
    qRegisterMetaType<NetReplyDataList>("NetReplyDataList");
    return true;
}

QDebug operator<<(QDebug dbg, const NetReplyData& data)
{
    // The lines are written by debugDump() itself, not into dbg, which is returned as it came.
    data.debugDump();
    return dbg;
}
