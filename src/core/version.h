#pragma once

#include <QList>
#include <QString>

// A program or package version with an ordering of its own. The text is cut
// into items: runs of digits (compared by value), runs of one separator
// character out of "+-.:" and runs of other text. Numbers order before text,
// text before separators, and the separators as "+" < "-" < "." < ":".
// Every version comparison of the client and the installer goes through it.
class Version
{
public:
    struct VersionItem
    {
        int position = 0; // index of the item's first character in the text
        int length = 0;   // number of characters
        qint64 value = 0;
    };

    // The largest value a number item can take; longer numbers count as text.
    static constexpr qint64 valMaxInt = Q_INT64_C(9999999999999999);
    // The value of a text item; separators take the values just above it.
    static constexpr qint64 valText = Q_INT64_C(10000000000000000);

    Version(const QString& text = QString());
    Version(const Version& other) = default;
    ~Version() = default;
    Version& operator=(const Version& other) = default;
    Version& operator=(const QString& text);

    const QString& text() const { return _text; }
    operator QString() const { return _text; }
    const QList<VersionItem>& items() const { return _items; }

    // Negative when this version orders before the other, 0 when they order
    // equal, positive when after.
    int compare(const Version& other) const;
    // Two equal texts are equal without parsing.
    int compare(const QString& other) const;
    // True when this version's items are a prefix of the other's.
    bool contains(const Version& other) const;

private:
    void parse();
    int compareItem(int index, const Version& other) const;

    QString _text;
    QList<VersionItem> _items;
};

// 0 when the Latin-1 text equals the version's text, else the order of the
// text's version against the given one.
int compare(const char* text, const Version& version);
