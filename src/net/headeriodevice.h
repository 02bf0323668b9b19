#pragma once

#include "ioproxydeviceinterface.h"

// The body of an upload request: a header block of bytes (source 0), the
// file or a device from an offset (source 1) and a trailer block (source 2).
// Its read limit is the upload-rate limit and its read progress the upload
// progress.
class HeaderIODevice : public IOProxyDeviceInterface
{
    Q_OBJECT
public:
    HeaderIODevice(QIODevice* body, qint64 offset, qint64 length, QObject* parent = nullptr);
    HeaderIODevice(const QString& fileName, qint64 offset, qint64 length, QObject* parent = nullptr);
};
