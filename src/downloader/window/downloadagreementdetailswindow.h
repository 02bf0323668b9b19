#pragma once

#include "bwindow.h"
#include "downloadagreementwindow.h"
#include "netrequester.h"

class QCheckBox;
class QDialogButtonBox;
class QTreeWidget;
class QTreeWidgetItem;

// The files of one transfer-type group of the agreement dialog, one row
// per file with a check box; it edits the dialog's own records, so every
// change is seen there at once.
class DownloadAgreementDetailsWindow : public BWindow
{
    Q_OBJECT

public:
    DownloadAgreementDetailsWindow(DownloadAgreementWindow* agreementWindow, NetRequester::TransferType type);

    QTreeWidget* treeWidget() const { return _treeWidget; }
    QCheckBox* selectAllCheckBox() const { return _selectAllCheckBox; }
    QDialogButtonBox* buttonBox() const { return _buttonBox; }

signals:
    // A record's selection changed; null after several rows at once.
    void itemChanged(DownloadAgreementWindowPrivate::FileData* data);

public slots:
    void accepted();
    void rejected();
    void itemChanged(QTreeWidgetItem* item, int column);
    void selectionChanged(int state);
    void treeWidgetContextMenu(const QPoint& pos);
    void checkSelected();
    void uncheckSelected();

private:
    void buildList();
    void updateUI();
    DownloadAgreementWindowPrivate::FileData* getFileDataItem(int n);
    void selectFiles(bool check, bool selectedOnly);

    DownloadAgreementWindow* _agreementWindow = nullptr;
    NetRequester::TransferType _transferType = NetRequester::unknown;
    QTreeWidget* _treeWidget = nullptr;
    QDialogButtonBox* _buttonBox = nullptr;
    QCheckBox* _selectAllCheckBox = nullptr;
};
