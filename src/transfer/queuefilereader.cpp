/*
 * Parses a queue file in one pass into byte spans per key and decodes a value only when a getter
 * asks for it. read walks the lines with IniCodec's LineReader. It sends "[global]" keys to the
 * global span table and each "[N]" section to an ItemSection, found by number through itemIndex.
 * Any other section is skipped. note records known fields as spans and decodes the other item keys
 * at once into a list. Each getter finds the section and decodes the span through integer, text or
 * variable. It gives the caller's default when the section or key is absent.
 */
#include "queuefilereader.h"

#include "inicodec.h"

#include <QFile>
#include <QHash>
#include <QPair>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using IniFile::IniCodec;

// The key of each field as written, and the count of "[global]" after them.
const int CountKey = QueueFileReader::FieldCount;
// Indexed by Field, so the order must follow the enum; the extra last entry is the global "count"
// key, at index FieldCount.
const char* const fieldKeys[QueueFileReader::FieldCount + 1] = {
    "state",           "action",    "types",           "fileId",        "fileRealId",
    "fileName",        "drommelId", "drommelName",     "folderId",      "folderName",
    "folderPath",      "size",      "localFolderName", "localFileName", "expire",
    "bytesTransmited", "directUrl", "extraKeys",       "count",
};

// Linear search over all keys including "count". The length check comes first because memcmp
// compares only size bytes; without it a key "file" would match "fileId". Any other key gives -1.
int fieldOf(const char* key, int size)
{
    for (int f = 0; f <= CountKey; ++f) {
        const char* name = fieldKeys[f];
        if (int(std::strlen(name)) == size && std::memcmp(name, key, size_t(size)) == 0)
            return f;
    }
    return -1;
}

// Where a value's bytes lie in the file; from < 0: no such key.
struct Span
{
    // Half-open byte range [from, to) into the whole file's data.
    int from = -1;
    int to = -1;
};

struct ItemSection
{
    // One span per Field plus the count slot; for items note never fills that slot, so it stays
    // absent.
    Span fields[CountKey + 1];
    // The other keys (user data), decoded as they are read.
    QVector<QPair<QString, QVariant>> others;
};

// "N" of a section "[N]": a number written as QString::number writes it, at
// least 0; else -1.
int itemNumber(const QString& section)
{
    const int n = section.size();
    // Rejects empty text, more than ten characters and leading zeros, so "07" or "00" never names
    // item 7 or 0; "0" alone is allowed.
    if (n == 0 || n > 10 || (n > 1 && section.at(0) == QLatin1Char('0')))
        return -1;
    qint64 v = 0;
    for (const QChar c : section) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    // Ten digits can pass the int range; for example "9999999999" gives -1.
    return v <= std::numeric_limits<int>::max() ? int(v) : -1;
}

} // namespace

class QueueFileReaderPrivate
{
public:
    void read(const QString& fileName);
    void note(const IniCodec::LineReader& line, Span* fields, QVector<QPair<QString, QVariant>>* others);

    qint64 integer(const Span& span, bool* ok) const;
    QString text(const Span& span) const;
    QVariant variable(const Span& span) const;

    // The whole file. Every Span points into these bytes, so they are kept for the reader's whole
    // life.
    QByteArray data;
    Span global[CountKey + 1];
    QVector<ItemSection> items;
    QHash<int, int> itemIndex; // section number -> items
};

void QueueFileReaderPrivate::read(const QString& fileName)
{
    QFile file(fileName);
    // An unopened file leaves everything empty, so count() reads 0 and itemNumbers() is empty.
    if (!file.open(QIODevice::ReadOnly))
        return;
    data = file.readAll();
    IniCodec::LineReader line(data);
    int serial = -1;
    bool inGlobal = false;
    ItemSection* item = nullptr;
    while (line.next()) {
        // A change of sectionSerial marks a section header, so the section lookup runs once per
        // header rather than once per line.
        if (line.sectionSerial() != serial) {
            // A section may come back further down: its keys add to (and
            // override) what it had.
            serial = line.sectionSerial();
            inGlobal = line.section() == QLatin1String("global");
            item = nullptr;
            // A section that is neither global nor a valid number leaves item null, and its lines
            // are then ignored.
            const int n = inGlobal ? -1 : itemNumber(line.section());
            if (n >= 0) {
                auto it = itemIndex.constFind(n);
                if (it == itemIndex.constEnd()) {
                    it = itemIndex.insert(n, items.size());
                    items.append(ItemSection());
                }
                // The pointer stays valid while this section's lines are read, because items only
                // grows at a section header, where the pointer is taken again.
                item = &items[it.value()];
            }
        }
        if (inGlobal) {
            note(line, global, nullptr);
        } else if (item) {
            note(line, item->fields, &item->others);
        }
    }
}

// Notes where the value of the line's key stands. A value that may not
// decode (an "@" form) is tried at once: a damaged one is left out, so that
// an earlier value of the key stays, as the settings reader has it.
void QueueFileReaderPrivate::note(const IniCodec::LineReader& line, Span* fields,
                                  QVector<QPair<QString, QVariant>>* others)
{
    int field;
    QString key;
    // A plain key is matched straight from the bytes. An escaped key is decoded first and matched
    // only if it is pure Latin-1, as every field name is.
    if (line.keyIsPlain()) {
        field = fieldOf(line.keyData(), line.keySize());
    } else {
        key = line.key();
        const QByteArray latin = key.toLatin1();
        field = QString::fromLatin1(latin) == key ? fieldOf(latin.constData(), latin.size()) : -1;
    }
    // An item's "count" is just another key of it.
    if (others && field == CountKey)
        field = -1;
    // Unknown keys in "[global]" are dropped.
    if (field < 0 && !others)
        return;
    const int from = line.valueFrom(), to = line.valueTo();
    // Only values containing '@' are decoded here to check them; other known-field values just
    // keep their span.
    const bool mayFail = std::memchr(data.constData() + from, '@', size_t(to - from)) != nullptr;
    QVariant value;
    if (mayFail || field < 0) {
        bool ok = true;
        value = line.value(&ok);
        if (!ok) {
            IniCodec::warnDamaged(line.section(), key.isNull() ? line.key() : key);
            return;
        }
    }
    // "@Invalid()" removes the key, as writing an invalid value would.
    const bool removes = (mayFail || field < 0) && !value.isValid();
    if (field >= 0) {
        // A removing "@Invalid()" sets from to -1, which every getter treats as absent.
        fields[field].from = removes ? -1 : from;
        fields[field].to = to;
        return;
    }
    if (key.isNull())
        key = line.key();
    // A repeated key keeps its first position in the list while its later value replaces the
    // earlier one.
    for (int i = 0; i < others->size(); ++i) {
        if (others->at(i).first == key) {
            if (removes)
                others->remove(i);
            else
                (*others)[i].second = value;
            return;
        }
    }
    if (!removes)
        others->append(qMakePair(key, value));
}

qint64 QueueFileReaderPrivate::integer(const Span& span, bool* ok) const
{
    *ok = false;
    // For an absent field ok stays false, so callers use their default.
    if (span.from < 0)
        return 0;
    // Digits as the writer writes them, read straight from the bytes.
    const char* p = data.constData();
    int from = span.from, to = span.to;
    while (from < to && (p[from] == ' ' || p[from] == '\t'))
        ++from;
    while (to > from && (p[to - 1] == ' ' || p[to - 1] == '\t'))
        --to;
    const bool negative = from < to && p[from] == '-';
    const int digits = to - from - (negative ? 1 : 0);
    // Up to 18 digits always fit in qint64, so this fast path cannot overflow. For example " -42 "
    // trims to "-42" and yields -42. Longer numbers, quoted text or '@' forms go on to the full
    // decoder.
    if (digits >= 1 && digits <= 18) {
        qint64 v = 0;
        int i = from + (negative ? 1 : 0);
        for (; i < to && p[i] >= '0' && p[i] <= '9'; ++i)
            v = v * 10 + (p[i] - '0');
        if (i == to) {
            *ok = true;
            return negative ? -v : v;
        }
    }
    const QVariant v = variable(span);
    return v.toLongLong(ok);
}

QString QueueFileReaderPrivate::text(const Span& span) const
{
    QString s;
    // Plain unescaped values are decoded directly. Anything else goes through the full decoder,
    // where an undecodable value ends up as an empty string.
    if (IniCodec::decodePlainText(data, span.from, span.to, &s))
        return s;
    return variable(span).toString();
}

QVariant QueueFileReaderPrivate::variable(const Span& span) const
{
    bool ok = true;
    const QVariant v = IniCodec::decodeValue(data, span.from, span.to, &ok);
    // A damaged value becomes an invalid QVariant rather than a partly decoded one.
    return ok ? v : QVariant();
}

QueueFileReader::QueueFileReader(const QString& fileName) : d(new QueueFileReaderPrivate)
{
    d->read(fileName);
}

QueueFileReader::~QueueFileReader()
{
    delete d;
}

int QueueFileReader::count() const
{
    bool ok = false;
    const qint64 v = d->integer(d->global[CountKey], &ok);
    // A missing or non-numeric count reads as 0, which makes itemNumbers() empty.
    return ok ? int(v) : 0;
}

int QueueFileReader::globalDrommelId() const
{
    bool ok = false;
    const qint64 v = d->integer(d->global[DrommelId], &ok);
    return ok ? int(v) : -1;
}

QString QueueFileReader::globalDrommelName() const
{
    return d->global[DrommelName].from < 0 ? QString() : d->text(d->global[DrommelName]);
}

QVector<int> QueueFileReader::itemNumbers() const
{
    const int n = count();
    QVector<int> numbers;
    numbers.reserve(d->itemIndex.size());
    for (auto it = d->itemIndex.constBegin(); it != d->itemIndex.constEnd(); ++it) {
        // Sections numbered at or above the count are left out; for example, count 3 with sections
        // [0], [2] and [5] gives 0 and 2.
        if (it.key() < n)
            numbers.append(it.key());
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool QueueFileReader::has(int item, Field field) const
{
    const auto it = d->itemIndex.constFind(item);
    return it != d->itemIndex.constEnd() && d->items.at(it.value()).fields[field].from >= 0;
}

int QueueFileReader::getInt(int item, Field field, int defaultValue) const
{
    const auto it = d->itemIndex.constFind(item);
    if (it == d->itemIndex.constEnd())
        return defaultValue;
    bool ok = false;
    const qint64 v = d->integer(d->items.at(it.value()).fields[field], &ok);
    // Cut to an int as the settings reader's variants cut a longer number.
    return ok ? int(v) : defaultValue;
}

qint64 QueueFileReader::getQInt64(int item, Field field, qint64 defaultValue) const
{
    const auto it = d->itemIndex.constFind(item);
    if (it == d->itemIndex.constEnd())
        return defaultValue;
    bool ok = false;
    const qint64 v = d->integer(d->items.at(it.value()).fields[field], &ok);
    return ok ? v : defaultValue;
}

QString QueueFileReader::getString(int item, Field field, const QString& defaultValue) const
{
    const auto it = d->itemIndex.constFind(item);
    // An unknown section and an absent field both give the default. A present but undecodable
    // value gives an empty string instead.
    if (it == d->itemIndex.constEnd() || d->items.at(it.value()).fields[field].from < 0)
        return defaultValue;
    return d->text(d->items.at(it.value()).fields[field]);
}

QVariant QueueFileReader::getVariable(int item, Field field, const QVariant& defaultValue) const
{
    const auto it = d->itemIndex.constFind(item);
    if (it == d->itemIndex.constEnd() || d->items.at(it.value()).fields[field].from < 0)
        return defaultValue;
    return d->variable(d->items.at(it.value()).fields[field]);
}

bool QueueFileReader::hasOther(int item, const QString& key) const
{
    const auto it = d->itemIndex.constFind(item);
    if (it == d->itemIndex.constEnd())
        return false;
    for (const auto& other : d->items.at(it.value()).others) {
        if (other.first == key)
            return true;
    }
    return false;
}

QVariant QueueFileReader::getOther(int item, const QString& key) const
{
    const auto it = d->itemIndex.constFind(item);
    if (it == d->itemIndex.constEnd())
        return QVariant();
    for (const auto& other : d->items.at(it.value()).others) {
        if (other.first == key)
            return other.second;
    }
    return QVariant();
}
