// vk-test-labels: integration gui
// The uploader window against the local stand-in: queued files upload whole,
// a broken post resumes from the stored size, a post whose bytes stop
// moving says it waits for the service and is retried after the connection
// time-out, refusals become errors with the service's text, a vanished
// destination folder asks for another one, network errors follow the retry
// rules, a logout keeps running uploads queued with their resume address,
// and each account keeps its own queue and default folder.

#include "uploaderfixture.h"

#include "greenskin.h"
#include "kivfolder.h"
#include "netreqfilelist.h"
#include "netreqfilestyleditemdelegate.h"
#include "moduleregistry.h"
#include "silentport.h"
#include "stallingrelay.h"
#include "traycontrol.h"
#include "trayhostfake.h"

#include "bdebug.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

using namespace UploaderFixture;

namespace {

QStringList g_log;
QtMessageHandler g_previous = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_log << text;
    if (g_previous && type != QtDebugMsg)
        g_previous(type, context, text);
}

} // namespace

class TestUploaderService : public QObject, public ProtoSuite
{
    Q_OBJECT

    std::unique_ptr<TestUploader> _window;
    QTemporaryDir _data;

    // A window bound to a protocol object logged in as demo, with the
    // folder tree there.
    TestUploader* start(const QVariantMap& settings = QVariantMap())
    {
        setUpCase(settings);
        ProbeProto* proto = loggedIn();
        if (!proto || !QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000))
            return nullptr;
        _window.reset(new TestUploader);
        _window->setNetProtoKiv(proto);
        _window->loggedChanged(true);
        return _window.get();
    }

    bool waitState(TestUploader* w, qint64 id, NetReqFile::State state, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return w->row(id).state() == state; }, timeoutMs);
    }

    // The uploaded file's bytes as the stand-in stored them.
    QByteArray storedSha(qint64 fileId) { return sha256(storedPath(fileId)); }

    QJsonArray posts(qint64 since)
    {
        return _svc.calls(QStringLiteral("file"), QStringLiteral("upload"), since);
    }

    // The row's caption of an upload as it shows at the window's size (and
    // whole, into `whole`).
    static QString captionOf(TestUploader* w, const NetReqFile& item, QString* whole)
    {
        whole->clear();
        const QModelIndex row = w->rowIndex(item.fileLinkId());
        return row.isValid() ? w->view()->_fileDelegate->shownCaption(row, w->view()->visualRect(row), whole)
                             : QString();
    }
    static QString percentOf(const NetReqFile& item)
    {
        return QStringLiteral("%1%").arg(item.bytesTransmited() * 100 / item.visibleSize());
    }

    // The tray as the application drives it, for the window as its only
    // module.
    struct Tray
    {
        explicit Tray(TestUploader* w)
        {
            ModuleRegistry::setFactory(
                ModuleRegistry::uploaderName(),
                [w](const QString&, QWidget*, ModuleHost*) -> ModuleWindow* { return w; });
            modules.create(ModuleRegistry::uploaderName(), nullptr, nullptr);
            auto* host = new TrayHostFake(&calls);
            host->logged = true;
            control.reset(new TrayControl(host, &modules, nullptr));
            QObject::connect(w, &ModuleWindow::movingBytesChanged, control.get(), &TrayControl::updateIcon);
            control->updateIcon();
        }
        ~Tray()
        {
            control.reset();
            modules.take(ModuleRegistry::uploaderName());
            ModuleRegistry::clearFactories();
        }
        QString picture() const { return control->pictureName(); }

        QStringList calls;
        ModuleRegistry modules;
        std::unique_ptr<TrayControl> control;
    };

private slots:
    void initTestCase()
    {
        QVERIFY(_data.isValid());
        AppInfo::datalocation = _data.filePath(QStringLiteral("data"));
        AppInfo::cachelocation = _data.filePath(QStringLiteral("cache"));
        QDir().mkpath(AppInfo::datalocation);
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        _window.reset();
        for (const char* name : {"/queue-upload-1.ini", "/queue-upload-2.ini"})
            QFile::remove(AppInfo::datalocation + QLatin1String(name));
        tearDownCase();
    }

    void queuedFilesUpload()
    {
        TestUploader* w = start();
        QVERIFY(w);
        const QString a = file(QStringLiteral("first.bin"), 300000);
        const QString b = file(QStringLiteral("zweite Datei ü.bin"), 70000);
        const NetReqFile ia = w->queue(a, demoUploadsFolder());
        const NetReqFile ib = w->queue(b, demoUploadsFolder());
        // An empty queue file lowered the counter once.
        QCOMPARE(ia.fileLinkId(), qint64(-3));
        QCOMPARE(ib.fileLinkId(), qint64(-4));
        w->runner()->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(ia.state() == NetReqFile::Transmited && ib.state() == NetReqFile::Transmited,
                                 60000);
        // Re-keyed to the service's ids, the bytes equal, one pop-up each.
        QVERIFY(ia.fileLinkId() > 0 && ib.fileLinkId() > 0);
        QCOMPARE(storedSha(ia.fileLinkId()), sha256(a));
        QCOMPARE(storedSha(ib.fileLinkId()), sha256(b));
        QCOMPARE(ib.fileName(), QStringLiteral("zweite Datei ü.bin"));
        QCOMPARE(w->notifications.size(), 2);
        QCOMPARE(w->notifications.first().name, QStringLiteral("file-uploaded"));
        QVERIFY(ia.directUrl().isEmpty());
        QVERIFY(!w->isBusy());
        // The queue file is the account's and only its owner reads it.
        w->view()->_fileModel->writeList(true);
        const QString queueFile = AppInfo::datalocation + QStringLiteral("/queue-upload-1.ini");
        QCOMPARE(w->queueIniFileName(), queueFile);
        QVERIFY(QFile::exists(queueFile));
        QCOMPARE(QFile::permissions(queueFile) & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());
    }

    // The same name twice in one folder: the second is stored and shown
    // under the name the service gave it.
    void nameClashTakesServiceName()
    {
        TestUploader* w = start();
        QVERIFY(w);
        const QString a = file(QStringLiteral("same.txt"), 100);
        const NetReqFile first = w->queue(a, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(first.state(), NetReqFile::Transmited, 60000);
        const NetReqFile second = w->queue(a, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), NetReqFile::Transmited, 60000);
        QCOMPARE(second.fileName(), QStringLiteral("same (2).txt"));
    }

    // A post broken half way: Suspended, then a resume check and a post
    // from the size the stand-in kept.
    void brokenPostResumes()
    {
        TestUploader* w = start({{QStringLiteral("network/upload-retry-delay"), 1}});
        QVERIFY(w);
        const QString path = file(QStringLiteral("cut.bin"), 400000);
        _svc.addFault(QStringLiteral("upload:cut.bin"), QStringLiteral("cut"), QStringLiteral("150000"), 1);
        const qint64 since = _svc.lastCallId();
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 90000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
        const QJsonArray p = posts(since);
        QCOMPARE(p.size(), 2);
        QCOMPARE(p.at(0).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("fault:cut"));
        QCOMPARE(p.at(1).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("1"));
    }

    // A post the server stops reading: the connection time-out ends it and
    // the upload is retried.
    void stalledPostIsRetried()
    {
        TestUploader* w = start({{QStringLiteral("uploader/connection-timeout"), 5},
                                 {QStringLiteral("network/upload-retry-delay"), 1}});
        QVERIFY(w);
        const QString path = file(QStringLiteral("stall.bin"), 200000);
        _svc.addFault(QStringLiteral("upload:stall.bin"), QStringLiteral("stall"), QStringLiteral("60000"),
                      1);
        const qint64 since = _svc.lastCallId();
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 120000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
        // The stalled post ended by the client's time-out, a resume check
        // asked where to go on, and a post completed the file.
        QVERIFY(_svc.calls(QStringLiteral("check"), QStringLiteral("resume"), since).size() >= 1);
        QVERIFY(!posts(since).isEmpty());
    }

    void refusalBecomesError_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("with message") << "Disk on fire" << "3: E2:  Disk on fire";
        QTest::newRow("without message") << "" << "3: E2";
        // clang-format on
    }

    void refusalBecomesError()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        TestUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("refused.bin"), 5000);
        _svc.addFault(QStringLiteral("upload"), QStringLiteral("res"), QStringLiteral("2"), 1, message);
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Error, 60000);
        QCOMPARE(w->errorText(item), expected);
        QVERIFY(!w->isBusy());
    }

    // The destination vanished on the service: the tree's next answer marks
    // the upload, and "resend" asks for another folder and uploads there.
    void vanishedFolderAsksForAnother()
    {
        TestUploader* w = start();
        QVERIFY(w);
        const QJsonObject added =
            _svc.control(QStringLiteral("tree"), QUrlQuery{{QStringLiteral("login"), "demo"},
                                                           {QStringLiteral("op"), "add"},
                                                           {QStringLiteral("parent"), "0"},
                                                           {QStringLiteral("name"), "Short-lived"}})
                .object();
        const int folderId = added.value(QStringLiteral("id")).toInt();
        QVERIFY(folderId > 0);
        ProbeProto* proto = _proto.get();
        proto->sendGetFolders();
        QVERIFY(QTest::qWaitFor([&] { return proto->rootFolder()->folder(folderId); }, 20000));
        _svc.control(QStringLiteral("tree"),
                     QUrlQuery{{QStringLiteral("login"), "demo"},
                               {QStringLiteral("op"), "delete"},
                               {QStringLiteral("folder"), QString::number(folderId)}});
        proto->sendGetFolders();
        QVERIFY(QTest::qWaitFor([&] { return !proto->rootFolder()->folder(folderId); }, 20000));

        const QString path = file(QStringLiteral("lost.bin"), 3000);
        const NetReqFile item = w->queue(path, folderId);
        w->runner()->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Error, 20000);
        QCOMPARE(w->errorText(item), QStringLiteral("Destination folder not found"));

        QString asked;
        ModalBox::answer(QDialogButtonBox::Ok, [&asked](QDialog* d) {
            asked = d->findChild<QLabel*>(QStringLiteral("titleLabel"))->text();
            FolderChooser::select(d, demoUploadsFolder());
        });
        w->doQueueAction(QStringLiteral("resend"), NetReqFileList({item}));
        QCOMPARE(asked, QStringLiteral(
                            "Destination folder for file \"lost.bin\" is missing. Choose another folder."));
        QCOMPARE(item.folderId(), demoUploadsFolder());
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 60000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
        QCOMPARE(_conf->ini()->getInt("data-1", "last-selected-folder", -1), demoUploadsFolder());
    }

    // A server that drops every post before keeping anything: attempts come
    // no faster than the retry pause allows, the count is not reset by the
    // posts' starts, and the upload starts over with a new token after
    // send-retry-max errors.
    void networkErrorsFollowTheRetryRules()
    {
        TestUploader* w = start({{QStringLiteral("network/send-retry-count"), 2},
                                 {QStringLiteral("network/send-retry-break"), 2},
                                 {QStringLiteral("network/send-retry-max"), 4},
                                 {QStringLiteral("network/upload-retry-delay"), 1}});
        QVERIFY(w);
        const QString path = file(QStringLiteral("dropped.bin"), 20000);
        _svc.addFault(QStringLiteral("upload:dropped.bin"), QStringLiteral("drop"));
        const qint64 since = _svc.lastCallId();
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        // The window's own attempts: a token or a resume check each (the
        // protocol layer may send a post again by itself).
        auto attempts = [&] {
            QList<QPair<QString, double>> out;
            for (const QJsonValue& v : _svc.calls(QString(), QString(), since)) {
                const QJsonObject c = v.toObject();
                const QString action = c.value(QStringLiteral("action")).toString();
                if (action == QLatin1String("UploadToken") || action == QLatin1String("check"))
                    out << qMakePair(action, c.value(QStringLiteral("time")).toDouble());
            }
            return out;
        };
        QList<QPair<QString, double>> seen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                seen = attempts();
                return seen.size() >= 6;
            },
            120000));
        _svc.clearFaults();
        QCOMPARE(seen.at(0).first, QStringLiteral("UploadToken"));
        // Between the attempts of one round the client waited its pause.
        for (int i = 1; i < 4; ++i) {
            QCOMPARE(seen.at(i).first, QStringLiteral("check"));
            QVERIFY2(seen.at(i).second - seen.at(i - 1).second >= 0.9,
                     qPrintable(QStringLiteral("attempt %1 after %2 s")
                                    .arg(i)
                                    .arg(seen.at(i).second - seen.at(i - 1).second)));
        }
        // The fourth error started it over with a new token.
        QCOMPARE(seen.at(4).first, QStringLiteral("UploadToken"));
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 120000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
    }

    // The service goes away in the middle of a post: the upload waits for
    // the connection (the window says so), and once the service is back it
    // goes on by itself from where the stand-in kept it, without a click.
    void outageWaitsAndResumesByItself()
    {
        TestUploader* w = start({{QStringLiteral("network/send-retry-count"), 2},
                                 {QStringLiteral("network/send-retry-break"), 2},
                                 {QStringLiteral("network/upload-retry-delay"), 1}});
        QVERIFY(w);
        const QString path = file(QStringLiteral("outage.bin"), 400000);
        _svc.addFault(QStringLiteral("upload:outage.bin"), QStringLiteral("stall"), QStringLiteral("60000"),
                      1);
        QSignalSpy waiting(w, &ModuleWindow::waitingForConnectionChanged);
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(item.netFile() != nullptr, 30000);
        QVERIFY(!w->isWaitingForConnection());

        _svc.stop();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Suspended, 30000);
        QVERIFY(!waiting.isEmpty());
        QCOMPARE(waiting.at(0).at(0).toBool(), true);
        // Attempts go on while the service is away (each one starts the item
        // and ends in waiting again); none fails it.
        QTRY_VERIFY_WITH_TIMEOUT(waiting.count() >= 3 && w->isWaitingForConnection(), 60000);
        QCOMPARE(item.state(), NetReqFile::Suspended);

        QVERIFY2(_svc.restart(), qPrintable(_svc.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 120000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
        QVERIFY(!w->isWaitingForConnection());
        QCOMPARE(waiting.last().at(0).toBool(), false);
    }

    // An upload that sits out a long break after the service went away:
    // its row says when the next try comes, and its button tries at once
    // (the service is back, but nothing has told the window so).
    void waitingRowTriesAtOnceWhenAsked()
    {
        TestUploader* w = start({{QStringLiteral("network/send-retry-count"), 1},
                                 {QStringLiteral("network/send-retry-break"), 20},
                                 {QStringLiteral("network/upload-retry-delay"), 15},
                                 {QStringLiteral("network/upload-probe-period"), 0}});
        QVERIFY(w);
        const QString path = file(QStringLiteral("asked.bin"), 400000);
        _svc.addFault(QStringLiteral("upload:asked.bin"), QStringLiteral("stall"), QStringLiteral("150000"),
                      1);
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(item.netFile() != nullptr, 30000);
        _svc.stop();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Suspended, 30000);
        QVERIFY(!item.userData(NetReqFile::nextTryKey).toString().isEmpty());
        QCOMPARE(w->view()->fieldToolTipText(QStringLiteral("button2"), item),
                 QStringLiteral("Try again now"));
        QVERIFY2(_svc.restart(), qPrintable(_svc.errorString()));

        emit w->view()->sendField(QStringLiteral("button2"), w->rowIndex(item.fileLinkId()));
        QCOMPARE(item.state(), NetReqFile::Transmiting);
        QVERIFY(!item.hasUserData(NetReqFile::nextTryKey));
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 60000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
    }

    // During an outage (the storage server's port drops every packet; a
    // port that never answers stands for it) nothing says "Uploading" while
    // nothing moves. After the stalled post each try asks the server how
    // much of the file it holds and waits out its time-out: the row says it
    // checks, then that the connection failed and when the next try comes;
    // the window's speed line says it connects, and the module tells the
    // tray that nothing moves and that it waits for the connection. Once the
    // service answers again the row says "Uploading" as the bytes move, and
    // the file arrives whole.
    void outageTriesSayWhatTheyDo()
    {
        QVERIFY(GreenSkin::applyStyleSheet());
        const auto plain = qScopeGuard([] { GreenSkin::applyStyleSheet(false); });
        SilentPort silent;
        QVERIFY(silent.isOpen());
        TestUploader* w = start({{QStringLiteral("network/connection-timeout"), 5},
                                 {QStringLiteral("network/message-repeat-count"), 0},
                                 {QStringLiteral("network/upload-retry-delay"), 300},
                                 {QStringLiteral("network/upload-probe-period"), 0}});
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString path = file(QStringLiteral("outage tries.bin"), 400000);
        _svc.addFault(QStringLiteral("upload:outage tries.bin"), QStringLiteral("stall"),
                      QStringLiteral("150000"), 1);
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        // The row's caption as it shows at the window's size, and whole.
        QString whole;
        auto caption = [&] { return captionOf(w, item, &whole); };
        auto percent = [&] { return percentOf(item); };
        // What the row says whenever its bytes move.
        QStringList whileMoving;
        qint64 lastShown = 0;
        connect(w->transferQueue(), &TransferQueue::transmittedBytesShown, this,
                [&](const NetReqFile& it, bool movedNow) {
                    if (!it.isSameRecord(item))
                        return;
                    const qint64 before = std::exchange(lastShown, it.bytesTransmited());
                    if (movedNow && it.bytesTransmited() > before) {
                        caption();
                        whileMoving << whole;
                    }
                });

        w->runner()->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Suspended, 60000);
        QVERIFY2(
            caption().startsWith(QStringLiteral("Connection stalled at %1, next try at ").arg(percent())),
            qPrintable(whole));
        QVERIFY(!whileMoving.isEmpty());

        // The outage: the service answers, the storage server does not. The
        // row is looked at a few times a second, as a person would glance.
        _proto->setForcedFileServer(silent.address());
        QStringList seen;
        QTimer glance;
        connect(&glance, &QTimer::timeout, this, [&] {
            caption();
            seen << whole;
        });
        glance.start(250);
        whileMoving.clear();
        _proto->sendGetFolders();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmiting, 30000);
        const QString checking = QStringLiteral("Checking the upload at %1…").arg(percent());
        QVERIFY2(caption().startsWith(checking), qPrintable(whole));
        QCOMPARE(item.userData(TransferQueue::connectingKey).toString(), QStringLiteral("check"));
        QCOMPARE(w->speedText()->text(), QStringLiteral("connecting…"));
        QCOMPARE(w->remainingText()->text(), QStringLiteral("connecting…"));
        QVERIFY(!w->isMovingBytes());
        QVERIFY(w->isWaitingForConnection());
        QVERIFY(w->isBusy());

        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Suspended, 60000);
        QVERIFY2(
            caption().startsWith(QStringLiteral("Connection problem at %1, next try at ").arg(percent())),
            qPrintable(whole));
        QVERIFY(w->speedText()->text().isEmpty());
        QVERIFY(!w->isMovingBytes());
        QVERIFY(w->isWaitingForConnection());
        glance.stop();
        QVERIFY(whileMoving.isEmpty());
        QVERIFY(seen.size() >= 4);
        for (const QString& text : qAsConst(seen))
            QVERIFY2(!text.startsWith(QStringLiteral("Uploading")), qPrintable(seen.join(QLatin1Char('\n'))));
        QVERIFY2(seen.filter(checking).size() >= 2, qPrintable(seen.join(QLatin1Char('\n'))));

        // The storage server is back.
        _proto->setForcedFileServer(QString());
        _proto->sendGetFolders();
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 60000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
        QVERIFY(!whileMoving.isEmpty());
        for (const QString& text : qAsConst(whileMoving))
            QVERIFY2(text.startsWith(QStringLiteral("Uploading ")),
                     qPrintable(whileMoving.join(QLatin1Char('\n'))));
        QVERIFY(!w->isWaitingForConnection());
        QVERIFY(!item.hasUserData(TransferQueue::connectingKey));
    }

    // A post whose bytes stop moving half way (the storage server's side
    // takes nothing more; a relay that stops taking stands for it): after a
    // few seconds the row says the try waits for the service instead of
    // "Uploading", the speed line shows no speed and the tray no transfer.
    // All three show the upload again the moment the bytes move, and the
    // file arrives whole.
    void stalledPostSaysItWaits()
    {
        QVERIFY(GreenSkin::applyStyleSheet());
        const auto plain = qScopeGuard([] { GreenSkin::applyStyleSheet(false); });
        StallingRelay relay(_svc.storagePort());
        QVERIFY(relay.isListening());
        TestUploader* w = start({{QStringLiteral("network/connection-timeout"), 60}});
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        Tray tray(w);
        QCOMPARE(tray.picture(), QStringLiteral("systray.online"));
        const QString path = file(QStringLiteral("stalled post.bin"), 1000000);
        // The service reads at its pace, so that the upload is seen moving
        // before and after the stall.
        _svc.addFault(QStringLiteral("upload:stalled post.bin"), QStringLiteral("throttle"),
                      QStringLiteral("200000"), 1);
        _proto->setForcedFileServer(relay.address());
        relay.stopAfter(300000);
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        QString whole;
        // What the row, the speed line and the tray say the moment the
        // upload moves (again).
        QStringList movedCaptions, movedSpeeds, movedTray;
        connect(w, &ModuleWindow::movingBytesChanged, this, [&](bool moving) {
            if (!moving)
                return;
            captionOf(w, item, &whole);
            movedCaptions << whole;
            movedSpeeds << w->speedText()->text();
            movedTray << tray.picture();
        });

        w->runner()->slotAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(item.userData(TransferQueue::connectingKey).toString(),
                                  QStringLiteral("wait"), 30000);
        QVERIFY(relay.isHolding());
        QCOMPARE(item.state(), NetReqFile::Transmiting);
        const QString waiting = QStringLiteral("Waiting for the service at %1…").arg(percentOf(item));
        QVERIFY2(captionOf(w, item, &whole).startsWith(waiting), qPrintable(whole));
        QVERIFY(item.bytesTransmited() > 0);
        QCOMPARE(w->speedText()->text(), QStringLiteral("waiting…"));
        QCOMPARE(w->remainingText()->text(), QStringLiteral("waiting…"));
        QVERIFY(!w->isMovingBytes());
        QVERIFY(!w->isWaitingForConnection());
        QVERIFY(w->isBusy());
        QCOMPARE(tray.picture(), QStringLiteral("systray.online"));
        // Before the stall it was seen uploading.
        QCOMPARE(movedCaptions.size(), 1);
        QVERIFY2(movedCaptions.first().startsWith(QStringLiteral("Uploading ")),
                 qPrintable(movedCaptions.first()));
        QCOMPARE(movedTray.first(), QStringLiteral("systray.online.uploading"));

        relay.resume();
        QTRY_COMPARE_WITH_TIMEOUT(movedCaptions.size(), 2, 20000);
        QVERIFY2(movedCaptions.last().startsWith(QStringLiteral("Uploading ")),
                 qPrintable(movedCaptions.last()));
        QVERIFY2(movedSpeeds.last().endsWith(QStringLiteral("B/s")) ||
                     movedSpeeds.last() == QStringLiteral("measuring…"),
                 qPrintable(movedSpeeds.last()));
        QCOMPARE(movedTray.last(), QStringLiteral("systray.online.uploading"));
        QVERIFY(!item.hasUserData(TransferQueue::connectingKey));
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 60000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
        QCOMPARE(tray.picture(), QStringLiteral("systray.online"));
    }

    // A post whose bytes never move again: the row says it waits for the
    // service, and the stall time-out ends the try as it did before (not
    // sooner): the row then says the connection stalled and when the next
    // try comes.
    void stalledPostStillTimesOut()
    {
        QVERIFY(GreenSkin::applyStyleSheet());
        const auto plain = qScopeGuard([] { GreenSkin::applyStyleSheet(false); });
        StallingRelay relay(_svc.storagePort());
        QVERIFY(relay.isListening());
        const int timeoutMs = 8000;
        TestUploader* w = start({{QStringLiteral("network/connection-timeout"), timeoutMs / 1000},
                                 {QStringLiteral("network/upload-retry-delay"), 300},
                                 {QStringLiteral("network/upload-probe-period"), 0}});
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString path = file(QStringLiteral("never again.bin"), 1000000);
        _proto->setForcedFileServer(relay.address());
        relay.stopAfter(300000);
        QElapsedTimer sinceStop;
        connect(&relay, &StallingRelay::stopped, this, [&] { sinceStop.start(); });
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QString whole;
        QTRY_COMPARE_WITH_TIMEOUT(item.userData(TransferQueue::connectingKey).toString(),
                                  QStringLiteral("wait"), 30000);
        QVERIFY2(captionOf(w, item, &whole)
                     .startsWith(QStringLiteral("Waiting for the service at %1…").arg(percentOf(item))),
                 qPrintable(whole));
        QCOMPARE(item.state(), NetReqFile::Transmiting);

        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Suspended, 60000);
        // Not before the time-out after the last byte moved (timers may
        // fire a little early).
        QVERIFY(sinceStop.isValid());
        QVERIFY2(sinceStop.elapsed() >= timeoutMs * 9 / 10, qPrintable(QString::number(sinceStop.elapsed())));
        QVERIFY2(
            captionOf(w, item, &whole)
                .startsWith(QStringLiteral("Connection stalled at %1, next try at ").arg(percentOf(item))),
            qPrintable(whole));
        QVERIFY(!item.hasUserData(TransferQueue::connectingKey));
        QVERIFY(w->speedText()->text().isEmpty());
        QVERIFY(!w->isMovingBytes());
        QVERIFY(w->isWaitingForConnection());
    }

    // Logging out during an upload keeps it queued with its resume address
    // (stored, never logged); after the next login it resumes there.
    void logoutKeepsUploadQueued()
    {
        g_log.clear();
        g_previous = qInstallMessageHandler(captureMessages);
        const int level = BDebug::_bDebugLevel;
        BDebug::_bDebugLevel = 20;
        auto restore = qScopeGuard([level] {
            BDebug::_bDebugLevel = level;
            qInstallMessageHandler(g_previous);
        });
        TestUploader* w = start();
        QVERIFY(w);
        const QString path = file(QStringLiteral("slow.bin"), 1500000);
        _svc.addFault(QStringLiteral("upload:slow.bin"), QStringLiteral("throttle"), QStringLiteral("200000"),
                      1);
        const NetReqFile item = w->queue(path, demoUploadsFolder());
        w->runner()->slotAvailable();
        QTRY_VERIFY_WITH_TIMEOUT(item.state() == NetReqFile::Transmiting && !item.directUrl().isEmpty() &&
                                     item.bytesTransmited() > 0,
                                 60000);
        const QString address = item.directUrl();
        const QString key = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("key"));
        const QString stamp = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("stamp"));
        QVERIFY(!key.isEmpty() && !stamp.isEmpty());

        ProbeProto* proto = _proto.get();
        proto->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!proto->isLogged(), 20000);
        QCOMPARE(item.state(), NetReqFile::Queued);
        QVERIFY(!w->isBusy());
        // The delayed writer stores it Queued with its address.
        NetReqFileList stored;
        auto readStored = [&] {
            stored = NetReqFileList();
            return stored.read(w->queueIniFileName()) && stored.size() == 1 &&
                   stored.first().state() == NetReqFile::Queued;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readStored(), 20000);
        QCOMPARE(stored.first().directUrl(), address);

        const qint64 since = _svc.lastCallId();
        QVERIFY(loginDemo(proto));
        QTRY_COMPARE_WITH_TIMEOUT(item.state(), NetReqFile::Transmited, 90000);
        QCOMPARE(storedSha(item.fileLinkId()), sha256(path));
        QVERIFY(_svc.calls(QStringLiteral("check"), QStringLiteral("resume"), since).size() >= 1);
        for (const QString& line : qAsConst(g_log)) {
            QVERIFY2(!line.contains(key), qPrintable(line));
            QVERIFY2(!line.contains(stamp), qPrintable(line));
        }
    }

    // Each account has its queue file and its default folder.
    void accountsKeepTheirOwnQueues()
    {
        TestUploader* w = start();
        QVERIFY(w);
        w->setCurrentFolder(demoUploadsFolder());
        const QString path = file(QStringLiteral("waiting.bin"), 100);
        w->queue(path, demoUploadsFolder(), NetReqFile::Paused);
        w->view()->_fileModel->writeList(true);
        ProbeProto* proto = _proto.get();
        proto->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!proto->isLogged(), 20000);

        proto->setUser(QStringLiteral("friend"), QStringLiteral("friend"));
        QSignalSpy logged(proto, &NetModule::logged);
        proto->login();
        QTRY_VERIFY_WITH_TIMEOUT(proto->isLogged() && proto->isQueuingPossible(), 30000);
        QCOMPARE(w->queueIniFileName(), AppInfo::datalocation + QStringLiteral("/queue-upload-2.ini"));
        QCOMPARE(w->view()->fileCount(), 0);
        QCOMPARE(w->currentFolder().id, -1);
        QCOMPARE(_conf->ini()->getInt("data-1", "default-folder-id", -1), demoUploadsFolder());

        proto->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!proto->isLogged(), 20000);
        QVERIFY(loginDemo(proto));
        QTRY_VERIFY_WITH_TIMEOUT(proto->isQueuingPossible(), 30000);
        QCOMPARE(w->queueIniFileName(), AppInfo::datalocation + QStringLiteral("/queue-upload-1.ini"));
        QCOMPARE(w->view()->fileCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w->currentFolder().id, demoUploadsFolder(), 20000);
    }
};

QTEST_MAIN(TestUploaderService)
#include "tst_uploaderservice.moc"
