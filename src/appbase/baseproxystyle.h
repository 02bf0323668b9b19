#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

// A hidden widget that only carries what the skin's application style sheet
// says about the style: the drop indicator of item views, the menu icon size
// and the style of links in labels. The sheet sets its properties when Qt
// polishes it; it is never shown.
class BaseApplicationStyle : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int QMenuIconSize READ menuIconSize WRITE setMenuIconSize)
    Q_PROPERTY(
        QColor itemViewDropIndicatorColor READ itemViewDropIndicatorColor WRITE setItemViewDropIndicatorColor)
    Q_PROPERTY(int itemViewDropIndicatorThickness READ itemViewDropIndicatorThickness WRITE
                   setItemViewDropIndicatorThickness)
    Q_PROPERTY(int itemViewDropIndicatorBorderRadius READ itemViewDropIndicatorBorderRadius WRITE
                   setItemViewDropIndicatorBorderRadius)
    Q_PROPERTY(QString itemViewDropIndicatorBordering READ itemViewDropIndicatorBordering WRITE
                   setItemViewDropIndicatorBordering)
    Q_PROPERTY(QString itemViewDropIndicatorBorderingLine READ itemViewDropIndicatorBorderingLine WRITE
                   setItemViewDropIndicatorBorderingLine)
    Q_PROPERTY(QString linkUrlStyle READ linkUrlStyle WRITE setLinkUrlStyle)

public:
    typedef QPair<QPixmap, QList<int>> ImageEntry;

    BaseApplicationStyle();

    int menuIconSize() const { return _menuIconSize; }
    void setMenuIconSize(int size) { _menuIconSize = size; }
    QColor itemViewDropIndicatorColor() const { return _dropColor; }
    void setItemViewDropIndicatorColor(const QColor& c) { _dropColor = c; }
    int itemViewDropIndicatorThickness() const { return _dropThickness; }
    void setItemViewDropIndicatorThickness(int t) { _dropThickness = t < 1 ? 1 : t; }
    int itemViewDropIndicatorBorderRadius() const { return _dropRadius; }
    void setItemViewDropIndicatorBorderRadius(int r) { _dropRadius = r < 0 ? 0 : r; }
    QString itemViewDropIndicatorBordering() const { return _dropBordering; }
    void setItemViewDropIndicatorBordering(const QString& d) { _dropBordering = d; }
    QString itemViewDropIndicatorBorderingLine() const { return _dropBorderingLine; }
    void setItemViewDropIndicatorBorderingLine(const QString& d) { _dropBorderingLine = d; }
    QString linkUrlStyle() const { return _linkUrlStyle; }
    void setLinkUrlStyle(const QString& s) { _linkUrlStyle = s; }

    // Parsers of the skin's border-image descriptions.
    static ImageEntry setBorderFromString(const QString& description);
    static ImageEntry setBorderLineFromString(const QString& description);

    // Forgets the parsed images and the texts styled for the old skin.
    void clearHashes();

    // The parsed frame or line image for a key, parsing and remembering the
    // description the first time; a failed parse is tried again next time.
    ImageEntry frameImage(const QObject* key, const QString& description);
    ImageEntry lineImage(const QObject* key, const QString& description);

    // Inserts the link style into every anchor of a label's text, once per
    // text; see polish().
    void styleLabelLinks(class QLabel* label);

    int frameCacheSize() const { return _frameCache.size(); }
    int lineCacheSize() const { return _lineCache.size(); }
    bool hasLabelRecord(const QObject* label) const { return _labels.contains(label); }

private slots:
    void objectDestroyed(QObject* object);

private:
    ImageEntry cachedImage(QHash<const QObject*, ImageEntry>* cache, const QObject* key,
                           const QString& description, ImageEntry (*parse)(const QString&));

    int _menuIconSize = 16;
    QColor _dropColor = Qt::black;
    int _dropThickness = 1;
    int _dropRadius = 0;
    QString _dropBordering;
    QString _dropBorderingLine;
    QString _linkUrlStyle;

    QHash<const QObject*, ImageEntry> _frameCache;
    QHash<const QObject*, ImageEntry> _lineCache;
    QHash<const QObject*, QString> _labels;
};

// The style of the whole application: the platform's own, with the drop
// indicator of item views painted from the skin and the skin's link style
// given to rich-text labels.
class BaseProxyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    BaseProxyStyle();
    ~BaseProxyStyle() override;

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    BaseApplicationStyle* applicationStyle() const;

    // Border-image painting.
    void DrawBorderImage(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                         const QList<int>& slices) const;
    void DrawBorderLineImage(QPainter* painter, const QRect& rect, const QPixmap& pixmap,
                             const QList<int>& slices) const;
    void DrawMyRoundedRect(QPainter* painter, const QRect& rect, int radius) const;

public slots:
    void baseSkinChanged();

private:
    void drawDropIndicator(const QStyleOption* option, QPainter* painter, const QWidget* view) const;

    BaseApplicationStyle* _appStyle = nullptr;
};
