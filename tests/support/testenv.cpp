/*
 * Reads the test run's surroundings: whether HOME lies under the temporary folder, the built
 * programs' folder fixed at build time, and a download-folder template.
 */
#include "testenv.h"

#include <QDir>
#include <QStandardPaths>

namespace TestEnv {

bool isSandboxed()
{
    const QString home = QDir::homePath();
    const QString tmp = QDir::tempPath();
    return home.startsWith(tmp + "/") || qEnvironmentVariableIsSet("VK_TEST_SANDBOX");
}

QString binDir()
{
    return QStringLiteral(VK_BINARY_DIR "/bin");
}

QString downloadsTemplate()
{
    const QString in = qEnvironmentVariable("VK_TEST_DOWNLOADS_IN");
    const QString base = in.isEmpty() ? QDir::tempPath() : in;
    return base + QStringLiteral("/vk-downloads-XXXXXX");
}

} // namespace TestEnv
