#include "bsoapreader.h"

#include "bsoapmessage.h"
#include "bsoapparser.h"

#include <QHash>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char xmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
const char xmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";

// Byte classes. A name runs until one of the NameEnd characters (':' is
// looked at separately); Plain bytes of character data need no attention.
enum : uchar {
    NameEnd = 1,
    NameStart = 2,
    Plain = 4,
    Space = 8,
    AsciiNameChar = 16,
};

struct ByteClasses
{
    uchar c[256] = {};
    ByteClasses()
    {
        for (const char* p = "\n \t\r&#'\"<>[]=%/;?!^|,()+*"; *p; ++p)
            c[uchar(*p)] |= NameEnd;
        for (int b = 0; b < 256; ++b) {
            const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
            // What may open a name: the XML letters and, as Qt's reader
            // has it, a few more ASCII characters and everything beyond
            // (but U+FFFE and U+FFFF, see startsName()).
            if (letter || b >= 0x80 || (b && strchr("_$@\\^`{}~\x7f", b)))
                c[b] |= NameStart;
            if (letter || b == '_' || b == '-' || b == '.' || (b >= '0' && b <= '9'))
                c[b] |= AsciiNameChar;
            if ((b >= 0x20 && b < 0x80 && b != '<' && b != '&' && b != ']') || b == '\t' || b == '\n')
                c[b] |= Plain;
        }
        for (const char* p = " \t\n\r"; *p; ++p)
            c[uchar(*p)] |= Space;
    }
};

const ByteClasses classes;

inline bool is(uchar b, uchar cls)
{
    return classes.c[b] & cls;
}

// Length of the UTF-8 sequence a lead byte starts (the input is checked).
inline int sequenceLength(uchar b)
{
    return b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
}

inline uint decodeSequence(const uchar* p, int n)
{
    switch (n) {
    case 2:
        return (uint(p[0] & 0x1f) << 6) | (p[1] & 0x3f);
    case 3:
        return (uint(p[0] & 0x0f) << 12) | (uint(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
    default:
        return (uint(p[0] & 0x07) << 18) | (uint(p[1] & 0x3f) << 12) | (uint(p[2] & 0x3f) << 6) |
               (p[3] & 0x3f);
    }
}

// U+FFFE and U+FFFF are no XML characters.
inline bool isNonCharacterFFFx(const uchar* p, int n)
{
    return n == 3 && p[0] == 0xef && p[1] == 0xbf && (p[2] == 0xbe || p[2] == 0xbf);
}

// Whether a name may start here.
inline bool startsName(const uchar* p, const uchar* limit)
{
    if (!is(*p, NameStart))
        return false;
    return !(*p == 0xef && limit - p >= 3 && isNonCharacterFFFx(p, 3));
}

inline int utf16Length(const uchar* p, const uchar* end)
{
    int n = 0;
    for (; p < end; ++p) {
        if ((*p & 0xc0) != 0x80)
            n += *p >= 0xf0 ? 2 : 1;
    }
    return n;
}

// Where a UTF-8 decoder that takes its input in pieces first knows the input
// is malformed: a bad lead byte where it stands, a byte that cannot continue
// a sequence where it stands, an overlong form, a surrogate or a value beyond
// U+10FFFF at the sequence's last byte. A sequence left open by the end of
// the input is no error: it is never decoded.
struct Utf8Scan
{
    qsizetype failAt = -1;
    qsizetype end = 0; // end of the complete characters
};

Utf8Scan scanUtf8(const uchar* s, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            quint64 w;
            memcpy(&w, s + i, 8);
            if (w & Q_UINT64_C(0x8080808080808080))
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const uchar b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int need;
        uint minimum, uc;
        if (b < 0xc2)
            return {i, i};
        if (b < 0xe0) {
            need = 2;
            minimum = 0x80;
            uc = b & 0x1f;
        } else if (b < 0xf0) {
            need = 3;
            minimum = 0x800;
            uc = b & 0x0f;
        } else if (b < 0xf5) {
            need = 4;
            minimum = 0x10000;
            uc = b & 0x07;
        } else {
            return {i, i};
        }
        for (int k = 1; k < need; ++k) {
            if (i + k >= n)
                return {-1, i};
            const uchar c = s[i + k];
            if ((c & 0xc0) != 0x80)
                return {i + k, i};
            uc = (uc << 6) | (c & 0x3f);
        }
        if (uc < minimum || (uc >= 0xd800 && uc <= 0xdfff) || uc > 0x10ffff)
            return {i + need - 1, i};
        i += need;
    }
    return {-1, n};
}

bool isAsciiNcName(const uchar* p, int n)
{
    if (n <= 0 || !is(p[0], AsciiNameChar) || p[0] == '-' || p[0] == '.' || (p[0] >= '0' && p[0] <= '9'))
        return false;
    for (int i = 1; i < n; ++i) {
        if (!is(p[i], AsciiNameChar))
            return false;
    }
    return true;
}

// Whether Qt's own reader takes a piece of XML. Names beyond ASCII and odd
// processing instructions are rare in replies: for them the XML name
// character tables and the reader's own rules are asked of it.
bool qtTakes(const QByteArray& xml)
{
    QXmlStreamReader probe(xml);
    while (!probe.atEnd())
        probe.readNext();
    return !probe.hasError();
}

bool isEncodingName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const ushort c = name.at(i).unicode();
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

QTextCodec* utf8Codec()
{
    static QTextCodec* const codec = QTextCodec::codecForMib(106);
    return codec;
}

// The codec a byte order mark or the first character names; UTF-8 when none.
QTextCodec* codecOfFirstBytes(const uchar* b, qsizetype n)
{
    if (n < 4)
        return utf8Codec();
    int mib = 106;
    if ((b[0] == 0 && b[1] == 0 && b[2] == 0xfe && b[3] == 0xff) ||
        (b[0] == 0xff && b[1] == 0xfe && b[2] == 0 && b[3] == 0))
        mib = 1017;
    else if (b[0] == 0x3c && b[1] == 0 && b[2] == 0 && b[3] == 0)
        mib = 1019;
    else if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0x3c)
        mib = 1018;
    else if ((b[0] == 0xfe && b[1] == 0xff) || (b[0] == 0xff && b[1] == 0xfe))
        mib = 1015;
    else if (b[0] == 0x3c && b[1] == 0)
        mib = 1014;
    else if (b[0] == 0 && b[1] == 0x3c)
        mib = 1013;
    QTextCodec* codec = QTextCodec::codecForMib(mib);
    return codec ? codec : utf8Codec();
}

class Tokenizer
{
public:
    enum Result { Accepted, Refused, OtherEncoding };

    Tokenizer(BSoapParser& sink, const uchar* begin, const uchar* limit, bool brokenAtLimit,
              bool encodingFixed)
        : _sink(sink), _p(begin), _limit(limit), _brokenAtLimit(brokenAtLimit), _encodingFixed(encodingFixed)
    {
        _names.resize(NameSlots);
        _text.reserve(256);
    }

    Result run(bool declarationOnly);
    // Set when the declaration names another encoding than UTF-8.
    QTextCodec* otherCodec = nullptr;

private:
    struct Name
    {
        QByteArray bytes;
        QString local;
        int colon = -1;
        bool valid = false;
    };
    struct Binding
    {
        QByteArray prefix;
        QString uri;
        int hidden; // the binding of the same prefix this one hides, or -1
    };
    struct Open
    {
        const uchar* qname;
        int length;
        QString local;
        int bindings;
    };
    struct Attribute
    {
        const uchar* name;
        int length;
        int colon;
        const uchar* value; // between the quotes
        const uchar* valueEnd;
    };

    static constexpr int NameSlots = 512;

    bool atLimit() const { return _p >= _limit; }
    bool skipSpace();
    bool startsWith(const char* s) const;
    bool declaration();
    bool misc();
    bool startTag();
    bool endTag();
    bool content();
    bool comment();
    bool processingInstruction();
    bool cdata();
    bool scanName(bool allowPrefix, int& length, int& colon);
    bool isNcName(const uchar* p, int n);
    bool askQt(const QByteArray& xml);
    bool scanValue(const uchar*& value, const uchar*& valueEnd);
    bool scanAttribute(Attribute& a);
    bool reference(ushort* out, int& count);
    QString decodeValue(const uchar* p, const uchar* end);
    bool bind(const uchar* prefix, int prefixLength, const QString& uri);
    void unbind(int mark);
    const QString* lookup(const uchar* prefix, int length, bool& found);
    const Name& elementName(const uchar* p, int length, int colon);
    void appendUtf8(const uchar* p, const uchar* end);
    bool takeCharacter();
    bool skipCharacter();
    void flushText(bool always);

    BSoapParser& _sink;
    const uchar* _p;
    const uchar* _limit;
    bool _brokenAtLimit;
    bool _encodingFixed;
    std::vector<Name> _names;
    std::vector<Binding> _bindings;
    QHash<QByteArray, int> _prefixes;
    int _default = -1;
    std::vector<Open> _open;
    std::vector<Attribute> _attributes;
    struct Expanded
    {
        const uchar* local;
        int length;
        const QString* uri;
    };
    std::vector<Expanded> _expanded;
    QVector<QString> _uris;
    std::vector<ushort> _text;
    int _questions = 0;
};

// A reply that needs Qt's reader this often is refused rather than read at
// its pace.
constexpr int MaxQuestions = 256;

bool Tokenizer::askQt(const QByteArray& xml)
{
    return ++_questions <= MaxQuestions && qtTakes(xml);
}

bool Tokenizer::isNcName(const uchar* p, int n)
{
    bool ascii = true;
    for (int i = 0; i < n; ++i)
        ascii = ascii && p[i] < 0x80;
    if (ascii)
        return isAsciiNcName(p, n);
    return n > 0 && askQt(QByteArray("<") + QByteArray(reinterpret_cast<const char*>(p), n) + "/>");
}

inline bool Tokenizer::skipSpace()
{
    const uchar* start = _p;
    while (_p < _limit && is(*_p, Space))
        ++_p;
    return _p != start;
}

inline bool Tokenizer::startsWith(const char* s) const
{
    const size_t n = strlen(s);
    return size_t(_limit - _p) >= n && memcmp(_p, s, n) == 0;
}

// A name up to the next delimiter. With a prefix allowed, one colon splits
// it; a second colon ends it. False when the input ends inside it, when it
// ends with its colon, or when it is too long.
bool Tokenizer::scanName(bool allowPrefix, int& length, int& colon)
{
    // The first character is taken whatever it is (the caller checked it
    // may open a name), even one that would end a name.
    const uchar* start = _p;
    colon = -1;
    _p += sequenceLength(*_p);
    while (_p < _limit) {
        const uchar c = *_p;
        if (c == ':') {
            if (!allowPrefix || colon >= 0)
                break;
            colon = int(_p - start);
        } else if (is(c, NameEnd)) {
            break;
        }
        ++_p;
    }
    if (_p >= _limit)
        return false;
    length = int(_p - start);
    if (colon >= 0 && colon == length - 1)
        return false;
    return length < BSoapReader::MaxNameLength || utf16Length(start, _p) < BSoapReader::MaxNameLength;
}

// name = "value", the name's first character checked by the caller.
bool Tokenizer::scanAttribute(Attribute& a)
{
    a.name = _p;
    if (!scanName(true, a.length, a.colon))
        return false;
    skipSpace();
    if (atLimit() || *_p != '=')
        return false;
    ++_p;
    skipSpace();
    return scanValue(a.value, a.valueEnd);
}

// An attribute value between its quotes, checked; decoded only when needed.
bool Tokenizer::scanValue(const uchar*& value, const uchar*& valueEnd)
{
    if (atLimit() || (*_p != '"' && *_p != '\''))
        return false;
    const uchar quote = *_p++;
    value = _p;
    while (_p < _limit) {
        const uchar c = *_p;
        if (c == quote) {
            valueEnd = _p++;
            return true;
        }
        if (c == '<')
            return false;
        if (c == '&') {
            ushort out[2];
            int n;
            if (!reference(out, n))
                return false;
            continue;
        }
        if (!skipCharacter())
            return false;
    }
    return false;
}

// An entity or character reference at '&': its UTF-16 units into `out`.
bool Tokenizer::reference(ushort* out, int& count)
{
    ++_p;
    if (atLimit())
        return false;
    if (*_p != '#') {
        static const struct
        {
            const char* name;
            ushort c;
        } entities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto& e : entities) {
            if (startsWith(e.name)) {
                _p += strlen(e.name);
                out[0] = e.c;
                count = 1;
                return true;
            }
        }
        return false; // no document type: no other entity is declared
    }
    ++_p;
    const uchar* digits = _p;
    while (_p < _limit && ((*_p >= '0' && *_p <= '9') || ((*_p | 0x20) >= 'a' && (*_p | 0x20) <= 'z')))
        ++_p;
    if (atLimit() || *_p != ';' || _p == digits)
        return false;
    const uchar* end = _p++;
    quint64 value = 0;
    int base = 10;
    if (*digits == 'x') {
        base = 16;
        ++digits;
        // Read as an unsigned number in base 16, which may carry a "0x".
        if (end - digits >= 3 && digits[0] == '0' && (digits[1] | 0x20) == 'x' && isxdigit(digits[2]))
            digits += 2;
    }
    if (digits == end)
        return false;
    for (const uchar* d = digits; d < end; ++d) {
        int v;
        if (*d >= '0' && *d <= '9')
            v = *d - '0';
        else if (base == 16 && (*d | 0x20) >= 'a' && (*d | 0x20) <= 'f')
            v = (*d | 0x20) - 'a' + 10;
        else
            return false;
        value = value * base + v;
        if (value > 0xffffffffu)
            return false;
    }
    const uint s = uint(value);
    if (!(s == 0x9 || s == 0xa || s == 0xd || (s >= 0x20 && s <= 0xd7ff) || (s >= 0xe000 && s <= 0xfffd) ||
          (s >= 0x10000 && s <= 0x10ffff)))
        return false;
    if (s >= 0x10000) {
        out[0] = QChar::highSurrogate(s);
        out[1] = QChar::lowSurrogate(s);
        count = 2;
    } else {
        out[0] = ushort(s);
        count = 1;
    }
    return true;
}

// An attribute value as the application sees it: references replaced, each
// white space character (a CR LF pair being one) a space.
QString Tokenizer::decodeValue(const uchar* p, const uchar* end)
{
    QString out;
    out.reserve(int(end - p));
    const uchar* saved = _p;
    while (p < end) {
        const uchar c = *p;
        if (c == '&') {
            _p = p;
            ushort u[2];
            int n = 0;
            reference(u, n); // checked when it was scanned
            for (int i = 0; i < n; ++i)
                out += QChar(u[i]);
            p = _p;
        } else if (c == '\r' || c == '\n' || c == '\t') {
            out += QLatin1Char(' ');
            p += (c == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else if (c < 0x80) {
            out += QLatin1Char(char(c));
            ++p;
        } else {
            const int n = sequenceLength(c);
            const uint u = decodeSequence(p, n);
            if (u >= 0x10000) {
                out += QChar(QChar::highSurrogate(u));
                out += QChar(QChar::lowSurrogate(u));
            } else {
                out += QChar(ushort(u));
            }
            p += n;
        }
    }
    _p = saved;
    return out;
}

bool Tokenizer::bind(const uchar* prefix, int prefixLength, const QString& uri)
{
    const QByteArray key(reinterpret_cast<const char*>(prefix), prefixLength);
    const bool isXml = key == "xml";
    if (key == "xmlns")
        return false;
    if (uri == QLatin1String(xmlnsNamespace))
        return false;
    if ((uri == QLatin1String(xmlNamespace)) != isXml)
        return false;
    if (prefixLength > 0 && uri.isEmpty())
        return false;
    // Declarations repeat the same few namespaces: share their text.
    QString shared = uri;
    for (const QString& u : qAsConst(_uris)) {
        if (u == uri) {
            shared = u;
            break;
        }
    }
    if (shared.constData() == uri.constData() && _uris.size() < 16)
        _uris.append(uri);
    Binding b{key, shared, -1};
    const int index = int(_bindings.size());
    if (prefixLength == 0) {
        b.hidden = _default;
        _default = index;
    } else {
        auto it = _prefixes.find(key);
        if (it != _prefixes.end()) {
            b.hidden = it.value();
            it.value() = index;
        } else {
            _prefixes.insert(key, index);
        }
    }
    _bindings.push_back(std::move(b));
    return true;
}

void Tokenizer::unbind(int mark)
{
    while (int(_bindings.size()) > mark) {
        const Binding& b = _bindings.back();
        if (b.prefix.isEmpty())
            _default = b.hidden;
        else if (b.hidden < 0)
            _prefixes.remove(b.prefix);
        else
            _prefixes[b.prefix] = b.hidden;
        _bindings.pop_back();
    }
}

const QString* Tokenizer::lookup(const uchar* prefix, int length, bool& found)
{
    static const QString none;
    static const QString xml = QLatin1String(xmlNamespace);
    found = true;
    if (length == 0)
        return _default >= 0 ? &_bindings[size_t(_default)].uri : &none;
    const auto it =
        _prefixes.constFind(QByteArray::fromRawData(reinterpret_cast<const char*>(prefix), length));
    if (it != _prefixes.constEnd())
        return &_bindings[size_t(it.value())].uri;
    if (length == 3 && memcmp(prefix, "xml", 3) == 0)
        return &xml;
    found = false;
    return &none;
}

// Element names repeat: each distinct one is checked and decoded once.
const Tokenizer::Name& Tokenizer::elementName(const uchar* p, int length, int colon)
{
    uint h = 2166136261u;
    for (int i = 0; i < length; ++i)
        h = (h ^ p[i]) * 16777619u;
    Name& slot = _names[h & (NameSlots - 1)];
    if (slot.bytes.size() == length && memcmp(slot.bytes.constData(), p, size_t(length)) == 0)
        return slot;
    slot.bytes = QByteArray(reinterpret_cast<const char*>(p), length);
    slot.colon = colon;
    const int localStart = colon + 1;
    slot.local = QString::fromUtf8(reinterpret_cast<const char*>(p + localStart), length - localStart);
    slot.valid = (colon < 0 || isNcName(p, colon)) && isNcName(p + localStart, length - localStart);
    return slot;
}

// A character of text that needs more than a copy: a line end, or one
// beyond ASCII. False at one that XML does not allow.
bool Tokenizer::takeCharacter()
{
    const uchar c = *_p;
    if (c == '\r') {
        _text.push_back('\n');
        _p += (_p + 1 < _limit && _p[1] == '\n') ? 2 : 1;
        return true;
    }
    if (c < 0x80) {
        if (c < 0x20 && c != '\t' && c != '\n')
            return false;
        _text.push_back(c);
        ++_p;
        return true;
    }
    const int n = sequenceLength(c);
    if (isNonCharacterFFFx(_p, n))
        return false;
    const uint u = decodeSequence(_p, n);
    if (u >= 0x10000) {
        _text.push_back(QChar::highSurrogate(u));
        _text.push_back(QChar::lowSurrogate(u));
    } else {
        _text.push_back(ushort(u));
    }
    _p += n;
    return true;
}

// Steps over one character of a value, a comment or an instruction. False at
// one that XML does not allow.
bool Tokenizer::skipCharacter()
{
    const uchar c = *_p;
    if (c < 0x80) {
        ++_p;
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
    }
    const int n = sequenceLength(c);
    _p += n;
    return !isNonCharacterFFFx(_p - n, n);
}

void Tokenizer::appendUtf8(const uchar* p, const uchar* end)
{
    const size_t at = _text.size();
    _text.resize(at + size_t(end - p));
    ushort* out = _text.data() + at;
    for (; p < end; ++p)
        *out++ = *p;
}

void Tokenizer::flushText(bool always)
{
    if (_text.empty() && !always)
        return;
    static const ushort nothing = 0;
    _sink.characters(reinterpret_cast<const QChar*>(_text.empty() ? &nothing : _text.data()),
                     int(_text.size()));
    _text.clear();
}

bool Tokenizer::declaration()
{
    // At "<?xml" and white space.
    _p += 5;
    skipSpace();
    if (!startsWith("version"))
        return false;
    _p += 7;
    skipSpace();
    if (atLimit() || *_p != '=')
        return false;
    ++_p;
    skipSpace();
    const uchar *value, *valueEnd;
    if (!scanValue(value, valueEnd) || decodeValue(value, valueEnd) != QLatin1String("1.0"))
        return false;
    bool standalone = false;
    for (;;) {
        const bool space = skipSpace();
        if (startsWith("?>")) {
            _p += 2;
            return true;
        }
        if (!space || atLimit() || !startsName(_p, _limit))
            return false;
        Attribute a;
        if (!scanAttribute(a))
            return false;
        const uchar* name = a.name;
        const int length = a.length;
        const int colon = a.colon;
        const QByteArray key = QByteArray::fromRawData(reinterpret_cast<const char*>(name), length);
        const QString text = decodeValue(a.value, a.valueEnd);
        if (key == "encoding") {
            if (standalone || !isEncodingName(text))
                return false;
            const QString lower = text.toLower();
            if (lower == QLatin1String("utf-8") || lower == QLatin1String("utf8"))
                continue;
            QTextCodec* codec = QTextCodec::codecForName(text.toLatin1());
            if (!codec)
                return false;
            if (codec != utf8Codec() && !_encodingFixed)
                otherCodec = codec;
        } else if (key == "standalone") {
            standalone = true;
            if (text != QLatin1String("yes") && text != QLatin1String("no"))
                return false;
        } else if (key == "xmlns") {
            if (!bind(name, 0, text))
                return false;
        } else if (colon == 5 && key.startsWith("xmlns:")) {
            if (!bind(name + 6, length - 6, text))
                return false;
        } else {
            return false;
        }
    }
}

// A comment, a processing instruction or white space outside the root
// element. False at anything else.
bool Tokenizer::misc()
{
    if (skipSpace())
        return true;
    if (startsWith("<!--"))
        return comment();
    if (startsWith("<?"))
        return processingInstruction();
    return false;
}

bool Tokenizer::comment()
{
    _p += 4;
    while (_p < _limit) {
        const uchar c = *_p;
        if (c == '-' && _p + 1 < _limit && _p[1] == '-') {
            if (_p + 2 >= _limit || _p[2] != '>')
                return false;
            _p += 3;
            return true;
        }
        if (!skipCharacter())
            return false;
    }
    return false;
}

bool Tokenizer::processingInstruction()
{
    const uchar* start = _p;
    _p += 2;
    // The usual form: an ASCII target, then white space and data or the end.
    const uchar* target = _p;
    while (_p < _limit && is(*_p, AsciiNameChar))
        ++_p;
    const int length = int(_p - target);
    bool usual =
        isAsciiNcName(target, length) && _p < _limit && (is(*_p, Space) || *_p == '?') &&
        !(length == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l');
    while (_p + 1 < _limit && !(_p[0] == '?' && _p[1] == '>')) {
        usual = skipCharacter() && usual;
    }
    if (_p + 1 >= _limit)
        return false;
    _p += 2;
    if (usual && (_p - 2 == target + length || is(target[length], Space)))
        return true;
    // Anything else is asked of Qt's reader, on one element around it.
    return askQt(QByteArray("<a>") + QByteArray(reinterpret_cast<const char*>(start), int(_p - start)) +
                 "</a>");
}

bool Tokenizer::cdata()
{
    _p += 9;
    while (_p < _limit) {
        const uchar* run = _p;
        while (_p < _limit && is(*_p, Plain))
            ++_p;
        appendUtf8(run, _p);
        if (atLimit())
            return false;
        const uchar c = *_p;
        if (c == ']' && _p + 2 < _limit && _p[1] == ']' && _p[2] == '>') {
            _p += 3;
            flushText(true);
            return true;
        }
        if (c == '<' || c == '&' || c == ']') {
            _text.push_back(c);
            ++_p;
        } else if (!takeCharacter()) {
            return false;
        }
    }
    return false;
}

bool Tokenizer::startTag()
{
    // At the first character of the name.
    const uchar* qname = _p;
    int length, colon;
    if (!scanName(true, length, colon))
        return false;
    _attributes.clear();
    bool empty = false;
    for (;;) {
        const bool space = skipSpace();
        if (atLimit())
            return false;
        const uchar c = *_p;
        if (c == '>') {
            ++_p;
            break;
        }
        if (c == '/') {
            if (_p + 1 >= _limit || _p[1] != '>')
                return false;
            _p += 2;
            empty = true;
            break;
        }
        if (!space || !startsName(_p, _limit))
            return false;
        Attribute a;
        if (!scanAttribute(a))
            return false;
        _attributes.push_back(a);
    }

    const Name& name = elementName(qname, length, colon);
    if (!name.valid)
        return false;
    const int mark = int(_bindings.size());
    // Declarations first: they hold for the element's own name and attributes.
    for (const Attribute& a : _attributes) {
        if (a.colon < 0 && a.length == 5 && memcmp(a.name, "xmlns", 5) == 0) {
            if (!bind(a.name, 0, decodeValue(a.value, a.valueEnd)))
                return false;
        } else if (a.colon == 5 && memcmp(a.name, "xmlns", 5) == 0) {
            if (!bind(a.name + 6, a.length - 6, decodeValue(a.value, a.valueEnd)))
                return false;
        }
    }
    bool found;
    const QString* uri = lookup(qname, colon < 0 ? 0 : colon, found);
    if (!found)
        return false;
    bool nil = false;
    _expanded.clear();
    for (const Attribute& a : _attributes) {
        if (a.length >= 5 && memcmp(a.name, "xmlns", 5) == 0 &&
            (a.colon == 5 || (a.colon < 0 && a.length == 5)))
            continue;
        // An attribute without a prefix is in no namespace, whatever the default.
        bool known = true;
        static const QString none;
        const QString* attributeUri = a.colon < 0 ? &none : lookup(a.name, a.colon, known);
        if (!known)
            return false;
        const uchar* local = a.colon < 0 ? a.name : a.name + a.colon + 1;
        const int localLength = a.colon < 0 ? a.length : a.length - a.colon - 1;
        _expanded.push_back(Expanded{local, localLength, attributeUri});
        if (localLength == 3 && memcmp(local, "nil", 3) == 0 &&
            *attributeUri == BSoapMessage::soapInstanceNS &&
            decodeValue(a.value, a.valueEnd).toLower() == QLatin1String("true"))
            nil = true;
    }
    // The same expanded name twice is an error. Sorted when there are many,
    // so that a hostile element cannot make this quadratic.
    auto same = [](const Expanded& x, const Expanded& y) {
        return x.length == y.length && memcmp(x.local, y.local, size_t(x.length)) == 0 && *x.uri == *y.uri;
    };
    if (_expanded.size() <= 8) {
        for (size_t i = 1; i < _expanded.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (same(_expanded[i], _expanded[j]))
                    return false;
            }
        }
    } else {
        std::sort(_expanded.begin(), _expanded.end(), [](const Expanded& x, const Expanded& y) {
            if (x.length != y.length)
                return x.length < y.length;
            const int c = memcmp(x.local, y.local, size_t(x.length));
            return c != 0 ? c < 0 : *x.uri < *y.uri;
        });
        for (size_t i = 1; i < _expanded.size(); ++i) {
            if (same(_expanded[i], _expanded[i - 1]))
                return false;
        }
    }

    _open.push_back(Open{qname, length, name.local, mark});
    if (!_sink.startElement(name.local, *uri, nil))
        return false;
    if (empty) {
        const QString local = _open.back().local;
        unbind(_open.back().bindings);
        _open.pop_back();
        return _sink.endElement(local);
    }
    return true;
}

bool Tokenizer::endTag()
{
    // At "</".
    _p += 2;
    const Open& top = _open.back();
    if (_limit - _p < top.length || memcmp(_p, top.qname, size_t(top.length)) != 0)
        return false;
    _p += top.length;
    skipSpace();
    if (atLimit() || *_p != '>')
        return false;
    ++_p;
    const QString local = top.local;
    unbind(top.bindings);
    _open.pop_back();
    return _sink.endElement(local);
}

// Character data and markup inside the root element, until it closes.
bool Tokenizer::content()
{
    while (!_open.empty()) {
        const uchar* run = _p;
        while (_p < _limit && is(*_p, Plain))
            ++_p;
        if (_p != run)
            appendUtf8(run, _p);
        if (atLimit())
            return false;
        const uchar c = *_p;
        if (c == '<') {
            flushText(false);
            if (_p + 1 >= _limit)
                return false;
            const uchar next = _p[1];
            bool ok;
            if (next == '/') {
                ok = endTag();
            } else if (next == '!') {
                if (startsWith("<!--"))
                    ok = comment();
                else if (startsWith("<![CDATA["))
                    ok = cdata();
                else
                    ok = false;
            } else if (next == '?') {
                ok = processingInstruction();
            } else if (startsName(_p + 1, _limit)) {
                ++_p;
                ok = startTag();
            } else {
                ok = false;
            }
            if (!ok)
                return false;
        } else if (c == '&') {
            ushort u[2];
            int n;
            if (!reference(u, n))
                return false;
            _text.insert(_text.end(), u, u + n);
        } else if (c == ']') {
            const uchar* start = _p;
            while (_p < _limit && *_p == ']')
                ++_p;
            if (_p - start >= 2 && _p < _limit && *_p == '>')
                return false;
            appendUtf8(start, _p);
        } else if (!takeCharacter()) {
            return false;
        }
    }
    flushText(false);
    return true;
}

Tokenizer::Result Tokenizer::run(bool declarationOnly)
{
    if (startsWith("<?xml") && _limit - _p > 5 && is(_p[5], Space)) {
        if (!declaration())
            return Refused;
        if (otherCodec)
            return OtherEncoding;
    }
    if (declarationOnly)
        return Accepted;
    if (_brokenAtLimit && _p == _limit)
        return Refused;
    // Before the root element.
    for (;;) {
        if (atLimit())
            return Refused;
        if (*_p == '<' && _p + 1 < _limit && startsName(_p + 1, _limit))
            break;
        if (startsWith("<!DOCTYPE"))
            return Refused;
        if (!misc())
            return Refused;
    }
    ++_p;
    if (!startTag())
        return Refused;
    if (!content())
        return Refused;
    // After it.
    while (!atLimit()) {
        if (!misc())
            return Refused;
    }
    return _brokenAtLimit ? Refused : Accepted;
}

bool readUtf8(BSoapParser& sink, const uchar* data, qsizetype size, bool encodingFixed, QTextCodec** other)
{
    const uchar* begin = data;
    if (size >= 3 && begin[0] == 0xef && begin[1] == 0xbb && begin[2] == 0xbf)
        begin += 3;
    const Utf8Scan scan = scanUtf8(data, size);
    const uchar* limit = data + scan.end;
    bool broken = false;
    if (scan.failAt >= 0) {
        broken = true;
        // The piece that holds the bad byte is never handed on: the reading
        // stops at its start, or at the start of a character that spans into
        // it.
        qsizetype cut = scan.failAt / BSoapReader::DecodeChunk * BSoapReader::DecodeChunk;
        for (int k = 1; k <= 3 && cut - k >= 0; ++k) {
            const uchar b = data[cut - k];
            if (b >= 0xc0) {
                if (sequenceLength(b) > k)
                    cut -= k;
                break;
            }
            if (b < 0x80)
                break;
        }
        limit = data + cut;
        if (limit < begin)
            limit = begin;
    }
    if (scan.failAt >= 0 && scan.failAt < BSoapReader::DecodeChunk) {
        // The first piece is checked right after the declaration.
        Tokenizer t(sink, begin, data + scan.end, false, encodingFixed);
        const Tokenizer::Result r = t.run(true);
        if (r == Tokenizer::OtherEncoding && other) {
            *other = t.otherCodec;
            return false;
        }
        return false;
    }
    Tokenizer t(sink, begin, limit, broken, encodingFixed);
    const Tokenizer::Result r = t.run(false);
    if (r == Tokenizer::OtherEncoding && other)
        *other = t.otherCodec;
    return r == Tokenizer::Accepted;
}

bool readDecoded(BSoapParser& sink, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return readUtf8(sink, reinterpret_cast<const uchar*>(utf8.constData()), utf8.size(), true, nullptr);
}

} // namespace

bool BSoapReader::read(BSoapParser& sink, const QByteArray& bytes)
{
    const uchar* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    // Too short for any element: the end comes before the start.
    if (size < 4)
        return false;
    QTextCodec* codec = codecOfFirstBytes(data, size);
    if (codec == utf8Codec()) {
        QTextCodec* other = nullptr;
        const bool ok = readUtf8(sink, data, size, false, &other);
        if (!other)
            return ok;
        codec = other;
    }
    // Another encoding: decode it all, then read the text.
    QTextDecoder decoder(codec);
    const QString text = decoder.toUnicode(bytes);
    if (decoder.hasFailure())
        return false;
    return readDecoded(sink, text);
}

bool BSoapReader::read(BSoapParser& sink, const QString& text)
{
    return readDecoded(sink, text);
}
