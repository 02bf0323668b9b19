#include "netreqfilelist.h"

#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

NetReqFile item(qint64 id, const QString& name)
{
    NetReqFile r;
    r.setState(NetReqFile::Queued);
    r.setAction(NetRequester::Queue);
    r.setFileLinkId(id);
    r.setFileName(name);
    r.setFolderId(1);
    r.setLocalFolderName(QStringLiteral("/l"));
    return r;
}

QStringList names(const NetReqFileList& list)
{
    QStringList out;
    for (const NetReqFile& r : list)
        out << r.fileName();
    return out;
}

int itemsInFile(const QString& path)
{
    NetReqFileList l;
    l.read(path);
    return l.size();
}

// Waits long enough for any delayed write to have run (generous for a
// loaded machine) by letting the writer's own timers fire.
bool waitUntilWritten(const NetReqFileListWriter* w)
{
    return QTest::qWaitFor([w] { return !w->isDelayedWrite(); }, 30000);
}

// Holds a background write of a file named "held.ini" between its content
// and its rename until the case lets it go.
QSemaphore heldEntered;
QSemaphore heldGo;
void holdHeldFile(const QString& name)
{
    if (name.endsWith(QLatin1String("/held.ini"))) {
        heldEntered.release();
        heldGo.acquire();
    }
}

} // namespace

class TestNetReqFileList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copyAndAssignment();
    void delayIntervals_data();
    void delayIntervals();
    void delayedWriteSchedule();
    void writeOtherNameAtOnce();
    void delayedWritingOff();
    void destroyedListWritesPending();
    void writerFollowsOnlyItsList();
    void assignedOverBoundListLetsWriterGo();
    void setWriterAndReset();
    void readCarriesOutPendingWrite();
    void writerWithoutList();
    void backgroundWriteHoldsAddressAhead();
    void lateBackgroundWriteNeverOverNewer();
    void waitForWriteEndsWithTheWrite();
    void contentFollowsEveryChange_data();
    void contentFollowsEveryChange();
    void indexOf();
    void transferTypeCost();
    void sortByFileName_data();
    void sortByFileName();
    void debugOutput();

private:
    QString path(const QString& name) const { return _dir.filePath(name); }
    QTemporaryDir _dir;
};

void TestNetReqFileList::initTestCase()
{
    QVERIFY(_dir.isValid());
}

void TestNetReqFileList::copyAndAssignment()
{
    NetReqFileList bound;
    bound.reset(path("bound.ini"));
    auto* w = new NetReqFileListWriter(&bound);
    bound << item(1, "a");

    const NetReqFileList copy(bound);
    QCOMPARE(copy.size(), 1);
    QCOMPARE(copy.fileName(), QString());
    QCOMPARE(copy.writer(), static_cast<NetReqFileListWriter*>(nullptr));
    // Without a file name, a write of the own file fails at once.
    QVERIFY(!copy.write(QString(), false));

    NetReqFileList assigned;
    assigned = bound;
    QCOMPARE(assigned.fileName(), bound.fileName());
    QCOMPARE(assigned.writer(), w);

    // Items are handles: a change through one list shows in the other.
    assigned[0].setSize(5);
    QCOMPARE(bound.at(0).size(), qint64(5));
}

void TestNetReqFileList::delayIntervals_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("force");
    QTest::addColumn<int>("shortMs");
    QTest::addColumn<int>("longMs");
    QTest::newRow("default") << 150 << 0 << 150 << 750;
    QTest::newRow("10, 0") << 10 << 0 << 50 << 250;
    QTest::newRow("100000, 0") << 100000 << 0 << 60000 << 300000;
    QTest::newRow("1000, 200") << 1000 << 200 << 1000 << 1000;
    QTest::newRow("1000, 400000") << 1000 << 400000 << 1000 << 300000;
    QTest::newRow("off") << 0 << 500 << 0 << 0;
}

void TestNetReqFileList::delayIntervals()
{
    QFETCH(int, delay);
    QFETCH(int, force);
    QFETCH(int, shortMs);
    QFETCH(int, longMs);
    NetReqFileListWriter w;
    w.setDelayedWrite(delay, force);
    QCOMPARE(w.writeDelay(), shortMs);
    QCOMPARE(w.forceWriteDelay(), longMs);
}

void TestNetReqFileList::delayedWriteSchedule()
{
    NetReqFileList list;
    list.reset(path("schedule.ini"));
    auto* w = new NetReqFileListWriter(&list);
    list << item(1, "a");
    const QList<QTimer*> timers = w->findChildren<QTimer*>();
    QCOMPARE(timers.size(), 2);
    QTimer* shortTimer = timers.at(0)->interval() == w->writeDelay() ? timers.at(0) : timers.at(1);
    QTimer* longTimer = shortTimer == timers.at(0) ? timers.at(1) : timers.at(0);

    // The first change arms the long delay only; later ones the short delay.
    QVERIFY(list.write(QString(), false));
    QVERIFY(!QFile::exists(list.fileName()));
    QVERIFY(longTimer->isActive());
    QVERIFY(!shortTimer->isActive());
    QVERIFY(list.isDelayedWrite());
    QVERIFY(list.write(list.fileName(), false));
    QVERIFY(shortTimer->isActive());

    QVERIFY(waitUntilWritten(w));
    QCOMPARE(itemsInFile(list.fileName()), 1);

    // force writes at once and leaves nothing pending.
    list << item(2, "b");
    QVERIFY(list.write(QString(), false));
    QVERIFY(list.write(QString(), true));
    QVERIFY(!list.isDelayedWrite());
    QCOMPARE(itemsInFile(list.fileName()), 2);
}

void TestNetReqFileList::writeOtherNameAtOnce()
{
    NetReqFileList list;
    list.reset(path("own.ini"));
    new NetReqFileListWriter(&list);
    list << item(1, "a");
    QVERIFY(list.write(path("other.ini"), false));
    QCOMPARE(itemsInFile(path("other.ini")), 1);
    QVERIFY(!list.isDelayedWrite());
    QVERIFY(!QFile::exists(path("own.ini")));
}

void TestNetReqFileList::delayedWritingOff()
{
    NetReqFileList list;
    list.reset(path("off.ini"));
    auto* w = new NetReqFileListWriter(&list);
    list << item(1, "a");
    QVERIFY(list.write());
    QVERIFY(w->isDelayedWrite());
    w->setDelayedWrite(0, 0); // the pending write is dropped
    QVERIFY(!w->isDelayedWrite());
    QVERIFY(!QFile::exists(list.fileName()));
    QVERIFY(list.write()); // now at once
    QCOMPARE(itemsInFile(list.fileName()), 1);
}

void TestNetReqFileList::destroyedListWritesPending()
{
    QPointer<NetReqFileListWriter> w;
    {
        NetReqFileList list;
        list.reset(path("destroyed.ini"));
        w = new NetReqFileListWriter(&list);
        list << item(1, "a") << item(2, "b");
        QVERIFY(list.write());
        QVERIFY(!QFile::exists(list.fileName()));
    }
    QCOMPARE(itemsInFile(path("destroyed.ini")), 2);
    // The writer made for the list goes after it.
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 30000);
}

// Assignment hands the writer pointer to a second list; that list must not
// disturb the pending write of the list the writer belongs to.
void TestNetReqFileList::writerFollowsOnlyItsList()
{
    NetReqFileList owner;
    owner.reset(path("owner.ini"));
    auto* w = new NetReqFileListWriter(&owner);
    owner << item(1, "a");
    QVERIFY(owner.write());
    QVERIFY(w->isDelayedWrite());

    {
        auto other = std::make_unique<NetReqFileList>();
        *other = owner;
        QCOMPARE(other->writer(), w);
        other->reset(path("other-copy.ini")); // must not stop the owner's timers
        QVERIFY(w->isDelayedWrite());
        *other << item(7, "x");
        QVERIFY(!other->isDelayedWrite());
        QVERIFY(other->write()); // written at once, to its own name
        QCOMPARE(itemsInFile(path("other-copy.ini")), 1);
        QVERIFY(w->isDelayedWrite());
        other->flushDelayedWrite(); // not its writer
        QVERIFY(w->isDelayedWrite());
        QVERIFY(!QFile::exists(owner.fileName()));
    } // the other list goes: the owner's pending write stays

    QVERIFY(w->isDelayedWrite());
    QCOMPARE(w->list(), &owner);
    QVERIFY(waitUntilWritten(w));
    QCOMPARE(itemsInFile(owner.fileName()), 1);
}

// How queue models replace their items: assign a list without a writer, then
// attach a new writer. The old writer writes what was pending and lets go.
void TestNetReqFileList::assignedOverBoundListLetsWriterGo()
{
    auto bound = std::make_unique<NetReqFileList>();
    bound->reset(path("model.ini"));
    QPointer<NetReqFileListWriter> oldWriter = new NetReqFileListWriter(bound.get());
    *bound << item(1, "a");
    QVERIFY(bound->write());

    NetReqFileList withName;
    withName.reset(bound->fileName());
    withName << item(2, "b") << item(3, "c");
    *bound = withName;
    QCOMPARE(itemsInFile(path("model.ini")), 1); // the pending old content was written
    QCOMPARE(oldWriter->list(), static_cast<NetReqFileList*>(nullptr));
    QVERIFY(!oldWriter->isDelayedWrite());

    auto* newWriter = new NetReqFileListWriter(bound.get());
    QVERIFY(bound->write());
    QVERIFY(newWriter->isDelayedWrite());
    bound.reset(); // no dangling list in the old writer, the new one writes
    QCOMPARE(itemsInFile(path("model.ini")), 2);
    QVERIFY(!oldWriter.isNull());
    QVERIFY(!oldWriter->write());
    delete oldWriter.data();
}

void TestNetReqFileList::setWriterAndReset()
{
    NetReqFileList list;
    list.reset(path("setwriter.ini"));
    auto* first = new NetReqFileListWriter(&list);
    list << item(1, "a");
    QVERIFY(list.write());
    list.setWriter(first); // same writer: nothing
    QVERIFY(first->isDelayedWrite());

    auto* second = new NetReqFileListWriter(nullptr);
    list.setWriter(second); // the first writer's pending write is carried out
    QCOMPARE(itemsInFile(list.fileName()), 1);
    QCOMPARE(first->list(), static_cast<NetReqFileList*>(nullptr));
    QCOMPARE(second->list(), &list);

    list << item(2, "b");
    QVERIFY(list.write());
    list.reset(path("setwriter-2.ini")); // pending write first, then empty
    QCOMPARE(itemsInFile(path("setwriter.ini")), 2);
    QVERIFY(list.isEmpty());
    QCOMPARE(list.fileName(), path("setwriter-2.ini"));
    QVERIFY(!second->isDelayedWrite());
    delete first;
    delete second;
    QCOMPARE(list.writer(), static_cast<NetReqFileListWriter*>(nullptr));
    QVERIFY(list.write()); // without a writer: at once
    QVERIFY(QFile::exists(path("setwriter-2.ini")));
}

void TestNetReqFileList::readCarriesOutPendingWrite()
{
    NetReqFileList list;
    list.reset(path("readpending.ini"));
    new NetReqFileListWriter(&list);
    list << item(1, "a");
    QVERIFY(list.write());
    QVERIFY(list.read(list.fileName())); // writes first, then appends what it wrote
    QCOMPARE(list.size(), 2);
    QVERIFY(!list.isDelayedWrite());
}

void TestNetReqFileList::writerWithoutList()
{
    NetReqFileListWriter w;
    QVERIFY(!w.write());
    QVERIFY(!w.forceWrite());
    QVERIFY(!w.isDelayedWrite());
}

// A waiting item's address given ahead is stored as its resume address, by
// a write on the background thread; the item in memory keeps no address.
void TestNetReqFileList::backgroundWriteHoldsAddressAhead()
{
    NetReqFileList list;
    list.reset(path("ahead.ini"));
    NetReqFile waiting = item(-2, "waiting");
    const QString address = QStringLiteral("http://127.0.0.1:1/file/?key=k&stamp=s");
    waiting.setUserData(NetReqFile::addressAheadKey, address);
    NetReqFile resumed = item(-3, "resumed");
    resumed.setDirectUrl(QStringLiteral("http://127.0.0.1:1/file/?key=r&stamp=s"));
    resumed.setUserData(NetReqFile::addressAheadKey, address);
    list << waiting << item(-4, "plain") << resumed;
    const quint64 ticket = list.writeInBackground();
    QVERIFY(ticket > 0);
    NetReqFileList::waitForBackgroundWrites();
    QVERIFY(NetReqFileList::isWrittenThrough(list.fileName(), ticket));
    NetReqFileList stored;
    QVERIFY(stored.read(list.fileName()));
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).directUrl(), address);
    QVERIFY(stored.at(1).directUrl().isEmpty());
    QCOMPARE(stored.at(2).directUrl(), resumed.directUrl());
    for (const NetReqFile& s : stored)
        QVERIFY(!s.hasUserData(NetReqFile::addressAheadKey));
    QVERIFY(waiting.directUrl().isEmpty());
    QCOMPARE(NetReqFileList().writeInBackground(), quint64(0));
}

// A background write that ends after a newer write of the same file leaves
// the newer queue in place: the thread is held on another file's write
// while the newer one is written at once.
void TestNetReqFileList::lateBackgroundWriteNeverOverNewer()
{
    NetReqFileList held;
    held.reset(path("held.ini"));
    held << item(1, "h");
    NetReqFileList list;
    list.reset(path("order.ini"));
    list << item(1, "a");
    NetReqFileList::setWriteHook(holdHeldFile);
    held.writeInBackground();
    QVERIFY(heldEntered.tryAcquire(1, 30000));
    const quint64 older = list.writeInBackground();
    list << item(2, "b");
    QVERIFY(list.forceWrite());
    QCOMPARE(itemsInFile(list.fileName()), 2);
    // The newer content counts for the older ticket too.
    QVERIFY(NetReqFileList::isWrittenThrough(list.fileName(), older));
    heldGo.release();
    NetReqFileList::waitForBackgroundWrites();
    NetReqFileList::setWriteHook(nullptr);
    QCOMPARE(itemsInFile(list.fileName()), 2);
    QCOMPARE(itemsInFile(held.fileName()), 1);
}

// A wait for a background write returns once that write (or a newer one of
// the file) has ended, not before: the thread is held in the write.
void TestNetReqFileList::waitForWriteEndsWithTheWrite()
{
    NetReqFileList held;
    held.reset(path("held.ini"));
    held << item(1, "w");
    NetReqFileList::setWriteHook(holdHeldFile);
    const quint64 ticket = held.writeInBackground();
    QVERIFY(heldEntered.tryAcquire(1, 30000));
    std::atomic<bool> returned{false};
    std::unique_ptr<QThread> waiter(QThread::create([&] {
        NetReqFileList::waitForWrite(held.fileName(), ticket);
        returned = true;
    }));
    waiter->start();
    QVERIFY(!waiter->wait(200));
    QVERIFY(!returned);
    heldGo.release();
    QVERIFY(waiter->wait(30000));
    QVERIFY(returned);
    NetReqFileList::setWriteHook(nullptr);
    QVERIFY(NetReqFileList::isWrittenThrough(held.fileName(), ticket));
    QCOMPARE(itemsInFile(held.fileName()), 1);
    // No ticket: nothing to wait for.
    NetReqFileList::waitForWrite(held.fileName(), 0);
}

// The writer keeps each item's encoded keys; a change of the item in any
// way, through any copy, or of what the keys depend on (the first item's
// space) is written.
void TestNetReqFileList::contentFollowsEveryChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("state") << "state";
    QTest::newRow("bytes") << "bytes";
    QTest::newRow("user data set") << "set";
    QTest::newRow("user data removed") << "remove";
    QTest::newRow("local name") << "local";
    QTest::newRow("first item's space") << "space";
    QTest::newRow("order") << "order";
}
void TestNetReqFileList::contentFollowsEveryChange()
{
    QFETCH(QString, change);
    NetReqFileList list;
    list << item(1, "a") << item(2, "b");
    // As a reader gives them back: a local name and an expiry.
    for (NetReqFile r : list) {
        r.setLocalFileName(r.fileName());
        r.setExpire(time_t(1700000000));
    }
    NetReqFile(list.at(1)).setUserData("kept", 5);
    const QByteArray before = list.queueFileContent();
    NetReqFile second = list.at(1);
    if (change == QLatin1String("state"))
        second.setState(NetReqFile::Paused);
    else if (change == QLatin1String("bytes"))
        second.setBytesTransmited(77);
    else if (change == QLatin1String("set"))
        second.setUserData("tempFileName", QStringLiteral("b.tmp"));
    else if (change == QLatin1String("remove"))
        second.removeUserData("kept");
    else if (change == QLatin1String("local"))
        second.setLocalFileName(QStringLiteral("other"));
    else if (change == QLatin1String("space"))
        NetReqFile(list.at(0)).setDrommelId(9);
    else if (change == QLatin1String("order"))
        list.swapItemsAt(0, 1);
    const QByteArray after = list.queueFileContent();
    QVERIFY(after != before);
    // The same as the content of records that never were written.
    const QString name = path("follows.ini");
    QVERIFY(list.forceWrite(name));
    NetReqFileList fresh;
    QVERIFY(fresh.read(name));
    QCOMPARE(fresh.queueFileContent(), after);
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
}

void TestNetReqFileList::indexOf()
{
    NetReqFileList list;
    NetReqFile noId;
    noId.setFileName(QStringLiteral("x"));
    list << noId << item(5, "a") << item(6, "b") << item(5, "c");
    QCOMPARE(list.indexOf(qint64(-1), 0), -1);
    QCOMPARE(list.indexOf(qint64(5), 0), 1);
    QCOMPARE(list.indexOf(qint64(5), 2), 3);
    QCOMPARE(list.indexOf(qint64(5), -3), 1);
    QCOMPARE(list.indexOf(qint64(9), 0), -1);
    QCOMPARE(list.indexOf(list.at(2)), 2);
}

void TestNetReqFileList::transferTypeCost()
{
    NetReqFileList list;
    NetReqFile a = item(1, "a");
    a.addType(NetRequester::points, 0);
    list << a;
    QVERIFY(!list.hasTransferTypeCost(NetRequester::points));
    NetReqFile b = item(2, "b");
    b.addType(NetRequester::points, 3);
    list << b;
    QVERIFY(list.hasTransferTypeCost(NetRequester::points));
    QVERIFY(!list.hasTransferTypeCost(NetRequester::transfer));
}

void TestNetReqFileList::sortByFileName_data()
{
    QTest::addColumn<int>("cs");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("insensitive ascending") << int(Qt::CaseInsensitive) << int(Qt::AscendingOrder)
                                           << QStringList({"a", "B", "c", "Z", "\xc3\xa9"});
    QTest::newRow("insensitive descending") << int(Qt::CaseInsensitive) << int(Qt::DescendingOrder)
                                            << QStringList({"\xc3\xa9", "Z", "c", "B", "a"});
    QTest::newRow("sensitive ascending")
        << int(Qt::CaseSensitive) << int(Qt::AscendingOrder) << QStringList({"B", "Z", "a", "c", "\xc3\xa9"});
    QTest::newRow("sensitive descending") << int(Qt::CaseSensitive) << int(Qt::DescendingOrder)
                                          << QStringList({"\xc3\xa9", "c", "a", "Z", "B"});
}

void TestNetReqFileList::sortByFileName()
{
    QFETCH(int, cs);
    QFETCH(int, order);
    QFETCH(QStringList, sorted);
    NetReqFileList list;
    int id = 0;
    for (const char* n : {"c", "\xc3\xa9", "B", "a", "Z"})
        list << item(++id, QString::fromUtf8(n));
    list.sortByFileName(Qt::CaseSensitivity(cs), Qt::SortOrder(order));
    QCOMPARE(names(list), sorted);

    // Many equal names in descending order: a sound ordering, no crash.
    NetReqFileList same;
    for (int i = 0; i < 200; ++i)
        same << item(i, QStringLiteral("same"));
    same.sortByFileName(Qt::CaseSensitivity(cs), Qt::SortOrder(order));
    QCOMPARE(same.size(), 200);
}

void TestNetReqFileList::debugOutput()
{
    QString text;
    QDebug(&text) << static_cast<const NetReqFileListWriter*>(nullptr);
    QCOMPARE(text.trimmed(), QStringLiteral("NetReqFileListWriter(NULL)"));

    NetReqFileList list;
    list.reset(QStringLiteral("/q.ini"));
    auto* w = new NetReqFileListWriter(&list);
    list << item(1, "a");
    text.clear();
    QDebug(&text) << list;
    QVERIFY(text.contains(QRegularExpression(
        "^NetReqFileList\\(0x[0-9a-f]+,count:1,fileName:\"/q.ini\",writer:NetReqFileListWriter\\(0x[0-9a-f]+,"
        "isDelayedWrite:false,list:#1\\)\\)")));
    QVERIFY(w->list() == &list);
}

QTEST_GUILESS_MAIN(TestNetReqFileList)
#include "tst_netreqfilelist.moc"
