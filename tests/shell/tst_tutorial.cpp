// The tutorial: the book of the build tree, text expansion (line breaks,
// variables, pictures, includes, links, spaces), showing and hiding pages
// as persistent pop-ups, the per-chapter and per-group switches, actions by
// link and by tutorial:// URL, and a language change.
// vk-test-labels: gui
#include "../notification/notificationfixture.h"
#include "tutorial.h"

#include <QDesktopServices>
#include <QProcess>
#include <QtTest>

using namespace NotificationFixture;

namespace {

// Stands in for the settings side of the tutorial. Each forced setting is recorded as
// "section/key=value", in call order, and is also written to conf0 so later reads see it. Reloads
// of the settings window are only counted. skipWritesSetting compares these exact strings.
class FakeHost : public TutorialHost
{
public:
    QStringList written;
    int reloads = 0;
    void forceSetting(const QString& section, const QString& key, const QVariant& value) override
    {
        written << section + QLatin1Char('/') + key + QLatin1Char('=') + value.toString();
        conf0->set(section, key, value);
    }
    void reloadSettingsWindow() override { ++reloads; }
};

// One non-breaking space, the unit that {{space}} expands to in the expected texts.
const QString nbsp(QChar(0x00A0));

} // namespace

// Every test gets a new Tutorial wired to a reset host by init(), and cleanup() removes it again,
// so no page, queue or setting carries over between tests.
class TestTutorial : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bookOfTheBuild();
    void expansion_data();
    void expansion();
    void linkActionsOncePerId();
    void images();
    void selfIncludeStops();
    void includesAreBounded();
    void showWelcome();
    void switches();
    void skipWritesSetting();
    void nextAndPrev();
    void urlScheme();
    void retranslateShowsAgain();
    void textStyleFromSkin();

private:
    QTemporaryDir _data;
    // Held by value, so the Tutorial gets a pointer into the test object itself; init() reassigns
    // it rather than creating a new one.
    FakeHost _host;
    // Owned here: created in init() and deleted in cleanup().
    Tutorial* _tutorial = nullptr;
};

void TestTutorial::init()
{
    // The fixture is set up first, so conf0 and the hint manager exist before the setting is
    // written and before the Tutorial is created.
    setUp(_data);
    // Off unless the user switches it on.
    conf0->set(QStringLiteral("tutorial"), QStringLiteral("enabled"), true);
    BNotificationHintManager::init();
    // Set before the Tutorial exists, because ${user.name} must expand to "anna" in the expansion
    // and welcome tests.
    qputenv("USER", "anna");
    // Clears the written list and the reload count left by the previous test.
    _host = FakeHost();
    _tutorial = new Tutorial;
    _tutorial->setHost(&_host);
}

void TestTutorial::cleanup()
{
    // The Tutorial is deleted before tearDown(), while the fixture it was built on still exists.
    delete _tutorial;
    _tutorial = nullptr;
    // Drops the tutorial.tur mapping at /tutorial, so the next init() starts with nothing mapped
    // there.
    QResource::unregisterResource(AppInfo::appreslocation + QStringLiteral("locale/tutorial.tur"),
                                  QStringLiteral("/tutorial"));
    tearDown();
}

// Checks the chapters of the built-in book. The welcome and help chapters have no group, and the
// three module chapters share the group "module", which is what hideGroup and skip act on.
void TestTutorial::bookOfTheBuild()
{
    const TutorialBook& book = _tutorial->book();
    for (const char* name : {"welcome", "help"}) {
        QVERIFY2(book.chapter(QLatin1String(name)).isValid(), name);
        QVERIFY(book.chapter(QLatin1String(name)).group().isEmpty());
    }
    for (const char* name : {"uploader", "player", "downloader"})
        QCOMPARE(book.chapter(QLatin1String(name)).group(), QStringLiteral("module"));
}

// Each row gives the source text, the HTML that expansion must produce and the action ids it must
// register, in the order the links appear. For example, {{space|0}} gives five spaces like
// {{space}}, and an over-large count stops at Tutorial::maxSpaces. In the row with "}}}", the
// first brace closes the variable and the last two close the link.
void TestTutorial::expansion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("ids");
    // clang-format off
    QTest::newRow("line feeds") << "a\nb\nc" << "a<br>\nb<br>\nc" << QStringList();
    QTest::newRow("go link") << "{{go:welcome|Start}}" << "<a href=\"tooltipaction://go/welcome\">Start</a>" << QStringList{"go/welcome"};
    QTest::newRow("space alone") << "{{space}}x" << nbsp.repeated(5) + "x" << QStringList();
    QTest::newRow("space 2") << "{{space|2}}x" << nbsp.repeated(2) + "x" << QStringList();
    QTest::newRow("space 0") << "{{space|0}}x" << nbsp.repeated(5) + "x" << QStringList();
    QTest::newRow("space huge is bounded") << "{{space|999999999}}" << nbsp.repeated(Tutorial::maxSpaces) << QStringList();
    // Malformed links are left exactly as written. An unknown verb or an unknown page keeps only
    // the link's words, with no href and no action.
    QTest::newRow("one-character id stays text") << "{{g|x}}" << "{{g|x}}" << QStringList();
    QTest::newRow("nothing after bar stays text") << "{{go:welcome|}}" << "{{go:welcome|}}" << QStringList();
    QTest::newRow("nested opening stays text") << "{{go:{{x|y}}" << "{{go:{{x|y}}" << QStringList();
    QTest::newRow("unknown verb gives plain words") << "{{bogus:x|Text}}" << "Text" << QStringList();
    QTest::newRow("unknown page gives plain words") << "{{go:nosuch|Text}}" << "Text" << QStringList();
    QTest::newRow("user name") << "hi ${user.name}!" << "hi anna!" << QStringList();
    QTest::newRow("other variable vanishes") << "a${what.ever}b" << "ab" << QStringList();
    QTest::newRow("unclosed variable stays") << "a${user.name" << "a${user.name" << QStringList();
    QTest::newRow("variable closing with the link") << "{{go:help|${user.name}}}" << "<a href=\"tooltipaction://go/help\">anna</a>" << QStringList{"go/help"};
    // A verb with an empty argument still yields an id ending in a slash, such as "next/".
    QTest::newRow("next link") << "{{next:|More}} {{close:|Close}}" << "<a href=\"tooltipaction://next/\">More</a> <a href=\"tooltipaction://close/\">Close</a>" << QStringList{"next/", "close/"};
    // When a page is included inside link text, only the page wrapper comes out, with an empty
    // body. %STYLE% stands for the widget's text style and is replaced in expansion().
    QTest::newRow("include in link text is empty") << "{{go:help|${page.help}}}" << "<a href=\"tooltipaction://go/help\"><html><head><style>" + QString() + "%STYLE%</style></head><body><div id=\"body\"></div></body></html></a>" << QStringList{"go/help"};
    // clang-format on
}

// Expands one row at depth 10. Each link id must become one action: its argument list holds just
// that id, its receiver is the tutorial, its button is 0, and it hides the pop-up when invoked.
void TestTutorial::expansion()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QStringList, ids);
    BNotification n(QStringLiteral("tutorial"), _tutorial);
    QStringList got;
    const QString out = _tutorial->substituteContent(text, n, got, 10);
    QCOMPARE(out, expected.replace(QLatin1String("%STYLE%"), _tutorial->widget()->textStyle()));
    QCOMPARE(got, ids);
    QCOMPARE(n.actions.size(), ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(n.actions.at(i).id, ids.at(i));
        QCOMPARE(n.actions.at(i).arguments, QVariantList{ids.at(i)});
        QCOMPARE(n.actions.at(i).receiver, _tutorial);
        QCOMPARE(n.actions.at(i).button, 0);
        QVERIFY(n.actions.at(i).hideOnInvoke);
    }
    // A negative depth gives a null string, not an empty one.
    QVERIFY(_tutorial->substituteContent(text, n, got, -1).isNull());
}

// Two links to the same page keep both hrefs but add only one action, so actions are keyed by id.
void TestTutorial::linkActionsOncePerId()
{
    BNotification n(QStringLiteral("tutorial"), _tutorial);
    QStringList ids;
    const QString out =
        _tutorial->substituteContent(QStringLiteral("{{go:welcome|A}} {{go:welcome|B}}"), n, ids, 10);
    QCOMPARE(out.count(QLatin1String("tooltipaction://go/welcome")), 2);
    QCOMPARE(n.actions.size(), 1);
}

// An image variable has the form image.<path>|<size>|<alt>. If the picture is missing and alt text
// is given, the result is that text in brackets. Without alt text, the no-image picture is used.
// "w=4,h=5" sets the size, and the unknown "bad" part is ignored.
void TestTutorial::images()
{
    // No application skin: neither picture exists.
    QCOMPARE(_tutorial->variable(QStringLiteral("image.panel.settings|16x16|Settings")),
             QStringLiteral("[Settings]"));
    QCOMPARE(_tutorial->variable(QStringLiteral("image.panel.settings|w=4,h=5,bad")),
             QStringLiteral("<img src=\":/skin/tutorial/no-image.png\" alt=\"\"  width=\"4\" height=\"5\">"));
    // With a skin that has "panel/settings" only.
    QTemporaryDir dir;
    const QString qrc = dir.path() + QStringLiteral("/s.qrc");
    QDir().mkpath(dir.path() + QStringLiteral("/panel"));
    QPixmap pm(4, 4);
    pm.fill(Qt::blue);
    QVERIFY(pm.save(dir.path() + QStringLiteral("/panel/settings.png")));
    QFile f(qrc);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<RCC><qresource prefix=\"/\"><file>panel/settings.png</file></qresource></RCC>");
    f.close();
    QProcess rcc;
    rcc.start(QStringLiteral(QT_RCC_PATH),
              {QStringLiteral("--binary"), QStringLiteral("-o"), dir.path() + QStringLiteral("/s.rcc"), qrc});
    QVERIFY(rcc.waitForFinished(60000));
    QVERIFY(QResource::registerResource(dir.path() + QStringLiteral("/s.rcc"), QStringLiteral("/skin")));
    QCOMPARE(_tutorial->variable(QStringLiteral("image.panel.settings|16x16|Settings")),
             QStringLiteral(
                 "<img src=\":/skin/panel/settings.png\" alt=\"Settings\"  width=\"16\" height=\"16\">"));
    // The mapping is removed so that later tests run without a skin again.
    QVERIFY(QResource::unregisterResource(dir.path() + QStringLiteral("/s.rcc"), QStringLiteral("/skin")));
}

// A page that includes itself stops on its own. Starting at depth 10, the output holds 11 copies
// of its text and 12 page wrappers. Depth 11 is refused like a negative depth, and so is an
// unknown page.
void TestTutorial::selfIncludeStops()
{
    TutorialChapter c(QStringLiteral("self"), QStringLiteral("Self"));
    c.addPage(QStringLiteral("t"), QStringLiteral("x${page.self}"));
    _tutorial->book().addChapter(c);
    BNotification n(QStringLiteral("tutorial"), _tutorial);
    QStringList ids;
    const QString html = _tutorial->pageContent(QStringLiteral("self"), n, ids, 10);
    QCOMPARE(html.count(QLatin1Char('x')), 11);
    QCOMPARE(html.count(QLatin1String("<div id=\"body\">")), 12);
    QVERIFY(_tutorial->pageContent(QStringLiteral("self"), n, ids, 11).isNull());
    QVERIFY(_tutorial->pageContent(QStringLiteral("nosuch"), n, ids, 10).isNull());
}

// Each level includes the page four times, so without a bound the count of 'Q' would grow as a
// power of four. The test requires more than ten copies but no more than maxIncludes plus one.
void TestTutorial::includesAreBounded()
{
    TutorialChapter c(QStringLiteral("fan"), QStringLiteral("Fan"));
    c.addPage(QStringLiteral("t"), QStringLiteral("Q${page.fan}${page.fan}${page.fan}${page.fan}"));
    _tutorial->book().addChapter(c);
    _tutorial->forceShowPage(QStringLiteral("fan"));
    // forceShowPage adds its notification to the end of the fixture's queue.
    const BNotification n = d()->queue.last().second;
    QVERIFY(n.translatedText().count(QLatin1Char('Q')) <= Tutorial::maxIncludes + 1);
    QVERIFY(n.translatedText().count(QLatin1Char('Q')) > 10);
}

// welcome() queues a single persistent notification named "tutorial". After process() it is shown
// as a persistent hint pop-up. Showing "player" after "uploader" replaces the uploader pop-up, so
// two pop-ups remain. Hiding an unrelated group changes nothing, while hiding "module" closes the
// player pop-up and clears the current page.
void TestTutorial::showWelcome()
{
    _tutorial->welcome();
    QCOMPARE(d()->queue.size(), 1);
    const BNotification n = d()->queue.first().second;
    QCOMPARE(n.name, QStringLiteral("tutorial"));
    QVERIFY(n.persistent);
    QCOMPARE(n.context, QStringLiteral("Tutorial"));
    QCOMPARE(n.translatedTitle(), QStringLiteral("Welcome to VantorKiv"));
    QVERIFY(n.translatedText().contains(QLatin1String("Hello, anna!")));
    QVERIFY(n.translatedText().contains(QLatin1String("tooltipaction://next/")));
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("welcome"));
    // Shown as a pop-up of the hint skin, with a working link.
    process();
    QCOMPARE(d()->shown.size(), 1);
    QVERIFY(d()->shown.first()->isPersistent());
    // A module page replaces the module page before it, not the welcome.
    _tutorial->showPage(QStringLiteral("uploader"));
    process();
    _tutorial->showPage(QStringLiteral("player"));
    process();
    QCOMPARE(d()->shown.size(), 2);
    QCOMPARE(_tutorial->currentGroup(), QStringLiteral("module"));
    _tutorial->hideGroup(QStringLiteral("other"));
    QCOMPARE(d()->shown.size(), 2);
    _tutorial->hideGroup(QStringLiteral("module"));
    QCOMPARE(d()->shown.size(), 1);
    QVERIFY(_tutorial->currentPage().isEmpty());
}

// The "enabled" switch blocks even forceShowPage. A per-page switch such as show-page-welcome
// blocks only welcome(), which forceShowPage overrides. showPage with an unknown chapter queues
// nothing.
void TestTutorial::switches()
{
    conf0->set(QStringLiteral("tutorial"), QStringLiteral("enabled"), false);
    _tutorial->welcome();
    _tutorial->forceShowPage(QStringLiteral("help"));
    QVERIFY(d()->queue.isEmpty());
    conf0->set(QStringLiteral("tutorial"), QStringLiteral("enabled"), true);
    conf0->set(QStringLiteral("tutorial"), QStringLiteral("show-page-welcome"), false);
    _tutorial->welcome();
    QVERIFY(d()->queue.isEmpty());
    _tutorial->forceShowPage(QStringLiteral("welcome"));
    QCOMPARE(d()->queue.size(), 1);
    _tutorial->showPage(QStringLiteral("nosuch"));
    QCOMPARE(d()->queue.size(), 1);
}

// "skip/" on a module page switches off the whole group through the host and reloads the settings
// window once. After that, showPage for another module page is refused, while forceShowPage still
// shows it. On a chapter without a group, "skip" and "skipPage" switch off that chapter alone. The
// last step invokes the link's id from the pop-up, which makes the fourth write.
void TestTutorial::skipWritesSetting()
{
    _tutorial->showPage(QStringLiteral("uploader"));
    QCOMPARE(d()->queue.size(), 1);
    _tutorial->action(QStringLiteral("skip/"));
    QCOMPARE(_host.written, QStringList{"tutorial/show-group-module=false"});
    QCOMPARE(_host.reloads, 1);
    QVERIFY(_tutorial->currentPage().isEmpty());
    _tutorial->showPage(QStringLiteral("player"));
    QCOMPARE(d()->queue.size(), 1);
    _tutorial->forceShowPage(QStringLiteral("player"));
    QCOMPARE(d()->queue.size(), 2);
    // A chapter without group is switched off by itself.
    _tutorial->welcome();
    _tutorial->action(QStringLiteral("skip"));
    QCOMPARE(_host.written.last(), QStringLiteral("tutorial/show-page-welcome=false"));
    _tutorial->forceShowPage(QStringLiteral("help"));
    _tutorial->action(QStringLiteral("skipPage"));
    QCOMPARE(_host.written.last(), QStringLiteral("tutorial/show-page-help=false"));
    // Through the pop-up: the link runs the action with its id.
    _tutorial->forceShowPage(QStringLiteral("downloader"));
    process();
    BNotificationHintWidget* w = d()->shown.last();
    w->invokeAction(QStringLiteral("skip/"));
    QCOMPARE(_host.written.size(), 4);
}

// "prev/" on the first page keeps it. Each "next/" adds one to the page suffix. The last page,
// welcome.2, has an empty title, just as the book's last page keeps its empty title. An unknown
// verb changes nothing, and "hide" clears the current page.
void TestTutorial::nextAndPrev()
{
    _tutorial->welcome();
    _tutorial->action(QStringLiteral("prev/"));
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("welcome"));
    _tutorial->action(QStringLiteral("next/"));
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("welcome.1"));
    _tutorial->action(QStringLiteral("next/"));
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("welcome.2"));
    const BNotification past = d()->queue.last().second;
    QVERIFY(past.translatedTitle().isEmpty());
    _tutorial->action(QStringLiteral("prev/"));
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("welcome.1"));
    _tutorial->action(QStringLiteral("nonsense/x"));
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("welcome.1"));
    _tutorial->action(QStringLiteral("hide"));
    QVERIFY(_tutorial->currentPage().isEmpty());
}

void TestTutorial::urlScheme()
{
    QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("tutorial://go/help"))));
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("help"));
    QCOMPARE(d()->queue.size(), 1);
}

// retranslate() removes the shown pop-up at once and queues the same page again. The book it
// reloads still holds the help chapter.
void TestTutorial::retranslateShowsAgain()
{
    _tutorial->forceShowPage(QStringLiteral("welcome.1"));
    process();
    QCOMPARE(d()->shown.size(), 1);
    _tutorial->retranslate();
    QCOMPARE(_tutorial->currentPage(), QStringLiteral("welcome.1"));
    QVERIFY(d()->shown.isEmpty()); // the old pop-up went at once
    QCOMPARE(d()->queue.size(), 1);
    QVERIFY(_tutorial->book().chapter(QStringLiteral("help")).isValid());
}

// The widget carries the skin's text style, and every page starts with a style block holding it.
// The widget is named "tutorial", is a hidden child of hintManager, and is deleted from outside
// here. After that, widget() returns null and pages get an empty style block instead of crashing.
void TestTutorial::textStyleFromSkin()
{
    TutorialWidget* w = _tutorial->widget();
    QVERIFY(w);
    QCOMPARE(w->objectName(), QStringLiteral("tutorial"));
    QCOMPARE(w->parentWidget(), hintManager);
    QVERIFY(!w->isVisible());
    BNotification n(QStringLiteral("tutorial"), _tutorial);
    QStringList ids;
    const QString html = _tutorial->pageContent(QStringLiteral("help"), n, ids, 10);
    QVERIFY(!w->textStyle().isEmpty());
    QVERIFY(html.startsWith(QStringLiteral("<html><head><style>") + w->textStyle()));
    delete w;
    QVERIFY(!_tutorial->widget());
    QVERIFY(_tutorial->pageContent(QStringLiteral("help"), n, ids, 10)
                .startsWith(QStringLiteral("<html><head><style></style>")));
}

QTEST_MAIN(TestTutorial)
#include "tst_tutorial.moc"
