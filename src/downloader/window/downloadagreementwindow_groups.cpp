// The agreement dialog's transfer-type groups: per-file records, tallies,
// the group rows and the refresh of every widget.
#include "downloadagreementdetailswindow.h"
#include "downloadagreementwindow.h"
#include "downloaderwindow.h"
#include "ibutton.h"
#include "modulehost.h"
#include "itools.h"
#include "netmodule.h"
#include "netprotokiv.h"
#include "numbers.h"
#include "settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString sizeText(qint64 bytes)
{
    return humanReadableNumber(bytes, QStringLiteral("B"), QStringLiteral(" "));
}

qint64 sum(const QVector<qint64>& v)
{
    qint64 total = 0;
    for (qint64 x : v)
        total += x;
    return total;
}

int sum(const QVector<int>& v)
{
    int total = 0;
    for (int x : v)
        total += x;
    return total;
}

// The slot of a type; types outside the known range count as unknown.
int slotOf(int type)
{
    // Any type below zero or at or above TypeSlots falls into the unknown slot, so every tally
    // vector can be indexed by the result without a range check. For example, -1 and TypeSlots
    // both map to int(NetRequester::unknown).
    return type >= 0 && type < DownloadAgreementWindow::TypeSlots ? type : int(NetRequester::unknown);
}

QStringList showExtensions()
{
    // The setting may hold either a string list or a single comma-separated string. Both are
    // reduced to one comma-joined text, all whitespace is stripped, and empty pieces are dropped.
    // For example, "txt, pdf,,zip" gives ["txt","pdf","zip"].
    const QVariant value = Settings::downloaderShowExtensions.get();
    QString text =
        value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
    text.remove(QRegExp(QStringLiteral("\\s")));
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Red while the balance is short; the skin's colour again once it is not.
// The skin's style sheet outranks a palette, so the label gets both. The
// sheet goes first: dropping it gives the label back the palette it had
// when the sheet came, which was the red one.
void markShort(QLabel* label, bool isShort, const QPalette& red)
{
    label->setStyleSheet(isShort ? QStringLiteral("color: rgb(255, 0, 0);") : QString());
    label->setPalette(isShort ? red : QPalette());
}

} // namespace

void DownloadAgreementWindow::resetTallies()
{
    // fill with a size argument both resizes each vector to TypeSlots and zeroes it. Because of
    // this, the tallies are valid to index even before the first build.
    for (QVector<int>* v : {&_totalCount, &_selectedCount})
        v->fill(0, TypeSlots);
    for (QVector<qint64>* v : {&_totalSize, &_selectedSize, &_totalTransferCost, &_selectedTransferCost,
                               &_totalPointsCost, &_selectedPointsCost})
        v->fill(0, TypeSlots);
}

bool DownloadAgreementWindow::canBeDownloaded(const FileData& data) const
{
    // A file counts as downloadable only while its row keeps it selected. With an existing-file
    // policy of 0, a file already on disk is never counted, even when it is selected.
    return data.selected && (_existingFilePolicy != 0 || !data.existsOnDisk);
}

QList<DownloadAgreementWindow::FileData*> DownloadAgreementWindow::fileGroup(NetRequester::TransferType type)
{
    QList<FileData*> out;
    // Most recently grouped first, as the hash yields them.
    for (auto it = _fileGroups.find(int(type)); it != _fileGroups.end() && it.key() == int(type); ++it)
        out << &it.value();
    return out;
}

qint64 DownloadAgreementWindow::currentTotalFileSize() const
{
    return sum(_selectedSize);
}

void DownloadAgreementWindow::currentTotalCosts(qint64& transferCost, qint64& pointsCost) const
{
    transferCost = sum(_selectedTransferCost);
    pointsCost = sum(_selectedPointsCost);
}

int DownloadAgreementWindow::fileTypeCount() const
{
    int n = 0;
    // Counts the slots that hold at least one grouped file, selected or not.
    for (int c : _totalCount)
        if (c > 0)
            ++n;
    return n;
}

int DownloadAgreementWindow::currentTotalFileCount() const
{
    return sum(_selectedCount);
}

void DownloadAgreementWindow::updateFileListStats()
{
    // Every slot is zeroed first, so repeated calls never accumulate. Callers run this after any
    // change to a file's selected flag, before updateUI reads the tallies.
    resetTallies();
    for (auto it = _fileGroups.cbegin(); it != _fileGroups.cend(); ++it) {
        const int t = slotOf(it.key());
        const FileData& data = it.value();
        const qint64 size = data.file.size();
        const qint64 transfer = data.file.cost(NetRequester::transfer);
        const qint64 points = data.file.cost(NetRequester::points);
        // The total tallies take every grouped file. The selected tallies take only those that
        // pass canBeDownloaded, so the selected values never exceed the totals.
        _totalCount[t] += 1;
        _totalSize[t] += size;
        _totalTransferCost[t] += transfer;
        _totalPointsCost[t] += points;
        if (canBeDownloaded(data)) {
            _selectedCount[t] += 1;
            _selectedSize[t] += size;
            _selectedTransferCost[t] += transfer;
            _selectedPointsCost[t] += points;
        }
    }
}

void DownloadAgreementWindow::buildTransferTypeList()
{
    // Rebuilding starts from scratch: the groups are cleared, and the rows left from a previous
    // build are taken out of the grid.
    _fileGroups.clear();
    if (_listLayout) {
        // Widgets are hidden and then deleted later rather than at once, so a row widget whose
        // signal led here is not destroyed while still on the call stack.
        while (QLayoutItem* item = _listLayout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    if (QWidget* w = inner->widget()) {
                        w->hide();
                        w->deleteLater();
                    }
                    delete inner;
                }
                l->deleteLater();
            }
            // A nested layout is its own layout item and was already queued with deleteLater. It
            // is left alone here so it is not deleted twice.
            if (!item->layout())
                delete item;
        }
    } else {
        // The grid is created on the first build only. Column 2 holds the descriptions and takes
        // all spare width.
        _listLayout = new QGridLayout(_listFrame);
        _listLayout->setColumnStretch(2, 1);
    }

    _buttonBox->clear();
    _buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    _acceptSilently = false;
    _groupCheckBoxes.clear();
    _extensions.clear();
    _largestSize = 0;

    // The loop variable is a copy, so the queued and hdd types added below change only the grouped
    // record, never _requestList.
    for (NetReqFile item : _requestList) {
        // When only costly files are wanted, a file whose transfer and points costs sum to zero is
        // left out of every group and tally.
        if (_onlyCostly && item.cost(NetRequester::transfer) + item.cost(NetRequester::points) == 0)
            continue;
        if (_downloaderWindow) {
            // The queue check comes first and is skipped for external files. A file that is both
            // queued and on disk is marked queued only.
            if (!item.isExternal() && _downloaderWindow->isFileQueued(item)) {
                if (!item.isType(NetRequester::queued))
                    item.addType(NetRequester::queued, 0);
            } else if (_downloaderWindow->fileExists(item)) {
                if (!item.isType(NetRequester::hdd))
                    item.addType(NetRequester::hdd, 0);
            }
        }
        FileData data;
        data.file = item;
        // The key is the slot of the file's type as it stands after the types above were added.
        _fileGroups.insert(slotOf(int(item.type())), data);
        _largestSize = qMax(_largestSize, item.size());
        // The extension is the text after the last dot. A name with no dot contributes the whole
        // name, and each extension is kept once.
        const QStringList parts = item.fileName().split(QLatin1Char('.'));
        if (!parts.isEmpty() && !_extensions.contains(parts.last()))
            _extensions << parts.last();
    }
    // The first tally pass feeds the row loop below. A row is added only for a slot that has a
    // file passing canBeDownloaded at this point.
    updateFileListStats();

    int row = 0;
    // Rows are numbered consecutively in slot order, so a row index is not a type. The type
    // travels with the check box as a property instead.
    for (int t = 0; t < TypeSlots; ++t)
        if (_selectedCount.at(t) > 0)
            addMainGroup(row++, NetRequester::TransferType(t));

    // The plural form follows the number of grouped files, not the number of groups.
    _selectedFilesSizeLabel->setText(
        tr("Selected file(s) size:", "for single file it should state 'File size'", _fileGroups.size()));
    // Decided on every grouped file, the queued ones included; the widgets
    // then show the rows' own selection.
    _acceptSilently = decideSilent();
    // addMainGroup has just reset each file's selected flag from its check box (queued rows
    // unchecked), so the tallies are taken again.
    updateFileListStats();
    // The refresh is deferred until control returns to the event loop, after the caller of this
    // build has finished.
    QTimer::singleShot(0, this, &DownloadAgreementWindow::updateUI);
}

bool DownloadAgreementWindow::decideSilent() const
{
    // Any transfer or points cost rules out accepting silently, whatever the settings say. A
    // configured silent path is checked second.
    qint64 transfer = 0, points = 0;
    currentTotalCosts(transfer, points);
    if (transfer > 0 || points > 0)
        return false;
    if (!_silentPath.isEmpty())
        return true;
    switch (Settings::downloaderShowValue.get()) {
    // Setting 1 allows silent acceptance only when every extension seen in the request is in the
    // configured list. An empty request passes, because the loop finds nothing to reject.
    case 1: {
        const QStringList allowed = showExtensions();
        for (const QString& ext : _extensions)
            if (!allowed.contains(ext))
                return false;
        return true;
    }
    case 2:
        // Setting 2 compares the largest file against the setting taken as mebibytes. For example,
        // 5 gives 5242880 bytes, so a 5242880-byte file passes and one byte more fails.
        return _largestSize <= qint64(Settings::downloaderShowSize.get()) * qint64(1048576);
    default:
        return false;
    }
}

void DownloadAgreementWindow::addMainGroup(int row, NetRequester::TransferType type)
{
    // Each group row fills four grid columns: check box, icon, description, and a centred column
    // holding size over count.
    auto* check = new QCheckBox(_listFrame);
    auto* icon = new QLabel(_listFrame);
    icon->setObjectName(QStringLiteral("groupIcon"));
    icon->setBuddy(check);
    // Clicks on the icon reach eventFilter, which clicks the buddy check box.
    icon->installEventFilter(this);
    auto* description = new QLabel(_listFrame);
    description->setObjectName(QStringLiteral("groupDescription"));
    auto* sizes = new QVBoxLayout();
    sizes->setSizeConstraint(QLayout::SetFixedSize);
    auto* size = new QLabel(_listFrame);
    size->setObjectName(QStringLiteral("groupSize"));
    auto* count = new QLabel(_listFrame);
    count->setObjectName(QStringLiteral("groupCount"));
    sizes->addStretch(1);
    sizes->addWidget(size, 0, Qt::AlignCenter);
    sizes->addWidget(count, 0, Qt::AlignCenter);
    sizes->addStretch(1);
    _listLayout->addWidget(check, row, 0);
    _listLayout->addWidget(icon, row, 1);
    _listLayout->addWidget(description, row, 2);
    _listLayout->addLayout(sizes, row, 3);

    // The greyed palette paints WindowText in every colour group with the disabled colour, so a
    // description can look disabled while the label itself stays enabled.
    _groupPalette = description->palette();
    _greyedGroupPalette = _groupPalette;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const QColor disabled = _groupPalette.color(QPalette::Disabled, QPalette::WindowText);
        _greyedGroupPalette.setBrush(QPalette::ColorGroup(g), QPalette::WindowText, QBrush(disabled));
    }

    // The queued group starts unchecked and cannot be checked, so its files begin deselected.
    if (type == NetRequester::queued) {
        check->setChecked(false);
        check->setEnabled(false);
    } else {
        check->setChecked(true);
    }
    _groupCheckBoxes << check;
    // fileReqType and mainGroupIndex are read back by updateUI and mainGroupSelectionChanged to
    // map a check box to its type and to its files.
    check->setProperty("fileReqType", int(type));
    check->setProperty("mainGroupIndex", row);
    connect(check, &QCheckBox::stateChanged, this, &DownloadAgreementWindow::mainGroupSelectionChanged);

    for (FileData* data : fileGroup(type)) {
        // Each file of the type takes the row's initial selection and row index.
        // selectAllFilesInMainGroup later selects files by that index.
        data->selected = check->checkState() != Qt::Unchecked;
        data->mainGroupIndex = row;
    }
    // This tests the number of grouped files, not groups. With a single file, the check box, size
    // and count are hidden and the icon loses its buddy, so clicking it does nothing.
    if (_fileGroups.size() == 1) {
        check->hide();
        size->hide();
        count->hide();
        icon->setBuddy(nullptr);
    }
    description->setTextFormat(Qt::RichText);
    description->setText(transferTypeDescription(type, _selectedCount.value(int(type)),
                                                 _selectedTransferCost.value(int(type)),
                                                 _fileGroups.size() > 1));
    description->setWordWrap(true);
    // The minimum size is set from the wrapped text as it is now, so the grid cannot squeeze the
    // description below it.
    description->setMinimumSize(description->sizeHint());
    connect(description, &QLabel::linkActivated, this, &DownloadAgreementWindow::detailsLinkActivated,
            Qt::UniqueConnection);
}

QString DownloadAgreementWindow::transferTypeDescription(NetRequester::TransferType type, int selectedFiles,
                                                         qint64 transferCost, bool link) const
{
    // Each string gets the same disambiguation, and selectedFiles drives the plural form.
    const char* d = "transferTypeDescription";
    QString text;
    switch (type) {
    case NetRequester::own:
        text = tr("These are your own files. Transfer is free of charge. You can download your own files "
                  "without limits.",
                  d, selectedFiles);
        break;
    case NetRequester::small:
        text =
            tr("These are small files, smaller than 1MB. Transfer is free of charge. You can download small "
               "files without limits.",
               d, selectedFiles);
        break;
    case NetRequester::free:
        text = tr("These are free files. Owner of each file is charged for transfer.", d, selectedFiles);
        break;
    case NetRequester::edu: {
        QString page = NetReqFile::_drommelWebPage;
        // The page falls back to a fixed host when none is known. It is HTML-escaped before being
        // placed in the link.
        if (page.isEmpty())
            page = QStringLiteral("www.vantorkiv.example");
        text = tr("These are education files. Any file from %1 is free of charge.", d, selectedFiles)
                   .arg(QStringLiteral("<a href=\"http://%1/\">%1</a>").arg(page.toHtmlEscaped()));
        break;
    }
    case NetRequester::access:
        text = tr(
            "These files were already downloaded. Files you've already paid for are free of charge for few "
            "days.",
            d, selectedFiles);
        break;
    case NetRequester::transfer:
        text = tr(
            "These file(s) from another Drommel you will get up to the limit of transfer. Files from another "
            "drommel you can download until transfer is not empty.",
            d, selectedFiles);
        // The charge line appears only from two selected files upward. The cost is divided by 1024
        // and shown with one decimal, so 2560 reads "2.5".
        if (selectedFiles >= 2)
            text += QLatin1Char(' ') + tr("Your transfer will be charged %1 MB.")
                                           .arg(QString::asprintf("%.1f", transferCost / 1024.0));
        break;
    case NetRequester::points:
        text =
            tr("These author file(s) you will get up to the point limit. Author files you can download until "
               "you have points.",
               d, selectedFiles);
        break;
    case NetRequester::hdd:
        text = tr(
            "These files are already downloaded and are still on your hard drive. You can re-download them "
            "if you want.",
            d, selectedFiles);
        break;
    case NetRequester::queued:
        text = tr("These files are already in your download queue. They won't be downloaded again.", d,
                  selectedFiles);
        break;
    case NetRequester::mixed:
        text = tr("These files are charged partly from transfer and partly from points.", d, selectedFiles);
        break;
    default:
        text = tr(
            "File(s) have been removed, moved to another folder or password to folder has been changed. Try "
            "to find file(s) on web site again.",
            d, selectedFiles);
        break;
    }
    // The link target is the type's name. detailsLinkActivated maps that name back to a type to
    // open the details dialog, and unknown rows get no link.
    if (link && type != NetRequester::unknown)
        text += QStringLiteral(" <a href=\"%1\">%2</a>")
                    .arg(NetRequester::transferTypeName(type), tr("file list"));
    return text;
}

void DownloadAgreementWindow::showTransferCostSummary(bool showButton)
{
    _transferAmountNeededLabel->show();
    _transferAmountNeeded->show();
    _transferAmountNeededButton->setVisible(showButton);
}

void DownloadAgreementWindow::hideTransferCostSummary()
{
    _transferAmountNeededLabel->hide();
    _transferAmountNeeded->hide();
    _transferAmountNeededButton->hide();
}

void DownloadAgreementWindow::showPointsCostSummary(bool showButton)
{
    _pointsAmountNeededLabel->show();
    _pointsAmountNeeded->show();
    _pointsAmountNeededButton->setVisible(showButton);
}

void DownloadAgreementWindow::hidePointsCostSummary()
{
    _pointsAmountNeededLabel->hide();
    _pointsAmountNeeded->hide();
    _pointsAmountNeededButton->hide();
}

void DownloadAgreementWindow::updateUI()
{
    // Once the dialog has finished, a refresh that was still queued does nothing.
    if (_finished)
        return;
    const int selectedFiles = currentTotalFileCount();
    const int groups = fileTypeCount();
    const qint64 selectedBytes = currentTotalFileSize();
    // OK starts enabled only when at least one file is selected. The no-file and lone-queued cases
    // below can still disable it.
    bool okEnabled = selectedFiles > 0;

    if (_detailsShown) {
        _scrollArea->show();
        _listFrame->show();
        // Check boxes were appended in row order, so list index and grid row agree. The loop is
        // bounded by both the group count and the list size.
        for (int row = 0; row < groups && row < _groupCheckBoxes.size(); ++row) {
            QCheckBox* check = _groupCheckBoxes.at(row);
            const int type = check->property("fileReqType").toInt();
            const int t = slotOf(type);
            auto* icon = qobject_cast<QLabel*>(_listLayout->itemAtPosition(row, 1)->widget());
            auto* description = qobject_cast<QLabel*>(_listLayout->itemAtPosition(row, 2)->widget());
            QLayout* sizes = _listLayout->itemAtPosition(row, 3)->layout();
            // Index 0 and 3 of the sizes column are stretches, so the size and count labels sit at
            // 1 and 2, as addMainGroup added them.
            auto* size = qobject_cast<QLabel*>(sizes->itemAt(1)->widget());
            auto* count = qobject_cast<QLabel*>(sizes->itemAt(2)->widget());
            // The blocker stops the setCheckState calls below from emitting stateChanged.
            // Otherwise mainGroupSelectionChanged would select or deselect the whole group and
            // refresh again.
            const QSignalBlocker block(check);
            const QPixmap pixmap =
                load_pixmap(QStringLiteral("downloader/transtype-%1.small")
                                .arg(NetRequester::transferTypeName(NetRequester::TransferType(type))));
            icon->setPixmap(pixmap);
            icon->setFixedSize(pixmap.size());
            // With all files selected, plain totals are shown. Otherwise selected over total is
            // shown; for example, 3 of 5 files reads "3/5" and the box becomes partially checked.
            if (_selectedCount.at(t) == _totalCount.at(t)) {
                size->setText(sizeText(_totalSize.at(t)));
                count->setText(QStringLiteral("%1").arg(_totalCount.at(t)));
            } else {
                size->setText(
                    QStringLiteral("%1/%2").arg(sizeText(_selectedSize.at(t)), sizeText(_totalSize.at(t))));
                count->setText(QStringLiteral("%1/%2").arg(_selectedCount.at(t)).arg(_totalCount.at(t)));
            }
            // An empty group is shown unchecked, with its icon, sizes and description greyed.
            const bool none = _selectedCount.at(t) == 0;
            if (none)
                check->setCheckState(Qt::Unchecked);
            else
                check->setCheckState(_selectedCount.at(t) == _totalCount.at(t) ? Qt::Checked
                                                                               : Qt::PartiallyChecked);
            icon->setEnabled(!none);
            size->setEnabled(!none);
            count->setEnabled(!none);
            description->setPalette(none ? _greyedGroupPalette : _groupPalette);
            description->setText(transferTypeDescription(NetRequester::TransferType(type),
                                                         _selectedCount.at(t), _selectedTransferCost.at(t),
                                                         _fileGroups.size() > 1));
        }
    } else {
        _scrollArea->hide();
        _listFrame->hide();
    }

    const bool any = !_fileGroups.isEmpty();
    // A single file is shown by its bold name. Several files show either a folder line or a file
    // count.
    if (_fileGroups.size() == 1) {
        _filesCount->setText(
            QStringLiteral("<b>%1</b>").arg(_fileGroups.cbegin().value().file.fileName().toHtmlEscaped()));
    } else if (!any) {
        _filesCount->setText(tr("No files!", "no files in download request found"));
        okEnabled = false;
    } else {
        const QString folder = requestFolderName();
        if (!folder.isEmpty()) {
            _folderName = folder;
            // The root path is worked out once and kept for later refreshes.
            if (!_rootPath)
                _rootPath = requestRootPath(_requestList);
            _filesCount->setText(tr("Folder <b>%1</b> with <b>%n file(s)</b>",
                                    "number of selected file in folder download request", selectedFiles)
                                     .arg(_folderName.toHtmlEscaped()));
        } else {
            _filesCount->setText(
                QStringLiteral("<b>%1</b>")
                    .arg(tr("%n file(s)", "number of selected files in download request", selectedFiles)));
        }
    }
    _filesCountDetails->setVisible(any && !_onlyCostly);
    _destinationFrame->setVisible(any && !_hideDestination);
    // With details hidden or no files, the scroll area stays hidden even after the row loop above.
    if (!_detailsShown || !any)
        _scrollArea->setVisible(false);
    _selectedFilesSizeLabel->setVisible(any);
    _selectedFilesSize->setVisible(any);
    _selectedFilesSize->setText(sizeText(selectedBytes));

    qint64 transferNeeded = 0, pointsNeeded = 0;
    currentTotalCosts(transferNeeded, pointsNeeded);
    qint64 transferAvailable = 0, pointsAvailable = 0;
    if (_netModule) {
        // The available transfer is the sum of two module properties. A missing module leaves both
        // balances at zero, which marks any cost as short.
        transferAvailable = _netModule->property("transferValue").toLongLong() +
                            _netModule->property("transferExtra").toLongLong();
        pointsAvailable = _netModule->property("points").toLongLong();
    }
    // The red palette copies the label's palette with WindowText set to red in every colour group,
    // for markShort.
    QPalette red = _transferAmountNeeded->palette();
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        red.setBrush(QPalette::ColorGroup(g), QPalette::WindowText, QBrush(QColor(255, 0, 0)));

    bool shortBalance = false;
    if (transferNeeded <= 0) {
        hideTransferCostSummary();
    } else {
        const bool isShort = transferAvailable < transferNeeded;
        // The transfer cost is handled in units of 1024 bytes. It is multiplied by 1024 for the
        // size text, and divided by 1024 with truncation for the tooltip, so 5120 reads 5 MB.
        _transferAmountNeeded->setText(sizeText(transferNeeded * 1024));
        // A balance found sufficient again takes the normal colour back.
        markShort(_transferAmountNeeded, isShort, red);
        // The buy button is shown only while the balance falls short.
        showTransferCostSummary(isShort);
        const QString tip = tr("Currently you have %1 MB of transfer. This download will consume %2 MB.",
                               "tooltip showing how much transfer is available and will be consumed")
                                .arg(transferAvailable / 1024)
                                .arg(transferNeeded / 1024);
        _transferAmountNeeded->setToolTip(tip);
        _transferAmountNeededLabel->setToolTip(tip);
        shortBalance = shortBalance || isShort;
    }
    if (pointsNeeded <= 0) {
        hidePointsCostSummary();
    } else {
        const bool isShort = pointsAvailable < pointsNeeded;
        _pointsAmountNeeded->setText(QString::number(pointsNeeded));
        markShort(_pointsAmountNeeded, isShort, red);
        showPointsCostSummary(isShort);
        // The balances are narrowed to int because the plural argument of tr is an int.
        const QString tip = tr("Currently you have %n point(s).",
                               "tooltip showing amount of available points", int(pointsAvailable)) +
                            QLatin1Char(' ') +
                            tr("This download will consume %n point(s).",
                               "tooltip showing amount of point to consume", int(pointsNeeded));
        _pointsAmountNeeded->setToolTip(tip);
        _pointsAmountNeededLabel->setToolTip(tip);
        shortBalance = shortBalance || isShort;
    }
    QPushButton* ok = okButton();
    if (ok)
        ok->setText(shortBalance ? tr("&Retry") : _okText);

    // The destination frame is re-enabled on every refresh, so a disable left by a lone queued
    // group does not persist.
    _destinationFrame->setEnabled(true);
    if (groups == 1 && !_groupCheckBoxes.isEmpty()) {
        const int type = _groupCheckBoxes.first()->property("fileReqType").toInt();
        if (type == NetRequester::hdd) {
            bool present = false;
            // The extra buttons are recognised by their text, so repeated refreshes add Open and
            // Open folder only once. Open folder becomes the default button.
            for (QAbstractButton* b : _buttonBox->buttons())
                if (b->text() == tr("&Open"))
                    present = true;
            if (!present) {
                QPushButton* open = _buttonBox->addButton(tr("&Open"), QDialogButtonBox::ActionRole);
                connect(open, &QPushButton::clicked, this, &DownloadAgreementWindow::openFiles);
                QPushButton* folder = _buttonBox->addButton(tr("Open &folder"), QDialogButtonBox::ActionRole);
                connect(folder, &QPushButton::clicked, this, &DownloadAgreementWindow::openFolder);
                folder->setDefault(true);
            }
            if (ok)
                ok->setText(tr("Download &again"));
        } else if (type == NetRequester::queued) {
            // A lone queued group offers nothing to download: OK and the destination are both
            // disabled.
            _destinationFrame->setEnabled(false);
            okEnabled = false;
        }
    }
    if (ok)
        ok->setEnabled(okEnabled);
    if (_hideDestination)
        _destinationFrame->hide();

    // The dialog shrinks to its contents and takes the hint's height while keeping its width. The
    // limits are then lifted so the user can resize it again.
    adjustSize();
    resize(width(), sizeHint().height());
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

QString DownloadAgreementWindow::requestFolderName() const
{
    // One requested identifier answered by several files is a folder.
    if (_fileGroups.size() < 2)
        return QString();
    // The path is lower-cased and stripped of one leading slash. It must split on ':' into exactly
    // one non-empty piece: "abc" qualifies, while "a:b" gives two pieces and no folder.
    QString path = _requestUrl.path().toLower();
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.split(QLatin1Char(':'), Qt::SkipEmptyParts).size() != 1)
        return QString();
    // The answer lists the requested folder before its subfolders: its
    // first file names it (the hash's order would pick any subfolder).
    for (const NetReqFile& item : _requestList)
        for (auto it = _fileGroups.cbegin(); it != _fileGroups.cend(); ++it)
            if (it.value().file == item)
                return item.folderName();
    // If no request entry matches a grouped file, the folder of whichever file the hash yields
    // first is used.
    return _fileGroups.cbegin().value().file.folderName();
}

void DownloadAgreementWindow::mainGroupSelectionChanged(int state)
{
    auto* check = qobject_cast<QCheckBox*>(sender());
    if (!check)
        return;
    const int row = check->property("mainGroupIndex").toInt();
    // A partial state triggers no change. Clearing tristate after an uncheck makes the next click
    // go to Checked rather than partial, since setting a partial state in updateUI turns tristate
    // back on.
    if (state == Qt::Unchecked) {
        selectAllFilesInMainGroup(row, false);
        check->setTristate(false);
    } else if (state == Qt::Checked) {
        selectAllFilesInMainGroup(row, true);
    }
    updateFileListStats();
    updateUI();
}

void DownloadAgreementWindow::selectAllFilesInMainGroup(int row, bool select)
{
    // Files are matched by the row index that addMainGroup stored, not by type.
    for (auto it = _fileGroups.begin(); it != _fileGroups.end(); ++it)
        if (it.value().mainGroupIndex == row)
            it.value().selected = select;
}

void DownloadAgreementWindow::toggleFileGroupDetails()
{
    _detailsShown = !_detailsShown;
    updateUI();
}

void DownloadAgreementWindow::detailsLinkActivated(const QString& link)
{
    const NetRequester::TransferType type = NetRequester::transferType(link);
    if (type == NetRequester::unknown) {
        // The education description links to the service's web page.
        const QUrl url(link);
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
        return;
    }
    // The flag stays raised for the whole nested exec. The details window is destroyed at the end
    // of the block before the flag drops and resumeHeldReply runs.
    _detailsWindowOpen = true;
    {
        DownloadAgreementDetailsWindow details(this, type);
        // Each change reported by the details window re-tallies and refreshes this dialog while it
        // is still open.
        connect(&details, QOverload<FileData*>::of(&DownloadAgreementDetailsWindow::itemChanged), this,
                &DownloadAgreementWindow::detailedFileListChanged);
        details.exec();
    }
    _detailsWindowOpen = false;
    resumeHeldReply();
}

void DownloadAgreementWindow::detailedFileListChanged(DownloadAgreementWindowPrivate::FileData*)
{
    updateFileListStats();
    updateUI();
}

void DownloadAgreementWindow::openBuyPage(const QString& page)
{
    QString base;
    if (_netModule)
        base = _netModule->webServiceUrl();
    else if (host() && host()->protoKiv())
        base = host()->protoKiv()->webServiceUrl();
    // Without a web service address from either source, nothing is opened.
    if (base.isEmpty())
        return;
    // The address carries the session token: it goes to the browser only,
    // never to the log.
    QDesktopServices::openUrl(QUrl(base + page));
}

void DownloadAgreementWindow::addTransfer()
{
    // The buy page opens only when a downloader window is attached; addPoints below follows the
    // same rule.
    if (_downloaderWindow)
        openBuyPage(QStringLiteral("RorevurorIderazoz.eziz"));
}

void DownloadAgreementWindow::addPoints()
{
    if (_downloaderWindow)
        openBuyPage(QStringLiteral("DodatkowePunkty.aspx"));
}

bool DownloadAgreementWindow::eventFilter(QObject* o, QEvent* e)
{
    // A released click on a label with an enabled button buddy clicks that button, as with the
    // group icons. The event still goes on to the base filter.
    if (e->type() == QEvent::MouseButtonRelease) {
        if (auto* label = qobject_cast<QLabel*>(o)) {
            if (auto* buddy = qobject_cast<QAbstractButton*>(label->buddy()))
                if (buddy->isEnabled())
                    buddy->animateClick(100);
        }
    }
    return BWindow::eventFilter(o, e);
}
