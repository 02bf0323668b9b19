#include "bdisplaysortfilterproxymodel.h"

#include <QRegularExpression>

BDisplaySortFilterProxyModel::BDisplaySortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterKeyColumn(0);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterRole(Qt::DisplayRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortRole(Qt::DisplayRole);
    setSortLocaleAware(true);
}

bool BDisplaySortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    // With every column as the key (-1), the tree hangs below column 0.
    const QModelIndex index = source->index(sourceRow, qMax(0, filterKeyColumn()), sourceParent);
    if (!index.isValid())
        return false;
    // Without a filter every row is shown: no need to walk its subtree.
    // A leaf has none to walk either; and it is asked first, as reading the
    // filter copies it (for every row of a tree that is being expanded).
    const int children = source->rowCount(index);
    if (children == 0 || (filterRegularExpression().pattern().isEmpty() && filterRegExp().isEmpty()))
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    for (int row = 0; row < children; ++row) {
        if (filterAcceptsRow(row, index))
            return true;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

const QCollator& BDisplaySortFilterProxyModel::collator() const
{
    // Opening a collator is costly: keep one while locale and case rule stay.
    const QLocale locale;
    if (!_collatorReady || _collatorLocale != locale ||
        _collator.caseSensitivity() != sortCaseSensitivity()) {
        _collator = QCollator(locale);
        _collator.setCaseSensitivity(sortCaseSensitivity());
        _collatorLocale = locale;
        _collatorReady = true;
    }
    return _collator;
}

bool BDisplaySortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (isSortLocaleAware()) {
        const QVariant l = left.data(sortRole());
        const QVariant r = right.data(sortRole());
        if (l.userType() == QMetaType::QString && r.userType() == QMetaType::QString)
            return collator().compare(l.toString(), r.toString()) < 0;
    }
    return QSortFilterProxyModel::lessThan(left, right);
}

int BDisplaySortFilterProxyModel::rowCountForRegExp(const QRegExp& regExp)
{
    // The proxy holds either a QRegExp or a QRegularExpression as its
    // filter; whichever is not in use reads back empty.
    const QRegularExpression savedRegular = filterRegularExpression();
    const QRegExp saved = filterRegExp();
    const Qt::CaseSensitivity savedCase = filterCaseSensitivity();

    setFilterRegExp(regExp);
    const int count = rowCount();

    if (!savedRegular.pattern().isEmpty())
        setFilterRegularExpression(savedRegular);
    else
        setFilterRegExp(saved);
    setFilterCaseSensitivity(savedCase);
    return count;
}
