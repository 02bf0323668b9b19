#pragma once

#include "bsoapmessage.h"

#include <QVector>

// Fills a BSoapMessage from the XML events of a SOAP 1.1 reply (BSoapReader
// reads them from the reply's bytes). Element names are compared by their
// namespace-aware local name in lower case; Envelope, Body, the Response
// element and its Result (or a Fault) are walked through a small state table,
// and everything inside the Result (or the Fault) becomes the message's
// children.
class BSoapParser
{
public:
    enum State {
        StateStart = 0,
        StateEnvelope = 1,
        StateHeader = 2,
        StateBody = 3,
        StateResponse = 4,
        StateResult = 5,
        StateFault = 6,
    };

    // Deeper nesting is refused as malformed: every consumer of the tree
    // walks it recursively, and a hostile reply must not exhaust the stack.
    static constexpr int MaxDepth = 2048;

    BSoapParser(const BSoapSettings& settings, BSoapMessage* message);
    ~BSoapParser();
    BSoapParser(const BSoapParser&) = delete;
    BSoapParser& operator=(const BSoapParser&) = delete;

    // Reads a whole reply. False when it is not well-formed XML (or empty)
    // or the state table rejected an element.
    bool parse(const QByteArray& bytes);
    bool parse(const QString& text);

    // The events, in document order. An element's local name, its namespace
    // (empty when none) and whether it carries xsi:nil="true". False when the
    // state table refuses the element or it nests too deeply: reading stops.
    bool startElement(const QString& name, const QString& uri, bool nil);
    bool endElement(const QString& name);
    // Character data; one text may come in several pieces.
    void characters(const QChar* text, int size);
    // Ends the reading (`ok` false when the XML was bad): what is still
    // open is closed into the tree. Returns whether all went well.
    bool finish(bool ok);

    State state() const { return _state; }

private:
    void flushText(bool atEnd);
    void error(const QString& code, const QString& text);
    const QString& internShort(const QChar* text, int size);
    // Hands the children gathered for the innermost open element to it.
    void closeChildren();

    BSoapSettings _settings;
    BSoapMessage* _message;
    // Records being filled, the message at the bottom. Each is owned by its
    // parent's children, or by _refused when its parent would not take it.
    QVector<BSoapValuePrivate*> _stack;
    // The children of the open elements, innermost last: those of _stack[k]
    // begin at _childStart[k]. An element gets its children in one vector of
    // the exact size when it ends, instead of growing one step by step.
    QVector<BSoapValue> _children;
    QVector<int> _childStart;
    QVector<BSoapValue> _refused;
    State _state = StateStart;
    // Character data of the element on top of the stack since its start or
    // its last child: a reader may split one text into several reports.
    QString _text;
    bool _hasText = false;
    int _depth = 0;
    // Short texts ("0", "false", ...) that most elements of a reply repeat,
    // by a hash of their characters: one comparison per text.
    QVector<QString> _shortTexts;
    // The records of this reply come from one arena: they are made and
    // freed in bulk rather than one by one.
    BSoapArena* _arena = nullptr;
};
