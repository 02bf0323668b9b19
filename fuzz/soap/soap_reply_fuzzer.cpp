// Feeds arbitrary bytes to the SOAP reply parser and reads the result the way
// the protocol does. Every parsed tree must write back as well-formed XML.
#include "bsoapmessage.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void touch(const BSoapValue& v)
{
    (void)v.toInt();
    (void)v.toString();
    (void)v.toBool();
    (void)v.value<qint64>();
    (void)v.isNullValue();
    for (const BSoapValue& c : v)
        touch(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const BSoapMessage m = BSoapMessage::parseSoap(BSoapSettings(), bytes);

    (void)m.isFault();
    (void)m.faultCode().toString();
    (void)m.faultString().toString();
    (void)m.faultDetail().count();
    (void)m["status"].toString();
    touch(m);
    m.printSoapValue(0);
    (void)m.soapTokenValue(";");

    // A change through a copy must leave the parsed reply alone.
    BSoapValue copy = m;
    copy.append(BSoapValue(BSoapQName("extra"), 1));
    copy.set(0, QVariant(QStringLiteral("changed")));
    if (m.count() > 0 && m.variable(0).toString() == QLatin1String("changed") &&
        m.variable(0).data_ptr() == copy.variable(0).data_ptr())
        abort();

    const QByteArray out = m.toXmlByteArray(-1);
    QXmlStreamReader reader(out);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        abort();
    return 0;
}
