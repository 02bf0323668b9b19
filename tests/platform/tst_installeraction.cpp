// The authorization action of the installer program: the file the build
// writes and `cmake --install` installs, and the path the client hands to
// pkexec, which must be the one the action names.
#include "linuxbackends.h"
#include "platform.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Action
{
    QString id;
    QHash<QString, QString> defaults;
    QHash<QString, QString> annotations;
};

// Reads every action of a policy file; false when it is not well-formed.
bool readPolicy(const QByteArray& data, QList<Action>* actions, QString* root, QString* error)
{
    QXmlStreamReader xml(data);
    Action* current = nullptr;
    bool inDefaults = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (root->isEmpty())
                *root = name.toString();
            if (name == QLatin1String("action")) {
                actions->append(Action());
                current = &actions->last();
                current->id = xml.attributes().value(QLatin1String("id")).toString();
            } else if (name == QLatin1String("defaults")) {
                inDefaults = true;
            } else if (current && inDefaults) {
                current->defaults.insert(name.toString(), xml.readElementText());
            } else if (current && name == QLatin1String("annotate")) {
                const QString key = xml.attributes().value(QLatin1String("key")).toString();
                current->annotations.insert(key, xml.readElementText());
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("defaults"))
                inDefaults = false;
            else if (xml.name() == QLatin1String("action"))
                current = nullptr;
        }
    }
    *error = xml.errorString();
    return !xml.hasError();
}

} // namespace

class TstInstallerAction : public QObject
{
    Q_OBJECT

private:
    void checkPolicy(const QByteArray& data)
    {
        QVERIFY(!data.isEmpty());
        QList<Action> actions;
        QString root;
        QString error;
        QVERIFY2(readPolicy(data, &actions, &root, &error), qPrintable(error));
        QCOMPARE(root, QString("policyconfig"));
        QCOMPARE(actions.size(), 1);
        const Action& a = actions.first();
        QCOMPARE(a.id, Platform::installerActionId());
        QCOMPARE(a.annotations.value("org.freedesktop.policykit.exec.path"),
                 Platform::installedInstallerPath());
        // Without it pkexec drops DISPLAY and XAUTHORITY.
        QCOMPARE(a.annotations.value("org.freedesktop.policykit.exec.allow_gui"), QString("true"));
        // An administrator's password every time, never kept: a kept one
        // would let any program of the user start the installer with its
        // own list for a few minutes after an update.
        QCOMPARE(a.defaults.value("allow_active"), QString("auth_admin"));
        QCOMPARE(a.defaults.value("allow_inactive"), QString("auth_admin"));
        QCOMPARE(a.defaults.value("allow_any"), QString("auth_admin"));
    }

private slots:
    void installedPath()
    {
        const QString path = Platform::installedInstallerPath();
        QVERIFY(QDir::isAbsolutePath(path));
        QCOMPARE(QDir::cleanPath(path), path);
        QCOMPARE(QFileInfo(path).fileName(), QString("installer"));
        QVERIFY(!Platform::installerActionId().isEmpty());
        // pkexec finds the action by the program path it is given: the path
        // goes to it as the action names it.
        QCOMPARE(Platform::pkexecArguments(path, {"--set-dist", "beta"}),
                 (QStringList{path, "--set-dist", "beta"}));
    }

    void actionInTheBuildTree()
    {
        const QString file = QStringLiteral(VK_INSTALLER_POLICY);
        QCOMPARE(QFileInfo(file).fileName(), Platform::installerActionId() + ".policy");
        QCOMPARE(QFileInfo(file).absolutePath(), QStringLiteral(VK_BINARY_DIR "/share/polkit-1/actions"));
        checkPolicy(TestFiles::readAll(file));
    }

    void actionInstalled()
    {
        QTemporaryDir dest;
        QVERIFY(dest.isValid());
        QProcess cmake;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", dest.path());
        cmake.setProcessEnvironment(env);
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(VK_CMAKE_COMMAND),
                    {"--install", QStringLiteral(VK_BINARY_DIR), "--component", "polkit"});
        QVERIFY(cmake.waitForFinished(120000));
        QVERIFY2(cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0, cmake.readAll());
        const QString installed = dest.path() + QStringLiteral(VK_POLKIT_ACTIONS_DIR) + "/" +
                                  Platform::installerActionId() + ".policy";
        QVERIFY2(QFile::exists(installed), qPrintable(installed));
        checkPolicy(TestFiles::readAll(installed));
        QCOMPARE(TestFiles::readAll(installed), TestFiles::readAll(QStringLiteral(VK_INSTALLER_POLICY)));
    }
};

QTEST_GUILESS_MAIN(TstInstallerAction)
#include "tst_installeraction.moc"
