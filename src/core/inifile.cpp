/*
 * Keeps settings in memory as named sections of key/value pairs and reads and writes them as files
 * in the INI dialect of IniCodec. An Ini owns its IniSect objects, keyed by section name, and each
 * section flags its owner as modified when one of its values really changes. Getters fall back to
 * an optional second Ini loaded from a default file. write() either writes at once or starts two
 * single-shot timers that end in forceWrite(). forceWrite() replaces the file in one rename, and
 * signatures hash a section's sorted keys with a salt.
 */
#include "inifile.h"

#include "inicodec.h"
#include "inifile_salt.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IniFile::Ini* conf0 = nullptr;
IniFile::Ini __noConf0;

namespace IniFile {

namespace {

// An empty section name maps to this one.
const char generalSection[] = "GENERAL";
// A default-file value equal to this text counts as no default at all.
const char defaultMarker[] = "@DEFAULT@";

QByteArray builtinSalt()
{
    // The size includes the literal's terminating NUL, so the assert pins the salt at 26 bytes;
    // the returned array leaves the NUL out.
    static_assert(sizeof(VK_SIGN_SALT_LITERAL) - 1 == 26, "the built-in salt is 26 bytes long");
    return QByteArray(VK_SIGN_SALT_LITERAL, int(sizeof(VK_SIGN_SALT_LITERAL) - 1));
}

} // namespace

// ---------------------------------------------------------------------------
// IniSect

IniSect::IniSect(const QString& name, Ini* owner) : _name(name), _owner(owner) {}

QString IniSect::getString(const QString& key, const QString& def) const
{
    const auto it = _values.constFind(key);
    if (it != _values.constEnd())
        return it->toString();
    return fallback<QString>(key, def);
}

QVariant IniSect::getVariable(const QString& key, const QVariant& def) const
{
    const auto it = _values.constFind(key);
    if (it != _values.constEnd())
        return *it;
    return fallback<QVariant>(key, def);
}

bool IniSect::getBool(const QString& key, bool def) const
{
    const auto it = _values.constFind(key);
    if (it != _values.constEnd())
        return it->toBool();
    return fallback<bool>(key, def);
}

QByteArray IniSect::getByteArray(const QString& key, const QByteArray& def) const
{
    const auto it = _values.constFind(key);
    if (it != _values.constEnd())
        return it->toByteArray();
    return fallback<QByteArray>(key, def);
}

int IniSect::getInt(const QString& key, int def) const
{
    // find() rather than constFind(), because a number parsed from text is stored back in place of
    // the text.
    const auto it = _values.find(key);
    if (it != _values.end()) {
        bool ok = false;
        const int v = it->toInt(&ok);
        if (ok) {
            // Keep the parsed number; the file's content does not change.
            if (it->userType() == QMetaType::QString)
                *it = v;
            return v;
        }
    }
    return fallback<int>(key, def);
}

qint64 IniSect::getQInt64(const QString& key, qint64 def) const
{
    const auto it = _values.find(key);
    if (it != _values.end()) {
        bool ok = false;
        const qint64 v = it->toLongLong(&ok);
        if (ok) {
            if (it->userType() == QMetaType::QString)
                *it = v;
            return v;
        }
    }
    return fallback<qint64>(key, def);
}

double IniSect::getQReal(const QString& key, double def) const
{
    const auto it = _values.constFind(key);
    if (it != _values.constEnd()) {
        bool ok = false;
        // Unlike getInt, a parsed real is not stored back, so every call converts again.
        const double v = it->toReal(&ok);
        if (ok)
            return v;
    }
    return fallback<double>(key, def);
}

QPoint IniSect::getPoint(const QString& key, const QPoint& def) const
{
    const auto it = _values.constFind(key);
    if (it != _values.constEnd()) {
        const QPoint p = it->toPoint();
        // A stored (0,0) point is treated like a missing one and goes to the fallback.
        if (!p.isNull())
            return p;
    }
    return fallback<QPoint>(key, def);
}

QRect IniSect::getRect(const QString& key, const QRect& def) const
{
    const auto it = _values.constFind(key);
    if (it != _values.constEnd()) {
        const QRect r = it->toRect();
        if (r.isValid())
            return r;
    }
    return fallback<QRect>(key, def);
}

QSize IniSect::getSize(const QString& key, const QSize& def) const
{
    const auto it = _values.constFind(key);
    if (it != _values.constEnd()) {
        const QSize s = it->toSize();
        // A size with zero width or height is accepted; only a negative dimension falls back.
        if (s.width() >= 0 && s.height() >= 0)
            return s;
    }
    return fallback<QSize>(key, def);
}

void IniSect::set(const QString& key, const QVariant& value)
{
    // An invalid QVariant deletes the key, and the owner is flagged only when a key was really
    // removed.
    if (!value.isValid()) {
        if (_values.remove(key) && _owner)
            _owner->_modified = true;
        return;
    }
    const auto it = _values.constFind(key);
    // Setting the value a key already holds changes nothing, so _modified stays as it was and no
    // write is triggered.
    if (it != _values.constEnd() && *it == value)
        return;
    _values.insert(key, value);
    if (_owner)
        _owner->_modified = true;
}

QByteArray IniSect::signature(const QString& signKey, const QByteArray& salt, const QStringList& excluded,
                              QCryptographicHash::Algorithm algorithm) const
{
    QStringList keys = _values.keys();
    // Keys are sorted because QHash order is arbitrary; the same contents must always give the
    // same bytes to hash.
    std::sort(keys.begin(), keys.end());

    QByteArray buffer;
    {
        QDataStream stream(&buffer, QIODevice::WriteOnly);
        // Signed files stay valid across Qt versions only with a fixed format.
        stream.setVersion(QDataStream::Qt_4_6);
        stream.setByteOrder(QDataStream::BigEndian);
        // Only a null salt selects the built-in one; any other salt is hashed exactly as given.
        stream << (salt.isNull() ? builtinSalt() : salt);
        for (const QString& key : qAsConst(keys)) {
            // The signature key itself must be skipped, since it holds the result of this hash.
            if (key == signKey || excluded.contains(key))
                continue;
            stream << "|" << key << "|" << _values.value(key);
        }
    }
    return QCryptographicHash::hash(buffer, algorithm).toHex();
}

bool IniSect::checkSignature(const QString& signKey, const QByteArray& salt, const QStringList& excluded,
                             QCryptographicHash::Algorithm algorithm) const
{
    const QString stored = getString(signKey, QString());
    // A missing signature key yields an empty string, which never equals the non-empty hex digest.
    return stored == QString::fromLatin1(signature(signKey, salt, excluded, algorithm));
}

// ---------------------------------------------------------------------------
// Ini

Ini::Ini(QObject* parent) : QObject(parent) {}

Ini::Ini(const QString& fileName, QObject* parent) : QObject(parent), _fileName(fileName)
{
    // load() leaves _modified at false here, because a new object has no sections before it runs.
    load();
    _modified = false;
}

Ini::~Ini()
{
    // A change waiting for its delayed write would otherwise be lost.
    if ((_shortTimer && _shortTimer->isActive()) || (_longTimer && _longTimer->isActive()))
        forceWrite();
    // The default Ini has no QObject parent, so this object deletes it.
    delete _defaultIni;
    qDeleteAll(_sections);
}

QString Ini::sectionName(const QString& name)
{
    return name.isEmpty() ? QString::fromLatin1(generalSection) : name;
}

void Ini::setFileName(const QString& fileName)
{
    if (fileName == _fileName)
        return;
    _fileName = fileName;
    // A new non-empty name marks the data as changed, so the next write creates the file at the
    // new path even when no value changed.
    if (!_fileName.isEmpty())
        _modified = true;
}

void Ini::setDefaultIni(const QString& fileName)
{
    // The default file can be set only once; later calls warn and keep the first.
    if (_defaultIni) {
        qWarning() << "Ini::setDefaultIni: default ini already set";
        return;
    }
    _defaultIni = new Ini(fileName, nullptr);
}

void Ini::addDynamicSection(const char* name)
{
    _dynamicSections.insert(QString::fromLatin1(name), true);
}

IniSect* Ini::getSection(const QString& name)
{
    // Returns null for an unknown section, whereas newSection() creates one.
    return _sections.value(sectionName(name), nullptr);
}

const IniSect* Ini::getSection(const QString& name) const
{
    return _sections.value(sectionName(name), nullptr);
}

IniSect* Ini::newSection(const QString& name)
{
    const QString n = sectionName(name);
    IniSect* s = _sections.value(n, nullptr);
    if (!s) {
        if (name.isEmpty())
            qDebug() << "Empty section name, defaulting to \"GENERAL\"";
        s = new IniSect(n, this);
        _sections.insert(n, s);
    }
    return s;
}

bool Ini::removeSection(const QString& name)
{
    IniSect* s = _sections.take(sectionName(name));
    if (!s)
        return false;
    // Dropping an empty section leaves _modified as it was, because serialise() never wrote such a
    // section anyway.
    if (!s->isEmpty())
        _modified = true;
    delete s;
    return true;
}

QStringList Ini::sectionsNames() const
{
    return _sections.keys();
}

bool Ini::hasVariable(const QString& section, const QString& key) const
{
    const IniSect* s = getSection(section);
    return s && s->contains(key);
}

bool Ini::hasVariable(const char* section, const char* key) const
{
    return hasVariable(QString::fromLatin1(section), QString::fromLatin1(key));
}

bool Ini::defaultValue(const QString& section, const QString& key, QVariant* value) const
{
    if (!_defaultIni)
        return false;
    const IniSect* s = _defaultIni->getSection(section);
    if (!s)
        return false;
    const auto it = s->_values.constFind(key);
    if (it == s->_values.constEnd())
        return false;
    // The marker lets a default file list a key while giving it no default, so the caller's def is
    // used.
    if (it->toString() == QLatin1String(defaultMarker))
        return false;
    *value = *it;
    return true;
}

#define INI_GETTER(Type, Name, DefType)                                                                      \
    Type Ini::Name(const QString& section, const QString& key, DefType def) const                            \
    {                                                                                                        \
        if (const IniSect* s = getSection(section))                                                          \
            return s->Name(key, def);                                                                        \
        QVariant v;                                                                                          \
        const bool found = defaultValue(sectionName(section), key, &v);                                      \
        return found ? v.value<Type>() : def;                                                                \
    }                                                                                                        \
    Type Ini::Name(const char* section, const char* key, DefType def) const                                  \
    {                                                                                                        \
        return Name(QString::fromLatin1(section), QString::fromLatin1(key), def);                            \
    }

INI_GETTER(QString, getString, const QString&)
INI_GETTER(QVariant, getVariable, const QVariant&)
INI_GETTER(bool, getBool, bool)
INI_GETTER(int, getInt, int)
INI_GETTER(qint64, getQInt64, qint64)
INI_GETTER(double, getQReal, double)
INI_GETTER(QPoint, getPoint, const QPoint&)
INI_GETTER(QRect, getRect, const QRect&)
INI_GETTER(QSize, getSize, const QSize&)
INI_GETTER(QByteArray, getByteArray, const QByteArray&)

#undef INI_GETTER

int Ini::getIntInBound(const QString& section, const QString& key, int min, int def, int max) const
{
    // When the section exists, its own getter and fallback decide; the default file is consulted
    // here only when the section is missing.
    if (const IniSect* s = getSection(section))
        return s->getInBound<int>(key, min, def, max);
    QVariant v;
    const int value = defaultValue(sectionName(section), key, &v) ? v.value<int>() : def;
    // The result is clamped into [min, max]. For example, min 1, def 5 and max 10 with a
    // default-file value of 20 gives 10.
    return qMax(min, qMin(max, value));
}

int Ini::getIntInBound(const char* section, const char* key, int min, int def, int max) const
{
    return getIntInBound(QString::fromLatin1(section), QString::fromLatin1(key), min, def, max);
}

QVariant Ini::getDefaultVariable(const QString& section, const QString& key) const
{
    QVariant v;
    if (!defaultValue(sectionName(section), key, &v))
        return QVariant();
    return v.value<QVariant>();
}

void Ini::set(const QString& section, const QString& key, const QVariant& value)
{
    newSection(section)->set(key, value);
}

void Ini::remove(const QString& section, const QString& key)
{
    // newSection() creates the section if it is missing; an empty section is left out when the
    // file is serialised.
    newSection(section)->remove(key);
}

void Ini::clear(bool withDefault)
{
    if (withDefault) {
        delete _defaultIni;
        _defaultIni = nullptr;
    }
    // _modified is set only when sections were really dropped.
    if (!_sections.isEmpty()) {
        qDeleteAll(_sections);
        _sections.clear();
        _modified = true;
    }
}

bool Ini::load()
{
    const bool hadSections = !_sections.isEmpty();
    bool ok = true;
    // A missing file or an empty file name counts as success and leaves no sections loaded.
    if (!_fileName.isEmpty()) {
        QFile file(_fileName);
        if (file.exists()) {
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray data = file.readAll();
                if (file.error() != QFileDevice::NoError)
                    ok = false;
                QVector<IniCodec::Entry> entries;
                // Entries parsed before a format error are still applied, but the result is false.
                if (!IniCodec::parse(data, &entries))
                    ok = false;
                for (const IniCodec::Entry& e : qAsConst(entries))
                    newSection(e.section)->set(e.key, e.value);
            } else {
                ok = false;
            }
        }
    }
    // The set() calls above flagged every loaded value as modified. Afterwards the data counts as
    // changed only if sections were already present before loading.
    _modified = hadSections;
    return ok;
}

bool Ini::reload(bool withDefault)
{
    // clear() runs first, so values that are no longer in the file do not survive the reload.
    clear(withDefault);
    return load();
}

bool Ini::write()
{
    if (!_modified)
        return true;
    // Without delayed writing, every write() is a forceWrite().
    if (!_shortTimer)
        return forceWrite();
    const bool wasRunning = _shortTimer->isActive();
    // Each call restarts the short timer, which delays the write until changes stop. The long
    // timer starts only at the first call of a burst. With intervals of 1000 and 5000 ms and a
    // change every 500 ms, the short timer never fires, and the long one writes 5 s after the
    // first change.
    _shortTimer->start();
    if (!wasRunning && !_longTimer->isActive())
        _longTimer->start();
    return true;
}

bool Ini::forceWrite()
{
    // Both timers are stopped first so that a pending timeout does not write a second time.
    if (_shortTimer)
        _shortTimer->stop();
    if (_longTimer)
        _longTimer->stop();
    if (!_modified)
        return true;
    // With no file name the data stays marked modified and the call fails.
    if (_fileName.isEmpty())
        return false;

    QList<IniCodec::Section> sections;
    sections.reserve(_sections.size());
    for (auto it = _sections.constBegin(); it != _sections.constEnd(); ++it)
        sections.append({it.key(), &it.value()->_values});
    const QByteArray data = IniCodec::serialise(sections);

    // The new content goes to a temporary file beside the old one and
    // replaces it in one rename: a crash or a full disk leaves the old file.
    const QFileInfo info(_fileName);
    if (!info.absoluteDir().exists())
        QDir().mkpath(info.absolutePath());
    const bool existed = info.exists();

    // Settings may hold secrets (a password hash): every write leaves the
    // file the user's alone, also one that an older version, a copy or a
    // restore left readable by others. The save file gives its temporary
    // copy the mode of the file it replaces (the default mode for a new
    // one) until it is changed, and a reader who opens the copy meanwhile
    // keeps it open: the file in place is made owner-only first (an empty
    // owner-only one where there is none), so the copy is owner-only from
    // the start.
    const QByteArray path = QFile::encodeName(_fileName);
    if (_ownerOnly) {
        if (!existed) {
            // O_EXCL creates the placeholder only if no file has appeared in the meantime;
            // commit() later replaces it.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
        } else {
            ::chmod(path.constData(), 0600);
        }
    }
    QSaveFile file(_fileName);
    // Unbuffered: a short write (a full disk, a size limit) shows in the
    // count below; buffered, the flush at commit would swallow it and leave
    // a cut file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // This sets the permissions of the temporary copy that commit() renames into place.
    if (_ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // _modified is cleared only after the rename succeeds. Every failure above leaves it set, so a
    // later write tries again.
    _modified = false;
    return true;
}

void Ini::setDelayedWrite(int shortMs, int longMs)
{
    // A short interval of 0 turns delayed writing off, and write() then writes at once.
    if (shortMs == 0) {
        delete _shortTimer;
        delete _longTimer;
        _shortTimer = nullptr;
        _longTimer = nullptr;
        return;
    }
    if (!_shortTimer) {
        _shortTimer = new QTimer(this);
        _longTimer = new QTimer(this);
        _shortTimer->setSingleShot(true);
        _longTimer->setSingleShot(true);
        connect(_shortTimer, &QTimer::timeout, this, &Ini::forceWrite);
        connect(_longTimer, &QTimer::timeout, this, &Ini::forceWrite);
    }
    // The short interval is clamped to 50..60000 ms, and the long one defaults to five times it.
    // The long interval is then clamped between the short interval and 300000 ms. For example,
    // shortMs 20 gives 50 and 250; shortMs 1000 with longMs 10 gives 1000 for both.
    const int s = qBound(50, shortMs, 60000);
    const int l = longMs == 0 ? 5 * s : longMs;
    _shortTimer->setInterval(s);
    _longTimer->setInterval(qMax(s, qMin(l, 300000)));
}

void Ini::append(Ini& other)
{
    // Appending an Ini to itself would iterate over the hash being changed, so it is refused.
    if (&other == this)
        return;
    for (auto it = other._sections.constBegin(); it != other._sections.constEnd(); ++it) {
        IniSect* mine = newSection(it.key());
        const QHash<QString, QVariant>& values = it.value()->_values;
        for (auto v = values.constBegin(); v != values.constEnd(); ++v)
            mine->set(v.key(), v.value());
    }
}

void Ini::assign(Ini& other)
{
    if (&other == this)
        return;
    // clear(true) also drops this object's default Ini, which is then rebuilt from the other one's
    // file name. The file is read again, so unsaved changes held in the other's default Ini are
    // not copied.
    clear(true);
    _fileName = other._fileName;
    _ownerOnly = other._ownerOnly;
    if (other._defaultIni)
        setDefaultIni(other._defaultIni->_fileName);
    append(other);
}

bool Ini::operator==(const Ini& other) const
{
    // Only sections and values are compared; file names, default Inis and modified flags play no
    // part.
    if (_sections.size() != other._sections.size())
        return false;
    for (auto it = _sections.constBegin(); it != _sections.constEnd(); ++it) {
        const IniSect* theirs = other._sections.value(it.key(), nullptr);
        if (!theirs || theirs->_values != it.value()->_values)
            return false;
    }
    return true;
}

QByteArray Ini::signature(const QString& section, const QString& signKey, const QByteArray& salt,
                          const QStringList& excluded, QCryptographicHash::Algorithm algorithm) const
{
    const IniSect* s = getSection(section);
    // An unknown section gives a null signature; checkSignature() returns false for it.
    return s ? s->signature(signKey, salt, excluded, algorithm) : QByteArray();
}

bool Ini::checkSignature(const QString& section, const QString& signKey, const QByteArray& salt,
                         const QStringList& excluded, QCryptographicHash::Algorithm algorithm) const
{
    const IniSect* s = getSection(section);
    return s && s->checkSignature(signKey, salt, excluded, algorithm);
}

} // namespace IniFile
