#pragma once

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QRectF>
#include <QSize>
#include <QString>

// A paint device that records what is drawn on it instead of drawing: the
// target rectangles of pictures and tiles, rectangles, lines and paths, and
// the pen in force. Lets a suite check a layout's pieces exactly.
class PaintRecorder : public QPaintDevice
{
public:
    struct Op
    {
        QString kind; // "pixmap", "tiled", "rect", "line", "path"
        QRectF target;
        QSize pixmapSize;
        QPen pen;
    };

    explicit PaintRecorder(const QSize& size = QSize(400, 300));
    ~PaintRecorder() override;

    QPaintEngine* paintEngine() const override;
    QList<Op> ops;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize _size;
    QPaintEngine* _engine;
};
