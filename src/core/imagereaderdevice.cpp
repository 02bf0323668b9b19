/*
 * Wraps another QIODevice for image probing. Reads are forwarded at this device's own position,
 * and the bytes are counted against the two limits. readThrough re-seeks a random-access wrapped
 * device to that position before each read. atEnd turns true at a limit, after a read error or at
 * the real end, which makes the next readData return -1.
 */
#include "imagereaderdevice.h"

#include <QFile>

// Unbuffered, so that pos() is always where the next readData() starts.
static const QIODevice::OpenMode kOwnMode = QIODevice::ReadOnly | QIODevice::Unbuffered;

// The wrapped device is not owned and is not opened here; only this view opens, and only when the
// wrapped device already is.
ImageReaderDevice::ImageReaderDevice(QIODevice* device, QObject* parent) : QIODevice(parent), m_device(device)
{
    if (m_device && m_device->isOpen())
        QIODevice::open(kOwnMode);
}

ImageReaderDevice::ImageReaderDevice(const QString& path, QObject* parent)
    : QIODevice(parent), m_device(new QFile(path, this))
{
    // The file is a child of this device, so it is deleted with it. A file that fails to open
    // leaves this device closed.
    open(QIODevice::ReadOnly);
}

ImageReaderDevice::~ImageReaderDevice() = default;

bool ImageReaderDevice::open(OpenMode mode)
{
    if (!m_device) {
        setOpenMode(NotOpen);
        return false;
    }
    if (m_device->isOpen())
        return QIODevice::open(kOwnMode);
    // Only a plain read-only request, with Unbuffered or Text tolerated, may open a closed wrapped
    // device.
    if ((mode & ~(Unbuffered | Text)) != ReadOnly)
        return false;
    if (!m_device->open(ReadOnly))
        return false;
    return QIODevice::open(kOwnMode);
}

qint64 ImageReaderDevice::size() const
{
    return m_device ? m_device->size() : 0;
}

bool ImageReaderDevice::seek(qint64 pos)
{
    // Only a move to a different position resets the per-seek budget, so seek(pos()) keeps the
    // bytes already counted.
    if (pos != QIODevice::pos())
        m_readSinceSeek = 0;
    if (m_device)
        m_device->seek(pos);
    return QIODevice::seek(pos);
}

bool ImageReaderDevice::atEnd() const
{
    if (!m_device || m_readError)
        return true;
    if (m_readSinceSeek >= MaxReadAfterSeek || m_readTotal >= MaxReadTotal)
        return true;
    // The wrapped device's own position may be anywhere (a buffer just
    // written, say); what counts is where this view reads next.
    if (m_device->isSequential())
        return m_device->atEnd();
    return QIODevice::pos() >= m_device->size();
}

qint64 ImageReaderDevice::readData(char* data, qint64 maxSize)
{
    if (atEnd())
        return -1;
    return readThrough(&QIODevice::read, data, maxSize);
}

qint64 ImageReaderDevice::readLineData(char* data, qint64 maxSize)
{
    if (atEnd() || maxSize < 2)
        return -1;
    return readThrough(&QIODevice::readLine, data, maxSize);
}

qint64 ImageReaderDevice::readThrough(qint64 (QIODevice::*read)(char*, qint64), char* data, qint64 maxSize)
{
    // Sequential devices cannot seek, so they are read from wherever they stand.
    if (!m_device->isSequential() && m_device->pos() != QIODevice::pos())
        m_device->seek(QIODevice::pos());
    const qint64 n = (m_device->*read)(data, maxSize);
    // The error is remembered, so atEnd stays true from then on.
    if (n < 0) {
        m_readError = true;
        return -1;
    }
    m_readSinceSeek += n;
    m_readTotal += n;
    return n;
}

qint64 ImageReaderDevice::writeData(const char*, qint64)
{
    // Writing always fails; the device is only ever opened read-only.
    return -1;
}
