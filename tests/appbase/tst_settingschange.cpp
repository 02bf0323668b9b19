// vk-test-labels: gui
// vk-test-sources: appbasefixture.cpp
#include "appbasefixture.h"

#include "fakes.h"
#include "inifile.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {
// Settings made before the application object existed.
QPointer<IniFile::Ini> s_earlierConf;
} // namespace

class SettingsApp : public BaseApplication
{
    Q_OBJECT
public:
    using BaseApplication::BaseApplication;
    // Records calls of applyConfEvent, so tests can check when and how often it runs.
    QStringList order;

protected:
    // This only records and never calls the base class's applyConfEvent.
    void applyConfEvent() override { order << QStringLiteral("applyConfEvent"); }
};

class TestSettingsChange : public QObject
{
    Q_OBJECT

    SettingsApp* app() { return static_cast<SettingsApp*>(BaseApplication::instance()); }

    QString onDisk(const QString& section, const QString& key)
    {
        // Reads the file afresh, so the result shows what was written rather than conf0's unsaved
        // state.
        IniFile::Ini ini(conf0->fileName());
        return ini.getString(section, key, QString());
    }

private slots:
    void init()
    {
        // Cancel comes first, because a change left open by an earlier test would otherwise revert
        // the reset below.
        app()->cancelSettingsChange();
        conf0->clear(false);
        conf0->set("window", "title", "start");
        // Writes "start" to disk, so each test begins with the same file.
        conf0->write();
        app()->order.clear();
    }

    void earlierSettingsAreReplacedAndFreed()
    {
        // A QPointer turns null when its object is deleted, so this shows that the settings made
        // in main were freed and replaced.
        QVERIFY(s_earlierConf.isNull());
        QVERIFY(conf0);
        QVERIFY(!conf0->hasVariable("stale", "key"));
    }

    void versionPreCheck_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<QString>("after");
        QTest::newRow("first run") << QString() << true << "2.0.5";
        QTest::newRow("upgrade") << "2.0.4" << false << "2.0.5";
        QTest::newRow("unchanged") << "2.0.5" << false << "2.0.5";
        QTest::newRow("older program than recorded") << "3.0" << false << "3.0";
    }

    void versionPreCheck()
    {
        QFETCH(QString, recorded);
        // An empty recorded version means there is no version key at all.
        if (recorded.isEmpty())
            conf0->remove("application", "version");
        else
            conf0->set("application", "version", recorded);
        // The rows expect 2.0.5 to be recorded unless a higher version is already there; only a
        // missing key counts as a first run.
        QVERIFY(app()->updatePreCheck());
        QTEST(app()->isFirstRun(), "firstRun");
        QTEST(conf0->getString("application", "version"), "after");
    }

    void baseSettingsValues()
    {
        QCOMPARE(app()->baseConfVariable("main", "title").toString(), QStringLiteral("AppbaseTest"));
        // A missing key returns the given default.
        QCOMPARE(app()->baseConfVariable("main", "nothing", 5).toInt(), 5);
        QCOMPARE(BaseApplication::appname, QStringLiteral("AppbaseTest"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("AppbaseTest"));
        QCOMPARE(BaseApplication::applocation, AppbaseFixture::folders().app);
        QCOMPARE(BaseApplication::datalocation, AppbaseFixture::folders().data);
    }

    void userSettingsLiveInTheDataFolder()
    {
        QCOMPARE(conf0->fileName(), AppbaseFixture::folders().data + "conf.ini");
    }

    void acceptWritesAndCloses()
    {
        QSignalSpy accepted(app(), &BaseApplication::settingsChangeAccepted);
        // Takes the snapshot that later edits are compared with and that a cancel returns to.
        app()->initSettingsChange();
        QVERIFY(app()->isSettingsChangeOpen());
        conf0->set("window", "title", "changed");
        conf0->set("application", "autostart", true);
        QVERIFY(app()->isConfVariableCahnged("window", "title"));
        // A key that was set neither before nor after counts as unchanged.
        QVERIFY(!app()->isConfVariableCahnged("window", "other"));
        // Accepting closes the change, writes to disk and emits settingsChangeAccepted once.
        app()->acceptSettingsChange();
        QVERIFY(!app()->isSettingsChangeOpen());
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(onDisk("window", "title"), QStringLiteral("changed"));
        // The login item follows the setting (fake service).
        auto* loginItem = static_cast<Platform::FakeLoginItem*>(Platform::loginItem());
        // The autostart value of true set above adds one entry when accepted.
        QCOMPARE(loginItem->entries.size(), 1);
    }

    // The choice goes with the user settings as well as to the login item.
    void autostartIsKeptWithTheUserSettings()
    {
        auto* loginItem = static_cast<Platform::FakeLoginItem*>(Platform::loginItem());
        // setAutostart writes the setting and updates the login item at once, without an open
        // change.
        QVERIFY(BaseApplication::setAutostart(false));
        QVERIFY(conf0->hasVariable("application", "autostart"));
        QCOMPARE(conf0->getBool("application", "autostart", true), false);
        QVERIFY(loginItem->entries.isEmpty());
        QVERIFY(BaseApplication::setAutostart(true));
        QCOMPARE(conf0->getBool("application", "autostart", false), true);
        QCOMPARE(loginItem->entries.size(), 1);
    }

    void cancelRevertsButKeepsForcedValues()
    {
        QSignalSpy canceled(app(), &BaseApplication::settingsChangeCanceled);
        QSignalSpy conf(app(), &BaseApplication::confChanged);
        app()->initSettingsChange();
        conf0->set("window", "title", "edited");
        // Forced values survive the cancel, while the ordinary edit above is reverted.
        app()->forceSettingsHelper("panel", "geometry", QRect(1, 2, 3, 4));
        app()->forceSettingsHelper("mascot", "pos", QPoint(5, 6));
        app()->forceSettingsHelper("tutorial", "state", QVariant(7));
        // The cancel applies the restored settings once: one confChanged and one applyConfEvent.
        app()->cancelSettingsChange();
        QVERIFY(!app()->isSettingsChangeOpen());
        QCOMPARE(conf0->getString("window", "title"), QStringLiteral("start"));
        QCOMPARE(conf0->getRect("panel", "geometry"), QRect(1, 2, 3, 4));
        QCOMPARE(conf0->getPoint("mascot", "pos"), QPoint(5, 6));
        QCOMPARE(conf0->getInt("tutorial", "state"), 7);
        QCOMPARE(canceled.count(), 1);
        QCOMPARE(conf.count(), 1); // applyConf ran
        QCOMPARE(app()->order, QStringList{"applyConfEvent"});
        // Nothing reached the disk.
        QCOMPARE(onDisk("window", "title"), QStringLiteral("start"));
    }

    // A setting stored at once is on disk right away, set or removed; with
    // a change open the file gets what a cancel would leave (the change's
    // own edit stays off the disk), and a cancel or an accept keeps it.
    void storedAtOnce_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("accept");
        QTest::newRow("no change open") << false << false;
        QTest::newRow("change open, cancelled") << true << false;
        QTest::newRow("change open, accepted") << true << true;
    }
    void storedAtOnce()
    {
        QFETCH(bool, open);
        QFETCH(bool, accept);
        // Puts a value on disk first, so the removal below has something to remove.
        conf0->set("player", "cache-directory", "/refused/");
        QVERIFY(conf0->forceWrite());
        QCOMPARE(onDisk("player", "cache-directory"), QStringLiteral("/refused/"));
        if (open)
            app()->initSettingsChange();
        conf0->set("window", "title", "edited");
        // An invalid QVariant removes the key, both in memory and on disk.
        QVERIFY(BaseApplication::storeSettingNow("player", "cache-directory", QVariant()));
        QVERIFY(BaseApplication::storeSettingNow("player", "volume", 40));
        QVERIFY(!conf0->hasVariable("player", "cache-directory"));
        IniFile::Ini disk(conf0->fileName());
        QVERIFY(!disk.hasVariable("player", "cache-directory"));
        QCOMPARE(disk.getInt("player", "volume", 0), 40);
        // With a change open, the file gets the snapshot's title and not the open edit.
        QCOMPARE(disk.getString("window", "title"), QString::fromLatin1(open ? "start" : "edited"));
        if (!open)
            return;
        if (accept)
            QVERIFY(app()->acceptSettingsChange());
        else
            app()->cancelSettingsChange();
        // Both accept and cancel keep the removal and the stored volume; only the title depends on
        // which one ran.
        QVERIFY(!conf0->hasVariable("player", "cache-directory"));
        QCOMPARE(conf0->getInt("player", "volume", 0), 40);
        QCOMPARE(conf0->getString("window", "title"), QString::fromLatin1(accept ? "edited" : "start"));
        // A later full write also keeps the removed key off the disk.
        QVERIFY(conf0->forceWrite());
        QVERIFY(!IniFile::Ini(conf0->fileName()).hasVariable("player", "cache-directory"));
    }

    void cancelWithoutChangeDoesNothing()
    {
        QSignalSpy canceled(app(), &BaseApplication::settingsChangeCanceled);
        QSignalSpy pre(app(), &BaseApplication::preConfChanged);
        app()->cancelSettingsChange();
        // With no open change, a cancel emits nothing.
        QCOMPARE(canceled.count(), 0);
        QCOMPARE(pre.count(), 0);
    }

    void noOpenChangeMeansNothingChanged()
    {
        conf0->set("window", "title", "unsaved");
        // Without a snapshot nothing counts as changed, not even an unsaved edit.
        QVERIFY(!app()->isConfVariableCahnged("window", "title"));
    }

    void secondInitTakesANewSnapshot()
    {
        app()->initSettingsChange();
        conf0->set("window", "title", "one");
        // The second init replaces the snapshot, so the cancel returns to "one" and not to
        // "start".
        app()->initSettingsChange();
        conf0->set("window", "title", "two");
        app()->cancelSettingsChange();
        QCOMPARE(conf0->getString("window", "title"), QStringLiteral("one"));
    }

    void applyConfOrder()
    {
        QStringList seen;
        // The lambdas capture seen by reference.
        connect(app(), &BaseApplication::preConfChanged, this, [&] { seen << "pre"; });
        connect(app(), &BaseApplication::confChanged, this, [&] { seen << "conf"; });
        connect(app(), &BaseApplication::postConfChanged, this, [&] { seen << "post"; });
        app()->applyConf();
        // Disconnecting before seen goes out of scope keeps later emits in other tests from
        // reaching it.
        disconnect(app(), nullptr, this, nullptr);
        QCOMPARE(seen, (QStringList{"pre", "conf", "post"}));
        QCOMPARE(app()->order, QStringList{"applyConfEvent"});
    }

    void factoryResetClearsEverything()
    {
        app()->initSettingsChange();
        // Beginning a reset closes the open change.
        app()->beginResetToFactorySetting();
        QVERIFY(!app()->isSettingsChangeOpen());
        // Accepts either no sections at all or an empty title while the reset is in progress.
        QVERIFY(conf0->sectionsNames().isEmpty() || conf0->getString("window", "title").isEmpty());
        app()->endResetToFactorySetting();
        // Ending the reset writes the cleared settings to disk.
        QVERIFY(onDisk("window", "title").isEmpty());
    }
};

int main(int argc, char** argv)
{
    // Created before the application exists, with a key that the application's own settings must
    // not carry over.
    conf0 = new IniFile::Ini();
    conf0->set("stale", "key", "value");
    s_earlierConf = conf0;
    TestSettingsChange tc;
    // Creates the SettingsApp and runs tc against it.
    return AppbaseFixture::run<SettingsApp>(argc, argv, &tc);
}
#include "tst_settingschange.moc"
