// Feeds arbitrary bytes to the queue-file reader as a queue file, then writes
// what it accepted and reads that again: the same items must come back and
// write the same bytes.
#include "netreqfilelist.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

QString scratch(const char* name)
{
    static const QString dir =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return QStringLiteral("%1/queue-fuzz-%2-%3").arg(dir).arg(qint64(getpid())).arg(QLatin1String(name));
}

// The scratch files go with the process, however many inputs it ran.
struct Scratch
{
    QString in = scratch("in.ini");
    QString again = scratch("again.ini");
    ~Scratch()
    {
        QFile::remove(in);
        QFile::remove(again);
    }
};

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), NetReqFile::registerMetaType(), true);
    (void)installed;
    static const Scratch files;
    const QString& in = files.in;
    const QString& again = files.again;

    if (!writeFile(in, QByteArray(reinterpret_cast<const char*>(data), int(size))))
        abort();
    NetReqFileList list;
    list.read(in);
    for (const NetReqFile& item : qAsConst(list)) {
        (void)item.localPath();
        (void)item.typeListToString();
        (void)item.fileUrl(false, QString());
        for (const QString& key : item.userDataKeys())
            (void)item.userData(key).toString();
    }

    const QByteArray content = list.queueFileContent();
    if (!writeFile(again, content))
        abort();
    NetReqFileList back;
    back.read(again);
    if (back.size() != list.size() || back.queueFileContent() != content)
        abort();
    return 0;
}
