// vk-test-labels: unit gui
// The agreement dialog on hand-made answers: which replies it takes, the
// confirmation test, silent acceptance, the groups and their tallies, the
// refresh of the summary, the details window, the names and folders it
// forms, and the payment variant.

#include "downloadagreementdetailswindow.h"
#include "downloadagreementwindow.h"
#include "ibutton.h"
#include "modalbox.h"
#include "netmodule.h"
#include "protofixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A file of the answer: link id, name, size and "type.cost,..." types.
NetReqFile answerItem(qint64 id, const QString& name, qint64 size, const QString& types,
                      const QString& url = QStringLiteral("http://127.0.0.1:1/f"))
{
    // Each record gets its real id 1000 above its link id, so the two ids never coincide in these
    // tests; folder "Shared" and owner "Friend" are fixed for every item.
    NetReqFile item = NetReqFile::downReqFile(id);
    item.setFileLinkId(id);
    item.setFileRealId(id + 1000);
    item.setFileName(name);
    item.setSize(size);
    item.setType(types);
    item.setFolderName(QStringLiteral("Shared"));
    item.setDrommelName(QStringLiteral("Friend"));
    // A direct address is set only for typed items that are neither transfer nor points. For
    // example, "free" and "own" get the address, while "points.40" and "transfer.50,mixed.50" do
    // not. An empty type string gets none either, which is how copyOf starts from a bare record.
    if (!types.isEmpty() && !types.contains(QLatin1String("transfer")) &&
        !types.contains(QLatin1String("points")))
        item.setDirectUrl(url);
    return item;
}

// A fresh copy of the items (new records), as a second answer would be.
DownReqFileList copyOf(const DownReqFileList& list, bool withUrls)
{
    // Rebuilds each item as a new record from its id, name and size, then copies its types. The
    // result can be fed back through fileListAvailable as the answer to the second exchange.
    DownReqFileList out;
    for (const NetReqFile& item : list) {
        // Empty types keep answerItem from setting any address or type, so the loop below and the
        // address line decide both.
        NetReqFile c = answerItem(item.fileLinkId(), item.fileName(), item.size(), QString());
        // Every type except hdd and queued is carried over with its cost. An item agreed as
        // transfer.100 therefore reads transfer with cost 100 again in the copy.
        for (const NetRequester::TransferTypeItem& t : item.typeList())
            if (t.type != NetRequester::hdd && t.type != NetRequester::queued)
                c.addType(NetRequester::TransferType(t.type), t.cost);
        // Set last, so withUrls alone decides whether the copy carries an address, whatever
        // answerItem did.
        c.setDirectUrl(withUrls ? QStringLiteral("http://127.0.0.1:1/f") : QString());
        out << c;
    }
    return out;
}

} // namespace

// Drives DownloadAgreementWindow directly through its slots, without a network. The dialog's
// outgoing signals are captured in plain lists, so each case can count the exchanges it sent and
// the lists it finished.
class TestDownloadAgreement : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempConf> _conf;
    // Each case's download destination; open() makes the folder chooser return this path.
    std::unique_ptr<QTemporaryDir> _dest;
    // Owned by the test and deleted in cleanup after the dialog; it carries the balance the dialog
    // reads.
    NetModule* _module = nullptr;
    // Guarded pointer: it turns null when the dialog deletes itself, which is what the
    // QTRY_VERIFY(!_dlg) checks wait for.
    QPointer<DownloadAgreementWindow> _dlg;
    // The record of the latest exchange; answers built with it are recognised as the dialog's own.
    NetReplyData _record;
    // One entry per requestAgreement emission, so after the first answer and one OK press the size
    // is 2.
    QList<DownReqFileList> _sent;
    QList<DownReqFileList> _finished;
    // Counts QDialog::rejected emissions of the wired dialog.
    int _rejected = 0;

    // A new-download dialog whose destination is the case's folder; what it
    // sends, finishes and rejects is recorded.
    DownloadAgreementWindow* open(const QString& url = QStringLiteral("vantor://files/1:2"),
                                  const QString& silent = QString())
    {
        // An empty silent argument means a normal dialog; a folder path here is what the silent
        // cases pass.
        _dlg = new DownloadAgreementWindow(QUrl(url), nullptr, silent);
        _dlg->setNetModule(_module);
        // Wired before openChooseFolder and before any answer, so no emission is missed.
        wire(_dlg);
        // The chooser must be installed before openChooseFolder below, which takes the destination
        // from it. The lambda captures this, so cleanup clears it again.
        DownloadAgreementWindow::setFolderChooser(
            [this](QWidget*, const QString&, const QString&) { return _dest->path(); });
        _dlg->openChooseFolder();
        return _dlg;
    }

    // Connects the dialog's three outcome signals to the recording members.
    void wire(DownloadAgreementWindow* dlg)
    {
        // On every request the list is stored and a new record is made, with kiv:test set to the
        // number of requests so far, and handed back through setRequestRecord. The first send gets
        // kiv:test 1 and the second gets 2, so an answer built from _record always belongs to the
        // latest exchange.
        connect(dlg, &DownloadAgreementWindow::requestAgreement, this,
                [this, dlg](const DownReqFileList& list) {
                    _sent << list;
                    _record = NetReplyData();
                    _record.set("kiv:test", _sent.size());
                    dlg->setRequestRecord(_record);
                });
        // A finished list is only stored; the cases inspect its local names, folders and actions.
        connect(dlg, &DownloadAgreementWindow::requestAgreementFinished, this,
                [this](const DownReqFileList& list) { _finished << list; });
        connect(dlg, &QDialog::rejected, this, [this] { ++_rejected; });
    }

    // The first exchange answered with the list.
    void answerFirst(const QList<NetReqFile>& list)
    {
        // addRequestEnd emits the first requestAgreement. The wired handler then fills _record,
        // which is why the answer passed on the next line is taken as the reply to that request.
        _dlg->addRequestEnd();
        _dlg->fileListAvailable(list, _record);
    }

    // transferKb is in kilobytes: 1500 is reported as 1 MB in shortBalanceAndRestore.
    // transferExtra is zeroed so only transferValue counts.
    void setBalance(qint64 transferKb, qint64 points)
    {
        _module->setProperty("transferValue", transferKb);
        _module->setProperty("transferExtra", qint64(0));
        _module->setProperty("points", points);
    }

private slots:
    // Runs once before all cases, so NetReqFile values can pass through Qt's meta-type system in
    // signals and spies.
    void initTestCase() { NetReqFile::registerMetaType(); }

    // Each case starts from a fresh configuration, destination, module and empty recordings.
    void init()
    {
        _conf.reset(new TempConf());
        _dest.reset(new QTemporaryDir);
        _module = new NetModule(this);
        // A large default balance, so no case is short of transfer or points unless it sets its
        // own.
        setBalance(1000000, 1000);
        _sent.clear();
        _finished.clear();
        _rejected = 0;
        _record = NetReplyData();
    }

    // The folder chooser is static, so it is reset here and cannot reach the next case.
    void cleanup()
    {
        DownloadAgreementWindow::setFolderChooser({});
        // Deleting through the QPointer does nothing if the dialog already deleted itself. It goes
        // before the module it was given.
        delete _dlg;
        delete _module;
        _conf.reset();
    }

    // --- which replies belong to the dialog

    void repliesOfOthersAreIgnored()
    {
        // An id-less record from another source (kiv:test 99) is ignored. The dialog stays hidden
        // and keeps no items.
        open();
        // Sends the first request, so _record now holds kiv:test 1.
        _dlg->addRequestEnd();
        NetReplyData other;
        other.set("kiv:test", 99);
        _dlg->fileListAvailable(
            QList<NetReqFile>{answerItem(1, QStringLiteral("a.bin"), 10, QStringLiteral("free"))}, other);
        QVERIFY(!_dlg->isVisible());
        QCOMPARE(_dlg->requestList().size(), 0);
        // Two records that both lack an id are still different requests.
        QVERIFY(other.getString("kiv:downloadRequestId").isEmpty());
        // The id is the second check: a reply record of its own with our id.
        _record.set("kiv:downloadRequestId", QStringLiteral("42"));
        // Once our record carries a download request id, a reply record holding only that same id,
        // without kiv:test, is accepted. The dialog then shows itself, possibly a moment later,
        // hence QTRY.
        _dlg->setRequestRecord(_record);
        NetReplyData sequenced;
        sequenced.set("kiv:downloadRequestId", QStringLiteral("42"));
        _dlg->fileListAvailable(
            QList<NetReqFile>{answerItem(1, QStringLiteral("a.bin"), 10, QStringLiteral("free"))}, sequenced);
        QTRY_VERIFY(_dlg && _dlg->isVisible());
    }

    // With no addRequestEnd no record was set, so even an empty reply record is not taken as the
    // dialog's own.
    void dialogWithoutRequestTakesNothing()
    {
        open();
        _dlg->fileListAvailable(
            QList<NetReqFile>{answerItem(1, QStringLiteral("a.bin"), 10, QStringLiteral("free"))},
            NetReplyData());
        QVERIFY(!_dlg->isVisible());
    }

    // --- the confirmation test

    void confirmation_data()
    {
        // Each row gives the types of the first answer and of the confirming answer, whether the
        // confirmation carries an address, and whether it finishes.
        QTest::addColumn<QString>("agreed");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<bool>("withUrl");
        QTest::addColumn<bool>("passes");
        // Per these rows, "access" is taken in place of agreed transfer or points. A changed cost,
        // a different type or a missing address each fails the confirmation.
        QTest::newRow("same") << "transfer.100"
                              << "transfer.100" << true << true;
        QTest::newRow("no url") << "transfer.100"
                                << "transfer.100" << false << false;
        QTest::newRow("cost changed") << "transfer.100"
                                      << "transfer.200" << true << false;
        QTest::newRow("access for transfer") << "transfer.100"
                                             << "access" << true << true;
        QTest::newRow("access for points") << "points.40"
                                           << "access" << true << true;
        QTest::newRow("other type") << "transfer.100"
                                    << "points.40" << true << false;
        QTest::newRow("mixed agreed") << "transfer.50,mixed.50"
                                      << "transfer.50,mixed.50" << true << true;
    }
    void confirmation()
    {
        QFETCH(QString, agreed);
        QFETCH(QString, answered);
        QFETCH(bool, withUrl);
        QFETCH(bool, passes);
        open();
        // All agreed types here include transfer or points, so answerItem sets no address and this
        // first answer needs agreement.
        answerFirst({answerItem(7, QStringLiteral("p.bin"), 102400, agreed)});
        QTRY_VERIFY(_dlg->isVisible());
        // OK sends the second exchange, and the handler moves _record to kiv:test 2.
        _dlg->okButton()->click();
        QCOMPARE(_sent.size(), 2);
        QList<NetReqFile> second{answerItem(7, QStringLiteral("p.bin"), 102400, answered)};
        // The address is decided by the row, overriding what answerItem set for "access".
        second.first().setDirectUrl(withUrl ? QStringLiteral("http://127.0.0.1:1/f") : QString());
        _dlg->fileListAvailable(second, _record);
        // A passing confirmation finishes once and the dialog deletes itself. A failing one
        // finishes nothing and shows the dialog again.
        QCOMPARE(_finished.size(), passes ? 1 : 0);
        if (!passes)
            QTRY_VERIFY(_dlg && _dlg->isVisible());
        else
            QTRY_VERIFY(!_dlg);
    }

    // --- silent acceptance

    void silentAcceptance_data()
    {
        // show-value chooses the silent rule, show-extensions lists the extensions for rule 1, and
        // show-size is the size bound in MB for rule 2.
        QTest::addColumn<int>("showValue");
        QTest::addColumn<QString>("extensions");
        QTest::addColumn<int>("showSize");
        QTest::addColumn<bool>("silentPath");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("types");
        QTest::addColumn<bool>("silent");
        const QStringList two{QStringLiteral("a.mp3"), QStringLiteral("b.jpg")};
        const QStringList one{QStringLiteral("a.mp3")};
        const QList<qint64> small{10, 20};
        // As the rows show: rule 0 is silent only with a silent folder and free files; rule 1
        // needs every file's extension in the list, compared case-sensitively; rule 2 needs every
        // file within the size bound; rule 3 is never silent. A paid type breaks silence in every
        // row that has one.
        QTest::newRow("show 0") << 0 << "" << 1 << false << two << small << "free" << false;
        QTest::newRow("show 0, silent folder") << 0 << "" << 1 << true << two << small << "free" << true;
        QTest::newRow("silent folder, paid") << 0 << "" << 1 << true << two << small << "transfer.1" << false;
        QTest::newRow("show 1, case differs")
            << 1 << "mp3, JPG" << 1 << false << two << small << "free" << false;
        QTest::newRow("show 1, listed") << 1 << "mp3, JPG" << 1 << false << one << small << "free" << true;
        QTest::newRow("show 1, paid") << 1 << "mp3,jpg" << 1 << false << two << small << "points.3" << false;
        // 1048576 bytes is exactly 1 MB with show-size 1, so a file at the bound still qualifies,
        // while 1048577 does not.
        QTest::newRow("show 2, at bound")
            << 2 << "" << 1 << false << one << QList<qint64>{1048576} << "own" << true;
        QTest::newRow("show 2, one byte over")
            << 2 << "" << 1 << false << one << QList<qint64>{1048577} << "own" << false;
        QTest::newRow("show 2, larger bound")
            << 2 << "" << 3 << false << one << QList<qint64>{3 * 1048576} << "own" << true;
        QTest::newRow("show 3") << 3 << "" << 1 << false << one << small << "free" << false;
    }
    void silentAcceptance()
    {
        QFETCH(int, showValue);
        QFETCH(QString, extensions);
        QFETCH(int, showSize);
        QFETCH(bool, silentPath);
        QFETCH(QStringList, names);
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, types);
        QFETCH(bool, silent);
        // Written before open() so they are in place when the first answer arrives.
        _conf->set(QStringLiteral("downloader/show-value"), showValue);
        _conf->set(QStringLiteral("downloader/show-extensions"), extensions);
        _conf->set(QStringLiteral("downloader/show-size"), showSize);
        QTemporaryDir silentDir;
        open(QStringLiteral("vantor://files/1:2"), silentPath ? silentDir.path() : QString());
        QList<NetReqFile> list;
        for (int i = 0; i < names.size(); ++i)
            list << answerItem(i + 1, names.at(i), sizes.value(i, 10), types);
        // Free answers already carry their addresses: drop them so that the
        // first answer is not a confirmation at once.
        for (NetReqFile& item : list)
            item.setDirectUrl(QString());
        answerFirst(list);
        // Whether the dialog chose to accept without showing itself.
        QCOMPARE(_dlg->acceptSilently(), silent);
        if (silent) {
            // OK ran at once on the hidden dialog: the second exchange went out.
            QCOMPARE(_sent.size(), 2);
            QVERIFY(!_dlg->isVisible());
            // The copy with addresses confirms the second exchange, which finishes the request.
            _dlg->fileListAvailable(copyOf(_sent.last(), true), _record);
            QCOMPARE(_finished.size(), 1);
            // A silent folder overrides the chosen destination; otherwise the files go to the
            // folder from open().
            const QString folder = silentPath ? silentDir.path() : _dest->path();
            for (const NetReqFile& item : _finished.first())
                QCOMPARE(item.localFolderName(), QDir::cleanPath(folder));
        } else {
            QCOMPARE(_sent.size(), 1);
            QTRY_VERIFY(_dlg->isVisible());
        }
    }

    void silentEmptyAnswerIsRejected()
    {
        // Nothing to agree and nothing to show: the owner must hear of it,
        // or the request stays open forever.
        _conf->set(QStringLiteral("downloader/show-value"), 1);
        // Rule 1 with no files would be silent, yet there is nothing to agree.
        open();
        answerFirst({});
        // Exactly one rejection, no second exchange, and the dialog deletes itself.
        QCOMPARE(_rejected, 1);
        QCOMPARE(_sent.size(), 1);
        QTRY_VERIFY(!_dlg);
    }

    // Per this case, a first answer that already confirms finishes without a second exchange.
    void firstConfirmingAnswerIsFinishedAtOnce()
    {
        open();
        // Registers the same file up front. Its free type gives it an address in the answer too,
        // so the very first answer counts as a confirmation.
        _dlg->addRequest(answerItem(1, QStringLiteral("a.bin"), 10, QStringLiteral("free")));
        answerFirst({answerItem(1, QStringLiteral("a.bin"), 10, QStringLiteral("free"))});
        QCOMPARE(_finished.size(), 1);
        QTRY_VERIFY(!_dlg);
    }

    // --- the groups, tallies and refresh

    void oneFileForm()
    {
        open();
        // The name contains markup characters on purpose.
        answerFirst({answerItem(1, QStringLiteral("<i>x.bin"), 10, QStringLiteral("free"))});
        QTRY_VERIFY(_dlg->isVisible());
        // Service names are text, not markup.
        QCOMPARE(_dlg->filesCount()->text(), QStringLiteral("<b>&lt;i&gt;x.bin</b>"));
        // A single group is shown without its check box, and its description does not speak of a
        // file list.
        QCOMPARE(_dlg->groupCount(), 1);
        QVERIFY(_dlg->groupCheckBoxes().first()->isHidden());
        QVERIFY(!_dlg->listFrame()
                     ->findChild<QLabel*>(QStringLiteral("groupDescription"))
                     ->text()
                     .contains(QLatin1String("file list")));
    }

    void folderHeaderIsEscaped()
    {
        // The folder form of the request URL, which makes the header name the folder.
        open(QStringLiteral("vantor://files/2/1005"));
        QList<NetReqFile> list{answerItem(1, QStringLiteral("a"), 10, QStringLiteral("free")),
                               answerItem(2, QStringLiteral("b"), 10, QStringLiteral("free"))};
        for (NetReqFile& item : list)
            item.setFolderName(QStringLiteral("<u>Bold"));
        answerFirst(list);
        QTRY_VERIFY(_dlg->isVisible());
        QVERIFY(_dlg->filesCount()->text().contains(QLatin1String("Folder <b>&lt;u&gt;Bold</b>")));
        // Only the displayed header is escaped; folderName returns the raw text.
        QCOMPARE(_dlg->folderName(), QStringLiteral("<u>Bold"));
    }

    void noFiles()
    {
        open();
        // An empty first answer, without silent rules, shows the dialog with nothing to accept.
        answerFirst({});
        QTRY_VERIFY(_dlg->isVisible());
        QCOMPARE(_dlg->filesCount()->text(), QStringLiteral("No files!"));
        QVERIFY(!_dlg->okButton()->isEnabled());
        QVERIFY(_dlg->destinationFrame()->isHidden());
        QVERIFY(_dlg->selectedFilesSize()->isHidden());
    }

    void mixedTypeIsCounted()
    {
        open();
        // m.bin carries both transfer and mixed entries; t.bin is plain transfer.
        answerFirst({answerItem(1, QStringLiteral("m.bin"), 51200, QStringLiteral("transfer.50,mixed.50")),
                     answerItem(2, QStringLiteral("t.bin"), 1024, QStringLiteral("transfer.1"))});
        QTRY_VERIFY(_dlg->isVisible());
        // m.bin is counted in the mixed slot with cost 50. The transfer total of 51 adds m.bin's
        // 50 and t.bin's 1.
        QCOMPARE(_dlg->totalCount(NetRequester::mixed), 1);
        QCOMPARE(_dlg->selectedTransferCost(NetRequester::mixed), qint64(50));
        qint64 transfer = 0, points = 0;
        _dlg->currentTotalCosts(transfer, points);
        QCOMPARE(transfer, qint64(51));
        // Two types, so two groups: mixed and transfer.
        QCOMPARE(_dlg->fileTypeCount(), 2);
        QCOMPARE(_dlg->groupCount(), 2);
        // Out-of-range slots read as nothing instead of past the end.
        QCOMPARE(_dlg->totalCount(11), 0);
        QCOMPARE(_dlg->totalCount(-1), 0);
    }

    void shortBalanceAndRestore()
    {
        // 1500 KB of transfer and no points, against two files costing 1024 KB each, so 2048 KB is
        // needed.
        setBalance(1500, 0);
        open();
        answerFirst({answerItem(1, QStringLiteral("a.bin"), 1024, QStringLiteral("transfer.1024")),
                     answerItem(2, QStringLiteral("b.bin"), 1024, QStringLiteral("transfer.1024"))});
        QTRY_VERIFY(_dlg->isVisible());
        // Short of balance, OK becomes Retry, the needed amount turns red and its button is shown.
        QCOMPARE(_dlg->okButton()->text(), QStringLiteral("&Retry"));
        QVERIFY(_dlg->transferAmountNeededButton()->isVisibleTo(_dlg));
        QCOMPARE(_dlg->transferAmountNeeded()->palette().color(QPalette::Active, QPalette::WindowText),
                 QColor(255, 0, 0));
        QCOMPARE(_dlg->transferAmountNeeded()->toolTip(),
                 QStringLiteral("Currently you have 1 MB of transfer. This download will consume 2 MB."));
        // With a count argument of 2 the description names the charge, and 1536 KB reads as 1.5
        // MB. With 1 it does not mention a charge.
        const QString description = _dlg->transferTypeDescription(NetRequester::transfer, 2, 1536, true);
        QVERIFY(description.contains(QLatin1String("Your transfer will be charged 1.5 MB.")));
        QVERIFY(!_dlg->transferTypeDescription(NetRequester::transfer, 1, 1536, true)
                     .contains(QLatin1String("charged")));
        // The balance was topped up meanwhile: the next refresh says so.
        setBalance(4096, 0);
        // The refresh is called here rather than waiting for the dialog to notice the new property
        // values.
        _dlg->updateUI();
        QVERIFY(_dlg->okButton()->text() != QStringLiteral("&Retry"));
        QVERIFY(_dlg->transferAmountNeeded()->palette().color(QPalette::Active, QPalette::WindowText) !=
                QColor(255, 0, 0));
        QVERIFY(!_dlg->transferAmountNeededButton()->isVisibleTo(_dlg));
        // Deselecting the group hides the transfer row.
        _dlg->toggleFileGroupDetails();
        _dlg->groupCheckBoxes().first()->click();
        QVERIFY(!_dlg->transferAmountNeeded()->isVisibleTo(_dlg));
        QVERIFY(!_dlg->okButton()->isEnabled());
    }

    void groupCheckCycle()
    {
        open();
        // Two free files (100 and 200 bytes) and one own file (300 bytes), giving two groups.
        answerFirst({answerItem(1, QStringLiteral("a.bin"), 100, QStringLiteral("free")),
                     answerItem(2, QStringLiteral("b.bin"), 200, QStringLiteral("free")),
                     answerItem(3, QStringLiteral("c.bin"), 300, QStringLiteral("own"))});
        QTRY_VERIFY(_dlg->isVisible());
        // Without this the group list and its check boxes stay hidden.
        _dlg->toggleFileGroupDetails();
        QVERIFY(_dlg->scrollArea()->isVisibleTo(_dlg));
        // Index 1 is the free group, as its fileReqType property confirms, so index 0 is the own
        // group.
        QCheckBox* free = _dlg->groupCheckBoxes().at(1);
        QCOMPARE(free->property("fileReqType").toInt(), int(NetRequester::free));
        // Deselecting free leaves only c.bin selected: 300 bytes. Clicking again restores both
        // free files.
        free->click();
        QCOMPARE(_dlg->selectedCount(NetRequester::free), 0);
        QCOMPARE(_dlg->currentTotalFileSize(), qint64(300));
        free->click();
        QCOMPARE(_dlg->selectedCount(NetRequester::free), 2);
        // Pressing OK leaves out the deselected group.
        _dlg->groupCheckBoxes().at(0)->click();
        _dlg->okButton()->click();
        QCOMPARE(_sent.size(), 2);
        QCOMPARE(_sent.last().size(), 2);
    }

    // --- the details window

    void detailsWindowDrivesTotals()
    {
        open();
        // Three points files costing 10, 20 and 30, 60 in all.
        answerFirst({answerItem(1, QStringLiteral("a.bin"), 1024, QStringLiteral("points.10")),
                     answerItem(2, QStringLiteral("b.bin"), 2048, QStringLiteral("points.20")),
                     answerItem(3, QStringLiteral("c.bin"), 4096, QStringLiteral("points.30"))});
        QTRY_VERIFY(_dlg->isVisible());
        QStringList headers;
        int afterOne = -1;
        Qt::CheckState selectAll = Qt::Checked;
        qint64 pointsAfter = -1;
        QList<NetReqFile> heldAnswer{answerItem(9, QStringLiteral("z.bin"), 1, QStringLiteral("free"))};
        int recordsWhileOpen = -1;
        // The callback drives the details window that detailsLinkActivated opens, and the box is
        // then answered with AcceptRole. Results are saved in the captured locals and checked
        // after it returns.
        ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
            auto* details = qobject_cast<DownloadAgreementDetailsWindow*>(box);
            QVERIFY(details);
            QTreeWidget* tree = details->treeWidget();
            for (int c = 0; c < tree->columnCount(); ++c)
                headers << tree->headerItem()->text(c);
            // Unchecking row 0 (c.bin) updates the dialog's tally at once: 3 selected becomes 2.
            tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            afterOne = _dlg->selectedCount(NetRequester::points);
            selectAll = details->selectAllCheckBox()->checkState();
            // Selecting row 1 (b.bin) and unchecking the selection leaves only a.bin checked.
            // Points fall from 60 to 60 − 30 − 20 = 10.
            tree->topLevelItem(1)->setSelected(true);
            details->uncheckSelected();
            qint64 transfer = 0;
            _dlg->currentTotalCosts(transfer, pointsAfter);
            // An answer now waits until the window closes.
            _dlg->fileListAvailable(heldAnswer, _record);
            recordsWhileOpen = _dlg->totalCount(NetRequester::points);
        });
        // Opens the details window for the points group; the callback above runs inside this call.
        _dlg->detailsLinkActivated(QStringLiteral("points"));
        QCOMPARE(headers, (QStringList{"File name", "Cost", "Size"}));
        QCOMPARE(afterOne, 2);
        QCOMPARE(selectAll, Qt::PartiallyChecked);
        QCOMPARE(recordsWhileOpen, 3);
        // Rows are the records most recently grouped first: c, b, a.
        QCOMPARE(pointsAfter, qint64(10));
        // Closed: the held answer is taken.
        QCOMPARE(_dlg->totalCount(NetRequester::points), 0);
        QCOMPARE(_dlg->totalCount(NetRequester::free), 1);
    }

    void detailsColumns_data()
    {
        // The columns depend on the type: transfer shows cost, free shows size, and points shows
        // both.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("headers");
        QTest::newRow("transfer") << "transfer.2" << QStringList{"File name", "Cost"};
        QTest::newRow("points") << "points.2" << QStringList{"File name", "Cost", "Size"};
        QTest::newRow("free") << "free" << QStringList{"File name", "Size"};
    }
    void detailsColumns()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, headers);
        open();
        answerFirst({answerItem(1, QStringLiteral("a.bin"), 1024, type),
                     answerItem(2, QStringLiteral("b.bin"), 2048, type)});
        const NetRequester::TransferType t = _dlg->requestList().first().type();
        // Built directly on the dialog for the group's type, without going through the details
        // link.
        DownloadAgreementDetailsWindow details(_dlg, t);
        QStringList shown;
        for (int c = 0; c < details.treeWidget()->columnCount(); ++c)
            shown << details.treeWidget()->headerItem()->text(c);
        QCOMPARE(shown, headers);
        // Select-all: partial → all checked → all unchecked → toggles.
        details.treeWidget()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(details.selectAllCheckBox()->checkState(), Qt::PartiallyChecked);
        // From the partial state the first click checks every row; the next unchecks them all.
        details.selectAllCheckBox()->click();
        QCOMPARE(details.treeWidget()->topLevelItem(0)->checkState(0), Qt::Checked);
        details.selectAllCheckBox()->click();
        QCOMPARE(details.treeWidget()->topLevelItem(1)->checkState(0), Qt::Unchecked);
        details.selectAllCheckBox()->click();
        QCOMPARE(details.selectAllCheckBox()->checkState(), Qt::Checked);
    }

    // --- OK, the existing-file box and finishing

    void existingFilePolicy_data()
    {
        // option is the object name of the radio button to pick in the box; names are the expected
        // local names.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("skip") << "skip" << QStringList{"new.bin"};
        QTest::newRow("overwrite") << "overwrite" << QStringList{"new.bin", "old.bin"};
        // Keeping both files renames the new copy of old.bin to "old (1).bin".
        QTest::newRow("different name") << "differentName" << QStringList{"new.bin", "old (1).bin"};
    }
    void existingFilePolicy()
    {
        QFETCH(QString, option);
        QFETCH(QStringList, names);
        open();
        // A file already at the destination with the same name as the first answered file.
        QFile old(_dest->filePath(QStringLiteral("old.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("mine");
        old.close();
        answerFirst({answerItem(1, QStringLiteral("old.bin"), 10, QStringLiteral("free")),
                     answerItem(2, QStringLiteral("new.bin"), 10, QStringLiteral("free"))});
        QTRY_VERIFY(_dlg->isVisible());
        QString boxName;
        bool inFront = false, canCancel = false;
        // Records the box's name, checks that it is centred over the dialog and is the active
        // modal widget, checks that it has a Cancel button, and picks the row's option.
        ModalBox::answer(QDialogButtonBox::AcceptRole, [&](QDialog* box) {
            boxName = box->objectName();
            // Over the middle of the dialog it asks for, never under it.
            inFront = box->frameGeometry().center() == _dlg->frameGeometry().center() &&
                      QApplication::activeModalWidget() == box;
            canCancel = ModalBox::findButton(box, QDialogButtonBox::RejectRole) != nullptr;
            box->findChild<QRadioButton*>(option)->setChecked(true);
        });
        // OK raises the existing-file box before any second exchange goes out.
        _dlg->okButton()->click();
        QCOMPARE(boxName, QStringLiteral("existingFilePolicy"));
        QVERIFY(inFront);
        QVERIFY(canCancel);
        QCOMPARE(_sent.size(), 2);
        _dlg->fileListAvailable(copyOf(_sent.last(), true), _record);
        QCOMPARE(_finished.size(), 1);
        QStringList local;
        for (const NetReqFile& item : _finished.first())
            local << item.localFileName();
        local.sort();
        names.sort();
        QCOMPARE(local, names);
        for (const NetReqFile& item : _finished.first()) {
            // Every file is queued. Only overwriting gives a file a temporary name to download
            // into.
            QCOMPARE(item.action(), NetRequester::Queue);
            QCOMPARE(item.userData("tempFileName").isValid(), option == QLatin1String("overwrite"));
        }
    }

    void refusingTheBoxKeepsTheDialog()
    {
        open();
        QFile old(_dest->filePath(QStringLiteral("old.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        answerFirst({answerItem(1, QStringLiteral("old.bin"), 10, QStringLiteral("free"))});
        QTRY_VERIFY(_dlg->isVisible());
        // Closing the box in any way but OK.
        auto* timer = new QTimer(this);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [timer] {
            if (QDialog* box = ModalBox::active()) {
                timer->stop();
                // Stopped first and deleted later, since this slot runs inside the timer's own
                // timeout signal.
                timer->deleteLater();
                box->reject();
            }
        });
        timer->start();
        _dlg->okButton()->click();
        // A refused box sends nothing and leaves the dialog open with its list intact.
        QCOMPARE(_sent.size(), 1);
        QVERIFY(_dlg->isVisible());
        QCOMPARE(_dlg->requestList().size(), 1);
        // Its Cancel button does the same.
        ModalBox::answer(QDialogButtonBox::RejectRole);
        _dlg->okButton()->click();
        QCOMPARE(_sent.size(), 1);
        QVERIFY(_dlg->isVisible());
        QCOMPARE(_dlg->requestList().size(), 1);
    }

    void silentNeverOverwrites()
    {
        QTemporaryDir silentDir;
        // The silent folder already holds a.bin.
        QFile old(silentDir.filePath(QStringLiteral("a.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("mine");
        old.close();
        open(QStringLiteral("vantor://files/1"), silentDir.path());
        NetReqFile item = answerItem(1, QStringLiteral("a.bin"), 10, QStringLiteral("free"));
        // Without the address, the first answer is not a confirmation, so the silent path has to
        // agree and send a second exchange.
        item.setDirectUrl(QString());
        answerFirst({item});
        QCOMPARE(_sent.size(), 2);
        _dlg->fileListAvailable(copyOf(_sent.last(), true), _record);
        QCOMPARE(_finished.size(), 1);
        const NetReqFile done = _finished.first().first();
        QCOMPARE(done.localFolderName(), QDir::cleanPath(silentDir.path()));
        // Silent acceptance renames rather than overwrites, and no temporary name is set.
        QCOMPARE(done.localFileName(), QStringLiteral("a (1).bin"));
        QVERIFY(!done.userData("tempFileName").isValid());
    }

    void sameNamesInOneRequest()
    {
        open(QStringLiteral("vantor://files/1:2:3"));
        // Two identical names and one empty name in one answer.
        answerFirst({answerItem(1, QStringLiteral("same.txt"), 10, QStringLiteral("free")),
                     answerItem(2, QStringLiteral("same.txt"), 10, QStringLiteral("free")),
                     answerItem(3, QString(), 10, QStringLiteral("free"))});
        QTRY_VERIFY(_dlg->isVisible());
        _dlg->okButton()->click();
        _dlg->fileListAvailable(copyOf(_sent.last(), true), _record);
        QCOMPARE(_finished.size(), 1);
        QStringList names, temps;
        for (const NetReqFile& item : _finished.first()) {
            names << item.localFileName();
            temps << item.userData("tempFileName").toString();
        }
        // The duplicate gets " (1)". The empty name becomes no_name_2, numbered by its place in
        // the list (0-based). Each temporary name is the local name plus ".tmp".
        QCOMPARE(names, (QStringList{"same.txt", "same (1).txt", "no_name_2"}));
        QCOMPARE(temps, (QStringList{"same.txt.tmp", "same (1).txt.tmp", "no_name_2.tmp"}));
    }

    void folderRequestGoesIntoSubFolderTwice()
    {
        // Two rounds into the same destination show how an existing subfolder is avoided.
        for (int round = 0; round < 2; ++round) {
            _finished.clear();
            // Each round opens a new dialog; the previous one deleted itself at the end of its
            // round.
            open(QStringLiteral("vantor://files/2/1005"));
            answerFirst({answerItem(1, QStringLiteral("a"), 10, QStringLiteral("free")),
                         answerItem(2, QStringLiteral("b"), 10, QStringLiteral("free"))});
            QTRY_VERIFY(_dlg->isVisible());
            // The folder name may be set after the dialog shows, hence QTRY.
            QTRY_COMPARE(_dlg->folderName(), QStringLiteral("Shared"));
            _dlg->okButton()->click();
            _dlg->fileListAvailable(copyOf(_sent.last(), true), _record);
            QCOMPARE(_finished.size(), 1);
            // The subfolder joins the folder name and the owner name set by answerItem. The second
            // round finds it taken and adds " (1)".
            const QString expected =
                round == 0 ? QStringLiteral("Shared (Friend)") : QStringLiteral("Shared (Friend) (1)");
            QCOMPARE(_finished.first().first().localFolderName(), QDir::cleanPath(_dest->filePath(expected)));
            QVERIFY(QFileInfo(_dest->filePath(expected)).isDir());
            QTRY_VERIFY(!_dlg);
        }
    }

    // A folder request keeps the folder's tree below its own local folder:
    // "path|name" of each answered file, and where each lands below it.
    void folderRequestKeepsItsTree_data()
    {
        // Each entry is "folder path|file name"; expected holds the paths relative to the
        // request's own folder.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("subfolders") << QStringList{"/Friend/Music|a.mp3", "/Friend/Music/Tones|x.mp3",
                                                   "/Friend/Music/Albums/Live 2019|x.mp3"}
                                    << QStringList{"a.mp3", "Tones/x.mp3", "Albums/Live 2019/x.mp3"};
        QTest::newRow("no files of its own")
            << QStringList{"/Friend/Music/A|x", "/Friend/Music/B|x"} << QStringList{"A/x", "B/x"};
        // Per this row, ".." becomes "__", "." becomes "_", a control character is dropped and a
        // blank folder becomes "_".
        QTest::newRow("names cleaned") << QStringList{"/Friend/Music|a", "/Friend/Music/..|b",
                                                      "/Friend/Music/./c\x01"
                                                      "d|c",
                                                      "/Friend/Music/ |d"}
                                       << QStringList{"a", "__/b", "_/cd/c", "_/d"};
        // A file whose name equals a subfolder's name is renamed to "Tones (1)", so the subfolder
        // keeps its name.
        QTest::newRow("a file named as a folder")
            << QStringList{"/Friend/Music|Tones", "/Friend/Music/Tones|x"}
            << QStringList{"Tones (1)", "Tones/x"};
    }
    void folderRequestKeepsItsTree()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QList<NetReqFile> answer;
        for (int i = 0; i < files.size(); ++i) {
            // The file name is the text after '|', the folder path the text before it.
            NetReqFile item =
                answerItem(i + 1, files.at(i).section(QLatin1Char('|'), 1), 10, QStringLiteral("free"));
            item.setFolderPath(files.at(i).section(QLatin1Char('|'), 0, 0));
            // The folder name is the last path part, so "/Friend/Music" gives "Music".
            item.setFolderName(item.folderPath().section(QLatin1Char('/'), -1));
            answer << item;
        }
        open(QStringLiteral("vantor://files/2/1002"));
        answerFirst(answer);
        QTRY_VERIFY(_dlg->isVisible());
        _dlg->okButton()->click();
        // copyOf does not carry folder paths, so each is restored from the first answer, in the
        // same order.
        DownReqFileList second = copyOf(_sent.last(), true);
        for (int i = 0; i < second.size(); ++i)
            second[i].setFolderPath(answer.at(i).folderPath());
        _dlg->fileListAvailable(second, _record);
        QCOMPARE(_finished.size(), 1);
        // The request's local folder, for example "Music (Friend)" under the destination.
        const QDir top(_dest->filePath(_dlg->folderName() + QStringLiteral(" (Friend)")));
        QStringList landed;
        for (const NetReqFile& item : _finished.first()) {
            // Every landed path must stay inside that folder before its relative path is compared.
            QVERIFY(DownloadAgreementWindow::isInside(item.localPath(), top.path()));
            landed << top.relativeFilePath(item.localPath());
        }
        QCOMPARE(landed, expected);
    }

    void openWithoutSavingUsesPrivateFolder()
    {
        open();
        answerFirst({answerItem(1, QStringLiteral("a.bin"), 10, QStringLiteral("free"))});
        QTRY_VERIFY(_dlg->isVisible());
        // Choosing to open without saving disables the destination box.
        _dlg->destinationOpenWithoutSaving()->setChecked(true);
        QVERIFY(!_dlg->destinationComboBox()->isEnabled());
        _dlg->okButton()->click();
        _dlg->fileListAvailable(copyOf(_sent.last(), true), _record);
        QCOMPARE(_finished.size(), 1);
        const NetReqFile item = _finished.first().first();
        // Such files become temporary files in the private folder, which lies under the cache
        // location and has mode 0700 (owner only).
        QCOMPARE(item.action(), NetRequester::TemporaryFile);
        const QString folder = item.localFolderName();
        QCOMPARE(folder, DownloadAgreementWindow::privateTemporaryFolder());
        QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                  QLatin1Char('/')));
        struct stat st;
        // Checks the folder's permission bits through POSIX stat.
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void externalFileIsFinishedAndFreed()
    {
        // An external address whose name part holds an escaped space and a query with "../".
        open(QStringLiteral("http://example.invalid/dir/a%20b.txt?x=../y"));
        NetReqFile item;
        item.setDirectUrl(QStringLiteral("http://example.invalid/dir/a%20b.txt?x=../y"));
        item.setFileName(QStringLiteral("a%20b.txt?x=../y"));
        item.setExternal();
        // An external item is not agreed, so OK finishes it without any exchange.
        _dlg->addNonAgreeableRequest(item);
        QTRY_VERIFY(_dlg->isVisible());
        _dlg->okButton()->click();
        QCOMPARE(_sent.size(), 0);
        QCOMPARE(_finished.size(), 1);
        // The local name is the decoded last path part without the query: "a b.txt".
        QCOMPARE(_finished.first().first().localFileName(), QStringLiteral("a b.txt"));
        QTRY_VERIFY(!_dlg);
    }

    // --- names and folders

    void localNames_data()
    {
        // name and url define the item; a non-empty url also marks it external. expected is the
        // name localNameOf returns with index 4.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dot dot") << ".."
                                 << ""
                                 << "__";
        QTest::newRow("dot") << "."
                             << ""
                             << "_";
        QTest::newRow("slash") << "a/b"
                               << ""
                               << "ab";
        // Only the slash is removed; the dots stay, since ".." is not the whole name.
        QTest::newRow("up") << "../x"
                            << ""
                            << "..x";
        // An empty or blank name falls back to no_name_ followed by the index argument, here 4.
        QTest::newRow("empty") << ""
                               << ""
                               << "no_name_4";
        QTest::newRow("blank") << "  "
                               << ""
                               << "no_name_4";
        QTest::newRow("control") << QString::fromUtf8("a\x01"
                                                      "b")
                                 << ""
                                 << "ab";
        // For external items the name comes from the address path, not from the set name. Per
        // these rows the query is ignored, an encoded slash is dropped, and an encoded ".."
        // becomes "__".
        QTest::newRow("external query") << "x?y=../z"
                                        << "http://h/d/x%2F..?y=../z"
                                        << "x..";
        QTest::newRow("external encoded up") << ""
                                             << "http://h/%2E%2E"
                                             << "__";
        QTest::newRow("external no name") << ""
                                          << "http://h/"
                                          << "no_name_4";
    }
    void localNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        NetReqFile item = NetReqFile::downReqFile(qint64(5));
        item.setFileName(name);
        if (!url.isEmpty()) {
            item.setDirectUrl(url);
            item.setExternal();
        }
        QCOMPARE(DownloadAgreementWindow::localNameOf(item, 4), expected);
    }

    void longNamesAreCut()
    {
        NetReqFile item = NetReqFile::downReqFile(qint64(5));
        // 300 characters of two UTF-8 bytes each plus ".bin" come to 604 bytes.
        item.setFileName(QString(300, QChar(0x00e9)) + QStringLiteral(".bin"));
        const QString name = DownloadAgreementWindow::localNameOf(item, 0);
        // Cut to at most 251 bytes with the extension kept, so adding ".tmp" still fits within
        // 255.
        QVERIFY(name.toUtf8().size() <= 251);
        QVERIFY(name.endsWith(QLatin1String(".bin")));
        QVERIFY((name + QStringLiteral(".tmp")).toUtf8().size() <= 255);
    }

    void insideCheck()
    {
        QTemporaryDir outside;
        // A link inside the destination that points to a folder outside it.
        QVERIFY(QFile::link(outside.path(), _dest->filePath(QStringLiteral("link"))));
        QVERIFY(DownloadAgreementWindow::isInside(_dest->filePath(QStringLiteral("a")), _dest->path()));
        QVERIFY(!DownloadAgreementWindow::isInside(_dest->filePath(QStringLiteral("../a")), _dest->path()));
        // A path through the link is outside once the link is followed.
        QVERIFY(!DownloadAgreementWindow::isInside(_dest->filePath(QStringLiteral("link/a")), _dest->path()));
        // A sibling whose name merely starts with the destination's path is not inside it.
        QVERIFY(!DownloadAgreementWindow::isInside(_dest->path() + QStringLiteral("x/a"), _dest->path()));
    }

    // --- the destination box

    // A path too long for the box shows its start; the tool tip holds it
    // whole.
    void longDestinationShowsItsStart()
    {
        // Two nested folders named with 12 and then 80 characters, and a third named "end".
        const QString deep = _dest->filePath(QString(12, QLatin1Char('d')) + QStringLiteral("/") +
                                             QString(80, QLatin1Char('e')) + QStringLiteral("/end"));
        QVERIFY(QDir().mkpath(deep));
        // Built by hand, like open(), but with a chooser that returns the deep path.
        _dlg = new DownloadAgreementWindow(QUrl(QStringLiteral("vantor://files/1:2")), nullptr, QString());
        _dlg->setNetModule(_module);
        wire(_dlg);
        DownloadAgreementWindow::setFolderChooser(
            [deep](QWidget*, const QString&, const QString&) { return deep; });
        _dlg->openChooseFolder();
        answerFirst({answerItem(1, QStringLiteral("a.bin"), 10, QStringLiteral("free"))});
        QTRY_VERIFY(_dlg->isVisible());
        QLineEdit* edit = _dlg->destinationComboBox()->lineEdit();
        QCOMPARE(edit->text(), QDir::toNativeSeparators(deep));
        // The text is wider than the box, yet the cursor sits at 0, so the start of the path is
        // what shows.
        QVERIFY(edit->fontMetrics().horizontalAdvance(edit->text()) > edit->width());
        QCOMPARE(edit->cursorPosition(), 0);
        QCOMPARE(_dlg->destinationComboBox()->toolTip(), QDir::toNativeSeparators(deep));
    }

    void historyLoadsAndSelects()
    {
        const QStringList history{
            _dest->filePath(QStringLiteral("h0")), _dest->filePath(QStringLiteral("h1")),
            _dest->filePath(QStringLiteral("h2")), _dest->filePath(QStringLiteral("h3")),
            _dest->filePath(QStringLiteral("h4"))};
        // Five history folders stored before the dialog exists.
        _conf->set(QStringLiteral("history/folders"), history);
        // The destination box is filled from the history at construction, without a module or an
        // answer.
        _dlg = new DownloadAgreementWindow(QUrl(QStringLiteral("vantor://files/1")), nullptr, QString());
        QComboBox* box = _dlg->destinationComboBox();
        // Seven entries for five folders: the history starts at index 2, which is current and
        // holds h0.
        QCOMPARE(box->count(), 7);
        QCOMPARE(box->currentIndex(), 2);
        QCOMPARE(_dlg->destinationFolder(), history.first());
        QSignalSpy changed(_dlg.data(), &DownloadAgreementWindow::destinationDirectoryChanged);
        // Index 5 is history entry 3 (5 − 2). Selecting it moves it to index 2, makes it the
        // destination and emits the change signal once.
        _dlg->destinationDirectorySelected(5);
        QCOMPARE(box->currentIndex(), 2);
        QCOMPARE(box->itemText(2), QDir::toNativeSeparators(history.at(3)));
        QCOMPARE(_dlg->destinationFolder(), history.at(3));
        QCOMPARE(changed.count(), 1);
    }

    // --- the payment variant

    void paymentVariant()
    {
        ModuleWindow* owner = nullptr;
        QList<NetReqFile> list{answerItem(1, QStringLiteral("free.wav"), 10, QStringLiteral("free")),
                               answerItem(2, QStringLiteral("paid.wav"), 10, QStringLiteral("points.5"))};
        // The payment form, built from a list, with a null owner.
        _dlg = new DownloadAgreementWindow(list, _module, owner);
        wire(_dlg);
        QSignalSpy rejected(_dlg.data(), &DownloadAgreementWindow::requestAgreementRejected);
        QCOMPARE(_dlg->windowTitle(), QStringLiteral("Payment information"));
        // Only the paid file is counted in a group; the free one is not grouped.
        QCOMPARE(_dlg->totalCount(NetRequester::free), 0);
        QCOMPARE(_dlg->totalCount(NetRequester::points), 1);
        _dlg->show();
        // The payment form hides the destination part.
        QTRY_VERIFY(_dlg->destinationFrame()->isHidden());
        _dlg->okButton()->click();
        QCOMPARE(_sent.size(), 1);
        // The free file is not grouped but still sent.
        QCOMPARE(_sent.first().size(), 2);
        _dlg->fileListAvailable(copyOf(_sent.first(), true), _record);
        QCOMPARE(_finished.size(), 1);
        QCOMPARE(rejected.count(), 0);

        // A second payment dialog, not wired, checked only for its rejection signal.
        _dlg = new DownloadAgreementWindow(list, _module, owner);
        QSignalSpy rejected2(_dlg.data(), &DownloadAgreementWindow::requestAgreementRejected);
        _dlg->show();
        // Cancel emits requestAgreementRejected once and the dialog deletes itself.
        _dlg->buttonBox()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(rejected2.count(), 1);
        QTRY_VERIFY(!_dlg);
    }
};

QTEST_MAIN(TestDownloadAgreement)
#include "tst_downloadagreement.moc"
