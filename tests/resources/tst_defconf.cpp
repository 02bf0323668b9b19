// The compiled-in default settings as the program sees them: through the
// settings layer, behind an empty user settings file.
#include "inicodec.h"
#include "inifile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Resource path of the compiled-in defaults. everyLineDecodes reads it as raw bytes, and
// initTestCase installs it as the default layer behind the user file.
const QString defaultsPath = QStringLiteral(":/default/defconf.ini");
}

// Every slot reads through one shared _conf. Its user file is a new path in a temporary directory,
// so each value comes from the defaults layer or from the caller's fallback. The one write, in
// userValueWins, is removed again before that slot ends.
class TestDefconf : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Created once in initTestCase with the test object as parent, and used by every later slot.
    IniFile::Ini* _conf = nullptr;

private slots:
    void initTestCase()
    {
        // The user file path lies inside this directory, so the directory has to exist before the
        // Ini is built on it.
        QVERIFY(_dir.isValid());
        _conf = new IniFile::Ini(_dir.filePath(QStringLiteral("conf.ini")), this);
        // The defaults layer must load from the resource. A null defaultIni() would make every
        // expected value below fall back to the code default.
        _conf->setDefaultIni(defaultsPath);
        QVERIFY(_conf->defaultIni());
        // The user file does not exist yet, so it has no sections. Any value read later can
        // therefore only come from the layer.
        QVERIFY(_conf->sectionsNames().isEmpty());
    }

    // Every key line of the file decodes: a value the reader cannot take is
    // dropped with a warning, and its key would then silently fall back to
    // the code's default.
    void everyLineDecodes()
    {
        // The same resource the layer loaded is read again as raw bytes, so the line count and the
        // codec see identical input.
        QFile file(defaultsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        int keyLines = 0;
        for (const QByteArray& raw : data.split('\n')) {
            const QByteArray line = raw.trimmed();
            // A key line is any trimmed line that is not blank, not a ';' comment and not a '['
            // section header. For example, "[debug]", "level=6", "; note" and an empty line count
            // as one key line.
            if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('['))
                ++keyLines;
        }
        QVector<IniFile::IniCodec::Entry> entries;
        // The codec drops a value it cannot take. A single dropped line would make entries smaller
        // than keyLines, even when parse() still returns true.
        QVERIFY(IniFile::IniCodec::parse(data, &entries));
        QCOMPARE(entries.size(), keyLines);
        // This floor keeps an empty or truncated resource from passing, since 0 entries against 0
        // key lines would compare equal.
        QVERIFY(keyLines > 200);
    }

    // codeDefault is the fallback the program passes to the getter, and its QVariant type picks
    // the getter in values(). expected is what the layer must return.
    void values_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("codeDefault");
        QTest::addColumn<QVariant>("expected");

        // Row, section and key names are Latin-1 literals, turned into QString for the QFETCH
        // columns.
        auto row = [](const char* name, const char* section, const char* key, const QVariant& code,
                      const QVariant& expected) {
            QTest::newRow(name) << QString::fromLatin1(section) << QString::fromLatin1(key) << code
                                << expected;
        };
        // Start-up.
        row("debug level", "debug", "level", 0, 6);
        row("autostart", "application", "autostart", false, true);
        row("mini menu off", "minimenu", "enabled", true, false);
        row("mascot on", "animation", "enable", false, true);
        row("tutorial off", "tutorial", "enabled", true, false);
        row("panel hidden at start", "panel", "panel-at-start", QString(), QStringLiteral("hide"));
        row("first run", "application", "request-default-config", false, true);
        // Notifications: the master switch and the four names switched on.
        row("notifications", "notifications", "global", false, true);
        row("file-uploaded", "notifications", "file-uploaded", false, true);
        row("file-downloaded", "notifications", "file-downloaded", false, true);
        row("add-music-file", "notifications", "add-music-file", false, true);
        row("add-music-files", "notifications", "add-music-files", false, true);
        row("other notification", "notifications", "file-removed", false, false);
        // Skins: the default skin and hint skin per locale, no forced hint skin.
        row("default skin", "appearance", "default-skin", QString(), QStringLiteral("green2"));
        row("default skin ru", "appearance", "default-skin-ru", QString(), QStringLiteral("green"));
        row("default skin de", "appearance", "default-skin-de", QString(), QString());
        row("default hint skin", "appearance", "default-hintskin", QString(), QStringLiteral("simple"));
        row("default hint skin ru", "appearance", "default-hintskin-ru", QString(), QStringLiteral("green"));
        row("hint skin", "appearance", "hintskin", QString(), QString());
        // Module windows and the panel.
        row("uploader size", "uploader", "geometry", QSize(-1, -1), QSize(359, 450));
        row("player size", "player", "geometry", QSize(-1, -1), QSize(359, 450));
        row("downloader size", "downloader", "geometry", QSize(-1, -1), QSize(359, 450));
        row("modules without close button", "panel", "modules-always-visible", false, true);
        row("size validation delay", "window", "size-validation-delay", 0, 500);
        // The fallback is a non-null rect. An all-zero result can therefore only come from the
        // file, not from the fallback.
        row("panel geometry null", "panel", "geometry", QRect(1, 2, 3, 4), QRect(0, 0, 0, 0));
        row("panel dockable", "panel", "dockable", false, true);
        row("modules transparent", "modules", "transparent", false, true);
        // "@DEFAULT@": the code's own default passes through, either way.
        row("sticky code true", "panel", "sticky", true, true);
        row("sticky code false", "panel", "sticky", false, false);
        row("volume", "player", "volume", 0.25, 0.25);
        row("thumb quality", "proto-kiv", "thumb-quality", 77, 77);
        row("arch", "repository", "arch", QStringLiteral("linux"), QStringLiteral("linux"));
        // Forms that need care in the file.
        row("welcome place with comma", "welcomesplash", "geom", QString(), QStringLiteral("R-75,B-120"));
        // The ';' inside the value must not be taken as the start of a comment.
        row("content type with semicolon", "network", "soap-gzip-content-type", QString(),
            QStringLiteral("text/xml;charset=utf-8"));
        row("folder chooser centred", "folderwindow", "geometry", QRect(), QRect(-9999, -9999, 385, 415));
        row("photo size", "uploader", "reduce-jpeg-size", QSize(-1, -1), QSize(1280, 1024));
        row("thumbnail size", "appearance", "thumb-size", QSize(-1, -1), QSize(160, 120));
        // The whole "A | B" text must come back as one string, spaces and bar included.
        row("edit triggers", "folder-window", "edit-triggers", QStringLiteral("SelectedClicked"),
            QStringLiteral("SelectedClicked | EditKeyPressed"));
        row("blink period", "appearance", "connection-icon-blink-period", 1.5, 0.5);
        row("mascot scale", "animation", "scale", 2.0, 1.0);
        row("mascot margins", "animation", "margins", QString(), QStringLiteral("-128 -10 -40 -128"));
        row("shortcut text", "player", "prev-shortcut", QString(), QStringLiteral("Media Previous"));
        row("shortcut off", "player", "mute-shortcut-enabled", true, false);
        // Empty in the file: false, not the code default.
        row("no update waiting", "repository", "do-update", true, false);
        // Values where the code's own default differs.
        row("download limit", "downloader", "limit-download-value", 100, 512);
        row("write buffer", "network", "directnetworkreply-write-buffer", 32, 8);
        row("poll period", "proto-kiv", "check-events-period", 15, 300);
    }

    void values()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QVariant, codeDefault);
        QFETCH(QVariant, expected);
        // QVariant::type() is compared against QMetaType ids. An int literal selects Int, a double
        // literal selects Double, and any QString, empty or not, goes to getString in the default
        // branch.
        switch (int(codeDefault.type())) {
        case QMetaType::Bool:
            // For example, "autostart" passes false as the fallback and must get true from the
            // file.
            QCOMPARE(_conf->getBool(section, key, codeDefault.toBool()), expected.toBool());
            break;
        case QMetaType::Int:
            QCOMPARE(_conf->getInt(section, key, codeDefault.toInt()), expected.toInt());
            break;
        case QMetaType::Double:
            QCOMPARE(_conf->getQReal(section, key, codeDefault.toDouble()), expected.toDouble());
            break;
        case QMetaType::QSize:
            QCOMPARE(_conf->getSize(section, key, codeDefault.toSize()), expected.toSize());
            break;
        case QMetaType::QRect:
            QCOMPARE(_conf->getRect(section, key, codeDefault.toRect()), expected.toRect());
            break;
        default:
            QCOMPARE(_conf->getString(section, key, codeDefault.toString()), expected.toString());
        }
    }

    // Keys that hold lists must not read back as a list with one empty
    // entry: the saved remote commands would run an empty command.
    void listsReadEmpty_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        // clang-format off
        QTest::newRow("remote commands") << "application" << "remote-command";
        QTest::newRow("folder history") << "history" << "folders";
        QTest::newRow("active modules") << "application" << "active-modules";
        // clang-format on
    }

    void listsReadEmpty()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        // Read with no fallback. An empty string list means the key is unset or empty, not a list
        // holding one empty item.
        QVERIFY(_conf->getVariable(section, key).toStringList().isEmpty());
    }

    void lastUpdateCheckIsUnset()
    {
        // An invalid QDateTime means the defaults carry no time of a past update check.
        QVERIFY(!_conf->getVariable("repository", "last-update-check").toDateTime().isValid());
    }

    // The default skin and hint skin are built into the runnable tree.
    void defaultSkinsAreBuilt()
    {
        // VK_BINARY_DIR is pasted in as a string literal, so this path points into the build tree.
        const QString share = QStringLiteral(VK_BINARY_DIR "/share/vantorkiv/skins/");
        // The file name is built from the layer's value. For example, "green2" must exist as
        // app/green2.skin under the skins directory.
        QVERIFY(QFileInfo::exists(share + "app/" + _conf->getString("appearance", "default-skin") + ".skin"));
        QVERIFY(QFileInfo::exists(share + "hint/" + _conf->getString("appearance", "default-hintskin") +
                                  ".hintskin"));
    }

    // The user's own value still wins over the layer.
    void userValueWins()
    {
        // A user value of 2 must beat both the layer's 6 and the fallback 0.
        _conf->set("debug", "level", 2);
        QCOMPARE(_conf->getInt("debug", "level", 0), 2);
        // After remove, the read falls back to the layer's 6, not to the code's 0. This also
        // leaves the user file with no debug level.
        _conf->remove("debug", "level");
        QCOMPARE(_conf->getInt("debug", "level", 0), 6);
    }
};

// QTEST_GUILESS_MAIN runs without a GUI application. The QSize and QRect values used here come
// from QtCore.
QTEST_GUILESS_MAIN(TestDefconf)
#include "tst_defconf.moc"
