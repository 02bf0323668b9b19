#pragma once

#include "bsoapvalue.h"

class QIODevice;
class QNetworkReply;
class QXmlStreamWriter;

// Options of the SOAP writer and parser. None of them changes the output yet;
// the record travels through every call so options can be added without
// changing the signatures.
class BSoapSettings
{
public:
    int flags = 0;
};

class BSoapMessagePrivate : public BSoapValuePrivate
{
public:
    BSoapMessagePrivate();
    BSoapMessagePrivate(const BSoapMessagePrivate& other);
    QString whoAmI() const override;
    BSoapValuePrivate* clone() const override;

    QNetworkReply* networkReply = nullptr; // not owned
    bool fault = false;
    QByteArray bodyTokenPassword;
};

// A SOAP 1.1 message: a struct named after the method (or, in a reply, the
// response element) whose children are the arguments or results.
class BSoapMessage : public BSoapValue
{
public:
    static const QString soapEnvelopeNS;
    static const QString soapEncodingNS;
    static const QString soapInstanceNS;
    static const QString soapContentType;
    static const QString soapGzipContentType;

    BSoapMessage();
    BSoapMessage(const BSoapArgs& args);
    BSoapMessage(const BSoapStruct& value);
    BSoapMessage(const BSoapValue& value);

    void setMethod(const BSoapQName& method);
    void setMethod(const QString& name, const QString& uri);

    void setNetworkReply(QNetworkReply* reply);
    QNetworkReply* networkReply() const;

    bool isFault() const;
    BSoapValue faultCode() const;
    BSoapValue faultString() const;
    BSoapValue faultDetail() const;

    void setBodyTokenPassword(const QByteArray& password);
    QByteArray bodyTokenPassword() const;

    // Writes the envelope. indent < 0: one line; otherwise auto-formatted.
    void toXmlData(const BSoapSettings& settings, QXmlStreamWriter* writer, int indent) const;
    QByteArray toXmlByteArray(const BSoapSettings& settings, int indent) const;
    QByteArray toXmlByteArray(int indent = -1) const;
    QString toXmlString(const BSoapSettings& settings, int indent) const;
    QString toXmlString(int indent = -1) const;

    // Parses a reply from `input`, or when it is null from everything
    // readable on `reply`. Malformed or empty input gives a fault message.
    static BSoapMessage parseSoap(const BSoapSettings& settings, QIODevice* input, QNetworkReply* reply,
                                  bool forceFault);
    static BSoapMessage parseSoap(const BSoapSettings& settings, const QByteArray& data,
                                  QNetworkReply* reply = nullptr, bool forceFault = false);
    static BSoapMessage parseXmlDocument(const QString& text);

    // Used by the parser while it fills the message.
    void setFault(bool fault);

private:
    BSoapMessagePrivate* msg() const;
    BSoapMessagePrivate* writableMsg();
    void writeValue(QXmlStreamWriter* w, BSoapUriShorter& uris, const BSoapValue& v) const;
};

Q_DECLARE_METATYPE(BSoapMessage)
