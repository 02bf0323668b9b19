#include "bsoapparser.h"

#include "bsoapreader.h"

#include <cstring>

namespace {

bool isWhitespaceOnly(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

BSoapParser::BSoapParser(const BSoapSettings& settings, BSoapMessage* message)
    : _settings(settings), _message(message)
{
    // The message is the only handle of its record while it is filled, so
    // it stays copy-on-write throughout and nothing detaches. Parsed records
    // get the flag as they are made: no walk over the tree afterwards.
    _message->setImplictSharing(true);
    _stack.append(_message->d.data());
    _childStart.append(0);
    _shortTexts.resize(64);
    _arena = new BSoapArena;
}

BSoapParser::~BSoapParser()
{
    _arena->release();
}

bool BSoapParser::parse(const QByteArray& bytes)
{
    return finish(BSoapReader::read(*this, bytes));
}

bool BSoapParser::parse(const QString& text)
{
    return finish(BSoapReader::read(*this, text));
}

bool BSoapParser::finish(bool ok)
{
    // A reply cut short keeps what was read, as a tree.
    while (!_stack.isEmpty())
        closeChildren();
    _stack.clear();
    _childStart.clear();
    _children.clear();
    _refused.clear();
    _text.clear();
    return ok;
}

const QString& BSoapParser::internShort(const QChar* text, int size)
{
    uint h = uint(size);
    for (int i = 0; i < size; ++i)
        h = h * 31 + text[i].unicode();
    QString& slot = _shortTexts[int(h & 63)];
    if (slot.size() != size || memcmp(slot.constData(), text, size_t(size) * sizeof(QChar)) != 0)
        slot = QString(text, size);
    return slot;
}

bool BSoapParser::startElement(const QString& name, const QString& uri, bool nil)
{
    if (++_depth > MaxDepth)
        return false;
    if (_state == StateResult || _state == StateFault) {
        flushText(false);
        BSoapValuePrivate* record = new (_arena) BSoapValuePrivate;
        record->kind =
            quint32(nil ? BSoapValue::Null : BSoapValue::Invalid) | BSoapValuePrivate::ImplicitSharingBit;
        BSoapValue value;
        value.setRecord(record);
        // No namespace is a null one: it then matches any in look-ups.
        record->name = BSoapQName(name, uri.isEmpty() ? QString() : uri);

        // The rules of BSoapValue::append for a parent that is never shared
        // here: an open element becomes a struct, and only a struct takes
        // children. A refused element is still pushed, so its end pops it.
        BSoapValuePrivate* parent = _stack.last();
        if (parent->type() == BSoapValue::Invalid)
            parent->setType(BSoapValue::Struct);
        if (parent->type() == BSoapValue::Struct)
            _children.append(std::move(value));
        else
            _refused.append(std::move(value));
        _stack.append(record);
        _childStart.append(_children.size());
        return true;
    }

    const QString local = name.toLower();
    switch (_state) {
    case StateStart:
        if (local == QLatin1String("envelope")) {
            _state = StateEnvelope;
            return true;
        }
        error(QStringLiteral("ParseNoEnvelope"), QString(QLatin1String("")));
        return false;
    case StateEnvelope:
        if (local == QLatin1String("header")) {
            _state = StateHeader;
            return true;
        }
        if (local == QLatin1String("body")) {
            _state = StateBody;
            return true;
        }
        error(QStringLiteral("ParseWrongEnvelope"),
              QStringLiteral("Wrong envelope. Header or body expected, got ") + name);
        return false;
    case StateHeader:
        return true;
    case StateBody:
        if (local.endsWith(QLatin1String("response"))) {
            _state = StateResponse;
            _message->setMethod(name, (uri.isEmpty() ? QString() : uri));
            return true;
        }
        if (local == QLatin1String("fault")) {
            _state = StateFault;
            _message->setMethod(name, (uri.isEmpty() ? QString() : uri));
            _message->setFault(true);
            return true;
        }
        error(QStringLiteral("ParseWrongBody"), QStringLiteral("Wrong body, got ") + name);
        return false;
    case StateResponse:
        if (local.endsWith(QLatin1String("result"))) {
            _state = StateResult;
            return true;
        }
        error(QStringLiteral("ParseWrongResponse"),
              QStringLiteral("Wrong response. Result expected, got ") + name);
        return false;
    default:
        return true;
    }
}

bool BSoapParser::endElement(const QString& name)
{
    --_depth;
    if ((_state == StateResult || _state == StateFault) && _stack.size() > 1) {
        flushText(true);
        BSoapValuePrivate* top = _stack.last();
        closeChildren();
        if (top->type() == BSoapValue::Invalid)
            top->setType(BSoapValue::Empty);
        return true;
    }
    switch (_state) {
    case StateStart:
        return false;
    case StateEnvelope:
        _state = StateStart;
        return true;
    case StateHeader:
        if (name.compare(QLatin1String("header"), Qt::CaseInsensitive) == 0)
            _state = StateEnvelope;
        return true;
    case StateBody:
        _state = StateEnvelope;
        return true;
    case StateResponse:
        _state = StateBody;
        return true;
    case StateResult:
        flushText(true);
        _state = StateResponse;
        return true;
    case StateFault:
        flushText(true);
        _state = StateBody;
        return true;
    }
    return true;
}

void BSoapParser::closeChildren()
{
    BSoapValuePrivate* top = _stack.takeLast();
    const int from = _childStart.takeLast();
    const int n = _children.size() - from;
    if (n <= 0)
        return;
    top->children.reserve(top->children.size() + n);
    for (int i = from; i < _children.size(); ++i)
        top->children.append(std::move(_children[i]));
    _children.resize(from);
}

void BSoapParser::characters(const QChar* text, int size)
{
    if (_state != StateResult && _state != StateFault)
        return;
    // Most elements have one piece of text: take it at its exact size, and
    // share the short ones that a reply repeats on every item.
    if (_hasText)
        _text.append(text, size);
    else if (size > 0 && size <= 8)
        _text = internShort(text, size);
    else
        _text = QString(text, size); // non-null even when empty: empty CDATA is a text
    _hasText = true;
}

void BSoapParser::flushText(bool atEnd)
{
    if (!_hasText)
        return;
    BSoapValuePrivate* top = _stack.last();
    // Indentation between elements is layout, not content: it must neither
    // replace a struct's children nor keep the children that follow it out.
    const bool hasChildren = !top->children.isEmpty() || _children.size() > _childStart.last();
    const bool layout = isWhitespaceOnly(_text) && (!atEnd || hasChildren);
    if (!layout) {
        // Text replaces the children gathered so far, as setting a value on
        // a struct does.
        _children.resize(_childStart.last());
        BSoapValue::setRecordValue(top, QVariant(_text));
    }
    _text.clear();
    _hasText = false;
}

void BSoapParser::error(const QString& code, const QString& text)
{
    _message->setMethod(QStringLiteral("Fault"), QString());
    _message->setFault(true);
    _message->append(BSoapValue(BSoapQName(QStringLiteral("faultcode")), code));
    _message->append(BSoapValue(BSoapQName(QStringLiteral("faultstring")), text));
}
