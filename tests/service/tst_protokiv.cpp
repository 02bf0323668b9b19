// The protocol object without a service: names it refuses, the stored form
// of client events, hosts and storage redirects, the login gate's refusal,
// and the handling of balance, folder stamps and service settings from
// answers built by hand. Requests go to a closed loopback port.

#include "conditionconnect.h"
#include "netfile.h"
#include "protofixture.h"

#include <QSignalSpy>
#include <QTimer>
#include <QTest>

namespace {

// Wraps a text value under a qualified name, so the handler tests can build service answers by
// hand, element by element.
BSoapValue text(const char* name, const QString& value)
{
    return BSoapValue(BSoapQName(name), value);
}

} // namespace

// Each test gets a new FakeShell and TempConf from init. The objects under test are built on the
// stack, so none outlives its test.
class TestProtoKiv : public QObject
{
    Q_OBJECT

private:
    // Its applyConfCalls, acceptCalls and updateUiCalls counters are read by
    // settingsFromTheService. It is replaced before each test, so no counts carry over from an
    // earlier test.
    std::unique_ptr<FakeShell> _shell;
    // Settings start from closedService(). Tests change single keys with set() and read stored
    // results back through ini().
    std::unique_ptr<TempConf> _conf;

    // Redirect is on and the main service is loopback port 1. Any request the object sends goes to
    // that closed port and not to a real host.
    static QVariantMap closedService()
    {
        return {{QStringLiteral("proto-wekiv/webservice-redirect"), true},
                {QStringLiteral("proto-wekiv/webservice-main"), QStringLiteral("127.0.0.1:1")}};
    }

private slots:
    void init()
    {
        _shell.reset(new FakeShell);
        _conf.reset(new TempConf(closedService()));
    }
    void cleanup()
    {
        // The configuration is released before the shell, the reverse of the order init builds
        // them.
        _conf.reset();
        _shell.reset();
    }

    void forbiddenFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("forbidden");
        QTest::newRow("plain") << "a.b" << false;
        QTest::newRow("digits") << "0100" << false; // "\x0000" read the PCRE way would refuse them
        QTest::newRow("letters F") << "F1F" << false;
        QTest::newRow("leading dot") << ".hidden" << false;
        // "..." and " . " are refused, while ".hidden" above passes: the dots rule applies only
        // when nothing but dots and blanks is present.
        QTest::newRow("dots only") << "..." << true;
        QTest::newRow("dots and blanks") << " . " << true;
        QTest::newRow("one blank") << " " << true;
        // The pattern does not match an empty name, so this check alone does not reject it.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("nul") << QString(QChar(0)) + "a" << true;
        QTest::newRow("tab") << "a\tb" << true;
        // 0x1f and the space row below it mark the edge between refused control characters and
        // allowed ones.
        QTest::newRow("unit separator") << QString("a") + QChar(0x1f) << true;
        QTest::newRow("space char 0x20") << "a b" << false;
        QTest::newRow("quote") << "a\"b" << true;
        QTest::newRow("star") << "a*" << true;
        QTest::newRow("slash") << "a/b" << true;
        QTest::newRow("colon") << "a:b" << true;
        QTest::newRow("less") << "a<b" << true;
        QTest::newRow("greater") << "a>b" << true;
        QTest::newRow("question") << "a?" << true;
        QTest::newRow("backslash") << "a\\b" << true;
        QTest::newRow("bar") << "a|b" << true;
        // Non-ASCII letters and symbols do not match.
        QTest::newRow("unicode") << QString::fromUtf8("żółw ♪") << false;
    }
    // Besides the match, every row also checks the readable message. It must be HTML, with lines
    // joined by <br/> and angle brackets escaped, and carry no raw newline.
    void forbiddenFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, forbidden);
        QCOMPARE(NetProtoKiv::_forbiddenFileName.match(name).hasMatch(), forbidden);
        const QString message = NetProtoKiv::forbiddenFileNameReadableMessage();
        QVERIFY(message.contains(QLatin1String("<br/>")));
        QVERIFY(message.contains(QLatin1String("&lt; &gt;")));
        QVERIFY(!message.contains(QLatin1String("\n")));
    }

    // Rows give a stored string and the names and values expected from it. Entries end in ';' and
    // split at the first '='. %3B, %3D and %25 stand for ';', '=' and '%'. Empty pieces are
    // dropped.
    void storedEvents_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("values");
        // clang-format off
        QTest::newRow("two") << "a=1;b=x;" << QStringList{"a", "b"} << QStringList{"1", "x"};
        QTest::newRow("empty pieces") << ";;a=1;;" << QStringList{"a"} << QStringList{"1"};
        // Only the first '=' splits: "a=b=c" reads as name "a" and value "b=c".
        QTest::newRow("two equals") << "a=b=c;" << QStringList{"a"} << QStringList{"b=c"};
        // A piece without '=' becomes a name with an empty value.
        QTest::newRow("no equals") << "flag;" << QStringList{"flag"} << QStringList{""};
        // Escapes decode in names and values alike: "x%3By%3Dz%25" becomes "x;y=z%" and
        // "v%3B%3D%25" becomes "v;=%".
        QTest::newRow("escapes") << "x%3By%3Dz%25=v%3B%3D%25;" << QStringList{"x;y=z%"} << QStringList{"v;=%"};
        // Hex digits in an escape are accepted in lower case too.
        QTest::newRow("lower-case escape") << "a=%3b;" << QStringList{"a"} << QStringList{";"};
        // Written before escaping: a lone or foreign "%" stays as it is.
        QTest::newRow("old percent") << "load=50%;u=%20;" << QStringList{"load", "u"} << QStringList{"50%", "%20"};
        // clang-format on
    }
    // Each row is parsed and compared element by element, with values compared as strings. Then
    // the list is written and parsed again.
    void storedEvents()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, names);
        QFETCH(QStringList, values);
        const KivEventList list = KivEventList::fromStoredForm(stored);
        // The sizes are compared first, so the loop's at(i) stays within both lists.
        QCOMPARE(list.size(), names.size());
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(list.at(i).name, names.at(i));
            QCOMPARE(list.at(i).value.toString(), values.at(i));
        }
        // Whatever was read is written back so that it reads the same.
        const KivEventList again = KivEventList::fromStoredForm(list.toStoredForm());
        QCOMPARE(again, list);
    }

    // While logged out, single events and lists go into the proto-kiv/kiv-events setting in stored
    // form and nothing is queued for sending.
    void eventsWhileLoggedOutAreStored()
    {
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        proto.kivEvent(QStringLiteral("a"), 1);
        proto.kivEvents(KivEventList().addEvent(QStringLiteral("b"), QStringLiteral("x")));
        // Both calls append to the same string in call order.
        QCOMPARE(_conf->ini()->getString("proto-kiv", "kiv-events"), QStringLiteral("a=1;b=x;"));
        proto.kivEvent(QStringLiteral("s;t"), QStringLiteral("1=2"));
        // The ';' in the name and the '=' in the value are escaped on write: "s;t" becomes "s%3Bt"
        // and "1=2" becomes "1%3D2".
        QCOMPARE(_conf->ini()->getString("proto-kiv", "kiv-events"), QStringLiteral("a=1;b=x;s%3Bt=1%3D2;"));
        QVERIFY(proto.pendingMessages().isEmpty());
        // Sending an empty list while logged out gives a null result and queues nothing.
        QVERIFY(proto.sendKivEvents(KivEventList()).isNull());
        QVERIFY(proto.pendingMessages().isEmpty());
        // A second object (the next start) takes them over.
        NetProtoKiv next(QStringLiteral("vantor.test"));
        // A new object built on the same configuration sees the same offline events, so they
        // outlive the object that recorded them.
        QCOMPARE(next.offlineEvents(), proto.offlineEvents());
    }

    // Each row maps settings to the expected main and session hosts for the domain "vantor.test".
    // Without the redirect key, the main host is the prefix plus the domain, and explicit host
    // keys are ignored. With redirect, both hosts are taken as given.
    void hosts_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("mainHost");
        QTest::addColumn<QString>("sessionHost");
        // clang-format off
        QTest::newRow("bare domain") << QVariantMap{{"proto-wekiv/webservice-main-prefix", ""}} << "vantor.test" << "session.kiv.vantor.test";
        QTest::newRow("prefix") << QVariantMap{{"proto-wekiv/webservice-main-prefix", "kiv."}} << "kiv.vantor.test" << "session.kiv.vantor.test";
        // The explicit hosts are ignored because the redirect key is absent, so the result matches
        // the bare-domain row.
        QTest::newRow("redirect off") << QVariantMap{{"proto-wekiv/webservice-main-prefix", ""}, {"proto-wekiv/webservice-main", "127.0.0.1:9"}, {"proto-wekiv/webservice-session", "x:1"}} << "vantor.test" << "session.kiv.vantor.test";
        // With redirect on, the prefix is ignored and both host keys are used verbatim.
        QTest::newRow("redirect") << QVariantMap{{"proto-wekiv/webservice-redirect", true}, {"proto-wekiv/webservice-main-prefix", "kiv."}, {"proto-wekiv/webservice-main", "127.0.0.1:9"}, {"proto-wekiv/webservice-session", "127.0.0.1:8"}} << "127.0.0.1:9" << "127.0.0.1:8";
        // clang-format on
    }
    void hosts()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QString, mainHost);
        QFETCH(QString, sessionHost);
        // This replaces init's configuration, so closedService's redirect flag applies only where
        // the row sets it.
        _conf.reset(new TempConf(settings));
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        QCOMPARE(proto.mainHost(), mainHost);
        QCOMPARE(proto.sessionHost(), sessionHost);
        QCOMPARE(proto.serviceUrl(), QStringLiteral("http://%1/services/VantorKivService.svc").arg(mainHost));
        QCOMPARE(proto.actionBase(), NetProtoKiv::serviceNamespace() + QStringLiteral("IVantorKivService"));
        // No one is logged in, so the section is "data-" followed by the id -1. After a login with
        // id 1, the same call gives "data-1".
        QCOMPARE(proto.currentDrommelDataSection(), QStringLiteral("data--1"));
        // With no token yet, the t= parameter is empty.
        QCOMPARE(proto.webServiceUrl(),
                 QStringLiteral("http://%1/vantor/vantorkiv/LoginFromKiv?t=&returnUrl=/").arg(mainHost));
        // Logged out, the address for links carries no session.
        proto.logout();
        QCOMPARE(NetReqFile::_drommelWebPageWithAuth, mainHost + QStringLiteral("/t=invalid&returnUrl="));
        QVERIFY(proto.pendingMessages().isEmpty());
    }

    // Columns: the redirect flag, the storage setting, the forced file server, the input address
    // and the expected result.
    void storageAddress_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("forced");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("result");
        // clang-format off
        QTest::newRow("no redirect") << false << "s:1" << "" << "up.vantor.test" << "up.vantor.test";
        // With redirect and no storage setting, an address with no port gets ":8084", while one
        // with a port keeps it, as in the next row.
        QTest::newRow("redirect, no storage") << true << "" << "" << "up.vantor.test" << "up.vantor.test:8084";
        QTest::newRow("redirect, port kept") << true << "" << "" << "up:81" << "up:81";
        QTest::newRow("redirect storage") << true << "127.0.0.1:5" << "" << "up" << "127.0.0.1:5";
        // A storage setting replaces the address, and it also gains ":8084" when it has no port.
        QTest::newRow("redirect storage without port") << true << "local" << "" << "up" << "local:8084";
        // A forced server wins over redirect and storage, and it is returned as given, with no
        // port added.
        QTest::newRow("forced") << true << "127.0.0.1:5" << "f.vantor.test" << "up" << "f.vantor.test";
        // clang-format on
    }
    // The result must be the same whether the address is passed as text or as the host part of a
    // URL with a path.
    void storageAddress()
    {
        QFETCH(bool, redirect);
        QFETCH(QString, storage);
        QFETCH(QString, forced);
        QFETCH(QString, address);
        QFETCH(QString, result);
        _conf->set(QStringLiteral("proto-wekiv/webservice-redirect"), redirect);
        _conf->set(QStringLiteral("proto-wekiv/webservice-storage"), storage);
        _conf->set(QStringLiteral("proto-wekiv/webservice-storage-host"),
                   QStringLiteral("store.vantor.test"));
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        proto.setForcedFileServer(forced);
        QCOMPARE(proto.storageAddress(address), result);
        QCOMPARE(proto.storageAddress(QUrl(QStringLiteral("http://") + address + QStringLiteral("/x"))),
                 result);
        // The Host header is set to the storage host only when redirect is on and no server is
        // forced. Otherwise the header stays empty.
        NetRequest request(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        proto.updateRequestHost(&request);
        QCOMPARE(request.rawHeader("Host"),
                 redirect && forced.isEmpty() ? QByteArray("store.vantor.test") : QByteArray());
    }

    // Built from "music." plus the domain and the path. Logged out, the session parameter is
    // present and the id parameter is "-1".
    void webRequestCarriesTheSession()
    {
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        const NetRequest request = proto.webRequest(QStringLiteral("list"));
        QCOMPARE(request.url().toString(), QStringLiteral("http://music.vantor.test/list"));
        QVERIFY(request.params.contains(QStringLiteral("sess_id")));
        QCOMPARE(request.params.value(QStringLiteral("vantor_id")), QStringLiteral("-1"));
    }

    // loginAbort rejects only an action that is actually held. Repeated aborts reject it once, and
    // the held action never runs.
    void gateRefusedWithoutLogin()
    {
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        QTimer sender;
        sender.setSingleShot(true);
        QTimer receiver;
        // Ties the sender's timeout to the receiver's start, held back until a login. qOverload<>
        // picks QTimer's argument-free start among its overloads.
        QVERIFY(proto.loginGate()->registerTrigger(&sender, &QTimer::timeout, &receiver,
                                                   qOverload<>(&QTimer::start)));
        QSignalSpy required(&proto, &NetModule::loginRequired);
        QSignalSpy rejected(&proto, &NetProtoKiv::loginRequiredActionRejected);
        // Nothing is held yet, so this abort emits no rejection.
        proto.loginAbort();
        QCOMPARE(rejected.count(), 0);
        // start(0) fires only on a later turn of the event loop, which QTRY_COMPARE keeps running
        // until loginRequired arrives.
        sender.start(0);
        QTRY_COMPARE(required.count(), 1);
        QVERIFY(proto.isLoginActionPending());
        // Two aborts give one rejection, because the second one finds nothing pending.
        proto.loginAbort();
        proto.loginAbort();
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!proto.isLoginActionPending());
        // The held start was dropped, not run.
        QVERIFY(!receiver.isActive());
        QVERIFY(!proto.loginGate()->isPending());
    }

    // The music fetch signals exist for the player's connections.
    void musicSignalsDeclared_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::newRow("reply") << "musicFileReply(fileid_t,NetFile*,NetProtoKiv::Action)";
        QTest::newRow("downloaded") << "musicFileDownloaded(fileid_t,NetFile*,NetProtoKiv::Action)";
        QTest::newRow("error") << "musicFileError(fileid_t,NetFile*,NetProtoKiv::ErrorCode)";
    }
    void musicSignalsDeclared()
    {
        QFETCH(QString, signature);
        const QMetaObject& meta = NetProtoKiv::staticMetaObject;
        // The string is normalized before lookup, so spacing differences still match.
        // indexOfSignal gives -1 for an unknown signature.
        const int index = meta.indexOfSignal(QMetaObject::normalizedSignature(qPrintable(signature)));
        QVERIFY2(index >= 0, qPrintable(signature));
        QCOMPARE(meta.method(index).methodType(), QMetaMethod::Signal);
        // A new-style connection compiles against them.
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        int calls = 0;
        // Sender and receiver live in the same thread, so the connection runs directly and the
        // count is raised before emit returns.
        connect(&proto, &NetProtoKiv::musicFileError, this,
                [&calls](fileid_t, NetFile*, NetProtoKiv::ErrorCode) { ++calls; });
        emit proto.musicFileError(1, nullptr, NetProtoKiv::NetworkError);
        QCOMPARE(calls, 1);
    }

    // After startOfflineSession, sends are queued in pendingMessages. downloadByKiv starts true.
    // Pushing the same value queues nothing. A different value queues one SetSettings and changes
    // the local value. Repeating it queues nothing more.
    void setSettingsOnlyWhenChanged()
    {
        ProbeProto proto(QStringLiteral("vantor.test"));
        proto.startOfflineSession();
        QVERIFY(proto.downloadByKiv());
        proto.sendSetSettings(true);
        QVERIFY(proto.pendingMessages().isEmpty());
        proto.sendSetSettings(false);
        QCOMPARE(proto.pendingMessages().size(), 1);
        QCOMPARE(proto.pendingMessages().first().getString("soap:method"), QStringLiteral("SetSettings"));
        proto.sendSetSettings(false);
        QCOMPARE(proto.pendingMessages().size(), 1);
        QVERIFY(!proto.downloadByKiv());
    }

    // Columns: whether the answer carries downloadByKiv, its text, the stored downloader setting
    // before, and whether the answer must be applied. Only a present value that differs from the
    // stored setting is applied.
    void settingsFromTheService_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabledBefore");
        QTest::addColumn<bool>("applied");
        QTest::newRow("absent") << false << "" << true << false;
        QTest::newRow("same") << true << "true" << true << false;
        QTest::newRow("different") << true << "false" << true << true;
        QTest::newRow("different, on") << true << "true" << false << true;
    }
    // A second, empty settings answer follows each row. It must change nothing, so every shell
    // count stays at 0 or 1.
    void settingsFromTheService()
    {
        QFETCH(bool, present);
        QFETCH(QString, value);
        QFETCH(bool, enabledBefore);
        QFETCH(bool, applied);
        _conf->set(QStringLiteral("downloader/enabled"), enabledBefore);
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        BSoapStruct settings(BSoapQName("settings"));
        if (present)
            settings.append(text("downloadByKiv", value));
        proto.handleSettings(settings);
        proto.handleSettings(BSoapValue());
        // The default is the opposite of the old value, so a missing key could never pass as
        // unchanged.
        const bool now = _conf->ini()->getBool("downloader", "enabled", !enabledBefore);
        // Row "different": stored true, answer "false", applied. The setting must now read false,
        // and each shell call must have run exactly once.
        QCOMPARE(now, applied ? !enabledBefore : enabledBefore);
        QCOMPARE(_shell->applyConfCalls, applied ? 1 : 0);
        QCOMPARE(_shell->acceptCalls, applied ? 1 : 0);
        QCOMPARE(_shell->updateUiCalls, applied ? 1 : 0);
        // The local downloadByKiv must follow the stored setting in every row.
        QCOMPARE(proto.downloadByKiv(), now);
        // Nothing goes back to the service for a value it gave.
        QVERIFY(proto.pendingMessages().isEmpty());
    }

    // Numbers come from a nested transfer element plus a top-level points element.
    // accountBalanceChanged fires only when a parsed number changes. An unparsable or absent
    // number keeps its old value.
    void accountBalance()
    {
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        QSignalSpy changed(&proto, &NetProtoKiv::accountBalanceChanged);
        BSoapStruct balance(BSoapQName("accountBalance"));
        BSoapStruct transfer(BSoapQName("transfer"));
        // 5000000000 is larger than 2^32 (4294967296), so it survives only if read as a 64-bit
        // number.
        transfer.append(text("value", "5000000000"));
        transfer.append(text("limit", "7"));
        transfer.append(text("extra", "0"));
        balance.append(transfer);
        balance.append(text("points", "12"));
        proto.handleAccountBalance(balance);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(proto.transferValue(), Q_INT64_C(5000000000));
        QCOMPARE(proto.transferLimit(), Q_INT64_C(7));
        QCOMPARE(proto.points(), Q_INT64_C(12));
        // The same numbers a second time raise no signal.
        proto.handleAccountBalance(balance);
        QCOMPARE(changed.count(), 1);

        // One number changes, another is no number: one signal, the other kept.
        BSoapStruct next(BSoapQName("accountBalance"));
        BSoapStruct transfer2(BSoapQName("transfer"));
        transfer2.append(text("value", "4999999999"));
        // "lots" is not a number, so the limit stays at 7. Points are missing from this answer and
        // stay at 12.
        transfer2.append(text("limit", "lots"));
        next.append(transfer2);
        proto.handleAccountBalance(next);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(proto.transferValue(), Q_INT64_C(4999999999));
        QCOMPARE(proto.transferLimit(), Q_INT64_C(7));
        QCOMPARE(proto.points(), Q_INT64_C(12));
        // An empty answer changes nothing and emits nothing.
        proto.handleAccountBalance(BSoapValue());
        QCOMPARE(changed.count(), 2);
    }

    // Columns: the local root stamp, the stamp in the changes answer, and whether a Folders
    // request is queued. Only a stamp newer than a nonzero local stamp asks for the tree.
    void folderStampAsksForTheTree_data()
    {
        QTest::addColumn<qint64>("root");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<bool>("asks");
        // A local stamp of 0 never asks, even for a larger stamp such as 20.
        QTest::newRow("no stamp yet") << qint64(0) << "20" << false;
        QTest::newRow("zero") << qint64(10) << "0" << false;
        QTest::newRow("not a number") << qint64(10) << "x" << false;
        QTest::newRow("older") << qint64(10) << "5" << false;
        QTest::newRow("equal") << qint64(10) << "10" << false;
        // This stamp is beyond the 32-bit range, so it has to be compared as a 64-bit number.
        QTest::newRow("newer") << qint64(10) << "1700000000000" << true;
    }
    void folderStampAsksForTheTree()
    {
        QFETCH(qint64, root);
        QFETCH(QString, stamp);
        QFETCH(bool, asks);
        ProbeProto proto(QStringLiteral("vantor.test"));
        proto.startOfflineSession();
        // The local stamp is set directly, so the comparison is driven by the row.
        proto.rootFolder()->folderModifyTime = root;
        BSoapStruct changes(BSoapQName("changes"));
        changes.append(text("folderModifyTime", stamp));
        proto.handleChanges(changes);
        QCOMPARE(proto.pendingMessages().size(), asks ? 1 : 0);
        if (asks) {
            QCOMPARE(proto.pendingMessages().first().getString("soap:method"), QStringLiteral("Folders"));
            QCOMPARE(proto.waitingForFolders(), 1);
            // While it is on its way another whole-tree request waits.
            proto.handleChanges(changes);
            QCOMPARE(proto.pendingMessages().size(), 1);
        }
    }

    // forbidOfflineQueuing emits queuingPossible(false) once. reset emits it again, sets the id
    // back to -1 and clears the root stamp.
    void queuingAndReset()
    {
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        QSignalSpy queuing(&proto, &NetProtoKiv::queuingPossible);
        proto.forbidOfflineQueuing();
        QCOMPARE(queuing.count(), 1);
        QCOMPARE(queuing.first().first().toBool(), false);
        QVERIFY(!proto.isQueuingPossible());
        proto.rootFolder()->folderModifyTime = 5;
        proto.reset();
        // Only the count of the second signal is checked, not its value.
        QCOMPARE(queuing.count(), 2);
        QCOMPARE(proto.drommelId(), -1);
        QCOMPARE(proto.rootFolder()->folderModifyTime, Q_INT64_C(0));
    }

    void pollingWaitsForALogin()
    {
        _conf->set(QStringLiteral("proto-kiv/check-events-period"), 0);
        NetProtoKiv proto(QStringLiteral("vantor.test"));
        // Values below one second count as one.
        QCOMPARE(proto.checkEventsIntervals(), QList<int>{1000});
        proto.registerCheckEventsInterval(500);
        QVERIFY(proto.pendingMessages().isEmpty());
        QVERIFY(!proto.checkEventsTimer()->isActive());
        // The wait lets the event loop run, so a poll that started by mistake would appear as a
        // queued message or a failure.
        QTest::qWait(100);
        QVERIFY(proto.pendingMessages().isEmpty());
        QCOMPARE(proto.checkEventsFailures(), 0);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestProtoKiv)
#include "tst_protokiv.moc"
