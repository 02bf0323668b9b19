// Writes and reads back queue files of download and upload items with the
// queue-file code, then writes and reads the very same keys and values with
// plain QSettings, and prints the times, write and read together, and their
// ratios. The round trip is the figure to compare: a queue file is written
// and read back as a whole, and each side alone hides where the other puts
// its work.
#include "netreqfilelist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

// Builds count download items whose fields vary with i. For example, i = 0, 3, 6 are Paused and
// the rest are Queued, and folders cycle through seven values. The file name carries non-ASCII
// UTF-8 bytes and a comma, so the text encoding is part of every write and read.
NetReqFileList downloads(int count)
{
    NetReqFileList list;
    for (int i = 0; i < count; ++i) {
        NetReqFile r;
        r.setState(i % 3 ? NetReqFile::Queued : NetReqFile::Paused);
        r.setAction(NetRequester::Queue);
        r.addType(NetRequester::points, i % 50);
        r.setFileLinkId(100000 + i);
        r.setFileRealId(900000 + i);
        r.setFileName(QString::fromUtf8("Song %1 \xe2\x80\x93 caf\xc3\xa9, live.mp3").arg(i));
        r.setDrommelId(42);
        r.setDrommelName(QStringLiteral("owner"));
        r.setFolderId(1 + i % 7);
        r.setFolderPath(QStringLiteral("/Music/Album %1").arg(i % 7));
        r.setFolderName(QStringLiteral("Album %1").arg(i % 7));
        // The cast comes before the multiply, so the product is 64-bit even when i * 4096 would
        // pass the int range. For example, i = 2 gives 8209.
        r.setSize(qint64(i) * 4096 + 17);
        r.setLocalFolderName(QStringLiteral("/home/user/Downloads/Music"));
        r.setLocalFileName(r.fileName());
        r.setExpire(QDateTime::fromSecsSinceEpoch(1600000000 + i, Qt::UTC));
        r.setBytesTransmited(i * 100);
        r.setDirectUrl(QStringLiteral("http://files.vantor.test/d/%1?t=abcdef").arg(i));
        r.setUserData("MD5", QByteArray("0123456789abcdef0123456789abcdef"));
        r.setUserData("modificationDate", QDateTime::fromSecsSinceEpoch(1500000000 + i, Qt::UTC));
        list.append(r);
    }
    return list;
}

// Builds upload items from local paths that spread over twenty holiday folders. Link ids count
// down from -2, so i = 0 gives -2 and i = 1 gives -3.
NetReqFileList uploads(int count)
{
    NetReqFileList list;
    for (int i = 0; i < count; ++i) {
        NetReqFile r = NetReqFile::upReqFile(
            QStringLiteral("/home/user/Pictures/Holiday %1/IMG_%2.jpg").arg(i % 20).arg(i));
        r.setState(NetReqFile::Queued);
        r.setAction(NetRequester::Queue);
        r.setFileLinkId(-2 - i);
        r.setDrommelId(42);
        r.setDrommelName(QStringLiteral("owner"));
        r.setFolderId(3);
        r.setFolderPath(QStringLiteral("/Photos/Holiday"));
        r.setFolderName(QStringLiteral("Holiday"));
        r.setSize(2000000 + i);
        // Only every fourth item (i = 0, 4, 8, ...) gets a direct URL, so the file mixes items
        // with and without one.
        if (i % 4 == 0)
            r.setDirectUrl(QStringLiteral("http://storage.vantor.test/upload?key=K%1&stamp=S%1").arg(i));
        r.setUserData("sourceFilePath", r.localPath());
        list.append(r);
    }
    return list;
}

// One pair as QSettings reports it. The QSettings side of the benchmark writes exactly these
// pairs, so both sides store the same data.
struct Entry
{
    QString key; // "group/key"
    QVariant value;
};

// The keys and values of a queue file, in file order, as QSettings sees them.
QVector<Entry> entriesOf(const QString& path)
{
    QVector<Entry> out;
    QSettings s(path, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    for (const QString& key : s.allKeys())
        out.append({key, s.value(key)});
    return out;
}

// Takes the vector by value so that sorting leaves the caller's order alone. With an even count it
// picks the upper middle: for 4 values it returns index 2.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

void run(const char* label, const NetReqFileList& list, const QString& folder, int repeats)
{
    const QString ours = folder + "/queue.ini";
    const QString theirs = folder + "/qsettings.ini";
    // The comma operator writes the queue file first and only then reads its pairs. This is done
    // once, outside the timed loop, so building the list costs neither side.
    const QVector<Entry> entries = (list.forceWrite(ours), entriesOf(ours));

    QVector<double> ourWrite, ourRead, setWrite, setRead, ourBoth, setBoth;
    int readCount = 0;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        // A failed write is reported, but its time is still recorded.
        if (!list.forceWrite(ours))
            std::fprintf(stderr, "write failed\n");
        ourWrite << t.nsecsElapsed() / 1e6;

        t.restart();
        NetReqFileList back;
        back.read(ours);
        ourRead << t.nsecsElapsed() / 1e6;
        // Kept from the last run and printed next to the item count, so a read that lost items
        // shows up.
        readCount = back.size();

        // Removes the previous run's file so each QSettings write starts empty instead of merging
        // into old keys.
        QFile::remove(theirs);
        t.restart();
        {
            QSettings s(theirs, QSettings::IniFormat);
            s.setIniCodec("UTF-8");
            for (const Entry& e : entries)
                s.setValue(e.key, e.value);
            s.sync();
        }
        setWrite << t.nsecsElapsed() / 1e6;

        t.restart();
        int values = 0;
        {
            QSettings s(theirs, QSettings::IniFormat);
            s.setIniCodec("UTF-8");
            // Walks the groups and asks for every value, so parsing and value conversion are both
            // timed. values only counts the results.
            for (const QString& group : s.childGroups()) {
                s.beginGroup(group);
                for (const QString& key : s.childKeys())
                    values += s.value(key).isValid();
                s.endGroup();
            }
        }
        setRead << t.nsecsElapsed() / 1e6;
        Q_UNUSED(values)
        ourBoth << ourWrite.last() + ourRead.last();
        setBoth << setWrite.last() + setRead.last();
    }
    const double ow = median(ourWrite), orr = median(ourRead), sw = median(setWrite), sr = median(setRead);
    // The median of the per-run sums, not the sum of the medians.
    const double ob = median(ourBoth), sb = median(setBoth);
    std::printf("%-10s items %6d (read back %d), file %lld bytes, %d keys\n", label, int(list.size()),
                readCount, qint64(QFile(ours).size()), int(entries.size()));
    std::printf("  write: queue file %9.1f ms   QSettings %9.1f ms   ratio %.2f\n", ow, sw, ow / sw);
    std::printf("  read:  queue file %9.1f ms   QSettings %9.1f ms   ratio %.2f\n", orr, sr, orr / sr);
    std::printf("  write+read: queue file %9.1f ms   QSettings %9.1f ms   ratio %.2f\n", ob, sb, ob / sb);
    // The goal holds when the queue file's round trip takes at most 0.35 of the QSettings one. For
    // example, 30 ms against 100 ms is met.
    std::printf("  goal: write+read at most 0.35 of QSettings: %s\n", ob / sb <= 0.35 ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, which max raises to 1. With no argument the
    // count is 10000.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    // Both runs share this folder, so the upload run overwrites the download run's files. The
    // folder is removed when main returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("queue files: median of %d runs (ratio = queue file / QSettings)\n", repeats);
    run("downloads", downloads(count), dir.path(), repeats);
    run("uploads", uploads(count), dir.path(), repeats);
    return 0;
}
