#pragma once

#include <QCollator>
#include <QLocale>
#include <QRegExp>
#include <QSortFilterProxyModel>

// The sort and filter proxy between a tree model and a view with a filter
// field. It sorts and filters on the display text of the first column,
// ignoring case, and keeps a row visible whenever any row below it matches,
// so that a match deep in a tree is never hidden behind its parents.
class BDisplaySortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit BDisplaySortFilterProxyModel(QObject* parent = nullptr);

    // The number of top-level rows shown with the expression as the filter
    // (a subclass's own filtering still applies). The proxy's filter is put
    // back afterwards; the model is filtered twice, so call it on user
    // actions only.
    int rowCountForRegExp(const QRegExp& regExp);

protected:
    // Children first, depth first, through this same virtual operation, so
    // that a subclass's test applies at every depth; then the row itself.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    // Texts in locale-aware order that honours the sort case sensitivity
    // (the base ignores it when sorting locale-aware, and in the C locale
    // sorts capitals first); everything else as the base does.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    // The collator of the sort: the current locale with the sort case
    // sensitivity, kept between comparisons.
    const QCollator& collator() const;

private:
    mutable QCollator _collator;
    mutable QLocale _collatorLocale;
    mutable bool _collatorReady = false;
};
