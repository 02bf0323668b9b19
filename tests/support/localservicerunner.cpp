#include "localservicerunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>

LocalServiceRunner::LocalServiceRunner(const QString& fixturePath) : _fixture(fixturePath) {}

LocalServiceRunner::~LocalServiceRunner()
{
    stop();
}

QString LocalServiceRunner::programPath()
{
    return QStringLiteral(VK_BINARY_DIR "/bin/vantor-local-service");
}

QString LocalServiceRunner::writeFixture(const QString& dir, const QString& text)
{
    const QString path = QDir(dir).filePath(QStringLiteral("fixture.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(text.toUtf8());
    return path;
}

bool LocalServiceRunner::start(bool separateStorage, int timeoutMs)
{
    // Stops any running process before the temporary folder is replaced; replacing it deletes the
    // previous data folder.
    stop();
    _separateStorage = separateStorage;
    _dir = std::make_unique<QTemporaryDir>();
    if (!_dir->isValid()) {
        _error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // Port 0 lets the program pick a free port, which launch() learns from the line the program
    // prints.
    QStringList args{QStringLiteral("--port"), QStringLiteral("0")};
    if (separateStorage)
        args << QStringLiteral("--storage-port") << QStringLiteral("0");
    return launch(args, timeoutMs);
}

bool LocalServiceRunner::restart(int timeoutMs)
{
    // Without a folder or a known port there is nothing to restart, so this becomes a fresh start
    // with the last storage choice.
    if (!_dir || !_port)
        return start(_separateStorage, timeoutMs);
    stop();
    QStringList args{QStringLiteral("--port"), QString::number(_port)};
    if (_separateStorage)
        args << QStringLiteral("--storage-port") << QString::number(_storagePort);
    // The old listening sockets may take a moment to be released.
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Each attempt gets at least one second to start: with 300 ms left on the deadline, launch
        // still waits 1000 ms.
        if (launch(args, int(qMax<qint64>(1000, deadline.remainingTime()))))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(200);
    }
}

bool LocalServiceRunner::launch(const QStringList& portArgs, int timeoutMs)
{
    // The data and log paths sit inside the kept temporary folder, so a restart finds the same
    // data.
    _proc = std::make_unique<QProcess>();
    _proc->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args = portArgs;
    args << QStringLiteral("--data") << QDir(_dir->path()).filePath(QStringLiteral("data"))
         << QStringLiteral("--log") << QDir(_dir->path()).filePath(QStringLiteral("calls.log"));
    if (!_fixture.isEmpty())
        args << QStringLiteral("--fixture") << _fixture;
    args << _extraArgs;
    // Under the sanitizers the suites unwind every allocation the slow way, so
    // that leaks inside system libraries without frame pointers match their
    // suppressions. The stand-in has none of those, and the slow way made it
    // take minutes over a long request: it unwinds the fast way.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // The process gets its own environment only when this option is changed; otherwise it inherits
    // the test's.
    if (asan.contains(QLatin1String("fast_unwind_on_malloc=0"))) {
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral(":fast_unwind_on_malloc=1"));
        _proc->setProcessEnvironment(env);
    }
    _proc->start(programPath(), args);
    if (!_proc->waitForStarted(timeoutMs)) {
        _error = QStringLiteral("cannot start %1: %2").arg(programPath(), _proc->errorString());
        return false;
    }
    // The program prints one line with its ports once it listens.
    static const QRegularExpression re(
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+) storage 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // Output is gathered across reads and matched as a whole, because the ports line may arrive in
    // pieces; the loop ends early if the program exits.
    while (!deadline.hasExpired()) {
        if (_proc->state() != QProcess::Running)
            break;
        _proc->waitForReadyRead(100);
        out += _proc->readAllStandardOutput();
        auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            _port = quint16(m.captured(1).toUInt());
            _storagePort = quint16(m.captured(2).toUInt());
            // The ports are stored before the ping because control() builds its address from them.
            QJsonDocument ping = control(QStringLiteral("ping"), QUrlQuery(), false);
            if (ping.object().value(QStringLiteral("ok")).toBool())
                return true;
            _error = QStringLiteral("the service does not answer");
            break;
        }
    }
    // A time-out or an early exit leaves no message of its own, so the program's output and error
    // output become it; a failed ping keeps "does not answer".
    if (_error.isEmpty() || _port == 0)
        _error = QStringLiteral("the service did not start: %1")
                     .arg(QString::fromUtf8(out + _proc->readAllStandardError()));
    stop();
    return false;
}

void LocalServiceRunner::stop()
{
    if (!_proc)
        return;
    // Terminate first and kill only after ten seconds without exit; the temporary folder and the
    // ports stay for restart().
    if (_proc->state() != QProcess::NotRunning) {
        _proc->terminate();
        if (!_proc->waitForFinished(10000)) {
            _proc->kill();
            _proc->waitForFinished(5000);
        }
    }
    _proc.reset();
}

bool LocalServiceRunner::isRunning() const
{
    return _proc && _proc->state() == QProcess::Running;
}

QString LocalServiceRunner::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

QString LocalServiceRunner::baseUrl() const
{
    return QStringLiteral("http://") + hostPort();
}

QString LocalServiceRunner::soapUrl() const
{
    return baseUrl() + QStringLiteral("/services/VantorKivService.svc");
}

QString LocalServiceRunner::sessionUrl() const
{
    return baseUrl() + QStringLiteral("/session");
}

QString LocalServiceRunner::dataDir() const
{
    return _dir ? QDir(_dir->path()).filePath(QStringLiteral("data")) : QString();
}

qint64 LocalServiceRunner::pid() const
{
    return _proc ? _proc->processId() : 0;
}

QJsonDocument LocalServiceRunner::control(const QString& path, const QUrlQuery& params, bool post)
{
    // A manager per call keeps calls independent; no proxy, so loopback requests never go through
    // a system proxy.
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QUrl url(baseUrl() + QStringLiteral("/_control/") + path);
    QNetworkReply* reply;
    if (post) {
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
        reply = nam.post(req, params.toString(QUrl::FullyEncoded).toUtf8());
    } else {
        url.setQuery(params);
        reply = nam.get(QNetworkRequest(url));
    }
    QEventLoop loop;
    // Waits at most 20 seconds; after a time-out or error the body does not parse, the document is
    // null, and callers then see an empty object or array (addFault gives 0, a ping is not ok).
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    // Aborts a request still running after the time-out before the reply is dropped.
    reply->abort();
    reply->deleteLater();
    return doc;
}

int LocalServiceRunner::addFault(const QString& target, const QString& mode, const QString& value, int count,
                                 const QString& message, int after)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("target"), target);
    q.addQueryItem(QStringLiteral("mode"), mode);
    // A '+' is sent as %2B so that form decoding does not take it for a space.
    q.addQueryItem(QStringLiteral("value"), QString(value).replace('+', QStringLiteral("%2B")));
    q.addQueryItem(QStringLiteral("count"), QString::number(count));
    if (!message.isEmpty())
        q.addQueryItem(QStringLiteral("message"), message);
    if (after > 0)
        q.addQueryItem(QStringLiteral("after"), QString::number(after));
    // The service's id of the new fault, or 0 when the answer has none.
    return control(QStringLiteral("fault"), q).object().value(QStringLiteral("id")).toInt();
}

int LocalServiceRunner::hangingCount(const QString& target)
{
    const QJsonArray held = control(QStringLiteral("hangs"), QUrlQuery(), false).array();
    // An empty target counts every held request.
    if (target.isEmpty())
        return held.size();
    return int(std::count_if(held.begin(), held.end(), [&](const QJsonValue& v) {
        return v.toObject().value(QStringLiteral("target")).toString() == target;
    }));
}

void LocalServiceRunner::clearFaults()
{
    control(QStringLiteral("faults/clear"));
}

QJsonArray LocalServiceRunner::calls(const QString& action, const QString& endpoint, qint64 since)
{
    QUrlQuery q;
    if (!action.isEmpty())
        q.addQueryItem(QStringLiteral("action"), action);
    if (!endpoint.isEmpty())
        q.addQueryItem(QStringLiteral("endpoint"), endpoint);
    if (since)
        q.addQueryItem(QStringLiteral("since"), QString::number(since));
    return control(QStringLiteral("calls"), q, false).array();
}

qint64 LocalServiceRunner::lastCallId()
{
    const QJsonArray all = calls();
    // The call log is read in order, so its last entry holds the newest id; JSON numbers arrive as
    // doubles.
    return all.isEmpty() ? 0 : qint64(all.last().toObject().value(QStringLiteral("id")).toDouble());
}

QJsonObject LocalServiceRunner::account(const QString& login)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("login"), login);
    return control(QStringLiteral("account"), q, false).object();
}

bool LocalServiceRunner::waitForCalls(const QString& action, int count, qint64 since, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (calls(action, QString(), since).size() >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        // Waiting through qWait keeps the event loop running, so client code under test can go on
        // making the calls being waited for.
        QTest::qWait(50);
    }
}

QVariantMap LocalServiceRunner::clientSettings() const
{
    // The main and session addresses both point at the one service port.
    return {{QStringLiteral("proto-wekiv/webservice-redirect"), true},
            {QStringLiteral("proto-wekiv/webservice-main"), hostPort()},
            {QStringLiteral("proto-wekiv/webservice-session"), hostPort()}};
}
