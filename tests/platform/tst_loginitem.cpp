// The login item as an XDG autostart entry, in a throw-away config folder.
#include "linuxbackends.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace Platform;

class TstLoginItem : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    // Id, display name and program. The space in the program path forces quoting in the Exec line.
    LoginItemEntry m_entry{"vantorkiv", "VantorKiv", "/opt/vantor kiv/bin/VantorKiv"};

    // The entry file takes its name from the entry's id.
    QString entryFile() const { return m_config.path() + "/autostart/vantorkiv.desktop"; }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Never the real autostart folder, whoever runs the suite.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        QCOMPARE(XdgAutostartLoginItem::autostartFolder(), m_config.path() + "/autostart");
    }
    // Each test starts with no autostart folder at all, so setEnabled must create it.
    void init() { QDir(m_config.path() + "/autostart").removeRecursively(); }

    void createdAndRemoved()
    {
        XdgAutostartLoginItem item;
        QVERIFY(!item.isEnabled(m_entry));
        QVERIFY(item.setEnabled(m_entry, true));
        QVERIFY(item.isEnabled(m_entry));
        QCOMPARE(XdgAutostartLoginItem::entryFilePath(m_entry), entryFile());
        // Exact bytes: the program is quoted because of its space, and no arguments follow it.
        QCOMPARE(read(entryFile()), QByteArray("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=VantorKiv\n"
                                               "Exec=\"/opt/vantor kiv/bin/VantorKiv\"\n"
                                               "Terminal=false\n"
                                               "X-GNOME-Autostart-enabled=true\n"));

        // Enabling twice leaves one entry, unchanged.
        const QDateTime written = QFileInfo(entryFile()).lastModified();
        QVERIFY(item.setEnabled(m_entry, true));
        QCOMPARE(QDir(m_config.path() + "/autostart").entryList(QDir::Files).size(), 1);
        // An unchanged modification time shows the second enable did not rewrite the file.
        QCOMPARE(QFileInfo(entryFile()).lastModified(), written);

        QVERIFY(item.setEnabled(m_entry, false));
        QVERIFY(!QFile::exists(entryFile()));
        QVERIFY(!item.isEnabled(m_entry));
        // Disabling when there is none changes nothing.
        QVERIFY(item.setEnabled(m_entry, false));
        QVERIFY(!QFile::exists(entryFile()));
    }

    void entryOfAnotherProgramStays()
    {
        XdgAutostartLoginItem item;
        LoginItemEntry other = m_entry;
        // Same id, so the same file name, but a different Exec program.
        other.program = "/usr/local/bin/VantorKiv";
        QVERIFY(item.setEnabled(other, true));
        // The file exists but is not ours, so ours reads as disabled.
        QVERIFY(!item.isEnabled(m_entry));
        // Succeeds while leaving the other program's entry in place.
        QVERIFY(item.setEnabled(m_entry, false));
        QVERIFY(QFile::exists(entryFile()));
        QVERIFY(item.isEnabled(other));
        // Enabling ours takes the entry over.
        QVERIFY(item.setEnabled(m_entry, true));
        QVERIFY(item.isEnabled(m_entry));
        QVERIFY(!item.isEnabled(other));
    }

    void hiddenEntryIsNotEnabled()
    {
        QVERIFY(QDir().mkpath(m_config.path() + "/autostart"));
        QFile f(entryFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An entry for our program that Hidden=true switches off.
        f.write("[Desktop Entry]\nType=Application\nExec=\"/opt/vantor kiv/bin/VantorKiv\"\nHidden=true\n");
        f.close();
        XdgAutostartLoginItem item;
        QVERIFY(!item.isEnabled(m_entry));
        QVERIFY(item.setEnabled(m_entry, true));
        QVERIFY(item.isEnabled(m_entry));
        // Enabling rewrites the file and does not keep the Hidden line.
        QVERIFY(!read(entryFile()).contains("Hidden"));
    }

    void idBecomesOneFileName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("file");
        // clang-format off
        QTest::newRow("plain") << "vantorkiv" << "vantorkiv.desktop";
        // Separators and dots are dropped, so an id cannot leave the autostart folder:
        // ../../evil/x becomes evilx.
        QTest::newRow("path parts") << "../../evil/x" << "evilx.desktop";
        // An id that leaves nothing after cleaning falls back to autostart-entry.
        QTest::newRow("empty") << "" << "autostart-entry.desktop";
        QTest::newRow("dots only") << ".." << "autostart-entry.desktop";
        // clang-format on
    }
    void idBecomesOneFileName()
    {
        QFETCH(QString, id);
        QFETCH(QString, file);
        LoginItemEntry e = m_entry;
        e.id = id;
        QCOMPARE(XdgAutostartLoginItem::entryFilePath(e), m_config.path() + "/autostart/" + file);
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/vk" << QStringList() << "/usr/bin/vk";
        QTest::newRow("space") << "/a b/vk" << QStringList() << "\"/a b/vk\"";
        // Percent signs are doubled so the desktop does not read %u or %f as field codes.
        QTest::newRow("percent") << "/a%u/vk" << QStringList{"%f"} << "/a%%u/vk %%f";
        // Two escaping layers apply. Inside the quotes, $ and the quote each get a backslash, and
        // then every backslash is doubled. So $ becomes two backslashes then $, and the quote
        // becomes two backslashes then the quote.
        QTest::newRow("dollar and quote") << "/a$b\"c/vk" << QStringList() << "\"/a\\\\$b\\\\\"c/vk\"";
        // A lone backslash becomes two inside the quotes, then four after doubling.
        QTest::newRow("backslash") << "/a\\b" << QStringList() << "\"/a\\\\\\\\b\"";
        // An empty argument is kept as "" rather than dropped.
        QTest::newRow("empty argument") << "/vk" << QStringList{""} << "/vk \"\"";
        // A newline is written as backslash-n inside quotes, which keeps the entry on one line.
        QTest::newRow("newline") << "/a\nb" << QStringList() << "\"/a\\nb\"";
    }
    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, exec);
        QCOMPARE(desktopExecValue(program, args), exec);
    }
};

QTEST_GUILESS_MAIN(TstLoginItem)
#include "tst_loginitem.moc"
