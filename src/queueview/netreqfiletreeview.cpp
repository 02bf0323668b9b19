/*
 * Implements the queue list's view. It creates its delegate, source model and sort/filter proxy,
 * and passes item operations on to the source model, mapping source rows through the proxy
 * wherever a row must be found on screen. Mouse input is turned into field names by the delegate's
 * hit test. The hovered and pressed field are kept both here and in the delegate: the view uses
 * them to decide clicks and the delegate uses them to pick button pictures. Each change repaints
 * only the affected field rectangles. Tool tips come from a table keyed by field and state,
 * falling back to the None state.
 */
#include "netreqfiletreeview.h"

#include "netreqfilemodel.h"
#include "netreqfilestyleditemdelegate.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolTip>

NetReqFileTreeView::NetReqFileTreeView(QWidget* parent) : BFilterTreeView(parent)
{
    // The delegate and both models exist before init receives them, and the delegate is installed
    // before the first layout.
    _fileDelegate = new NetReqFileStyledItemDelegate(this);
    _fileModel = new NetReqFileModel(this);
    _proxyModel = new NetReqFileSortFilterProxyModel(this);
    setItemDelegate(_fileDelegate);
    init(_fileModel, _proxyModel);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Without mouse tracking, move events arrive only while a button is held, and hover pictures
    // and pointer shapes would never follow the pointer.
    setMouseTracking(true);
}

// --- items

void NetReqFileTreeView::append(const NetReqFile& item, NetReqFile::State state)
{
    // The model only takes lists, so the single item is wrapped in a one-element list.
    NetReqFileList list;
    list.append(item);
    _fileModel->append(list, state);
}

NetReqFileList NetReqFileTreeView::remove(const NetReqFileList& list)
{
    return _fileModel->remove(list);
}

bool NetReqFileTreeView::remove(const NetReqFile& item)
{
    return _fileModel->remove(item);
}

bool NetReqFileTreeView::update(const NetReqFile& item)
{
    return _fileModel->updateFile(item);
}

bool NetReqFileTreeView::updateFileState(const NetReqFile& item, NetReqFile::State state)
{
    return _fileModel->updateFileState(item, state);
}

bool NetReqFileTreeView::updateFileId(const NetReqFile& item, qint64 fileLinkId)
{
    return _fileModel->updateFileId(item, fileLinkId);
}

NetReqFile NetReqFileTreeView::fileWithId(qint64 fileLinkId) const
{
    // A negative row means no item has that id, and a null NetReqFile is returned then.
    const int row = _fileModel->indexOf(fileLinkId);
    return row < 0 ? NetReqFile() : _fileModel->file(row);
}

NetReqFile NetReqFileTreeView::file(const NetFile* netFile) const
{
    const int row = _fileModel->indexOf(netFile);
    return row < 0 ? NetReqFile() : _fileModel->file(row);
}

void NetReqFileTreeView::scrollToFile(const NetReqFile& item)
{
    const int row = _fileModel->indexOf(item);
    if (row < 0)
        return;
    // The source row is mapped through the proxy; a row hidden by the current filter maps to an
    // invalid index and nothing scrolls.
    const QModelIndex shown = _proxyModel->mapFromSource(_fileModel->index(row, 0));
    if (shown.isValid())
        scrollTo(shown);
}

int NetReqFileTreeView::fileCount() const
{
    // Counts every item in the model, including those the current tab or filter hides.
    return _fileModel->rowCount();
}

int NetReqFileTreeView::visibleFileCount() const
{
    // Counts only the rows the proxy lets through, that is the rows the current tab shows.
    return _proxyModel->rowCount();
}

void NetReqFileTreeView::defineFilterSet(int tab, const QList<NetReqFile::State>& states)
{
    _proxyModel->defineFilterSet(tab, states);
}

NetReqFileList NetReqFileTreeView::selectedFiles() const
{
    NetReqFileList list;
    for (const QModelIndex& i : selectedIndexes())
        list.append(i.data(NetReqFileModel::ItemRole).value<NetReqFile>());
    return list;
}

void NetReqFileTreeView::setFilterSet(int tab)
{
    _proxyModel->setFilterSet(tab);
}

void NetReqFileTreeView::preloadStyles()
{
    _fileDelegate->buildStyleItems();
}

void NetReqFileTreeView::reloadStyles()
{
    // Resetting the view makes every row lay out and paint anew with the styles the skin now
    // gives.
    reset();
}

// --- fields

void NetReqFileTreeView::setFieldToolTipText(const QString& field, NetReqFile::State state,
                                             const QString& text)
{
    // One text per field and state; setting the same pair again replaces the earlier text.
    _fieldToolTips.insert(qMakePair(field, state), text);
}

QString NetReqFileTreeView::fieldToolTipText(const QString& field, const NetReqFile& item) const
{
    return fieldToolTipText(field, item.state());
}

QString NetReqFileTreeView::fieldToolTipText(const QString& field, NetReqFile::State state) const
{
    // A pair that was never set yields a null string, which callers test with isNull to fall back
    // to another text.
    return _fieldToolTips.value(qMakePair(field, state));
}

// The index out-parameter is written even when no row lies under the point, so callers can tell
// "no row" from "row but no field".
QString NetReqFileTreeView::fieldAt(const QPoint& pos, QModelIndex* index)
{
    const QModelIndex i = indexAt(pos);
    if (index)
        *index = i;
    if (!i.isValid())
        return QString();
    return _fileDelegate->fieldAtPos(i, visualRect(i), pos);
}

void NetReqFileTreeView::repaintField(const QModelIndex& index, const QString& field)
{
    if (!index.isValid() || field.isEmpty())
        return;
    // An empty rectangle means the field is not part of this row's layout, and nothing is
    // repainted then.
    const QRect r = _fileDelegate->fieldRect(index, visualRect(index), field);
    if (!r.isEmpty())
        viewport()->update(r);
}

// Repaints the hovered field of the hovered item. The row is looked up again by item rather than
// kept as an index, because sorting or filtering may have moved it since. An empty rowRect means
// the row's current visual rectangle is used. Callers call it before and after changing
// _hoveredField, so both the old and the new field are redrawn.
void NetReqFileTreeView::fieldHover(const QRect& rowRect)
{
    if (_hoveredField.isEmpty())
        return;
    const int row = _fileModel->indexOf(_hoveredFile);
    if (row < 0)
        return;
    const QModelIndex shown = _proxyModel->mapFromSource(_fileModel->index(row, 0));
    if (!shown.isValid())
        return;
    const QRect rect = rowRect.isEmpty() ? visualRect(shown) : rowRect;
    const QRect r = _fileDelegate->fieldRect(shown, rect, _hoveredField);
    if (!r.isEmpty())
        viewport()->update(r);
}

void NetReqFileTreeView::setViewportCursor(Qt::CursorShape shape)
{
    // Setting the cursor only when its shape differs avoids resetting it on every mouse move.
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

// --- mouse and keys

void NetReqFileTreeView::mousePressEvent(QMouseEvent* event)
{
    // Only a plain left press arms a field; with modifiers the press only reaches the base class
    // for selection.
    if (event->modifiers() == Qt::NoModifier && event->button() == Qt::LeftButton) {
        QModelIndex index;
        const QString field = fieldAt(event->pos(), &index);
        if (index.isValid()) {
            _pressedField = field;
            _fileDelegate->setPressedField(field);
            repaintField(index, field);
        }
    }
    BFilterTreeView::mousePressEvent(event);
}

void NetReqFileTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QModelIndex index;
        const QString field = fieldAt(event->pos(), &index);
        if (index.isValid()) {
            // The pressed field is copied before it is cleared, so its picture is repainted in its
            // released look.
            const QString pressed = _pressedField;
            _pressedField.clear();
            _fileDelegate->setPressedField(QString());
            repaintField(index, pressed);
            // A click counts only when release and press land on the same non-null field. For
            // example, pressing "button1" and releasing over "path" emits nothing.
            if (!field.isNull() && field == pressed) {
                const QString button = field == QLatin1String("button1")   ? QStringLiteral("first")
                                       : field == QLatin1String("button2") ? QStringLiteral("second")
                                                                           : QString();
                // While the action button is disabled, a click on "button2" emits none of the
                // three signals. Fields other than the buttons still send sendButton, with a null
                // button name.
                if (!(field == QLatin1String("button2") && !_fileDelegate->_actionButtonEnabled)) {
                    emit sendButton(button, index);
                    emit mouseClicked(index, field);
                    emit sendField(field, index);
                }
            }
        }
    }
    BFilterTreeView::mouseReleaseEvent(event);
}

void NetReqFileTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QModelIndex index;
        const QString field = fieldAt(event->pos(), &index);
        // A double click is reported for any row, with a null field when it falls outside every
        // field.
        if (index.isValid())
            emit mouseDoubleClicked(index, field);
    }
    BFilterTreeView::mouseDoubleClickEvent(event);
}

void NetReqFileTreeView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    const NetReqFile item = _fileModel->file(index);
    // When the row under the pointer changes, including to or from no row, the old row's hovered
    // field is repainted first, while _hoveredField still names it.
    if (!(item == _hoveredFile) || item.isNull() != _hoveredFile.isNull()) {
        if (!_hoveredFile.isNull())
            fieldHover(QRect());
        _hoveredField.clear();
        _hoveredFile = item;
    }
    if (index.isValid()) {
        const QRect rowRect = visualRect(index);
        const QString field = _fileDelegate->fieldAtPos(index, rowRect, event->pos());

        // Fields listed as clickable always get the pointing hand. Buttons get it only where the
        // row's style allows, and a disabled "button2" gets the forbidden cursor instead.
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (!field.isNull() && _clickableFields.contains(field)) {
            shape = Qt::PointingHandCursor;
        } else if (field.startsWith(QLatin1String("button"))) {
            const NetReqFileDelegateStyle* style = _fileDelegate->styleItem(item, QStyle::State_Enabled);
            if (style && style->pointingHandCursorOnButtons())
                shape = field == QLatin1String("button2") && !_fileDelegate->_actionButtonEnabled
                            ? Qt::ForbiddenCursor
                            : Qt::PointingHandCursor;
        }
        setViewportCursor(shape);

        // Moving off the pressed field cancels the press, so coming back and releasing there no
        // longer counts as a click.
        if (field != _pressedField) {
            repaintField(index, _pressedField);
            _pressedField.clear();
            _fileDelegate->setPressedField(QString());
        }
        // The old field is repainted, the hover is switched, and the new field is repainted, all
        // within the same row rectangle.
        if (field != _hoveredField) {
            fieldHover(rowRect);
            _hoveredField = field;
            _fileDelegate->setHoveredField(field);
            fieldHover(rowRect);
        }
    } else {
        // Over empty space no field is hovered and the pointer returns to the arrow.
        _hoveredField.clear();
        _fileDelegate->setHoveredField(QString());
        setViewportCursor(Qt::ArrowCursor);
    }
    BFilterTreeView::mouseMoveEvent(event);
}

void NetReqFileTreeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        // Delete removes nothing itself; it only asks for the selected items to be removed and
        // keeps the key from the base handling.
        emit removeRequest(selectedFiles());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void NetReqFileTreeView::leaveEvent(QEvent* event)
{
    // fieldHover runs while _hoveredField and _hoveredFile still name the old field, so its
    // rectangle is repainted without the hover picture before both are cleared.
    _fileDelegate->setHoveredField(QString());
    fieldHover(QRect());
    _hoveredField.clear();
    _hoveredFile = NetReqFile();
    QWidget::leaveEvent(event);
}

void NetReqFileTreeView::resizeEvent(QResizeEvent* event)
{
    // The single column is refitted to its contents on every resize, before the base class lays
    // out the viewport.
    resizeColumnToContents(0);
    BFilterTreeView::resizeEvent(event);
}

void NetReqFileTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QVector<int>& roles)
{
    // Running transfers store their items many times a second, and mostly
    // only the byte count moved: then only the fields it changes are
    // repainted, not the whole row. Anything more (state, style, height)
    // takes the view's own way.
    if (topLeft == bottomRight && topLeft.column() == 0 && isVisible() && !QAccessible::isActive()) {
        const QRect rect = visualRect(topLeft);
        // The option is given the disabled state the row would be painted with, so changedRegion
        // compares against the style really in use.
        QStyleOptionViewItem option = viewOptions();
        if (!isEnabled() || !(topLeft.flags() & Qt::ItemIsEnabled))
            option.state &= ~QStyle::State_Enabled;
        const QRegion changed = _fileDelegate->changedRegion(topLeft, rect, option.state);
        // A region equal to the whole row means more than the byte fields changed, so the base
        // path runs. An empty region means nothing visible moved, and nothing is repainted.
        if (changed != QRegion(rect)) {
            if (!changed.isEmpty())
                viewport()->update(changed);
            return;
        }
    }
    // Multi-cell changes, hidden views and active accessibility also go this way, so the base
    // implementation's accessibility updates still go out.
    BFilterTreeView::dataChanged(topLeft, bottomRight, roles);
}

bool NetReqFileTreeView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return BFilterTreeView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    QModelIndex index;
    const QString field = fieldAt(help->pos(), &index);
    if (!index.isValid())
        return BFilterTreeView::viewportEvent(event);
    const NetReqFile item = index.data(NetReqFileModel::ItemRole).value<NetReqFile>();
    // Tool tip lookup order: the text for the item's state, then the None-state default, then, for
    // "path" only, the whole caption when the shown one was shortened.
    QString text = fieldToolTipText(field, item.state());
    if (text.isNull())
        text = fieldToolTipText(field, NetReqFile::None);
    if (text.isNull() && field == QLatin1String("path")) {
        // A shortened caption has the rest in its tool tip.
        QString whole;
        if (_fileDelegate->shownCaption(index, visualRect(index), &whole) != whole)
            text = Qt::convertFromPlainText(whole, Qt::WhiteSpaceNoWrap);
    }
    if (text.isNull())
        return BFilterTreeView::viewportEvent(event);
    // The "%T" text stands for a thumbnail: the last of the available thumbnails is shown as an
    // image, and with none there is no tool tip.
    if (text == QLatin1String("%T")) {
        const QStringList thumbs = item.getAvailableThumbs(QSize(1000, 800), QSize(250, 200));
        if (thumbs.isEmpty())
            return BFilterTreeView::viewportEvent(event);
        text = QStringLiteral("<img src =\"") + thumbs.last().toHtmlEscaped() + QStringLiteral("\">");
    }
    // Passing the field rectangle makes Qt hide the tool tip once the pointer leaves that field;
    // returning true keeps the base class from showing its own.
    QToolTip::showText(help->globalPos(), text, viewport(),
                       _fileDelegate->fieldRect(index, visualRect(index), field));
    return true;
}
