/*
 * Cuts version texts into items and orders two versions item by item: digit runs by value, runs of
 * one separator by its place in "+-.:", and other text by its characters. parse fills _items from
 * _text on construction and on assignment from a text, and compareItem, compare and contains all
 * read those items.
 */
#include "version.h"

namespace {

const QString& separators()
{
    static const QString chars = QStringLiteral("+-.:");
    return chars;
}

int sign(qint64 value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

Version::Version(const QString& text) : _text(text)
{
    parse();
}

Version& Version::operator=(const QString& text)
{
    _text = text;
    parse();
    return *this;
}

void Version::parse()
{
    _items.clear();
    const int size = _text.size();
    int pos = 0;
    while (pos < size) {
        VersionItem item;
        item.position = pos;
        const QChar first = _text.at(pos);
        const int separator = separators().indexOf(first);
        int end = pos + 1;
        if (first.isDigit()) {
            // Accumulate only while the value can still be a number item, so
            // that an arbitrarily long run never overflows.
            qint64 value = 0;
            bool tooLarge = false;
            for (end = pos; end < size && _text.at(end).isDigit(); ++end) {
                if (tooLarge)
                    continue;
                value = value * 10 + _text.at(end).digitValue();
                // Past valMaxInt the value stops growing, but the loop still consumes the rest of
                // the digits, so the run stays one item and is then compared as text.
                if (value > valMaxInt)
                    tooLarge = true;
            }
            item.value = tooLarge ? valText : value;
        } else if (separator >= 0) {
            // A run of one repeated separator is a single item, so ".." and "." get the same value
            // and compare equal.
            while (end < size && _text.at(end) == first)
                ++end;
            // Separators take the values just above valText by their index: "+" is valText + 1,
            // "-" + 2, "." + 3 and ":" + 4.
            item.value = valText + 1 + separator;
        } else {
            while (end < size && !_text.at(end).isDigit() && !separators().contains(_text.at(end)))
                ++end;
            item.value = valText;
        }
        item.length = end - pos;
        _items.append(item);
        pos = end;
    }
}

int Version::compareItem(int index, const Version& other) const
{
    const VersionItem& a = _items.at(index);
    const VersionItem& b = other._items.at(index);
    if (a.value == valText && b.value == valText) {
        // Text (or a number too long to count) against text: by UTF-16 code
        // units, case-sensitive.
        return sign(QStringRef(&_text, a.position, a.length)
                        .compare(QStringRef(&other._text, b.position, b.length), Qt::CaseSensitive));
    }
    // Number values stay below valText, so numbers order before text and text before separators;
    // "1.10" against "1.9" reaches 10 against 9 and orders after.
    return sign(a.value - b.value);
}

int Version::compare(const Version& other) const
{
    const int common = qMin(_items.size(), other._items.size());
    for (int i = 0; i < common; ++i) {
        const int c = compareItem(i, other);
        if (c != 0)
            return c;
    }
    // With all common items equal, the version with fewer items orders first: "1.0" before "1.0a".
    return sign(qint64(_items.size()) - other._items.size());
}

int Version::compare(const QString& other) const
{
    if (_text == other)
        return 0;
    return compare(Version(other));
}

bool Version::contains(const Version& other) const
{
    // A prefix of items, not of text: "1.2" contains "1.2.3" but not "1.20", whose third item is
    // 20.
    if (other._items.size() < _items.size())
        return false;
    for (int i = 0; i < _items.size(); ++i) {
        if (compareItem(i, other) != 0)
            return false;
    }
    return true;
}

int compare(const char* text, const Version& version)
{
    const QString latin1 = QString::fromLatin1(text);
    if (latin1 == version.text())
        return 0;
    return Version(latin1).compare(version);
}
