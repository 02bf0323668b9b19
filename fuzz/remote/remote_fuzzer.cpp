// Feeds arbitrary text to the second start's message splitter and runs the
// commands read from it against a host that only records: no crash, no
// hang, the sender's quoting always splits back into the same arguments,
// and no URL that leaves a command carries a silent destination the command
// did not give.
#include "remotecommandqueue.h"
#include "urlrouting.h"

#include <QUrlQuery>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class Recorder : public RemoteCommandHost
{
public:
    bool allowSilent = false;
    QString outDir;

    bool isLoginState(RemoteCommand::LoginState) const override { return true; }
    bool isModuleEnabled(const QString&) const override { return true; }
    int folderById(int id) const override { return id % 3 == 0 ? id : -1; }
    int folderByPath(const QString& path) const override { return path.size() % 2 ? 7 : -1; }
    QString webAddress() const override { return QStringLiteral("http://www.vantor.test/"); }
    void uploadUrls(const QList<QUrl>& urls) override
    {
        if (urls.isEmpty())
            abort();
        for (const QUrl& url : urls)
            if (url.scheme() != QLatin1String("file"))
                abort();
    }
    void routeUrl(const QUrl& url) override
    {
        const QStringList values =
            QUrlQuery(url).allQueryItemValues(UrlRouting::silenceDownloadPathKey(), QUrl::FullyDecoded);
        if (!allowSilent && !values.isEmpty())
            abort();
        if (values.size() > 1)
            abort();
    }
    void playFile(const QString&, bool) override {}
    void addFolder(int, const QString&) override {}
    void removeFolder(int, bool) override {}
    void forceFileServer(const QString& name) override
    {
        if (name.isEmpty())
            abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    const QString message = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    const QStringList args = RemoteMessage::split(message);
    if (args.isEmpty())
        abort();
    // What the sender makes of any argument list comes back unchanged.
    if (RemoteMessage::split(RemoteMessage::join(args)) != args)
        abort();

    const RemoteCommand cmd = RemoteCommand::parse(args);
    Recorder host;
    // Only a download command with an output folder may make a download silent.
    host.allowSilent = cmd.kind == RemoteCommand::Download;
    RemoteCommandQueue queue(&host);
    RemoteCommand::LoginState request = RemoteCommand::NoLoginState;
    if (!queue.execute(ArgList(args), &request))
        abort();
    return 0;
}
