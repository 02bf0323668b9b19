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
    // The settings files and the queue files are written by this one codec;
    // the queue files keep a few habits of their own.
    enum Option {
        // Text inside "@ByteArray(" and "@Variant(" is written in UTF-8 like
        // every other text, not as one "\x" escape per byte above 126.
        Utf8Payloads = 0x1,
        // Date-times go into "@Variant(" at stream version 7 like any other
        // type, and a text holding NUL stays a plain escaped text: no
        // "@DateTime(" or "@String(" forms.
        Version7Forms = 0x2,
        // Every "/" of a name becomes "\", a last one included (otherwise a
        // last "/" is written as "%2F").
        EverySlashAsBackslash = 0x4,
    };
    Q_DECLARE_FLAGS(Options, Option)
    // How the queue files are written.
    static Options queueFileOptions()
    {
        return Options(Utf8Payloads) | Version7Forms | EverySlashAsBackslash;
    }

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

    // Walks the key lines of a file one by one, without decoding a value
    // until it is asked for: a reader that knows its keys takes what it needs
    // straight from the bytes. Sections and lines follow the rules of
    // parse(), which is built on it.
    class LineReader
    {
    public:
        explicit LineReader(const QByteArray& data);

        // The next key line inside a section; false at the end.
        bool next();
        // False once a line had a format error (see parse()).
        bool formatOk() const { return _ok; }

        // The section of the current line, and a number that changes with
        // every section header read.
        const QString& section() const { return _section; }
        int sectionSerial() const { return _sectionSerial; }

        // The key's bytes as written (before unescaping), and the key.
        const char* keyData() const { return _data.constData() + _keyFrom; }
        int keySize() const { return _keyTo - _keyFrom; }
        // True when the key is written as it reads (no escapes, ASCII only).
        bool keyIsPlain() const;
        QString key() const;

        // Where the value's bytes after "=" lie in the data, before any
        // unescaping (for decodeValue() and decodePlainText()).
        int valueFrom() const { return _valueFrom; }
        int valueTo() const { return _valueTo; }
        // The value as parse() gives it; ok is false when it does not decode.
        QVariant value(bool* ok) const;

    private:
        const QByteArray& _data;
        int _pos = 0;
        bool _ok = true;
        bool _inSection = false;
        QString _section;
        int _sectionSerial = 0;
        int _keyFrom = 0;
        int _keyTo = 0;
        int _valueFrom = 0;
        int _valueTo = 0;
    };

    // Every key of every section in file order (later entries win). Keys
    // outside any section, and those of the "[General]" group, are QSettings'
    // top-level keys and are left out. Returns false on a format error (a line
    // without "=", a section header without "]"); the entries parsed are
    // still returned. A value that does not decode (a damaged "@Variant("
    // payload) is left out with a warning naming its section and key.
    static bool parse(const QByteArray& data, QVector<Entry>* entries);

    // The whole file: sections sorted by name, keys sorted within each, empty
    // sections left out, "\n" line ends, an empty line between sections.
    static QByteArray serialise(QList<Section> sections);

    // One value as it stands after "=" (list form for string lists and for
    // variant lists of other than one element).
    static QByteArray encodeValue(const QVariant& value, Options options = Options());
    static void appendValue(QByteArray& out, const QVariant& value, Options options = Options());
    // The value of a key line's text after "="; ok (when given) is false and
    // the result invalid when the value does not decode.
    static QVariant decodeValue(const QByteArray& text, bool* ok = nullptr);
    // The same for the bytes from..to of data.
    static QVariant decodeValue(const QByteArray& data, int from, int to, bool* ok);
    // A value that is a plain text as written (no escapes, quotes or commas,
    // no "@" form): its text, without the decoder's detours. False when the
    // value needs decodeValue().
    static bool decodePlainText(const QByteArray& data, int from, int to, QString* text);
    // The warning of a value left out because it does not decode.
    static void warnDamaged(const QString& section, const QString& key);

    // Section and key names.
    static QByteArray escapeName(const QString& name, Options options = Options());
    static QString unescapeName(const QByteArray& data, int from, int to);

    // Single values to and from their "@" text forms. A "@Variant(" payload is
    // decoded only when it holds the types this program writes itself
    // (numbers, texts, byte arrays, dates and times, geometry, and lists,
    // maps and hashes of these), with every count checked against the bytes
    // that are left; anything else gives an invalid value and ok false.
    static QString variantToString(const QVariant& value, Options options = Options());
    static QVariant stringToVariant(const QString& text, bool* ok = nullptr);
};

} // namespace IniFile

Q_DECLARE_OPERATORS_FOR_FLAGS(IniFile::IniCodec::Options)
