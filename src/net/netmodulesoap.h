#pragma once

#include "bsoapmanager.h"
#include "netmodule.h"

// The request engine specialised for SOAP 1.1 calls to one web service. A
// caller names a method and gives its arguments; the module makes the record,
// lets the engine number and pool it, posts the envelope through its SOAP
// manager with the SOAPAction header and, once the reply is parsed, stores it
// in the record and hands the record to the engine's answer rules. A long
// list of arguments can go out as a sequence of calls, one after another.
//
// The scheme of the service address is kept: an https service is posted over
// https (the envelopes carry the password hash and the session token).
class NetModuleSoap : public NetModule
{
    Q_OBJECT
public:
    explicit NetModuleSoap(QObject* parent = nullptr);
    ~NetModuleSoap() override;

    // Service URL, method namespace and action base of every later send.
    void setService(const QString& url, const QString& methodNamespace, const QString& actionBase);
    QString serviceUrl() const { return _serviceUrl; }
    QString methodNamespace() const { return _methodNamespace; }
    QString actionBase() const { return _actionBase; }

    // New arguments whose first child is "token" with the session token.
    BSoapArgs soapArgs() const;
    // The parsed answer under "soap:message", or an empty struct.
    BSoapValue soapResponseStruct(const NetReplyData& record) const;

    // The record's arguments, sharing their record (null when it has none).
    static BSoapValue recordArgs(const NetReplyData& record);

    BSoapManager& soapManager() { return _soap; }

public slots:
    NetReplyData sendSoap(const QString& method, const BSoapArgs& args, const QString& actionUrl = QString());
    NetReplyData sendSoap(const char* method, const BSoapArgs& args, const QString& actionUrl = QString());
    NetReplyData prepareSendSoap(const QString& method, const BSoapArgs& args,
                                 const QString& actionUrl = QString());
    // Parts that carry a "sequence" struct; only the last answer is delivered.
    NetReplyData sendSequencedSoap(const QString& method, const BSoapValueList& parts,
                                   const QString& actionUrl = QString());
    NetReplyData sendSequencedSoap(const char* method, const BSoapValueList& parts,
                                   const QString& actionUrl = QString());
    // Parts sent one after another; every answer is delivered.
    NetReplyData sendSoapSequence(const QString& method, const BSoapValueList& parts,
                                  const QString& actionUrl = QString());
    NetReplyData sendSoapSequence(const char* method, const BSoapValueList& parts,
                                  const QString& actionUrl = QString());

    bool handleMessage(NetModule::ResponseStatus status, const NetReplyData& record) override;

protected:
    void removeMessage(const NetReplyData& record) override;
    bool sendMessage(const NetReplyData& record) override;
    void abortMessageConnection(const NetReplyData& record) override;

    // The parts of one send; an empty list sends nothing (null record).
    NetReplyData sendSoap(const QString& method, const BSoapValueList& parts, bool sequenced,
                          const QString& actionUrl);

private slots:
    void soapResponseHandler(const BSoapMessage& message);

private:
    BSoapManager _soap;
    QString _serviceUrl;
    QString _methodNamespace;
    QString _actionBase;
};
