/*
 * Supplies the generic file and folder icons, preferring a registered source and falling back to
 * icons painted in code. setInstance stores the source in a file-local pointer, and a source's
 * destructor clears that pointer if it is still registered, so the static getters do not call into
 * a destroyed source. The fallback icons wrap DrawnIconEngine, which paints a vector outline only
 * when asked and keeps each rendered size and mode in the shared QPixmapCache.
 */
#include "fileiconsource.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace {

// The registered source, or null. It is not owned here, and it is set and read without any
// locking.
FileIconSource* g_source = nullptr;

// A sheet with a folded corner, or a folder with its tab, drawn at any size
// when painted: nothing is made before a view asks for it.
class DrawnIconEngine : public QIconEngine
{
public:
    explicit DrawnIconEngine(bool folder) : _folder(folder) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The inset keeps the 1-pixel pen's stroke, which is centred on the path, inside the rect.
        // For a 16x16 rect the shape spans 1.5 to 14.5.
        const QRectF r = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor line = mode == QIcon::Disabled ? QColor(150, 150, 150) : QColor(70, 70, 70);
        const QColor fill = _folder ? QColor(232, 196, 104) : QColor(250, 250, 250);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(line, 1));
        painter->setBrush(mode == QIcon::Disabled ? fill.lighter(120) : fill);
        QPainterPath path;
        if (_folder) {
            // The folder's top edge is one tab (a fifth of the height) below r.top(). The left 35%
            // is the raised tab, which slopes between 35% and 45% of the width down to the body's
            // edge at 1.5 tabs.
            const qreal tab = r.height() * 0.2;
            path.moveTo(r.left(), r.top() + tab);
            path.lineTo(r.left(), r.bottom());
            path.lineTo(r.right(), r.bottom());
            path.lineTo(r.right(), r.top() + tab * 1.5);
            path.lineTo(r.left() + r.width() * 0.45, r.top() + tab * 1.5);
            path.lineTo(r.left() + r.width() * 0.35, r.top() + tab);
            path.closeSubpath();
        } else {
            // The sheet is three quarters of the width, centred, with a fold of 30% of that width
            // cut off its top-right corner. At 13 units wide that gives a sheet 9.75 wide with a
            // 2.925 fold.
            const qreal w = r.width() * 0.75;
            const qreal x = r.center().x() - w / 2;
            const qreal fold = w * 0.3;
            path.moveTo(x, r.top());
            path.lineTo(x + w - fold, r.top());
            path.lineTo(x + w, r.top() + fold);
            path.lineTo(x + w, r.bottom());
            path.lineTo(x, r.bottom());
            path.closeSubpath();
        }
        painter->drawPath(path);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Views ask for the same few sizes on every repaint of every row.
        const QString key = QStringLiteral("vk-drawn-icon:%1:%2x%3:%4")
                                .arg(int(_folder))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode));
        // The state is left out of the key because paint ignores it.
        QPixmap pm;
        if (QPixmapCache::find(key, &pm))
            return pm;
        // On a miss, the pixmap is rendered transparent at exactly the requested size, and the
        // painter is ended before the pixmap is cached and returned.
        pm = QPixmap(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        p.end();
        QPixmapCache::insert(key, pm);
        return pm;
    }

    // The folder flag is the engine's only state, so it is all that a clone needs.
    QIconEngine* clone() const override { return new DrawnIconEngine(_folder); }
    QString key() const override { return QStringLiteral("vantorkiv-drawn"); }

private:
    bool _folder;
};

} // namespace

// The registration is cleared only if it still points here, so destroying a source that was
// already replaced leaves the newer one registered.
FileIconSource::~FileIconSource()
{
    if (g_source == this)
        g_source = nullptr;
}

void FileIconSource::setInstance(FileIconSource* source)
{
    g_source = source;
}

FileIconSource* FileIconSource::instance()
{
    return g_source;
}

QIcon FileIconSource::genericFileIcon()
{
    // A source that answers a null icon falls through to the drawn one, so callers never receive
    // an empty icon.
    if (g_source) {
        const QIcon icon = g_source->fileIcon();
        if (!icon.isNull())
            return icon;
    }
    // Built on the first fallback and shared by every later call; the QIcon takes ownership of the
    // engine.
    static const QIcon drawn(new DrawnIconEngine(false));
    return drawn;
}

QIcon FileIconSource::genericFolderIcon()
{
    if (g_source) {
        const QIcon icon = g_source->folderIcon();
        if (!icon.isNull())
            return icon;
    }
    static const QIcon drawn(new DrawnIconEngine(true));
    return drawn;
}
