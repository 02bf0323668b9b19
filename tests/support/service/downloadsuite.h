#pragma once

// What the download suites set up before their first case and for a case
// that splits a file: the queue's meta types, resumes after 50 ms instead
// of the engine's pause, the engine's debug output when VK_DL_DEBUG names a
// level (run a failing suite with VK_DL_DEBUG=3), and the settings of a
// case with several connections. The suite starts the stand-in itself
// (ProtoSuite::startService) right after prepareDownloadSuite().

#include "bdebug.h"
#include "downloadpartslist.h"
#include "netfile.h"

#include <QVariantMap>

inline void prepareDownloadSuite()
{
    DownloadPartsList::registerMetaType();
    NetFile::setResumeDelay(50);
    if (qEnvironmentVariableIsSet("VK_DL_DEBUG"))
        BDebug::_bDebugLevel = qEnvironmentVariableIntValue("VK_DL_DEBUG");
}

// `connections` connections for any file from 64 bytes on, a failed try
// repeated after `retryDelaySeconds`.
inline QVariantMap connectionSettings(int connections, int retryDelaySeconds)
{
    return {{QStringLiteral("downloader/connection-count"), connections},
            {QStringLiteral("downloader/max-connection-count"), connections},
            {QStringLiteral("downloader/multiconnect-min-file-size"), 64},
            {QStringLiteral("network/download-retry-delay"), retryDelaySeconds}};
}
