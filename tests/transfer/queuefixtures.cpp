/*
 * Fixed NetReqFile lists for the transfer tests: two download records, two upload records, and a
 * generated list of any length. Each function builds a new list and returns it by value, so no
 * call shares state with another. The golden records mix fully and partly filled entries with
 * awkward values: a comma in a file name, multi-byte characters, control characters, quotes,
 * backslashes, a leading space, a space in a path, and user data of string, byte-array and date
 * types.
 */
#include "queuefixtures.h"

#include <QDateTime>

namespace QueueFixtures {

NetReqFileList goldenDownloads()
{
    NetReqFileList list;

    // The first download fills nearly every field. The second leaves the real id, size, expiry and
    // type points unset, and its folder name "ovies" differs from the last part of its path.
    NetReqFile a;
    a.setState(NetReqFile::Queued);
    a.setAction(NetRequester::Queue);
    a.addType(NetRequester::points, 40);
    a.addType(NetRequester::own, 0);
    a.setFileLinkId(1001);
    a.setFileRealId(5001);
    a.setFileName(QStringLiteral("report, final.pdf"));
    a.setDrommelId(7);
    a.setDrommelName(QStringLiteral("user7"));
    a.setFolderId(12);
    a.setFolderName(QStringLiteral("Movies"));
    a.setFolderPath(QStringLiteral("/Movies"));
    a.setSize(1048576);
    a.setLocalFolderName(QStringLiteral("/home/u/Downloads"));
    a.setLocalFileName(a.fileName());
    a.setExpire(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    a.setBytesTransmited(4096);
    a.setDirectUrl(QStringLiteral("http://files.example/d/1001?x=1"));
    a.setUserData("note", QStringLiteral("@home"));
    a.setUserData("MD5", QByteArray("0123456789abcdef0123456789abcdef"));
    list.append(a);

    NetReqFile b;
    b.setState(NetReqFile::Paused);
    b.setAction(NetRequester::TransmitNow);
    b.setFileLinkId(1002);
    // The name is given as UTF-8 bytes with a two-, a three- and a four-byte sequence.
    b.setFileName(QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x8e\xb5.mp3"));
    b.setDrommelId(8);
    b.setDrommelName(QStringLiteral("other"));
    b.setFolderId(0);
    b.setFolderName(QStringLiteral("ovies"));
    b.setFolderPath(QStringLiteral("/Movies"));
    b.setLocalFolderName(QStringLiteral("/home/u/Music"));
    b.setLocalFileName(QStringLiteral("cafe.mp3"));
    // The literal is split because a hex escape takes every hex digit that follows; "\x01f" in one
    // piece would be a single escape instead of \x01 and "f".
    b.setUserData("text", QString::fromLatin1("a\tb\nc\x01"
                                              "f \"q\" \\"));
    b.setUserData("__privateModificationDate", QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), Qt::UTC));
    list.append(b);
    return list;
}

NetReqFileList goldenUploads()
{
    NetReqFileList list;

    NetReqFile a = NetReqFile::upReqFile(QStringLiteral("/home/u/Pictures/photo.jpg"));
    a.setState(NetReqFile::Queued);
    a.setAction(NetRequester::Queue);
    a.setDrommelId(7);
    a.setDrommelName(QStringLiteral("user7"));
    a.setFolderId(34);
    a.setFolderName(QStringLiteral("2020"));
    a.setFolderPath(QStringLiteral("/Photos/2020"));
    a.setSize(2048);
    a.setDirectUrl(QStringLiteral("http://storage.example/upload?key=K3Y&stamp=123"));
    list.append(a);

    NetReqFile b;
    b.setState(NetReqFile::Error);
    b.setAction(NetRequester::Queue);
    // The name starts with a space, unlike the local file name.
    b.setFileName(QStringLiteral(" notes.txt"));
    b.setDrommelId(7);
    b.setDrommelName(QStringLiteral("user7"));
    b.setFolderId(0);
    b.setFolderName(QStringLiteral("Root"));
    b.setLocalFolderName(QStringLiteral("/tmp/x y"));
    b.setLocalFileName(QStringLiteral("notes.txt"));
    b.setBytesTransmited(100);
    b.setUserData("sourceFilePath", QStringLiteral("/home/u/notes.txt"));
    list.append(b);
    return list;
}

// Every field comes from i and variant, so no two records match. For i = 3 and variant = 2 the
// record has 3 points, link id 100003, real id 900003, folder id 4 named "Folder 3", size 3002 and
// expiry 1600000003 s. variant changes only the name, size, local folder and URL, and a count of
// zero or less gives an empty list.
NetReqFileList bigList(int count, int variant)
{
    NetReqFileList list;
    for (int i = 0; i < count; ++i) {
        NetReqFile r;
        r.setState(NetReqFile::Queued);
        r.setAction(NetRequester::Queue);
        r.addType(NetRequester::points, i % 50);
        r.setFileLinkId(100000 + i);
        r.setFileRealId(900000 + i);
        r.setFileName(QStringLiteral("file %1 of variant %2.bin").arg(i).arg(variant));
        r.setDrommelId(42);
        r.setDrommelName(QStringLiteral("owner"));
        r.setFolderId(1 + i % 7);
        r.setFolderPath(QStringLiteral("/Folder %1").arg(i % 7));
        r.setFolderName(QStringLiteral("Folder %1").arg(i % 7));
        r.setSize(qint64(i) * 1000 + variant);
        r.setLocalFolderName(QStringLiteral("/home/u/Downloads/v%1").arg(variant));
        r.setLocalFileName(r.fileName());
        r.setExpire(QDateTime::fromSecsSinceEpoch(1600000000 + i, Qt::UTC));
        r.setBytesTransmited(i);
        r.setDirectUrl(QStringLiteral("http://files.example/d/%1?t=%2").arg(i).arg(variant));
        r.setUserData("MD5", QByteArray("0123456789abcdef0123456789abcdef"));
        r.setUserData("modificationDate", QDateTime::fromSecsSinceEpoch(1500000000 + i, Qt::UTC));
        list.append(r);
    }
    return list;
}

} // namespace QueueFixtures
