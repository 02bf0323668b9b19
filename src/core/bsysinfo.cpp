/*
 * Answers system facts: the kernel version from the platform layer, the USER variable, and volume
 * space.
 */
#include "bsysinfo.h"

#include "platform.h"

QString BSysInfo::OSInfoString()
{
    const Platform::KernelVersion v = Platform::systemInfo()->kernelVersion();
    return QStringLiteral("Hello, I'm Linux! %1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch);
}

QString BSysInfo::userName()
{
    if (!qEnvironmentVariableIsSet("USER"))
        return QString();
    return QString::fromLatin1(qgetenv("USER"));
}

bool BSysInfo::getFreeSpace(const QString& path, quint64* freeBytes, quint64* totalBytes)
{
    // Free bytes are the required output; a null total is passed on as asked.
    if (!freeBytes)
        return false;
    return Platform::systemInfo()->storageSpace(path, freeBytes, totalBytes);
}
