// The notification record: translation with plural counts, placeholder
// filling, plain-text arguments, copies, and event watchers.
#include "bnotification.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTranslator>
#include <QtTest>

namespace {

// Answers for the context "Sender" only, with one form per count.
class FakeTranslator : public QTranslator
{
public:
    // Put in front of every translation this translator returns, so a case can change it after a
    // first lookup and see whether a notification translates again or keeps an old result.
    QString prefix;
    // A source that holds %n and comes with a count (n >= 0) gets "one item" when n is 1 and "%n
    // items (plural)" otherwise, which leaves %n for the caller to fill. Only "Hello %1" has a
    // plain translation. Any other source gets an empty string, which Qt treats as untranslated,
    // so the caller keeps the source text.
    QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation);
        // Only "Sender" is answered, so notifications posted from any other class, such as
        // Watched, take the untranslated path.
        if (qstrcmp(context, "Sender") != 0)
            return QString();
        const QString s = QString::fromUtf8(source);
        if (n >= 0 && s.contains(QLatin1String("%n")))
            return prefix + (n == 1 ? QStringLiteral("one item") : QStringLiteral("%n items (plural)"));
        if (s == QLatin1String("Hello %1"))
            return prefix + QStringLiteral("Hi %1");
        return QString();
    }
    // Reports content because no translation file is ever loaded into this translator.
    bool isEmpty() const override { return false; }
};

// Has no members; its class name is the context the translator answers.
class Sender : public QObject
{
    Q_OBJECT
};

// Its class name is a context the translator ignores. The watcher slot counts its calls and keeps
// the last id so the watcher case can check what reached it.
class Watched : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    BNotificationId lastId = 0;
public slots:
    void notificationEventWatcher(BNotificationId id, QEvent* e)
    {
        Q_UNUSED(e);
        ++calls;
        lastId = id;
    }
    void onlyEvent(QEvent* e) { Q_UNUSED(e); }
};

} // namespace

class TestBNotification : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void contextIsSenderClass();
    void title_data();
    void title();
    void pluralKeepsStoredArgs();
    void groupedTexts();
    void joinArgs_data();
    void joinArgs();
    void plainArgsEscaped();
    void copiesIndependent();
    void languageChange();
    void watcher();

private:
    // Belongs to the test: installed in initTestCase, then removed and deleted in cleanupTestCase.
    FakeTranslator* _tr = nullptr;
};

void TestBNotification::initTestCase()
{
    // Installed once for the whole suite, so every lookup in every case passes through it.
    _tr = new FakeTranslator;
    QCoreApplication::installTranslator(_tr);
}

void TestBNotification::cleanupTestCase()
{
    // Removed before deletion so the application keeps no pointer to a deleted translator.
    QCoreApplication::removeTranslator(_tr);
    delete _tr;
}

void TestBNotification::contextIsSenderClass()
{
    // The context is taken from the sender's class, which the next check shows as "Sender".
    Sender s;
    BNotification n(QStringLiteral("file-downloaded"), &s);
    QCOMPARE(n.context, QStringLiteral("Sender"));
    QCOMPARE(n.name, QStringLiteral("file-downloaded"));
    QVERIFY(!n.group);
    QVERIFY(!n.persistent);
    // The constructor that takes a path keeps it as decorationPath.
    BNotification withPath(QStringLiteral("x"), QStringLiteral(":/a.png"), &s);
    QCOMPARE(withPath.decorationPath, QStringLiteral(":/a.png"));
}

void TestBNotification::title_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("plural takes first argument") << "Added %n music files" << QStringList{"3"} << "3 items (plural)";
    // The first argument "1" is the count, so the translator gives its singular form.
    QTest::newRow("plural one") << "Added %n music files" << QStringList{"1"} << "one item";
    // "x" is not a number, so there is no plural lookup: %n stays and "x" fills %1.
    QTest::newRow("first argument not a number") << "Added %n files %1" << QStringList{"x"} << "Added %n files x";
    // With no arguments there is no count, and %n is left as it is.
    QTest::newRow("no args keeps %n") << "Added %n files" << QStringList() << "Added %n files";
    // The translator has no entry for "%1", so the source is used and the argument fills it.
    QTest::newRow("untranslated placeholder") << "%1" << QStringList{"abc"} << "abc";
    QTest::newRow("translated") << "Hello %1" << QStringList{"you"} << "Hi you";
    // An empty source gives an empty result whatever the arguments.
    QTest::newRow("empty source") << "" << QStringList{"a"} << "";
    // Non-ASCII text must come through the UTF-8 round trip from QString to const char* and back.
    QTest::newRow("utf8 source") << "Größe %1" << QStringList{"1"} << "Größe 1";
    // clang-format on
}

void TestBNotification::title()
{
    QFETCH(QString, source);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    Sender s;
    BNotification n(QStringLiteral("n"), &s);
    // Kept in a named QByteArray so the const char* stays valid across both calls below.
    const QByteArray src = source.toUtf8();
    // Title and text share one translation path, so both must give the same expected string.
    n.setTitle(src.constData(), args);
    n.setText(src.constData(), args);
    QCOMPARE(n.translatedTitle(), expected);
    QCOMPARE(n.translatedText(), expected);
}

void TestBNotification::pluralKeepsStoredArgs()
{
    Sender s;
    BNotification n(QStringLiteral("n"), &s);
    // "3" is taken as the count, while titleArgs must still hold both arguments as given.
    n.setTitle("Added %n music files", {"3", "rest"});
    QCOMPARE(n.translatedTitle(), QStringLiteral("3 items (plural)"));
    QCOMPARE(n.titleArgs, (QStringList{"3", "rest"}));
    QStringList args{"4", "second"};
    // Passing the list by pointer lets translateString use its first entry as the count and remove
    // it. Here {"4", "second"} becomes {"second"} and t is "4 and %1", so the join below gives "4
    // and second".
    const QString t = translateString("%n and %1", QStringLiteral("Nobody"), &args);
    QCOMPARE(args, QStringList{"second"});
    QCOMPARE(joinStringArgs(t, args), QStringLiteral("4 and second"));
}

void TestBNotification::groupedTexts()
{
    Sender s;
    BNotification n(QStringLiteral("n"), &s);
    // When no grouped form has been set, the grouped texts are empty for any count.
    QCOMPARE(n.translatedGroupedTitle(5), QString());
    QCOMPARE(n.translatedGroupedText(5), QString());
    n.setGroupedTitle("Downloaded %n files");
    // The count passed in (3) acts as n: the translator gives "%n items (plural)" and 3 is filled
    // in.
    QCOMPARE(n.translatedGroupedTitle(3), QStringLiteral("3 items (plural)"));
    Watched other; // another context: untranslated, %n still replaced
    BNotification m(QStringLiteral("n"), &other);
    m.setGroupedText("Downloaded %n files to %1", {"here"});
    QCOMPARE(m.translatedGroupedText(2), QStringLiteral("Downloaded 2 files to here"));
}

void TestBNotification::joinArgs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("none") << "a %1" << QStringList() << "a %1";
    // A single argument fills the lowest-numbered placeholder only, so "%2 %1" with {"x"} becomes
    // "%2 x".
    QTest::newRow("one fills lowest") << "%2 %1" << QStringList{"x"} << "%2 x";
    QTest::newRow("two") << "%1-%2" << QStringList{"a", "b"} << "a-b";
    QTest::newRow("eight") << "%1%2%3%4%5%6%7%8" << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"} << "12345678";
    // %10 must take the tenth argument, not %1 followed by a literal 0.
    QTest::newRow("ten") << "%1 %2 %3 %4 %5 %6 %7 %8 %9 %10" << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << "a b c d e f g h i j";
    // All arguments are filled in one pass, so a "%2" that comes from an argument is not filled
    // again.
    QTest::newRow("argument holding a placeholder is not refilled") << "%1 %2" << QStringList{"%2", "b"} << "%2 b";
    // joinStringArgs inserts arguments as they are; escaping happens only for arguments marked
    // plain.
    QTest::newRow("html passes unescaped") << "%1" << QStringList{"<b>x</b>"} << "<b>x</b>";
    // clang-format on
}

void TestBNotification::joinArgs()
{
    QFETCH(QString, text);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(joinStringArgs(text, args), expected);
}

void TestBNotification::plainArgsEscaped()
{
    Sender s;
    BNotification n(QStringLiteral("n"), &s);
    // Holds every HTML special character (angle brackets, quote, ampersand) so the check shows
    // that all of them are escaped.
    const QString evil = QStringLiteral("<a href=\"file:///etc\">x</a>&");
    // The third list names the argument indexes that are plain text. Only index 0 is escaped;
    // index 1 goes in as markup.
    n.setText("<b>%1</b> in %2", {evil, QStringLiteral("<i>ok</i>")}, {0});
    QCOMPARE(n.translatedText(),
             QStringLiteral("<b>&lt;a href=&quot;file:///etc&quot;&gt;x&lt;/a&gt;&amp;</b> in <i>ok</i>"));
    // allPlain builds an index list that marks every argument as plain.
    n.setTitle("%1", {evil}, BNotification::allPlain({evil}));
    QVERIFY(!n.translatedTitle().contains(QLatin1Char('<')));
    // The count of a plural title is not disturbed by escaping.
    n.setTitle("Added %n music files %1", {"3", "<x>"}, {0, 1});
    QCOMPARE(n.translatedTitle(), QStringLiteral("3 items (plural)"));
    Watched other; // untranslated context: the text keeps its %1
    BNotification m(QStringLiteral("n"), &other);
    // In the grouped form the count comes from the call, not from the list, so index 0 refers to
    // "<x>".
    m.setGroupedText("%n files, last %1", {"<x>"}, {0});
    QCOMPARE(m.translatedGroupedText(2), QStringLiteral("2 files, last &lt;x&gt;"));
    // The stored argument stays as given.
    QCOMPARE(m.groupedTextArgs.first(), QStringLiteral("<x>"));
}

void TestBNotification::copiesIndependent()
{
    Sender s;
    BNotification a(QStringLiteral("n"), &s);
    a.setTitle("T");
    // A new action hides its pop-up when invoked and has no button (0).
    BNotificationAction act(QStringLiteral("Open"));
    QCOMPARE(act.hideOnInvoke, true);
    QCOMPARE(act.button, 0);
    a.actions << act;
    a.data.insert(QStringLiteral("k"), 1);
    // The copy must not share title, actions or data with the original; each change to b is
    // checked against a.
    BNotification b = a;
    b.setTitle("U");
    b.actions.clear();
    b.data.clear();
    QCOMPARE(a.title, QStringLiteral("T"));
    QCOMPARE(a.actions.size(), 1);
    QCOMPARE(a.data.value(QStringLiteral("k")).toInt(), 1);
}

void TestBNotification::languageChange()
{
    Sender s;
    BNotification n(QStringLiteral("n"), &s);
    n.setTitle("Hello %1", {"you"});
    QCOMPARE(n.translatedTitle(), QStringLiteral("Hi you"));
    // Changing the translator after a first lookup shows that translatedTitle translates again on
    // each call.
    _tr->prefix = QStringLiteral("[fr] ");
    QCOMPARE(n.translatedTitle(), QStringLiteral("[fr] Hi you"));
    _tr->prefix.clear();
    // The stored title stays the untranslated source.
    QCOMPARE(n.title, QStringLiteral("Hello %1"));
}

void TestBNotification::watcher()
{
    // Created on the heap so it can be deleted during the case, to check how the watcher behaves
    // once its receiver is gone.
    auto* r = new Watched;
    BNotificationEventWatcher good(
        r, [r](BNotificationId id, QEvent* e) { r->notificationEventWatcher(id, e); });
    QVERIFY(good.isValid());
    BNotificationEventWatcher bad(r, BNotificationEventWatcher::Handler());
    QVERIFY(!bad.isValid());
    // A watcher needs both a receiver and a handler; without a receiver, invoke returns false and
    // runs nothing.
    BNotificationEventWatcher none(nullptr, [](BNotificationId, QEvent*) {});
    QVERIFY(!none.isValid());
    QVERIFY(!none.invoke(1, nullptr));

    QEvent e(QEvent::Enter);
    // invoke returns true after it has passed the id and the event to the handler.
    QVERIFY(good.invoke(42, &e));
    QCOMPARE(r->calls, 1);
    QCOMPARE(r->lastId, BNotificationId(42));
    QVERIFY(!bad.invoke(1, &e));
    delete r;
    // The watcher's receiver becomes null once the object is deleted, so invoke refuses and the
    // lambda never touches the deleted r.
    QVERIFY(!good.receiver);
    QVERIFY(!good.invoke(43, &e));
}

// Creates a QCoreApplication only, because these cases use no widgets.
QTEST_GUILESS_MAIN(TestBNotification)
#include "tst_bnotification.moc"
