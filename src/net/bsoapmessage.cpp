/*
 * Builds and reads SOAP envelopes for BSoapMessage. Its shared record carries a struct's name and
 * children, plus the reply it came from, a fault flag and a token password. toXmlData() writes the
 * envelope, an optional Header holding a digest token, and a Body with one method element;
 * writeValue() writes that element's children recursively, with namespace prefixes handed out by a
 * BSoapUriShorter. parseWith() reads every input: it fills a fresh message through the parser and
 * then attaches the reply and the fault flag.
 */
#include "bsoapmessage.h"

#include "bsoapparser.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QNetworkReply>
#include <QXmlStreamWriter>

const QString BSoapMessage::soapEnvelopeNS = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString BSoapMessage::soapEncodingNS = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString BSoapMessage::soapInstanceNS = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString BSoapMessage::soapContentType = QStringLiteral("text/xml;charset=utf-8");
const QString BSoapMessage::soapGzipContentType = QStringLiteral("text/xml;charset=utf-8");

namespace {

// Registering the type during static initialisation lets BSoapMessage travel as a queued signal
// argument.
const bool soapMessageTypeRegistered = qRegisterMetaType<BSoapMessage>("BSoapMessage") != 0;

// Namespace-URI prefixes available for one envelope: the default namespace
// and "a" to "h".
const int uriPrefixLimit = 9;

// Prefix for a namespace beyond the limit, declared on its own element.
const QString overflowPrefix = QStringLiteral("x");

} // namespace

// ---------------------------------------------------------------------------
// BSoapMessagePrivate

BSoapMessagePrivate::BSoapMessagePrivate()
{
    // The class bits mark the record as a message; msg() checks them before it casts.
    kind = (kind & ~quint32(ClassMask)) | MessageClass;
}

BSoapMessagePrivate::BSoapMessagePrivate(const BSoapMessagePrivate& other)
    : BSoapValuePrivate(other), networkReply(other.networkReply), fault(other.fault)
{
    // A copy starts without the token password.
}

QString BSoapMessagePrivate::whoAmI() const
{
    return QStringLiteral("BSoapMessagePrivate");
}

BSoapValuePrivate* BSoapMessagePrivate::clone() const
{
    return new BSoapMessagePrivate(*this);
}

// ---------------------------------------------------------------------------
// BSoapMessage

BSoapMessage::BSoapMessage()
{
    auto* p = new BSoapMessagePrivate;
    p->setType(Struct);
    p->kind |= BSoapValuePrivate::ImplicitSharingBit;
    setRecord(p);
}

BSoapMessage::BSoapMessage(const BSoapArgs& args) : BSoapMessage(static_cast<const BSoapValue&>(args)) {}

BSoapMessage::BSoapMessage(const BSoapStruct& value) : BSoapMessage(static_cast<const BSoapValue&>(value)) {}

BSoapMessage::BSoapMessage(const BSoapValue& value) : BSoapMessage()
{
    const BSoapValuePrivate* src = value.data_ptr();
    // A null source leaves the empty struct message made by the delegated constructor.
    if (!src)
        return;
    BSoapValuePrivate* p = d.data();
    // Only the sharing bit is taken from the source; the class bits stay those of a message, and
    // the reply, fault and password are not copied from it.
    p->kind = (p->kind & ~quint32(BSoapValuePrivate::ImplicitSharingBit)) |
              (src->kind & BSoapValuePrivate::ImplicitSharingBit);
    p->name = src->name;
    p->value = src->value;
    p->children = src->children;
}

BSoapMessagePrivate* BSoapMessage::msg() const
{
    // Any other record class yields null, so the readers below fall back to a null reply, false or
    // an empty array.
    if (d && (d->kind & BSoapValuePrivate::ClassMask) == BSoapValuePrivate::MessageClass)
        return static_cast<BSoapMessagePrivate*>(d.data());
    return nullptr;
}

BSoapMessagePrivate* BSoapMessage::writableMsg()
{
    if (!msg()) {
        // Only reachable through a handle that lost its record: start over.
        auto* p = new BSoapMessagePrivate;
        p->setType(Struct);
        setRecord(p);
    }
    detachIfNeed();
    return msg();
}

void BSoapMessage::setMethod(const BSoapQName& method)
{
    writableMsg()->name = method;
}

void BSoapMessage::setMethod(const QString& name, const QString& uri)
{
    setMethod(BSoapQName(name, uri));
}

void BSoapMessage::setNetworkReply(QNetworkReply* reply)
{
    writableMsg()->networkReply = reply;
}

QNetworkReply* BSoapMessage::networkReply() const
{
    const BSoapMessagePrivate* p = msg();
    return p ? p->networkReply : nullptr;
}

bool BSoapMessage::isFault() const
{
    const BSoapMessagePrivate* p = msg();
    return p && p->fault;
}

void BSoapMessage::setFault(bool fault)
{
    writableMsg()->fault = fault;
}

BSoapValue BSoapMessage::faultCode() const
{
    // Fault parts are read only from a fault message; any other message gives an empty value, even
    // when it has a faultcode child.
    return isFault() ? variable(BSoapQName(QStringLiteral("faultcode"))) : BSoapValue();
}

BSoapValue BSoapMessage::faultString() const
{
    return isFault() ? variable(BSoapQName(QStringLiteral("faultstring"))) : BSoapValue();
}

BSoapValue BSoapMessage::faultDetail() const
{
    return isFault() ? variable(BSoapQName(QStringLiteral("detail"))) : BSoapValue();
}

void BSoapMessage::setBodyTokenPassword(const QByteArray& password)
{
    writableMsg()->bodyTokenPassword = password;
}

QByteArray BSoapMessage::bodyTokenPassword() const
{
    const BSoapMessagePrivate* p = msg();
    return p ? p->bodyTokenPassword : QByteArray();
}

void BSoapMessage::writeValue(QXmlStreamWriter* w, BSoapUriShorter& uris, const BSoapValue& v) const
{
    const BSoapQName qname = v.name();
    const QString& local = qname.name();
    const QString& uri = qname.uri();
    QString overflowUri;
    if (uri.isEmpty()) {
        w->writeStartElement(local);
    } else {
        const QString prefix = uris.shortcat(uri);
        // Example: once the nine prefixes are all taken, a tenth namespace gets <x:item
        // xmlns:x="..."> on each element that uses it.
        if (!uris.isRegistered(uri)) {
            // More namespaces than prefixes: declare this one where it is used
            // rather than write the URI into the element name.
            overflowUri = uri;
            w->writeStartElement(overflowPrefix + QLatin1Char(':') + local);
        } else if (prefix.isEmpty()) {
            w->writeStartElement(local);
        } else {
            w->writeStartElement(prefix + QLatin1Char(':') + local);
        }
    }
    if (!overflowUri.isEmpty())
        w->writeAttribute(QLatin1String("xmlns:") + overflowPrefix, overflowUri);

    switch (v.type()) {
    case Struct:
    case Array:
        for (const BSoapValue& c : v)
            writeValue(w, uris, c);
        break;
    case Null:
        // The i prefix comes from the xmlns:i declaration that toXmlData() writes on the method
        // element when nullMet() says so.
        w->writeAttribute(QStringLiteral("i:nil"), QStringLiteral("true"));
        break;
    default:
        // Any other type is written as the string form of its variant.
        w->writeCharacters(v.value().toString());
        break;
    }
    w->writeEndElement();
}

void BSoapMessage::toXmlData(const BSoapSettings& settings, QXmlStreamWriter* w, int indent) const
{
    Q_UNUSED(settings)
    if (indent < 0) {
        w->setAutoFormatting(false);
    } else {
        w->setAutoFormatting(true);
        w->setAutoFormattingIndent(indent);
    }
    w->writeStartDocument();
    w->writeNamespace(soapEnvelopeNS, QStringLiteral("s"));
    w->writeStartElement(soapEnvelopeNS, QStringLiteral("Envelope"));
    w->writeAttribute(soapEnvelopeNS, QStringLiteral("encodingStyle"), soapEncodingNS);

    const QByteArray password = bodyTokenPassword();
    // A writer on a QString has no device, so toXmlString() never writes the Header, even when a
    // password is set.
    if (!password.isEmpty() && w->device()) {
        w->writeStartElement(soapEnvelopeNS, QStringLiteral("Header"));
        const QByteArray digest =
            QCryptographicHash::hash(soapTokenValue(";") + password, QCryptographicHash::Md5).toHex();
        // The hex-encoded MD5 digest makes a token of 32 characters.
        w->writeTextElement(QStringLiteral("Token"), QString::fromLatin1(digest));
        w->writeEndElement();
    }

    w->writeStartElement(soapEnvelopeNS, QStringLiteral("Body"));

    const BSoapQName method = name();
    BSoapUriShorter uris(w, uriPrefixLimit);
    // The method's namespace, or a fixed string when it has none, goes to the shorter before
    // scan() walks the message's values.
    uris.shortcat(method.uri().isEmpty() ? QStringLiteral("a.b.c.d.e") : method.uri());
    uris.scan(*this);

    // A method without a name is written as METHOD.
    w->writeStartElement(method.name().isEmpty() ? QStringLiteral("METHOD") : method.name());
    // The namespace declarations go on the method element, after its start tag and before any
    // child.
    uris.setAllNameSpaces();
    if (uris.nullMet())
        w->writeAttribute(QStringLiteral("xmlns:i"), soapInstanceNS);

    for (const BSoapValue& c : *this)
        writeValue(w, uris, c);
    // writeEndDocument closes the method element, Body and Envelope, which are still open.
    w->writeEndDocument();
}

QByteArray BSoapMessage::toXmlByteArray(const BSoapSettings& settings, int indent) const
{
    QByteArray out;
    QBuffer buffer(&out);
    // The buffer writes into out, so out holds the document once toXmlData() returns.
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    toXmlData(settings, &w, indent);
    return out;
}

QByteArray BSoapMessage::toXmlByteArray(int indent) const
{
    return toXmlByteArray(BSoapSettings(), indent);
}

QString BSoapMessage::toXmlString(const BSoapSettings& settings, int indent) const
{
    QString out;
    QXmlStreamWriter w(&out);
    toXmlData(settings, &w, indent);
    return out;
}

QString BSoapMessage::toXmlString(int indent) const
{
    return toXmlString(BSoapSettings(), indent);
}

namespace {

template <typename Input>
BSoapMessage parseWith(const BSoapSettings& settings, const Input& input, QNetworkReply* reply,
                       bool forceFault)
{
    BSoapMessage message;
    bool ok;
    {
        BSoapParser parser(settings, &message);
        ok = parser.parse(input);
    }
    // The parser has let go of its handles: nothing below detaches.
    message.setNetworkReply(reply);
    // An error reply is therefore a fault even when its body parsed.
    if (forceFault || !ok)
        message.setFault(true);
    return message;
}

} // namespace

BSoapMessage BSoapMessage::parseSoap(const BSoapSettings& settings, QIODevice* input, QNetworkReply* reply,
                                     bool forceFault)
{
    if (!input) {
        // An aborted reply is closed: reading it would only warn.
        const QByteArray data = reply && reply->isOpen() ? reply->readAll() : QByteArray();
        return parseSoap(settings, data, reply, forceFault);
    }
    // A closed input likewise gives empty data instead of a read.
    return parseSoap(settings, input->isOpen() ? input->readAll() : QByteArray(), reply, forceFault);
}

BSoapMessage BSoapMessage::parseSoap(const BSoapSettings& settings, const QByteArray& data,
                                     QNetworkReply* reply, bool forceFault)
{
    return parseWith(settings, data, reply, forceFault);
}

BSoapMessage BSoapMessage::parseXmlDocument(const QString& text)
{
    // Parsed with default settings and no reply, so only a failed parse makes the result a fault.
    return parseWith(BSoapSettings(), text, nullptr, false);
}
