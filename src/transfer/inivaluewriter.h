#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Encodes keys and values exactly as the settings reader expects them in INI
// files (UTF-8), so that queue files written in one pass are read back by the
// ordinary settings reader.
class IniValueWriter
{
public:
    // key "=" value "\r\n"
    static void appendLine(QByteArray& out, const QString& key, const QVariant& value);
    // A key name: letters, digits, "_", "-" and "." as they are, "/" as "\",
    // anything else as "%XX" (or "%UXXXX").
    static void appendKey(QByteArray& out, const QString& key);
    // A value: string lists and variant lists of another length than 1 in
    // list form ("a, b"), everything else as one escaped text.
    static void appendValue(QByteArray& out, const QVariant& value);
    // The text of one value: plain text for texts, numbers and booleans
    // ("@" doubled in front), "@Rect(", "@Size(", "@Point(", "@ByteArray("
    // and, for every other type, "@Variant(" with the data-stream form of
    // the variant at stream version 7.
    static QString variantToString(const QVariant& value);
    // Escapes one text and quotes it where the reader would split it.
    static void appendEscaped(QByteArray& out, const QString& text);
};
