#include "kivfoldermerge.h"

#include "bdebug.h"
#include "bsoapvalue.h"
#include "inifile.h"
#include "kivfolder.h"
#include "redact.h"

#include <QSet>
#include <limits>

KivFolderTreeObserver::~KivFolderTreeObserver() = default;
void KivFolderTreeObserver::beginInsertFolder(KivFolder*, int) {}
void KivFolderTreeObserver::endInsertFolder(KivFolder*) {}
void KivFolderTreeObserver::beginRemoveFolder(KivFolder*) {}
void KivFolderTreeObserver::endRemoveFolder() {}
void KivFolderTreeObserver::folderChanged(KivFolder*) {}

namespace {

qint64 toInt64(const BSoapValue& v)
{
    return v.value().toString().trimmed().toLongLong();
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
    const IniFile::Ini* conf = conf0 ? conf0 : &__noConf0;
    if (conf->getBool("network", "soap-debug", false)) {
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
    bool changed = false;
    QSet<int> seen;
    const int count = folders.count();
    for (int i = 0; i < count; ++i) {
        const BSoapValue element = folders.variable(i);
        const int id = element["id"].toInt();
        const QString name = element["name"].toString();
        if (id <= 0) {
            // Not a folder of the service: add() would refuse it, id 0 (the
            // root) must never be taken for a moved folder, and a local
            // pseudo folder is never the service's to rename.
            bDebug(3) << "newFolderTree"
                      << "folder with invalid id skipped" << id << name;
            continue;
        }
        seen.insert(id);

        if (KivFolder* child = folder->childFolder(id)) {
            if (updateFolderInfo(child, element))
                changed = true;
            continue;
        }
        if (KivFolder* elsewhere = _root->folder(id)) {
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
        QString useName = name;
        if (!folder->canAdd(id, useName)) {
            bDebug(3) << "newFolderTree"
                      << "name taken, adding as" << KivFolder::clashName(name, id);
            useName = KivFolder::clashName(name, id);
            if (!folder->canAdd(id, useName)) {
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
    for (int row = folder->childList.size() - 1; row >= 0; --row) {
        KivFolder* child = folder->childList.at(row);
        if (child->id() >= -1 && !seen.contains(child->id())) {
            removeFolder(child);
            changed = true;
        }
    }

    if (depth != 0 && depth <= 1)
        return changed;
    const int next = depth == 0 ? 0 : depth - 1;
    for (int i = 0; i < count; ++i) {
        const BSoapValue element = folders.variable(i);
        const BSoapValue sub = element["folders"];
        if (!sub.isValid())
            continue;
        // By id, not by name: a pseudo folder may bear the name that the
        // service folder could not take.
        KivFolder* child = folder->childFolder(element["id"].toInt());
        if (!child)
            continue; // its add failed: nothing to descend into
        if (mergeLevel(sub, child, next))
            changed = true;
    }
    return changed;
}

bool KivFolderMerge::applyFolderInfo(KivFolder* folder, const BSoapValue& value, KivFolder** displaced)
{
    *displaced = nullptr;
    if (!folder || !value.isValid())
        return false;
    const QString password = value["password"].toString();
    const bool hidden = value["hidden"].toBool();
    const bool adult = value["adult"].toBool();
    const bool publicUpload = value["publicUpload"].toBool();
    const QString name = value["name"].toString();
    const qint64 freeTransfer = kilobytesToBytes(toInt64(value["freeTransfer"]));
    const qint64 freePoints = toInt64(value["freePoints"]);
    // Protected without a disclosed password: held as a flag, never as a
    // made-up password that could be shown or sent back.
    const bool passwordUnknown = value["passwd"].toBool() && password.isEmpty();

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
