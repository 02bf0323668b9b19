#pragma once

#include "baseapplication.h"

#include <QString>
#include <QTemporaryDir>

class QObject;

namespace AppbaseFixture {

// Writes a base settings file with the given [main] and [app] entries and
// signs [main] the way start-up checks it.
bool writeSignedBaseIni(const QString& path, const QMap<QString, QString>& main,
                        const QMap<QString, QString>& app);

// Folders of the running fixture application (all end with "/").
struct Folders
{
    QString root;
    QString app;  // program folder given by [app] app-location
    QString data; // data folder
    QString res;  // resources folder
};
const Folders& folders();

// Builds one BaseApplication in a throw-away folder (standalone, silent, no
// log, fake platform services and application events) and runs the test
// object's cases in it.
template <typename App> int run(int argc, char** argv, QObject* test);
int runWith(BaseApplication* (*make)(int&, char**), int argc, char** argv, QObject* test);

} // namespace AppbaseFixture

template <typename App> int AppbaseFixture::run(int argc, char** argv, QObject* test)
{
    return runWith([](int& c, char** v) -> BaseApplication* { return new App(QString(), c, v, true); }, argc,
                   argv, test);
}

#define APPBASE_TEST_MAIN(TestClass, AppClass)                                                               \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestClass tc;                                                                                        \
        return AppbaseFixture::run<AppClass>(argc, argv, &tc);                                               \
    }
