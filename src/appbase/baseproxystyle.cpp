/*
 * Paints the drop indicator of item views from skin values and gives rich-text labels the skin's
 * link style. BaseProxyStyle owns a hidden BaseApplicationStyle widget whose properties the
 * application style sheet sets when it is polished. drawDropIndicator takes a view's own dynamic
 * properties first and falls back to that widget's values. Parsed border images are cached per key
 * object (the view, or the hidden widget for the skin defaults) and dropped when the key is
 * destroyed or baseSkinChanged clears them. Restyled label texts are remembered so that polishing
 * the same text again changes nothing.
 */
#include "baseproxystyle.h"
#include "bdebug.h"

#include <QLabel>
#include <QPainter>
#include <QStyleOption>

BaseApplicationStyle::BaseApplicationStyle() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("BaseApplicationStyle"));
    // The widget never reaches the screen, even when shown; it exists only to receive style-sheet
    // properties.
    setAttribute(Qt::WA_DontShowOnScreen, true);
}

void BaseApplicationStyle::clearHashes()
{
    _frameCache.clear();
    _lineCache.clear();
    // Label entries stay but lose their text, so the next polish restyles them for the new skin
    // while their destroyed connection stays in place.
    for (auto it = _labels.begin(); it != _labels.end(); ++it)
        it.value().clear();
}

void BaseApplicationStyle::objectDestroyed(QObject* object)
{
    // The pointer serves only as a hash key here and is never dereferenced.
    _frameCache.remove(object);
    _lineCache.remove(object);
    _labels.remove(object);
}

BaseApplicationStyle::ImageEntry BaseApplicationStyle::cachedImage(QHash<const QObject*, ImageEntry>* cache,
                                                                   const QObject* key,
                                                                   const QString& description,
                                                                   ImageEntry (*parse)(const QString&))
{
    // An empty description yields a null entry and caches nothing, so the caller draws without an
    // image.
    if (description.isEmpty())
        return ImageEntry();
    const auto it = cache->constFind(key);
    // Once parsed, an entry stands until the skin changes or its key goes.
    if (it != cache->constEnd())
        return it.value();
    const ImageEntry entry = parse(description);
    // Only successful parses are kept, so a failed description is parsed again at the next call.
    if (!entry.first.isNull()) {
        cache->insert(key, entry);
        // Entries keyed by the hidden widget go only through clearHashes; UniqueConnection keeps
        // one connection when a view keys both caches.
        if (key != this)
            connect(const_cast<QObject*>(key), &QObject::destroyed, this,
                    &BaseApplicationStyle::objectDestroyed, Qt::UniqueConnection);
    }
    return entry;
}

BaseApplicationStyle::ImageEntry BaseApplicationStyle::frameImage(const QObject* key,
                                                                  const QString& description)
{
    return cachedImage(&_frameCache, key, description, &BaseApplicationStyle::setBorderFromString);
}

BaseApplicationStyle::ImageEntry BaseApplicationStyle::lineImage(const QObject* key,
                                                                 const QString& description)
{
    return cachedImage(&_lineCache, key, description, &BaseApplicationStyle::setBorderLineFromString);
}

void BaseApplicationStyle::styleLabelLinks(QLabel* label)
{
    const QString text = label->text();
    const auto rec = _labels.constFind(label);
    // The stored value is the text this method last set, so a label polished again with its own
    // styled text is skipped instead of getting a second style attribute.
    if (rec != _labels.constEnd() && rec.value() == text)
        return;
    const QLatin1String anchor("<a ");
    int pos = text.indexOf(anchor);
    if (pos < 0)
        return;
    connect(label, &QObject::destroyed, this, &BaseApplicationStyle::objectDestroyed, Qt::UniqueConnection);
    _labels.insert(label, QString());
    const QString attribute = QStringLiteral("style=\"") + _linkUrlStyle + QStringLiteral("\" ");
    QString styled = text;
    while (pos >= 0) {
        styled.insert(pos + anchor.size(), attribute);
        // The search resumes past the inserted attribute: with link style "color:red" the
        // attribute is 18 characters, so an anchor at 0 gets it at 3 and the next search starts at
        // 21.
        pos = styled.indexOf(anchor, pos + anchor.size() + attribute.size());
    }
    _labels.insert(label, styled);
    label->setText(styled);
}

BaseProxyStyle::BaseProxyStyle() : QProxyStyle(), _appStyle(new BaseApplicationStyle()) {}

BaseProxyStyle::~BaseProxyStyle()
{
    // The hidden widget has no parent, so the style deletes it itself.
    delete _appStyle;
}

BaseApplicationStyle* BaseProxyStyle::applicationStyle() const
{
    // Polished on first use, so the skin's sheet has set its values; Qt
    // polishes it again whenever the application's sheet changes.
    _appStyle->ensurePolished();
    return _appStyle;
}

void BaseProxyStyle::baseSkinChanged()
{
    _appStyle->clearHashes();
}

void BaseProxyStyle::polish(QWidget* widget)
{
    if (widget != _appStyle) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            BaseApplicationStyle* s = applicationStyle();
            // Without a link style in the skin, labels keep their text.
            if (!s->linkUrlStyle().isEmpty())
                s->styleLabelLinks(label);
        }
    }
    QProxyStyle::polish(widget);
}

int BaseProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void BaseProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    if (element == PE_IndicatorItemViewItemDrop) {
        drawDropIndicator(option, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void BaseProxyStyle::drawDropIndicator(const QStyleOption* option, QPainter* painter,
                                       const QWidget* view) const
{
    const QRect o = option ? option->rect : QRect();
    // A missing option gives an empty rect, so nothing is drawn.
    if (o.width() == 0 && o.height() == 0)
        return;
    BaseApplicationStyle* s = applicationStyle();
    painter->save();

    QColor color;
    int thickness = 0;
    int radius = 0;
    QString frameDescr;
    QString lineDescr;
    if (view) {
        // A view's dynamic properties override the skin; a non-numeric or below-one thickness or
        // radius, or an invalid color, falls back to the hidden widget's values.
        color = view->property("dropIndicatorColor").value<QColor>();
        bool ok = false;
        thickness = view->property("dropIndicatorThickness").toInt(&ok);
        if (!ok)
            thickness = 0;
        radius = view->property("dropIndicatorBorderRadius").toInt(&ok);
        if (!ok)
            radius = 0;
        frameDescr = view->property("dropIndicatorBorderImage").toString();
        lineDescr = view->property("dropIndicatorBorderLineImage").toString();
    }
    if (!color.isValid())
        color = s->itemViewDropIndicatorColor();
    if (thickness < 1)
        thickness = s->itemViewDropIndicatorThickness();
    if (radius < 1)
        radius = s->itemViewDropIndicatorBorderRadius();

    QPen pen = painter->pen();
    pen.setColor(color);
    pen.setWidth(thickness);
    painter->setPen(pen);

    // A zero-height rect marks a drop between rows and gets a line; any other rect gets a frame
    // around the target.
    const bool line = o.height() == 0;
    BaseApplicationStyle::ImageEntry image;
    if (line) {
        bDebug(9) << "if h == 0";
        if (!lineDescr.isEmpty())
            image = s->lineImage(view, lineDescr);
        else
            image = s->lineImage(s, s->itemViewDropIndicatorBorderingLine());
    } else {
        if (!frameDescr.isEmpty())
            image = s->frameImage(view, frameDescr);
        else
            image = s->frameImage(s, s->itemViewDropIndicatorBordering());
    }

    // Half the thickness rounded up: thickness 3 gives 2, so the rect is inset by 2 at the
    // top-left and by 3 at the bottom-right.
    const int h = thickness / 2 + thickness % 2;
    const QRect t(QPoint(o.left() + h, o.top() + h), QPoint(o.right() - thickness, o.bottom() - thickness));
    const bool hasImage = !image.first.isNull() && !image.second.isEmpty();
    if (line && hasImage)
        DrawBorderLineImage(painter, t, image.first, image.second);
    else if (line)
        painter->drawLine(t.left(), t.top(), t.right(), t.top());
    else if (hasImage)
        DrawBorderImage(painter, t, image.first, image.second);
    else if (radius >= 1)
        DrawMyRoundedRect(painter, t, radius);
    else
        painter->drawRect(t);
    bDebug(9) << o;
    // Restores the painter's pen for the caller.
    painter->restore();
}
