#pragma once

// A host for one module window (or the mascot) in tests: it answers like the
// application would for a logged-in user and records what the module asked
// of it. Suites set the answers they need and read the records.
#include "bnotification.h"
#include "inifile.h"
#include "modulehost.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <functional>

class FakeModuleHost : public ModuleHost
{
public:
    // --- answers
    NetProtoKiv* proto = nullptr;
    bool logged = true;
    bool queuing = true;
    QString domainName;
    // Where queueUpload goes when set (a real uploader); the files are
    // recorded either way.
    std::function<int(const QStringList&, int)> uploader;
    // What makes payment dialogs when set (the download module's); none
    // without.
    std::function<ServicePayment*(const NetReqFileList&, NetModule*, ModuleWindow*)> payments;

    // --- records
    QList<QPair<QStringList, int>> uploads;
    QList<BNotification> notifications;
    // "enter", "leave", "drop <urls>" for drops handed on by the mascot.
    QStringList handed;
    // "section/key" of every setting forced.
    QStringList forced;

    NetProtoKiv* protoKiv() const override { return proto; }
    bool isLogged() const override { return logged; }
    bool isLogging() const override { return false; }
    bool isQueuingPossible() const override { return queuing; }
    QString domain() const override { return domainName; }
    QString defaultAppDownloadFolder() const override { return QString(); }
    void setLastUsedFolders(const QString&, const QStringList&) override {}
    void setQueueFilePath(const QString&, const QString&) override {}
    void postNotification(const BNotification& notification) override { notifications << notification; }
    void showDesktopMessage(const QString&, const QString&) override {}
    int queueUpload(const QStringList& files, int folderId) override
    {
        uploads << qMakePair(files, folderId);
        return uploader ? uploader(files, folderId) : files.size();
    }
    ServicePayment* askPayment(const NetReqFileList& files, NetModule* module, ModuleWindow* owner) override
    {
        return payments ? payments(files, module, owner) : nullptr;
    }
    void activateModule(const QString&) override {}
    void activateApplication(QWidget*) override {}
    void openSettings(const QString&) override {}
    SettingsWindowBase* settingsWindow() const override { return nullptr; }
    void forceSetting(const QString& section, const QString& key, const QVariant& value) override
    {
        forced << section + QLatin1Char('/') + key;
        if (conf0)
            conf0->set(section, key, value);
    }
    void setShutdownSystem(bool) override {}
    void setShutdownSystemMode(int) override {}
    int jpegQuality() const override { return 90; }
    int imageQualityFromName(const QString&) const override { return 0; }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        handed << QStringLiteral("enter");
        e->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { handed << QStringLiteral("leave"); }
    void dropEvent(QDropEvent* e) override
    {
        QStringList urls;
        for (const QUrl& u : e->mimeData()->urls())
            urls << u.toString();
        handed << QStringLiteral("drop ") + urls.join(QLatin1Char(' '));
    }
};
