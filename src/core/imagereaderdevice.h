#pragma once

#include <QIODevice>

// A read-only view of another device for image format probes: it stops
// reading after 2 MiB since the last seek or 4 MiB in all, so that testing a
// large or broken file for an image stays cheap.
class ImageReaderDevice : public QIODevice
{
public:
    static constexpr qint64 MaxReadAfterSeek = 2097152;
    static constexpr qint64 MaxReadTotal = 4194304;

    // Wraps the device; when it is open already, this device is open too.
    explicit ImageReaderDevice(QIODevice* device, QObject* parent = nullptr);
    // Wraps a file of its own, opened read-only.
    explicit ImageReaderDevice(const QString& path, QObject* parent = nullptr);
    ~ImageReaderDevice() override;

    bool open(OpenMode mode) override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 readLineData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // Reads from the wrapped device at this device's position and counts
    // what came towards the limits.
    qint64 readThrough(qint64 (QIODevice::*read)(char*, qint64), char* data, qint64 maxSize);

    QIODevice* m_device = nullptr;
    qint64 m_readSinceSeek = 0;
    qint64 m_readTotal = 0;
    bool m_readError = false;
};
