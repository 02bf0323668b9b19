#pragma once

#include <QObject>
#include <QtGlobal>

// The device through which every byte of a file transfer flows. This is the
// part of its interface that transfer items read (sizes, progress, rate); the
// transfer logic itself joins it later.
class NetFile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalSize READ totalSize WRITE setTotalSize)
    Q_PROPERTY(qint64 totalBytesPreviouslyTransfered READ totalBytesPreviouslyTransfered WRITE
                   setTotalBytesPreviouslyTransfered)

public:
    explicit NetFile(QObject* parent = nullptr);
    ~NetFile() override;

    // Size of the whole transfer as the caller or the server states it.
    qint64 totalSize() const { return _totalSize; }
    void setTotalSize(qint64 size) { _totalSize = size; }

    // Bytes done by earlier attempts (the resume offset).
    qint64 totalBytesPreviouslyTransfered() const { return _totalBytesPreviouslyTransfered; }
    void setTotalBytesPreviouslyTransfered(qint64 bytes) { _totalBytesPreviouslyTransfered = bytes; }

    // Bytes of this attempt.
    qint64 bytesTransfered() const { return _bytesTransfered; }

    // Current transfer rate in bytes per second.
    virtual qint64 rate(bool second = false) const;

protected:
    qint64 _totalSize = 0;
    qint64 _totalBytesPreviouslyTransfered = 0;
    qint64 _bytesTransfered = 0;
};
