/*
 * Turns keys and QVariant values into the text of INI lines, appended to a caller's byte buffer;
 * the class keeps no state of its own. appendLine writes the key, "=" and the value. appendKey
 * percent-encodes the key, appendValue picks the list form or the single form, variantToString
 * turns one value into text with an "@Type(...)" wrapper where needed, and appendEscaped escapes
 * that text and adds quotes. Characters above ASCII come out as UTF-8 bytes in values.
 */
#include "inivaluewriter.h"

#include <QDataStream>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

void IniValueWriter::appendLine(QByteArray& out, const QString& key, const QVariant& value)
{
    appendKey(out, key);
    out += '=';
    appendValue(out, value);
    out += "\r\n";
}

void IniValueWriter::appendKey(QByteArray& out, const QString& key)
{
    // Hex digits are upper case: "a b/c" gives "a%20b\c", "é" (0xE9) gives "%E9", and a character
    // above 0xFF gives "%U" plus four digits. Each half of a surrogate pair is written as its own
    // "%U" group.
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar qc : key) {
        const ushort ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                   ch == '_' || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xF];
        }
    }
}

void IniValueWriter::appendValue(QByteArray& out, const QVariant& value)
{
    const int type = value.userType();
    // A QVariantList of exactly one element skips the list form and goes to variantToString whole,
    // which has no case for lists and so writes it as "@Variant(". A one-element QStringList still
    // takes the list form. Elements are escaped one by one, so ["a", "b,c"] gives a, "b,c".
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList list = value.toList();
        // An empty list of either kind is written as "@Invalid()".
        if (list.isEmpty()) {
            out += "@Invalid()";
            return;
        }
        for (int i = 0; i < list.size(); ++i) {
            if (i != 0)
                out += ", ";
            appendEscaped(out, variantToString(list.at(i)));
        }
        return;
    }
    appendEscaped(out, variantToString(value));
}

QString IniValueWriter::variantToString(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        // Each byte becomes one Latin-1 character; appendEscaped later writes the ones at 0x80 or
        // above as UTF-8.
        return QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString s = v.toString();
        // Doubling a leading "@" stores text such as "@Size(1 2)" as "@@Size(1 2)", so it is not
        // taken for a typed value.
        if (s.startsWith(QLatin1Char('@')))
            s.prepend(QLatin1Char('@'));
        return s;
    }
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default:
        break;
    }
    QByteArray a;
    {
        QDataStream s(&a, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_4_0);
        s << v;
    }
    return QLatin1String("@Variant(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
}

namespace {
bool isHexDigit(ushort ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
} // namespace

void IniValueWriter::appendEscaped(QByteArray& out, const QString& str)
{
    // startPos marks where this text begins in out, so quotes can later be inserted around this
    // text alone.
    const int startPos = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const int n = str.size();
    for (int i = 0; i < n; ++i) {
        const ushort ch = str.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // A hex digit right after "\0" or "\x.." would extend the escape.
        if (escapeNextIfDigit && isHexDigit(ch)) {
            // escapeNextIfDigit is not cleared here, so a run of digits stays escaped: "\0"
            // followed by "12" is written as \0\x31\x32.
            out += "\\x";
            out += QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // Other control characters are written in lower-case hex, e.g. 0x1B as \x1b, and a hex
            // digit right after them is escaped as well.
            if (ch <= 0x1F) {
                out += "\\x";
                out += QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (ch < 0x7F) {
                out += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < n &&
                       QChar::isLowSurrogate(str.at(i + 1).unicode())) {
                // A character outside the basic plane is written whole.
                out += str.mid(i, 2).toUtf8();
                ++i;
            } else {
                out += QString(QChar(ch)).toUtf8();
            }
        }
    }
    // "a=b" is wrapped in quotes, and so is " x", whose first output byte is a space; an empty
    // text is never quoted.
    if (needsQuotes ||
        (startPos < out.size() && (out.at(startPos) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(startPos, '"');
        out += '"';
    }
}
