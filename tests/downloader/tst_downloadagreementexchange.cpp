// vk-test-labels: integration gui
// The agreement dialog through both "Download" exchanges with the local
// stand-in: a short balance and its top-up, a price changed between the
// exchanges, a grant answered as access, the queued and downloaded groups,
// files removed meanwhile, a folder request twice, and hostile names that
// must stay inside the destination.

#include "appinfo.h"
#include "downloadagreementwindow.h"
#include "downloaderwindow.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "protosuite.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestDownloadAgreementExchange : public QObject, public ProtoSuite
{
    Q_OBJECT

public:
    // Hands the download fixture to ProtoSuite, whose startService in initTestCase starts the
    // local service once for every case that follows.
    TestDownloadAgreementExchange() : ProtoSuite(LocalServiceRunner::downloadFixture()) {}

private:
    // Per-case data folder, assigned to AppInfo::datalocation in init before the window is built.
    std::unique_ptr<QTemporaryDir> _data;
    // Parent of dest() only, so hostileNamesStayInside can check that nothing but "dest" appears
    // at this level.
    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<DownloaderWindow> _window;
    ProbeProto* _p = nullptr;
    // Folder tree of the "friend" login, read once in initTestCase, so files added by a case are
    // missing from it and their ids must come from the service's reply.
    QJsonObject _friendTree;
    // One entry per requestAgreementFinished, in arrival order; cleared in init.
    QList<DownReqFileList> _finished;
    // Counts requestAgreement emissions, that is, exchanges sent to the service by all open
    // dialogs.
    int _sent = 0;

    // The folder every dialog's chooser returns; init creates it anew for each case.
    QString dest() const { return _root->filePath(QStringLiteral("dest")); }

    // Values are percent-encoded before being added, so "points:60" travels as "points%3A60"; the
    // reply's JSON object is returned, empty if the reply holds no object.
    QJsonObject post(const QString& path, const QList<QPair<QString, QString>>& items)
    {
        QUrlQuery q;
        for (const auto& kv : items)
            q.addQueryItem(kv.first, QString::fromLatin1(QUrl::toPercentEncoding(kv.second)));
        return _svc.control(path, q).object();
    }

    // Walks the path one segment at a time from the tree's root; an empty path returns the root.
    // If two child folders share a name, the last one wins. A missing segment yields an empty
    // object, every later step stays empty, and so the ids read from it come out 0.
    QJsonObject folderOf(const QString& path)
    {
        QJsonObject folder = _friendTree;
        for (const QString& s : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            QJsonObject next;
            for (const QJsonValue& c : folder.value(QStringLiteral("folders")).toArray())
                if (c.toObject().value(QStringLiteral("name")).toString() == s)
                    next = c.toObject();
            folder = next;
        }
        return folder;
    }

    // "/Shared/paid.bin" splits at the last slash into folder "/Shared" and name "paid.bin". Ids
    // are read as doubles because JSON numbers are doubles. The result is 0 when the folder or the
    // name is not found.
    qint64 fileId(const QString& path)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        for (const QJsonValue& f : folderOf(path.left(slash)).value(QStringLiteral("files")).toArray())
            if (f.toObject().value(QStringLiteral("name")).toString() == path.mid(slash + 1))
                return qint64(f.toObject().value(QStringLiteral("id")).toDouble());
        return 0;
    }

    qint64 folderId(const QString& path)
    {
        // Gives 0 for an unknown path, because a missing "id" converts to 0.
        return qint64(folderOf(path).value(QStringLiteral("id")).toDouble());
    }

    // A dialog for the request URL, wired as the downloader wires it, its
    // first exchange sent; destination: the case's folder.
    DownloadAgreementWindow* request(const QString& url, const QString& silent = QString())
    {
        // The dialog's parent is the downloader window; the silent folder, empty by default, is
        // passed through unchanged.
        auto* dlg = new DownloadAgreementWindow(QUrl(url), _window.get(), silent);
        dlg->setNetModule(_p);
        // Each agreement request goes out through the protocol object, and the record that
        // sendDownloadList returns goes back to that same dialog.
        connect(dlg, &DownloadAgreementWindow::requestAgreement, this,
                [this, dlg](const DownReqFileList& list) {
                    ++_sent;
                    dlg->setRequestRecord(_p->sendDownloadList(list));
                });
        // Every dialog receives every file list the protocol object announces, so matching an
        // answer to its own request is left to the dialog.
        connect(_p, &NetProtoKiv::fileListAvailable, dlg, &DownloadAgreementWindow::fileListAvailable);
        connect(dlg, &DownloadAgreementWindow::requestAgreementFinished, this,
                [this](const DownReqFileList& list) { _finished << list; });
        // The chooser is static, so replacing it opens no folder dialog; cleanup restores the
        // empty chooser.
        DownloadAgreementWindow::setFolderChooser(
            [this](QWidget*, const QString&, const QString&) { return dest(); });
        dlg->openChooseFolder();
        QString path = QUrl(url).path();
        for (const QString& id : path.mid(1).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            dlg->addRequest(NetReqFile::downReqFile(id));
        dlg->addRequestEnd();
        return dlg;
    }

    // The single-file request URL used by most cases.
    static QString idUrl(qint64 id) { return QStringLiteral("vantor://files/%1").arg(id); }

    // Sets the demo account's transfer balance and points, with "extra" at zero; init restores
    // 1048576 and 500 before each case.
    void setDemoBalance(qint64 transfer, qint64 points)
    {
        post(QStringLiteral("account"), {{"login", "demo"},
                                         {"transfer", QString::number(transfer)},
                                         {"extra", QStringLiteral("0")},
                                         {"points", QString::number(points)}});
    }

private slots:
    void initTestCase()
    {
        // Registered before any signal or queued call carries NetReqFile lists.
        NetReqFile::registerMetaType();
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("friend"));
        _friendTree = _svc.control(QStringLiteral("tree"), q, false).object();
        // Guards every later lookup: if the tree was not read, each fileId would return 0 and the
        // cases would request nothing.
        QVERIFY(fileId(QStringLiteral("/Shared/paid.bin")) > 0);
    }

    void init()
    {
        setUpCase();
        _data.reset(new QTemporaryDir);
        _root.reset(new QTemporaryDir);
        QVERIFY(QDir().mkpath(dest()));
        // Set before the window is created, so its stored files land in this case's folder.
        AppInfo::datalocation = _data->path();
        _p = loggedIn(Ready::Session);
        QVERIFY(_p);
        _window.reset(new DownloaderWindow(QStringLiteral("downloader"), nullptr));
        _window->setNetProtoKiv(_p);
        _window->loggedChanged(true);
        _finished.clear();
        _sent = 0;
        // The service persists across cases, so a grant made in one case, such as in
        // accessInPlaceOfTransferPasses, must not carry into the next.
        _svc.control(QStringLiteral("grants/clear"));
        setDemoBalance(1048576, 500);
    }

    void cleanup()
    {
        DownloadAgreementWindow::setFolderChooser({});
        // QPointer turns null for any dialog already destroyed, and deleting null does nothing.
        // The dialogs go before the window, their parent.
        QList<QPointer<DownloadAgreementWindow>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<DownloadAgreementWindow*>(w))
                open << dlg;
        qDeleteAll(open);
        // The window is dropped before tearDownCase, while the protocol object it was given still
        // exists.
        _window.reset();
        tearDownCase();
    }

    void shortBalanceRetryThenTopUp()
    {
        // No transfer balance, with points left as they were, so the paid file cannot be covered.
        setDemoBalance(0, 500);
        QPointer<DownloadAgreementWindow> dlg = request(idUrl(fileId(QStringLiteral("/Shared/paid.bin"))));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
        // The first answer offers "&Retry" and shows how much transfer is missing.
        QTRY_COMPARE(dlg->okButton()->text(), QStringLiteral("&Retry"));
        QVERIFY(dlg->transferAmountNeeded()->isVisibleTo(dlg));
        // Agreed, but the balance does not cover it: asked again.
        dlg->okButton()->click();
        // The click hides the dialog at once; the second exchange comes back still short and shows
        // the dialog again, which makes two exchanges and no finish.
        QVERIFY(!dlg->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
        QCOMPARE(_sent, 2);
        QVERIFY(_finished.isEmpty());
        // Topping up before the third click lets that exchange finish with a direct URL and the
        // chooser's folder.
        setDemoBalance(1048576, 500);
        dlg->okButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(_finished.size(), 1, 30000);
        const NetReqFile item = _finished.first().first();
        QVERIFY(!item.directUrl().isEmpty());
        QCOMPARE(item.localFolderName(), dest());
        QCOMPARE(item.localFileName(), QStringLiteral("paid.bin"));
        // After finishing, the dialog deletes itself, so the QPointer becomes null.
        QTRY_VERIFY(!dlg);
    }

    void priceChangedBetweenExchanges()
    {
        const qint64 id = fileId(QStringLiteral("/Shared/bonus.bin"));
        QPointer<DownloadAgreementWindow> dlg = request(idUrl(id));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
        // The first exchange quotes 40 points.
        QCOMPARE(dlg->selectedPointsCost(NetRequester::points), qint64(40));
        // The service's price changes between the first and second exchanges, so the second answer
        // differs from what was agreed and the dialog returns instead of finishing.
        post(QStringLiteral("file"), {{"op", "price"}, {"id", QString::number(id)}, {"price", "points:60"}});
        dlg->okButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
        QVERIFY(_finished.isEmpty());
        QCOMPARE(dlg->selectedPointsCost(NetRequester::points), qint64(60));
        QTRY_COMPARE(dlg->pointsAmountNeeded()->text(), QStringLiteral("60"));
        dlg->okButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(_finished.size(), 1, 30000);
        // Restores the service's price, which outlives this case.
        post(QStringLiteral("file"), {{"op", "price"}, {"id", QString::number(id)}, {"price", "points:40"}});
    }

    void accessInPlaceOfTransferPasses()
    {
        const qint64 id = fileId(QStringLiteral("/Shared/paid.bin"));
        // Two requests of the same file; each dialog takes only its own answers.
        QPointer<DownloadAgreementWindow> a = request(idUrl(id));
        // The trailing ':' is dropped by the split in request(), so both dialogs ask for the same
        // single id.
        QPointer<DownloadAgreementWindow> b = request(idUrl(id) + QStringLiteral(":"));
        QTRY_VERIFY_WITH_TIMEOUT(a->isVisible() && b->isVisible(), 30000);
        a->okButton()->click();
        // a's agreement goes through first and grants access to the file.
        QTRY_COMPARE_WITH_TIMEOUT(_finished.size(), 1, 30000);
        QVERIFY(b && !b->requestList().isEmpty());
        // b still holds its transfer answer, received before the grant.
        QCOMPARE(b->requestList().first().type(), NetRequester::transfer);
        // Granted meanwhile: the service answers access, which confirms.
        b->okButton()->click();
        // b's second exchange is answered as access, which completes it like a paid transfer.
        QTRY_COMPARE_WITH_TIMEOUT(_finished.size(), 2, 30000);
        QCOMPARE(_finished.last().first().fileLinkId(), id);
        QVERIFY(!_finished.last().first().directUrl().isEmpty());
    }

    void queuedGroup()
    {
        const qint64 id = fileId(QStringLiteral("/Shared/free.bin"));
        // Entered as Paused under the same file id and local path, so the request counts it in the
        // queued group.
        NetReqFile queued = NetReqFile::downReqFile(id);
        queued.setFileLinkId(id);
        queued.setFileName(QStringLiteral("free.bin"));
        queued.setLocalFolderName(dest());
        queued.setLocalFileName(QStringLiteral("free.bin"));
        _window->netReqFileTreeView()->append(queued, NetReqFile::Paused);
        QPointer<DownloadAgreementWindow> dlg = request(idUrl(id));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
        QCOMPARE(dlg->totalCount(NetRequester::queued), 1);
        // With the only file already queued there is nothing to agree to: the OK button, the
        // destination and the group's check box are all disabled.
        QTRY_VERIFY(!dlg->okButton()->isEnabled());
        QVERIFY(!dlg->destinationFrame()->isEnabled());
        QCOMPARE(dlg->groupCheckBoxes().first()->isEnabled(), false);
    }

    void downloadedGroup()
    {
        const qint64 id = fileId(QStringLiteral("/Shared/free.bin"));
        NetReqFile done = NetReqFile::downReqFile(id);
        done.setFileLinkId(id);
        done.setFileName(QStringLiteral("free.bin"));
        done.setLocalFolderName(dest());
        done.setLocalFileName(QStringLiteral("free.bin"));
        // An empty file at the local path plus a Transmited entry puts the request in the hdd
        // group.
        QFile f(dest() + QStringLiteral("/free.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        _window->netReqFileTreeView()->append(done, NetReqFile::Transmited);
        QPointer<DownloadAgreementWindow> dlg = request(idUrl(id));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
        QCOMPARE(dlg->totalCount(NetRequester::hdd), 1);
        QTRY_COMPARE(dlg->okButton()->text(), QStringLiteral("Download &again"));
        QStringList texts;
        QPushButton* def = nullptr;
        // Collects every button's text and notes which push button is the default.
        for (QAbstractButton* b : dlg->buttonBox()->buttons()) {
            texts << b->text();
            if (auto* p = qobject_cast<QPushButton*>(b))
                if (p->isDefault())
                    def = p;
        }
        QVERIFY(texts.contains(QStringLiteral("&Open")));
        QVERIFY(def && def->text() == QStringLiteral("Open &folder"));
        // A second refresh adds no second pair.
        dlg->updateUI();
        // Calling updateUI again must keep the button count unchanged.
        QCOMPARE(dlg->buttonBox()->buttons().size(), texts.size());
    }

    void removedFileIsUnknown()
    {
        // The new file's id comes from the reply, because _friendTree was read before it existed.
        const QJsonObject added =
            post(QStringLiteral("file"), {{"login", "friend"},
                                          {"folder", QString::number(folderId("/Shared"))},
                                          {"name", "gone.bin"},
                                          {"size", "10"}});
        const qint64 gone = qint64(added.value(QStringLiteral("id")).toDouble());
        QVERIFY(gone > 0);
        // Deleted on the service before the request, so that id is answered as unknown, next to
        // one free file.
        post(QStringLiteral("file"), {{"op", "delete"}, {"id", QString::number(gone)}});
        const qint64 free = fileId(QStringLiteral("/Shared/free.bin"));
        QPointer<DownloadAgreementWindow> dlg =
            request(QStringLiteral("vantor://files/%1:%2").arg(gone).arg(free));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
        QCOMPARE(dlg->totalCount(NetRequester::unknown), 1);
        QCOMPARE(dlg->totalCount(NetRequester::free), 1);
        QVERIFY(dlg->transferTypeDescription(NetRequester::unknown, 1, 0, true)
                    .startsWith(QLatin1String("File(s) have been removed")));
    }

    void folderRequestTwice()
    {
        // The path "/2/<id>" reaches the dialog as the single id "2/<id>", as traced in request().
        const QString url = QStringLiteral("vantor://files/2/%1").arg(folderId(QStringLiteral("/Twins")));
        for (int round = 0; round < 2; ++round) {
            // Each round checks only its own finished list.
            _finished.clear();
            QPointer<DownloadAgreementWindow> dlg = request(url);
            QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
            QTRY_COMPARE(dlg->folderName(), QStringLiteral("Twins"));
            dlg->okButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(_finished.size(), 1, 30000);
            // The second round's folder gets " (1)" added to the name of the first round's folder.
            const QString sub =
                round == 0 ? QStringLiteral("Twins (Friend)") : QStringLiteral("Twins (Friend) (1)");
            QStringList names;
            const QDir top(dest() + QLatin1Char('/') + sub);
            for (const NetReqFile& item : _finished.first())
                names << top.relativeFilePath(item.localPath());
            names.sort();
            // The folder's tree: same-named files of sibling folders keep
            // their names, each in its own folder.
            QCOMPARE(names, (QStringList{"A/only-a.txt", "A/same.txt", "B/same.txt", "same.txt"}));
        }
    }

    void silentFolderRequest()
    {
        QTemporaryDir silent;
        const QString url = QStringLiteral("vantor://files/2/%1").arg(folderId(QStringLiteral("/Twins")));
        // A non-empty silent folder makes the dialog finish without showing; the chooser's dest()
        // is not used.
        QPointer<DownloadAgreementWindow> dlg = request(url, silent.path());
        QTRY_COMPARE_WITH_TIMEOUT(_finished.size(), 1, 30000);
        // The QPointer may already be null if the dialog deleted itself.
        QVERIFY(!dlg || !dlg->isVisible());
        QCOMPARE(_finished.first().first().localFolderName(),
                 silent.path() + QStringLiteral("/Twins (Friend)"));
    }

    void hostileNamesStayInside()
    {
        const QString url = QStringLiteral("vantor://files/2/%1").arg(folderId(QStringLiteral("/Hostile")));
        QPointer<DownloadAgreementWindow> dlg = request(url);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible(), 30000);
        dlg->okButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(_finished.size(), 1, 30000);
        const DownReqFileList list = _finished.first();
        // The list must hold at least nine entries.
        QVERIFY(list.size() >= 9);
        QSet<QString> paths;
        for (const NetReqFile& item : list) {
            const QString name = item.localFileName();
            QVERIFY2(!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
                         name != QLatin1String(".."),
                     qPrintable(name));
            // The name must be at most 251 bytes in UTF-8.
            QVERIFY2(name.toUtf8().size() <= 251, qPrintable(name));
            QVERIFY(DownloadAgreementWindow::isInside(item.localPath(), dest()));
            QVERIFY(DownloadAgreementWindow::isInside(item.localFolderName(), dest()));
            paths.insert(item.localPath());
        }
        // No two items may share a local path, so none can overwrite another.
        QCOMPARE(paths.size(), list.size());
        // Downloaded: every file lands inside the destination and nothing
        // else is written beside it.
        for (const NetReqFile& item : list)
            _window->netReqFileTreeView()->append(item, NetReqFile::Queued);
        for (const NetReqFile& item : list)
            _window->startTransmission(item, true);
        // The lambda runs on every retry until each item in the list reports Transmited, within 60
        // s.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const NetReqFile& item : list)
                    if (item.state() != NetReqFile::Transmited)
                        return false;
                return true;
            }(),
            60000);
        // Only "dest" may exist under the root, hidden entries included.
        QCOMPARE(QDir(_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"dest"});
        // Counts files under dest, hidden files included; any extra file left next to the
        // downloads makes the count exceed the list.
        QDirIterator it(dest(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            it.next();
            ++files;
        }
        QCOMPARE(files, list.size());
    }
};

QTEST_MAIN(TestDownloadAgreementExchange)
#include "tst_downloadagreementexchange.moc"
