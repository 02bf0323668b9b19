// vk-test-labels: gui
// vk-test-sources: appbasefixture.cpp
// Skins, locales and translations of the application base, and the lists of
// the skin and locale choosers.
#include "appbasefixture.h"

#include "animatediconcontroller.h"
#include "baseproxystyle.h"
#include "fileiconsource.h"
#include "skininfo.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {
// Folder in the build tree that holds the prepared skin and translation files; initTestCase copies
// them from here into the fixture's data, resource and program folders.
const QString fixtures = QStringLiteral(VK_BINARY_DIR "/tests/appbase-fixtures/");

// Copies one prepared file into place and creates the target folder first. The old target is
// removed first because QFile::copy fails when the destination already exists, so a second run
// would fail without it. The copy's result goes back to QVERIFY so a missing fixture stops the
// setup.
bool place(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}
} // namespace

// Application whose two hooks only record that they ran, so the tests can check which hooks a skin
// or locale switch calls and in what order.
class SkinApp : public BaseApplication
{
    Q_OBJECT
public:
    using BaseApplication::BaseApplication;
    // Hook names in call order; init clears it before each test, so a test sees only its own
    // calls.
    QStringList calls;

protected:
    void reloadStylesEvent() override { calls << QStringLiteral("reloadStyles"); }
    void retranslate() override { calls << QStringLiteral("retranslate"); }
};

class TestSkins : public QObject
{
    Q_OBJECT

    SkinApp* app() { return static_cast<SkinApp*>(BaseApplication::instance()); }
    // The data, resource and program folders the fixture created; skins are looked up under
    // skins/app/ in each of them.
    const AppbaseFixture::Folders& f() { return AppbaseFixture::folders(); }

    // Reads the title from the descr.ini that the active skin's files provide under the :/skin/
    // resource path. Every skin fixture has its own title, so comparing this value shows which
    // skin file is registered.
    QString descrTitle() { return IniFile::Ini(QStringLiteral(":/skin/descr.ini")).getString("title", "en"); }

private slots:
    // Sets up the skin layout that the tests rely on: alpha exists in both the data and the
    // resource folders with different contents, green, green2 and notitle exist only in the
    // resources, and lastresort exists only beside the program.
    void initTestCase()
    {
        const QString data = f().data + "skins/app/";
        const QString res = f().res + "skins/app/";
        // The data copy of alpha differs from the resource copy, so dataFolderWins can tell which
        // of the two was loaded.
        QVERIFY(place(fixtures + "skins/alpha_data.skin", data + "alpha.skin"));
        QVERIFY(place(fixtures + "skins/alpha_res.skin", res + "alpha.skin"));
        QVERIFY(place(fixtures + "skins/green2.skin", res + "green2.skin"));
        QVERIFY(place(fixtures + "skins/green.skin", res + "green.skin"));
        QVERIFY(place(fixtures + "skins/notitle.skin", res + "notitle.skin"));
        // Only the program folder holds this skin. It is the last fallback when the default skin
        // is missing, and the skin lists never offer it.
        QVERIFY(place(fixtures + "skins/lastresort.skin", f().app + "skins/app/lastresort.skin"));
        const QString loc = f().res + "locale/";
        // pl.qm has no country part, so asking for pl_PL must fall back to this file. xx.qm is the
        // file that localeList rejects, and qt/qt.pl.qm supplies Qt's own Polish texts.
        QVERIFY(place(fixtures + "locale/pl.qm", loc + "pl.qm"));
        QVERIFY(place(fixtures + "locale/de_DE.qm", loc + "de_DE.qm"));
        QVERIFY(place(fixtures + "locale/xx.qm", loc + "xx.qm"));
        QVERIFY(place(fixtures + "locale/qt/qt.pl.qm", loc + "qt/qt.pl.qm"));
        QFile lng(loc + "de_DE.lng");
        QVERIFY(lng.open(QIODevice::WriteOnly));
        lng.close();

        // The default settings decide the default skins. With the locale en_US and no skin
        // configured, they give green2 at start-up.
        conf0->setDefaultIni(QStringLiteral(VK_TEST_DATA "/defconf.ini"));
        conf0->set("appearance", "locale", "en_US");
        QSignalSpy changed(app(), &BaseApplication::skinChanged);
        app()->initGui();
        // The start is quiet: no skin-changed signal before the windows exist.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(app()->locale(), QStringLiteral("en_US"));
        QCOMPARE(app()->skin(), QStringLiteral("green2"));
        // Either the proxy style or a style sheet is installed, depending on the skin.
        QVERIFY(qobject_cast<BaseProxyStyle*>(app()->style()) || app()->styleSheet().size() > 0);
        // The style's generic file and folder icons serve the transfer rows
        // that the icon theme leaves without one.
        QVERIFY(FileIconSource::instance());
        QVERIFY(!FileIconSource::instance()->fileIcon().isNull());
        QVERIFY(!FileIconSource::instance()->folderIcon().isNull());
        QVERIFY(!FileIconSource::genericFolderIcon().pixmap(16, 16).isNull());
    }

    // Returns to a known state before each test: no default-skin override, the en_US locale, and
    // green2, which is also the default skin. Clearing calls afterwards hides the hooks that this
    // reset itself ran.
    void init()
    {
        conf0->remove("appearance", "default-skin");
        app()->setLocale(QStringLiteral("en_US"));
        app()->setSkin(QStringLiteral("green2"));
        app()->calls.clear();
    }

    // Each row gives a locale and a skin kind with the expected default name. An empty kind asks
    // for the main skin. With hintskin the answer depends on the locale: green for ru_RU and
    // simple for en_US.
    void defaultSkinName_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("result");
        // clang-format off
        QTest::newRow("ru_RU") << "ru_RU" << QString() << "green";
        QTest::newRow("de_DE") << "de_DE" << QString() << "green2";
        QTest::newRow("hint ru_RU") << "ru_RU" << "hintskin" << "green";
        QTest::newRow("hint en_US") << "en_US" << "hintskin" << "simple";
        // clang-format on
    }

    void defaultSkinName()
    {
        QFETCH(QString, locale);
        QFETCH(QString, kind);
        app()->setLocale(locale);
        QTEST(app()->defaultSkinName(kind), "result");
    }

    // A default-skin key with the full locale suffix takes precedence over the defaults from the
    // settings file. The key is removed again so that later tests keep the plain defaults.
    void defaultSkinNameTriesLocaleLanguageAndPlain()
    {
        app()->setLocale(QStringLiteral("ru_RU"));
        conf0->set("appearance", "default-skin-ru_RU", "exact");
        QCOMPARE(app()->defaultSkinName(), QStringLiteral("exact"));
        conf0->remove("appearance", "default-skin-ru_RU");
    }

    // alpha exists in two folders, and every value here comes from the data-folder copy: the
    // resource file path, the title, the notification skin and the style sheet.
    void dataFolderWins()
    {
        app()->setSkin(QStringLiteral("alpha"));
        QCOMPARE(app()->skin(), QStringLiteral("alpha"));
        QCOMPARE(app()->skinResourceFile(), f().data + "skins/app/alpha.skin");
        QCOMPARE(descrTitle(), QStringLiteral("Alpha data"));
        QCOMPARE(app()->defaultNotificationSkin(), QStringLiteral("alphahint"));
        QCOMPARE(app()->styleSheet(), QStringLiteral("QWidget { color: #010101; }\n"));
    }

    // The expected "pre:0:1" means that at preSkinChanged there are zero definition files left and
    // descr.ini is listed under the empty key; the bool is formatted as 1. skinChanged follows
    // afterwards.
    void switchSignalsInOrder()
    {
        QStringList seen;
        // The icon controller has forgotten the old skin's definition files
        // and listed the new skin's files before the windows hear of it.
        AnimatedIconController::addDefinitionFile(QStringLiteral("old-skin.ini"));
        connect(app(), &BaseApplication::preSkinChanged, this, [&] {
            AnimatedIconController* c = AnimatedIconController::instance();
            seen << QStringLiteral("pre:%1:%2")
                        .arg(c->definitionFileNames().size())
                        .arg(c->skinFileList().value(QString()).contains(QStringLiteral("descr.ini")));
        });
        connect(app(), &BaseApplication::skinChanged, this, [&] { seen << QStringLiteral("changed"); });
        app()->setSkin(QStringLiteral("green"));
        // Drops both lambdas. They capture the local seen by reference, so later signals must not
        // reach them after this function returns.
        disconnect(app(), nullptr, this, nullptr);
        QCOMPARE(seen, (QStringList{"pre:0:1", "changed"}));
        // A skin switch runs only the style hook, not retranslate.
        QCOMPARE(app()->calls, QStringList{"reloadStyles"});
        QCOMPARE(conf0->getString("appearance", "skin"), QStringLiteral("green"));
        // Exactly one skin file is registered.
        QCOMPARE(descrTitle(), QStringLiteral("Green"));
    }

    // Switching to alpha first makes the fallback a real switch rather than a leftover of init.
    // The missing skin then falls back to the default skin, green2.
    void missingSkinFallsBackToDefault()
    {
        app()->setSkin(QStringLiteral("alpha"));
        app()->setSkin(QStringLiteral("nosuch"));
        QCOMPARE(app()->skin(), QStringLiteral("green2"));
        QCOMPARE(descrTitle(), QStringLiteral("Green two"));
        // The request stays configured.
        QCOMPARE(conf0->getString("appearance", "skin"), QStringLiteral("nosuch"));
    }

    // The configured default gone does not exist either, so the search ends at the skin beside the
    // program.
    void missingDefaultFallsBackToProgramFolder()
    {
        conf0->set("appearance", "default-skin", "gone");
        app()->setSkin(QStringLiteral("nosuch"));
        QCOMPARE(app()->skin(), QStringLiteral("lastresort"));
        QCOMPARE(descrTitle(), QStringLiteral("Last resort"));
    }

    // The program folder's skins/app is renamed away so that even lastresort is missing. It is
    // renamed back before the comparisons because a failing QCOMPARE returns early and would
    // otherwise leave it renamed for later tests.
    void noSkinAnywhereGoesOnWithout()
    {
        conf0->set("appearance", "default-skin", "gone");
        const QString folder = f().app + "skins/app";
        QVERIFY(QDir().rename(folder, folder + ".off"));
        app()->setSkin(QStringLiteral("nosuch"));
        QVERIFY(QDir().rename(folder + ".off", folder));
        QCOMPARE(app()->skin(), QString());
        QCOMPARE(app()->skinResourceFile(), QString());
        QVERIFY(!QFile::exists(QStringLiteral(":/skin/descr.ini")));
    }

    // An empty name means the default skin. It also removes the skin key from the settings, so the
    // default applies on later starts too.
    void emptyNameSelectsTheDefault()
    {
        QSignalSpy changed(app(), &BaseApplication::skinChanged);
        app()->setSkin(QString()); // default is current: nothing
        QCOMPARE(changed.count(), 0);
        app()->setSkin(QStringLiteral("green"));
        QVERIFY(conf0->hasVariable("appearance", "skin"));
        app()->setSkin(QString());
        QCOMPARE(app()->skin(), QStringLiteral("green2"));
        QVERIFY(!conf0->hasVariable("appearance", "skin"));
    }

    // No pl_PL.qm exists, so pl.qm is loaded and the reported locale becomes pl. Qt's qt.pl.qm is
    // loaded as well, while QLocale and the settings keep the requested pl_PL.
    void localeFallsBackToLanguageFile()
    {
        QSignalSpy locale(app(), &BaseApplication::localeChanged);
        QStringList order;
        connect(app(), &BaseApplication::localeChanged, this, [&] { order << "locale"; });
        connect(app(), &BaseApplication::skinChanged, this, [&] { order << "skin"; });
        app()->setLocale(QStringLiteral("pl_PL"));
        disconnect(app(), nullptr, this, nullptr);
        QCOMPARE(app()->locale(), QStringLiteral("pl"));
        QCOMPARE(app()->translationLocaleCode(), QStringLiteral("pl"));
        QCOMPARE(app()->translationLocaleName(), QStringLiteral("Polski"));
        QCOMPARE(QCoreApplication::translate("TestSkins", "Hello"), QString::fromUtf8("Cześć"));
        QCOMPARE(QCoreApplication::translate("QDialogButtonBox", "&Yes"), QStringLiteral("&Tak"));
        QCOMPARE(QLocale().name(), QStringLiteral("pl_PL"));
        QCOMPARE(conf0->getString("appearance", "locale"), QStringLiteral("pl_PL"));
        // The skin is reloaded as part of the locale switch, after it.
        QCOMPARE(order, (QStringList{"locale", "skin"}));
        QCOMPARE(app()->calls, (QStringList{"retranslate", "reloadStyles"}));
    }

    // xx.qm loads and its texts are used, and the locale stays xx. localeList still leaves this
    // file out and logs a critical message for it.
    void translationWithoutMarkersKeepsTheCode()
    {
        app()->setLocale(QStringLiteral("xx"));
        QCOMPARE(app()->locale(), QStringLiteral("xx"));
        QCOMPARE(QCoreApplication::translate("TestSkins", "Hello"), QStringLiteral("Xx"));
    }

    // Without any fr file the locale is still set to fr_FR, but the texts stay untranslated.
    void missingTranslationLeavesTextsAlone()
    {
        app()->setLocale(QStringLiteral("fr_FR"));
        QCOMPARE(app()->locale(), QStringLiteral("fr_FR"));
        QCOMPARE(QCoreApplication::translate("TestSkins", "Hello"), QStringLiteral("Hello"));
    }

    // In the first round only the skin differs, so there is one skinChanged and no localeChanged.
    // In the second round both differ: the locale signal fires once and the skin count goes from 1
    // to 2, not 3. The skin reload that is part of the locale switch therefore does not add
    // another skinChanged.
    void applyConfSwitchesSkinOrLocale()
    {
        QSignalSpy locale(app(), &BaseApplication::localeChanged);
        QSignalSpy skin(app(), &BaseApplication::skinChanged);
        conf0->set("appearance", "locale", "en_US");
        conf0->set("appearance", "skin", "green");
        app()->applyConf();
        QCOMPARE(locale.count(), 0);
        QCOMPARE(skin.count(), 1);
        QCOMPARE(app()->skin(), QStringLiteral("green"));

        conf0->set("appearance", "locale", "de_DE");
        conf0->set("appearance", "skin", "alpha");
        app()->applyConf();
        QCOMPARE(locale.count(), 1);
        QCOMPARE(skin.count(), 2);
        QCOMPARE(app()->locale(), QStringLiteral("de_DE"));
        QCOMPARE(app()->skin(), QStringLiteral("alpha"));
    }

    // A LocaleChange event while QLocale's default is unchanged does nothing. After the default
    // becomes de_DE, the same event switches the application's locale.
    void systemLocaleChange()
    {
        QSignalSpy locale(app(), &BaseApplication::localeChanged);
        QWidget w;
        QEvent same(QEvent::LocaleChange);
        QApplication::sendEvent(&w, &same);
        QCOMPARE(locale.count(), 0);
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QEvent changed(QEvent::LocaleChange);
        QApplication::sendEvent(&w, &changed);
        QCOMPARE(locale.count(), 1);
        QCOMPARE(app()->locale(), QStringLiteral("de_DE"));
    }

    void skinInfoList()
    {
        // The map is keyed and sorted by skin name. lastresort is missing because only the data
        // and resource folders are scanned.
        const QMap<QString, SkinInfo> list = app()->skinInfoList();
        QCOMPARE(list.keys(), (QStringList{"alpha", "green", "green2", "notitle"}));
        QCOMPARE(list["alpha"].title(), QStringLiteral("Alpha data"));
        QCOMPARE(list["alpha"].brief(), QStringLiteral("From the data folder"));
        // A skin without a title shows its name.
        QCOMPARE(list["notitle"].title(), QStringLiteral("notitle"));
        QCOMPARE(list["green2"].thumbnail().size(), QSize(16, 16));
        QCOMPARE(list["green2"].preview().size(), QSize(64, 32));
        QCOMPARE(list["green2"].description(), QStringLiteral("Long text"));
        QCOMPARE(list["green2"].fileSize(), QFileInfo(f().res + "skins/app/green2.skin").size());
        QVERIFY(list["green"].thumbnail().isNull());
        // The active skin stays registered.
        QCOMPARE(descrTitle(), QStringLiteral("Green two"));

        // After the switch to pl_PL, green2 answers with its Polish title. green has no Polish
        // entry and keeps its English title.
        app()->setLocale(QStringLiteral("pl_PL"));
        const QMap<QString, SkinInfo> pl = app()->skinInfoList();
        QCOMPARE(pl["green2"].title(),
                 QStringLiteral("Zielony dwa")); // language key, as the locale is now pl
        QCOMPARE(pl["green2"].brief(), QString::fromUtf8("Domyślny wygląd"));
        QCOMPARE(pl["green"].title(), QStringLiteral("Green"));
    }

    void skinList()
    {
        // The same folders as the chooser's list: the user's skins first, then
        // the installed ones; a skin only beside the program is not offered.
        const QMap<QString, QString> list = app()->skinList();
        QCOMPARE(list.keys(), app()->skinInfoList().keys());
        QCOMPARE(list.value("alpha"), QStringLiteral("Alpha data"));
        QCOMPARE(list.value("green2"), QStringLiteral("Green two"));
        QCOMPARE(list.value("notitle"), QStringLiteral("notitle"));
        QVERIFY(!list.contains("lastresort"));
    }

    // green is made active so that its row, index 1 in the sorted list, becomes the current one.
    // Row 2 is green2: role UserRole+3 holds the description and role UserRole+4 the thumbnail.
    void fillBySkinInfoList()
    {
        app()->setSkin(QStringLiteral("green"));
        QComboBox box;
        app()->fillBySkinInfoList(&box);
        auto* delegate = qobject_cast<SkinInfoItemDelegate*>(box.itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(box.count(), 4);
        QCOMPARE(box.itemText(0), QStringLiteral("Alpha data"));
        QCOMPARE(box.itemData(0).toString(), QStringLiteral("alpha"));
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(box.itemData(2, Qt::UserRole + 3).toString(), QStringLiteral("Long text"));
        QCOMPARE(box.itemData(2, Qt::UserRole + 4).value<QPixmap>().size(), QSize(16, 16));
        // The box is made as wide as the widest row the delegate has measured. Every row is at
        // least 58 pixels wide, the fixed extra that sizeHint adds.
        QCOMPARE(box.minimumWidth(), delegate->widestWidth());
        QVERIFY(box.minimumWidth() >= 58);
        // Filling again reuses the delegate.
        app()->fillBySkinInfoList(&box);
        QCOMPARE(box.itemDelegate(), delegate);
    }

    // The delegate reads the title from role UserRole+1 and the brief from role UserRole+2. The
    // width is the larger of the bold title width and the brief width, capped at 200, plus 58.
    void delegateSizeHint()
    {
        QStandardItemModel model;
        auto* item = new QStandardItem;
        model.appendRow(item);
        QStyleOptionViewItem option;
        QFont bold = option.font;
        bold.setWeight(75);
        QFont italic = option.font;
        italic.setStyle(QFont::StyleItalic);
        const QString title = QStringLiteral("Ti");
        item->setData(title, Qt::UserRole + 1);
        SkinInfoItemDelegate d;
        const int titleWidth = QFontMetrics(bold).horizontalAdvance(title);
        QCOMPARE(d.sizeHint(option, model.index(0, 0)).width(), titleWidth + 58);
        // A long brief counts as 200 pixels at most.
        item->setData(QString(200, QLatin1Char('w')), Qt::UserRole + 2);
        QCOMPARE(d.sizeHint(option, model.index(0, 0)).width(), qMax(titleWidth, 200) + 58);
        // widestWidth keeps the largest width that sizeHint has answered so far.
        QCOMPARE(d.widestWidth(), qMax(titleWidth, 200) + 58);
        // The height is the bold line plus the italic line. With h = 30, h + 4 = 34 > 32 gives 40;
        // with h = 28, 32 is not above 32 and gives 38.
        const int h = QFontMetrics(bold).height() + QFontMetrics(italic).height();
        QCOMPARE(d.sizeHint(option, model.index(0, 0)).height(), h + 4 > 32 ? h + 10 : 38);
    }

    // xx logs a critical message and is left out, so only de_DE and pl are listed with their own
    // language names. The message is expected again before the second call because each scan logs
    // it.
    void localeList()
    {
        QTest::ignoreMessage(QtCriticalMsg, "Translation missing important nodes in xx");
        const QMap<QString, QString> list = app()->localeList();
        QCOMPARE(list, (QMap<QString, QString>{{"de_DE", "Deutsch"}, {"pl", "Polski"}}));

        // A file named for a country is offered under the code it declares.
        QVERIFY(QFile::rename(f().res + "locale/pl.qm", f().res + "locale/pl_PL.qm"));
        QTest::ignoreMessage(QtCriticalMsg, "Translation missing important nodes in xx");
        const QMap<QString, QString> renamed = app()->localeList();
        // The file is renamed back before the comparisons so that later tests still find pl.qm
        // even if a comparison fails.
        QVERIFY(QFile::rename(f().res + "locale/pl_PL.qm", f().res + "locale/pl.qm"));
        QCOMPARE(renamed.value("pl"), QStringLiteral("Polski"));
        QVERIFY(!renamed.contains("pl_PL"));
    }

    // Existing items are cleared first, so "old" is gone. Items are ordered by key, with values as
    // texts and keys as item data, and the item whose key is "b" becomes current, at index 1.
    void fillByList()
    {
        QComboBox box;
        box.addItem("old");
        BaseApplication::fillByList({{"b", "Bee"}, {"a", "Ay"}}, QStringLiteral("b"), &box);
        QCOMPARE(box.count(), 2);
        QCOMPARE(box.itemText(0), QStringLiteral("Ay"));
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(box.currentData().toString(), QStringLiteral("b"));
    }

    // An empty SkinInfo has no title, and the title falls back to the name. Setting a title equal
    // to that fallback stores nothing, so a later name change still shows. Copies share their data
    // until one of them is written to.
    void skinInfoSharing()
    {
        SkinInfo none;
        QCOMPARE(none.title(), QString());
        SkinInfo a(QStringLiteral("n"));
        a.setTitle(QStringLiteral("n")); // equal to what title() answers: not stored
        QCOMPARE(a.title(), QStringLiteral("n"));
        a.setName(QStringLiteral("m"));
        QCOMPARE(a.title(), QStringLiteral("m"));
        SkinInfo b = a;
        QVERIFY(a.isShared());
        b.setBrief(QStringLiteral("only b"));
        QCOMPARE(a.brief(), QString());
        QCOMPARE(b.brief(), QStringLiteral("only b"));
    }
};

// Creates a SkinApp as the application; app() casts the instance to SkinApp and depends on that.
APPBASE_TEST_MAIN(TestSkins, SkinApp)
#include "tst_skins.moc"
