#pragma once

#include <QObject>

class NetReqFile;

// Removes the cached thumbnails of transfer items that left a queue. The
// cleanup thread itself comes with the thumbnail cache work; until then
// nothing is queued and nothing is removed.
class ThumbnailRemover : public QObject
{
    Q_OBJECT
public:
    explicit ThumbnailRemover(QObject* parent = nullptr);
    ~ThumbnailRemover() override;
    void add(const NetReqFile& item);
    int pending() const { return 0; }
};
