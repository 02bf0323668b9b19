#pragma once

// The catalogue of the user settings (conf.ini). Every key is declared once,
// in settingkeys.def, with its section, its name, its type and its one
// default; code reads and writes a key only through its declaration, so a
// key cannot be read with one default here and another there. The compiled-in
// defaults file must agree with the declarations (a suite checks it), and
// the file on disk keeps its sections, keys and value spellings.
//
// Some keys stand for a family: an empty section is named where the key is
// used (one section per account, per login or per window, through in()), and
// a name holding %1 takes its variable part through arg().

#include "inifile.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace Settings {

// The user settings, or an always-empty set while there are none (tests,
// tools, the time before the application base creates them).
const IniFile::Ini& store();
// The same file for work on it as a whole (its name, a reset, copies of
// sections); the empty stand-in while there is none.
IniFile::Ini* file();

// Writes the user settings to disk: soon (the file's delayed write), or now.
void save();
void saveNow();

// Announces each change made through the catalogue, key by key.
class Notifier : public QObject
{
    Q_OBJECT
public:
    static Notifier* instance();

signals:
    void changed(const QString& section, const QString& key);
};

namespace detail {
bool read(const IniFile::Ini& ini, const QString& s, const QString& k, bool def);
int read(const IniFile::Ini& ini, const QString& s, const QString& k, int def);
qint64 read(const IniFile::Ini& ini, const QString& s, const QString& k, qint64 def);
double read(const IniFile::Ini& ini, const QString& s, const QString& k, double def);
QString read(const IniFile::Ini& ini, const QString& s, const QString& k, const QString& def);
QStringList read(const IniFile::Ini& ini, const QString& s, const QString& k, const QStringList& def);
QSize read(const IniFile::Ini& ini, const QString& s, const QString& k, const QSize& def);
QRect read(const IniFile::Ini& ini, const QString& s, const QString& k, const QRect& def);
QPoint read(const IniFile::Ini& ini, const QString& s, const QString& k, const QPoint& def);
QVariant read(const IniFile::Ini& ini, const QString& s, const QString& k, const QVariant& def);

bool isStored(const QString& s, const QString& k);
// Writes (an invalid value removes) and announces a change.
void write(const QString& s, const QString& k, const QVariant& value);
} // namespace detail

template <typename T> class Key
{
public:
    Key(const char* section, const char* name, const T& def)
        : _section(QString::fromLatin1(section)), _name(QString::fromLatin1(name)), _default(def)
    {
    }
    Key(const QString& section, const QString& name, const T& def)
        : _section(section), _name(name), _default(def)
    {
    }

    const QString& section() const { return _section; }
    const QString& name() const { return _name; }
    const T& defaultValue() const { return _default; }

    // The user's value, else the compiled-in default, else the declared one.
    T get() const { return detail::read(store(), _section, _name, _default); }
    // The value held within [min, max].
    T get(const T& min, const T& max) const { return qBound(min, get(), max); }
    // The user's file holds the key itself.
    bool isStored() const { return detail::isStored(_section, _name); }

    void set(const T& value) const { detail::write(_section, _name, QVariant::fromValue(value)); }
    void remove() const { detail::write(_section, _name, QVariant()); }
    // Writes a value as a control gives it, in the form the file has always
    // held it (an invalid value removes the key).
    void setVariant(const QVariant& value) const { detail::write(_section, _name, value); }

    // The same key in another section (families: per account, login, window).
    Key in(const QString& section) const
    {
        Key k(*this);
        k._section = section;
        return k;
    }
    // The key whose name has %1 replaced.
    Key arg(const QString& part) const
    {
        Key k(*this);
        k._name = _name.arg(part);
        return k;
    }

protected:
    QString _section;
    QString _name;
    T _default;
};

// A key whose default depends on the running system (a folder, the machine's
// architecture, a control's range): the one place that reads it computes it.
template <typename T> class ComputedKey : public Key<T>
{
public:
    ComputedKey(const char* section, const char* name) : Key<T>(section, name, T()) {}
    T get(const T& computed) const { return detail::read(store(), this->_section, this->_name, computed); }
};

// Every declared key, for checks of the defaults file.
struct Declaration
{
    QString section;
    QString name;
    QVariant defaultValue; // invalid for computed keys
    bool computed = false;
};
const QVector<Declaration>& declarations();

#define VK_SETTING(Type, id, s, n, def) extern const Key<Type> id;
#define VK_COMPUTED_SETTING(Type, id, s, n) extern const ComputedKey<Type> id;
#include "settingkeys.def"
#undef VK_SETTING
#undef VK_COMPUTED_SETTING

// The global pause of a transfer module, in the module's section
// ("uploader", "downloader").
inline Key<bool> globalPause(const QString& module)
{
    return uploaderGlobalPause.in(module);
}

namespace detail {
// The declared default of a key, or fallback where nothing declares it.
QVariant declaredDefault(const QString& s, const QString& k, const QVariant& fallback);
} // namespace detail

// The declared key of a name made at run time (a notification, a module, a
// shortcut), with its declared default; fallback is the default of a name
// the catalogue does not declare.
template <typename T> Key<T> declared(const QString& section, const QString& name, const T& fallback)
{
    return Key<T>(section, name,
                  detail::declaredDefault(section, name, QVariant::fromValue(fallback)).template value<T>());
}

// Whether the notification of that name is shown; off for a name the
// catalogue does not declare.
inline Key<bool> notificationShown(const QString& name)
{
    return declared(notificationsGlobal.section(), name, false);
}

// The size a module window had when it last closed, in the module's section;
// none (an invalid size) for a module the catalogue does not declare.
inline Key<QSize> moduleWindowSize(const QString& module)
{
    return declared(module, uploaderGeometry.name(), QSize(-1, -1));
}

} // namespace Settings
