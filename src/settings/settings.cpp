/*
 * Backs the settings catalogue. store() and file() resolve to conf0 or, while it is null, to
 * __noConf0, so a read always has a file to ask. The typed read() overloads route each Key<T> to
 * the matching IniFile getter. write() changes conf0 and announces real changes through the single
 * Notifier. The keys are defined by expanding settingkeys.def, and the same list is expanded again
 * into declarations().
 */
#include "settings.h"

namespace Settings {

const IniFile::Ini& store()
{
    return *file();
}

IniFile::Ini* file()
{
    return conf0 ? conf0 : &__noConf0;
}

void save()
{
    // Without a user file there is nothing to write, so both save calls do nothing.
    if (conf0)
        conf0->write();
}

void saveNow()
{
    if (conf0)
        conf0->forceWrite();
}

Notifier* Notifier::instance()
{
    static Notifier notifier;
    return &notifier;
}

namespace detail {

bool read(const IniFile::Ini& ini, const QString& s, const QString& k, bool def)
{
    return ini.getBool(s, k, def);
}

int read(const IniFile::Ini& ini, const QString& s, const QString& k, int def)
{
    return ini.getInt(s, k, def);
}

qint64 read(const IniFile::Ini& ini, const QString& s, const QString& k, qint64 def)
{
    return ini.getQInt64(s, k, def);
}

double read(const IniFile::Ini& ini, const QString& s, const QString& k, double def)
{
    return ini.getQReal(s, k, def);
}

QString read(const IniFile::Ini& ini, const QString& s, const QString& k, const QString& def)
{
    return ini.getString(s, k, def);
}

QStringList read(const IniFile::Ini& ini, const QString& s, const QString& k, const QStringList& def)
{
    return ini.getVariable(s, k, def).toStringList();
}

QSize read(const IniFile::Ini& ini, const QString& s, const QString& k, const QSize& def)
{
    return ini.getSize(s, k, def);
}

QRect read(const IniFile::Ini& ini, const QString& s, const QString& k, const QRect& def)
{
    return ini.getRect(s, k, def);
}

QPoint read(const IniFile::Ini& ini, const QString& s, const QString& k, const QPoint& def)
{
    return ini.getPoint(s, k, def);
}

QVariant read(const IniFile::Ini& ini, const QString& s, const QString& k, const QVariant& def)
{
    return ini.getVariable(s, k, def);
}

bool isStored(const QString& s, const QString& k)
{
    return conf0 && conf0->hasVariable(s, k);
}

void write(const QString& s, const QString& k, const QVariant& value)
{
    // With no user file a write is dropped and nothing is announced.
    if (!conf0)
        return;
    // Presence and value are taken before the change, so the signal fires only on a real
    // difference. Setting a key to the value it already holds, or removing an absent key, emits
    // nothing.
    const bool had = conf0->hasVariable(s, k);
    const QVariant before = conf0->getVariable(s, k);
    if (value.isValid())
        conf0->set(s, k, value);
    else if (had)
        conf0->remove(s, k);
    if (had != conf0->hasVariable(s, k) || before != conf0->getVariable(s, k))
        emit Notifier::instance()->changed(s, k);
}

} // namespace detail

#define VK_SETTING(Type, id, s, n, def) const Key<Type> id(s, n, def);
#define VK_COMPUTED_SETTING(Type, id, s, n) const ComputedKey<Type> id(s, n);
#include "settingkeys.def"
#undef VK_SETTING
#undef VK_COMPUTED_SETTING

const QVector<Declaration>& declarations()
{
    // Built once, on first use, from the same definition list as the keys; computed keys get an
    // invalid default.
    static const QVector<Declaration> all = [] {
        QVector<Declaration> list;
#define VK_SETTING(Type, id, s, n, def)                                                                      \
    list.append({id.section(), id.name(), QVariant::fromValue(id.defaultValue()), false});
#define VK_COMPUTED_SETTING(Type, id, s, n) list.append({id.section(), id.name(), QVariant(), true});
#include "settingkeys.def"
#undef VK_SETTING
#undef VK_COMPUTED_SETTING
        return list;
    }();
    return all;
}

QVariant detail::declaredDefault(const QString& s, const QString& k, const QVariant& fallback)
{
    // A linear search: the first declaration with that section and name wins, and a name that no
    // declaration holds gets the fallback.
    for (const Declaration& d : declarations()) {
        if (d.section == s && d.name == k)
            return d.defaultValue;
    }
    return fallback;
}

} // namespace Settings
