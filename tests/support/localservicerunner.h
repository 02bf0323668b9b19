#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QVariantMap>

#include <memory>

// Starts the built local stand-in of the file-hosting service on free loopback
// ports with a throw-away data folder and an optional fixture, waits until it
// answers, and stops it again. Also wraps its /_control/ interface.
//
//   LocalServiceRunner svc(LocalServiceRunner::demoFixture());
//   QVERIFY2(svc.start(), qPrintable(svc.errorString()));
//   conf: webservice-redirect = true, webservice-main = webservice-session = svc.hostPort()
class LocalServiceRunner
{
public:
    explicit LocalServiceRunner(const QString& fixturePath = QString());
    ~LocalServiceRunner();
    LocalServiceRunner(const LocalServiceRunner&) = delete;
    LocalServiceRunner& operator=(const LocalServiceRunner&) = delete;

    // Arguments added to every start (such as "--repository DIR").
    void setExtraArguments(const QStringList& arguments) { _extraArgs = arguments; }

    // separateStorage: storage and download addresses get a port of their own.
    bool start(bool separateStorage = false, int timeoutMs = 20000);
    // Stops and starts again on the same ports with the same data folder.
    bool restart(int timeoutMs = 20000);
    void stop();
    bool isRunning() const;

    quint16 port() const { return _port; }
    quint16 storagePort() const { return _storagePort; }
    QString hostPort() const; // "127.0.0.1:P"
    QString baseUrl() const;  // "http://127.0.0.1:P"
    QString soapUrl() const;  // the SOAP endpoint
    QString sessionUrl() const;
    QString dataDir() const;
    qint64 pid() const;
    QString errorString() const { return _error; }

    // /_control/<path>; POST with form parameters, or GET with a query.
    QJsonDocument control(const QString& path, const QUrlQuery& params = QUrlQuery(), bool post = true);
    // `after`: requests of the target that pass untouched before the fault acts.
    int addFault(const QString& target, const QString& mode, const QString& value = QString(), int count = -1,
                 const QString& message = QString(), int after = 0);
    // Requests held by "hang" (or "hold") faults right now; of one fault
    // target only, when given.
    int hangingCount(const QString& target = QString());
    void clearFaults();
    QJsonArray calls(const QString& action = QString(), const QString& endpoint = QString(),
                     qint64 since = 0);
    // The id of the newest logged call (0 before any): the calls "since" it
    // are the ones that come after.
    qint64 lastCallId();
    QJsonObject account(const QString& login);
    // Waits, running the event loop, until the call log holds at least `count`
    // calls of the action (after the call id `since`); false on time-out.
    bool waitForCalls(const QString& action, int count = 1, qint64 since = 0, int timeoutMs = 20000);
    // The user settings that point the client at this service ("section/key" → value).
    QVariantMap clientSettings() const;

    static QString programPath();
    // The shipped demo fixture. Inline so that it takes the source folder of
    // the test that calls it.
#ifdef VK_SOURCE_DIR
    static QString demoFixture()
    {
        return QStringLiteral(VK_SOURCE_DIR "/resources/demo-fixture.txt");
    }
    // Downloads: the fixture with every kind of price, many files, twin and hostile names.
    static QString downloadFixture()
    {
        return QStringLiteral(VK_SOURCE_DIR "/resources/download-fixture.txt");
    }
#endif
    // Writes fixture text into a file in dir and returns its path.
    static QString writeFixture(const QString& dir, const QString& text);

private:
    bool launch(const QStringList& args, int timeoutMs);

    QString _fixture;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<QProcess> _proc;
    quint16 _port = 0, _storagePort = 0;
    bool _separateStorage = false;
    QStringList _extraArgs;
    QString _error;
};
