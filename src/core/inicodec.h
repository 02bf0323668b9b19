#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace IniFile {

// The text form of every settings file: the INI dialect of Qt's settings
// class (QSettings::IniFormat with the "UTF-8" codec), read and written as it
// reads and writes it, so files written by older versions or by hand read
// the same and our files stay readable by QSettings.
//
// We do not go through QSettings itself because its key model loses names:
// a group called "General" (any case) comes back as "General", "/" in a
// section name makes a subgroup, and keys holding "\" or "//" are rewritten.
// Here every section and key name survives a write and a read:
// - a section whose name is "general" in any case is written with its first
//   letter %-escaped ("[%47ENERAL]"), which QSettings also reads back exactly;
// - "\" in a name is written as "%5C", "/" as "\" (as QSettings does);
// - raw non-ASCII bytes in a name (hand-written files) are read as UTF-8.
// Values also keep characters outside the BMP, which QSettings drops.
class IniCodec
{
public:
    struct Entry
    {
        QString section;
        QString key;
        QVariant value;
    };

    struct Section
    {
        QString name;
        const QHash<QString, QVariant>* values = nullptr;
    };

    // Every key of every section in file order (later entries win). Keys
    // outside any section, and those of the "[General]" group, are QSettings'
    // top-level keys and are left out. Returns false on a format error (a line
    // without "=", a section header without "]"); the entries parsed are
    // still returned.
    static bool parse(const QByteArray& data, QVector<Entry>* entries);

    // The whole file: sections sorted by name, keys sorted within each, empty
    // sections left out, "\n" line ends, an empty line between sections.
    static QByteArray serialise(QList<Section> sections);

    // One value as it stands after "=" (list form for string lists and for
    // variant lists of other than one element).
    static QByteArray encodeValue(const QVariant& value);
    // The value of a key line's text after "=".
    static QVariant decodeValue(const QByteArray& text);

    // Section and key names.
    static QByteArray escapeName(const QString& name);
    static QString unescapeName(const QByteArray& data, int from, int to);

    // Single values to and from their "@" text forms.
    static QString variantToString(const QVariant& value);
    static QVariant stringToVariant(const QString& text);
};

} // namespace IniFile
