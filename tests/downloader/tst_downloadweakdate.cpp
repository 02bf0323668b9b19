// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h
// A file whose every answer breaks off before its end, from the stand-in,
// served with only its date: a date no validator (its answers' Date absent,
// the same second or 59 s after it) gives nothing to resume under, so every
// try starts over from byte 0. A try that gets no further is a failed try:
// it waits the retry delay, and after a few of them in a row the item ends
// in its error state with a reason that says so, having fetched a few times
// what the server sends before it breaks off, and nothing of it left on
// disk. A date that is a validator (61 s, or one that becomes one by the
// next try) resumes from the bytes on disk, and the file arrives whole.
// Tries that each get further are no failed tries: the count begins again,
// and so does the retry wait. The user's retry, from the menu of an item
// that gave up or from the row of one waiting between starts over, starts
// the count afresh.
//
// Every wait also ends on the wrong outcome (more requests than a give-up
// allows, a retry wait longer than the first), so that a rule broken fails
// an assertion of its row that names it, well before the suite's time-out.

#include "downloaderfixture.h"
#include "downloadsuite.h"
#include "downloadvouch.h"
#include "numbers.h"

#include "modalbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QtTest>

#include <limits>

class TestDownloadWeakDate : public QObject, public DownloaderFixture
{
    Q_OBJECT

    static constexpr qint64 kSize = 1000003;
    static constexpr qint64 kBreaksAfter = 300000;
    // Bound of a wait for the item to settle; a give-up comes in a quarter
    // of it.
    static constexpr int kSettleMs = 120000;

    static bool settled(const NetReqFile& item)
    {
        return item.state() == NetReqFile::Transmited || item.state() == NetReqFile::Error;
    }

    // The answers carry the file's date alone; `dates` are the Date faults
    // ("seconds" or "none", each "value|count|after").
    void serveDates(const QStringList& dates)
    {
        _svc.addFault(QStringLiteral("get"), QStringLiteral("validators"), QStringLiteral("lastmodified"));
        for (const QString& d : dates) {
            const QStringList f = d.split(QLatin1Char('|'));
            _svc.addFault(QStringLiteral("get"), QStringLiteral("date"), f.value(0),
                          f.value(1, QStringLiteral("-1")).toInt(), QString(),
                          f.value(2, QStringLiteral("0")).toInt());
        }
        _svc.addFault(QStringLiteral("get"), QStringLiteral("drop"), QString::number(kBreaksAfter));
    }

    // The seconds between one download request and the next.
    static QList<double> gaps(const QJsonArray& calls)
    {
        QList<double> out;
        for (int i = 1; i < calls.size(); ++i)
            out << calls.at(i).toObject().value("time").toDouble() -
                       calls.at(i - 1).toObject().value("time").toDouble();
        return out;
    }

    static QString describe(const QJsonArray& calls)
    {
        QStringList out;
        for (const QJsonValue& c : calls)
            out << QString::fromUtf8(QJsonDocument(c.toObject()).toJson(QJsonDocument::Compact));
        return out.join(QLatin1Char('\n'));
    }

    // Every request asks for the whole file, under no condition.
    static void checkWholeTries(const QJsonArray& calls)
    {
        for (const QJsonValue& c : calls) {
            const QJsonObject args = c.toObject().value(QStringLiteral("args")).toObject();
            QVERIFY2(args.value(QStringLiteral("range")).toString().isEmpty() &&
                         args.value(QStringLiteral("ifRange")).toString().isEmpty(),
                     qPrintable(describe(calls)));
        }
    }

    // The download requests since a call id, asked of the stand-in at most
    // four times a second however often a wait looks.
    struct Requests
    {
        Requests(TestDownloadWeakDate* suite, qint64 since) : suite(suite), since(since) {}
        TestDownloadWeakDate* suite;
        qint64 since;
        int count = 0;
        QElapsedTimer asked;
        int operator()()
        {
            if (!asked.isValid() || asked.elapsed() >= 250) {
                count = suite->getCalls(since).size();
                asked.start();
            }
            return count;
        }
    };

    // Waits until the item settles with its connections gone, or until more
    // download requests came since `since` than a give-up allows: a product
    // that tries for ever fails the checks after the wait, not the suite's
    // time-out. An item that resumes may take more requests (`bound`).
    void waitSettled(DownloaderWindow* w, const NetReqFile& item, qint64 since,
                     int bound = DownloadVouch::kMaxStartsOver + 1)
    {
        Requests requests{this, since};
        // The checks after the wait say what went wrong where it ends unsettled.
        (void)QTest::qWaitFor([&] { return (settled(item) && w->entries().isEmpty()) || requests() > bound; },
                              kSettleMs);
    }

    // The item failed after the last try: no more than kMaxStartsOver
    // starts over after the first try, each after the retry delay of one
    // more failed try (1 s, then the setting of 1 s doubling: 1, 2, 4).
    void checkGaveUp(const NetReqFile& item, const QJsonArray& calls)
    {
        QVERIFY2(item.state() == NetReqFile::Error,
                 qPrintable(QStringLiteral("the item did not give up: state %1 after %2 requests, %3")
                                .arg(QLatin1String(NetReqFile::stateName(item.state())))
                                .arg(calls.size())
                                .arg(item.userData("errorCode").toString())));
        QVERIFY2(calls.size() == DownloadVouch::kMaxStartsOver + 1,
                 qPrintable(QStringLiteral("gave up after %1 requests, not %2:\n%3")
                                .arg(calls.size())
                                .arg(DownloadVouch::kMaxStartsOver + 1)
                                .arg(describe(calls))));
        const QString reason = item.userData("errorCode").toString();
        // What the user can act on comes first; the figures after it.
        QVERIFY2(reason.startsWith(QStringLiteral("The server keeps cutting the download off")) &&
                     reason.contains(QStringLiteral("cannot be continued from where it stopped")) &&
                     reason.contains(QStringLiteral("Try again later")) &&
                     reason.contains(humanReadableNumber(kBreaksAfter) + QStringLiteral(" of ") +
                                     humanReadableNumber(kSize)),
                 qPrintable(reason));
        checkWholeTries(calls);
        const QList<double> waits = gaps(calls);
        const QList<double> least{0.9, 0.9, 1.9, 3.9};
        for (int i = 0; i < waits.size() && i < least.size(); ++i)
            QVERIFY2(waits.at(i) >= least.at(i), qPrintable(describe(calls)));
        // Nothing of the broken answers stays behind.
        QCOMPARE(downloadedNames(), QStringList());
        QCOMPARE(_window->retryWaitMs(item), qint64(0));
    }

    // The view's index of the item in the current tab; invalid where the tab
    // does not show it.
    QModelIndex rowOf(const NetReqFile& item) const
    {
        QAbstractItemModel* model = _window->netReqFileTreeView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(NetReqFileModel::ItemRole).value<NetReqFile>() == item)
                return index;
        }
        return QModelIndex();
    }

    // The user chooses the entry of the item's context menu, the item
    // selected alone; false where the menu has no such entry.
    bool chooseFromMenu(const NetReqFile& item, const QString& entry)
    {
        NetReqFileTreeView* view = _window->netReqFileTreeView();
        const QModelIndex index = rowOf(item);
        if (!index.isValid())
            return false;
        view->clearSelection();
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        bool chosen = false;
        QTimer::singleShot(0, this, [&] {
            if (!QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                                 20000))
                return;
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            for (QAction* a : menu->actions()) {
                if (a->text() == entry && a->isEnabled()) {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                    chosen = true;
                    return;
                }
            }
            menu->close();
        });
        QMetaObject::invokeMethod(_window.get(), "queueContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
        return chosen;
    }

private slots:
    void initTestCase()
    {
        prepareDownloadSuite();
        QVERIFY2(startService(), qPrintable(_svc.errorString()));
    }

    void cleanup()
    {
        closeWindow();
        _svc.clearFaults();
    }

    void alwaysBrokenOff_data()
    {
        QTest::addColumn<QStringList>("dates"); // Date faults, "value|count|after"
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("resumes");
        // clang-format off
        for (int connections : {1, 4}) {
            QTest::addRow("no Date, %d connection(s)", connections) << QStringList{"none"} << connections << false;
            QTest::addRow("Date the same second, %d connection(s)", connections) << QStringList{"0"} << connections << false;
            QTest::addRow("Date 59 s after, %d connection(s)", connections) << QStringList{"59"} << connections << false;
            QTest::addRow("Date 61 s after, %d connection(s)", connections) << QStringList{"61"} << connections << true;
            QTest::addRow("Date 61 s after from the second try, %d connection(s)", connections) << QStringList{"0|1", "61|-1|1"} << connections << true;
        }
        // clang-format on
    }
    void alwaysBrokenOff()
    {
        QFETCH(QStringList, dates);
        QFETCH(int, connections);
        QFETCH(bool, resumes);
        DownloaderWindow* w = openWindow(connectionSettings(connections, 1));
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("brokenoff.bin"), kSize);
        const QByteArray whole = fetchWhole(item);
        QCOMPARE(qint64(whole.size()), kSize);
        serveDates(dates);
        const qint64 since = _svc.lastCallId();
        queue(item);
        w->slotAvailable();
        waitSettled(w, item, since,
                    resumes ? std::numeric_limits<int>::max() : DownloadVouch::kMaxStartsOver + 1);
        const QJsonArray calls = getCalls(since);
        if (!resumes) {
            checkGaveUp(item, calls);
            return;
        }
        QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(item.userData("errorCode").toString()));
        QCOMPARE(sha256(item.localPath()), QCryptographicHash::hash(whole, QCryptographicHash::Sha256));
        // Every range is asked under the date of the answer that made the
        // bytes before it a validator's.
        int ranged = 0;
        for (const QJsonValue& c : calls) {
            const QJsonObject args = c.toObject().value(QStringLiteral("args")).toObject();
            if (args.value(QStringLiteral("range")).toString().isEmpty())
                continue;
            ++ranged;
            QVERIFY2(!args.value(QStringLiteral("ifRange")).toString().isEmpty(),
                     qPrintable(describe(calls)));
        }
        QVERIFY2(ranged >= 2, qPrintable(describe(calls)));
    }

    // Tries that each get further than every earlier one are no failed
    // tries: each breaks off further along, more often than a give-up
    // allows, and the item goes on to its end; each waits only the first
    // retry delay (1 s), not the setting's, which would grow from 5 s.
    void progressBeginsAgain()
    {
        DownloaderWindow* w = openWindow(connectionSettings(1, 5));
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("further.bin"), kSize);
        const QByteArray whole = fetchWhole(item);
        QCOMPARE(qint64(whole.size()), kSize);
        _svc.addFault(QStringLiteral("get"), QStringLiteral("validators"), QStringLiteral("lastmodified"));
        _svc.addFault(QStringLiteral("get"), QStringLiteral("date"), QStringLiteral("0"));
        const int breaks = DownloadVouch::kMaxStartsOver + 2;
        for (int i = 0; i < breaks; ++i)
            _svc.addFault(QStringLiteral("get"), QStringLiteral("drop"), QString::number((i + 1) * 150000), 1,
                          QString(), i);
        const qint64 since = _svc.lastCallId();
        queue(item);
        w->slotAvailable();
        qint64 longestWait = 0;
        (void)QTest::qWaitFor(
            [&] {
                longestWait = qMax(longestWait, w->retryWaitMs(item));
                return (settled(item) && w->entries().isEmpty()) || longestWait > 1000;
            },
            kSettleMs);
        const QJsonArray calls = getCalls(since);
        QVERIFY2(longestWait <= 1000,
                 qPrintable(QStringLiteral("a try that got further waited %1 ms before the next:\n%2")
                                .arg(longestWait)
                                .arg(describe(calls))));
        QVERIFY2(item.state() == NetReqFile::Transmited,
                 qPrintable(QStringLiteral("state %1 after %2 requests: %3\n%4")
                                .arg(QLatin1String(NetReqFile::stateName(item.state())))
                                .arg(calls.size())
                                .arg(item.userData("errorCode").toString(), describe(calls))));
        QCOMPARE(calls.size(), breaks + 1);
        checkWholeTries(calls);
        QCOMPARE(sha256(item.localPath()), QCryptographicHash::hash(whole, QCryptographicHash::Sha256));
    }

    // The user's retry starts the item afresh: as many tries as the first
    // time before it gives up again. An item that gave up offers Reload in
    // its menu (asked to confirm); one waiting between starts over is
    // started by the button of its row, its count of starts over part spent.
    void retryStartsAfresh_data()
    {
        QTest::addColumn<QString>("how"); // reload (gave up), button (waiting between starts over)
        QTest::newRow("gave up, Reload from its menu") << "reload";
        QTest::newRow("waiting between starts over, its row's button") << "button";
    }
    void retryStartsAfresh()
    {
        QFETCH(QString, how);
        DownloaderWindow* w = openWindow(connectionSettings(1, 1));
        QVERIFY(w);
        NetReqFile item = makeItem(QStringLiteral("again.bin"), kSize);
        serveDates({QStringLiteral("0")});
        qint64 since = _svc.lastCallId();
        queue(item);
        w->slotAvailable();
        if (how == QLatin1String("reload")) {
            waitSettled(w, item, since);
            checkGaveUp(item, getCalls(since));
            if (QTest::currentTestFailed())
                return;
            since = _svc.lastCallId();
            ModalBox::answer(QDialogButtonBox::YesRole);
            QVERIFY2(chooseFromMenu(item, QStringLiteral("&Reload")), "no Reload in the menu of the item");
            QCOMPARE(ModalBox::disarm(), 0);
        } else {
            // Two starts over in a row or more that got no further, the item
            // waiting for its next try, pressed. Asking the stand-in runs the
            // window's events: the item is looked at after the last call id
            // is known and pressed at once, so no request of it can fall
            // between the two.
            Requests requests{this, since};
            bool pressed = false;
            qint64 waitAfterPress = -1;
            (void)QTest::qWaitFor(
                [&] {
                    if (settled(item) || requests() < 3)
                        return settled(item);
                    const qint64 before = _svc.lastCallId();
                    const QModelIndex index = rowOf(item);
                    if (item.state() != NetReqFile::Suspended || w->retryWaitMs(item) <= 0 ||
                        !index.isValid())
                        return false;
                    since = before;
                    QMetaObject::invokeMethod(w, "queueItemField", Q_ARG(QString, QStringLiteral("button2")),
                                              Q_ARG(QModelIndex, index));
                    pressed = true;
                    waitAfterPress = w->retryWaitMs(item);
                    return true;
                },
                kSettleMs);
            // (A message is made whether the check fails or not: it asks
            // nothing of the stand-in, which would run the window's events.)
            QVERIFY2(pressed, qPrintable(QStringLiteral("never found waiting for a try: state %1")
                                             .arg(QLatin1String(NetReqFile::stateName(item.state())))));
            QCOMPARE(waitAfterPress, qint64(0));
        }
        QVERIFY2(
            item.state() != NetReqFile::Error,
            qPrintable(QStringLiteral("not started again: %1").arg(item.userData("errorCode").toString())));
        waitSettled(w, item, since);
        checkGaveUp(item, getCalls(since));
    }
};

QTEST_MAIN(TestDownloadWeakDate)
#include "tst_downloadweakdate.moc"
