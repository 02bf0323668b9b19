// Times the SOAP reply parser on a generated "Folders" reply of 20,000
// nested folders against QDomDocument on the same bytes, and the writing and
// gzip compression of a "Download" envelope of 2,000 entries.
//
//   bench_soap [repeats]      (default 7; the median of the runs is reported)

#include "bsoapmanager.h"
#include "bsoapmessage.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

const int folderCount = 20000;
const int fanOut = 5;
const int downloadEntries = 2000;
const char* methodNs = "http://vantor.example/kiv/";

// Children of each folder: a complete tree with `fanOut` children per folder.
std::vector<std::vector<int>> folderTree()
{
    std::vector<std::vector<int>> children(folderCount + 1);
    int next = 1;
    for (int parent = 0; next <= folderCount; ++parent) {
        for (int i = 0; i < fanOut && next <= folderCount; ++i)
            children[parent].push_back(next++);
    }
    return children;
}

void writeFolder(QByteArray& out, const std::vector<std::vector<int>>& tree, int id)
{
    out += "<KivFolder><id>" + QByteArray::number(id) + "</id><name>Folder &amp; " + QByteArray::number(id) +
           "</name><password/><hidden>0</hidden><adult>0</adult><publicUpload>" + QByteArray::number(id % 2) +
           "</publicUpload><freeTransfer>0</freeTransfer><freePoints>0</freePoints><passwd>false</passwd>";
    if (!tree[id].empty()) {
        out += "<folders>";
        for (int c : tree[id])
            writeFolder(out, tree, c);
        out += "</folders>";
    }
    out += "</KivFolder>";
}

QByteArray foldersReply()
{
    const auto tree = folderTree();
    QByteArray out;
    out.reserve(8 << 20);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><FoldersResponse xmlns=\"";
    out += methodNs;
    out += "\"><FoldersResult xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><status>Ok</status>"
           "<drommelId>42</drommelId><drommelName>bench</drommelName><folderModifyTime i:nil=\"true\"/>"
           "<folder><id>0</id><name>root</name><folders>";
    for (int c : tree[0])
        writeFolder(out, tree, c);
    out += "</folders></folder></FoldersResult></FoldersResponse></s:Body></s:Envelope>";
    return out;
}

int countFolders(const BSoapValue& v)
{
    int n = 0;
    for (const BSoapValue& c : v) {
        if (c.name().name() == QLatin1String("KivFolder"))
            ++n;
        n += countFolders(c);
    }
    return n;
}

int countFolders(const QDomElement& e)
{
    int n = 0;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.localName() == QLatin1String("KivFolder"))
            ++n;
        n += countFolders(c);
    }
    return n;
}

BSoapMessage downloadMessage()
{
    BSoapArgs args;
    args.arg("token", QStringLiteral("0123456789abcdef0123456789abcdef"))->arg("disposition", 1);
    BSoapStruct list(BSoapQName("list"));
    for (int i = 0; i < downloadEntries; ++i) {
        BSoapStruct entry(BSoapQName("DownloadReqEntry"));
        entry.arg("id", QStringLiteral("%1.%2").arg(100000 + i).arg(900000 + i));
        BSoapStruct agreement(BSoapQName("agreementInfo"));
        BSoapStruct info(BSoapQName("AgreementInfo"));
        info.arg("name", QStringLiteral("points"))->arg("cost", i % 50);
        agreement.append(info);
        entry.append(agreement);
        list.append(entry);
    }
    args.append(list);
    BSoapMessage m(args);
    m.setMethod(QStringLiteral("Download"), QString::fromLatin1(methodNs));
    return m;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTextStream out(stdout);

    const QByteArray reply = foldersReply();
    out << "Folders reply: " << folderCount << " folders, " << reply.size() << " bytes, " << repeats
        << " runs each after a warm-up, median reported\n";

    // Each parser runs in a block after one discarded warm-up run. Interleaving
    // the two was tried: each then inherits the other's freed heap, which
    // distorts both figures by tens of percent depending on the order.
    std::vector<double> ours, dom;
    int oursFolders = 0, domFolders = 0;
    for (int i = 0; i <= repeats; ++i) {
        const double t = timeMs([&] {
            const BSoapMessage m = BSoapMessage::parseSoap(BSoapSettings(), reply);
            if (m.isFault())
                qFatal("the reply parsed as a fault");
            oursFolders = countFolders(m);
        });
        if (i > 0)
            ours.push_back(t);
    }
    for (int i = 0; i <= repeats; ++i) {
        const double t = timeMs([&] {
            QDomDocument doc;
            QString error;
            if (!doc.setContent(reply, true, &error))
                qFatal("DOM parse failed: %s", qPrintable(error));
            domFolders = countFolders(doc.documentElement());
        });
        if (i > 0)
            dom.push_back(t);
    }
    if (oursFolders != folderCount || domFolders != folderCount)
        qFatal("folder counts differ: ours %d, DOM %d", oursFolders, domFolders);

    const double o = median(ours), d = median(dom);
    out << QStringLiteral("  BSoapMessage::parseSoap (tree + count): %1 ms\n").arg(o, 0, 'f', 1);
    out << QStringLiteral("  QDomDocument::setContent (tree + count): %1 ms\n").arg(d, 0, 'f', 1);
    out << QStringLiteral("  ratio ours/DOM: %1 (below 1: ours is faster)\n").arg(o / d, 0, 'f', 2);

    const BSoapMessage download = downloadMessage();
    std::vector<double> writes, zips;
    QByteArray envelope, packed;
    for (int i = 0; i < repeats; ++i) {
        writes.push_back(timeMs([&] { envelope = download.toXmlByteArray(-1); }));
        zips.push_back(timeMs([&] { packed = BSoapManager::gzipCompress(envelope); }));
    }
    if (packed.isEmpty())
        qFatal("gzip failed");
    const double w = median(writes), z = median(zips);
    out << "Download envelope: " << downloadEntries << " entries, " << envelope.size() << " bytes, gzip "
        << packed.size() << " bytes\n";
    out << QStringLiteral("  write: %1 ms, gzip: %2 ms, total: %3 ms\n")
               .arg(w, 0, 'f', 2)
               .arg(z, 0, 'f', 2)
               .arg(w + z, 0, 'f', 2);
    out.flush();
    return o <= d ? 0 : 1;
}
