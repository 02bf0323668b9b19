#pragma once

// Shared pieces of the protocol suites: user settings in a temporary folder,
// a fake of the shell's services, and a protocol object that records every
// answer it routes.

#include "inifile.h"
#include "netprotokiv.h"
#include "shellservices.h"

#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <memory>

class FakeShell : public ShellServices
{
public:
    bool uploading = false;
    bool playing = false;
    bool downloading = false;
    QString active;
    bool panelVisible = false;
    bool animation = false;
    int applyConfCalls = 0;
    int acceptCalls = 0;
    int updateUiCalls = 0;

    FakeShell() { setInstance(this); }

    bool isUploading() const override { return uploading; }
    bool isPlaying() const override { return playing; }
    bool isDownloading() const override { return downloading; }
    QString activeModuleName() const override { return active; }
    bool isPanelVisible() const override { return panelVisible; }
    bool isAnimationVisible() const override { return animation; }
    void applyConf() override
    {
        ++applyConfCalls;
        emit confChanged();
    }
    void acceptSettingsChange() override { ++acceptCalls; }
    void updateSettingsWindow() override { ++updateUiCalls; }
};

// The routed answers, in order: (method or HTTP action, status).
class ProbeProto : public NetProtoKiv
{
public:
    using NetProtoKiv::NetProtoKiv;

    // A session without a service: requests pass the login rule and wait in
    // the pool, where the suite reads and answers them itself.
    void startOfflineSession() { setToken(QStringLiteral("offline-session")); }

    QList<QPair<QString, int>> routed;
    QList<NetReplyData> routedRecords;

    // The status the record was routed with; -1 when it never was.
    int statusOf(const NetReplyData& record) const
    {
        const int i = routedRecords.indexOf(record);
        return i < 0 ? -1 : routed.at(i).second;
    }
    int timesRouted(const NetReplyData& record) const { return routedRecords.count(record); }

    int routedCount(const QString& method) const
    {
        int n = 0;
        for (const auto& r : routed)
            n += r.first == method;
        return n;
    }
    int lastStatus(const QString& method) const
    {
        for (int i = routed.size() - 1; i >= 0; --i)
            if (routed.at(i).first == method)
                return routed.at(i).second;
        return -1;
    }

protected:
    void messageResponse(const NetReplyData& record) override
    {
        routed.append({name(record), 0});
        routedRecords.append(record);
        NetProtoKiv::messageResponse(record);
    }
    void messageError(NetModule::ResponseStatus status, const NetReplyData& record) override
    {
        routed.append({name(record), int(status)});
        routedRecords.append(record);
        NetProtoKiv::messageError(status, record);
    }

private:
    static QString name(const NetReplyData& record)
    {
        return record.contains("soap:method") ? record.getString("soap:method")
                                              : record.getString("KIV:action");
    }
};

// User settings in a throw-away folder, installed as conf0 for the life of
// the object.
class TempConf
{
public:
    // Seconds a request may wait for its answer in the suites.
    static constexpr int kGenerousResentTimeout = 60;
    // The short one of the cases that wait for a time-out on purpose: the
    // stand-in then holds the answer well beyond it.
    static constexpr int kShortResentTimeout = 2;

    explicit TempConf(const QVariantMap& values = QVariantMap())
    {
        _ini.reset(new IniFile::Ini(_dir.filePath(QStringLiteral("conf.ini"))));
        _ini->setDelayedWrite(0, 0);
        // Short engine periods, so waiting requests go out and a delayed
        // login comes soon. The time a request may wait for its answer stays
        // generous: on a loaded machine an answer on loopback can take
        // seconds, and a time-out there would send a request twice (or log
        // in again). A case that checks time-outs shortens it itself.
        set(QStringLiteral("network/message-validator-interval"), 1);
        set(QStringLiteral("network/message-resent-timeout"), kGenerousResentTimeout);
        set(QStringLiteral("network/message-download-resent-timeout"), kGenerousResentTimeout);
        set(QStringLiteral("network/delayed-login-interval"), 1);
        set(QStringLiteral("network/connection-timeout"), 5);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            set(it.key(), it.value());
        conf0 = _ini.get();
    }
    ~TempConf()
    {
        if (conf0 == _ini.get())
            conf0 = nullptr;
    }

    void set(const QString& sectionKey, const QVariant& value)
    {
        const int slash = sectionKey.indexOf(QLatin1Char('/'));
        _ini->set(sectionKey.left(slash), sectionKey.mid(slash + 1), value);
    }
    IniFile::Ini* ini() const { return _ini.get(); }
    QString fileName() const { return _ini->fileName(); }
    QString dir() const { return _dir.path(); }

    // Writes the file and reads it back into a fresh settings object, as a
    // restart of the client would.
    void restart()
    {
        QVERIFY(_ini->forceWrite());
        const QString name = _ini->fileName();
        conf0 = nullptr;
        _ini.reset(new IniFile::Ini(name));
        _ini->setDelayedWrite(0, 0);
        conf0 = _ini.get();
    }

private:
    QTemporaryDir _dir;
    std::unique_ptr<IniFile::Ini> _ini;
};

inline const char* demoHash()
{
    return "fe01ce2a7fbac8fafaed7c982a04e229"; // md5("demo")
}

// Logs the protocol object in as demo/demo and waits for the session.
inline bool loginDemo(NetProtoKiv* proto, int timeoutMs = 15000)
{
    proto->setUser(QStringLiteral("demo"), QStringLiteral("demo"));
    QSignalSpy logged(proto, &NetModule::logged);
    proto->login();
    if (!logged.wait(timeoutMs))
        return false;
    return proto->isLogged();
}
