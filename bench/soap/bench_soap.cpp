// Times the SOAP reply parser on a generated "Folders" reply of 20,000
// nested folders against QDomDocument on the same bytes, with and without
// namespace processing, and the writing and gzip compression of a
// "Download" envelope of 2,000 entries.
//
//   bench_soap [rounds] [repeats]   (default 5 rounds of 7 parses each)
//
// Every round starts each parser in a process of its own (the order rotating
// from round to round): in one heap each parser runs slower right after the
// other. A process parses once to warm up, then `repeats` times, and reports
// its median. Times are the process's CPU time (page faults included), which
// a busy shared machine disturbs far less than the clock on the wall. The
// ratios are taken per round; their median, minimum and maximum are
// printed. The exit status is 0 when our parser takes at most 0.35 of the
// time of either DOM parse (median ratio).
//
// Internal mode, started by the above: bench_soap --parse ours|dom|dom-ns N

#include "bsoapmanager.h"
#include "bsoapmessage.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <ctime>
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
        // Without namespace processing an element has a tag name only.
        const QString name = c.localName().isEmpty() ? c.tagName() : c.localName();
        if (name == QLatin1String("KivFolder"))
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
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const double goal = 0.35;

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double timeMs(const std::function<void()>& f)
{
    const double start = cpuMs();
    f();
    return cpuMs() - start;
}

// One parser, in a process of its own: prints "<median ms> <folders>".
int parseMode(const QString& which, int repeats)
{
    const QByteArray reply = foldersReply();
    const bool dom = which != QLatin1String("ours");
    const bool namespaces = which == QLatin1String("dom-ns");
    if (dom && !namespaces && which != QLatin1String("dom"))
        return 2;
    std::vector<double> times;
    int folders = 0;
    for (int i = 0; i <= repeats; ++i) {
        const double t = timeMs([&] {
            if (!dom) {
                const BSoapMessage m = BSoapMessage::parseSoap(BSoapSettings(), reply);
                if (m.isFault())
                    qFatal("the reply parsed as a fault");
                folders = countFolders(m);
                return;
            }
            QDomDocument doc;
            QString error;
            if (!doc.setContent(reply, namespaces, &error))
                qFatal("DOM parse failed: %s", qPrintable(error));
            folders = countFolders(doc.documentElement());
        });
        if (i > 0) // the first run warms up
            times.push_back(t);
    }
    QTextStream(stdout) << median(times) << ' ' << folders << '\n';
    return folders == folderCount ? 0 : 1;
}

struct Peer
{
    const char* mode;
    const char* label;
    std::vector<double> ms;
};

double runParser(const char* mode, int repeats)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--parse"), QLatin1String(mode), QString::number(repeats)});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("the %s parse failed", mode);
    const QList<QByteArray> fields = p.readAllStandardOutput().simplified().split(' ');
    return fields.value(0).toDouble();
}

QString spread(const std::vector<double>& v, int decimals)
{
    const auto mm = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 (min %2, max %3)")
        .arg(median(v), 0, 'f', decimals)
        .arg(*mm.first, 0, 'f', decimals)
        .arg(*mm.second, 0, 'f', decimals);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--parse"))
        return parseMode(args.value(2), std::max(1, args.value(3).toInt()));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    QTextStream out(stdout);

    out << "Folders reply: " << folderCount << " folders, " << foldersReply().size() << " bytes; " << rounds
        << " rounds, each parser in its own process per round (median of " << repeats
        << " parses after a warm-up)\n";
    out.flush();
    Peer peers[] = {{"ours", "BSoapMessage::parseSoap", {}},
                    {"dom", "QDomDocument, no namespaces", {}},
                    {"dom-ns", "QDomDocument, namespaces", {}}};
    const int n = int(sizeof peers / sizeof peers[0]);
    std::vector<double> toDom, toDomNs;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < n; ++k) {
            Peer& p = peers[(r + k) % n];
            p.ms.push_back(runParser(p.mode, repeats));
        }
        toDom.push_back(peers[0].ms.back() / peers[1].ms.back());
        toDomNs.push_back(peers[0].ms.back() / peers[2].ms.back());
        out << QStringLiteral("  round %1: ours %2 ms, DOM %3 ms, DOM with namespaces %4 ms\n")
                   .arg(r + 1)
                   .arg(peers[0].ms.back(), 0, 'f', 1)
                   .arg(peers[1].ms.back(), 0, 'f', 1)
                   .arg(peers[2].ms.back(), 0, 'f', 1);
        out.flush();
    }
    for (const Peer& p : peers)
        out << QStringLiteral("  %1 (tree + count): %2 CPU ms\n")
                   .arg(QLatin1String(p.label), -30)
                   .arg(spread(p.ms, 1));
    const double worst = std::max(median(toDom), median(toDomNs));
    out << QStringLiteral("  ratio ours/DOM without namespaces: %1\n").arg(spread(toDom, 2));
    out << QStringLiteral("  ratio ours/DOM with namespaces:    %1\n").arg(spread(toDomNs, 2));
    out << QStringLiteral("  goal: at most %1 of either DOM parse: %2\n")
               .arg(goal, 0, 'f', 2)
               .arg(worst <= goal ? QStringLiteral("met") : QStringLiteral("NOT MET"));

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
    return worst <= goal ? 0 : 1;
}
