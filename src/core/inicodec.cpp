#include "inicodec.h"

#include <QDataStream>
#include <QDebug>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextCodec>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <limits>

namespace IniFile {

namespace {

const char hexDigits[] = "0123456789ABCDEF";

inline bool fitsInt(qint64 v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

QTextCodec* utf8Codec()
{
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

// The characters that the line reader stops at, and the blanks it skips.
inline bool isSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One logical line: leading blanks and comment lines skipped, quoted parts
// and backslash-escaped line ends kept inside, a ";" outside quotes ending
// it. equalsPos is the first "=" outside quotes, or -1.
bool readIniLine(const QByteArray& data, int& dataPos, int& lineStart, int& lineLen, int& equalsPos)
{
    const int dataLen = data.length();
    bool inQuotes = false;

    equalsPos = -1;

    lineStart = dataPos;
    while (lineStart < dataLen && isSpace(data.at(lineStart)))
        ++lineStart;

    int i = lineStart;
    while (i < dataLen) {
        char ch = data.at(i);
        while (!isSpecial(ch)) {
            if (++i == dataLen)
                goto breakOut;
            ch = data.at(i);
        }

        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto breakOut;
            }
        } else if (ch == '\\') {
            if (i < dataLen) {
                const char c1 = data.at(i++);
                if (i < dataLen) {
                    const char c2 = data.at(i);
                    // \n, \r, \r\n and \n\r all end a line
                    if ((c1 == '\n' && c2 == '\r') || (c1 == '\r' && c2 == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < dataLen && ((ch = data.at(i)) != '\n') && ch != '\r')
                    ++i;
                while (i < dataLen && isSpace(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto breakOut;
            }
        }
    }

breakOut:
    dataPos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

// A "\x" or octal escape takes every digit that follows, however many; past
// the largest code point its value stops growing, so a long run can neither
// overflow nor wrap round to a harmless-looking character.
const int kEscapeCeiling = 0x110000;

inline int accumulateEscape(int value, int base, int digit)
{
    if (value >= kEscapeCeiling)
        return kEscapeCeiling;
    const int next = value * base + digit;
    return next >= kEscapeCeiling ? kEscapeCeiling : next;
}

// The character of an escape: a code unit as it stands, a code point beyond
// the basic plane as its surrogate pair, anything larger as U+FFFD.
inline void appendEscaped(QString& out, int value)
{
    if (value <= 0xFFFF) {
        out += QChar(ushort(value));
    } else if (value < kEscapeCeiling) {
        out += QChar(QChar::highSurrogate(uint(value)));
        out += QChar(QChar::lowSurrogate(uint(value)));
    } else {
        out += QChar(QChar::ReplacementCharacter);
    }
}

void chopTrailingSpaces(QString& str, int limit)
{
    int n = str.size() - 1;
    QChar ch;
    while (n >= limit && ((ch = str.at(n)) == QLatin1Char(' ') || ch == QLatin1Char('\t')))
        str.truncate(n--);
}

// The value text after "=": escapes, quotes and comma lists. Returns true when
// the text is a list (it holds a comma outside quotes).
bool unescapeStringList(const QByteArray& str, int from, int to, QString& stringResult,
                        QStringList& stringListResult)
{
    static const char escapeCodes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                          {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                          {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};

    bool isStringList = false;
    bool inQuotedString = false;
    bool currentValueIsQuoted = false;
    int escapeVal = 0;
    int i = from;
    char ch;
    int chopLimit;

stSkipSpaces:
    while (i < to && ((ch = str.at(i)) == ' ' || ch == '\t'))
        ++i;

stNormal:
    chopLimit = stringResult.length();
    while (i < to) {
        switch (str.at(i)) {
        case '\\':
            ++i;
            if (i >= to)
                goto end;

            ch = str.at(i++);
            for (const auto& code : escapeCodes) {
                if (ch == code[0]) {
                    stringResult += QLatin1Char(code[1]);
                    goto stNormal;
                }
            }

            if (ch == 'x') {
                escapeVal = 0;
                if (i >= to)
                    goto end;
                ch = str.at(i);
                if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))
                    goto stHexEscape;
            } else if (ch >= '0' && ch <= '7') {
                escapeVal = ch - '0';
                goto stOctEscape;
            } else if (ch == '\n' || ch == '\r') {
                if (i < to) {
                    const char ch2 = str.at(i);
                    // \n, \r, \r\n and \n\r all end a line
                    if ((ch2 == '\n' || ch2 == '\r') && ch2 != ch)
                        ++i;
                }
            } else {
                // an unknown escape: the character is dropped
            }
            chopLimit = stringResult.length();
            break;
        case '"':
            ++i;
            currentValueIsQuoted = true;
            inQuotedString = !inQuotedString;
            if (!inQuotedString)
                goto stSkipSpaces;
            break;
        case ',':
            if (!inQuotedString) {
                if (!currentValueIsQuoted)
                    chopTrailingSpaces(stringResult, chopLimit);
                if (!isStringList) {
                    isStringList = true;
                    stringListResult.clear();
                    stringResult.squeeze();
                }
                stringListResult.append(stringResult);
                stringResult.clear();
                currentValueIsQuoted = false;
                ++i;
                goto stSkipSpaces;
            }
            Q_FALLTHROUGH();
        default: {
            int j = i + 1;
            while (j < to) {
                ch = str.at(j);
                if (ch == '\\' || ch == '"' || ch == ',')
                    break;
                ++j;
            }
            stringResult += utf8Codec()->toUnicode(str.constData() + i, j - i);
            i = j;
        }
        }
    }
    if (!currentValueIsQuoted)
        chopTrailingSpaces(stringResult, chopLimit);
    goto end;

stHexEscape:
    if (i >= to) {
        appendEscaped(stringResult, escapeVal);
        goto end;
    }
    ch = str.at(i);
    if (ch >= 'a')
        ch -= 'a' - 'A';
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) {
        escapeVal = accumulateEscape(escapeVal, 16, int(strchr(hexDigits, ch) - hexDigits));
        ++i;
        goto stHexEscape;
    } else {
        appendEscaped(stringResult, escapeVal);
        goto stNormal;
    }

stOctEscape:
    if (i >= to) {
        appendEscaped(stringResult, escapeVal);
        goto end;
    }
    ch = str.at(i);
    if (ch >= '0' && ch <= '7') {
        escapeVal = accumulateEscape(escapeVal, 8, ch - '0');
        ++i;
        goto stOctEscape;
    } else {
        appendEscaped(stringResult, escapeVal);
        goto stNormal;
    }

end:
    if (isStringList)
        stringListResult.append(stringResult);
    return isStringList;
}

QStringList splitArgs(const QString& s, int idx)
{
    const int l = s.length();
    QStringList result;
    QString item;
    for (++idx; idx < l; ++idx) {
        const QChar c = s.at(idx);
        if (c == QLatin1Char(')')) {
            result.append(item);
        } else if (c == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

// Walks the data-stream form of one variant without building anything, so
// that a damaged or hostile payload is refused before the toolkit's reader
// sees it: that reader reserves room for whatever count a list claims (a
// 40-byte line could ask for gigabytes) and hands unknown types to other
// libraries' loaders. Only the types this program writes are accepted,
// every count must fit in the bytes that are left, and nesting is bounded.
class VariantStreamWalk
{
public:
    // version7: the "@Variant(" form (stream version 7, no null flag, the
    // type numbers of that version); otherwise the "@DateTime(" form.
    VariantStreamWalk(const QByteArray& data, bool version7)
        : _data(data), _p(reinterpret_cast<const uchar*>(data.constData())), _end(_p + data.size()),
          _v7(version7)
    {
    }

    bool variant(int depth = 0)
    {
        quint32 type;
        if (depth > kMaxDepth || !u32(type))
            return false;
        if (!_v7) {
            // The newer form, with its null flag, is written for date-times alone.
            return type == QMetaType::QDateTime && take(1) && dateTime();
        }
        return value(type, depth);
    }

private:
    static constexpr int kMaxDepth = 32;

    bool take(quint32 n)
    {
        if (quint32(_end - _p) < n)
            return false;
        _p += n;
        return true;
    }

    bool u32(quint32& v)
    {
        if (_end - _p < 4)
            return false;
        v = (quint32(_p[0]) << 24) | (quint32(_p[1]) << 16) | (quint32(_p[2]) << 8) | quint32(_p[3]);
        _p += 4;
        return true;
    }

    // A count of items of at least minSize bytes each.
    bool count(quint32& n, quint32 minSize) { return u32(n) && quint64(n) * minSize <= quint64(_end - _p); }

    // Byte arrays and texts: a length (all ones for a null one), then the
    // bytes; a text's length is even.
    bool bytes(bool text, QString* decoded = nullptr)
    {
        quint32 n;
        if (!u32(n))
            return false;
        if (n == 0xffffffffu)
            return true;
        if (text && (n & 1))
            return false;
        const uchar* start = _p;
        if (!take(n))
            return false;
        if (decoded) {
            decoded->resize(int(n / 2));
            for (quint32 k = 0; k < n / 2; ++k)
                (*decoded)[int(k)] = QChar(ushort((start[2 * k] << 8) | start[2 * k + 1]));
        }
        return true;
    }

    // A rectangle whose width or height does not fit in an integer is none
    // the program could have written (and none it could write back).
    bool rectangle()
    {
        qint32 c[4];
        for (qint32& v : c) {
            quint32 u;
            if (!u32(u))
                return false;
            v = qint32(u);
        }
        return fitsInt(qint64(c[2]) - c[0] + 1) && fitsInt(qint64(c[3]) - c[1] + 1);
    }

    bool dateTime()
    {
        if (_v7)
            return take(4 + 4 + 1);
        // Julian day (64 bits), milliseconds, time spec, then what the spec needs.
        if (!take(8 + 4) || _p >= _end)
            return false;
        const qint8 spec = qint8(*_p++);
        switch (spec) {
        case Qt::LocalTime:
        case Qt::UTC:
            return true;
        case Qt::OffsetFromUTC:
            return take(4);
        case Qt::TimeZone: {
            QString id;
            if (!bytes(true, &id))
                return false;
            if (id != QLatin1String("OffsetFromUtc"))
                return true;
            return bytes(true) && take(4) && bytes(true) && bytes(true) && take(4) && bytes(true);
        }
        default:
            return false;
        }
    }

    // The value of one type number of the stream version 7 form.
    bool value(quint32 type, int depth)
    {
        quint32 n;
        switch (type) {
        case 0:  // invalid: an empty text follows
        case 10: // text
            return bytes(true);
        case 12: // byte array
        case 17: // address, as its encoded bytes
            return bytes(false);
        case 1:   // bool
        case 131: // char
        case 134: // unsigned char
            return take(1);
        case 7:   // character
        case 130: // short
        case 133: // unsigned short
            return take(2);
        case 2:   // int
        case 3:   // unsigned int
        case 14:  // date
        case 15:  // time
        case 135: // float
            return take(4);
        case 4:   // 64-bit
        case 5:   // unsigned 64-bit
        case 6:   // double
        case 21:  // size
        case 25:  // point
        case 129: // long, stored in 64 bits
        case 132: // unsigned long, stored in 64 bits
            return take(8);
        case 19: // rectangle: left, top, right, bottom; its extent must fit
            return rectangle();
        case 22: // size with fractions
        case 26: // point with fractions
            return take(16);
        case 20: // rectangle with fractions
            return take(32);
        case 16:
            return dateTime();
        case 127:
            return userType();
        case 11: // text list
            if (!count(n, 4))
                return false;
            for (quint32 k = 0; k < n; ++k)
                if (!bytes(true))
                    return false;
            return true;
        case 9: // variant list
            if (!count(n, 4))
                return false;
            for (quint32 k = 0; k < n; ++k)
                if (!variant(depth + 1))
                    return false;
            return true;
        case 8:  // map
        case 28: // hash
            if (!count(n, 8))
                return false;
            for (quint32 k = 0; k < n; ++k)
                if (!bytes(true) || !variant(depth + 1))
                    return false;
            return true;
        default: // widgets' and painting types, pointers
            return false;
        }
    }

    // A type of the program's own, named in the stream. Only types whose
    // stream operators the program registered (the ones it writes) have a
    // loader; that loader reads the value, at this place of the stream, and
    // the walk goes on behind it.
    bool userType()
    {
        const uchar* nameStart = _p;
        quint32 n;
        if (!u32(n) || n == 0xffffffffu || !take(n) || n == 0)
            return false;
        const QByteArray name(reinterpret_cast<const char*>(nameStart) + 4, int(n));
        const int type = QMetaType::type(name.constData());
        if (type < QMetaType::User || strlen(name.constData()) + 1 != n)
            return false;
        QDataStream stream(_data);
        stream.setVersion(QDataStream::Qt_4_0);
        const qint64 at = _p - reinterpret_cast<const uchar*>(_data.constData());
        if (!stream.device()->seek(at))
            return false;
        QVariant value(type, nullptr);
        if (!value.isValid() || !QMetaType::load(stream, type, value.data()) ||
            stream.status() != QDataStream::Ok)
            return false;
        _p += stream.device()->pos() - at;
        return _p <= _end;
    }

    const QByteArray _data;
    const uchar* _p;
    const uchar* const _end;
    const bool _v7;
};

// A "@Variant(" or "@DateTime(" payload, or an invalid value and ok false.
QVariant decodeStreamed(const QByteArray& payload, bool version7, bool* ok)
{
    VariantStreamWalk walk(payload, version7);
    if (!walk.variant()) {
        *ok = false;
        return QVariant();
    }
    QDataStream stream(payload);
    stream.setVersion(version7 ? QDataStream::Qt_4_0 : QDataStream::Qt_5_6);
    QVariant result;
    stream >> result;
    if (stream.status() != QDataStream::Ok) {
        *ok = false;
        return QVariant();
    }
    // A zone name this system does not know gives a date-time without a
    // zone, which the toolkit can neither convert nor write back (writing
    // it crashes): such a value is damaged like any other.
    if (result.userType() == QMetaType::QDateTime) {
        const QDateTime dt = result.toDateTime();
        if (dt.timeSpec() == Qt::TimeZone && !dt.timeZone().isValid()) {
            *ok = false;
            return QVariant();
        }
    }
    return result;
}

QVariant stringListToVariantList(const QStringList& l, bool* ok)
{
    QStringList outStringList = l;
    for (int i = 0; i < outStringList.count(); ++i) {
        const QString& str = outStringList.at(i);
        if (str.startsWith(QLatin1Char('@'))) {
            if (str.length() >= 2 && str.at(1) == QLatin1Char('@')) {
                outStringList[i].remove(0, 1);
            } else {
                QVariantList variantList;
                variantList.reserve(l.count());
                for (const QString& s : l) {
                    variantList.append(IniCodec::stringToVariant(s, ok));
                    if (!*ok)
                        return QVariant();
                }
                return variantList;
            }
        }
    }
    return outStringList;
}

// The oldest stream form keeps of a date-time only its wall time and
// whether it is local or universal: one in a zone or at an offset read back
// as another time (or as local time), and would be written differently
// again. It goes as the same moment in universal time, which the form
// keeps; so do the date-times inside lists and maps.
QVariant withUniversalTimes(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        if (t.timeSpec() == Qt::TimeZone || t.timeSpec() == Qt::OffsetFromUTC)
            return QVariant(t.toUTC());
        return v;
    }
    case QMetaType::QVariantList: {
        QVariantList list = v.toList();
        for (QVariant& item : list)
            item = withUniversalTimes(item);
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = v.toMap();
        for (QVariant& item : map)
            item = withUniversalTimes(item);
        return QVariant(map);
    }
    case QMetaType::QVariantHash: {
        QVariantHash hash = v.toHash();
        for (QVariant& item : hash)
            item = withUniversalTimes(item);
        return QVariant(hash);
    }
    default:
        return v;
    }
}

QStringList variantListToStringList(const QVariantList& l, IniCodec::Options options)
{
    QStringList result;
    result.reserve(l.count());
    for (const QVariant& v : l)
        result.append(IniCodec::variantToString(v, options));
    return result;
}

void appendHexEscape(QByteArray& result, uint ch)
{
    result += "\\x";
    result += QByteArray::number(ch, 16);
}

void escapeString(const QString& str, QByteArray& result, IniCodec::Options options)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    // Binary payloads stay one byte per character, escaped above 0x7e,
    // unless they are written in UTF-8 like all other text.
    const bool useCodec =
        (options & IniCodec::Utf8Payloads) ||
        (!str.startsWith(QLatin1String("@ByteArray(")) && !str.startsWith(QLatin1String("@Variant(")));

    const int startPos = result.size();
    result.reserve(startPos + str.size() * 3 / 2);
    const QChar* unicode = str.unicode();
    const int size = str.size();
    for (int i = 0; i < size; ++i) {
        const uint ch = unicode[i].unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;

        if (escapeNextIfDigit &&
            ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            appendHexEscape(result, ch);
            continue;
        }

        escapeNextIfDigit = false;

        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            result += "\\a";
            break;
        case '\b':
            result += "\\b";
            break;
        case '\f':
            result += "\\f";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\v':
            result += "\\v";
            break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !useCodec)) {
                appendHexEscape(result, ch);
                escapeNextIfDigit = true;
            } else if (useCodec && ch >= 0x7F) {
                if (QChar::isHighSurrogate(ch) && i + 1 < size && unicode[i + 1].isLowSurrogate()) {
                    // Written whole: QSettings encodes each half alone and loses both.
                    result += QString(unicode + i, 2).toUtf8();
                    ++i;
                } else if (QChar::isSurrogate(ch) || ch == 0xFEFF) {
                    // A lone half, and the byte-order mark that the reader would
                    // drop at the start of a run, survive only as escapes.
                    appendHexEscape(result, ch);
                    escapeNextIfDigit = true;
                } else {
                    result += QString(unicode[i]).toUtf8();
                }
            } else {
                result += char(ch);
            }
        }
    }

    if (needsQuotes ||
        (startPos < result.size() && (result.at(startPos) == ' ' || result.at(result.size() - 1) == ' '))) {
        result.insert(startPos, '"');
        result += '"';
    }
}

void escapeStringList(const QStringList& strs, QByteArray& result, IniCodec::Options options)
{
    if (strs.isEmpty()) {
        // An empty list and a list of one empty text must differ.
        result += "@Invalid()";
        return;
    }
    for (int i = 0; i < strs.size(); ++i) {
        if (i != 0)
            result += ", ";
        escapeString(strs.at(i), result, options);
    }
}

void appendLatin1Run(QString& result, const QByteArray& run)
{
    if (run.isEmpty())
        return;
    bool ascii = true;
    for (char c : run) {
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii) {
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString text = utf8Codec()->toUnicode(run.constData(), run.size(), &state);
        if (state.invalidChars == 0 && state.remainingChars == 0) {
            result += text;
            return;
        }
    }
    result += QString::fromLatin1(run);
}

} // namespace

QByteArray IniCodec::escapeName(const QString& name, Options options)
{
    QByteArray result;
    result.reserve(name.length() * 3 / 2);
    for (int i = 0; i < name.size(); ++i) {
        uint ch = name.at(i).unicode();
        if (ch == '/' && (i + 1 < name.size() || (options & EverySlashAsBackslash))) {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                   ch == '_' || ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += hexDigits[ch / 16];
            result += hexDigits[ch % 16];
        } else {
            result += "%U";
            QByteArray hexCode;
            for (int k = 0; k < 4; ++k) {
                hexCode.prepend(hexDigits[ch % 16]);
                ch >>= 4;
            }
            result += hexCode;
        }
    }
    return result;
}

QString IniCodec::unescapeName(const QByteArray& key, int from, int to)
{
    QString result;
    result.reserve(to - from);
    QByteArray run;
    int i = from;
    while (i < to) {
        int ch = uchar(key.at(i));

        if (ch == '\\') {
            appendLatin1Run(result, run);
            run.clear();
            result += QLatin1Char('/');
            ++i;
            continue;
        }

        if (ch != '%' || i == to - 1) {
            run += char(ch);
            ++i;
            continue;
        }

        int numDigits = 2;
        int firstDigitPos = i + 1;
        ch = key.at(i + 1);
        if (ch == 'U') {
            ++firstDigitPos;
            numDigits = 4;
        }

        if (firstDigitPos + numDigits > to) {
            run += '%';
            ++i;
            continue;
        }

        bool ok;
        ch = key.mid(firstDigitPos, numDigits).toInt(&ok, 16);
        if (!ok) {
            run += '%';
            ++i;
            continue;
        }

        appendLatin1Run(result, run);
        run.clear();
        result += QChar(ch);
        i = firstDigitPos + numDigits;
    }
    appendLatin1Run(result, run);
    return result;
}

QString IniCodec::variantToString(const QVariant& v, Options options)
{
    QString result;

    switch (v.userType()) {
    case QMetaType::UnknownType:
        result = QLatin1String("@Invalid()");
        break;

    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        result = QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
        break;
    }

    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence:
        result = v.toString();
        if (!(options & Version7Forms) && result.contains(QChar::Null))
            result = QLatin1String("@String(") + result + QLatin1Char(')');
        else if (result.startsWith(QLatin1Char('@')))
            result.prepend(QLatin1Char('@'));
        break;

    case QMetaType::QRect: {
        const QRect r = qvariant_cast<QRect>(v);
        result = QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
        break;
    }
    case QMetaType::QSize: {
        const QSize s = qvariant_cast<QSize>(v);
        result = QString::asprintf("@Size(%d %d)", s.width(), s.height());
        break;
    }
    case QMetaType::QPoint: {
        const QPoint p = qvariant_cast<QPoint>(v);
        result = QString::asprintf("@Point(%d %d)", p.x(), p.y());
        break;
    }

    default: {
        QDataStream::Version version;
        const char* typeSpec;
        if (v.userType() == QMetaType::QDateTime && !(options & Version7Forms)) {
            version = QDataStream::Qt_5_6;
            typeSpec = "@DateTime(";
        } else {
            version = QDataStream::Qt_4_0;
            typeSpec = "@Variant(";
        }
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(version);
            s << (version == QDataStream::Qt_4_0 ? withUniversalTimes(v) : v);
        }
        result = QLatin1String(typeSpec) + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
        break;
    }
    }

    return result;
}

QVariant IniCodec::stringToVariant(const QString& s, bool* ok)
{
    bool okHere = true;
    if (!ok)
        ok = &okHere;
    *ok = true;
    if (s.startsWith(QLatin1Char('@'))) {
        if (s.endsWith(QLatin1Char(')'))) {
            if (s.startsWith(QLatin1String("@ByteArray("))) {
                return QVariant(s.midRef(11, s.size() - 12).toLatin1());
            } else if (s.startsWith(QLatin1String("@String("))) {
                return QVariant(s.midRef(8, s.size() - 9).toString());
            } else if (s.startsWith(QLatin1String("@Variant(")) ||
                       s.startsWith(QLatin1String("@DateTime("))) {
                const bool version7 = s.at(1) != QLatin1Char('D');
                return decodeStreamed(s.midRef(version7 ? 9 : 10).toLatin1(), version7, ok);
            } else if (s.startsWith(QLatin1String("@Rect("))) {
                const QStringList args = splitArgs(s, 5);
                if (args.size() == 4) {
                    const int x = args[0].toInt(), y = args[1].toInt();
                    const int w = args[2].toInt(), h = args[3].toInt();
                    // Right and bottom edges beyond the integer range are
                    // no rectangle the program could have written.
                    if (!fitsInt(qint64(x) + w - 1) || !fitsInt(qint64(y) + h - 1)) {
                        *ok = false;
                        return QVariant();
                    }
                    return QVariant(QRect(x, y, w, h));
                }
            } else if (s.startsWith(QLatin1String("@Size("))) {
                const QStringList args = splitArgs(s, 5);
                if (args.size() == 2)
                    return QVariant(QSize(args[0].toInt(), args[1].toInt()));
            } else if (s.startsWith(QLatin1String("@Point("))) {
                const QStringList args = splitArgs(s, 6);
                if (args.size() == 2)
                    return QVariant(QPoint(args[0].toInt(), args[1].toInt()));
            } else if (s == QLatin1String("@Invalid()")) {
                return QVariant();
            }
        }
        if (s.startsWith(QLatin1String("@@")))
            return QVariant(s.mid(1));
    }

    return QVariant(s);
}

QByteArray IniCodec::encodeValue(const QVariant& value, Options options)
{
    QByteArray block;
    appendValue(block, value, options);
    return block;
}

void IniCodec::appendValue(QByteArray& out, const QVariant& value, Options options)
{
    // A text converts to an empty list, hence the size test for variant lists.
    if (value.userType() == QMetaType::QStringList ||
        (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        escapeStringList(variantListToStringList(value.toList(), options), out, options);
    } else {
        escapeString(variantToString(value, options), out, options);
    }
}

QVariant IniCodec::decodeValue(const QByteArray& text, bool* ok)
{
    bool okHere = true;
    return decodeValue(text, 0, text.size(), ok ? ok : &okHere);
}

QVariant IniCodec::decodeValue(const QByteArray& data, int from, int to, bool* ok)
{
    *ok = true;
    QString strValue;
    strValue.reserve(to - from);
    QStringList strListValue;
    if (unescapeStringList(data, from, to, strValue, strListValue))
        return stringListToVariantList(strListValue, ok);
    return stringToVariant(strValue, ok);
}

bool IniCodec::decodePlainText(const QByteArray& data, int from, int to, QString* text)
{
    const char* p = data.constData();
    while (from < to && (p[from] == ' ' || p[from] == '\t'))
        ++from;
    while (to > from && (p[to - 1] == ' ' || p[to - 1] == '\t'))
        --to;
    if (from < to && p[from] == '@')
        return false;
    bool ascii = true;
    for (int i = from; i < to; ++i) {
        const char c = p[i];
        if (c == '\\' || c == '"' || c == ',')
            return false;
        if (uchar(c) >= 0x80)
            ascii = false;
    }
    if (from == to)
        *text = QString(QLatin1String(""));
    else if (ascii)
        *text = QString::fromLatin1(p + from, to - from);
    else
        *text = utf8Codec()->toUnicode(p + from, to - from);
    return true;
}

void IniCodec::warnDamaged(const QString& section, const QString& key)
{
    qWarning().noquote() << QStringLiteral("IniCodec: [%1] %2: damaged value dropped").arg(section, key);
}

IniCodec::LineReader::LineReader(const QByteArray& data) : _data(data)
{
    const uchar* dd = reinterpret_cast<const uchar*>(data.constData());
    if (data.size() >= 3 && dd[0] == 0xef && dd[1] == 0xbb && dd[2] == 0xbf)
        _pos = 3;
}

bool IniCodec::LineReader::next()
{
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = -1;
    while (readIniLine(_data, _pos, lineStart, lineLen, equalsPos)) {
        const char ch = _data.at(lineStart);
        if (ch == '[') {
            QByteArray iniSection;
            const int idx = _data.indexOf(']', lineStart);
            if (idx == -1 || idx >= lineStart + lineLen) {
                _ok = false;
                iniSection = _data.mid(lineStart + 1, lineLen - 1);
            } else {
                iniSection = _data.mid(lineStart + 1, idx - lineStart - 1);
            }
            iniSection = iniSection.trimmed();
            ++_sectionSerial;

            if (iniSection.compare("general", Qt::CaseInsensitive) == 0) {
                // QSettings' own place for keys outside every group.
                _inSection = false;
            } else if (iniSection.compare("%general", Qt::CaseInsensitive) == 0) {
                _section = QString::fromLatin1(iniSection.constData() + 1);
                _inSection = true;
            } else {
                _section = unescapeName(iniSection, 0, iniSection.size());
                _inSection = !_section.isEmpty();
            }
            continue;
        }

        if (equalsPos == -1) {
            if (ch != ';')
                _ok = false;
            continue;
        }
        if (!_inSection)
            continue;

        int keyEnd = equalsPos;
        char c;
        while (keyEnd > lineStart && ((c = _data.at(keyEnd - 1)) == ' ' || c == '\t'))
            --keyEnd;
        _keyFrom = lineStart;
        _keyTo = keyEnd;
        _valueFrom = equalsPos + 1;
        _valueTo = lineStart + lineLen;
        return true;
    }
    return false;
}

bool IniCodec::LineReader::keyIsPlain() const
{
    for (int i = _keyFrom; i < _keyTo; ++i) {
        const uchar c = uchar(_data.at(i));
        if (c == '%' || c == '\\' || c >= 0x80)
            return false;
    }
    return true;
}

QString IniCodec::LineReader::key() const
{
    return unescapeName(_data, _keyFrom, _keyTo);
}

QVariant IniCodec::LineReader::value(bool* ok) const
{
    return decodeValue(_data, _valueFrom, _valueTo, ok);
}

bool IniCodec::parse(const QByteArray& data, QVector<Entry>* entries)
{
    LineReader reader(data);
    while (reader.next()) {
        Entry e;
        e.section = reader.section();
        e.key = reader.key();
        bool valueOk = true;
        e.value = reader.value(&valueOk);
        if (!valueOk) {
            // One damaged value must not take the rest of the file with it.
            warnDamaged(e.section, e.key);
            continue;
        }
        entries->append(e);
    }
    return reader.formatOk();
}

QByteArray IniCodec::serialise(QList<Section> sections)
{
    std::sort(sections.begin(), sections.end(),
              [](const Section& a, const Section& b) { return a.name < b.name; });

    QByteArray out;
    bool first = true;
    for (const Section& s : sections) {
        if (!s.values || s.values->isEmpty() || s.name.isEmpty())
            continue;

        QByteArray realSection = escapeName(s.name);
        if (realSection.compare("general", Qt::CaseInsensitive) == 0) {
            // "[General]" is QSettings' top level and "[%General]" loses the
            // letter case; an escaped first letter reads back exactly.
            const uchar c0 = uchar(realSection.at(0));
            realSection = QByteArray("%") + hexDigits[c0 / 16] + hexDigits[c0 % 16] + realSection.mid(1);
        }
        if (!first)
            out += '\n';
        first = false;
        out += '[';
        out += realSection;
        out += "]\n";

        QStringList keys = s.values->keys();
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys) {
            out += escapeName(key);
            out += '=';
            out += encodeValue(s.values->value(key));
            out += '\n';
        }
    }
    return out;
}

} // namespace IniFile
