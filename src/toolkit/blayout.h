#pragma once

#include "bgeom.h"

#include <QLayout>
#include <QList>

#include <functional>

// A layout that places each item by its own geometry expression inside the
// contents rectangle. A widget's later expression changes (from a style
// sheet or code) reach the layout through the widget's change signal.
class BLayout : public QLayout
{
    Q_OBJECT

public:
    struct ItemWrapper
    {
        ItemWrapper(QLayoutItem* i, const QString& value) : item(i), geom(value) {}
        QLayoutItem* item;
        BGeom geom;
    };

    explicit BLayout(QWidget* parent = nullptr, int margin = 0);
    ~BLayout() override;

    void add(QLayoutItem* item, const QString& value);
    void addWidget(QWidget* widget, const QString& value);
    void addWidget(QWidget* widget);
    void addItem(QLayoutItem* item) override;

    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return false; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    int count() const override { return _items.size(); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    void invalidate() override { QLayout::invalidate(); }

    // The expression of the entry holding a widget ("" when none).
    QString value(QWidget* widget) const;

    // Calls `changed` in `context` whenever the toolkit widget's own geometry
    // expression changes (the widgets that carry one: BFrame, BLabel, IButton,
    // BScrollingLabel). An invalid connection for any other widget.
    static QMetaObject::Connection connectGeometryValue(QWidget* widget, const QObject* context,
                                                        std::function<void(const QString&)> changed);

public slots:
    void bGeometryValueChanged(const QString& value);

private:
    void geometryValueChanged(QWidget* widget, const QString& value);

    enum SizeType { MinimumSize = 0, SizeHint = 1 };
    QSize calculateSize(SizeType type) const;

    QList<ItemWrapper*> _items;
};
