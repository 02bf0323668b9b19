/*
 * Paints the rows of a transfer queue and tells which part of a row lies under a point. Each item
 * state has a hidden style frame that a style sheet styles by object name, and each frame has
 * active, inactive and disabled variants as children. The delegate reads fonts, colours, offsets,
 * margins and the caption template from these frames. layoutRow computes every field's rectangle
 * for one row. paint draws from that layout and records what it drew, activeFields keeps the
 * layout of the row under the mouse for hit tests, and changedRegion compares a fresh layout with
 * the recorded one so that only changed parts are repainted. Captions come from templates with
 * ${field} and ${if}/${elseif}/${else}/${/if} tags, which parseExpresion expands. Shaped texts,
 * progress bar pictures and button pixmaps are cached.
 */
#include "netreqfilestyleditemdelegate.h"

#include "itools.h"
#include "netreqfilemodel.h"
#include "numbers.h"

#include <QApplication>
#include <QDebug>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionProgressBar>
#include <QTreeView>

// --- caption templates

namespace Expresion {
// A tag runs from "${" to the next "}".
const QString begin = QStringLiteral("${");
const QString end = QStringLiteral("}");
const QString equalSign = QStringLiteral("==");
const QString notEqualSign = QStringLiteral("!=");
// "if " and "elseif " include the space before their condition; "else}" and "/if}" include the
// closing brace, so only the whole tags match.
const QString sIf = QStringLiteral("if ");
const QString sElseIf = QStringLiteral("elseif ");
const QString sElse = QStringLiteral("else}");
const QString sEndIf = QStringLiteral("/if}");
} // namespace Expresion

namespace {

// The caption template each style starts with.
const QString defaultExtraInfoFormat = QStringLiteral("${vantorName} / ${folderName != vantorName}");

// The row's item: the model's own handle where the index leads to one, so
// that its file-exists check stays cached from paint to paint (a copy read
// through the item role asks the disk each time); else that copy.
const NetReqFile& rowItem(const QModelIndex& index, NetReqFile& copy)
{
    if (const NetReqFile* stored = NetReqFileModel::storedFile(index))
        return *stored;
    // The copy lives in the caller's variable, so the returned reference is valid for as long as
    // that variable is.
    copy = index.data(NetReqFileModel::ItemRole).value<NetReqFile>();
    return copy;
}

// The upload item's own source name wins over the local (temporary) name.
QString localFileName(const NetReqFile& item)
{
    const QVariant source = item.userData("sourceFilePath");
    const QString path = source.toString();
    // Keeps the last path segment: "a/b/photo.jpg" gives "photo.jpg", and a path without a slash
    // is kept whole. A missing or empty source path falls back to the local name.
    if (source.isValid() && !path.isEmpty())
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return item.localFileName();
}

// Where the item is on the service as a person reads it: the folders from
// the top of the storage space down to the item's own, " / " between them.
// Without a path, the space and the folder's name.
QString remoteLocation(const NetReqFile& item)
{
    // Empty segments are skipped, so "/A/B/" reads "A / B".
    QStringList parts = item.folderPath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        parts << item.drommelName();
        if (item.folderName() != item.drommelName())
            parts << item.folderName();
        // Removes empty names: an item without a storage space name shows only its folder name.
        parts.removeAll(QString());
    }
    return parts.join(QStringLiteral(" / "));
}

bool startsWithAt(const QString& text, int pos, const QString& word)
{
    // A position at or past the end gives an empty view, which starts with no non-empty word.
    return text.midRef(pos).startsWith(word);
}

// Where a skip from `start` stops: the "${" of the block's next branch tag
// at its own depth (unless only the end counts) or of its end tag; the
// text's length when there is none.
int skipIf(const QString& text, int start, bool toEnd)
{
    // depth starts at 1 because the scan starts inside a block. For "${if a}x${if
    // b}y${/if}z${else}w${/if}", scanning from just after the first "}" finds the inner if (depth
    // 2) and its /if (depth 1), then stops at "${else}". With toEnd set, it passes the else and
    // stops at the outer "${/if}".
    int depth = 1;
    int pos = start;
    for (;;) {
        const int tag = text.indexOf(Expresion::begin, pos);
        if (tag < 0)
            return text.length();
        pos = tag + 2;
        // "elseif " does not begin with "if ", so the order of these tests does not matter.
        if (startsWithAt(text, pos, Expresion::sEndIf)) {
            if (--depth == 0)
                return tag;
        } else if (startsWithAt(text, pos, Expresion::sElse) || startsWithAt(text, pos, Expresion::sElseIf)) {
            if (depth == 1 && !toEnd)
                return tag;
        } else if (startsWithAt(text, pos, Expresion::sIf)) {
            ++depth;
        }
    }
}

bool evaluateCondition(const QString& condition, const NetReqFile& item)
{
    // A leading digit makes the condition a constant: "0" is false, and "1" or "7x" is true.
    if (!condition.isEmpty() && condition.at(0) >= QLatin1Char('0') && condition.at(0) <= QLatin1Char('9'))
        return condition.at(0) != QLatin1Char('0');
    // Words are split on single spaces with empty parts kept, so a doubled space creates an extra
    // word and the word count no longer matches either form below.
    QStringList words = condition.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    bool negate = false;
    // A leading "!" counts as negation only when at least three words are present, as in "! a ==
    // b".
    if (words.size() >= 3 && words.first() == QLatin1String("!")) {
        negate = true;
        words.removeFirst();
    }
    bool result = false;
    // One word is true when the field's value is not empty. Three words compare two values with ==
    // or !=; any other operator or word count is false.
    if (words.size() == 1) {
        result = !__fieldIdValue(words.first(), item).isEmpty();
    } else if (words.size() == 3) {
        if (words.at(1) == Expresion::equalSign)
            result = __fieldIdValue(words.at(0), item) == __fieldIdValue(words.at(2), item);
        else if (words.at(1) == Expresion::notEqualSign)
            result = __fieldIdValue(words.at(0), item) != __fieldIdValue(words.at(2), item);
    }
    return result != negate;
}

QString parseExpresion(const QString& text, int start, int end, const NetReqFile& item)
{
    // Reserving space up front avoids repeated growth while a caption is built from many pieces.
    QString result;
    result.reserve(1024);
    int pos = start;
    for (;;) {
        const int tag = text.indexOf(Expresion::begin, pos);
        // No tag left before end: the rest up to end, clamped to the text's length, is copied as
        // it is.
        if (tag < 0 || tag >= end) {
            const int stop = qMin(end, text.length());
            if (pos < stop)
                result += text.midRef(pos, stop - pos);
            return result;
        }
        result += text.midRef(pos, tag - pos);
        const int close = text.indexOf(Expresion::end, tag + 2);
        // A tag without a closing "}" ends the output there.
        if (close < 0)
            return result;
        const int content = tag + 2;
        if (startsWithAt(text, content, Expresion::sIf) || startsWithAt(text, content, Expresion::sElseIf)) {
            const int keyword = startsWithAt(text, content, Expresion::sIf) ? Expresion::sIf.size()
                                                                            : Expresion::sElseIf.size();
            const QString condition = text.mid(content + keyword, close - content - keyword);
            // branchEnd is the next branch tag of this block or its /if. A false condition resumes
            // there, so a following elseif or else is tried next. A true one expands only its own
            // branch and then skips to the block's /if. For "${if a}A${else}B${/if}", a non-empty
            // a gives "A", and an empty one gives "B".
            const int branchEnd = skipIf(text, close + 1, false);
            if (!evaluateCondition(condition, item)) {
                pos = branchEnd;
            } else {
                result += parseExpresion(text, close + 1, branchEnd, item);
                pos = skipIf(text, branchEnd, true);
            }
        } else if (startsWithAt(text, content, Expresion::sElse)) {
            const int branchEnd = skipIf(text, close + 1, false);
            result += parseExpresion(text, close + 1, branchEnd, item);
            const int blockEnd = skipIf(text, branchEnd, true);
            // Text between the else branch and the /if, such as a later elseif, is skipped and
            // logged.
            if (branchEnd != blockEnd)
                qWarning() << "parseExpresion"
                           << "somethig after ${else}:" << text.mid(branchEnd, blockEnd - branchEnd);
            pos = blockEnd;
        } else if (startsWithAt(text, content, Expresion::sEndIf)) {
            // The /if of a block already entered is consumed without output.
            pos = close + 1;
        } else {
            // Any other tag is a field name, replaced by that field's value.
            result += __fieldIdValue(text.mid(content, close - content), item);
            pos = close + 1;
        }
    }
}

// The bar's fill in pixels: the bar looks the same between two steps.
int progressStep(const NetReqFile& item, int barWidth)
{
    // Rounds to the nearest pixel and clamps to the bar: 300 of 1000 bytes on a 101-pixel bar
    // gives (30300 + 500) / 1000 = 30. A zero size or zero width gives 0.
    const qint64 visible = item.visibleSize();
    if (visible <= 0 || barWidth <= 0)
        return 0;
    return int(qBound<qint64>(0, (item.bytesTransmited() * barWidth + visible / 2) / visible, barWidth));
}

} // namespace

QString parseExpresion(const NetReqFileDelegateStyle*, const QString& text, const NetReqFile& item)
{
    // Expands the whole template.
    return parseExpresion(text, 0, text.length(), item);
}

QString __fieldIdValue(const QString& field, const NetReqFile& item)
{
    const int n = field.size();
    // A quoted word is a literal without its quotes, so a condition can compare a field with a
    // constant. Because conditions split on spaces, a literal used in a condition cannot contain a
    // space.
    if (n >= 2 && ((field.startsWith(QLatin1Char('\'')) && field.endsWith(QLatin1Char('\''))) ||
                   (field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))))
        return field.mid(1, n - 2);
    // "localFileName" prefers the name from the upload's source path; "localFileName.real" always
    // gives the item's local name.
    if (field == QLatin1String("vantorName"))
        return item.drommelName();
    if (field == QLatin1String("folderName"))
        return item.folderName();
    if (field == QLatin1String("localFileName"))
        return localFileName(item);
    if (field == QLatin1String("fileName"))
        return item.fileName();
    if (field == QLatin1String("localFileName.real"))
        return item.localFileName();
    if (field == QLatin1String("localFolderName"))
        return item.localFolderName();
    if (field == QLatin1String("folderPath"))
        return item.folderPath();
    if (field == QLatin1String("location"))
        return remoteLocation(item);
    // Everything after the 9 characters of "userData." is the key.
    if (field.startsWith(QLatin1String("userData.")))
        return item.userData(field.mid(9)).toString();
    // "size" uses the visible size, while "fileSize" uses the item's size.
    if (field == QLatin1String("size"))
        return humanReadableNumber(item.visibleSize());
    if (field == QLatin1String("bytesTransmited"))
        return humanReadableNumber(item.bytesTransmited());
    if (field == QLatin1String("fileSize"))
        return humanReadableNumber(item.size());
    // A percentage of the visible size, 0 when that size is 0.
    if (field == QLatin1String("progress")) {
        const qint64 size = item.visibleSize();
        const qint64 percent = size == 0 ? 0 : item.bytesTransmited() * 100 / size;
        return QString::number(percent) + QLatin1Char('%');
    }
    // Unknown names give an empty string, so a condition on one is false, and two unknown names
    // compare as equal.
    return QString();
}

// --- row styles

NetReqFileDelegateStyle::NetReqFileDelegateStyle(QWidget* parent)
    : QFrame(parent), _fileSizeFont(QApplication::font()), _filePathFont(QApplication::font()),
      _extraInfoFormat(defaultExtraInfoFormat)
{
    // A style sheet's background colour becomes the row background.
    setBackgroundRole(QPalette::Base);
    // Large enough that the margins a style sheet gives can be read off.
    resize(400, 400);
    // Only a top-level frame, one whose parent is not itself a style frame, makes the three
    // variants. The variants have a style frame as parent, so they make none of their own.
    if (!qobject_cast<NetReqFileDelegateStyle*>(parent)) {
        _active = new NetReqFileDelegateStyle(this);
        _disabled = new NetReqFileDelegateStyle(this);
        // The disabled variant looks disabled to the style sheet and shows no pointing-hand
        // cursor.
        _disabled->setEnabled(false);
        _disabled->setPointingHandCursorOnButtons(false);
        _inactive = new NetReqFileDelegateStyle(this);
    }
}

// The names the style sheet uses to select a state's frame; states outside the six listed get
// "InvalidItem".
QString NetReqFileDelegateStyle::stateObjectName(NetReqFile::State state)
{
    switch (state) {
    case NetReqFile::Queued:
        return QStringLiteral("ItemQueued");
    case NetReqFile::Transmiting:
        return QStringLiteral("ItemTransmiting");
    case NetReqFile::Paused:
        return QStringLiteral("ItemPaused");
    case NetReqFile::Transmited:
        return QStringLiteral("ItemTransmited");
    case NetReqFile::Error:
        return QStringLiteral("ItemError");
    case NetReqFile::Suspended:
        return QStringLiteral("ItemSuspended");
    default:
        return QStringLiteral("InvalidItem");
    }
}

void NetReqFileDelegateStyle::init(NetReqFile::State state)
{
    // Only the top-level frame has variants. The active variant keeps no name, and the disabled
    // and inactive ones are named so that rules can select them under their state's frame.
    if (_disabled)
        _disabled->setObjectName(QStringLiteral("disabled"));
    if (_inactive)
        _inactive->setObjectName(QStringLiteral("inactive"));
    // Hidden: the frames are only read for their styling and are never shown.
    hide();
    setObjectName(stateObjectName(state));
}

const NetReqFileDelegateStyle* NetReqFileDelegateStyle::stateFrame() const
{
    // A variant answers for its parent frame, so activeStyle() and the others work on a frame and
    // on its variants alike.
    if (auto* p = qobject_cast<const NetReqFileDelegateStyle*>(parentWidget()))
        return p;
    return this;
}

NetReqFileDelegateStyle* NetReqFileDelegateStyle::activeStyle() const
{
    return stateFrame()->_active;
}

NetReqFileDelegateStyle* NetReqFileDelegateStyle::disabledStyle() const
{
    return stateFrame()->_disabled;
}

NetReqFileDelegateStyle* NetReqFileDelegateStyle::inactiveStyle() const
{
    return stateFrame()->_inactive;
}

QPen NetReqFileDelegateStyle::separatorPen() const
{
    // Without a separator colour the pen draws nothing.
    return _separatorColor.isValid() ? QPen(_separatorColor) : QPen(Qt::NoPen);
}

QMargins NetReqFileDelegateStyle::frameMargins() const
{
    const QRect r = rect();
    const QRect c = contentsRect();
    // The space that margins, border and padding take: a 400x400 frame whose contents run from
    // (4,2) to (395,397) gives margins 4, 2, 4, 2.
    return QMargins(c.left() - r.left(), c.top() - r.top(), r.right() - c.right(), r.bottom() - c.bottom());
}

// --- painter

struct NetReqFileStyledItemDelegate::Layout
{
    // Field rectangles by name as in fieldNames; empty where a field is not shown.
    QHash<QString, QRect> fields;
    QPixmap icon, overlay, button1, button2;
    QString sizeText, caption;
    ShapedText name;
    // top is the first text line's top, buttonLeft the left edge of the button column, and
    // captionLeft the caption's x.
    int top = 0;
    int buttonLeft = 0;
    int captionLeft = 0;
};

NetReqFileStyledItemDelegate::NetReqFileStyledItemDelegate(QTreeView* view)
    : QStyledItemDelegate(view), _viewport(view ? view->viewport() : nullptr)
{
    // Builds the state frames at once; buildStyleItems does nothing unless the parent is a
    // QTreeView.
    buildStyleItems();
}

NetReqFileStyledItemDelegate::~NetReqFileStyledItemDelegate()
{
    // The frames are deleted here even though the view is their parent.
    qDeleteAll(_stateStyles);
}

const QStringList& NetReqFileStyledItemDelegate::fieldNames()
{
    // The overlay lies over the icon, so it is tried first.
    static const QStringList names = {
        QStringLiteral("button1"),     QStringLiteral("button2"),  QStringLiteral("iconOverlay"),
        QStringLiteral("icon"),        QStringLiteral("fileSize"), QStringLiteral("fileName"),
        QStringLiteral("progressBar"), QStringLiteral("path"),
    };
    return names;
}

void NetReqFileStyledItemDelegate::buildStyleItems()
{
    auto* view = qobject_cast<QTreeView*>(parent());
    if (!view)
        return;
    // The caches are cleared as well, since their rects, sizes, shaped texts and painted records
    // belong to the old frames.
    qDeleteAll(_stateStyles);
    _stateStyles.clear();
    _fieldRects.clear();
    _cachedFileLinkId = -1;
    _cachedState = NetReqFile::None;
    _hoveredField.clear();
    _pressedField.clear();
    _shapedTexts.clear();
    _shapedFonts.clear();
    _paintedRows.clear();
    // One frame for each state from Queued through Suspended in enum order.
    for (int s = NetReqFile::Queued; s <= NetReqFile::Suspended; ++s) {
        const auto state = NetReqFile::State(s);
        auto* frame = new NetReqFileDelegateStyle(view);
        frame->init(state);
        // Named first, then polished: the style sheet's rules select the
        // variants by their frame's name, and rows must not be measured with
        // the defaults.
        frame->ensurePolished();
        _stateStyles.insert(state, frame);
    }
}

NetReqFileDelegateStyle* NetReqFileStyledItemDelegate::styleItem(const NetReqFile& item,
                                                                 QStyle::State state) const
{
    // A null item, or a state without a frame such as None, has no style: paint draws nothing and
    // sizeHint gives (-1, -1).
    if (item.isNull())
        return nullptr;
    NetReqFileDelegateStyle* frame = _stateStyles.value(item.state());
    if (!frame)
        return nullptr;
    // For an enabled row, the variant depends on whether the file exists on disk: active if it
    // does, inactive if not.
    if (state & QStyle::State_Enabled)
        return item.fileExists() ? frame->activeStyle() : frame->inactiveStyle();
    return frame->disabledStyle();
}

QSize NetReqFileStyledItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    NetReqFile copy;
    const NetReqFile& item = rowItem(index, copy);
    const NetReqFileDelegateStyle* style = styleItem(item, option.state);
    if (!style)
        return QSize(-1, -1);
    // Height is the name line, the bar if shown, and the caption line, at least the icon's height,
    // plus margins, and at least the minimum height. Fonts 16 and 14 give a 16-pixel name line;
    // adding an offset of 4, a bar of 6 plus 3, and a caption of 13 gives 42; a 32-pixel icon
    // keeps 42; margins of 3 and 3 give 48; a minimum of 40 leaves 48.
    const int nameLine =
        qMax(QFontMetrics(style->font()).height(), QFontMetrics(style->fileSizeFont()).height());
    int height = nameLine + style->fileNameVOffset();
    if (style->isProgressBarVisible())
        height += style->progressBarHeight() + style->progressBarVOffset();
    height += QFontMetrics(style->filePathFont()).height();
    height = qMax(height, style->iconSize().height());
    const QMargins m = style->frameMargins();
    height += m.top() + m.bottom();
    height = qMax(height, style->minimumHeight());
    const int width = _viewport ? _viewport->contentsRect().width() : option.rect.width();
    return QSize(width, height);
}

void NetReqFileStyledItemDelegate::layoutRow(const NetReqFileDelegateStyle* style, const NetReqFile& item,
                                             const QRect& rect, bool forPaint, Layout* out) const
{
    const QMargins m = style->frameMargins();
    const int L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
    const QFontMetrics nameFm(style->font());
    const QFontMetrics sizeFm(style->fileSizeFont());
    const QFontMetrics pathFm(style->filePathFont());
    // A failed external item has no action button.
    const bool externalError = item.isExternal() && item.state() == NetReqFile::Error;

    out->icon = item.fileIcon().pixmap(style->iconSize());
    out->button1 = removeButtonPixmap(false);
    out->button2 = actionButtonPixmap(item.state(), false);
    const int iconW = out->icon.isNull() ? 0 : out->icon.width();
    const int iconH = out->icon.isNull() ? 0 : out->icon.height();
    // Only painting drops the action button of a failed external row. Hit-test layouts keep its
    // height, so the button column has the same width in both.
    const int b2Height = forPaint && externalError ? 0 : out->button2.height();

    // 1. Text column and button column.
    const int textLeft = L + m.left() + iconW;
    // The column is as wide as the taller button is high.
    const int buttonColumn = qMax(out->button1.height(), b2Height);
    // For a 500-pixel row with 5-pixel margins, a 32-pixel icon and 16-pixel buttons: textLeft is
    // 37, W is 442 and buttonLeft is 479.
    const int W = (R - L + 1) - m.left() - m.right() - iconW - buttonColumn;
    const int buttonLeft = textLeft + W;
    out->buttonLeft = buttonLeft;

    // 2. Vertical placement: centred, the odd pixel left at the bottom.
    const int nameLine = qMax(nameFm.height(), sizeFm.height());
    const int barSpace =
        style->isProgressBarVisible() ? style->progressBarHeight() + style->progressBarVOffset() : 0;
    const int content = nameLine + style->fileNameVOffset() + barSpace + pathFm.height();
    const int available = B - T + 1 - m.top() - m.bottom();
    int top = T + m.top();
    // With 50 pixels available and 41 pixels of content, the content moves down by 4 and the odd
    // pixel stays at the bottom.
    if (available > content)
        top += (available - content) / 2;
    out->top = top;
    const int middle = top + content / 2;

    // 3. Icon and its overlay.
    const QRect iconRect(L + m.left(), middle - iconH / 2 + style->iconVOffset(), iconW, iconH);
    out->fields.insert(QStringLiteral("icon"), iconRect);
    QRect overlayRect;
    if (!style->iconOverlay().isNull()) {
        QSize size = style->iconOverlaySize();
        // A negative size component means half the icon in each direction.
        if (size.width() < 0 || size.height() < 0)
            size = QSize(iconW / 2, iconH / 2);
        out->overlay = style->iconOverlay().pixmap(size);
        const int ow = out->overlay.width(), oh = out->overlay.height();
        const Qt::Alignment a = style->iconOverlayAlignment();
        const int iconBottom = iconRect.top() + iconH - 1;
        const int iconRight = iconRect.left() + iconW - 1;
        int y, x;
        // Vertical placement is top or centre when asked for, otherwise bottom; horizontal
        // placement is left or centre, otherwise right.
        if (a & Qt::AlignTop)
            y = iconRect.top();
        else if (a & Qt::AlignVCenter)
            y = (iconRect.top() + iconBottom) / 2 - oh / 2;
        else
            y = iconBottom - oh;
        if (a & Qt::AlignLeft)
            x = iconRect.left();
        else if (a & Qt::AlignHCenter)
            x = (iconRect.left() + iconRight) / 2 - ow / 2;
        else
            x = iconRight - ow;
        overlayRect =
            QRect(x + style->iconOverlayOffset().width(), y + style->iconOverlayOffset().height(), ow, oh);
    }
    out->fields.insert(QStringLiteral("iconOverlay"), overlayRect);

    // 4. Buttons.
    out->fields.insert(QStringLiteral("button1"),
                       QRect(QPoint(buttonLeft, middle - out->button1.height() + style->button1VOffset()),
                             out->button1.size()));
    out->fields.insert(
        QStringLiteral("button2"),
        externalError ? QRect()
                      : QRect(QPoint(buttonLeft, middle + style->button2VOffset()), out->button2.size()));

    // 5. Size text.
    const qint64 visible = item.visibleSize();
    const qint64 done = item.bytesTransmited();
    // Shows "3 MB out of 10 MB" while unfinished, except when painting a queued row that has not
    // started. A finished row, or one not yet started, shows only the total.
    if (done < visible && !(forPaint && item.state() == NetReqFile::Queued && done == 0))
        out->sizeText = NetReqFileStyledItemDelegate::tr("%1 out of %2")
                            .arg(humanReadableNumber(done), humanReadableNumber(visible));
    else
        out->sizeText = humanReadableNumber(visible);
    const int sizeWidth = shaped(out->sizeText, style->fileSizeFont(), -1).width;
    // The size text is right-aligned to the buttons. The height of fileSizeHOffset is its gap
    // before the buttons, and its width is the gap kept free after the name.
    const int sizeLeft = buttonLeft - style->fileSizeHOffset().height() - sizeWidth;
    out->fields.insert(QStringLiteral("fileSize"), QRect(sizeLeft, top, sizeWidth, sizeFm.height()));

    // 6. Name.
    QString name = localFileName(item);
    // Painting falls back to the service's name when there is no local one; hit-test layouts do
    // not.
    if (forPaint && name.isEmpty())
        name = item.fileName();
    // The name gets what is left before the size text: fileNameHOffset's width is its left inset
    // and its height its right gap. The result is floored at 0 before elision.
    const int nameWidth = sizeLeft - style->fileSizeHOffset().width() - textLeft -
                          style->fileNameHOffset().width() - style->fileNameHOffset().height();
    out->name = shaped(name, style->font(), qMax(0, nameWidth));
    out->fields.insert(QStringLiteral("fileName"), QRect(textLeft + style->fileNameHOffset().width(), top,
                                                         out->name.width, nameFm.height()));

    // 7. Progress bar.
    QRect bar;
    // The bar spans from the text column to just before the buttons, below the name line.
    if (style->isProgressBarVisible()) {
        const int barTop = top + nameLine + style->fileNameVOffset();
        bar = QRect(QPoint(textLeft + style->progressBarHOffset().width(), barTop),
                    QPoint(buttonLeft - 1 - style->progressBarHOffset().height(),
                           barTop + style->progressBarHeight() - 1));
    }
    // Stored as an empty rect when the bar is hidden, so the field hits nothing.
    out->fields.insert(QStringLiteral("progressBar"), bar);

    // 8. Caption.
    out->caption = parseExpresion(style, style->extraInfoFormat(), item);
    const int captionTop = top + nameLine + style->fileNameVOffset() + barSpace;
    out->captionLeft = textLeft + style->filePathHOffset().width();
    // The field's width is the caption's full, unelided width, although paint elides the caption
    // to captionWidth.
    out->fields.insert(QStringLiteral("path"),
                       QRect(out->captionLeft, captionTop,
                             shaped(out->caption, style->filePathFont(), -1).width, pathFm.height()));
}

namespace {

// A caption too long for its row keeps the words that say the row's state
// (up to the first " - ", after which the templates say where the file
// goes) whole where they fit: the place gives way first, all of it where
// its first letters would push the state's last words (a retry's time)
// out.
QString elidedCaption(const QFontMetrics& fm, const QString& text, int width)
{
    // Text that fits is returned as it is.
    if (fm.horizontalAdvance(text) <= width)
        return text;
    const QString elided = fm.elidedText(text, Qt::ElideRight, width);
    static const QString separator = QStringLiteral(" - ");
    const int head = text.indexOf(separator);
    // With no separator, or one at the very start, plain elision is used.
    if (head <= 0)
        return elided;
    // Some of the place shows after the state's words.
    if (elided.size() - 1 > head + separator.size())
        return elided;
    // Next, the state words alone with an ellipsis: "Retrying soon - Photos / Trips" becomes
    // "Retrying soon…" when the full text does not fit.
    const QString cut = text.left(head) + QChar(0x2026);
    if (fm.horizontalAdvance(cut) <= width)
        return cut;
    // Then the state words without the ellipsis; if even those do not fit, plain elision is used.
    if (fm.horizontalAdvance(text.left(head)) <= width)
        return text.left(head);
    return elided;
}

} // namespace

NetReqFileStyledItemDelegate::ShapedText NetReqFileStyledItemDelegate::shaped(const QString& text,
                                                                              const QFont& font,
                                                                              int elideWidth,
                                                                              bool caption) const
{
    // Fonts come from the few row styles: a font is named by its place in
    // the list of fonts seen (QFont::key() costs more than the lookup).
    int fontIndex = _shapedFonts.indexOf(font);
    if (fontIndex < 0) {
        // Keys hold font indexes, so reaching 64 fonts clears both caches together; otherwise a
        // reused index would find another font's texts.
        if (_shapedFonts.size() >= 64) {
            _shapedFonts.clear();
            _shapedTexts.clear();
        }
        fontIndex = _shapedFonts.size();
        _shapedFonts.append(font);
    }
    // Key is the font index, a separator, the elision width, then 'c' for caption elision or a
    // separator for plain, then the text. Font 0 with width -1 and plain "5 MB" gives "0",
    // separator, "-1", separator, "5 MB".
    QString key = QString::number(fontIndex);
    key += QLatin1Char('\x1f');
    key += QString::number(elideWidth);
    key += caption ? QLatin1Char('c') : QLatin1Char('\x1f');
    key += text;
    const auto it = _shapedTexts.constFind(key);
    if (it != _shapedTexts.constEnd())
        return *it;
    // Byte counts of running rows make new texts all the time: keep the
    // cache to what a few screens of rows need.
    if (_shapedTexts.size() >= 4096)
        _shapedTexts.clear();
    const QFontMetrics fm(font);
    ShapedText t;
    // A negative width means no elision.
    if (elideWidth < 0)
        t.shown = text;
    else
        t.shown =
            caption ? elidedCaption(fm, text, elideWidth) : fm.elidedText(text, Qt::ElideRight, elideWidth);
    t.width = fm.horizontalAdvance(t.shown);
    // Prepared once as a QStaticText with its font, so later draws reuse the glyph layout.
    t.glyphs.setText(t.shown);
    t.glyphs.setTextFormat(Qt::PlainText);
    t.glyphs.prepare(QTransform(), font);
    _shapedTexts.insert(key, t);
    return t;
}

void NetReqFileStyledItemDelegate::drawProgressBar(QPainter* painter, const QStyleOptionViewItem& option,
                                                   const QRect& bar, const NetReqFile& item,
                                                   const QColor& background) const
{
    // An empty or hidden bar draws nothing.
    if (bar.width() <= 0 || bar.height() <= 0)
        return;
    QStyleOptionProgressBar opt;
    opt.state = option.state;
    // A style may draw a shadow just outside the bar: the picture has a
    // pixel of margin all round.
    opt.rect = QRect(QPoint(1, 1), bar.size());
    // One step per pixel of the bar: a bar looks the same between two
    // steps, so its picture is made once per step and then copied.
    opt.minimum = 0;
    opt.maximum = bar.width();
    opt.progress = progressStep(item, bar.width());
    QStyle* widgetStyle = option.widget ? option.widget->style() : QApplication::style();
    if (background.alpha() != 255) {
        // The bar's edges blend into what lies beneath: drawn in place.
        opt.rect = bar;
        widgetStyle->drawControl(QStyle::CE_ProgressBar, &opt, painter, nullptr);
        return;
    }
    // The picture is made at the device's pixel ratio, so it stays sharp on high-density screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Style, background, size, state, step, palette and pixel ratio are all in the key, so any
    // change to one of them makes a new picture.
    const QString key = QStringLiteral("vk-queue-bar:%1:%2x%3:%4:%5:%6:%7:%8")
                            .arg(quintptr(widgetStyle))
                            .arg(background.rgba())
                            .arg(bar.width())
                            .arg(bar.height())
                            .arg(int(opt.state))
                            .arg(opt.progress)
                            .arg(opt.palette.cacheKey())
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // The bar plus one pixel on each side, scaled to device pixels.
        picture = QPixmap((bar.size() + QSize(2, 2)) * ratio);
        picture.setDevicePixelRatio(ratio);
        // On the row's own background, so that its edges blend as they
        // would when drawn in place.
        picture.fill(background);
        QPainter p(&picture);
        widgetStyle->drawControl(QStyle::CE_ProgressBar, &opt, &p, nullptr);
        p.end();
        QPixmapCache::insert(key, picture);
    }
    // Shifted back by the one-pixel margin, so the bar itself lands on its rect.
    painter->drawPixmap(bar.topLeft() - QPoint(1, 1), picture);
}

void NetReqFileStyledItemDelegate::recountItem(const QModelIndex& index, const QRect& rect)
{
    // Cleared first, so a row without a style leaves no fields and no cached id.
    _fieldRects.clear();
    _cachedFileLinkId = -1;
    NetReqFile copy;
    const NetReqFile& item = rowItem(index, copy);
    const NetReqFileDelegateStyle* style = styleItem(item, QStyle::State_Enabled);
    if (!style)
        return;
    Layout layout;
    // A hit-test layout, computed for the enabled state, whatever the row's real state.
    layoutRow(style, item, rect, false, &layout);
    _fieldRects = layout.fields;
    _cachedFileLinkId = item.fileLinkId();
    _cachedState = item.state();
    _cachedRect = rect;
}

const QHash<QString, QRect>& NetReqFileStyledItemDelegate::activeFields(const QModelIndex& index,
                                                                        const QRect& rect, bool force)
{
    NetReqFile copy;
    const NetReqFile& item = rowItem(index, copy);
    // The layout is recomputed when forced, when none is kept, or when the item, its state or the
    // row's rect has changed.
    if (force || _fieldRects.isEmpty() || item.fileLinkId() != _cachedFileLinkId ||
        item.state() != _cachedState || rect != _cachedRect)
        recountItem(index, rect);
    return _fieldRects;
}

QRect NetReqFileStyledItemDelegate::fieldRect(const QModelIndex& index, const QRect& rect,
                                              const QString& field)
{
    // An unknown or absent field gives an empty rect.
    return activeFields(index, rect).value(field);
}

QString NetReqFileStyledItemDelegate::fieldAtPos(const QModelIndex& index, const QRect& rect,
                                                 const QPoint& pos)
{
    const QHash<QString, QRect>& fields = activeFields(index, rect);
    // The first field in fieldNames order wins, so a point on both the overlay and the icon gives
    // "iconOverlay".
    for (const QString& name : fieldNames()) {
        const QRect r = fields.value(name);
        // Edges included.
        if (r.contains(pos))
            return name;
    }
    return QString();
}

void NetReqFileStyledItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    NetReqFile copy;
    const NetReqFile& item = rowItem(index, copy);
    const NetReqFileDelegateStyle* style = styleItem(item, option.state);
    if (!style)
        return;
    const bool enabled = option.state & QStyle::State_Enabled;
    const QRect rect = option.rect;

    painter->save();
    // Clipped so that nothing drawn for this row spills onto its neighbours.
    painter->setClipRect(rect);
    painter->fillRect(rect, Qt::transparent);

    QPalette palette = style->palette();
    // Disabled rows use the disabled group; enabled rows use active or inactive, depending on
    // whether the file exists.
    const QPalette::ColorGroup group =
        !enabled ? QPalette::Disabled : (item.fileExists() ? QPalette::Active : QPalette::Inactive);
    palette.setCurrentColorGroup(group);

    painter->setPen(Qt::NoPen);
    QColor background;
    if (option.state & QStyle::State_Selected) {
        background = palette.color(QPalette::Active, QPalette::Highlight);
        // A translucent selection colour makes drawProgressBar draw the bar in place instead of
        // from its cached picture.
        background.setAlpha(style->highlightAlpha());
    } else {
        background = palette.color(group, QPalette::Base);
    }
    painter->fillRect(rect, background);
    painter->setPen(style->separatorPen());
    // The separator runs along the row's bottom line.
    painter->drawLine(rect.left(), rect.bottom(), rect.right() + 1, rect.bottom());

    Layout layout;
    layoutRow(style, item, rect, true, &layout);
    const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
    const QRect iconRect = layout.fields.value(QStringLiteral("icon"));
    // Enabled rows draw the layout's pixmap; disabled rows ask the icon for its disabled look.
    if (!iconRect.isEmpty())
        painter->drawPixmap(iconRect.topLeft(), mode == QIcon::Normal
                                                    ? layout.icon
                                                    : item.fileIcon().pixmap(style->iconSize(), mode));
    const QRect overlayRect = layout.fields.value(QStringLiteral("iconOverlay"));
    if (!overlayRect.isEmpty())
        painter->drawPixmap(overlayRect.topLeft(), style->iconOverlay().pixmap(overlayRect.size(), mode));

    // Hover and pressed pictures only on the row under the mouse.
    const bool active = item.fileLinkId() == _cachedFileLinkId;
    painter->drawPixmap(layout.fields.value(QStringLiteral("button1")).topLeft(), removeButtonPixmap(active));
    const QRect b2 = layout.fields.value(QStringLiteral("button2"));
    // A null rect here means a failed external row, which has no action button.
    if (!b2.isNull())
        painter->drawPixmap(b2.topLeft(), actionButtonPixmap(item.state(), active));

    // Texts are drawn from their cached layouts, placed on the same baseline
    // as a plain drawText at (left, top + ascent + 1) would put them.
    const QRect sizeRect = layout.fields.value(QStringLiteral("fileSize"));
    painter->setFont(style->fileSizeFont());
    painter->setPen(style->fileSizeColor().isValid() ? style->fileSizeColor() : QColor(Qt::black));
    painter->drawStaticText(QPoint(sizeRect.left(), layout.top + 1),
                            shaped(layout.sizeText, style->fileSizeFont(), -1).glyphs);

    const QRect nameRect = layout.fields.value(QStringLiteral("fileName"));
    painter->setFont(style->font());
    painter->setPen(palette.color(group, QPalette::Text));
    painter->drawStaticText(QPoint(nameRect.left(), layout.top + 1), layout.name.glyphs);

    if (style->isProgressBarVisible())
        drawProgressBar(painter, option, layout.fields.value(QStringLiteral("progressBar")), item,
                        background);

    painter->setFont(style->filePathFont());
    painter->setPen(style->filePathColor().isValid() ? style->filePathColor() : QColor(Qt::black));
    // drawText centred the line in the field, which is one line high.
    painter->drawStaticText(layout.fields.value(QStringLiteral("path")).topLeft(),
                            shapedCaption(style, layout).glyphs);
    painter->restore();

    // Records what was drawn for this link id, for changedRegion to compare against; the record is
    // cleared once it holds 4096 rows.
    if (!item.isNull()) {
        if (_paintedRows.size() >= 4096)
            _paintedRows.clear();
        _paintedRows.insert(item.fileLinkId(), paintedRow(style, item, rect, layout));
    }
}

int NetReqFileStyledItemDelegate::captionWidth(const NetReqFileDelegateStyle* style,
                                               const Layout& layout) const
{
    // The caption ends where the size text and the bar end, the size
    // text's gap before the buttons away from them. The room the size text
    // keeps free on its left is the name's, on the line above: kept free
    // here too, it cut the end of captions that fit (a retry's time).
    return qMax(0, layout.buttonLeft - style->fileSizeHOffset().height() - layout.captionLeft);
}

NetReqFileStyledItemDelegate::ShapedText
NetReqFileStyledItemDelegate::shapedCaption(const NetReqFileDelegateStyle* style, const Layout& layout) const
{
    return shaped(layout.caption, style->filePathFont(), captionWidth(style, layout), true);
}

QString NetReqFileStyledItemDelegate::shownCaption(const QModelIndex& index, const QRect& rect,
                                                   QString* whole) const
{
    // Uses the same paint layout as paint, for the enabled state. whole may be null; when given,
    // it receives the unelided caption.
    NetReqFile copy;
    const NetReqFile& item = rowItem(index, copy);
    const NetReqFileDelegateStyle* style = styleItem(item, QStyle::State_Enabled);
    if (!style)
        return QString();
    Layout layout;
    layoutRow(style, item, rect, true, &layout);
    if (whole)
        *whole = layout.caption;
    return shapedCaption(style, layout).shown;
}

NetReqFileStyledItemDelegate::PaintedRow
NetReqFileStyledItemDelegate::paintedRow(const NetReqFileDelegateStyle* style, const NetReqFile& item,
                                         const QRect& rect, const Layout& layout) const
{
    // Holds what changedRegion compares. The bar is kept as a step, so a byte count that does not
    // move the fill by a pixel does not repaint the bar.
    PaintedRow row;
    row.rect = rect;
    row.style = style;
    row.state = item.state();
    row.sizeText = layout.sizeText;
    row.name = layout.name.shown;
    row.caption = shapedCaption(style, layout).shown;
    row.sizeRect = layout.fields.value(QStringLiteral("fileSize"));
    row.nameRect = layout.fields.value(QStringLiteral("fileName"));
    row.captionRect = layout.fields.value(QStringLiteral("path"));
    if (style->isProgressBarVisible()) {
        row.barRect = layout.fields.value(QStringLiteral("progressBar"));
        row.barStep = progressStep(item, row.barRect.width());
    }
    return row;
}

QRegion NetReqFileStyledItemDelegate::changedRegion(const QModelIndex& index, const QRect& rect,
                                                    QStyle::State state) const
{
    NetReqFile copy;
    const NetReqFile& item = rowItem(index, copy);
    const NetReqFileDelegateStyle* style = styleItem(item, state);
    const auto it = item.isNull() ? _paintedRows.constEnd() : _paintedRows.constFind(item.fileLinkId());
    // With no record, or with a changed rect, style or state, the whole row is repainted.
    if (!style || it == _paintedRows.constEnd() || it->rect != rect || it->style != style ||
        it->state != item.state())
        return QRegion(rect);
    Layout layout;
    layoutRow(style, item, rect, true, &layout);
    const PaintedRow now = paintedRow(style, item, rect, layout);
    // Glyphs may reach a little past their advance.
    const auto field = [](const QRect& before, const QRect& after) {
        return QRegion(before.adjusted(-2, 0, 2, 0)) + after.adjusted(-2, 0, 2, 0);
    };
    QRegion region;
    if (now.sizeText != it->sizeText || now.sizeRect != it->sizeRect)
        region += field(it->sizeRect, now.sizeRect);
    if (now.name != it->name || now.nameRect != it->nameRect)
        region += field(it->nameRect, now.nameRect);
    if (now.caption != it->caption || now.captionRect != it->captionRect)
        region += field(it->captionRect, now.captionRect);
    // The bar's rects grow by one pixel, matching the margin of its cached picture.
    if (now.barStep != it->barStep || now.barRect != it->barRect)
        region += QRegion(it->barRect.adjusted(-1, -1, 1, 1)) + now.barRect.adjusted(-1, -1, 1, 1);
    // Clipped to the row. An empty region means nothing visible changed, for example when the
    // texts are equal and the bar's step is the same.
    return region & rect;
}

// --- button pictures

QPixmap NetReqFileStyledItemDelegate::buttonPixmap(const QString& name, bool hovered, bool pressed,
                                                   bool enabled) const
{
    // Suffixes are added pressed first, then hover: "name.pressed.hover". A disabled button uses
    // only ".disabled".
    QString wanted = name;
    if (enabled) {
        if (pressed)
            wanted += QStringLiteral(".pressed");
        if (hovered)
            wanted += QStringLiteral(".hover");
    } else {
        wanted += QStringLiteral(".disabled");
    }
    const QString png = QStringLiteral(".png");
    QString tried = wanted;
    QPixmap pixmap;
    // Drops one suffix at a time until a picture loads: "name.pressed.hover.png", then
    // "name.pressed.png", then "name.png".
    for (;;) {
        pixmap = cachedPixmap(tried + png);
        if (!pixmap.isNull())
            break;
        const int dot = tried.lastIndexOf(QLatin1Char('.'));
        // Never cut into the folder part of the name.
        if (dot <= tried.lastIndexOf(QLatin1Char('/')))
            return QPixmap();
        tried.truncate(dot);
    }
    // Reaching the bare name for a disabled button means there was no ".disabled" picture. The
    // style's disabled look is generated and stored under the ".disabled" key.
    if (!enabled && tried == name) {
        // No ".disabled" picture: the style's disabled look, made once.
        QStyleOption opt;
        opt.palette = QApplication::palette();
        pixmap = QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &opt);
        QPixmapCache::insert(wanted + png, pixmap);
    }
    return pixmap;
}

QPixmap NetReqFileStyledItemDelegate::removeButtonPixmap(bool active) const
{
    // Hover and pressed pictures appear only on the active row, and only when that field is the
    // one under the mouse; this button is always enabled.
    return buttonPixmap(QStringLiteral(":/skin/downloader/request-close"),
                        active && _hoveredField == QLatin1String("button1"),
                        active && _pressedField == QLatin1String("button1"), true);
}

QPixmap NetReqFileStyledItemDelegate::actionButtonPixmap(NetReqFile::State state, bool active) const
{
    QString name;
    // Transmitting shows pause, finished shows reload, error shows the web button, and waiting
    // states show play; any other state has no action button.
    switch (state) {
    case NetReqFile::Transmiting:
        name = QStringLiteral(":/skin/downloader/request-pause");
        break;
    case NetReqFile::Transmited:
        name = QStringLiteral(":/skin/downloader/request-reload");
        break;
    case NetReqFile::Error:
        name = QStringLiteral(":/skin/downloader/request-openweb");
        break;
    case NetReqFile::Queued:
    case NetReqFile::Paused:
    case NetReqFile::Suspended:
        name = QStringLiteral(":/skin/downloader/request-play");
        break;
    default:
        return QPixmap();
    }
    // Whether the action button is enabled is the same for every row.
    return buttonPixmap(name, active && _hoveredField == QLatin1String("button2"),
                        active && _pressedField == QLatin1String("button2"), _actionButtonEnabled);
}
