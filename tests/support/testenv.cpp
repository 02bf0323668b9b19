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

} // namespace TestEnv
