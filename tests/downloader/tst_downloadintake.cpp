// vk-test-labels: integration gui
// vk-test-sources: downloaderfixture.h downloadwaits.h
// The download window's link intake: request URLs and their dialogs, page
// links of the service, external links with and without the dialog, drops,
// and agreed lists entering the queue.

#include "downloadagreementwindow.h"
#include "downloaderfixture.h"
#include "downloadwaits.h"
#include "inifile.h"
#include "scriptedhttpserver.h"
#include "urlrouting.h"

#include <QDirIterator>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

// Each slot opens its own window through the fixture and finds it in _window; cleanup rejects
// every open agreement dialog first, so no dialog or table entry carries over into the next slot.
class TestDownloadIntake : public QObject, public DownloaderFixture
{
    Q_OBJECT

    QStringList requestIds(DownloadAgreementWindow* dialog)
    {
        // The ids come back in the dialog's own order, and QCOMPARE against a QStringList is
        // order-sensitive, so a reordered request list fails the comparison.
        QStringList ids;
        for (const NetReqFile& item : dialog->requestList())
            ids << item.requestId();
        return ids;
    }

    // Every item of the queue, whichever tab shows it: a small file may be
    // done (and in the other tab) before a test looks.
    NetReqFileList queued()
    {
        NetReqFileList items;
        // The tree view's model is read directly, row by row, rather than through whatever the
        // visible tab filters in.
        NetReqFileModel* model = _window->netReqFileTreeView()->_fileModel;
        for (int row = 0; row < model->rowCount(); ++row)
            items << model->file(row);
        return items;
    }

    // The ids of the first "Download" request the stand-in saw since then
    // (the dialog may already have sent its second one).
    QStringList firstSentIds(qint64 since)
    {
        // Only "Download" calls with an id after since are returned, earliest first, so first() is
        // the dialog's opening exchange.
        const QJsonArray calls = _svc.calls(QStringLiteral("Download"), QString(), since);
        // The sentinel keeps a missing call from passing as an empty list: in the "no ids" row the
        // expected list is empty, and an empty return would compare equal even when no request
        // went out.
        if (calls.isEmpty())
            return {QStringLiteral("<none>")};
        QStringList ids;
        // The ids are read from args.list of that call, one string per element, in the order they
        // were sent.
        const QJsonValue list =
            calls.first().toObject().value(QStringLiteral("args")).toObject().value(QStringLiteral("list"));
        for (const QJsonValue& e : list.toArray())
            ids << e.toObject().value(QStringLiteral("id")).toString();
        return ids;
    }

    // Rejecting is not enough on its own: the window's table of dialogs may shrink later, so the
    // count is polled for up to 20 s.
    void rejectAll()
    {
        for (DownloadAgreementWindow* w : findDialogs())
            w->reject();
        QTRY_COMPARE_WITH_TIMEOUT(_window->agreementWindowCount(), 0, 20000);
    }

    // Top-level widgets are scanned with qobject_cast, so this finds dialogs even if the window's
    // table no longer lists them; that is how the tests catch stray ones.
    QList<DownloadAgreementWindow*> findDialogs()
    {
        QList<DownloadAgreementWindow*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<DownloadAgreementWindow*>(w))
                out << d;
        return out;
    }

    void drop(const QList<QUrl>& urls)
    {
        // The mime data lives on the stack; both events are delivered synchronously by sendEvent,
        // so it outlives them.
        QMimeData data;
        data.setUrls(urls);
        // A drop goes to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(_window.get(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(_window.get(), &event);
    }

    // A folder of the friend account made behind the client's back; its id.
    qint64 friendFolder(const QString& name, qint64 parent = 0)
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("friend"));
        q.addQueryItem(QStringLiteral("op"), QStringLiteral("add"));
        q.addQueryItem(QStringLiteral("parent"), QString::number(parent));
        q.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(name)));
        // The id is read as a JSON double; a missing field yields 0, which callers treat as
        // failure (they check id > 0).
        return qint64(
            _svc.control(QStringLiteral("tree"), q).object().value(QStringLiteral("id")).toDouble());
    }

    // Same as friendFolder for a file, with a size that defaults to 10 bytes;
    // twinNamesInOneRequest gives each file its own size to tell them apart.
    qint64 friendFile(qint64 folder, const QString& name, qint64 size = 10)
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("login"), QStringLiteral("friend"));
        q.addQueryItem(QStringLiteral("folder"), QString::number(folder));
        q.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(name)));
        q.addQueryItem(QStringLiteral("size"), QString::number(size));
        return qint64(
            _svc.control(QStringLiteral("file"), q).object().value(QStringLiteral("id")).toDouble());
    }

    // Every path below the folder, relative to it.
    static QStringList tree(const QString& folder)
    {
        QStringList out;
        // Hidden and system entries are included so a name that becomes a dot-file or an odd entry
        // is still counted and checked.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(folder).relativeFilePath(it.next());
        // Sorted so two trees compare independently of the iteration order.
        out.sort();
        return out;
    }

private slots:
    // The service must be up before any slot runs; its error string explains a failed start.
    void initTestCase() { QVERIFY2(startService(), qPrintable(_svc.errorString())); }

    void cleanup()
    {
        // rejectAll reads _window, so it runs only when a slot got as far as opening one.
        if (_window)
            rejectAll();
        closeWindow();
    }

    // key is the dialog's table key: the URL with the silenceDownloadPath item removed; an empty
    // key means the URL is not taken at all.
    void requestUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("silentPath");
        QTest::addColumn<QStringList>("ids");
        // clang-format off
        QTest::newRow("four kinds of id, silent") << "vantor://files/123:.456:7/8:/Folder?silenceDownloadPath=/tmp/x" << "vantor://files/123:.456:7/8:/Folder" << "/tmp/x" << QStringList{"123", ".456", "7/8", "/Folder"};
        // ":1::2:" splits on ':' into five parts, three of them empty, which leaves only "1" and
        // "2".
        QTest::newRow("empty parts skipped") << "vantor://files/:1::2:" << "vantor://files/:1::2:" << "" << QStringList{"1", "2"};
        // "abc" is dropped but "5" survives, so one unreadable id does not void the whole request.
        QTest::newRow("unreadable id dropped") << "vantor://files/abc:5" << "vantor://files/abc:5" << "" << QStringList{"5"};
        QTest::newRow("no ids") << "vantor://files/" << "vantor://files/" << "" << QStringList{};
        // "%2Fo%20p" decodes to "/o p"; the other query item a=1 stays in the key, only the silent
        // folder leaves it.
        QTest::newRow("escaped silent folder, other query kept") << "vantor://files/9?a=1&silenceDownloadPath=%2Fo%20p" << "vantor://files/9?a=1" << "/o p" << QStringList{"9"};
        // The next three rows are not this scheme-and-host pair, so no dialog and no request may
        // appear.
        QTest::newRow("other host") << "vantor://download/3" << "" << "" << QStringList{};
        QTest::newRow("other scheme") << "ftp://files/3" << "" << "" << QStringList{};
        QTest::newRow("https is not taken") << "https://127.0.0.1:1/x" << "" << "" << QStringList{};
        // clang-format on
    }

    // For a taken URL, one dialog under the key, one newRequest signal with one item per id, and a
    // first "Download" call carrying the same ids in the same order.
    void requestUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, silentPath);
        QFETCH(QStringList, ids);
        QVERIFY(openWindow());
        QSignalSpy newRequest(_window.get(), &DownloaderWindow::newRequest);
        const qint64 since = _svc.lastCallId();
        // The call is synchronous up to the dialog's creation: the counts are checked right after
        // without waiting.
        _window->addDrommelUrls({QUrl(url)});
        // A rejected URL must leave no trace: the window's table, the signal and the top-level
        // widgets are all checked empty.
        if (key.isEmpty()) {
            QCOMPARE(_window->agreementWindowCount(), 0);
            QCOMPARE(newRequest.count(), 0);
            QVERIFY(findDialogs().isEmpty());
            return;
        }
        QCOMPARE(_window->agreementWindowCount(), 1);
        DownloadAgreementWindow* dialog = _window->agreementWindow(key);
        QVERIFY(dialog);
        QCOMPARE(dialog->silentPath(), silentPath);
        QCOMPARE(dialog->requestUrl().toString(), key);
        QCOMPARE(requestIds(dialog), ids);
        QCOMPARE(newRequest.count(), 1);
        // The signal's first argument holds the request list; its size must match the parsed ids,
        // zero included.
        QCOMPARE(newRequest.at(0).at(0).value<NetReqFileList>().size(), ids.size());
        // The first exchange went out with the dialog's list.
        QVERIFY(_svc.waitForCalls(QStringLiteral("Download"), 1, since));
        // Compared after waiting, since the first exchange goes out asynchronously.
        QCOMPARE(firstSentIds(since), ids);
    }

    // Dialogs are keyed by the URL without its silent folder: a repeat finds the existing dialog,
    // a different id string makes another.
    void secondRoutingBringsTheSameDialog()
    {
        QVERIFY(openWindow());
        // The first routing fixes the dialog's silent folder at /tmp/a.
        _window->addDrommelUrls({QUrl("vantor://files/1:2?silenceDownloadPath=/tmp/a")});
        DownloadAgreementWindow* first = _window->agreementWindow(QStringLiteral("vantor://files/1:2"));
        QVERIFY(first);
        // Again, with another or no silent folder: the same dialog, no new request.
        QSignalSpy newRequest(_window.get(), &DownloaderWindow::newRequest);
        _window->addDrommelUrls(
            {QUrl("vantor://files/1:2?silenceDownloadPath=/tmp/b"), QUrl("vantor://files/1:2")});
        QCOMPARE(newRequest.count(), 0);
        QCOMPARE(_window->agreementWindowCount(), 1);
        QCOMPARE(findDialogs().size(), 1);
        // The repeat with /tmp/b does not overwrite the silent folder of the dialog already open.
        QCOMPARE(first->silentPath(), QStringLiteral("/tmp/a"));
        // Another id list is another request.
        _window->addDrommelUrls({QUrl("vantor://files/2:1")});
        // "2:1" names the same ids as "1:2" but is a different key, so order counts as a different
        // request.
        QCOMPARE(_window->agreementWindowCount(), 2);
        // Once the dialog is gone, the same URL makes a new one.
        first->reject();
        // The dialog leaves the table some time after reject(), so this is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!_window->agreementWindow(QStringLiteral("vantor://files/1:2")), 20000);
        // The singular addDrommelUrl takes the same path as the list form.
        _window->addDrommelUrl(QUrl("vantor://files/1:2"));
        QVERIFY(_window->agreementWindow(QStringLiteral("vantor://files/1:2")));
        // The spy counts from its creation: one request for "2:1" and one for the new "1:2", so
        // two.
        QCOMPARE(newRequest.count(), 2);
    }

    // rest is appended to the window's web-page base to form a page link of the service.
    void pageLinks_data()
    {
        QTest::addColumn<QString>("rest"); // after the web-page base
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("ids");
        // clang-format off
        QTest::newRow("video page") << "ShowVideo.aspx?id=123" << "vantor://files/123" << QStringList{"123"};
        // The id value "5:6" becomes the key's id string as it stands and splits into two ids.
        QTest::newRow("image page, two ids") << "Image.aspx?id=5:6" << "vantor://files/5:6" << QStringList{"5", "6"};
        // An id that is not the first query item is not read; the link still opens a dialog, with
        // an empty list.
        QTest::newRow("id after another item") << "Image.aspx?x=1&id=5" << "vantor://files/" << QStringList{};
        QTest::newRow("page without id") << "ShowVideo.aspx" << "vantor://files/" << QStringList{};
        // The "?silenceDownloadPath" tail inside the id value is cut off, both from the key and
        // from the dialog.
        QTest::newRow("silent folder in a page id is dropped") << "ShowVideo.aspx?id=7?silenceDownloadPath=/tmp/x" << "vantor://files/7" << QStringList{"7"};
        // "*20" in a path stands for a space: "Demo/My*20Folder" becomes the path id "/Demo/My
        // Folder", after the key's own '/'.
        QTest::newRow("path with asterisks") << "Demo/My*20Folder" << "vantor://files//Demo/My Folder" << QStringList{"/Demo/My Folder"};
        // The path's own query a=1 is kept in the key, while the silent folder is dropped.
        QTest::newRow("path keeps its query, not the silent folder") << "Demo/Music?silenceDownloadPath=%2Ftmp&a=1" << "vantor://files//Demo/Music?a=1" << QStringList{"/Demo/Music"};
        // The page name is matched case-sensitively: the lower-case name is taken as a plain path
        // with its query.
        QTest::newRow("case matters") << "showvideo.aspx?id=9" << "vantor://files//showvideo.aspx?id=9" << QStringList{"/showvideo.aspx"};
        // clang-format on
    }

    // A page link never yields a silent folder, even when it carries one.
    void pageLinks()
    {
        QFETCH(QString, rest);
        QFETCH(QString, key);
        QFETCH(QStringList, ids);
        QVERIFY(openWindow());
        const QString base = _window->webPageBase();
        QVERIFY(base.startsWith(QLatin1String("http://")) && base.endsWith(QLatin1Char('/')));
        _window->addDrommelUrls({QUrl(base + rest)});
        DownloadAgreementWindow* dialog = _window->agreementWindow(key);
        QVERIFY2(dialog, qPrintable(key));
        QVERIFY(dialog->silentPath().isEmpty());
        QCOMPARE(requestIds(dialog), ids);
        QCOMPARE(_window->agreementWindowCount(), 1);
    }

    // Drops never set a silent folder, and the parameter is removed from the key whatever its
    // case.
    void dropsNeverChooseAFolder()
    {
        QVERIFY(openWindow());
        drop({QUrl("vantor://files/5?silenceDownloadPath=/tmp/x"),
              QUrl("vantor://files/6?SilenceDownloadPath=/tmp/y&b=2")});
        QCOMPARE(_window->agreementWindowCount(), 2);
        DownloadAgreementWindow* five = _window->agreementWindow(QStringLiteral("vantor://files/5"));
        DownloadAgreementWindow* six = _window->agreementWindow(QStringLiteral("vantor://files/6?b=2"));
        QVERIFY(five && six);
        // Both dialogs report an empty silent path, however the drop was spelled.
        QVERIFY(five->silentPath().isEmpty());
        QVERIFY(six->silentPath().isEmpty());
    }

    // With the external-link agreement off, an outside link goes straight into the queue without
    // dialog or newRequest.
    void externalLinkWithoutDialog()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // Only this path is routed; the query ?x=1 added below must not stop it from matching.
        server.route(QStringLiteral("/files/report.bin"), ScriptedHttpServer::bytes(QByteArray(3000, 'r')));
        QTemporaryDir dest;
        QVERIFY(openWindow({{QStringLiteral("downloader/external-link-agreement"), false},
                            {QStringLiteral("history/folders"), QStringList{dest.path()}}}));
        QSignalSpy newRequest(_window.get(), &DownloaderWindow::newRequest);
        _window->addDrommelUrls({server.url(QStringLiteral("/files/report.bin?x=1"))});
        // No dialog at all, and the item is in the queue at once.
        QCOMPARE(_window->agreementWindowCount(), 0);
        QVERIFY(findDialogs().isEmpty());
        QCOMPARE(newRequest.count(), 0);
        const NetReqFileList items = queued();
        QCOMPARE(items.size(), 1);
        const NetReqFile item = items.first();
        QVERIFY(item.isExternal());
        // The item enters with action DoNothing, unlike the Queue action the fault tests set by
        // hand.
        QCOMPARE(item.action(), NetRequester::DoNothing);
        // The display name keeps the query ("report.bin?x=1") while the local file name drops it
        // ("report.bin").
        QCOMPARE(item.fileName(), QStringLiteral("report.bin?x=1"));
        // The history folder given in the settings is the one the item lands in.
        QCOMPARE(item.localFolderName(), dest.path());
        QCOMPARE(item.localFileName(), QStringLiteral("report.bin"));
        // Polled for up to 30 s; the state is read afterwards so a failure prints the outcome.
        QTRY_VERIFY_WITH_TIMEOUT(ended(item), 30000);
        QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
        QCOMPARE(QFileInfo(dest.filePath(QStringLiteral("report.bin"))).size(), 3000);
    }

    // "-d -O DIR http://..." : the folder goes with the link only as far as
    // the window; the outside server never sees it, and the file goes there.
    void externalLinkIntoOutputFolder()
    {
        // The output folder rides along only as far as the window: it must leave no trace in the
        // request sent to the outside server.
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/files/out.bin"), ScriptedHttpServer::bytes(QByteArray(2000, 'o')));
        QTemporaryDir usual;
        QTemporaryDir dest;
        QVERIFY(openWindow({{QStringLiteral("downloader/external-link-agreement"), false},
                            {QStringLiteral("history/folders"), QStringList{usual.path()}}}));
        // "sub dir" has a space and does not exist yet; the final size check shows the download
        // itself made it.
        const QString folder = dest.filePath(QStringLiteral("sub dir"));
        _window->addDrommelUrls(
            {UrlRouting::withSilenceDownloadPath(server.url(QStringLiteral("/files/out.bin")), folder)});
        const NetReqFileList items = queued();
        QCOMPARE(items.size(), 1);
        const NetReqFile item = items.first();
        QCOMPARE(item.localFolderName(), folder);
        // The address the engine fetches is stripped of the silent parameter, in any case
        // spelling.
        QVERIFY2(!item.directUrl().contains(QStringLiteral("silence"), Qt::CaseInsensitive),
                 qPrintable(item.directUrl()));
        QTRY_VERIFY_WITH_TIMEOUT(ended(item), 30000);
        QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
        QCOMPARE(QFileInfo(QDir(folder).filePath(QStringLiteral("out.bin"))).size(), 2000);
        // The usual history folder stays empty: the silent folder wins over it.
        QVERIFY(QDir(usual.path()).entryList(QDir::Files).isEmpty());
        // Exactly one request, and its target holds neither the parameter name nor any part of the
        // folder path.
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(!server.lastRequest().target.contains("silence"));
        QVERIFY(!server.lastRequest().target.contains("sub"));
    }

    // With the agreement on, an outside link waits in a dialog: nothing is queued, nothing is
    // fetched.
    void externalLinkWithDialog()
    {
        ScriptedHttpServer server;
        // No route is set; requestCount() of 0 below shows the server was never reached before
        // agreement.
        QVERIFY(server.listen());
        QTemporaryDir dest;
        QVERIFY(openWindow({{QStringLiteral("downloader/external-link-agreement"), true},
                            {QStringLiteral("history/folders"), QStringList{dest.path()}}}));
        const qint64 since = _svc.lastCallId();
        const QUrl url = server.url(QStringLiteral("/a/b.bin"));
        _window->addDrommelUrls({url});
        QCOMPARE(_window->agreementWindowCount(), 1);
        // For an outside link the dialog key is the full URL string.
        DownloadAgreementWindow* dialog = _window->agreementWindow(url.toString());
        QVERIFY(dialog);
        QCOMPARE(dialog->requestList().size(), 1);
        QVERIFY(dialog->requestList().first().isExternal());
        QCOMPARE(dialog->requestList().first().directUrl(), url.toString());
        QVERIFY(queued().isEmpty());
        // The processing window stays hidden while only the dialog exists.
        QVERIFY(!_window->processingWindow()->isVisible());
        // Nothing asked of the service for an outside file.
        QCOMPARE(_svc.calls(QStringLiteral("Download"), QString(), since).size(), 0);
        QCOMPARE(server.requestCount(), 0);
    }

    // Names from the outside that are no file names: what the queue gets
    // stays one plain name inside the folder.
    void externalLinkNames_data()
    {
        // localName is the file name the queue item must get for the address path and query.
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QString>("localName");
        // clang-format off
        QTest::newRow("parent") << "/d/%2E%2E" << "__";
        // Likewise a single "." becomes "_".
        QTest::newRow("dot") << "/d/%2E" << "_";
        // An encoded slash in the last segment is removed, so "a%2Fb" turns into one name "ab".
        QTest::newRow("encoded slash") << "/d/a%2Fb" << "ab";
        // A backslash is left in the name as a plain character.
        QTest::newRow("backslash") << "/d/a%5Cb" << "a\\b";
        // "..%2F..%2Fx" loses its two slashes and becomes "....x"; the dots stay since the name is
        // more than dots.
        QTest::newRow("climbing") << "/d/..%2F..%2Fx" << "....x";
        // An empty last segment gets the placeholder name "no_name_0".
        QTest::newRow("empty") << "/d/" << "no_name_0";
        // Only the path names the file: a name in the query is never used.
        QTest::newRow("query only") << "/?name=../../x" << "no_name_0";
        // The query after "f.bin" is dropped, climbing text and all.
        QTest::newRow("query dropped") << "/d/f.bin?../../y" << "f.bin";
        // Room is left for the temporary name's suffix.
        QTest::newRow("long") << "/d/" + QString(300, QLatin1Char('l')) << QString(247, QLatin1Char('l'));
        // 200 "é" are 400 bytes in UTF-8; 123 of them are 246 bytes, as the 300-letter row is cut
        // to 247 bytes, so both rows fit one cap of 247 bytes.
        QTest::newRow("long, wide characters") << "/d/" + QString(200, QChar(0x00e9)) << QString(123, QChar(0x00e9));
        // clang-format on
    }

    // Each name must end as exactly one file, under the expected name, inside dest, with nothing
    // written elsewhere below root.
    void externalLinkNames()
    {
        QFETCH(QString, pathAndQuery);
        QFETCH(QString, localName);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // "*" answers every path with the 4 bytes "data", so any sanitized name still gets a file.
        server.route(QStringLiteral("*"), ScriptedHttpServer::bytes("data"));
        QTemporaryDir root;
        // dest is a subfolder of root, so a file that escapes dest still lands below root, where
        // the walk below can see it.
        const QString dest = root.filePath(QStringLiteral("in"));
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(openWindow({{QStringLiteral("downloader/external-link-agreement"), false},
                            {QStringLiteral("history/folders"), QStringList{dest}}}));
        // The address is built as text and parsed tolerantly, so sequences like %2E%2E reach the
        // intake as written.
        const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(pathAndQuery),
                       QUrl::TolerantMode);
        _window->addDrommelUrls({url});
        // Read right after the call: with the agreement off the item is queued synchronously.
        const NetReqFileList items = queued();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().localFileName(), localName);
        QCOMPARE(items.first().localFolderName(), dest);
        QTRY_VERIFY_WITH_TIMEOUT(ended(items.first()), 30000);
        QVERIFY2(items.first().state() == NetReqFile::Transmited, qPrintable(outcome(items.first())));
        // Nothing lies outside the folder.
        QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        // Every entry below root must be dest itself or inside it.
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(path == dest || path.startsWith(dest + QLatin1Char('/')), qPrintable(path));
        }
        // Hidden files are listed as well, so a name that became a dot-file still counts; the
        // folder must hold just that one.
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList{localName});
    }

    // The same links through the dialog: OK there, and still one file,
    // inside the folder.
    void externalLinkNamesThroughDialog_data() { externalLinkNames_data(); }

    // Same addresses, agreed by clicking OK; only the count of files and their place are checked,
    // not the names.
    void externalLinkNamesThroughDialog()
    {
        QFETCH(QString, pathAndQuery);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("*"), ScriptedHttpServer::bytes("data"));
        QTemporaryDir root;
        const QString dest = root.filePath(QStringLiteral("in"));
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(openWindow({{QStringLiteral("downloader/external-link-agreement"), true},
                            {QStringLiteral("history/folders"), QStringList{dest}}}));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(pathAndQuery),
                       QUrl::TolerantMode);
        _window->addDrommelUrls({url});
        DownloadAgreementWindow* dialog = _window->agreementWindow(url.toString());
        QVERIFY(dialog);
        // OK is clicked only once the dialog is shown and the button exists and is enabled.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible() && dialog->okButton() && dialog->okButton()->isEnabled(),
                                 20000);
        dialog->okButton()->click();
        // Queuing follows the click asynchronously, so the queue is polled.
        QTRY_COMPARE_WITH_TIMEOUT(queued().size(), 1, 20000);
        const NetReqFile item = queued().first();
        QTRY_VERIFY_WITH_TIMEOUT(ended(item), 30000);
        QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
        // After completion the dialog must also have left the window's table.
        QTRY_COMPARE_WITH_TIMEOUT(_window->agreementWindowCount(), 0, 20000);
        const QStringList all = tree(root.path());
        for (const QString& path : all)
            QVERIFY2(path == QLatin1String("in") || path.startsWith(QLatin1String("in/")), qPrintable(path));
        // One file only, whatever name the dialog chose; its size of 4 is the bytes "data".
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(QFileInfo(item.localPath()).size(), 4);
    }

    // Service names that are no plain names, taken silently into a folder
    // through the whole intake: nothing is written outside the folder, and
    // every file arrives.
    void hostileServiceNames_data()
    {
        // An empty folderName puts the files straight into the friend account's root (folder id
        // 0).
        QTest::addColumn<QString>("folderName"); // empty: single files in the root
        QTest::addColumn<QStringList>("fileNames");
        // 300 letters plus ".bin" is 304 bytes, past a 255-byte file-name limit.
        const QString longName = QString(300, QLatin1Char('n')) + QStringLiteral(".bin");
        // The empty name and the two climbing names test the same rules the outside names do, here
        // from the service side.
        const QStringList names{"..", ".", "a/b", "../x", "", "x?y=z", "a\\b", longName, "../../../../x"};
        QTest::newRow("single files") << QString() << names;
        QTest::newRow("folder ..") << ".." << QStringList{"f.txt", ".."};
        QTest::newRow("folder climbing") << "../../up" << QStringList{"f.txt"};
        QTest::newRow("folder with a slash") << "a/b" << QStringList{"f.txt", "."};
        QTest::newRow("long folder") << QString(300, QLatin1Char('d')) << QStringList{longName};
    }

    // Files are made on the friend account, requested by id or by folder with a silent folder, and
    // each must arrive inside dest.
    void hostileServiceNames()
    {
        QFETCH(QString, folderName);
        QFETCH(QStringList, fileNames);
        QTemporaryDir root;
        const QString dest = root.filePath(QStringLiteral("in"));
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(openWindow());
        QStringList ids;
        // The folder is made only when a name is given; a non-zero id shows it was made.
        const qint64 folder = folderName.isEmpty() ? 0 : friendFolder(folderName);
        QVERIFY(folderName.isEmpty() || folder > 0);
        for (const QString& name : fileNames) {
            const qint64 id = friendFile(folder, name);
            QVERIFY2(id > 0, qPrintable(name));
            ids << QString::number(id);
        }
        // Single files are requested as ids joined by ':', a folder as "2/" plus its id.
        const QString request =
            folderName.isEmpty() ? ids.join(QLatin1Char(':')) : QStringLiteral("2/%1").arg(folder);
        QUrl url(QStringLiteral("vantor://files/") + request);
        QUrlQuery q;
        // The folder path is percent-encoded into the query, so its slashes survive as one value.
        q.addQueryItem(QStringLiteral("silenceDownloadPath"),
                       QString::fromLatin1(QUrl::toPercentEncoding(dest)));
        url.setQuery(q);
        _window->addDrommelUrls({url});
        // Items appear as the exchange with the service goes on, so their number is polled.
        QTRY_COMPARE_WITH_TIMEOUT(queued().size(), fileNames.size(), 30000);
        for (const NetReqFile& item : queued()) {
            QTRY_VERIFY_WITH_TIMEOUT(ended(item), 30000);
            QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
        }
        const QStringList all = tree(root.path());
        // Relative paths from tree(): anything not "in" or below "in/" was written outside the
        // folder.
        for (const QString& path : all)
            QVERIFY2(path == QLatin1String("in") || path.startsWith(QLatin1String("in/")), qPrintable(path));
        // As many files as names proves that no two hostile names collapsed onto one file.
        int files = 0;
        for (const QString& path : all)
            files += QFileInfo(root.filePath(path)).isFile() ? 1 : 0;
        QCOMPARE(files, fileNames.size());
        // Each entry's last component must fit 255 bytes of UTF-8, folders included.
        for (const QString& path : all)
            QVERIFY2(QFileInfo(root.filePath(path)).fileName().toUtf8().size() <= 255, qPrintable(path));
        // The request's dialog is gone with its table entry.
        QTRY_COMPARE_WITH_TIMEOUT(_window->agreementWindowCount(), 0, 20000);
    }

    // Files of one name in sibling folders of one request: one file each.
    void twinNamesInOneRequest()
    {
        // Three files named "same.txt" at three levels of one folder tree; sizes 11, 12 and 13
        // tell which one landed where.
        QTemporaryDir root;
        QVERIFY(openWindow());
        const qint64 twins = friendFolder(QStringLiteral("Twins"));
        const qint64 a = friendFolder(QStringLiteral("A"), twins);
        const qint64 b = friendFolder(QStringLiteral("B"), twins);
        friendFile(twins, QStringLiteral("same.txt"), 11);
        friendFile(a, QStringLiteral("same.txt"), 12);
        friendFile(b, QStringLiteral("same.txt"), 13);
        QUrl url(QStringLiteral("vantor://files/2/%1").arg(twins));
        QUrlQuery q;
        // Here the root path goes into the query as it stands, with no encoding first.
        q.addQueryItem(QStringLiteral("silenceDownloadPath"), root.path());
        url.setQuery(q);
        _window->addDrommelUrls({url});
        // One request for the folder yields three items in the queue.
        QTRY_COMPARE_WITH_TIMEOUT(queued().size(), 3, 30000);
        QSet<QString> paths;
        for (const NetReqFile& item : queued()) {
            QTRY_VERIFY_WITH_TIMEOUT(ended(item), 30000);
            QVERIFY2(item.state() == NetReqFile::Transmited, qPrintable(outcome(item)));
            paths.insert(item.localPath());
        }
        // Three distinct local paths: no twin overwrote another.
        QCOMPARE(paths.size(), 3);
        // The folder's tree below the one sub-folder named after the
        // requested folder, each file under its own name in its own folder.
        QCOMPARE(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{"Twins (Friend)"});
        // The tree lands under the one folder name shown, with A and B as its subfolders.
        const QDir top(root.filePath(QStringLiteral("Twins (Friend)")));
        const QMap<QString, qint64> expected{{QStringLiteral("same.txt"), 11},
                                             {QStringLiteral("A/same.txt"), 12},
                                             {QStringLiteral("B/same.txt"), 13}};
        QMap<QString, qint64> landed;
        for (const QString& p : paths)
            landed.insert(top.relativeFilePath(p), QFileInfo(p).size());
        // Relative path to size must match the expected map exactly, so a swap between twins
        // fails.
        QCOMPARE(landed, expected);
    }

    // Under global pause, agreed items enter the queue paused and nothing is fetched.
    void agreedItemsUnderGlobalPause()
    {
        QVERIFY(openWindow({{QStringLiteral("downloader/global-pause"), true}}));
        const NetReqFile a = makeItem(QStringLiteral("p1.bin"), 100);
        const NetReqFile b = makeItem(QStringLiteral("p2.bin"), 100);
        const qint64 since = _svc.lastCallId();
        // requestAgreementFinish queues synchronously, so the checks right after need no wait.
        _window->requestAgreementFinish(NetReqFileList() << a << b);
        QCOMPARE(queued().size(), 2);
        QCOMPARE(int(a.state()), int(NetReqFile::Paused));
        QCOMPARE(int(b.state()), int(NetReqFile::Paused));
        // Nothing starts: the queue file is written, and no file is fetched.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(_window->queueIniFileName()), 20000);
        QCOMPARE(getCalls(since).size(), 0);
        // No file is active in the session either.
        QVERIFY(_window->session().activeFiles.isEmpty());
    }

    // A new download shows itself: the window leaves the tab the user was
    // on for the tab that holds the new item, paused or running.
    void newDownloadShowsItsTab_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("paused") << true;
        QTest::newRow("running") << false;
    }
    // The current tab is set to "Downloaded" first, so a switch to "Queue" shows that the new item
    // moved it.
    void newDownloadShowsItsTab()
    {
        QFETCH(bool, paused);
        QVERIFY(openWindow({{QStringLiteral("downloader/global-pause"), paused}}));
        const int queueTab = _window->tabIndex(QStringLiteral("Queue"));
        const int doneTab = _window->tabIndex(QStringLiteral("Downloaded"));
        QVERIFY(queueTab >= 0 && doneTab >= 0);
        _window->tabBar()->setCurrentIndex(doneTab);
        QCOMPARE(_window->tabBar()->currentIndex(), doneTab);
        const NetReqFile a = makeItem(QStringLiteral("t1.bin"), 100);
        _window->requestAgreementFinish(NetReqFileList() << a);
        // Checked right after the call, without waiting: the tab changes as the item is agreed.
        QCOMPARE(_window->tabBar()->currentIndex(), queueTab);
        QVERIFY(_window->netReqFileTreeView()->visibleFileCount() >= 1);
    }

    // Without pause an agreed item starts on its own and ends with its full 2000 bytes.
    void agreedItemsStart()
    {
        QVERIFY(openWindow());
        const NetReqFile a = makeItem(QStringLiteral("s1.bin"), 2000);
        _window->requestAgreementFinish(NetReqFileList() << a);
        QTRY_VERIFY_WITH_TIMEOUT(ended(a), 30000);
        QVERIFY2(a.state() == NetReqFile::Transmited, qPrintable(outcome(a)));
        QCOMPARE(QFileInfo(a.localPath()).size(), 2000);
    }

    // Only a finished or failed item is replaced by a fresh agreement; a waiting one is kept as it
    // is.
    void alreadyQueued_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("queued") << int(NetReqFile::Queued) << false;
        QTest::newRow("paused") << int(NetReqFile::Paused) << false;
        QTest::newRow("suspended") << int(NetReqFile::Suspended) << false;
        QTest::newRow("finished") << int(NetReqFile::Transmited) << true;
        QTest::newRow("failed") << int(NetReqFile::Error) << true;
    }

    // Global pause keeps the old item in the state given, so the outcome reflects only the
    // replacement rule.
    void alreadyQueued()
    {
        QFETCH(int, state);
        QFETCH(bool, replaced);
        QVERIFY(openWindow({{QStringLiteral("downloader/global-pause"), true}}));
        const NetReqFile old = makeItem(QStringLiteral("q.bin"), 100);
        queue(old, NetReqFile::State(state));
        // The fresh item shares the link id and carries "fresh" to show which of the two the queue
        // kept.
        NetReqFile fresh = NetReqFile::downReqFile(old.fileLinkId());
        fresh.setFileLinkId(old.fileLinkId());
        fresh.setUserData("fresh", true);
        fresh.setFileName(QStringLiteral("q.bin"));
        fresh.setLocalFolderName(_downloads->path());
        fresh.setLocalFileName(QStringLiteral("q.bin"));
        _window->requestAgreementFinish(NetReqFileList() << fresh);
        const NetReqFileList items = queued();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().userData("fresh").toBool(), replaced);
        // A replacing item enters Paused because of the global pause; a kept one still has its old
        // state.
        QCOMPARE(int(items.first().state()), replaced ? int(NetReqFile::Paused) : state);
    }

    // Agreeing again to a failed file removes what the failed attempt left
    // (its recorded temporary file in its folder, which the engine made)
    // and nothing else.
    void failedItemAgreedAgain_data()
    {
        // tempName is the temporary file recorded on the failed item; "made" says whether the
        // record marks it as made by the engine.
        QTest::addColumn<QString>("tempName");
        // The record says the engine made the file under the name.
        QTest::addColumn<bool>("made");
        QTest::addColumn<QStringList>("left");
        // clang-format off
        QTest::newRow("its temporary file") << "f.bin.tmp" << true << QStringList{"f.bin", "other.bin"};
        // Without the mark, a file of that name is the user's and stays.
        QTest::newRow("a file the engine did not make") << "f.bin.tmp" << false << QStringList{"f.bin", "f.bin.tmp", "other.bin"};
        QTest::newRow("no temporary file") << "" << true << QStringList{"f.bin", "f.bin.tmp", "other.bin"};
        QTest::newRow("temporary name is the final name") << "f.bin" << true << QStringList{"f.bin", "f.bin.tmp", "other.bin"};
        // A recorded name that climbs out or names a subfolder is not followed; outside.bin must
        // survive.
        QTest::newRow("temporary name climbs out") << "../outside.bin" << true << QStringList{"f.bin", "f.bin.tmp", "other.bin"};
        QTest::newRow("temporary name with a folder") << "sub/x.tmp" << true << QStringList{"f.bin", "f.bin.tmp", "other.bin"};
        // clang-format on
    }

    // Three user files holding "mine" and one beside the downloads folder; after re-agreeing, only
    // the row's list may remain.
    void failedItemAgreedAgain()
    {
        QFETCH(QString, tempName);
        QFETCH(bool, made);
        QFETCH(QStringList, left);
        QVERIFY(openWindow({{QStringLiteral("downloader/global-pause"), true}}));
        const QString folder = _downloads->path();
        for (const QString& name :
             {QStringLiteral("f.bin"), QStringLiteral("f.bin.tmp"), QStringLiteral("other.bin")}) {
            QFile f(folder + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine");
        }
        // Made in the parent of the downloads folder, where "../outside.bin" resolves to.
        QFile outside(QDir(folder).filePath(QStringLiteral("../outside.bin")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        const NetReqFile old = makeItem(QStringLiteral("f.bin"), 100);
        // old is const, so its fields are set through a temporary copy.
        if (!tempName.isEmpty())
            NetReqFile(old).setUserData("tempFileName", tempName);
        if (made)
            NetReqFile(old).setUserData("tempFileMade", true);
        // The old item goes in as failed, which makes the fresh one a replacement.
        queue(old, NetReqFile::Error);
        NetReqFile fresh = makeItem(QStringLiteral("f.bin"), 100);
        fresh.setFileLinkId(old.fileLinkId());
        fresh.setUserData("fresh", true);
        _window->requestAgreementFinish(NetReqFileList() << fresh);
        // Sorted so the list compares to the row's sorted expectation.
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        QCOMPARE(names, left);
        // Checked whatever the row, then removed, since it lies outside the temporary folder.
        QVERIFY(outside.exists());
        outside.remove();
        // Still one queue entry, and it is the fresh item.
        QCOMPARE(queued().size(), 1);
        QVERIFY(queued().first().userData("fresh").toBool());
    }
};

// QTEST_MAIN makes the main function that builds the application and runs every private slot of
// the test object.
QTEST_MAIN(TestDownloadIntake)
#include "tst_downloadintake.moc"
