#pragma once

#include <QColor>
#include <QPoint>
#include <QTreeView>

class BDisplaySortFilterProxyModel;
class QFrame;
class QLabel;
class QLineEdit;
class QTimeLine;
class QTimer;
class QToolButton;

// A tree view that filters its rows by typed text. Its model is shown
// through a display sort-filter proxy; a small filter bar slides in when the
// user types, presses the find key or enters the trigger corner, and slides
// out a while after the filter is emptied.
class BFilterTreeView : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(FilterAnimation filterAnimation READ filterAnimation WRITE setFilterAnimation)
    Q_PROPERTY(QPoint filterOffset READ filterOffset WRITE setFilterOffset)
    Q_PROPERTY(QColor dropIndicatorColor READ dropIndicatorColor WRITE setDropIndicatorColor)
    Q_PROPERTY(int dropIndicatorThickness READ dropIndicatorThickness WRITE setDropIndicatorThickness)
    Q_PROPERTY(
        int dropIndicatorBorderRadius READ dropIndicatorBorderRadius WRITE setDropIndicatorBorderRadius)
    Q_PROPERTY(bool filterTriggerVisible READ filterTriggerVisible WRITE setFilterTriggerVisible)

public:
    enum FilterAnimation : int { Horizontal = 0, Vertical = 1 };
    Q_ENUM(FilterAnimation)

    // Added to a bar's resting position while it is out of sight.
    static const QPoint outsidePoint;

    explicit BFilterTreeView(QWidget* parent = nullptr);
    ~BFilterTreeView() override;

    void init(QAbstractItemModel* model, BDisplaySortFilterProxyModel* proxy = nullptr);
    void setModel(QAbstractItemModel* model) override;
    BDisplaySortFilterProxyModel* proxyModel() const { return _proxy; }

    FilterAnimation filterAnimation() const { return _filterAnimation; }
    void setFilterAnimation(FilterAnimation a) { _filterAnimation = a; }
    QPoint filterOffset() const { return _filterOffset; }
    void setFilterOffset(const QPoint& p) { _filterOffset = p; }
    QColor dropIndicatorColor() const { return _dropIndicatorColor; }
    void setDropIndicatorColor(const QColor& c) { _dropIndicatorColor = c; }
    int dropIndicatorThickness() const { return _dropIndicatorThickness; }
    void setDropIndicatorThickness(int t) { _dropIndicatorThickness = qMax(0, t); }
    int dropIndicatorBorderRadius() const { return _dropIndicatorBorderRadius; }
    void setDropIndicatorBorderRadius(int r) { _dropIndicatorBorderRadius = qMax(0, r); }
    bool filterTriggerVisible() const;
    void setFilterTriggerVisible(bool visible);

    QFrame* filterFrame() const { return _filterFrame; }
    QLineEdit* filterEdit() const { return _filterEdit; }
    QLabel* filterLabel() const { return _filterLabel; }
    QToolButton* filterClearButton() const { return _clearButton; }
    QLabel* filterTrigger() const { return _trigger; }
    QTimeLine* filterTimeLine() const { return _animation; }
    QTimer* hideTimer() const { return _hideTimer; }
    QString settingsSectionName() const { return _settingsSectionName; }
    bool isFilterParked() const;

public slots:
    void setFilter(const QString& filter);
    void clearFilter() { setFilter(QString()); }
    void filterTextChanged(const QString& text);
    void animateFilterFrame(int v);
    void animateFilterFinished();

signals:
    void selectionChanged(const QModelIndexList& selected);
    // Before and after the proxy takes a new filter text: rows it hides
    // leave the view in between, and the current index with them.
    void filterAboutToChange(const QString& filter);
    void filterChanged(const QString& filter);

protected:
    // Whether the view has rows to filter, and the filtering itself (an
    // empty text shows every row): through the proxy unless a view filters
    // its model its own way.
    virtual bool canFilter() const { return _proxy != nullptr; }
    virtual void applyFilter(const QString& filter);

    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void changeEvent(QEvent* e) override;

    QString _settingsSectionName = QStringLiteral("general");

private:
    void updateFilterHover();
    QPoint shownPosition(const QSize& barSize) const;
    // The size the bar comes in with: what its label, box and button ask
    // for, no wider than the view leaves it.
    QSize barSize() const;
    // The moving coordinate of the hidden bar.
    int hiddenTarget(const QSize& barSize) const;
    bool barHidden() const;
    void retranslate();

    BDisplaySortFilterProxyModel* _proxy = nullptr;
    FilterAnimation _filterAnimation = Vertical;
    QPoint _filterOffset = QPoint(5, -3);
    QLabel* _trigger = nullptr;
    QFrame* _filterFrame = nullptr;
    QLabel* _filterLabel = nullptr;
    QLineEdit* _filterEdit = nullptr;
    QToolButton* _clearButton = nullptr;
    QTimer* _hideTimer = nullptr;
    QTimeLine* _animation = nullptr;
    QColor _dropIndicatorColor;
    int _dropIndicatorThickness = 0;
    int _dropIndicatorBorderRadius = 0;
};
