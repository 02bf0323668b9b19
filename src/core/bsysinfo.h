#pragma once

#include <QString>

// Facts about the system the program runs on.
class BSysInfo
{
public:
    // "Hello, I'm Linux! <major>.<minor>.<patch>" of the running kernel.
    static QString OSInfoString();
    // The USER variable; a null text when it is not set.
    static QString userName();
    // Free bytes (available to this user) and, when asked, the total bytes of
    // the volume that holds the path. False when `freeBytes` is null or the
    // volume cannot be read.
    static bool getFreeSpace(const QString& path, quint64* freeBytes, quint64* totalBytes = nullptr);
};
