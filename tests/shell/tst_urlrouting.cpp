// URL routing by scheme, the drop check against the service's web host, and
// the silent download destination that only a -O of a download command may
// set.
#include "urlrouting.h"

#include <QTest>
#include <QUrlQuery>

namespace {

// Converts the test strings into URLs, one each and in the same order.
QList<QUrl> urls(const QStringList& texts)
{
    QList<QUrl> out;
    for (const QString& t : texts)
        out << QUrl(t);
    return out;
}

// Converts URLs back to strings, so lists can be compared with QCOMPARE.
QStringList texts(const QList<QUrl>& list)
{
    QStringList out;
    for (const QUrl& u : list)
        out << u.toString();
    return out;
}

} // namespace

class TestUrlRouting : public QObject
{
    Q_OBJECT

private slots:
    void sortByScheme_data()
    {
        QTest::addColumn<QStringList>("in");
        QTest::addColumn<bool>("protocol");
        QTest::addColumn<QStringList>("upload");
        QTest::addColumn<QStringList>("download");
        QTest::addColumn<QStringList>("player");
        QTest::addColumn<QStringList>("dropped"); // the user is told of these
        const QStringList all{"file:///tmp/a",        "vantor://file/1;2;3",  "vantor://folder/4;5;0",
                              "vantor://drommel/x/1", "http://vantor.test/f", "https://vantor.test/f"};
        QTest::newRow("every kind") << all << true << QStringList{"file:///tmp/a"}
                                    << QStringList{"vantor://drommel/x/1", "http://vantor.test/f"}
                                    << QStringList{"vantor://file/1;2;3", "vantor://folder/4;5;0"}
                                    << QStringList{"https://vantor.test/f"};
        // Without a protocol object, http is neither downloaded nor reported as dropped.
        QTest::newRow("http needs the protocol object")
            << all << false << QStringList{"file:///tmp/a"} << QStringList{"vantor://drommel/x/1"}
            << QStringList{"vantor://file/1;2;3", "vantor://folder/4;5;0"}
            << QStringList{"https://vantor.test/f"};
        QTest::newRow("order kept") << QStringList{"http://b/2", "vantor://folder/9", "http://a/1",
                                                   "vantor://file/8"}
                                    << true << QStringList{} << QStringList{"http://b/2", "http://a/1"}
                                    << QStringList{"vantor://folder/9", "vantor://file/8"} << QStringList{};
        QTest::newRow("other schemes dropped")
            << QStringList{"ftp://h/x", "info://changelog", "mailto:a@b", "", "FILE:///x", "relative/path"}
            << true << QStringList{"file:///x"} << QStringList{} << QStringList{}
            << QStringList{"ftp://h/x", "info://changelog", "mailto:a@b"};
        QTest::newRow("empty") << QStringList{} << true << QStringList{} << QStringList{} << QStringList{}
                               << QStringList{};
    }
    void sortByScheme()
    {
        QFETCH(QStringList, in);
        QFETCH(bool, protocol);
        QFETCH(QStringList, upload);
        QFETCH(QStringList, download);
        QFETCH(QStringList, player);
        QFETCH(QStringList, dropped);
        const UrlRouting::Routes r = UrlRouting::sort(urls(in), protocol);
        QCOMPARE(texts(r.upload), upload);
        QCOMPARE(texts(r.download), download);
        QCOMPARE(texts(r.player), player);
        QCOMPARE(texts(r.dropped), dropped);
    }

    // A host matches if it equals the web host or ends with a dot followed by it. A plain suffix,
    // a parent domain or a longer host that merely contains the name does not match, and an empty
    // web host never matches.
    void serviceHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("web");
        QTest::addColumn<bool>("ok");
        QTest::newRow("same") << "www.vantor.test"
                              << "www.vantor.test" << true;
        QTest::newRow("subdomain") << "files.www.vantor.test"
                                   << "www.vantor.test" << true;
        QTest::newRow("suffix without dot") << "evilwww.vantor.test"
                                            << "www.vantor.test" << false;
        QTest::newRow("parent") << "vantor.test"
                                << "www.vantor.test" << false;
        QTest::newRow("other") << "example.org"
                               << "www.vantor.test" << false;
        QTest::newRow("host ending in the name") << "www.vantor.test.evil.org"
                                                 << "www.vantor.test" << false;
        QTest::newRow("no web host") << "x"
                                     << "" << false;
        QTest::newRow("empty both") << ""
                                    << "" << false;
    }
    void serviceHost()
    {
        QFETCH(QString, host);
        QFETCH(QString, web);
        QFETCH(bool, ok);
        QCOMPARE(UrlRouting::isServiceHost(host, web), ok);
    }

    // The drop is judged as a whole: one URL that is not accepted turns the whole list into
    // IgnoreAction, as does an empty list. vantor links are accepted without a protocol object.
    // http links need both the protocol object and a service host. In the userinfo row QUrl reads
    // the host as evil.org, so the drop is refused.
    void dropAction_data()
    {
        QTest::addColumn<QStringList>("in");
        QTest::addColumn<bool>("protocol");
        QTest::addColumn<int>("action");
        const int copy = Qt::CopyAction;
        const int ignore = Qt::IgnoreAction;
        QTest::newRow("local files") << QStringList{"file:///a", "file:///b"} << false << copy;
        QTest::newRow("vantor links") << QStringList{"vantor://file/1", "vantor://x/y"} << false << copy;
        QTest::newRow("file and https refused whole")
            << QStringList{"file:///a", "https://vantor.test/x"} << true << ignore;
        QTest::newRow("service web link") << QStringList{"http://vantor.test/x"} << true << copy;
        QTest::newRow("subdomain web link") << QStringList{"http://dl.vantor.test/x"} << true << copy;
        QTest::newRow("userinfo trick") << QStringList{"http://vantor.test@evil.org/x"} << true << ignore;
        QTest::newRow("web link without protocol") << QStringList{"http://vantor.test/x"} << false << ignore;
        QTest::newRow("other host") << QStringList{"http://example.org/x"} << true << ignore;
        QTest::newRow("ftp") << QStringList{"ftp://vantor.test/x"} << true << ignore;
        QTest::newRow("nothing") << QStringList{} << true << ignore;
    }
    void dropAction()
    {
        QFETCH(QStringList, in);
        QFETCH(bool, protocol);
        QFETCH(int, action);
        QCOMPARE(int(UrlRouting::dropAction(urls(in), protocol, "vantor.test")), action);
    }

    // Removes every query item whose decoded key matches silenceDownloadPath without regard to
    // case, with or without a value; %44 decodes to 'D'. A longer key that only starts with the
    // name is kept. Other items, their encoding and the fragment stay, and a bare "?" is kept.
    // fromOutside must strip the key in the same way.
    void silencePathStripped_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("none") << "vantor://d/1?a=1&b=%2F"
                              << "vantor://d/1?a=1&b=%2F";
        QTest::newRow("only item") << "vantor://d/1?silenceDownloadPath=/home/u"
                                   << "vantor://d/1";
        QTest::newRow("among others") << "vantor://d/1?a=1&silenceDownloadPath=%2Ftmp&b=2#frag"
                                      << "vantor://d/1?a=1&b=2#frag";
        QTest::newRow("repeated") << "http://h/?silenceDownloadPath=a&silenceDownloadPath=b"
                                  << "http://h/";
        QTest::newRow("encoded key") << "http://h/?silence%44ownloadPath=a&x"
                                     << "http://h/?x";
        QTest::newRow("other case") << "http://h/?SILENCEDOWNLOADPATH=a"
                                    << "http://h/";
        QTest::newRow("key without value") << "http://h/?silenceDownloadPath"
                                           << "http://h/";
        QTest::newRow("similar key kept") << "http://h/?silenceDownloadPathX=1"
                                          << "http://h/?silenceDownloadPathX=1";
        QTest::newRow("empty query") << "http://h/?"
                                     << "http://h/?";
    }
    void silencePathStripped()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(UrlRouting::withoutSilenceDownloadPath(QUrl(in)).toString(QUrl::FullyEncoded), out);
        QCOMPARE(texts(UrlRouting::fromOutside({QUrl(in)})), QStringList{QUrl(out).toString()});
    }

    // Folders that hold query delimiters, percent signs or non-ASCII letters must read back
    // unchanged after decoding.
    void silencePathSetReadsBack_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "/out";
        QTest::newRow("delimiters") << "/o&ut=x#y?z+w";
        QTest::newRow("percent") << "/100%25 sure %";
        QTest::newRow("non-ascii") << "/home/żółw/Pobrane";
    }
    // The old value /etc is replaced rather than added to, so exactly one value is left and "a" is
    // kept. A '#' in the folder must not turn into a fragment.
    void silencePathSetReadsBack()
    {
        QFETCH(QString, folder);
        const QUrl url =
            UrlRouting::withSilenceDownloadPath(QUrl("vantor://d/1?a=1&silenceDownloadPath=/etc"), folder);
        const QUrlQuery q(url);
        QCOMPARE(q.allQueryItemValues("silenceDownloadPath", QUrl::FullyDecoded), QStringList{folder});
        QCOMPARE(q.queryItemValue("a"), QString("1"));
        QVERIFY(url.fragment().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUrlRouting)
#include "tst_urlrouting.moc"
