/*
 * Records painting instead of rendering it. A private paint engine is created with each
 * PaintRecorder and deleted with it. The engine turns every rectangle, line, path, pixmap or tile
 * draw call from a QPainter into one Op appended to the device's public ops list. Each Op carries
 * the pen most recently reported through updateState. The device answers size queries from the
 * size given at construction and reports fixed values for depth, dpi and pixel ratio.
 */
#include "paintrecorder.h"

#include <QPainterPath>

namespace {

class RecordingEngine : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating operations on top of the calls below,
    // so each call arrives here as the painter made it.
    explicit RecordingEngine(PaintRecorder* device) : QPaintEngine(AllFeatures), _device(device) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        // Only pen changes are tracked: the stored pen is copied into every Op recorded
        // afterwards, so an Op shows the pen in force when it was drawn.
        if (state.state() & DirtyPen)
            _pen = state.pen();
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF&) override
    {
        // The source rectangle is not kept: only the destination and the whole pixmap's size are
        // recorded.
        _device->ops << PaintRecorder::Op{QStringLiteral("pixmap"), r, pm.size(), _pen};
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF&) override
    {
        _device->ops << PaintRecorder::Op{QStringLiteral("tiled"), r, pm.size(), _pen};
    }
    // Each rectangle of a batch becomes its own Op; integer rectangles are widened to QRectF.
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            _device->ops << PaintRecorder::Op{QStringLiteral("rect"), QRectF(rects[i]), QSize(), _pen};
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            _device->ops << PaintRecorder::Op{QStringLiteral("rect"), rects[i], QSize(), _pen};
    }
    void drawLines(const QLine* lines, int count) override
    {
        // A line is stored as the rectangle from its first point to its second, not normalised, so
        // direction survives: the line (10,20) to (0,5) gives a target of width -10 and height
        // -15.
        for (int i = 0; i < count; ++i)
            _device->ops << PaintRecorder::Op{QStringLiteral("line"), QRectF(lines[i].p1(), lines[i].p2()),
                                              QSize(), _pen};
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            _device->ops << PaintRecorder::Op{QStringLiteral("line"), QRectF(lines[i].p1(), lines[i].p2()),
                                              QSize(), _pen};
    }
    void drawPath(const QPainterPath& path) override
    {
        // Only the path's bounding box is kept, not its shape.
        _device->ops << PaintRecorder::Op{QStringLiteral("path"), path.boundingRect(), QSize(), _pen};
    }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    Type type() const override { return User; }

private:
    PaintRecorder* _device;
    QPen _pen;
};

} // namespace

// The engine keeps a back-pointer to this device so it can append to ops; the device owns the
// engine and deletes it in the destructor.
PaintRecorder::PaintRecorder(const QSize& size) : _size(size), _engine(new RecordingEngine(this)) {}

PaintRecorder::~PaintRecorder()
{
    delete _engine;
}

QPaintEngine* PaintRecorder::paintEngine() const
{
    return _engine;
}

int PaintRecorder::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth:
        return _size.width();
    case PdmHeight:
        return _size.height();
    case PdmDepth:
        // Fixed answers make layouts independent of the real screen: 32-bit depth, 96 dpi logical
        // and physical, pixel ratio 1.
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // The scaled ratio is the ratio 1 multiplied by Qt's scale constant.
        return int(QPaintDevice::devicePixelRatioFScale());
    default:
        // Any other metric, such as the millimetre sizes, gets 1000.
        return 1000;
    }
}
