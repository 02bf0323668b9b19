// The settings catalogue against the compiled-in defaults file, and reads,
// writes and change notices through it.
#include "settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString defaultsPath = QStringLiteral(":/default/defconf.ini");

QString id(const QString& section, const QString& name)
{
    return section + QLatin1Char('/') + name;
}

// Declared keys that the defaults file leaves out, and why.
const QSet<QString>& leftOut()
{
    static const QSet<QString> keys = {
        // Lists: an empty text in the defaults file would read back as a list
        // holding one empty entry.
        QStringLiteral("application/active-modules"),
        QStringLiteral("application/remote-command"),
        QStringLiteral("history/folders"),
        // Written by the program for itself, never chosen by the user.
        QStringLiteral("appearance/locale"),
        QStringLiteral("application/version"),
        QStringLiteral("repository/list-serial"),
        QStringLiteral("uploader/last-source-folder"),
        QStringLiteral("player/last-music-dir"),
        // Only the per-login section "userinfo" of a family stands here; the
        // defaults file never held these.
        QStringLiteral("userinfo/password-remember"),
        QStringLiteral("userinfo/count"),
        QStringLiteral("userinfo/max-visible"),
        // A setting of the service's test set-ups, off unless written.
        QStringLiteral("proto-wekiv/force-generate-thumbnails"),
        QStringLiteral("general/shut-down-time"),
        QStringLiteral("general/filter-hide-time"),
        // Written along with the panel's opacity (the module windows share its
        // spin box); the module windows take the panel's.
        QStringLiteral("modules/opacity"),
        // A window's place or size, stored when it closes.
        QStringLiteral("fileWindow/fileWindowGeometry"),
        QStringLiteral("settingswindow/geometry"),
        // Keys of earlier versions, read once to be carried over or removed.
        QStringLiteral("debug/minimenu-enabled"),
        QStringLiteral("tutorial/welcome-info-show"),
        QStringLiteral("tutorial/module-info-show"),
    };
    return keys;
}

bool isFamily(const Settings::Declaration& d)
{
    return d.section.isEmpty() || d.name.contains(QLatin1String("%1"));
}

} // namespace

class TestSettingsCatalogue : public QObject
{
    Q_OBJECT

    IniFile::Ini _defaults{defaultsPath};

private slots:
    void initTestCase() { QVERIFY(!_defaults.sectionsNames().isEmpty()); }

    // Each key has one default: the declared one, which the defaults file
    // repeats (or leaves to the declaration with @DEFAULT@).
    void declaredDefaultsMatchTheFile()
    {
        QSet<QString> seen;
        for (const Settings::Declaration& d : Settings::declarations()) {
            const QString key = id(d.section, d.name);
            QVERIFY2(!seen.contains(key), qPrintable(key + QLatin1String(" is declared twice")));
            seen.insert(key);
            if (isFamily(d))
                continue;
            const bool inFile = _defaults.hasVariable(d.section, d.name);
            if (leftOut().contains(key)) {
                QVERIFY2(!inFile,
                         qPrintable(key + QLatin1String(" is in the defaults file: drop it from leftOut")));
                continue;
            }
            QVERIFY2(inFile, qPrintable(key + QLatin1String(" is missing from the defaults file")));
            QVariant raw = _defaults.getVariable(d.section, d.name);
            if (raw.toString() == QLatin1String("@DEFAULT@"))
                continue;
            QVERIFY2(!d.computed,
                     qPrintable(key + QLatin1String(" is computed: the file must say @DEFAULT@")));
            // An empty value stands for the type's empty value (no point, no
            // text), or for no value at all.
            if (raw.userType() == QMetaType::QString && raw.toString().isEmpty()) {
                const bool empty = !d.defaultValue.isValid() ||
                                   d.defaultValue == QVariant(d.defaultValue.userType(), nullptr);
                QVERIFY2(empty, qPrintable(key + QLatin1String(" is empty in the file")));
                continue;
            }
            QVERIFY2(d.defaultValue.isValid(), qPrintable(key + QLatin1String(" has a value in the file")));
            QVERIFY2(raw.convert(d.defaultValue.userType()), qPrintable(key));
            QVERIFY2(raw == d.defaultValue,
                     qPrintable(key + QLatin1String(": file ") + raw.toString() +
                                QLatin1String(", declared ") + d.defaultValue.toString()));
        }
    }

    // A key of the defaults file that nothing declares would be a default no
    // reader shares.
    void everyKeyOfTheFileIsDeclared()
    {
        QSet<QString> fixed;
        QVector<QRegularExpression> patterns;
        for (const Settings::Declaration& d : Settings::declarations()) {
            if (d.section.isEmpty())
                continue;
            if (d.name.contains(QLatin1String("%1")))
                patterns.append(QRegularExpression(QRegularExpression::anchoredPattern(
                    QRegularExpression::escape(id(d.section, d.name))
                        .replace(QLatin1String("%1"), QLatin1String(".+")))));
            else
                fixed.insert(id(d.section, d.name));
        }
        for (const QString& section : _defaults.sectionsNames()) {
            for (const QString& name : _defaults.getSection(section)->keys()) {
                const QString key = id(section, name);
                bool known = fixed.contains(key);
                for (const QRegularExpression& p : patterns)
                    known = known || p.match(key).hasMatch();
                QVERIFY2(known, qPrintable(key + QLatin1String(" is not declared in the catalogue")));
            }
        }
    }

    // Names made at run time (a notification, a module window, a shortcut)
    // take the declared default where the catalogue declares the name.
    void runTimeNamesTakeTheDeclaredDefault_data()
    {
        QTest::addColumn<QVariant>("declared");
        QTest::addColumn<QVariant>("expected");
        // clang-format off
        QTest::newRow("declared notification") << QVariant(Settings::notificationShown(QStringLiteral("file-uploaded")).defaultValue()) << QVariant(true);
        QTest::newRow("other notification") << QVariant(Settings::notificationShown(QStringLiteral("file-removed")).defaultValue()) << QVariant(false);
        QTest::newRow("declared module") << QVariant(Settings::moduleWindowSize(QStringLiteral("player")).defaultValue()) << QVariant(QSize(359, 450));
        QTest::newRow("other module") << QVariant(Settings::moduleWindowSize(QStringLiteral("elsewhere")).defaultValue()) << QVariant(QSize(-1, -1));
        QTest::newRow("shortcut off") << QVariant(Settings::declared(QStringLiteral("player"), QStringLiteral("volUp-shortcut-enabled"), true).defaultValue()) << QVariant(false);
        QTest::newRow("shortcut text") << QVariant(Settings::declared(QStringLiteral("player"), QStringLiteral("next-shortcut"), QString()).defaultValue()) << QVariant(QStringLiteral("Media Next"));
        // clang-format on
    }

    void runTimeNamesTakeTheDeclaredDefault()
    {
        QFETCH(QVariant, declared);
        QFETCH(QVariant, expected);
        QCOMPARE(declared, expected);
    }

    void readsWritesAndAnnounces()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("conf.ini"));
        IniFile::Ini conf(path);
        conf.setDefaultIni(defaultsPath);
        conf.setDelayedWrite(0, 0);
        // Without user settings the declared default answers.
        QCOMPARE(Settings::uploaderListItemUrlClickable.get(), false);
        conf0 = &conf;
        const auto restore = qScopeGuard([] { conf0 = nullptr; });
        QSignalSpy changed(Settings::Notifier::instance(), &Settings::Notifier::changed);

        QCOMPARE(Settings::panelModulesAlwaysVisible.get(), true);
        Settings::panelModulesAlwaysVisible.set(false);
        QCOMPARE(Settings::panelModulesAlwaysVisible.get(), false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("panel"));
        QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("modules-always-visible"));
        // The same value again is no change.
        Settings::panelModulesAlwaysVisible.set(false);
        QCOMPARE(changed.count(), 1);
        Settings::panelModulesAlwaysVisible.remove();
        QCOMPARE(changed.count(), 2);
        QVERIFY(!Settings::panelModulesAlwaysVisible.isStored());
        // Removing a key that is not there neither announces nor leaves an
        // empty section.
        Settings::uploaderLastSourceFolder.remove();
        QCOMPARE(changed.count(), 2);
        QVERIFY(!conf.getSection(QStringLiteral("uploader")));

        // Families.
        const auto folder = Settings::accountDefaultFolderId.in(QStringLiteral("data-7"));
        QCOMPARE(folder.get(), -1);
        folder.set(42);
        QCOMPARE(conf.getInt("data-7", "default-folder-id"), 42);
        const auto page = Settings::tutorialShowPage.arg(QStringLiteral("welcome"));
        QCOMPARE(page.name(), QStringLiteral("show-page-welcome"));
        page.set(false);
        // Bounds and computed defaults.
        Settings::uploaderUploadedListLimit.set(5000);
        QCOMPARE(Settings::uploaderUploadedListLimit.get(3, 1000), 1000);
        QCOMPARE(Settings::repositoryArch.get(QStringLiteral("amd64")), QStringLiteral("amd64"));
        // A control's value keeps the form it was always written in.
        Settings::proxyPassword.setVariant(QByteArray("c2VjcmV0"));
        QCOMPARE(Settings::proxyPassword.get(), QStringLiteral("c2VjcmV0"));
        Settings::proxyPassword.setVariant(QVariant());
        QVERIFY(!Settings::proxyPassword.isStored());

        // The file keeps the spelling it always had.
        QVERIFY(conf.forceWrite());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("[data-7]\ndefault-folder-id=42\n"), text.constData());
        QVERIFY2(text.contains("show-page-welcome=false\n"), text.constData());
        QVERIFY2(text.contains("uploaded-list-limit=5000\n"), text.constData());
    }
};

QTEST_GUILESS_MAIN(TestSettingsCatalogue)
#include "tst_settingscatalogue.moc"
