#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

class QTimer;

namespace IniFile {

class Ini;

// One section of a settings file. Keys the section lacks, and values of the
// section that do not convert, are answered by the owner's default layer.
class IniSect
{
public:
    IniSect(const QString& name, Ini* owner);

    QString name() const { return _name; }
    Ini* owner() const { return _owner; }
    const QHash<QString, QVariant>& values() const { return _values; }
    QStringList keys() const { return _values.keys(); }
    bool contains(const QString& key) const { return _values.contains(key); }
    bool isEmpty() const { return _values.isEmpty(); }

    QString getString(const QString& key, const QString& def = QString()) const;
    QVariant getVariable(const QString& key, const QVariant& def = QVariant()) const;
    bool getBool(const QString& key, bool def = false) const;
    int getInt(const QString& key, int def = 0) const;
    qint64 getQInt64(const QString& key, qint64 def = 0) const;
    double getQReal(const QString& key, double def = 0.0) const;
    QPoint getPoint(const QString& key, const QPoint& def = QPoint()) const;
    QRect getRect(const QString& key, const QRect& def = QRect()) const;
    QSize getSize(const QString& key, const QSize& def = QSize()) const;
    QByteArray getByteArray(const QString& key, const QByteArray& def = QByteArray()) const;
    template <typename T> T getInBound(const QString& key, T min, T def, T max) const;

    // An invalid value removes the key; an equal value changes nothing.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key) { set(key, QVariant()); }

    // Hash of the other keys and values mixed with a salt (null: the built-in
    // one), as lowercase hexadecimal text.
    QByteArray signature(const QString& signKey, const QByteArray& salt, const QStringList& excluded,
                         QCryptographicHash::Algorithm algorithm) const;
    bool checkSignature(const QString& signKey, const QByteArray& salt, const QStringList& excluded,
                        QCryptographicHash::Algorithm algorithm) const;

private:
    friend class Ini;
    template <typename T> T fallback(const QString& key, const T& def) const;

    QString _name;
    // The integer getters store a parsed text back as its number.
    mutable QHash<QString, QVariant> _values;
    Ini* _owner;
};

// A settings file held in memory as named sections, with an optional layer
// of defaults behind it. An empty section name stands for "GENERAL".
class Ini : public QObject
{
    Q_OBJECT
public:
    explicit Ini(QObject* parent = nullptr);
    explicit Ini(const QString& fileName, QObject* parent = nullptr);
    // Carries out a pending delayed write.
    ~Ini() override;

    QString fileName() const { return _fileName; }
    void setFileName(const QString& fileName);
    bool isModified() const { return _modified; }

    // Attaches the layer of defaults, read from fileName (a resource path too).
    void setDefaultIni(const QString& fileName);
    Ini* defaultIni() const { return _defaultIni; }
    void addDynamicSection(const char* name);

    IniSect* getSection(const QString& name);
    const IniSect* getSection(const QString& name) const;
    IniSect* newSection(const QString& name);
    // Removes and frees the section; false when there is none.
    bool removeSection(const QString& name);
    QStringList sectionsNames() const;

    bool hasVariable(const QString& section, const QString& key) const;
    bool hasVariable(const char* section, const char* key) const;

    QString getString(const QString& section, const QString& key, const QString& def = QString()) const;
    QVariant getVariable(const QString& section, const QString& key, const QVariant& def = QVariant()) const;
    bool getBool(const QString& section, const QString& key, bool def = false) const;
    int getInt(const QString& section, const QString& key, int def = 0) const;
    qint64 getQInt64(const QString& section, const QString& key, qint64 def = 0) const;
    double getQReal(const QString& section, const QString& key, double def = 0.0) const;
    QPoint getPoint(const QString& section, const QString& key, const QPoint& def = QPoint()) const;
    QRect getRect(const QString& section, const QString& key, const QRect& def = QRect()) const;
    QSize getSize(const QString& section, const QString& key, const QSize& def = QSize()) const;
    QByteArray getByteArray(const QString& section, const QString& key,
                            const QByteArray& def = QByteArray()) const;
    int getIntInBound(const QString& section, const QString& key, int min, int def, int max) const;

    QString getString(const char* section, const char* key, const QString& def = QString()) const;
    QVariant getVariable(const char* section, const char* key, const QVariant& def = QVariant()) const;
    bool getBool(const char* section, const char* key, bool def = false) const;
    int getInt(const char* section, const char* key, int def = 0) const;
    qint64 getQInt64(const char* section, const char* key, qint64 def = 0) const;
    double getQReal(const char* section, const char* key, double def = 0.0) const;
    QPoint getPoint(const char* section, const char* key, const QPoint& def = QPoint()) const;
    QRect getRect(const char* section, const char* key, const QRect& def = QRect()) const;
    QSize getSize(const char* section, const char* key, const QSize& def = QSize()) const;
    QByteArray getByteArray(const char* section, const char* key, const QByteArray& def = QByteArray()) const;
    int getIntInBound(const char* section, const char* key, int min, int def, int max) const;

    // The default layer's value alone (invalid when it has none).
    QVariant getDefaultVariable(const QString& section, const QString& key) const;

    void set(const QString& section, const QString& key, const QVariant& value);
    void remove(const QString& section, const QString& key);

    // Short and long interval in ms; a short interval of 0 switches delayed
    // writing off.
    void setDelayedWrite(int shortMs, int longMs);

    // Settings files may hold secrets: by default every write leaves the
    // file readable and writable by its owner alone. A file that others must
    // read (the program's own base settings) turns this off and keeps the
    // mode the file has.
    void setOwnerOnly(bool ownerOnly) { _ownerOnly = ownerOnly; }
    bool isOwnerOnly() const { return _ownerOnly; }

    void append(Ini& other);
    void assign(Ini& other);
    bool operator==(const Ini& other) const;
    bool operator!=(const Ini& other) const { return !(*this == other); }

    // The named section's signature; empty when there is no such section.
    QByteArray signature(const QString& section, const QString& signKey, const QByteArray& salt,
                         const QStringList& excluded, QCryptographicHash::Algorithm algorithm) const;
    bool checkSignature(const QString& section, const QString& signKey, const QByteArray& salt,
                        const QStringList& excluded, QCryptographicHash::Algorithm algorithm) const;

public slots:
    void clear(bool withDefault = true);
    bool load();
    bool reload(bool withDefault = true);
    bool write();
    bool forceWrite();

private:
    friend class IniSect;
    static QString sectionName(const QString& name);
    // The default layer's answer for a key the file does not answer.
    bool defaultValue(const QString& section, const QString& key, QVariant* value) const;

    QString _fileName;
    QHash<QString, IniSect*> _sections;
    bool _modified = false;
    bool _ownerOnly = true;
    QTimer* _shortTimer = nullptr;
    QTimer* _longTimer = nullptr;
    Ini* _defaultIni = nullptr;
    QHash<QString, bool> _dynamicSections;
};

template <typename T> T IniSect::fallback(const QString& key, const T& def) const
{
    QVariant v;
    if (!_owner || !_owner->defaultValue(_name, key, &v))
        return def;
    return v.value<T>();
}

template <typename T> T IniSect::getInBound(const QString& key, T min, T def, T max) const
{
    const auto it = _values.constFind(key);
    const T value = it != _values.constEnd() ? it->template value<T>() : fallback<T>(key, def);
    return qMax(min, qMin(max, value));
}

} // namespace IniFile

// The user settings; null until the application base creates them. Readers
// use __noConf0, which is always empty, while conf0 is null.
extern IniFile::Ini* conf0;
extern IniFile::Ini __noConf0;
