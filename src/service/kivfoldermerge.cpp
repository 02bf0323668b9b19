#include "kivfoldermerge.h"

#include "bdebug.h"
#include "bsoapvalue.h"
#include "kivfolder.h"
#include "redact.h"
#include "settings.h"

#include <QSet>
#include <QVarLengthArray>
#include <cstring>
#include <limits>
#include <utility>

KivFolderTreeObserver::~KivFolderTreeObserver() = default;
void KivFolderTreeObserver::beginInsertFolder(KivFolder*, int) {}
void KivFolderTreeObserver::endInsertFolder(KivFolder*) {}
void KivFolderTreeObserver::beginRemoveFolder(KivFolder*) {}
void KivFolderTreeObserver::endRemoveFolder() {}
void KivFolderTreeObserver::folderChanged(KivFolder*) {}

namespace {

// A big reply converts some ten values per folder. The plain forms (decimal
// digits, ASCII truth values) are read here straight from the value's text;
// every other form takes the general conversion, so the results are the same.

// The text a value holds, or null when it holds none.
const QString* textOf(const BSoapValue& v)
{
    const BSoapValuePrivate* d = v.data_ptr();
    if (!d || d->type() == BSoapValue::Struct || d->type() == BSoapValue::Array ||
        d->value.userType() != QMetaType::QString)
        return nullptr;
    return static_cast<const QString*>(d->value.constData());
}

// A value without content (missing, empty element, list): every conversion
// of it gives the empty result.
bool isBlank(const BSoapValue& v)
{
    const BSoapValuePrivate* d = v.data_ptr();
    return !d || d->type() == BSoapValue::Struct || d->type() == BSoapValue::Array || !d->value.isValid();
}

// Decimal digits (1 to maxDigits) after an optional minus sign.
bool plainDecimal(const QString* text, int maxDigits, qint64* out)
{
    if (!text)
        return false;
    const QChar* p = text->constData();
    const int n = text->size();
    const int first = n > 0 && p[0] == QLatin1Char('-') ? 1 : 0;
    if (n - first < 1 || n - first > maxDigits)
        return false;
    qint64 v = 0;
    for (int i = first; i < n; ++i) {
        const ushort c = p[i].unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = first ? -v : v;
    return true;
}

int toInt(const BSoapValue& v)
{
    qint64 n = 0;
    return plainDecimal(textOf(v), 9, &n) ? int(n) : v.toInt();
}

qint64 toInt64(const BSoapValue& v)
{
    qint64 n = 0;
    if (plainDecimal(textOf(v), 18, &n))
        return n;
    return v.value().toString().trimmed().toLongLong();
}

QString toText(const BSoapValue& v)
{
    if (const QString* text = textOf(v))
        return *text;
    return isBlank(v) ? QString() : v.toString();
}

// A text is false when it is empty, "0" or "false" in any letter case.
bool toBool(const BSoapValue& v)
{
    const QString* text = textOf(v);
    if (!text)
        return isBlank(v) ? false : v.toBool();
    const int n = text->size();
    const QChar* p = text->constData();
    // The service's own spellings first.
    if (n == 5 && memcmp(p, u"false", 5 * sizeof(char16_t)) == 0)
        return false;
    if (n == 4 && memcmp(p, u"true", 4 * sizeof(char16_t)) == 0)
        return true;
    if (n == 0)
        return false;
    static const char kFalse[] = "false";
    bool isFalse = n == 5;
    for (int i = 0; i < n; ++i) {
        const ushort c = p[i].unicode();
        if (c >= 0x80)
            return v.toBool(); // lower-casing beyond ASCII is the general conversion's
        if (isFalse && (c | 0x20) != kFalse[i])
            isFalse = false;
    }
    return !(isFalse || (n == 1 && p[0] == QLatin1Char('0')));
}

// Kilobytes as sent by the service, held as bytes.
qint64 kilobytesToBytes(qint64 kb)
{
    const qint64 limit = std::numeric_limits<qint64>::max() / 1024;
    if (kb > limit)
        return limit * 1024;
    if (kb < -limit)
        return -limit * 1024;
    return kb * 1024;
}

void dumpValue(const BSoapValue& v, int indent, QStringList& out)
{
    const QString pad(indent, QLatin1Char(' '));
    if (!v.isValid()) {
        out << pad + QStringLiteral("None!");
        return;
    }
    const QString name = v.name().name();
    QString line = pad + name;
    if (v.isArray()) {
        line += QLatin1String("[]");
    } else if (v.isStruct()) {
        line += QLatin1Char(':');
    } else if (v.isNullValue()) {
        line += QLatin1String("NULL");
    } else {
        // Folder passwords are masked whatever their text: the generic
        // redaction stops at blanks and other separators.
        const bool secret = name.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
        const QString text = v.toString();
        line += QLatin1Char('=') + (secret && !text.isEmpty() ? QString(Redact::mask()) : text);
    }
    out << Redact::text(line);
    for (const BSoapValue& c : v)
        dumpValue(c, indent + 1, out);
}

} // namespace

// The fields of one folder element, read in one pass over its children. A
// look-up by name scans the element and builds a name text each time; a big
// reply has some ten look-ups per folder. As with a look-up, the first child
// of a name counts, whatever its namespace.
struct KivFolderMerge::Element
{
    enum Field {
        Id,
        Name,
        Password,
        Passwd,
        Hidden,
        Adult,
        PublicUpload,
        FreeTransfer,
        FreePoints,
        Folders,
        Count
    };
    // Into the element's own list, which outlives this record: no handle
    // is copied.
    const BSoapValue* fields[Count] = {};

    explicit Element(const BSoapValue& element)
    {
        for (const BSoapValue& child : element) {
            const BSoapValuePrivate* d = child.data_ptr();
            if (!d)
                continue;
            const Field f = fieldOf(d->name.name());
            if (f != Count && !fields[f])
                fields[f] = &child;
        }
    }

    // A missing field reads as an invalid value, as a look-up by name gives.
    const BSoapValue& operator[](Field f) const { return fields[f] ? *fields[f] : kMissing; }
    static const BSoapValue kMissing;

    // The field whose element name `n` is, of the pairs given. Each name is
    // compared at its fixed length, which the compiler turns into a few
    // loads instead of a call.
    template <int N, typename... More>
    static Field find(const QString& n, Field f, const char16_t (&name)[N], const More&... more)
    {
        static_assert(sizeof(QChar) == sizeof(char16_t), "UTF-16 units");
        if (n.size() == N - 1 && memcmp(n.constData(), name, (N - 1) * sizeof(char16_t)) == 0)
            return f;
        if constexpr (sizeof...(more) > 0)
            return find(n, more...);
        else
            return Count;
    }

    static Field fieldOf(const QString& n)
    {
        return find(n, Id, u"id", Name, u"name", Password, u"password", Passwd, u"passwd", Hidden, u"hidden",
                    Adult, u"adult", PublicUpload, u"publicUpload", FreeTransfer, u"freeTransfer", FreePoints,
                    u"freePoints", Folders, u"folders");
    }
};

const BSoapValue KivFolderMerge::Element::kMissing;

KivFolderMerge::KivFolderMerge(KivRootFolder* root, KivFolderTreeObserver* observer)
    : _root(root), _observer(observer ? observer : &_none)
{
}

QStringList KivFolderMerge::dumpLines(const BSoapValue& value)
{
    QStringList out;
    dumpValue(value, 0, out);
    return out;
}

bool KivFolderMerge::mergeTree(const BSoapValue& reply, int depth, int drommelId, const QString& drommelName)
{
    if (!_root)
        return false;
    const int replyId = reply["drommelId"].toInt();
    const QString replyName = reply["drommelName"].toString();
    if (replyId <= 0 || replyName.isEmpty())
        qWarning() << "newFolderTree"
                   << "drommelId:" << replyId << "drommelName:" << replyName;
    if (Settings::networkSoapDebug.get()) {
        for (const QString& line : dumpLines(reply))
            qDebug().noquote() << line;
    }

    _root->setDrommelId(drommelId);
    _root->setDrommelName(drommelName);

    const BSoapValue element = reply["folder"];
    if (!element.isValid()) {
        qWarning() << "newFolderTree"
                   << "no folders";
        return false;
    }
    const int id = element["id"].toInt();
    const QString name = element["name"].toString();
    bool changed = false;
    if (id == 0) {
        const bool renamed = _root->name() != name;
        _root->forceName(name);
        if (_root->id() != 0) {
            _root->setId(0);
            changed = true;
        } else if (renamed) {
            changed = true;
        }
        if (renamed)
            _observer->folderChanged(_root);
        _root->folderModifyTime = toInt64(reply["folderModifyTime"]);
    }
    KivFolder* start = _root->folder(id);
    if (!start) {
        qWarning() << "newFolderTree"
                   << "no folder" << id << name;
        return changed;
    }
    if (mergeLevel(element["folders"], start, depth < 2 ? 0 : depth - 1))
        changed = true;
    return changed;
}

bool KivFolderMerge::mergeLevel(const BSoapValue& folders, KivFolder* folder, int depth)
{
    if (!folder)
        return false;
    // The tree that the folder's children are looked up in, walked to once
    // per level instead of once per look-up.
    KivRootFolder* tree = folder->root();
    const auto childOf = [tree, folder](int id) -> KivFolder* {
        KivFolder* f = tree ? tree->folder(id) : nullptr;
        return f && f->parent == folder ? f : nullptr;
    };
    bool changed = false;
    // A level without children yet (a first load, a folder new to the tree)
    // ends with nothing but what this list adds: no child can be left
    // unlisted, so the ids need no bookkeeping.
    const bool newLevel = folder->childList.isEmpty();
    QSet<int> seen;
    const int count = folders.count();
    if (newLevel) {
        folder->childList.reserve(count);
        folder->children.reserve(count);
    } else {
        seen.reserve(count);
    }
    // What the descent below needs of each element that lists folders; most
    // levels are small enough for the stack.
    QVarLengthArray<std::pair<int, const BSoapValue*>, 32> subLists;
    for (const BSoapValue& listed : folders) {
        const Element element(listed);
        const int id = toInt(element[Element::Id]);
        if (element[Element::Folders].isValid())
            subLists.append(std::make_pair(id, &element[Element::Folders]));
        if (id <= 0) {
            // Not a folder of the service: add() would refuse it, id 0 (the
            // root) must never be taken for a moved folder, and a local
            // pseudo folder is never the service's to rename.
            bDebug(3) << "newFolderTree"
                      << "folder with invalid id skipped" << id << element[Element::Name].toString();
            continue;
        }
        if (!newLevel)
            seen.insert(id);

        // childOf(id), with the look-up kept for the next question.
        KivFolder* const registered = tree ? tree->folder(id) : nullptr;
        if (registered && registered->parent == folder) {
            if (updateFolderInfo(registered, element))
                changed = true;
            continue;
        }
        const QString name = toText(element[Element::Name]);
        if (KivFolder* elsewhere = tree == _root ? registered : _root->folder(id)) {
            if (elsewhere == folder || elsewhere->isAncestorOf(folder)) {
                // A folder listed below itself: deleting it would delete the
                // folder being merged.
                qWarning() << "newFolderTree"
                           << "folder listed inside itself" << id << name;
                continue;
            }
            // Moved on the service: re-created here without its subtree.
            if (removeFolder(elsewhere))
                changed = true;
        }
        // What folder->canAdd() tells for a service id, without walking up
        // to the root for every folder.
        const auto canAdd = [&](const QString& n) {
            return !folder->children.contains(n) && !(tree && tree->registry.contains(id));
        };
        QString useName = name;
        if (!canAdd(useName)) {
            bDebug(3) << "newFolderTree"
                      << "name taken, adding as" << KivFolder::clashName(name, id);
            useName = KivFolder::clashName(name, id);
            if (!canAdd(useName)) {
                bDebug(3) << "newFolderTree"
                          << "can't add fake folder" << id << name;
                changed = true;
                continue;
            }
        }
        _observer->beginInsertFolder(folder, folder->childList.size());
        KivFolder* child = folder->add(id, useName);
        if (child) {
            KivFolder* displaced = nullptr;
            applyFolderInfo(child, element, &displaced);
        }
        _observer->endInsertFolder(child);
        changed = true;
    }

    // Folders that the service no longer lists here; pseudo folders stay.
    for (int row = newLevel ? -1 : folder->childList.size() - 1; row >= 0; --row) {
        KivFolder* child = folder->childList.at(row);
        if (child->id() >= -1 && !seen.contains(child->id())) {
            removeFolder(child);
            changed = true;
        }
    }

    if (depth != 0 && depth <= 1)
        return changed;
    const int next = depth == 0 ? 0 : depth - 1;
    for (const auto& entry : subLists) {
        // By id, not by name: a pseudo folder may bear the name that the
        // service folder could not take. Looked up now, not kept from
        // above: the merge of an earlier sibling may have moved it away.
        KivFolder* child = childOf(entry.first);
        if (!child)
            continue; // its add failed: nothing to descend into
        if (mergeLevel(*entry.second, child, next))
            changed = true;
    }
    return changed;
}

bool KivFolderMerge::applyFolderInfo(KivFolder* folder, const Element& value, KivFolder** displaced)
{
    *displaced = nullptr;
    if (!folder)
        return false;
    const QString password = toText(value[Element::Password]);
    const bool hidden = toBool(value[Element::Hidden]);
    const bool adult = toBool(value[Element::Adult]);
    const bool publicUpload = toBool(value[Element::PublicUpload]);
    const QString name = toText(value[Element::Name]);
    const qint64 freeTransfer = kilobytesToBytes(toInt64(value[Element::FreeTransfer]));
    const qint64 freePoints = toInt64(value[Element::FreePoints]);
    // Protected without a disclosed password: held as a flag, never as a
    // made-up password that could be shown or sent back.
    const bool passwordUnknown = toBool(value[Element::Passwd]) && password.isEmpty();

    const KivFolderFullInfo& info = folder->info;
    const bool nameDiffers =
        folder->name() != name && folder->name() != KivFolder::clashName(name, folder->id());
    const bool changed = nameDiffers || info.password != password ||
                         info.passwordUnknown != passwordUnknown || info.hidden != hidden ||
                         info.adult != adult || info.publicUpload != publicUpload ||
                         info.freeTransfer != freeTransfer || info.freePoints != freePoints;
    if (!changed)
        return false;
    folder->info.hidden = hidden;
    folder->info.adult = adult;
    folder->info.publicUpload = publicUpload;
    folder->info.freeTransfer = freeTransfer;
    folder->info.freePoints = freePoints;
    // After the flags, so that the adult icon follows them too.
    folder->setPassword(password, passwordUnknown);
    if (nameDiffers)
        folder->forceName(name, displaced);
    return true;
}

bool KivFolderMerge::updateFolderInfo(KivFolder* folder, const BSoapValue& value)
{
    if (!value.isValid())
        return false;
    return updateFolderInfo(folder, Element(value));
}

bool KivFolderMerge::updateFolderInfo(KivFolder* folder, const Element& value)
{
    KivFolder* displaced = nullptr;
    if (!applyFolderInfo(folder, value, &displaced))
        return false;
    _observer->folderChanged(folder);
    if (displaced)
        _observer->folderChanged(displaced);
    return true;
}

bool KivFolderMerge::removeFolder(KivFolder* folder)
{
    if (!folder || !folder->parent)
        return false;
    _observer->beginRemoveFolder(folder);
    folder->remove();
    _observer->endRemoveFolder();
    return true;
}
