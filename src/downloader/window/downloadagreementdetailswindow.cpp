/*
 * Shows the files of one transfer-type group of a DownloadAgreementWindow as a checkable list, and
 * writes each check straight into that window's FileData records. The constructor builds the tree
 * and a select-all box, fills the rows with buildList, and only then connects signals, so setting
 * the first check states triggers nothing. Rows are matched to records by position: row n is entry
 * n of fileGroup(type). That holds only while the group is unchanged; the agreement window holds
 * back new replies while its _detailsWindowOpen flag is set. Each path that changes records ends
 * in updateUI and then emits itemChanged.
 */
#include "downloadagreementdetailswindow.h"

#include "numbers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

namespace {

QString sizeText(qint64 bytes)
{
    // The size is passed as a byte count with the unit "B" and a space separator.
    return humanReadableNumber(bytes, QStringLiteral("B"), QStringLiteral(" "));
}

} // namespace

DownloadAgreementDetailsWindow::DownloadAgreementDetailsWindow(DownloadAgreementWindow* agreementWindow,
                                                               NetRequester::TransferType type)
    : BWindow(QStringLiteral("downloadAgreementDetailsWindow"), tr("Details"), agreementWindow, Qt::Window),
      _agreementWindow(agreementWindow), _transferType(type)
{
    QWidget* frame = contentFrame();
    auto* grid = new QGridLayout(frame);
    grid->setObjectName(QStringLiteral("gridLayout"));
    resize(400, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _treeWidget = new QTreeWidget(frame);
    _treeWidget->setObjectName(QStringLiteral("treeWidget"));
    _treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    _treeWidget->setAlternatingRowColors(false);
    _treeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _treeWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    _treeWidget->setTextElideMode(Qt::ElideRight);
    _treeWidget->setRootIsDecorated(false);
    _treeWidget->setAllColumnsShowFocus(true);
    _treeWidget->header()->setDefaultSectionSize(200);
    _treeWidget->header()->setMinimumSectionSize(30);
    _buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, frame);
    _buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(_treeWidget, 0, 0);
    grid->addWidget(_buttonBox, 1, 0);

    _selectAllCheckBox = new QCheckBox(tr("Select / deselect all"), _buttonBox);
    _selectAllCheckBox->setObjectName(QStringLiteral("selectAllCheckBox"));
    _buttonBox->addButton(_selectAllCheckBox, QDialogButtonBox::ResetRole);

    // Rows are built before itemChanged is connected, so the setCheckState calls in buildList
    // never reach the slot or touch the records.
    buildList();
    connect(_treeWidget, &QTreeWidget::itemChanged, this,
            QOverload<QTreeWidgetItem*, int>::of(&DownloadAgreementDetailsWindow::itemChanged));
    frame->updateGeometry();
    updateGeometry();
    adjustSize();
    // Never smaller than the form's own size: the names need the room.
    resize(qMax(width(), 400), qMax(height(), 300));

    connect(_buttonBox, &QDialogButtonBox::accepted, this, &DownloadAgreementDetailsWindow::accepted);
    connect(_buttonBox, &QDialogButtonBox::rejected, this, &DownloadAgreementDetailsWindow::rejected);
    // Sets the select-all box from the records before its stateChanged is connected, so this first
    // state does not check or uncheck every row.
    updateUI();
    connect(_selectAllCheckBox, &QCheckBox::stateChanged, this,
            &DownloadAgreementDetailsWindow::selectionChanged);
    _treeWidget->installEventFilter(this);
    connect(_treeWidget, &QWidget::customContextMenuRequested, this,
            &DownloadAgreementDetailsWindow::treeWidgetContextMenu);
}

void DownloadAgreementDetailsWindow::buildList()
{
    // The columns depend on the group: transfer gives name and cost shown as a size; points gives
    // name, points and size; every other type gives name and size.
    const bool transfer = _transferType == NetRequester::transfer;
    const bool points = _transferType == NetRequester::points;
    QStringList labels{tr("File name")};
    if (transfer || points)
        labels << tr("Cost", "cost of purchase");
    if (!transfer)
        labels << tr("Size", "size of file being purchased");
    _treeWidget->setHeaderLabels(labels);

    QList<QTreeWidgetItem*> rows;
    for (DownloadAgreementWindowPrivate::FileData* data : _agreementWindow->fileGroup(_transferType)) {
        QStringList columns{data->file.fileName()};
        if (transfer)
            columns << QStringLiteral("%1").arg(
                sizeText(qint64(data->file.cost(NetRequester::transfer)) * 1024));
        if (points)
            columns << tr("%n Points", "point cost", data->file.cost(NetRequester::points));
        if (!transfer)
            columns << QStringLiteral("%1").arg(sizeText(data->file.size()));
        auto* row = new QTreeWidgetItem(columns);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        // The first check state comes from canBeDownloaded, not from the record's selected flag;
        // the two can differ until the user changes a row.
        row->setCheckState(0, _agreementWindow->canBeDownloaded(*data) ? Qt::Checked : Qt::Unchecked);
        rows << row;
    }
    _treeWidget->addTopLevelItems(rows);
    // The header takes its sizes when its sections exist, not before.
    _treeWidget->setColumnWidth(0, _treeWidget->header()->defaultSectionSize());
    if (_treeWidget->columnCount() > 1) {
        _treeWidget->resizeColumnToContents(1);
        // Ten pixels are added to the fitted width so the cost text is not flush against the next
        // column.
        _treeWidget->setColumnWidth(1, _treeWidget->columnWidth(1) + 10);
    }
}

DownloadAgreementWindowPrivate::FileData* DownloadAgreementDetailsWindow::getFileDataItem(int n)
{
    const QList<DownloadAgreementWindowPrivate::FileData*> group = _agreementWindow->fileGroup(_transferType);
    // Returns null for an index outside the group, e.g. -1 from indexOfTopLevelItem when the item
    // is not a top-level row.
    return n >= 0 && n < group.size() ? group.at(n) : nullptr;
}

void DownloadAgreementDetailsWindow::updateUI()
{
    int selected = 0, total = 0;
    for (DownloadAgreementWindowPrivate::FileData* data : _agreementWindow->fileGroup(_transferType)) {
        ++total;
        if (data->selected)
            ++selected;
    }
    // Blocks stateChanged so that setting the box here does not call selectionChanged, which would
    // re-check or uncheck every row. A partial state would be ignored anyway.
    const QSignalBlocker block(_selectAllCheckBox);
    if (selected == 0)
        _selectAllCheckBox->setCheckState(Qt::Unchecked);
    else if (selected == total)
        _selectAllCheckBox->setCheckState(Qt::Checked);
    else
        _selectAllCheckBox->setCheckState(Qt::PartiallyChecked);
}

void DownloadAgreementDetailsWindow::accepted()
{
    close();
}

void DownloadAgreementDetailsWindow::rejected()
{
    reject();
}

void DownloadAgreementDetailsWindow::itemChanged(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    DownloadAgreementWindowPrivate::FileData* data = getFileDataItem(_treeWidget->indexOfTopLevelItem(item));
    if (!data)
        return;
    // Only column 0 carries a check box, so the changed column is ignored and the state is read
    // from column 0.
    data->selected = item->checkState(0) == Qt::Checked;
    updateUI();
    emit itemChanged(data);
}

void DownloadAgreementDetailsWindow::selectFiles(bool check, bool selectedOnly)
{
    {
        // Without this block, each setCheckState would call itemChanged once per row, running
        // updateUI and emitting a signal for every row. The records are updated here directly
        // instead, followed by one update and one signal.
        const QSignalBlocker block(_treeWidget);
        const QList<QTreeWidgetItem*> rows =
            selectedOnly ? _treeWidget->selectedItems()
                         : _treeWidget->findItems(QStringLiteral("*"), Qt::MatchWildcard, 0);
        for (QTreeWidgetItem* row : rows) {
            row->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
            if (DownloadAgreementWindowPrivate::FileData* data =
                    getFileDataItem(_treeWidget->indexOfTopLevelItem(row)))
                data->selected = row->checkState(0) == Qt::Checked;
        }
    }
    updateUI();
    // A null record tells listeners that several rows may have changed at once.
    emit itemChanged(nullptr);
}

void DownloadAgreementDetailsWindow::checkSelected()
{
    selectFiles(true, true);
}

void DownloadAgreementDetailsWindow::uncheckSelected()
{
    selectFiles(false, true);
}

void DownloadAgreementDetailsWindow::selectionChanged(int state)
{
    if (state == Qt::Unchecked) {
        selectFiles(false, false);
        // Setting PartiallyChecked in updateUI makes the box tristate. Turning that off after a
        // full uncheck means the next click goes straight to Checked instead of passing through
        // the partial state.
        _selectAllCheckBox->setTristate(false);
    } else if (state == Qt::Checked) {
        selectFiles(true, false);
    }
}

void DownloadAgreementDetailsWindow::treeWidgetContextMenu(const QPoint& pos)
{
    // The QPointer turns null if the menu is destroyed while exec runs, so the delete after exec
    // is then a no-op on null.
    QPointer<QMenu> menu = new QMenu(this);
    menu->addAction(tr("Check selected", "checks selected files in view"), this,
                    &DownloadAgreementDetailsWindow::checkSelected);
    menu->addAction(tr("Uncheck selected", "unchecks selected files in view"), this,
                    &DownloadAgreementDetailsWindow::uncheckSelected);
    menu->exec(_treeWidget->mapToGlobal(pos));
    delete menu;
}
