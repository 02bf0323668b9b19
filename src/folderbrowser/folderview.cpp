#include "folderview.h"

#include "appinfo.h"
#include "bdebug.h"
#include "bdisplaysortfilterproxymodel.h"
#include "bmessagebox.h"
#include "foldermodel.h"
#include "folderoptions.h"
#include "folderbrowser.h"
#include "itools.h"
#include "kivfolder.h"
#include "netprotokiv.h"
#include "settings.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

namespace {

// The status pictures a row may show, by the name the order list uses.
struct FolderData
{
    const char* name;
    bool (KivFolder::*visible)() const;
    const char* picture;
};

const FolderData kFolderData[] = {
    {"password", &KivFolder::isPasswordIconVisible, "folders/icon-password"},
    {"adult", &KivFolder::isAdultOnlydIconVisible, "folders/icon-adultonly"},
};

// Skin pictures are asked for on every painted row: keep the loaded ones.
QPixmap skinPicture(const QString& name)
{
    return load_pixmap(name, QString(), false);
}

} // namespace

// --- delegate ----------------------------------------------------------------------

FolderViewItemDelegate::FolderViewItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), _view(qobject_cast<QTreeView*>(parent))
{
}

void FolderViewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = _view ? static_cast<QWidget*>(_view) : opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    painter->setClipRect(opt.rect);
    if (_editor && _editedIndex.isValid() && _editedIndex == index) {
        painter->restore();
        return;
    }
    auto* view = qobject_cast<const FolderView*>(_view);
    const KivFolder* folder = view ? view->kivFolder(index) : nullptr;
    if (folder && view) {
        const QSize content = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
        const int x = opt.rect.left() + content.width() + view->iconOffset();
        int advance = 0;
        for (const QString& name : view->iconOrderList()) {
            for (const FolderData& d : kFolderData) {
                if (name != QLatin1String(d.name) || !(folder->*d.visible)())
                    continue;
                const QPixmap pixmap = skinPicture(QLatin1String(d.picture));
                if (pixmap.isNull())
                    continue;
                const int h = qMin(pixmap.height(), opt.rect.height());
                painter->drawPixmap(
                    QRect(x + advance, opt.rect.top() + (opt.rect.height() - h) / 2, pixmap.width(), h),
                    pixmap);
                advance += pixmap.width() + view->iconSpacing();
                break;
            }
        }
    }
    if (_quickOptionsEnabled && (opt.state & QStyle::State_MouseOver)) {
        const QPixmap options = skinPicture(QStringLiteral("folders/folder.options"));
        if (!options.isNull()) {
            const QRect deco = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
            painter->drawPixmap(deco.topLeft(), options);
        }
    }
    painter->restore();
}

QWidget* FolderViewItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    _editor = editor;
    _editedIndex = index;
    if (editor)
        connect(editor, &QObject::destroyed, this, &FolderViewItemDelegate::editorDestroyed);
    return editor;
}

void FolderViewItemDelegate::editorDestroyed(QObject* object)
{
    if (object != _editor.data() && _editor)
        return;
    bDebug(15) << "FolderViewItemDelegate::editorDestroyed"
               << "Destroyed editor";
    _editor = nullptr;
    _editedIndex = QPersistentModelIndex();
}

QRect FolderViewItemDelegate::folderDecorationRect(const QModelIndex& index, const QRect& itemRect,
                                                   const QStyleOptionViewItem& viewOption) const
{
    if (!index.isValid() || (_editor && _editedIndex == index))
        return QRect();
    QStyleOptionViewItem opt = viewOption;
    opt.rect = itemRect;
    initStyleOption(&opt, index);
    const QWidget* widget = _view ? static_cast<QWidget*>(_view) : opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
}

bool FolderViewItemDelegate::closeCurrentEditor()
{
    QWidget* editor = _editor;
    if (!editor)
        return true;
    if (refuseName(editor))
        return false;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

bool FolderViewItemDelegate::refuseName(QWidget* editor)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || _refusing || !KivFolder::isForbiddenName(line->text()))
        return false;
    // The model would refuse the name and the edit would end with the old
    // one back: the typed name stays for the user to mend instead.
    _refusing = true;
    QPointer<QLineEdit> keep(line);
    BMessageBox::warning(editor->window(), tr("Folder name"),
                         Qt::convertFromPlainText(KivFolder::forbiddenNameText()), QMessageBox::Ok,
                         QMessageBox::Ok);
    _refusing = false;
    if (keep)
        keep->setFocus(Qt::OtherFocusReason);
    return true;
}

bool FolderViewItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(object);
    if (!editor || editor != _editor)
        return QStyledItemDelegate::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool commits =
            key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
        if (commits && refuseName(editor))
            return true;
        break;
    }
    case QEvent::FocusOut: {
        // The editor stays open with a name it would refuse. Its message
        // takes the focus itself, and another window or a popup is no
        // reason to speak up; a click elsewhere in the window is told so,
        // from the event loop, once the focus has settled there (the editor
        // may be going with its window by then).
        if (_refusing)
            return false;
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line || !KivFolder::isForbiddenName(line->text()))
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QTimer::singleShot(0, line, [this, line] {
                if (line == _editor && line->isVisible() && !line->hasFocus() && line->isActiveWindow())
                    refuseName(line);
            });
        return false;
    }
    default:
        break;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// --- view --------------------------------------------------------------------------

FolderView::FolderView(QWidget* parent) : BFilterTreeView(parent)
{
    _delegate = new FolderViewItemDelegate(this);
    setIconOrderList({QStringLiteral("password"), QStringLiteral("adult")});
    setDragDropOverwriteMode(true);
    setItemDelegate(_delegate);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    if (Settings::folderwindowAutoShowSublevel.get())
        connect(this, &QTreeView::expanded, this, &FolderView::showSublevel);
    connect(this, &BFilterTreeView::filterAboutToChange, this, [this] { _filtering = true; });
    connect(this, &BFilterTreeView::filterChanged, this, &FolderView::filterApplied);
    viewport()->setAttribute(Qt::WA_Hover, true);
}

FolderView::~FolderView()
{
    // The popup is a child window: it must not apply its changes into a view
    // that is half gone.
    if (_quickOptions) {
        _quickOptions->disconnect(this);
        delete _quickOptions.data();
    }
    detachProto();
}

int FolderView::checkEventsInterval()
{
    const int seconds = Settings::protoKivCheckEventsFoldersPeriod.get();
    return seconds > 0 ? seconds * 1000 : 1000;
}

NetProtoKiv* FolderView::proto() const
{
    return _proto;
}

void FolderView::attachProto(NetProtoKiv* proto)
{
    if (proto == _proto)
        return;
    detachProto();
    _proto = proto;
    if (!proto)
        return;
    connect(proto, &NetProtoKiv::folderRemoved, this, &FolderView::folderRemoved);
    proto->refreshFolders();
    _registeredInterval = checkEventsInterval();
    proto->registerCheckEventsInterval(_registeredInterval);
}

void FolderView::detachProto()
{
    if (!_proto)
        return;
    disconnect(_proto, nullptr, this, nullptr);
    if (_registeredInterval)
        _proto->unregisterCheckEventsInterval(_registeredInterval);
    _registeredInterval = 0;
    _proto = nullptr;
}

void FolderView::setModel(FolderModel* model)
{
    if (model == _model)
        return;
    if (_filter)
        clearFilter();
    if (_model)
        disconnect(_model, nullptr, this, nullptr);
    _model = model;
    attachProto(model ? model->proto() : nullptr);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &FolderView::modelDataAboutToBeChanged);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &FolderView::modelDataAboutToBeChanged);
    connect(model, &FolderModel::folderEdited, this,
            static_cast<void (FolderView::*)(const QModelIndex&)>(&FolderView::ensureVisible));
    // The model keeps its rows in order: the view shows it as it is, and a
    // proxy comes between them only while a filter is typed.
    showRows(model);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FolderView::modelDataChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &FolderView::modelDataChanged);
    expand(model->index(0, 0));
    if (_pointedFolderId != -1)
        setPointedFolder(_pointedFolderId, true);
}

void FolderView::setFolderQuickOptionsEnabled(bool on)
{
    _delegate->setQuickOptionsEnabled(on);
}

QAbstractItemView::EditTriggers FolderView::parseEditTriggers(const QString& text)
{
    QAbstractItemView::EditTriggers triggers = QAbstractItemView::NoEditTriggers;
    if (text.contains(QLatin1String("EditKeyPressed")))
        triggers |= QAbstractItemView::EditKeyPressed;
    if (text.contains(QLatin1String("DoubleClicked")))
        triggers |= QAbstractItemView::DoubleClicked;
    if (text.contains(QLatin1String("SelectedClicked")))
        triggers |= QAbstractItemView::SelectedClicked;
    return triggers;
}

QAbstractItemView::EditTriggers FolderView::defaultEditTriggers() const
{
    return parseEditTriggers(Settings::folderWindowEditTriggers.get());
}

void FolderView::setIconOrderList(const QStringList& list)
{
    if (list.size() == 1 && list.first().contains(QLatin1Char(' ')))
        _iconOrderList = list.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    else
        _iconOrderList = list;
}

KivFolder* FolderView::kivFolder(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.data(FolderModel::FolderPointerRole);
    if (v.userType() != QMetaType::VoidStar)
        return nullptr;
    return static_cast<KivFolder*>(v.value<void*>());
}

bool FolderView::hasChildren(const QModelIndex& proxyIndex) const
{
    return model() && model()->rowCount(proxyIndex) > 0;
}

QModelIndex FolderView::proxyIndex(int folderId) const
{
    return _model ? toView(_model->index(folderId)) : QModelIndex();
}

QModelIndex FolderView::toView(const QModelIndex& modelIndex) const
{
    return _filter ? _filter->mapFromSource(modelIndex) : modelIndex;
}

QModelIndex FolderView::toModel(const QModelIndex& viewIndex) const
{
    return _filter ? _filter->mapToSource(viewIndex) : viewIndex;
}

bool FolderView::closeCurrentEditor()
{
    return _delegate->closeCurrentEditor();
}

bool FolderView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // The base view would open a second editor, and the first one would
    // commit as it loses the focus: a name it refuses keeps it open.
    const bool opens = trigger == AllEditTriggers || (editTriggers() & trigger);
    if (opens && index.isValid() && _delegate->editor() && _delegate->editedIndex() != index &&
        !closeCurrentEditor())
        return false;
    return BFilterTreeView::edit(index, trigger, event);
}

// --- entering and showing ----------------------------------------------------------

void FolderView::enterIndex(const QModelIndex& proxyIndex, bool select)
{
    if (!proxyIndex.isValid())
        return;
    QModelIndexList chain;
    for (QModelIndex i = proxyIndex; i.isValid(); i = i.parent())
        chain.prepend(i);
    for (const QModelIndex& i : chain)
        expand(i);
    if (select)
        setCurrentIndex(proxyIndex);
    scrollTo(proxyIndex, QAbstractItemView::EnsureVisible);
}

void FolderView::showIndex(const QModelIndex& proxyIndex)
{
    enterIndex(proxyIndex, false);
}

void FolderView::enterModelIndex(const QModelIndex& modelIndex)
{
    if (_model)
        enterIndex(toView(modelIndex), true);
}

void FolderView::showModelIndex(const QModelIndex& modelIndex)
{
    if (_model)
        enterIndex(toView(modelIndex), false);
}

void FolderView::ensureVisible(const QModelIndex& modelIndex, bool expandIt)
{
    if (!_model)
        return;
    bDebug(9) << "FolderView::ensureVisible()" << modelIndex << (expandIt ? "true" : "false");
    const QModelIndex i = toView(modelIndex);
    if (!i.isValid())
        return;
    setCurrentIndex(i);
    setExpanded(i, expandIt);
    scrollTo(i, QAbstractItemView::EnsureVisible);
}

void FolderView::ensureVisible(const QModelIndex& modelIndex)
{
    ensureVisible(modelIndex, false);
}

void FolderView::showSublevel(const QModelIndex& proxyIndex)
{
    // Once the expanding is over, for the folder opened last: expanding a
    // whole tree opens thousands of folders in one go, and scrolling for
    // each of them would cost more than the expanding itself.
    // Only the folder's id is noted: a persistent index made and dropped for
    // every folder would cost as much as the expanding.
    if (_restoring || !_model)
        return; // folders opened again as they were: the view stays where it was
    _sublevelId = _model->kivFolderId(toModel(proxyIndex));
    if (!_sublevelQueued) {
        _sublevelQueued = true;
        QTimer::singleShot(0, this, &FolderView::scrollToSublevel);
    }
}

void FolderView::scrollToSublevel()
{
    _sublevelQueued = false;
    const QModelIndex index = this->proxyIndex(_sublevelId);
    const int rows = index.isValid() && model() ? model()->rowCount(index) : 0;
    if (rows <= 0 || !isExpanded(index))
        return;
    scrollTo(model()->index(rows - 1, 0, index), QAbstractItemView::EnsureVisible);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void FolderView::filterApplied()
{
    // The filter text is matched literally and only narrows what is shown:
    // the folder the user made current stays the current one. While the
    // filter hides it nothing is current (the view would otherwise pass
    // the choice on to a neighbour); once it shows again, it is current
    // again. A text that no folder name holds (a "*" say) hides every row,
    // the account's root with the rest: the root opens again as another
    // text brings rows back (taking the filter back shows the tree as it
    // was before it).
    if (_model && model()) {
        const QModelIndex root = model()->index(0, 0);
        if (root.isValid() && !isExpanded(root))
            expand(root);
        const QModelIndex chosen = proxyIndex(_currentFolderId);
        if (chosen.isValid() && currentIndex() != chosen)
            enterIndex(chosen, true);
        else if (!chosen.isValid() && _currentFolderId != -1 && currentIndex().isValid() && selectionModel())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    _filtering = false;
}

// --- filtering --------------------------------------------------------------------

bool FolderView::canFilter() const
{
    return _model != nullptr;
}

void FolderView::applyFilter(const QString& filter)
{
    if (!_model)
        return;
    if (filter.isEmpty()) {
        if (_filter)
            leaveFilter();
    } else if (_filter) {
        _filter->setFilterFixedString(filter);
    } else {
        enterFilter(filter);
    }
}

void FolderView::showRows(QAbstractItemModel* rows)
{
    // The windows are connected to the view's selection model: it stays
    // the same object whichever model the view shows. The column keeps how
    // it sizes itself.
    QItemSelectionModel* kept = selectionModel();
    const bool sized = header()->count() > 0;
    const QHeaderView::ResizeMode mode = sized ? header()->sectionResizeMode(0) : QHeaderView::Interactive;
    QTreeView::setModel(rows);
    QItemSelectionModel* made = selectionModel();
    if (kept && made != kept) {
        kept->setModel(rows);
        setSelectionModel(kept);
        delete made;
    }
    if (sized && header()->count() > 0)
        header()->setSectionResizeMode(0, mode);
}

QList<QPersistentModelIndex> FolderView::expandedFolders() const
{
    QList<QPersistentModelIndex> expanded;
    QModelIndexList pending{_model->index(0, 0)};
    while (!pending.isEmpty()) {
        const QModelIndex folder = pending.takeLast();
        const int rows = _model->rowCount(folder);
        if (rows == 0)
            continue;
        if (isExpanded(folder))
            expanded.append(folder);
        for (int row = 0; row < rows; ++row)
            pending.append(_model->index(row, 0, folder));
    }
    return expanded;
}

void FolderView::selectRows(const QList<QPersistentModelIndex>& rows)
{
    QItemSelection selection;
    for (const QPersistentModelIndex& row : rows) {
        const QModelIndex shown = toView(row);
        if (shown.isValid())
            selection.select(shown, shown);
    }
    if (!selection.isEmpty() && selectionModel())
        selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void FolderView::enterFilter(const QString& filter)
{
    // How the tree looks, to be shown again when the filter goes. The
    // indexes are the model's: they follow its changes meanwhile.
    _unfiltered.expanded = expandedFolders();
    _unfiltered.selected.clear();
    if (selectionModel())
        for (const QModelIndex& row : selectionModel()->selectedRows())
            _unfiltered.selected.append(row);
    _unfiltered.currentFolderId = _currentFolderId;
    _unfiltered.scroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());

    // The model is in order already: the proxy only filters.
    _filter = new BDisplaySortFilterProxyModel(this);
    _filter->setFilterFixedString(filter);
    _filter->setSourceModel(_model);
    showRows(_filter);
    // Made current here without touching the selection (the base view's
    // way would leave only the current row selected).
    const QModelIndex current = proxyIndex(_currentFolderId);
    if (current.isValid())
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selectRows(_unfiltered.selected);
}

void FolderView::leaveFilter()
{
    // A folder chosen while filtering keeps the selection made then;
    // otherwise the selection from before the filter comes back.
    QList<QPersistentModelIndex> selected = _unfiltered.selected;
    if (_currentFolderId != _unfiltered.currentFolderId && selectionModel()) {
        selected.clear();
        for (const QModelIndex& row : selectionModel()->selectedRows())
            selected.append(toModel(row));
    }
    BDisplaySortFilterProxyModel* filter = _filter;
    _filter = nullptr;
    showRows(_model);
    delete filter;

    _restoring = true;
    for (const QPersistentModelIndex& folder : qAsConst(_unfiltered.expanded))
        if (folder.isValid())
            expand(folder);
    const QModelIndex current = _model->index(_currentFolderId);
    if (current.isValid()) {
        for (QModelIndex up = current.parent(); up.isValid(); up = up.parent())
            expand(up);
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
    _restoring = false;
    selectRows(selected);
    // Laid out now, so that the scroll bars take their old values.
    executeDelayedItemsLayout();
    horizontalScrollBar()->setValue(_unfiltered.scroll.x());
    verticalScrollBar()->setValue(_unfiltered.scroll.y());
    _unfiltered = Unfiltered();
}

// --- pointed folder and resets -----------------------------------------------------

void FolderView::setPointedFolder(int folderId)
{
    setPointedFolder(folderId, false);
}

void FolderView::setPointedFolder(int folderId, bool force)
{
    if (!force && folderId == _pointedFolderId)
        return;
    _pointedFolderId = folderId;
    if (folderId == -1 || !_model)
        return;
    setPointedFolder(_model->index(folderId));
}

void FolderView::setPointedFolder(const QModelIndex& modelIndex)
{
    if (modelIndex.isValid() && !currentIndex().isValid())
        enterModelIndex(modelIndex);
}

void FolderView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    Q_UNUSED(previous)
    // Only the id is recorded: the base view's handling would scroll and
    // announce for accessibility on every reset of the model. Rows that a
    // new filter hides take the current index along; that is no choice of
    // the user's.
    if (!_filtering)
        _currentFolderId = current.isValid() ? current.data(FolderModel::FolderIdRole).toInt() : -1;
    viewport()->update();
}

void FolderView::modelDataAboutToBeChanged() {}

void FolderView::modelDataChanged()
{
    if (_currentFolderId != -1 && !currentIndex().isValid() && _model)
        enterModelIndex(_model->index(_currentFolderId));
    setPointedFolder(_pointedFolderId, true);
}

// --- operations --------------------------------------------------------------------

int FolderView::newFolder(const QString& suggestedName)
{
    if (!currentIndex().isValid())
        return -1;
    return newFolder(currentIndex(), suggestedName);
}

int FolderView::newFolder()
{
    return newFolder(QString());
}

int FolderView::newFolder(const QModelIndex& parent)
{
    return newFolder(parent, QString());
}

int FolderView::newFolder(const QModelIndex& parent, const QString& suggestedName)
{
    if (!closeCurrentEditor() || !_model || !parent.isValid())
        return -1;
    const int id = _model->newDefaultPseudoFolder(toModel(parent), suggestedName, -1);
    if (id != -1)
        editNewFolder(id);
    return id;
}

void FolderView::editNewFolder(int id)
{
    const QModelIndex m = _model->index(id);
    if (!m.isValid())
        return;
    ensureVisible(m, true);
    edit(toView(m));
}

bool FolderView::removeFolder(const QModelIndex& index)
{
    if (!_model || !index.isValid())
        return false;
    return _model->removeFolder(toModel(index));
}

bool FolderView::removeFolder()
{
    if (!_model)
        return false;
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    QModelIndex first;
    bool removed = false;
    if (selected.isEmpty()) {
        first = currentIndex();
        if (!first.isValid())
            return false;
    } else {
        first = selected.first();
    }
    const QPersistentModelIndex parent = first.parent();
    const int row = first.row();
    if (selected.isEmpty()) {
        removed = removeFolder(first);
    } else {
        QModelIndexList source;
        for (const QModelIndex& i : selected)
            source << toModel(i);
        removed = _model->removeFolders(source);
    }
    if (removed && parent.isValid()) {
        const QModelIndex next = model()->index(row, 0, parent);
        setCurrentIndex(next.isValid() ? next : QModelIndex(parent));
    }
    return removed;
}

bool FolderView::goToFolderAtWeb()
{
    if (!selectionModel())
        return true;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (_proto)
            if (const KivFolder* folder = kivFolder(i))
                _proto->openDrommelFolder(folder->path());
    return true;
}

void FolderView::openFolderOptions()
{
    openFolderOptions(_currentFolderId);
}

void FolderView::openFolderOptions(int folderId)
{
    if (!_proto || folderId == -1)
        return;
    const KivFolder* folder = _proto->rootFolder()->folder(folderId);
    if (!folder)
        return;
    // In front of the window that shows the tree, not somewhere behind it.
    FolderOptions dialog(window());
    dialog.setFolder(folder);
    if (dialog.exec() == QDialog::Accepted)
        setFolderOptions(dialog.info());
}

void FolderView::setFolderOptions(const KivFolderModifyInfo& info)
{
    if (_model && _model->index(info.id).isValid())
        _model->setData(info.id, info);
}

void FolderView::folderRemoved(int folderId)
{
    if (_quickOptions && _quickOptions->folderId() == folderId)
        _quickOptions->discard();
}

// --- mouse, drag and drop ----------------------------------------------------------

void FolderView::mousePressEvent(QMouseEvent* e)
{
    if (_delegate->quickOptionsEnabled() && e->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(e->pos());
        const QRect itemRect = visualRect(index);
        const QRect deco = _delegate->folderDecorationRect(index, itemRect, viewOptions());
        if (index.isValid() && deco.contains(e->pos())) {
            e->accept();
            if (!_quickOptions) {
                _quickOptions = new FolderQuickOptions(this);
                connect(_quickOptions, &FolderQuickOptions::openFolderOptions, this,
                        static_cast<void (FolderView::*)(int)>(&FolderView::openFolderOptions));
                connect(_quickOptions, &FolderQuickOptions::folderOptionsChanged, this,
                        &FolderView::setFolderOptions);
            }
            const int id = index.data(FolderModel::FolderIdRole).toInt();
            if (_quickOptions->isVisible()) {
                const int shown = _quickOptions->folderId();
                _quickOptions->close();
                if (shown == id)
                    return;
            } else if (_quickOptions->closedJustNow(id)) {
                return;
            }
            _quickOptions->setFolder(kivFolder(index));
            _quickOptions->move(viewport()->mapToGlobal(QPoint(deco.left(), itemRect.bottom())));
            _quickOptions->show();
            _quickOptions->activateWindow();
            _quickOptions->setFocus();
            return;
        }
    }
    BFilterTreeView::mousePressEvent(e);
}

void FolderView::dragMoveEvent(QDragMoveEvent* e)
{
    const QModelIndex index = indexAt(e->pos());
    if (!index.isValid() || !_model || !qobject_cast<const FolderModelMimeData*>(e->mimeData())) {
        e->ignore();
        return;
    }
    BFilterTreeView::dragMoveEvent(e);
    const int row = isOnItem(e->pos(), index) ? -1 : index.row();
    const QModelIndex target = toModel(index);
    if (!_model->canDropMimeData(e->mimeData(), e->dropAction(), row, -1, target))
        e->ignore(visualRect(index));
}

bool FolderView::confirmMove(const QString& targetName, const QString& firstName, int count)
{
    const QString appTitle = AppInfo::apptitle.isEmpty() ? AppInfo::appname : AppInfo::apptitle;
    const int answer = BMessageBox::warning(
        this, tr("%1 – Folder move", "message title; %1 = appName").arg(appTitle),
        tr("Do you want to move folder %2 and all its contents to folder %1?", nullptr, count)
            .arg(targetName.toHtmlEscaped(), firstName.toHtmlEscaped()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer == QMessageBox::Yes;
}

bool FolderView::isOnItem(const QPoint& pos, const QModelIndex& index) const
{
    // The band at a row's top and bottom edge is the gap between two rows, as
    // the base view draws its drop indicator there.
    const QRect rect = visualRect(index);
    const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
    return pos.y() - rect.top() >= margin && rect.bottom() - pos.y() >= margin;
}

void FolderView::dropEvent(QDropEvent* e)
{
    const QModelIndex index = indexAt(e->pos());
    const auto* data = qobject_cast<const FolderModelMimeData*>(e->mimeData());
    if (!index.isValid() || !_model || !data || data->ids.isEmpty() || !isOnItem(e->pos(), index)) {
        e->ignore();
        return;
    }
    const QModelIndex target = toModel(index);
    if (!_model->canDropMimeData(data, e->dropAction(), -1, -1, target)) {
        e->ignore();
        return;
    }
    const QString firstName = _proto ? _proto->folderName(data->ids.first()) : QString();
    // The folder under the cursor may go while the question is open.
    const QPersistentModelIndex keep(target);
    if (!confirmMove(index.data(Qt::DisplayRole).toString(), firstName, data->ids.size()) ||
        !keep.isValid() || !_model->canDropMimeData(data, e->dropAction(), -1, -1, keep)) {
        e->ignore();
        return;
    }
    if (_model->dropMimeData(data, e->dropAction(), -1, -1, keep)) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
        showModelIndex(keep);
    } else {
        e->ignore();
    }
}

// --- shared by the windows ---------------------------------------------------------

namespace {
void runMenu(QMenu* menu, const QPoint& pos)
{
    menu->exec(pos);
}
} // namespace

void (*FolderBrowser::execMenuHook)(QMenu*, const QPoint&) = runMenu;

bool FolderBrowser::finishPendingRefresh(bool& pending, QWidget* tree, NetProtoKiv* proto)
{
    if (!pending)
        return false;
    pending = false;
    tree->setEnabled(true);
    // The tree the client holds is reused while it is current: with the
    // service's stamps, the event poll that the open view starts tells when
    // it is not; only without them is it asked for again.
    if (proto)
        proto->refreshFolders();
    return true;
}
