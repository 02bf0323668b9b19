/*
 * Sets up a test application in a temporary folder tree. It writes a signed base settings file
 * that points the app and data locations there, installs the fake platform services and
 * application events, and builds the application from a fixed argument list. It then runs the
 * QTest object's cases. The paths from folders() are usable only while runWith() runs, because the
 * temporary folder is removed when it returns.
 */
#include "appbasefixture.h"

#include "applicationevents.h"
#include "fakes.h"
#include "inifile.h"

#include <QDir>
#include <QTest>

#include <vector>

namespace AppbaseFixture {

namespace {
Folders s_folders;
}

const Folders& folders()
{
    return s_folders;
}

// Every [main] and [app] entry is set before the signature is computed. The signature is stored
// under "key" in [main], and the result of forceWrite() is returned.
bool writeSignedBaseIni(const QString& path, const QMap<QString, QString>& main,
                        const QMap<QString, QString>& app)
{
    IniFile::Ini ini;
    ini.setFileName(path);
    for (auto it = main.constBegin(); it != main.constEnd(); ++it)
        ini.set(QStringLiteral("main"), it.key(), it.value());
    for (auto it = app.constBegin(); it != app.constEnd(); ++it)
        ini.set(QStringLiteral("app"), it.key(), it.value());
    IniFile::IniSect* s = ini.newSection(QStringLiteral("main"));
    s->set(QStringLiteral("key"), QString::fromLatin1(s->signature(QStringLiteral("key"), QByteArray(),
                                                                   QStringList(), QCryptographicHash::Md5)));
    return ini.forceWrite();
}

int runWith(BaseApplication* (*make)(int&, char**), int argc, char** argv, QObject* test)
{
    // Set before the application is made, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    root.setAutoRemove(true);
    s_folders.root = root.path() + QLatin1Char('/');
    s_folders.app = s_folders.root + QStringLiteral("app/");
    s_folders.data = s_folders.root + QStringLiteral("data/");
    s_folders.res = s_folders.root + QStringLiteral("res/");
    QDir().mkpath(s_folders.app);
    QDir().mkpath(s_folders.res);
    const QString base = s_folders.root + QStringLiteral("base.ini");
    writeSignedBaseIni(base,
                       {{"title", "AppbaseTest"}, {"name", "AppbaseTest"}, {"domain", "vantor.example"}},
                       {{"app-location", s_folders.app}, {"data-location", s_folders.data}});

    Platform::FakePlatform fakes;
    Platform::useFakeApplicationEvents();

    // av points into the buffers owned by args, so args must outlive the application. The trailing
    // null follows the argv convention and is not counted in ac.
    std::vector<QByteArray> args = {QByteArray(argv[0]), "--base-config", base.toLocal8Bit(),
                                    "--silent",          "--standalone",  "--nolog"};
    std::vector<char*> av;
    for (QByteArray& a : args)
        av.push_back(a.data());
    av.push_back(nullptr);
    int ac = int(args.size());
    BaseApplication::mainInit(QStringLiteral("AppbaseTest"), QStringLiteral("2.0.5"));
    BaseApplication* app = make(ac, av.data());
    BaseApplication::appreslocation = s_folders.res;
    // QTest receives the caller's own arguments, so its options reach it, while the application
    // gets the fixed list.
    const int rc = QTest::qExec(test, argc, argv);
    // The application is deleted before root leaves scope and removes the folder.
    delete app;
    return rc;
}

} // namespace AppbaseFixture
