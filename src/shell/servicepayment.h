#pragma once

#include "netreplydata.h"
#include "netreqfilelist.h"

#include <QObject>

class NetModule;
class ModuleWindow;

// A payment dialog: the user agrees to what files of the service cost before
// a module fetches them (the player's music that costs transfer or points).
// The download module makes the dialog (PaymentTarget), the module that asks
// for it talks to it through this, and the shell hands one to the other
// (ModuleHost::askPayment), so that neither module knows the other.
//
// The object lives as long as its dialog: it goes when the dialog is closed,
// agreed or refused.
class ServicePayment : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ServicePayment() override;

    // Shows the dialog in front of the module window that asked.
    virtual void show() = 0;
    // Closes the dialog (deferred).
    virtual void dismiss() = 0;
    // The record of the "Download" request the asking module sent for
    // requestAgreement, so that the dialog knows its own answer.
    virtual void setRequestRecord(const NetReplyData& record) = 0;
    // An answer of the service to a request of the asking module; the
    // dialog takes the one of its own record.
    virtual void fileListAvailable(const DownReqFileList& files, const NetReplyData& reply) = 0;

signals:
    // Send this list with the "Download" action and hand its record to
    // setRequestRecord.
    void requestAgreement(const DownReqFileList& files);
    // The list the user agreed to, as the service answered it.
    void agreed(const DownReqFileList& files);
    // The user refused to pay for the files.
    void rejected(const DownReqFileList& files);
};

// The module that makes payment dialogs (the downloader). The shell finds it
// like the other targets (moduletargets.h).
class PaymentTarget
{
public:
    virtual ~PaymentTarget() = default;

    // A dialog, not shown yet, over the service's first answer for the
    // files; `module` sends the requests, `owner` is the window that asks.
    virtual ServicePayment* askPayment(const DownReqFileList& files, NetModule* module,
                                       ModuleWindow* owner) = 0;
};
