/*
 * A tree view with a filter bar (label, box, clear button) that slides over one edge of the view,
 * and an optional trigger label pinned to a corner. Text in the box filters the rows through a
 * BDisplaySortFilterProxyModel as a fixed string and slides the bar in. Emptying the box starts a
 * hide timer whose timeout runs a QTimeLine to slide the bar out; once out of sight the bar is
 * parked by adding outsidePoint. The frame's "isHidden" property flips at the end of each slide,
 * and "fromTrigger" keeps a bar opened by hovering the trigger from hiding while empty.
 * filterTextChanged decides each change: given the box text, or a non-empty token to force the bar
 * in.
 */
#include "bfiltertreeview.h"

#include "bdisplaysortfilterproxymodel.h"
#include "settings.h"
#include "windowmanager.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimeLine>
#include <QTimer>
#include <QToolButton>

// A parked bar sits at its resting place plus this offset; isFilterParked tests for it with x <
// -90000.
const QPoint BFilterTreeView::outsidePoint(-99999, -99999);

namespace {

// The filter box asks for the room its placeholder needs: a plain line edit
// asks for the width of 17 letters "x" whatever it says, and the bar takes
// the width its parts ask for, so the placeholder came out shortened.
class FilterEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    QSize sizeHint() const override
    {
        QSize size = QLineEdit::sizeHint();
        const QFontMetrics fm(font());
        // Example: a 200 px placeholder, with 'x' 7 px wide, gives plain = 119, so the hint grows
        // by 81 px plus any negative bearings.
        const int wanted = fm.horizontalAdvance(placeholderText()) + qMax(0, -fm.minLeftBearing()) +
                           qMax(0, -fm.minRightBearing());
        const int plain = fm.horizontalAdvance(QLatin1Char('x')) * 17;
        if (wanted > plain)
            size.rwidth() += wanted - plain;
        return size;
    }
};

} // namespace

BFilterTreeView::BFilterTreeView(QWidget* parent) : QTreeView(parent)
{
    // Hidden until setFilterTriggerVisible(true).
    _trigger = new QLabel(this);
    _trigger->setObjectName("TreeFilterTrigger");
    _trigger->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    _trigger->setFocusPolicy(Qt::NoFocus);
    _trigger->hide();

    _filterFrame = new QFrame(this);
    _filterFrame->setObjectName("TreeFilter");
    auto* layout = new QHBoxLayout(_filterFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The box says what it is, also before anything is typed into it.
    _filterLabel = new QLabel(_filterFrame);
    _filterLabel->setObjectName("TreeFilterLabel");
    // Off the bar's rounded edge, and apart from the box.
    _filterLabel->setContentsMargins(5, 0, 3, 0);
    _filterEdit = new FilterEdit(_filterFrame);
    _filterEdit->setObjectName("TreeFilterEdit");
    _filterEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    _filterLabel->setBuddy(_filterEdit);
    _clearButton = new QToolButton(_filterFrame);
    _clearButton->setObjectName("TreeFilterClear");
    layout->addWidget(_filterLabel);
    layout->addWidget(_filterEdit);
    layout->addWidget(_clearButton);
    retranslate();
    // Starts hidden and parked far off the view.
    _filterFrame->setProperty("isHidden", true);
    _filterFrame->setProperty("fromTrigger", false);
    _filterFrame->raise();
    _filterFrame->move(outsidePoint);
    // Focus given to the view goes to the box, so typing filters at once; eventFilter passes the
    // navigation keys back to the view.
    setFocusProxy(_filterEdit);

    _hideTimer = new QTimer(this);
    _hideTimer->setSingleShot(true);
    // 300 ms per slide; each slide sets its own frame range before it starts.
    _animation = new QTimeLine(300, this);

    connect(_filterEdit, &QLineEdit::textChanged, this, &BFilterTreeView::filterTextChanged);
    connect(_filterEdit, &QLineEdit::textChanged, this, &BFilterTreeView::setFilter);
    connect(_clearButton, &QToolButton::clicked, _filterEdit, &QLineEdit::clear);
    // The timer only starts the slide; filterTextChanged has already set the range toward the
    // hidden place.
    connect(_hideTimer, &QTimer::timeout, _animation, &QTimeLine::start);
    connect(_animation, &QTimeLine::frameChanged, this, &BFilterTreeView::animateFilterFrame);
    connect(_animation, &QTimeLine::finished, this, &BFilterTreeView::animateFilterFinished);
    _filterEdit->installEventFilter(this);
    _trigger->installEventFilter(this);
}

BFilterTreeView::~BFilterTreeView()
{
    // The bar may be sliding or waiting to: nothing of it may run into a
    // view that is going away.
    _hideTimer->stop();
    _animation->stop();
    disconnect(_animation, nullptr, this, nullptr);
    disconnect(_hideTimer, nullptr, _animation, nullptr);
    _filterEdit->removeEventFilter(this);
    _trigger->removeEventFilter(this);
    disconnect(_filterEdit, nullptr, this, nullptr);
}

void BFilterTreeView::init(QAbstractItemModel* model, BDisplaySortFilterProxyModel* proxy)
{
    // Set up once: any later call, or a null model, is ignored. The view owns the proxy only when
    // it makes one itself.
    if (_proxy || !model)
        return;
    _proxy = proxy ? proxy : new BDisplaySortFilterProxyModel(this);
    _proxy->setSourceModel(model);
    QTreeView::setModel(_proxy);
}

void BFilterTreeView::setModel(QAbstractItemModel* model)
{
    // A plain setModel also goes through the proxy, so filtering works with any model set this
    // way.
    init(model, nullptr);
}

bool BFilterTreeView::filterTriggerVisible() const
{
    return _trigger->isVisible();
}

void BFilterTreeView::setFilterTriggerVisible(bool visible)
{
    _trigger->setVisible(visible);
    updateFilterHover();
    _filterFrame->stackUnder(_trigger);
}

bool BFilterTreeView::barHidden() const
{
    return _filterFrame->property("isHidden").toBool();
}

bool BFilterTreeView::isFilterParked() const
{
    return _filterFrame->x() < -90000;
}

void BFilterTreeView::retranslate()
{
    _filterLabel->setText(tr("Filter:"));
    _filterEdit->setPlaceholderText(tr("Type to filter the rows"));
    // The box asks for its placeholder's room anew (another language).
    _filterEdit->updateGeometry();
    _filterEdit->setAccessibleName(tr("Filter"));
    _clearButton->setToolTip(tr("Clear the filter"));
    _clearButton->setAccessibleName(tr("Clear the filter"));
}

void BFilterTreeView::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QTreeView::changeEvent(e);
}

void BFilterTreeView::setFilter(const QString& text)
{
    if (!canFilter())
        return;
    if (_filterEdit->text() != text)
        _filterEdit->setText(text);
    // Blanks alone filter nothing: no row hides behind a box that looks
    // empty.
    const QString filter = text.trimmed().isEmpty() ? QString() : text;
    emit filterAboutToChange(filter);
    applyFilter(filter);
    emit filterChanged(filter);
    // Expands every branch, so rows that match under collapsed parents come into view.
    if (!filter.isEmpty())
        expandAll();
    if (currentIndex().isValid())
        scrollTo(currentIndex(), QAbstractItemView::EnsureVisible);
}

void BFilterTreeView::applyFilter(const QString& filter)
{
    if (_proxy)
        _proxy->setFilterFixedString(filter);
}

void BFilterTreeView::updateFilterHover()
{
    const Qt::Alignment a = _trigger->alignment();
    // Pins the trigger to the corner its alignment names; the default, left and bottom, puts it at
    // x 0 and y = height minus its own height.
    const int x = (a & Qt::AlignRight) ? width() - _trigger->width() : 0;
    const int y = (a & Qt::AlignBottom) ? height() - _trigger->height() : 0;
    _trigger->move(x, y);
}

QPoint BFilterTreeView::shownPosition(const QSize& bar) const
{
    // A negative offset counts from the far edge. Example: width 400, x offset -10 and a 150 px
    // bar give x = 240.
    const int x = _filterOffset.x() >= 0 ? _filterOffset.x() : width() + _filterOffset.x() - bar.width();
    const int y = _filterOffset.y() >= 0 ? _filterOffset.y() : height() + _filterOffset.y() - bar.height();
    return QPoint(x, y);
}

QSize BFilterTreeView::barSize() const
{
    QSize size = _filterFrame->sizeHint().expandedTo(_filterFrame->minimumSizeHint());
    // Within the view, as far from its other side as from the near one: in
    // a narrow view the box shortens its placeholder, the bar is not cut off
    // at the view's edge, its button with it.
    const int room = width() - 2 * qAbs(_filterOffset.x());
    if (room > 0 && size.width() > room)
        size.setWidth(qMax(room, _filterFrame->minimumSizeHint().width()));
    return size;
}

int BFilterTreeView::hiddenTarget(const QSize& bar) const
{
    // The hidden place is 5 px past the edge the offset is measured from: below the bottom, or
    // beyond the right, for negative offsets, otherwise above the top or left of the view.
    if (_filterAnimation == Vertical)
        return _filterOffset.y() < 0 ? height() + 5 : -5 - bar.height();
    return _filterOffset.x() < 0 ? width() + 5 : -5 - bar.width();
}

void BFilterTreeView::resizeEvent(QResizeEvent* e)
{
    updateFilterHover();
    // While a slide runs, the timeline owns the bar's position, so a resize leaves it alone.
    if (_animation->state() != QTimeLine::Running) {
        if (!barHidden()) {
            _filterFrame->resize(barSize());
            _filterFrame->move(shownPosition(_filterFrame->size()));
        } else {
            const QSize hint = _filterFrame->sizeHint();
            QPoint rest;
            // The hidden bar gets a resting place worked out for the new size, then is parked from
            // there; with neither animation mode, the rest stays at (0,0).
            if (_filterAnimation == Vertical) {
                const int x = _filterOffset.x() >= 0 ? _filterOffset.x()
                                                     : viewport()->width() + _filterOffset.x() - hint.width();
                rest = QPoint(x, hiddenTarget(hint));
            } else if (_filterAnimation == Horizontal) {
                rest = QPoint(hiddenTarget(hint), shownPosition(hint).y());
            }
            // A bar never sized before takes its hint.
            _filterFrame->resize(_filterFrame->size().isEmpty() ? hint : _filterFrame->size());
            _filterFrame->move(rest + outsidePoint);
        }
    }
    QTreeView::resizeEvent(e);
}

void BFilterTreeView::filterTextChanged(const QString& text)
{
    // Changes during a slide are not lost: animateFilterFinished calls here again with the box's
    // text.
    if (_animation->state() == QTimeLine::Running)
        return;
    const bool hidden = barHidden();
    // Nothing to do when the state already fits: hidden with an empty box, or shown with text.
    if ((hidden && text.isEmpty()) || (!hidden && !text.isEmpty()))
        return;
    if (_filterFrame->property("fromTrigger").toBool() && text.isEmpty())
        return;
    if (_filterFrame->size().isEmpty())
        _filterFrame->resize(_filterFrame->sizeHint());
    if (!text.isEmpty()) {
        // It comes in at the size its label, box and button want (a new
        // bar's first size is no one's choice).
        _filterFrame->resize(barSize());
        // Subtracting the offset restores the resting place just past the edge, so the slide
        // starts from there.
        if (isFilterParked())
            _filterFrame->move(_filterFrame->pos() - outsidePoint);
        const QPoint shown = shownPosition(_filterFrame->size());
        if (_filterAnimation == Vertical)
            _animation->setFrameRange(_filterFrame->y(), shown.y());
        else if (_filterAnimation == Horizontal)
            _animation->setFrameRange(_filterFrame->x(), shown.x());
        _filterFrame->show();
        _filterFrame->raise();
        _animation->start();
        // Typing again cancels a pending hide.
        _hideTimer->stop();
    } else {
        const int target = hiddenTarget(_filterFrame->size());
        if (_filterAnimation == Vertical)
            _animation->setFrameRange(_filterFrame->y(), target);
        else if (_filterAnimation == Horizontal)
            _animation->setFrameRange(_filterFrame->x(), target);
        // The setting is in seconds, read within this view's settings section. Example: 3 gives a
        // 3000 ms wait before the slide out.
        _hideTimer->start(Settings::generalFilterHideTime.in(_settingsSectionName).get() * 1000);
    }
}

void BFilterTreeView::animateFilterFrame(int v)
{
    if (_filterAnimation == Vertical)
        _filterFrame->move(_filterFrame->x(), v);
    else if (_filterAnimation == Horizontal)
        _filterFrame->move(v, _filterFrame->y());
}

void BFilterTreeView::animateFilterFinished()
{
    // Each finished slide flips the state: after sliding in the bar counts as shown, after sliding
    // out as hidden, and it is parked.
    const bool hidden = !barHidden();
    _filterFrame->setProperty("isHidden", hidden);
    if (hidden && !isFilterParked())
        _filterFrame->move(_filterFrame->pos() + outsidePoint);
    // Catches up with the box. Example: emptied during a slide in, the bar ends shown with empty
    // text, so this starts the hide timer.
    if (!_filterFrame->property("fromTrigger").toBool())
        filterTextChanged(_filterEdit->text());
}

bool BFilterTreeView::eventFilter(QObject* o, QEvent* e)
{
    if (o == _filterEdit && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Escape clears a box holding text and is eaten; with an empty box it passes on.
        if (ke->key() == Qt::Key_Escape) {
            if (!_filterEdit->text().isEmpty()) {
                _filterEdit->clear();
                return true;
            }
            return false;
        }
        // Arrow keys and select-all go to the view, so rows can be moved through while focus stays
        // in the box.
        if (ke->key() == Qt::Key_Left || ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Right ||
            ke->key() == Qt::Key_Down || ke->matches(QKeySequence::SelectAll)) {
            keyPressEvent(ke);
            return true;
        }
        // Type-ahead never starts with a blank: a space into an empty box
        // is the view's key (it selects the current row).
        if (ke->key() == Qt::Key_Space && _filterEdit->text().isEmpty() &&
            !(ke->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
            keyPressEvent(ke);
            return true;
        }
        if (ke->matches(QKeySequence::Find)) {
            // Forces the bar in without touching the box. With an empty box it then hides again
            // after the wait, because the finished slide re-checks the real text.
            filterTextChanged(QStringLiteral("shortcut"));
            return true;
        }
        // Delete reaches the view only while the bar is hidden; a shown bar keeps it for editing.
        if (ke->matches(QKeySequence::Delete) && barHidden()) {
            keyPressEvent(ke);
            return true;
        }
    } else if (o == _filterEdit && e->type() == QEvent::KeyRelease) {
        if (!barHidden() && selectionModel() && !selectionModel()->hasSelection()) {
            // indexAt takes viewport coordinates, so this is the top visible row; it is selected
            // only when nothing else is.
            const QModelIndex first = indexAt(QPoint(1, 1));
            if (first.isValid()) {
                selectionModel()->select(first, QItemSelectionModel::Select | QItemSelectionModel::Rows);
                scrollTo(first);
            }
        }
    } else if (o == _trigger) {
        // Brings the window to the front through the window manager, when one exists, and opens
        // the bar marked as opened by hover.
        if (e->type() == QEvent::Enter) {
            if (WindowManager::_instance)
                WindowManager::_instance->setForegroundWindow(this);
            _filterEdit->setFocus();
            _filterFrame->setProperty("fromTrigger", true);
            filterTextChanged(QStringLiteral("hover-trigger"));
        } else if (e->type() == QEvent::Leave) {
            // Leaving clears the mark and re-checks the real text: an empty box starts the hide
            // timer.
            _filterFrame->setProperty("fromTrigger", false);
            filterTextChanged(_filterEdit->text());
        } else if (e->type() == QEvent::Show) {
            updateFilterHover();
            // Keeps the bar under the trigger, so the trigger stays reachable over it.
            _filterFrame->stackUnder(_trigger);
        }
    }
    return QTreeView::eventFilter(o, e);
}

void BFilterTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // Reports every currently selected index, not only the change.
    emit selectionChanged(selectedIndexes());
}
