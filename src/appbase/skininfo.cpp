/*
 * Holds a skin's descriptive record behind a lazily created, shared private pointer, and draws
 * skins in a list. Getters on an empty SkinInfo return empty values. Setters reach the record
 * through data(), which creates it when missing and detaches a shared copy, and most compare first
 * so an unchanged value leaves the record alone. SkinInfoItemDelegate reads title, brief and
 * thumbnail from item roles UserRole + 1, + 2 and + 4, sizes each row to fit them, and paints a
 * thumbnail column beside two lines of text.
 */
#include "skininfo.h"

#include <QFontMetrics>
#include <QPainter>

SkinInfo::SkinInfo(const QString& name)
{
    setName(name);
}

// Every write goes through here, so this is the only place a record is created.
SkinInfoPrivate* SkinInfo::data()
{
    if (!d)
        d = new SkinInfoPrivate;
    return d.data(); // detaches a shared record
}

QString SkinInfo::name() const
{
    return d ? d->name : QString();
}
QString SkinInfo::title() const
{
    // An empty stored title falls back to the name.
    return d ? (d->title.isEmpty() ? d->name : d->title) : QString();
}
QString SkinInfo::brief() const
{
    return d ? d->brief : QString();
}
QString SkinInfo::description() const
{
    return d ? d->description : QString();
}
qint64 SkinInfo::fileSize() const
{
    return d ? d->fileSize : 0;
}
QPixmap SkinInfo::thumbnail() const
{
    return d ? d->thumbnail : QPixmap();
}
QPixmap SkinInfo::preview() const
{
    return d ? d->preview : QPixmap();
}
bool SkinInfo::isCurrentSkin() const
{
    return d && d->currentSkin;
}
bool SkinInfo::isDefaultSkin() const
{
    return d && d->defaultSkin;
}

void SkinInfo::setName(const QString& name)
{
    // Comparing first means that setting an empty name on an empty info creates no record.
    if (name != this->name())
        data()->name = name;
}

void SkinInfo::setTitle(const QString& title)
{
    // A title equal to the name is not stored.
    if (title != this->title())
        data()->title = title;
}

void SkinInfo::setBrief(const QString& brief)
{
    if (brief != this->brief())
        data()->brief = brief;
}

void SkinInfo::setDescription(const QString& description)
{
    if (description != this->description())
        data()->description = description;
}

void SkinInfo::setFileSize(qint64 size)
{
    if (size != fileSize())
        data()->fileSize = size;
}

void SkinInfo::setThumbnail(const QPixmap& pixmap)
{
    // These setters always write, so each call creates or detaches the record.
    data()->thumbnail = pixmap;
}
void SkinInfo::setPreview(const QPixmap& pixmap)
{
    data()->preview = pixmap;
}
void SkinInfo::setCurrentSkin(bool on)
{
    data()->currentSkin = on;
}
void SkinInfo::setDefaultSkin(bool on)
{
    data()->defaultSkin = on;
}

SkinInfoItemDelegate::SkinInfoItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize SkinInfoItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QFont bold = option.font;
    bold.setWeight(75);
    QFont italic = option.font;
    italic.setStyle(QFont::StyleItalic);
    const QFontMetrics bm(bold);
    const QFontMetrics im(italic);
    const QString title = index.data(Qt::UserRole + 1).toString();
    const QString brief = index.data(Qt::UserRole + 2).toString();
    // Width is the wider of the title and the brief, with the brief capped at 200 pixels, plus 58
    // for the thumbnail column and margins. _widest keeps the largest width seen so far.
    const int width = qMax(bm.horizontalAdvance(title), qMin(im.horizontalAdvance(brief) + 5, 200)) + 58;
    if (width > _widest)
        _widest = width;
    const int textHeight = bm.height() + im.height();
    // Rows are at least 38 pixels high: text heights of 15 + 15 give 40, while 13 + 13 give 38.
    const int height = textHeight + 4 > 32 ? textHeight + 10 : 38;
    return QSize(width, height);
}

void SkinInfoItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    painter->save();
    const QRect r = option.rect;
    painter->setClipRect(r);
    painter->fillRect(r, Qt::transparent);
    // Selection picks highlight or base for the background and the matching text colour for the
    // pen.
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(Qt::NoPen);
    painter->fillRect(
        r, option.palette.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(
        option.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));

    const QRect c = r.adjusted(2, 3, -1, -2);
    const QPixmap thumb = index.data(Qt::UserRole + 4).value<QPixmap>();
    if (!thumb.isNull()) {
        // The thumbnail is centred in a 48-pixel column at the left, and vertically in the row.
        const int x = c.left() + (48 - thumb.width()) / 2;
        const int y = c.top() + (c.height() - thumb.height()) / 2;
        painter->drawPixmap(x, y, thumb);
    }

    QFont bold = option.font;
    bold.setWeight(75);
    QFont italic = option.font;
    italic.setStyle(QFont::StyleItalic);
    const QString title = index.data(Qt::UserRole + 1).toString();
    QString brief = index.data(Qt::UserRole + 2).toString();
    // An empty brief repeats the title on the second line.
    if (brief.isEmpty())
        brief = title;
    QRect textRect = c.adjusted(54, 0, -1, -1);
    painter->setFont(bold);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, title);
    // The brief starts one title line plus 4 pixels lower, in italics.
    textRect.setTop(textRect.top() + QFontMetrics(bold).height() + 4);
    painter->setFont(italic);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, brief);
    // restore undoes the clip, fonts and pen set above.
    painter->restore();
}
