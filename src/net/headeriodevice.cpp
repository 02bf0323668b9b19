/*
 * Builds an upload body from three sources: slots 0 and 2 start as empty byte blocks, and slot 1
 * holds the given device or named file, with the given offset and length.
 */
#include "headeriodevice.h"

HeaderIODevice::HeaderIODevice(QIODevice* body, qint64 offset, qint64 length, QObject* parent)
    : IOProxyDeviceInterface(parent)
{
    addSource(QByteArray(), 0, -1);
    addSource(QByteArray(), 0, -1);
    addSource(QByteArray(), 0, -1);
    setSource(1, body, offset, length);
}

HeaderIODevice::HeaderIODevice(const QString& fileName, qint64 offset, qint64 length, QObject* parent)
    : IOProxyDeviceInterface(parent)
{
    addSource(QByteArray(), 0, -1);
    addSource(QByteArray(), 0, -1);
    addSource(QByteArray(), 0, -1);
    setSource(1, fileName, offset, length);
}
