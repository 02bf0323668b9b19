#pragma once

#include "rate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMutex>
#include <QPointer>

#include <functional>

class QTimer;

// One source of a proxy device: a block of bytes or another device, cut to
// an offset and a length (-1: to the end of a device whose size is unknown).
class IOProxyDeviceSource
{
public:
    IOProxyDeviceSource() = default;
    IOProxyDeviceSource(QIODevice* device, qint64 offset, qint64 length);
    IOProxyDeviceSource(const QByteArray& data, qint64 offset, qint64 length);

    void setDevice(QIODevice* device, qint64 offset, qint64 length);
    void setData(const QByteArray& data, qint64 offset, qint64 length);

    bool open(QIODevice::OpenMode mode, QString* errorText = nullptr);
    void close();
    bool seek(qint64 pos);
    qint64 read(char* dst, qint64 len, qint64 pos);
    qint64 write(const char* src, qint64 len, qint64 pos);
    qint64 size() const;
    qint64 totalSize() const;
    qint64 bytesAvailable(qint64 pos) const;
    bool canReadLine(qint64 pos) const;
    qint64 bytesToWrite() const;

    QPointer<QIODevice> device;
    QByteArray data;
    qint64 offset = 0;
    qint64 length = 0;
};

// A readable device that presents an ordered list of sources as one stream,
// with a read-rate limit, read and write meters, throttled progress signals,
// an abort flag and a mutex held through every read and seek (a reader on
// another thread and a seek cannot interleave).
//
// The proxy opens itself unbuffered, so each read of a caller is one capped
// readData(): the read limit then holds for every reader. The limit keeps a
// schedule on a monotonic clock (when the bytes read so far are paid for),
// so a reader woken late makes it up and the rate over time is the limit.
class IOProxyDeviceInterface : public QIODevice
{
    Q_OBJECT
public:
    enum ChannelType { Reading = 0, Writing = 1 };

    explicit IOProxyDeviceInterface(QObject* parent = nullptr);
    ~IOProxyDeviceInterface() override;

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    void close() override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool canReadLine() const override;
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;

    void addSource(QIODevice* device, qint64 offset = 0, qint64 length = -1);
    void addSource(const QByteArray& data, qint64 offset = 0, qint64 length = -1);
    void insertSource(int index, IOProxyDeviceSource& source);
    void setSource(int index, const QByteArray& data, qint64 offset = 0, qint64 length = -1);
    void setSource(int index, QIODevice* device, qint64 offset = 0, qint64 length = -1);
    void setSource(int index, const QString& fileName, qint64 offset = 0, qint64 length = -1);
    int sourceCount() const;
    qint64 sourceOriginalSize(int index) const;
    QByteArray data(int index) const;
    QIODevice* device(int index) const;
    // Sum of the whole sources, offsets and lengths ignored.
    qint64 totalSize() const;

    void attach(QIODevice* device);
    void detach(QIODevice* device);

    qint64 rate(ChannelType channel, bool second = false) const;
    qint64 readLimit() const;
    bool isAborted() const;
    int currentSource() const;
    qint64 bytesRead() const;

    // Reports progress now if it changed.
    Q_INVOKABLE void doEmitProgress();

    // Microseconds of a monotonic clock, on which the read limit keeps its
    // schedule; tests give their own.
    using Clock = std::function<qint64()>;
    void setLimitClock(Clock clock);

signals:
    void readProgress(qint64 bytesRead, qint64 bytesTotal, qint64 rate);
    void writeProgress(qint64 bytesWritten, qint64 bytesTotal, qint64 rate);

public slots:
    void abort();
    void setReadLimit(qint64 limit);
    void setReadLimitK(int limitK);
    void setSlowProgress(bool flag, int delay);
    void setSlowProgress(bool flag);
    void setSlowProgress();

protected:
    // Called after every change of the read limit.
    virtual void readLimitChanged();

    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private slots:
    void readLimitTimeout();
    void emitProgress();
    void updateRate(IOProxyDeviceInterface::ChannelType channel, qint64 bytes);
    void sourceBytesWritten(qint64 bytes);

private:
    bool seekLocked(qint64 pos);
    void attachQuietly(QIODevice* device);
    bool onOwnerThread() const;
    qint64 limitNowUs() const;

    int _current = 0;
    QList<IOProxyDeviceSource> _sources;
    qint64 _position = 0;
    QAtomicInt _aborted{0};
    qint64 _readLimit = 0;
    QTimer* _limitTimer = nullptr;
    QTimer* _progressTimer = nullptr;
    // Set while the limit pause runs; reads return 0 until it ends.
    bool _limitPaused = false;
    // When the bytes read under the limit are paid for, in microseconds on
    // the limit's clock; -1: nothing read under it yet.
    qint64 _limitDueUs = -1;
    Clock _limitClock;
    QElapsedTimer _limitMonotonic;
    qint64 _bytesRead = 0;
    qint64 _lastReportedRead = 0;
    qint64 _bytesWritten = 0;
    qint64 _lastReportedWritten = 0;
    Rate _rate[2];
    mutable QMutex _mutex;
};
