// A browser-integration plug-in for the tests, built in several variants
// (see tests/shell/CMakeLists.txt): what build it answers, whether it
// accepts init(), whether it exports the handle at all. It writes down what
// the client did with it; vk_test_plugin_log() hands the record to the test.
#include "browserplugin.h"

#include <QByteArray>

namespace {

QByteArray record;

void note(const QByteArray& what)
{
    if (!record.isEmpty())
        record += ' ';
    record += what;
}

QByteArray nameOf(const QPointer<QObject>& o)
{
    return o ? o->objectName().toUtf8() : QByteArray("null");
}

class TestPlugin : public Plugin
{
public:
    bool init() override
    {
        note("init:" + nameOf(downloader) + "," + nameOf(uploader) + "," + nameOf(player) +
             (library ? ",library" : ",nolibrary"));
        return VK_TEST_PLUGIN_INIT;
    }
    bool deinit() override
    {
        note(QByteArray("deinit:") + (library ? "library" : "nolibrary"));
        return true;
    }
};

TestPlugin plugin;

} // namespace

extern "C" {

Q_DECL_EXPORT const char* glemt_plugin_qt_build()
{
    note("build");
    return VK_TEST_PLUGIN_BUILD;
}

#if VK_TEST_PLUGIN_HANDLE
Q_DECL_EXPORT Plugin* glemt_plugin_handle()
{
    note("handle");
    return &plugin;
}
#endif

Q_DECL_EXPORT const char* vk_test_plugin_log()
{
    return record.constData();
}
}
