// vk-test-labels: integration
// The stand-in's download answers: grants listed as "access", the "mixed"
// price, prices changed between the two exchanges, vanished ids, and the
// download fixture's big, twin and hostile folders.
#include "localservicerunner.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QtTest>

namespace {

// Used both as the body element's default namespace and as the SOAPAction prefix in call(); the
// two have to agree for the request to match.
const char* kNs = "http://vantor.test/";

// Matches on localName only, so a prefixed and an unprefixed element both match; that works
// because call() parses with namespace processing on. A missing element gives a null element, and
// further child() calls on it stay null, so a missing branch reads as empty text and 0.
QDomElement child(const QDomElement& e, const QString& name)
{
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (c.localName() == name)
            return c;
    return QDomElement();
}

// Every direct child element in document order, whatever its name; used where the tests need the
// items of a list but not their element names.
QList<QDomElement> elementsOf(const QDomElement& e)
{
    QList<QDomElement> out;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        out << c;
    return out;
}

// One file entry of a Download answer, with its folder's values.
struct Entry
{
    // Each field stays 0 when the answer lacks the element, since empty text converts to 0;
    // vanishedIds relies on this.
    qint64 id = 0, realId = 0, size = 0, folderId = 0, drommelId = 0;
    QString name, folderName, globalId, url;
    // Built from the answer's agreementInfo entries in their order, e.g. "transfer:50,mixed:50",
    // or "access:0" for a file already granted.
    QString types; // "name:cost,name:cost"
};

struct DownloadAnswer
{
    QString status;
    QList<Entry> files;
    // -1 until download() fills them; after that a missing element reads as 0.
    qint64 transfer = -1, points = -1;

    // Returns the first entry with that name, or an all-empty Entry when there is none; with twin
    // names only the first is found.
    Entry byName(const QString& name) const
    {
        for (const Entry& e : files)
            if (e.name == name)
                return e;
        return Entry();
    }
};

} // namespace

// Every test talks SOAP to one service started with the download fixture. init() clears grants and
// sets the demo balance to 1048576 transfer and 500 points, so the balances checked below are
// counted from those values.
class TestLocalDownloads : public QObject
{
    Q_OBJECT

private:
    // svc is deleted in cleanupTestCase; nam has the test object as its parent.
    LocalServiceRunner* svc = nullptr;
    QNetworkAccessManager* nam = nullptr;
    // Sent in every Download call; obtained once from Auth in initTestCase.
    QString token;
    // The friend account's tree read once at start: fileId() resolves paths only against this
    // copy, so files added later must be addressed by the id the service returns.
    QJsonObject friendTree;

    // Wraps args in a SOAP envelope for method, posts it, and waits up to 60 s for the reply. The
    // reply is parsed with namespaces on, and the element inside the method's answer is returned.
    // A timeout or an unparsable reply gives a null element, and every field read from it is then
    // empty.
    QDomElement call(const QString& method, const QString& args)
    {
        QNetworkRequest req{QUrl(svc->soapUrl())};
        req.setRawHeader("Content-Type", "text/xml;charset=utf-8");
        req.setRawHeader("SOAPAction", QByteArray(kNs) + "IVantorKivService/" + method.toUtf8());
        const QByteArray body =
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
                "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><%1 xmlns=\"%2\" "
                "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">%3</%1></s:Body></s:Envelope>")
                .arg(method, QString::fromLatin1(kNs), args)
                .toUtf8();
        QNetworkReply* reply = nam->post(req, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        // A reply that is already finished gets no further signal, so waiting on it would only run
        // into the timeout.
        if (!reply->isFinished())
            done.wait(60000);
        QDomDocument doc;
        doc.setContent(reply->readAll(), true);
        reply->deleteLater();
        // Body holds the method's answer element; its first child carries status, accountBalance
        // and list for Download.
        return child(doc.documentElement(), QStringLiteral("Body")).firstChildElement().firstChildElement();
    }

    // entries: "id" or "id|type:cost,type:cost" (the agreement sent with it).
    DownloadAnswer download(const QStringList& entries)
    {
        // E.g. "42|transfer:100" becomes <id>42</id> with one AgreementInfo named transfer with
        // cost 100; a plain "42" sends no agreementInfo at all, which the service treats as asking
        // for the price.
        QString list;
        for (const QString& e : entries) {
            const QStringList parts = e.split(QLatin1Char('|'));
            list += QStringLiteral("<DownloadReqEntry><id>%1</id>").arg(parts[0].toHtmlEscaped());
            if (parts.size() > 1) {
                list += QStringLiteral("<agreementInfo>");
                for (const QString& t : parts[1].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    const QStringList nc = t.split(QLatin1Char(':'));
                    list += QStringLiteral("<AgreementInfo><name>%1</name>").arg(nc[0]);
                    // An agreement written without ":cost" is sent with no cost element.
                    if (nc.size() > 1)
                        list += QStringLiteral("<cost>%1</cost>").arg(nc[1]);
                    list += QStringLiteral("</AgreementInfo>");
                }
                list += QStringLiteral("</agreementInfo>");
            }
            list += QStringLiteral("</DownloadReqEntry>");
        }
        const QDomElement r =
            call(QStringLiteral("Download"),
                 QStringLiteral("<token>%1</token><disposition>download</disposition><list>%2</list>")
                     .arg(token, list));
        DownloadAnswer a;
        a.status = child(r, QStringLiteral("status")).text();
        const QDomElement bal = child(r, QStringLiteral("accountBalance"));
        // transfer is nested one level deeper, under value, while points is a plain number.
        a.transfer =
            child(child(bal, QStringLiteral("transfer")), QStringLiteral("value")).text().toLongLong();
        a.points = child(bal, QStringLiteral("points")).text().toLongLong();
        // Flattens folders into one Entry per file, copying the folder's id, drommelId, name and
        // globalId onto each; a folder without files adds nothing.
        for (const QDomElement& folder : elementsOf(child(r, QStringLiteral("list"))))
            for (const QDomElement& f : elementsOf(child(folder, QStringLiteral("files")))) {
                Entry e;
                e.folderId = child(folder, QStringLiteral("id")).text().toLongLong();
                e.drommelId = child(folder, QStringLiteral("drommelId")).text().toLongLong();
                e.folderName = child(folder, QStringLiteral("name")).text();
                e.globalId = child(folder, QStringLiteral("globalId")).text();
                e.id = child(f, QStringLiteral("id")).text().toLongLong();
                e.realId = child(f, QStringLiteral("realId")).text().toLongLong();
                e.size = child(f, QStringLiteral("size")).text().toLongLong();
                e.name = child(f, QStringLiteral("name")).text();
                e.url = child(f, QStringLiteral("url")).text();
                QStringList types;
                for (const QDomElement& ai : elementsOf(child(f, QStringLiteral("agreementInfo"))))
                    types << child(ai, QStringLiteral("name")).text() + QLatin1Char(':') +
                                 child(ai, QStringLiteral("cost")).text();
                e.types = types.join(QLatin1Char(','));
                a.files << e;
            }
        return a;
    }

    // The link id of a file of the friend account, by its path below the root.
    qint64 fileId(const QString& path)
    {
        // E.g. "/Shared/paid.bin" gives segments ["Shared"] and name "paid.bin": the loop descends
        // into the folder named Shared, then looks the name up among its files. With duplicate
        // folder names the last match wins; an unknown segment leaves an empty object, and the
        // result is 0.
        QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString name = segments.takeLast();
        QJsonObject folder = friendTree;
        for (const QString& s : segments) {
            QJsonObject next;
            for (const QJsonValue& c : folder.value(QStringLiteral("folders")).toArray())
                if (c.toObject().value(QStringLiteral("name")).toString() == s)
                    next = c.toObject();
            folder = next;
        }
        for (const QJsonValue& f : folder.value(QStringLiteral("files")).toArray())
            if (f.toObject().value(QStringLiteral("name")).toString() == name)
                return qint64(f.toObject().value(QStringLiteral("id")).toDouble());
        return 0;
    }

    // Values are percent-encoded before they go into the query; a refused operation comes back as
    // an object with an "error" key.
    QJsonObject post(const QString& path, const QList<QPair<QString, QString>>& items)
    {
        QUrlQuery q;
        for (const auto& kv : items)
            q.addQueryItem(kv.first, QString::fromLatin1(QUrl::toPercentEncoding(kv.second)));
        return svc->control(path, q).object();
    }

    void setDemoBalance(qint64 transfer, qint64 points)
    {
        post(QStringLiteral("account"), {{"login", "demo"},
                                         {"transfer", QString::number(transfer)},
                                         {"points", QString::number(points)}});
    }

private slots:
    void initTestCase()
    {
        // Stops early with a clear message when the service program is missing, instead of failing
        // on start.
        QVERIFY2(QFile::exists(LocalServiceRunner::programPath()), "the program is not built");
        svc = new LocalServiceRunner(LocalServiceRunner::downloadFixture());
        QVERIFY2(svc->start(), qPrintable(svc->errorString()));
        nam = new QNetworkAccessManager(this);
        nam->setProxy(QNetworkProxy::NoProxy);
        // passHash is the hex MD5 of the password "demo".
        const QDomElement auth = call(
            QStringLiteral("Auth"),
            QStringLiteral("<name>demo</name><passHash>%1</passHash><ver>4</ver>")
                .arg(QString::fromLatin1(QCryptographicHash::hash("demo", QCryptographicHash::Md5).toHex())));
        token = child(auth, QStringLiteral("token")).text();
        QVERIFY(!token.isEmpty());
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("friend"));
        friendTree = svc->control(QStringLiteral("tree"), q, false).object();
        // Every test finds its files through fileId(), so an unresolvable path is caught here
        // once.
        QVERIFY(fileId(QStringLiteral("/Shared/paid.bin")) > 0);
    }

    void cleanupTestCase()
    {
        delete svc;
        svc = nullptr;
    }

    void init()
    {
        // Without this, a grant bought in one test would make paid.bin answer access:0 in the
        // next, and a spent balance would shift every later QCOMPARE on transfer.
        svc->control(QStringLiteral("grants/clear"));
        setDemoBalance(1048576, 500);
    }

    void paidGrantIsListedAsAccessAfterwards()
    {
        const QString paid = QString::number(fileId(QStringLiteral("/Shared/paid.bin")));
        DownloadAnswer a = download({paid});
        QCOMPARE(a.files.size(), 1);
        QCOMPARE(a.files[0].types, QStringLiteral("transfer:100"));
        QVERIFY(a.files[0].url.isEmpty());

        // Agreeing to exactly the listed price grants the file: the url appears and 100 is taken
        // from transfer.
        a = download({paid + QStringLiteral("|transfer:100")});
        QVERIFY(!a.files[0].url.isEmpty());
        QCOMPARE(a.transfer, 1048576 - 100);

        // Asked again, without any agreement: free of cost, with its address, nothing taken.
        a = download({paid});
        QCOMPARE(a.files[0].types, QStringLiteral("access:0"));
        QVERIFY(!a.files[0].url.isEmpty());
        QCOMPARE(a.transfer, 1048576 - 100);
        // Also when the price changed meanwhile.
        post(QStringLiteral("file"), {{"op", "price"}, {"id", paid}, {"price", "points:7"}});
        QCOMPARE(download({paid}).files[0].types, QStringLiteral("access:0"));
        // Restores the fixture price, which answers as transfer:100, so the checks after it and
        // later tests see the original price.
        post(QStringLiteral("file"), {{"op", "price"}, {"id", paid}, {"price", "transfer"}});

        // Other accounts' grants and cleared grants do not count.
        QUrlQuery other;
        other.addQueryItem(QStringLiteral("login"), QStringLiteral("friend"));
        // Clearing the friend account's grants leaves the demo grant in place; only the
        // unqualified clear removes it.
        svc->control(QStringLiteral("grants/clear"), other);
        QCOMPARE(download({paid}).files[0].types, QStringLiteral("access:0"));
        svc->control(QStringLiteral("grants/clear"));
        a = download({paid});
        QCOMPARE(a.files[0].types, QStringLiteral("transfer:100"));
        QVERIFY(a.files[0].url.isEmpty());
    }

    void refusedGrantGivesNoAccess()
    {
        // Not covered: no address, nothing taken, and the next answer still asks for payment.
        setDemoBalance(50, 0);
        const QString paid = QString::number(fileId(QStringLiteral("/Shared/paid.bin")));
        DownloadAnswer a = download({paid + QStringLiteral("|transfer:100")});
        QVERIFY(a.files[0].url.isEmpty());
        QCOMPARE(a.transfer, 50);
        QCOMPARE(download({paid}).files[0].types, QStringLiteral("transfer:100"));
    }

    void mixedPrice()
    {
        const QString mixed = QString::number(fileId(QStringLiteral("/Shared/mixed.bin")));
        DownloadAnswer a = download({mixed});
        QCOMPARE(a.files[0].types, QStringLiteral("transfer:50,mixed:50"));
        QVERIFY(a.files[0].url.isEmpty());
        // The client never names "mixed": agreeing to the transfer part grants it.
        a = download({mixed + QStringLiteral("|transfer:50")});
        QVERIFY(!a.files[0].url.isEmpty());
        QCOMPARE(a.transfer, 1048576 - 50);
        // A wrong cost does not.
        svc->control(QStringLiteral("grants/clear"));
        QVERIFY(download({mixed + QStringLiteral("|transfer:49")}).files[0].url.isEmpty());
    }

    // agreed is the price listed before the change and sent back as the agreement; newTypes is
    // what the answer lists after the change; granted says whether a url comes back. Only changes
    // to free or access grant with the stale agreement; raising, lowering or switching the
    // currency does not.
    void priceChangedBetweenExchanges_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("agreed");
        QTest::addColumn<QString>("newPrice");
        QTest::addColumn<QString>("newTypes");
        QTest::addColumn<bool>("granted");
        // clang-format off
        QTest::newRow("points raised") << "/Shared/bonus.bin" << "points:40" << "points:60" << "points:60" << false;
        QTest::newRow("points to transfer") << "/Shared/bonus.bin" << "points:40" << "transfer:3" << "transfer:3" << false;
        QTest::newRow("transfer lowered") << "/Shared/paid.bin" << "transfer:100" << "transfer:10" << "transfer:10" << false;
        QTest::newRow("made free") << "/Shared/paid.bin" << "transfer:100" << "free" << "free:0" << true;
        QTest::newRow("made access") << "/Shared/paid.bin" << "transfer:100" << "access" << "access:0" << true;
        // clang-format on
    }

    void priceChangedBetweenExchanges()
    {
        QFETCH(QString, file);
        QFETCH(QString, agreed);
        QFETCH(QString, newPrice);
        QFETCH(QString, newTypes);
        QFETCH(bool, granted);
        const QString id = QString::number(fileId(file));
        // The fixture prices to restore: bonus.bin at points:40, paid.bin at plain "transfer",
        // which answers as transfer:100.
        const QString oldPrice = file.endsWith(QLatin1String("bonus.bin")) ? QStringLiteral("points:40")
                                                                           : QStringLiteral("transfer");
        // Checks that the agreement matches the price in force before it is changed.
        QCOMPARE(download({id}).files[0].types, agreed);
        QCOMPARE(post(QStringLiteral("file"), {{"op", "price"}, {"id", id}, {"price", newPrice}})
                     .value(QStringLiteral("id"))
                     .toDouble(),
                 double(id.toLongLong()));
        const DownloadAnswer a = download({id + QLatin1Char('|') + agreed});
        // Restored before any QCOMPARE can fail and return, so a failing row does not leave a
        // changed price for the rows and tests after it.
        post(QStringLiteral("file"), {{"op", "price"}, {"id", id}, {"price", oldPrice}});
        QCOMPARE(a.files[0].types, newTypes);
        QCOMPARE(!a.files[0].url.isEmpty(), granted);
        // No row takes anything: refused rows pay nothing, and granted rows now cost nothing.
        QCOMPARE(a.transfer, 1048576);
        QCOMPARE(a.points, 500);
    }

    void vanishedIds()
    {
        // A file added and removed behind the client's back, and an id that never was.
        const QJsonObject added =
            post(QStringLiteral("file"),
                 {{"login", "friend"}, {"folder", "0"}, {"name", "gone.bin"}, {"size", "5"}});
        const QString gone = QString::number(qint64(added.value(QStringLiteral("id")).toDouble()));
        QVERIFY(!download({gone}).files[0].url.isEmpty());
        post(QStringLiteral("file"), {{"op", "delete"}, {"id", gone}});
        const QString free = QString::number(fileId(QStringLiteral("/Shared/free.bin")));
        // Asks for a listed file, a deleted one, an id past the 32-bit range and a non-numeric id.
        // The answer is still Ok with 3 entries: "12ab" is dropped, while the two unknown numeric
        // ids come back carrying only their id.
        const DownloadAnswer a = download({free, gone, QStringLiteral("4999999999"), QStringLiteral("12ab")});
        QCOMPARE(a.status, QStringLiteral("Ok"));
        QCOMPARE(a.files.size(), 3);
        QCOMPARE(a.files[0].name, QStringLiteral("free.bin"));
        QCOMPARE(a.files[1].id, gone.toLongLong());
        QCOMPARE(a.files[2].id, 4999999999LL);
        // Every other field of these entries, the folder fields included, reads as 0 or empty
        // because the answer has no such elements for them.
        for (int i = 1; i < 3; ++i) {
            const Entry& e = a.files[i];
            QVERIFY(e.name.isEmpty() && e.types.isEmpty() && e.url.isEmpty());
            QCOMPARE(e.realId, 0);
            QCOMPARE(e.size, 0);
            QCOMPARE(e.folderId, 0);
            QCOMPARE(e.drommelId, 0);
            QVERIFY(e.folderName.isEmpty() && e.globalId.isEmpty());
        }
        // Removing it twice is refused.
        QVERIFY(
            post(QStringLiteral("file"), {{"op", "delete"}, {"id", gone}}).contains(QStringLiteral("error")));
    }

    // Asking for a folder path lists every file below it. count is the total number of files, and
    // globalIds are the distinct folder globalIds in first-seen order; e.g. twins spreads 4 files
    // over Twins, A and B. Hostile names such as "..", "a/b" and a 304-character name must come
    // back verbatim.
    void fixtureFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("someNames");
        QTest::addColumn<QStringList>("globalIds");
        // clang-format off
        QTest::newRow("many") << "/Friend/Many" << 2001 << QStringList{"file-0001.bin", "file-0999.bin", "file-2001.bin"} << QStringList{"/Friend/Many"};
        QTest::newRow("twins") << "/Friend/Twins" << 4 << QStringList{"same.txt", "only-a.txt"} << QStringList{"/Friend/Twins", "/Friend/Twins/A", "/Friend/Twins/B"};
        QTest::newRow("hostile") << "/Friend/Hostile" << 9 << QStringList{"..",        ".", "a/b",       "a\\b", "../x",      "x?y=z", "inner.txt", QString(300, QLatin1Char('l')) + QStringLiteral(".bin")} << QStringList{"/Friend/Hostile", "/Friend/Hostile/..", "/Friend/Hostile/a/b"};
        // clang-format on
    }

    void fixtureFolders()
    {
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(QStringList, someNames);
        QFETCH(QStringList, globalIds);
        // The folder path is sent in place of an id.
        const DownloadAnswer a = download({path});
        QCOMPARE(a.files.size(), count);
        QStringList names, folders;
        QSet<qint64> ids;
        for (const Entry& e : a.files) {
            names << e.name;
            // Keeps first-seen order, so the final comparison also checks the order in which the
            // folders come.
            if (!folders.contains(e.globalId))
                folders << e.globalId;
            ids.insert(e.id);
            QVERIFY(!e.url.isEmpty());
        }
        // Files with the same name in twin folders must still get distinct ids.
        QCOMPARE(ids.size(), count);
        for (const QString& n : someNames)
            QVERIFY2(names.contains(n), qPrintable(n));
        QCOMPARE(folders, globalIds);
    }
};

QTEST_GUILESS_MAIN(TestLocalDownloads)
#include "tst_localdownloads.moc"
