// The queue model and its per-tab proxy: the finished block, the id index,
// drag and drop, every removal form, the row tooltip and the queue file.
#include "bdebug.h"
#include "queuetestutil.h"
#include "transferqueue.h"

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace QueueTest;

// Tests of NetReqFileModel and NetReqFileSortFilterProxyModel. They are mostly driven by the text
// helpers of queuetestutil.h, where "Q3" is queued item 3 and "T5" is finished item 5.
class TstNetReqFileModel : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Attaches the proxy, then puts a QAbstractItemModelTester on both models. Any signal or
        // row count that breaks QAbstractItemModel's rules then fails the running test.
        Fixture()
        {
            proxy.setSourceModel(&model);
            modelTester.reset(
                new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest));
            proxyTester.reset(
                new QAbstractItemModelTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest));
        }
        // Declared first, so its constructor registers it through setInstance before the model
        // exists. Members are destroyed in reverse order, so it also outlives the model, the proxy
        // and the testers.
        FakeThumbnailRemover remover;
        NetReqFileModel model;
        NetReqFileSortFilterProxyModel proxy;
        // The testers are created in the constructor body, after the proxy has its source. Being
        // declared last, they are destroyed first.
        std::unique_ptr<QAbstractItemModelTester> modelTester;
        std::unique_ptr<QAbstractItemModelTester> proxyTester;
    };

    // Builds a drag payload: each id is written by QDataStream as a 64-bit value, back to back
    // with no count, under NetReqFileModel::mimeType. The caller owns the returned object.
    static QMimeData* idDrag(const QList<qint64>& ids)
    {
        QByteArray payload;
        QDataStream s(&payload, QIODevice::WriteOnly);
        for (qint64 id : ids)
            s << id;
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(NetReqFileModel::mimeType), payload);
        return data;
    }

    // Parses a comma list of numbers: "2,5" gives 2 and 5. Empty parts are skipped, so "" gives an
    // empty list.
    static QList<qint64> ids(const QString& text)
    {
        QList<qint64> r;
        for (const QString& t : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
            r << t.toLongLong();
        return r;
    }

private slots:
    // QSignalSpy needs the argument types of the spied signals registered, and layoutChanged
    // carries a list of persistent indexes and a layout hint.
    void initTestCase()
    {
        NetReqFile::registerMetaType();
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    }

    void edgeCases_data();
    void edgeCases();
    void tooltipEscapesItemTexts();
    void tooltipPercentAndThumbnail();
    void dragPayload();
    void proxyFileAndReverse();
    void proxyFilterSets();
    void flagsByState_data();
    void flagsByState();
    void updateFileAndIds();
    void storedFileKeepsItsCheck_data();
    void storedFileKeepsItsCheck();
    void writesOnlyWhenChanged();
    void readListKeepsFileOrder();
    void followsTheQueuesList();
};

// Each row starts from a model filled by appending "start" item by item, runs
// one operation and checks the row order, the finished count, what went to
// the thumbnail remover, the operation's result and the signals.
void TstNetReqFileModel::edgeCases_data()
{
    // Columns: the start items, the operation, the expected ids in row order, the expected
    // transmitedCount, how many items reached the thumbnail remover, the operation's text result
    // and the signal counts.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("transmited");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("sigs");

    // Signals: L layoutChanged, Z reset, X rows removed, I rows inserted.
    // clang-format off
    QTest::newRow("append duplicate id") << "Q1 Q2" << "append Q2" << "1 2" << 0 << 0 << "" << "L0 Z0 X0 I0";
    // "Q3 P3" repeats id 3 inside one list. Only one row with id 3 is added, and the new rows
    // arrive in a single rowsInserted.
    QTest::newRow("duplicate within one list") << "Q1" << "append Q3 P3" << "1 3" << 0 << 0 << "" << "L0 Z0 X0 I1";
    QTest::newRow("append queued rows inserts without reset") << "Q1" << "append Q2 Q3" << "1 2 3" << 0 << 0 << "" << "L0 Z0 X0 I1";
    // An appended finished item goes to the top of the finished block (5 above 4) and resets the
    // model; the block then holds 2 rows.
    QTest::newRow("new finished item on top of the block") << "T4 Q1 Q2 Q3" << "append T5" << "5 4 1 2 3" << 2 << 0 << "" << "L0 Z1 X0 I0";
    // Finished items appended together are ordered by user data "completeIndex": c0 (id 8) before
    // c2 (id 7), then id 9, which has none.
    QTest::newRow("completeIndex order") << "Q1" << "append T7:c2 T8:c0 T9" << "8 7 9 1" << 3 << 0 << "" << "L0 Z1 X0 I0";
    // append with a state sets that state on every item, so queued item 2 enters the block above
    // row 1.
    QTest::newRow("state append forces state") << "Q1" << "appendAs T Q2" << "2 1" << 1 << 0 << "" << "L0 Z1 X0 I0";
    // A state change to finished puts the row at the end of the block, not on top: 4 goes below 9.
    // This emits one layoutChanged and no reset.
    QTest::newRow("queued row 4 finishes below block of 1") << "T9 Q1 Q2 Q3 Q4" << "state 4 T" << "9 4 1 2 3" << 2 << 0 << "true" << "L1 Z0 X0 I0";
    // "then" appends T2 and T3 in one list before the spies start. Turning id 2 in row 0 back to
    // queued moves it just below the shrunken block and above queued item 4.
    QTest::newRow("finished row 0 leaves block of 3") << "T1 Q4" << "then T2 T3; state 2 Q" << "3 1 2 4" << 2 << 0 << "true" << "L1 Z0 X0 I0";
    // Row 0 already sits where the block ends, so the change moves no row and emits no
    // layoutChanged.
    QTest::newRow("finished at block end moves no row") << "Q1 Q2" << "state 1 T" << "1 2" << 1 << 0 << "true" << "L0 Z0 X0 I0";
    // Setting the state an item already has returns true and emits nothing. The next row shows
    // that an unknown id returns false.
    QTest::newRow("same state emits nothing") << "Q1 Q2" << "state 2 Q" << "1 2" << 0 << 0 << "true" << "L0 Z0 X0 I0";
    QTest::newRow("state of unknown id") << "Q1" << "state 7 T" << "1" << 0 << 0 << "false" << "L0 Z0 X0 I0";
    // Dropped rows keep their relative order and land above the item in the drop row: rows 2 and 5
    // go above item 7. Row -1 means the end.
    QTest::newRow("drop rows 2 and 5 at 7") << "Q0 Q1 Q2 Q3 Q4 Q5 Q6 Q7 Q8 Q9" << "drop 2,5 7" << "0 1 3 4 6 2 5 7 8 9" << 0 << 0 << "true" << "L1 Z0 X0 I0";
    QTest::newRow("drop rows 2 and 5 at end") << "Q0 Q1 Q2 Q3 Q4 Q5 Q6 Q7 Q8 Q9" << "drop 2,5 -1" << "0 1 3 4 6 7 8 9 2 5" << 0 << 0 << "true" << "L1 Z0 X0 I0";
    // Dropping above row 5, itself one of the dragged rows, puts 2 directly above 5.
    QTest::newRow("drop rows 2 and 5 right above row 5") << "Q0 Q1 Q2 Q3 Q4 Q5 Q6 Q7 Q8 Q9" << "drop 2,5 5" << "0 1 3 4 2 5 6 7 8 9" << 0 << 0 << "true" << "L1 Z0 X0 I0";
    QTest::newRow("drop right above itself stays") << "Q0 Q1 Q2 Q3" << "drop 2 2" << "0 1 2 3" << 0 << 0 << "true" << "L1 Z0 X0 I0";
    // The ids arrive as 3,1 but land in row order, 1 before 3, at the top.
    QTest::newRow("drop at top") << "Q0 Q1 Q2 Q3" << "drop 3,1 0" << "1 3 0 2" << 0 << 0 << "true" << "L1 Z0 X0 I0";
    // A payload whose ids match no row returns false and changes nothing. An Ignore action returns
    // true and moves nothing.
    QTest::newRow("drop of absent ids") << "Q0 Q1 Q2" << "drop 98,99 0" << "0 1 2" << 0 << 0 << "false" << "L0 Z0 X0 I0";
    QTest::newRow("drop of ignore action") << "Q0 Q1 Q2" << "ignoreDrop 2 0" << "0 1 2" << 0 << 0 << "true" << "L0 Z0 X0 I0";
    // Removing by item or by row returns whether a row went away. The removed item is handed to
    // the thumbnail remover, and the finished block shrinks with it.
    QTest::newRow("remove item") << "T5 Q1 Q2" << "removeItem 5" << "1 2" << 0 << 1 << "true" << "L0 Z0 X1 I0";
    QTest::newRow("remove absent item") << "Q1" << "removeItem 5" << "1" << 0 << 0 << "false" << "L0 Z0 X0 I0";
    QTest::newRow("remove row") << "Q1 Q2 Q3" << "removeRow 1" << "1 3" << 0 << 1 << "true" << "L0 Z0 X1 I0";
    QTest::newRow("remove row outside") << "Q1" << "removeRow 1" << "1" << 0 << 0 << "false" << "L0 Z0 X0 I0";
    // Two indexes are removed one by one, which gives two rowsRemoved. When the list covers every
    // row, the model emits one rowsRemoved and makes one remover call carrying all 3 items.
    QTest::newRow("remove indexes one by one") << "T7 Q1 Q2 Q3" << "removeIndexes 0,2" << "1 3" << 0 << 2 << "" << "L0 Z0 X2 I0";
    QTest::newRow("remove as many indexes as rows") << "T7 Q1 Q2" << "removeIndexes 0,1,2" << "" << 0 << 3 << "calls=1" << "L0 Z0 X1 I0";
    // remove(list) returns the items it did not find, here id 9. A single item is removed with
    // rowsRemoved and several with a model reset.
    QTest::newRow("remove list of one absent item") << "Q1 Q2" << "removeList 9" << "1 2" << 0 << 0 << "9" << "L0 Z0 X0 I0";
    QTest::newRow("remove list of one item") << "Q1 Q2" << "removeList 1" << "2" << 0 << 1 << "" << "L0 Z0 X1 I0";
    QTest::newRow("remove longer list") << "T8 Q1 Q2 Q3" << "removeList 8,2,9" << "1 3" << 0 << 2 << "9" << "L0 Z1 X0 I0";
    // clear empties the model with one rowsRemoved and hands nothing to the thumbnail remover.
    QTest::newRow("clear") << "T8 Q1" << "clear" << "" << 0 << 0 << "" << "L0 Z0 X1 I0";
    // In the tooltip rows, the tip branch sets 250 transmitted bytes against the helper's
    // 1000-byte size, so running and paused rows show 25%.
    QTest::newRow("tooltip queued") << "Q1" << "tip 1" << "1" << 0 << 0 << " (Waiting for free slots)" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip transmiting") << "S1" << "tip 1" << "1" << 0 << 0 << " (Transmiting: 25%)" << "L0 Z0 X0 I0";
    // User data TransferQueue::connectingKey set to "connect", "check" or "wait" replaces the
    // running word, and the text is followed by "</div>".
    QTest::newRow("tooltip connecting") << "S1" << "tip 1 connect" << "1" << 0 << 0 << " (Connecting: 25%)</div>" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip checking the upload") << "S1" << "tip 1 check" << "1" << 0 << 0 << " (Checking the upload: 25%)</div>" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip waiting for the service") << "S1" << "tip 1 wait" << "1" << 0 << 0 << " (Waiting for the service: 25%)</div>" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip paused") << "P1" << "tip 1" << "1" << 0 << 0 << " (Paused: 25%)" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip transmited") << "T1" << "tip 1" << "1" << 1 << 0 << " (Transmited)" << "L0 Z0 X0 I0";
    // Error rows show the error code after the word. Below it comes a paragraph with "See web
    // page" when there is a code, or with the comment text.
    QTest::newRow("tooltip error with code") << "E1" << "tip 1 errorCode" << "1" << 0 << 0 << " (Error: 404)<p style=\"margin:5px\">See web page</p>" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip error with comment") << "E1" << "tip 1 commentText" << "1" << 0 << 0 << " (Error)<p style=\"margin:5px\">gone</p>" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip suspended") << "U1" << "tip 1" << "1" << 0 << 0 << " (Connection problem)" << "L0 Z0 X0 I0";
    // A None row has no word and shows "state(0)". An entry in _stateLabels replaces the state
    // word, and a size of 0 shows 0%.
    QTest::newRow("tooltip none") << "N1" << "tip 1" << "1" << 0 << 0 << " state(0)" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip label replaces word") << "Q1" << "tip 1 label" << "1" << 0 << 0 << " (Later)" << "L0 Z0 X0 I0";
    QTest::newRow("tooltip size 0") << "P1" << "tip 1 size0" << "1" << 0 << 0 << " (Paused: 0%)" << "L0 Z0 X0 I0";
    // clang-format on
}

// Runs one edgeCases row. It builds the model, records persistent indexes, runs the operation
// while the spies listen, then checks the results and the model's invariants.
void TstNetReqFileModel::edgeCases()
{
    QFETCH(QString, start);
    QFETCH(QString, op);
    QFETCH(QString, order);
    QFETCH(int, transmited);
    QFETCH(int, removed);
    QFETCH(QString, result);
    QFETCH(QString, sigs);

    Fixture f;
    // Each start item goes in through its own append call, so the starting rows are placed as
    // single appends place them.
    for (const NetReqFile& item : items(start)) {
        NetReqFileList one;
        one << item;
        f.model.append(one);
    }
    QStringList steps = op.split(QStringLiteral("; "));
    // The "then" step runs before the spies exist, so its signals are not counted.
    if (steps.first().startsWith(QLatin1String("then "))) {
        f.model.append(items(steps.takeFirst().mid(5)));
    }
    const QStringList words = steps.first().split(QLatin1Char(' '));
    const QString verb = words.first();

    // Persistent indexes on every row must still point at their items after
    // a layout change.
    QList<QPersistentModelIndex> persistent;
    // Kept beside the persistent indexes, so that after a layout change each index can be checked
    // to still point at its item.
    QList<NetReqFile> persistentItems;
    for (int r = 0; r < f.model.rowCount(); ++r) {
        persistent << QPersistentModelIndex(f.model.index(r, 0));
        persistentItems << f.model.file(r);
    }

    QSignalSpy layout(&f.model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
    QSignalSpy removedRows(&f.model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    // Raised to 9 for the operation only and set back to 0 after it. The duplicate rows expect the
    // model's "append duplicate:" debug lines.
    BDebug::_bDebugLevel = 9;

    QString got;
    if (verb == QLatin1String("append")) {
        // If the first appended id already has a row, an "append duplicate:" debug line is
        // expected. The "Q3 P3" row expects one for id 3 inside the list.
        if (words.size() > 1 && f.model.indexOf(words.at(1).mid(1).toLongLong()) >= 0)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("append duplicate:")));
        if (op.contains(QLatin1String("Q3 P3")))
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("append duplicate: 3")));
        const NetReqFileList list = items(words.mid(1).join(QLatin1Char(' ')));
        f.model.append(list);
        // After append, none of the passed records may still report "completeIndex".
        for (const NetReqFile& i : list)
            QVERIFY(!i.hasUserData("completeIndex"));
    } else if (verb == QLatin1String("appendAs")) {
        f.model.append(items(words.mid(2).join(QLatin1Char(' '))), stateOf(words.at(1).at(0)));
    } else if (verb == QLatin1String("state")) {
        // For an unknown id a fresh record is passed. For a known id the model's own record is
        // passed, and it must report the new state afterwards.
        const NetReqFile item = NetReqFile::downReqFile(words.at(1).toLongLong());
        const int row = f.model.indexOf(item.fileLinkId());
        const NetReqFile target = row >= 0 ? f.model.file(row) : item;
        got = f.model.updateFileState(target, stateOf(words.at(2).at(0))) ? "true" : "false";
        if (row >= 0)
            QCOMPARE(target.state(), stateOf(words.at(2).at(0)));
    } else if (verb == QLatin1String("drop") || verb == QLatin1String("ignoreDrop")) {
        std::unique_ptr<QMimeData> data(idDrag(ids(words.at(1))));
        const Qt::DropAction action = verb == QLatin1String("drop") ? Qt::MoveAction : Qt::IgnoreAction;
        // The drop row comes from the operation, and -1 drops at the end.
        got = f.model.dropMimeData(data.get(), action, words.at(2).toInt(), 0, QModelIndex()) ? "true"
                                                                                              : "false";
    } else if (verb == QLatin1String("removeItem")) {
        got = f.model.remove(NetReqFile::downReqFile(words.at(1).toLongLong())) ? "true" : "false";
    } else if (verb == QLatin1String("removeRow")) {
        got = f.model.remove(words.at(1).toInt()) ? "true" : "false";
    } else if (verb == QLatin1String("removeIndexes")) {
        QModelIndexList list;
        for (qint64 r : ids(words.at(1)))
            list << f.model.index(int(r), 0);
        f.model.remove(list);
        // "calls=" rows report how many calls reached the thumbnail remover instead of a result
        // text.
        if (result.startsWith(QLatin1String("calls=")))
            got = QStringLiteral("calls=%1").arg(f.remover.calls);
    } else if (verb == QLatin1String("removeList")) {
        NetReqFileList list;
        for (qint64 id : ids(words.at(1))) {
            const int row = f.model.indexOf(id);
            // Present ids use the model's record and absent ids a fresh one. The result lists the
            // ids of what remove returned.
            list << (row >= 0 ? f.model.file(row) : NetReqFile::downReqFile(id));
        }
        QStringList rest;
        for (const NetReqFile& i : f.model.remove(list))
            rest << QString::number(i.fileLinkId());
        got = rest.join(QLatin1Char(','));
    } else if (verb == QLatin1String("clear")) {
        f.model.clear();
    } else if (verb == QLatin1String("tip")) {
        NetReqFile item = f.model.file(0);
        // The expected texts rely on these settings reaching the row: 250 of the helper's 1000
        // bytes gives 25%.
        item.setBytesTransmited(250);
        const QString extra = words.value(2);
        if (extra == QLatin1String("errorCode"))
            item.setUserData("errorCode", 404);
        if (extra == QLatin1String("commentText"))
            item.setUserData("commentText", QStringLiteral("gone"));
        if (extra == QLatin1String("label"))
            f.model._stateLabels.insert(NetReqFile::Queued, QStringLiteral("Later"));
        if (extra == QLatin1String("size0"))
            item.setSize(0);
        if (extra == QLatin1String("connect") || extra == QLatin1String("check") ||
            extra == QLatin1String("wait"))
            item.setUserData(TransferQueue::connectingKey, extra);
        const QString tip = f.model.data(f.model.index(0, 0), Qt::ToolTipRole).toString();
        // Every tooltip is an HTML document that shows the folder path "/remote" set by the
        // helper.
        QVERIFY2(tip.startsWith(QLatin1String("<html>")), qPrintable(tip));
        QVERIFY2(tip.endsWith(QLatin1String("</body></html>")), qPrintable(tip));
        QVERIFY2(tip.contains(QLatin1String("<div style=\"margin-top:5px\">/remote</div>")), qPrintable(tip));
        // On a mismatch the whole tooltip becomes the result, so the failed comparison prints it.
        got = tip.contains(result) ? result : tip;
    }
    BDebug::_bDebugLevel = 0;

    QCOMPARE(QueueTest::order(f.model), order);
    // transmitedCount is the size of the finished block at the top of the rows.
    QCOMPARE(f.model.transmitedCount(), transmited);
    QCOMPARE(f.remover.items.size(), removed);
    QCOMPARE(got, result);
    QCOMPARE(QStringLiteral("L%1 Z%2 X%3 I%4")
                 .arg(layout.count())
                 .arg(reset.count())
                 .arg(removedRows.count())
                 .arg(inserted.count()),
             sigs);

    // The index finds every row, the block holds exactly the finished rows.
    for (int r = 0; r < f.model.rowCount(); ++r) {
        // indexOf must map every id to its current row, and exactly the first transmitedCount rows
        // may be finished.
        QCOMPARE(f.model.indexOf(f.model.file(r).fileLinkId()), r);
        QCOMPARE(f.model.file(r).state() == NetReqFile::Transmited, r < f.model.transmitedCount());
    }
    // Checked only when a layoutChanged was emitted.
    if (layout.count()) {
        for (int i = 0; i < persistent.size(); ++i)
            QCOMPARE(f.model.file(persistent.at(i).row()), persistentItems.at(i));
    }
}

// The file name, folder path, error code and comment text are HTML-escaped in the tooltip, so
// markup in them shows as text.
void TstNetReqFileModel::tooltipEscapesItemTexts()
{
    Fixture f;
    NetReqFile item = QueueTest::item(QStringLiteral("E1"));
    item.setFileName(QStringLiteral("<a href=\"x\">a&b.txt"));
    item.setFolderPath(QStringLiteral("/<b>dir"));
    item.setUserData("errorCode", QStringLiteral("<i>"));
    item.setUserData("commentText", QStringLiteral("<img src=x>"));
    f.model.append(NetReqFileList(QList<NetReqFile>{item}));
    const QString tip = f.model.data(f.model.index(0, 0), Qt::ToolTipRole).toString();
    QVERIFY(!tip.contains(QLatin1String("<a href")));
    QVERIFY(tip.contains(QLatin1String("&lt;a href=&quot;x&quot;&gt;a&amp;b.txt")));
    QVERIFY(tip.contains(QLatin1String("/&lt;b&gt;dir")));
    QVERIFY(tip.contains(QLatin1String(": &lt;i&gt;)")));
    QVERIFY(tip.contains(QLatin1String("&lt;img src=x&gt;")));
    QVERIFY(!tip.contains(QLatin1String("<img")));
}

void TstNetReqFileModel::tooltipPercentAndThumbnail()
{
    // Reduced-file lines: "was reduced" against the size, "is reduced"
    // against the source size.
    Fixture f;
    // Item 1 has 250 reduced bytes against the size of 1000, which is 25%. Item 2 has size 1000
    // against a 4000-byte source, also 25%. Item 3 only has a source path, so no percent is shown.
    NetReqFile a = item(QStringLiteral("Q1"));
    a.setUserData("reducedFileSize", 250);
    NetReqFile b = item(QStringLiteral("Q2"));
    b.setUserData("sourceFileSize", 4000);
    NetReqFile c = item(QStringLiteral("Q3"));
    c.setUserData("sourceFilePath", QStringLiteral("/tmp/x.jpg"));
    f.model.append(NetReqFileList(QList<NetReqFile>{a, b, c}));
    auto tip = [&f](int row) { return f.model.data(f.model.index(row, 0), Qt::ToolTipRole).toString(); };
    QVERIFY(tip(0).contains(
        QLatin1String("<div style=\"margin-top:5px;color:#666\">This file was reduced (25%)</div>")));
    QVERIFY(tip(1).contains(
        QLatin1String("<div style=\"margin-top:5px;color:#666\">This file is reduced (25%)</div>")));
    QVERIFY(tip(2).contains(
        QLatin1String("<div style=\"margin-top:5px;color:#666\">This file is reduced</div>")));
}

void TstNetReqFileModel::dragPayload()
{
    Fixture f;
    f.model.append(items(QStringLiteral("Q300 Q1 Q2")));
    // The model offers one mime type and accepts only moves.
    QCOMPARE(f.model.mimeTypes(), QStringList{QStringLiteral("application/vantorkiv.down.idx.list")});
    QCOMPARE(f.model.supportedDropActions(), Qt::MoveAction);
    // Rows 2 and 0 and an invalid index are dragged, and the payload is compared byte for byte.
    std::unique_ptr<QMimeData> data(
        f.model.mimeData({f.model.index(2, 0), f.model.index(0, 0), QModelIndex()}));
    // Big-endian 64-bit ids back to back, no count.
    const QByteArray expected = QByteArray::fromHex("0000000000000002"
                                                    "000000000000012c");
    QCOMPARE(data->data(QStringLiteral("application/vantorkiv.down.idx.list")), expected);
    // A drop without the type is refused.
    QMimeData other;
    other.setText(QStringLiteral("x"));
    // Data without the model's type is refused.
    QVERIFY(!f.model.dropMimeData(&other, Qt::MoveAction, 0, 0, QModelIndex()));
}

// Reverse order belongs to a filter set number: set 0 is reversed and set 1 is not.
void TstNetReqFileModel::proxyFileAndReverse()
{
    Fixture f;
    f.model.append(items(QStringLiteral("Q1 Q2 Q3")));
    f.proxy.setReverseOrder(0, true);
    f.proxy.setFilterSet(0);
    QVERIFY(f.proxy.isReverseOrder(0));
    // file() takes a proxy index and maps it to the source row. An invalid index gives a null
    // record.
    QCOMPARE(f.model.file(f.proxy.index(0, 0)).fileLinkId(), qint64(3));
    QCOMPARE(f.model.file(f.proxy.index(2, 0)).fileLinkId(), qint64(1));
    QVERIFY(f.model.file(QModelIndex()).isNull());
    // Another tab in queue order.
    f.proxy.setFilterSet(1);
    QCOMPARE(f.model.file(f.proxy.index(0, 0)).fileLinkId(), qint64(1));
    // A new row of a reversed tab shows first.
    f.proxy.setFilterSet(0);
    // In the reversed set 0, the row appended last shows at proxy row 0.
    f.model.append(items(QStringLiteral("Q4")));
    QCOMPARE(f.model.file(f.proxy.index(0, 0)).fileLinkId(), qint64(4));
}

void TstNetReqFileModel::proxyFilterSets()
{
    Fixture f;
    f.model.append(items(QStringLiteral("Q1 T2 P3 E4")));
    // Set 0 shows the queued and paused rows (Q1, P3), set 1 the finished ones (T2), and set 2,
    // defined empty, all four.
    f.proxy.defineFilterSet(0, {NetReqFile::Queued, NetReqFile::Paused});
    f.proxy.defineFilterSet(1, {NetReqFile::Transmited});
    f.proxy.defineFilterSet(2, {});
    f.proxy.setFilterSet(0);
    QCOMPARE(f.proxy.rowCount(), 2);
    f.proxy.setFilterSet(1);
    QCOMPARE(f.proxy.rowCount(), 1);
    // A set defined with an empty list shows every state.
    f.proxy.setFilterSet(2);
    QCOMPARE(f.proxy.rowCount(), 4);
    // The text filter matches the local file name.
    f.proxy.setFilterFixedString(QStringLiteral("file3"));
    QCOMPARE(f.proxy.rowCount(), 1);
    f.proxy.setFilterFixedString(QString());
    // A state change moves an item between tabs.
    f.proxy.setFilterSet(1);
    // Once P3 is finished and stored, set 1 shows both T2 and 3.
    NetReqFile p = f.model.file(f.model.indexOf(3));
    f.model.updateFileState(p, NetReqFile::Transmited);
    f.model.updateFile(p);
    QCOMPARE(f.proxy.rowCount(), 2);
}

void TstNetReqFileModel::flagsByState_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("flags");
    // Queued, paused, finished, error and suspended rows can be selected and dragged. None and
    // Request rows only accept drops, and a running row cannot be dragged.
    const int movable = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    QTest::newRow("queued") << "Q1" << movable;
    QTest::newRow("paused") << "P1" << movable;
    QTest::newRow("transmited") << "T1" << movable;
    QTest::newRow("error") << "E1" << movable;
    QTest::newRow("suspended") << "U1" << movable;
    QTest::newRow("none") << "N1" << int(Qt::ItemIsDropEnabled);
    QTest::newRow("request") << "R1" << int(Qt::ItemIsDropEnabled);
    QTest::newRow("running cannot be dragged") << "S1" << int(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void TstNetReqFileModel::flagsByState()
{
    QFETCH(QString, item);
    QFETCH(int, flags);
    Fixture f;
    f.model.append(items(item));
    // Also checks that the root accepts drops, that setItemData is refused and DisplayRole is
    // empty, and the row and local file name roles.
    QCOMPARE(int(f.model.flags(f.model.index(0, 0))), flags);
    QCOMPARE(int(f.model.flags(QModelIndex())), int(Qt::ItemIsDropEnabled));
    QVERIFY(!f.model.setItemData(f.model.index(0, 0), {{Qt::DisplayRole, 1}}));
    QVERIFY(!f.model.data(f.model.index(0, 0), Qt::DisplayRole).isValid());
    QCOMPARE(f.model.data(f.model.index(0, 0), NetReqFileModel::RowRole).toInt(), 0);
    QCOMPARE(f.model.data(f.model.index(0, 0), NetReqFileModel::LocalFileNameRole).toString(),
             QStringLiteral("file1.bin"));
}

void TstNetReqFileModel::updateFileAndIds()
{
    Fixture f;
    f.model.append(items(QStringLiteral("Q1 Q2 Q3")));
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);

    // A second record of the same item is stored into its row.
    NetReqFile fresh = item(QStringLiteral("Q3"));
    fresh.setFileName(QStringLiteral("renamed"));
    // A fresh record with the same id replaces the stored one in place. The order is unchanged,
    // one dataChanged is emitted and the list is marked changed.
    QVERIFY(f.model.updateFile(fresh));
    QCOMPARE(QueueTest::order(f.model), QStringLiteral("1 2 3"));
    QCOMPARE(f.model.file(2).fileName(), QStringLiteral("renamed"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(f.model.isListChanged());

    // An unknown item, or row 7 of three, returns false. updateFileWithId(2) refreshes that row
    // with a second dataChanged.
    QVERIFY(!f.model.updateFile(item(QStringLiteral("Q9"))));
    QVERIFY(!f.model.updateFile(7));
    QVERIFY(f.model.updateFileWithId(2));
    QCOMPARE(changed.count(), 2);

    // updateFileId renumbers a row together with its index entry, so row 1 is found as id 100. An
    // item with no row returns false.
    QVERIFY(f.model.updateFileId(f.model.file(1), 100));
    QCOMPARE(f.model.indexOf(qint64(100)), 1);
    QCOMPARE(f.model.file(1).fileLinkId(), qint64(100));
    QVERIFY(!f.model.updateFileId(item(QStringLiteral("Q55")), 56));
}

void TstNetReqFileModel::storedFileKeepsItsCheck_data()
{
    QTest::addColumn<QString>("update");
    QTest::addColumn<bool>("seesNewFile");
    // Only storing a different record for the row lets the cached existence check see the new
    // file.
    QTest::newRow("no update") << QString() << false;
    // Progress stores a fresh copy of the row's own record many times a second.
    QTest::newRow("copy of the same record") << QStringLiteral("same") << false;
    QTest::newRow("another record") << QStringLiteral("other") << true;
}

// The painter reads the row through the model's own handle: its existence
// check stays cached across reads and across stores of the same record.
void TstNetReqFileModel::storedFileKeepsItsCheck()
{
    QFETCH(QString, update);
    QFETCH(bool, seesNewFile);
    QTemporaryDir dir;
    Fixture f;
    auto local = [&](NetReqFile it) {
        it.setLocalFolderName(dir.path());
        it.setLocalFileName(QStringLiteral("late.bin"));
        return it;
    };
    // The row's local file lies in an empty temporary folder, so at first it does not exist.
    const NetReqFile row = local(item(QStringLiteral("Q3")));
    f.model.append(items(QStringLiteral("Q1")) << row);
    // storedFile gives a pointer to the record the model holds. An invalid index gives null, and a
    // proxy index and the matching model index give the same pointer.
    QVERIFY(!NetReqFileModel::storedFile(QModelIndex()));

    const NetReqFile* stored = NetReqFileModel::storedFile(f.proxy.index(1, 0));
    QVERIFY(stored);
    QCOMPARE(stored->fileLinkId(), qint64(3));
    QVERIFY(stored == NetReqFileModel::storedFile(f.model.index(1, 0)));
    // fileExists(true) checks the disk again, while fileExists() returns the result last kept for
    // that record.
    QVERIFY(!stored->fileExists(true));

    QFile file(dir.filePath(QStringLiteral("late.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // NetReqFile(row) is a copy of the same record, while local(item(...)) builds a separate one.
    if (update == QLatin1String("same"))
        QVERIFY(f.model.updateFile(NetReqFile(row)));
    else if (update == QLatin1String("other"))
        QVERIFY(f.model.updateFile(local(item(QStringLiteral("Q3")))));
    stored = NetReqFileModel::storedFile(f.proxy.index(1, 0));
    QVERIFY(stored);
    QCOMPARE(stored->fileExists(), seesNewFile);
    QVERIFY(stored->fileExists(true));
}

// Writes reach the queue file only while the list is marked changed. The file sits in a temporary
// folder.
void TstNetReqFileModel::writesOnlyWhenChanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.ini"));
    Fixture f;
    f.model.setDelayedWrite(50, 0);
    f.model.resetList(path);
    f.model.append(items(QStringLiteral("Q1 Q2")));
    // A forced write stores the changed list and clears the changed flag. With the file deleted
    // and nothing changed, the next write does not recreate it.
    f.model.writeList(true);
    QVERIFY(QFile::exists(path));
    QVERIFY(!f.model.isListChanged());
    QVERIFY(QFile::remove(path));
    f.model.writeList(true);
    QVERIFY(!QFile::exists(path));
    // A drop changes the order without the changed flag.
    std::unique_ptr<QMimeData> data(idDrag({2}));
    QVERIFY(f.model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    // The drop left the flag clear, so this write also leaves the deleted file absent.
    f.model.writeList(true);
    QVERIFY(!QFile::exists(path));
    // Through the writer, later.
    f.model.updateFile(0);
    f.model.writeList(false);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
}

void TstNetReqFileModel::readListKeepsFileOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.ini"));
    {
        // The file is written with each item's action set to Queue, finished items first.
        NetReqFileList list = items(QStringLiteral("T5 T6 Q1 Q2"));
        for (NetReqFile& i : list)
            i.setAction(NetRequester::Queue);
        QVERIFY(list.write(path, true));
    }
    Fixture f;
    f.model.resetList(path);
    QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
    // readList restores the file's order and the block of 2 finished rows, leaves the changed flag
    // clear and resets the model at least once.
    QVERIFY(f.model.readList());
    QCOMPARE(QueueTest::order(f.model), QStringLiteral("5 6 1 2"));
    QCOMPARE(f.model.transmitedCount(), 2);
    QVERIFY(!f.model.isListChanged());
    QVERIFY(reset.count() >= 1);
    // A missing file may make the read fail, but it must leave the model empty.
    f.model.resetList(dir.filePath(QStringLiteral("missing.ini")));
    QVERIFY(!f.model.readList() || f.model.rowCount() == 0);
    QCOMPARE(f.model.rowCount(), 0);
}

// Creates the QApplication and runs every private slot of the class, followsTheQueuesList
// included.
QTEST_MAIN(TstNetReqFileModel)
// The window's model shows the rows of the transfer queue that the engines
// change without it: the rows follow, a selected row follows its item into
// the finished block, and a queue that goes before its view leaves the
// view empty and usable.
void TstNetReqFileModel::followsTheQueuesList()
{
    // The queue is held by pointer so it can be destroyed while the model still shows its list.
    auto queue = std::make_unique<TransferQueue>(QStringLiteral("downloader"));
    TransferList* list = queue->list();
    list->append(items(QStringLiteral("Q1 Q2")));
    NetReqFileModel model;
    NetReqFileSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // setList makes the model show the list's rows, and the later changes made through the list
    // reach the model.
    model.setList(list);
    QCOMPARE(QueueTest::order(model), QStringLiteral("1 2"));

    list->append(items(QStringLiteral("Q3 Q4")));
    QCOMPARE(QueueTest::order(model), QStringLiteral("1 2 3 4"));
    const QPersistentModelIndex selected = model.index(2, 0);
    // Item 3 turning finished moves into the block at row 0, and the persistent index taken on its
    // row follows it.
    QVERIFY(list->updateFileState(list->fileWithId(3), NetReqFile::Transmited));
    QCOMPARE(QueueTest::order(model), QStringLiteral("3 1 2 4"));
    QCOMPARE(selected.row(), 0);
    QCOMPARE(model.transmitedCount(), 1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Storing the record of item 4 in row 3 gives one dataChanged for that row.
    QVERIFY(list->updateFile(list->fileWithId(4)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<QModelIndex>().row(), 3);
    QVERIFY(list->remove(list->fileWithId(1)));
    QCOMPARE(QueueTest::order(model), QStringLiteral("3 2 4"));

    // With the queue gone, the model and proxy show no rows, and the model still accepts appends
    // of its own.
    queue.reset();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(proxy.rowCount(), 0);
    model.append(items(QStringLiteral("Q7")));
    QCOMPARE(QueueTest::order(model), QStringLiteral("7"));
}

#include "tst_netreqfilemodel.moc"
