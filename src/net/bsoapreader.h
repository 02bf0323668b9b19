#pragma once

#include <QByteArray>
#include <QString>

class BSoapParser;

// Reads the XML of a SOAP reply straight from its bytes and hands the
// elements (local name, namespace, xsi:nil), and the character data to a
// BSoapParser, without building a token stream or a document in between.
//
// It takes and refuses the same documents as a namespace-aware
// QXmlStreamReader, and stops at the same place when it refuses one (the
// parser keeps what was read before), with these exceptions:
// - a document type declaration is refused: SOAP forbids one, and its
//   entities are the classic way to make a parser expand a small reply into
//   gigabytes;
// - names of 4,096 characters or more are refused everywhere;
// - element names beyond ASCII and processing instructions of unusual form
//   are checked by asking Qt's reader about them alone; a reply that needs
//   this for more than a few hundred of them is refused.
// Replies in UTF-8 (the service's) are read as they are; other encodings,
// named by a byte order mark or the XML declaration, are decoded first.
class BSoapReader
{
public:
    // False when the document is not well-formed or not complete, or when the
    // parser refused an element.
    static bool read(BSoapParser& sink, const QByteArray& bytes);
    // A document already decoded: its declared encoding is checked but not
    // applied.
    static bool read(BSoapParser& sink, const QString& text);

    // Bytes the reader decodes and checks as one piece: a malformed byte
    // sequence makes it stop at the start of the piece that holds it.
    static constexpr int DecodeChunk = 8192;
    // Names this long or longer are refused.
    static constexpr int MaxNameLength = 4096;
};
