/*
 * A dialog that asks the user to agree to downloading a list of files, then works out where each
 * accepted file is stored. There are two forms: a new download with a destination box, and a
 * payment form (askPayment) with the destination hidden. Requests go out through requestAgreement.
 * Replies come back through fileListAvailable, and replyBelongs filters them. takeReply either
 * finishes at once, when the reply confirms the current list, or rebuilds the groups and shows the
 * dialog. On OK, performOk drops deselected or skipped files and asks again. The confirming reply
 * then reaches finishRequestAgreement, which picks folders and unique names and emits
 * requestAgreementFinished. _requestList, _fileGroups and _existingFilePolicy are shared across
 * these steps.
 */
#include "downloadagreementwindow.h"

#include "bdebug.h"
#include "bfiledialog.h"
#include "bmessagebox.h"
#include "downloaderwindow.h"
#include "ibutton.h"
#include "modulehost.h"
#include "modulewindow.h"
#include "netmodule.h"
#include "netreqfilemodel.h"
#include "netreqfiletreeview.h"
#include "servicepayment.h"
#include "settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DownloadAgreementWindow::FolderChooser& folderChooser()
{
    // One chooser is shared by every dialog in the process. setFolderChooser replaces it, and
    // openChooseFolder falls back to the file dialog while it tests false.
    static DownloadAgreementWindow::FolderChooser chooser;
    return chooser;
}

// Cuts a name to at most `bytes` bytes of UTF-8 without splitting a
// character, keeping its extension when that is short.
QString cutToBytes(const QString& name, int bytes)
{
    // Worked example: "report.pdf" cut to 8 bytes keeps ".pdf" (4 bytes), leaving 4 bytes of stem,
    // so the result is "repo.pdf".
    if (name.toUtf8().size() <= bytes)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0, as in ".config", is not treated as an extension. An extension longer
    // than 16 bytes is dropped and the whole name is cut instead.
    QString ext = dot > 0 ? name.mid(dot) : QString();
    if (ext.toUtf8().size() > 16)
        ext.clear();
    QString stem = ext.isEmpty() ? name : name.left(dot);
    const int room = bytes - ext.toUtf8().size();
    while (!stem.isEmpty() && stem.toUtf8().size() > room) {
        stem.chop(1);
        // Once a low surrogate has been chopped, its high surrogate is chopped too, so a lone half
        // of a pair is never left at the end.
        if (!stem.isEmpty() && stem.at(stem.size() - 1).isHighSurrogate())
            stem.chop(1);
    }
    return stem + ext;
}

// The canonical form of a path that may not exist yet: its deepest existing
// ancestor resolved (symbolic links included), the rest appended.
QString canonicalOrAbsolute(const QString& path)
{
    QString rest;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walks up from the path until an ancestor resolves. For example, if only "/home/u/dl" exists,
    // "/home/u/dl/new/a.txt" becomes the canonical form of "/home/u/dl" followed by "/new/a.txt".
    while (!current.isEmpty()) {
        const QString canonical = QFileInfo(current).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
        const int slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        rest = rest.isEmpty() ? current.mid(slash + 1) : current.mid(slash + 1) + QLatin1Char('/') + rest;
        current = slash == 0 ? QStringLiteral("/") : current.left(slash);
        // Stops at the root if even the root does not resolve; the cleaned absolute path is then
        // returned unchanged.
        if (current == QLatin1String("/") && QFileInfo(current).canonicalFilePath().isEmpty())
            break;
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// "name (n).ext" for n >= 1.
} // namespace

QPalette DownloadAgreementWindow::_groupPalette;
QPalette DownloadAgreementWindow::_greyedGroupPalette;

// --- construction -------------------------------------------------------------------

DownloadAgreementWindow::DownloadAgreementWindow(const QUrl& requestUrl, DownloaderWindow* downloaderWindow,
                                                 const QString& silentPath)
    : BWindow(QStringLiteral("downloadAgreementWindow"), tr("New download"), nullptr, Qt::Window),
      _downloaderWindow(downloaderWindow), _ownerWindow(downloaderWindow), _requestUrl(requestUrl)
{
    resetTallies();
    buildForm();
    connect(_buttonBox, &QDialogButtonBox::accepted, this, &DownloadAgreementWindow::okButtonClicked);
    connect(_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog deletes itself after either outcome, so an owner must not keep its pointer past
    // accept or reject.
    connect(this, &QDialog::rejected, this, &QObject::deleteLater);
    connect(this, &QDialog::accepted, this, &QObject::deleteLater);
    connect(_destinationOpenFolderButton, &QPushButton::clicked, this,
            &DownloadAgreementWindow::openChooseFolder);
    connect(_destinationComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &DownloadAgreementWindow::destinationDirectorySelected);
    connect(_destinationComboBox, &QComboBox::currentTextChanged, this,
            &DownloadAgreementWindow::showDestinationStart);

    // With no module host, the platform's download folder is used. It is created so that the first
    // box entry names a folder that exists.
    _destinationFolder = host() ? host()->defaultAppDownloadFolder()
                                : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    _destinationFolder = QDir::fromNativeSeparators(_destinationFolder);
    QDir().mkpath(_destinationFolder);
    {
        // Adding the first item changes the current text. The block keeps showDestinationStart
        // from running before the history is loaded; it runs once at the end instead.
        const QSignalBlocker block(_destinationComboBox);
        _destinationComboBox->addItem(QDir::toNativeSeparators(_destinationFolder));
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    loadUserFolders();
    showDestinationStart();
    // Stored after the box is set up; targetFolder and finishRequestAgreement prefer a non-empty
    // silent path over the folder chosen in the box.
    _silentPath = QDir::fromNativeSeparators(silentPath);

    _filesCountDetails->setText(QStringLiteral("<a href=\"details\">%1</a>").arg(tr("Details")));
    connect(_filesCountDetails, &QLabel::linkActivated, this,
            &DownloadAgreementWindow::toggleFileGroupDetails);
    connect(_transferAmountNeededButton, &QAbstractButton::clicked, this,
            &DownloadAgreementWindow::addTransfer);
    connect(_pointsAmountNeededButton, &QAbstractButton::clicked, this, &DownloadAgreementWindow::addPoints);
}

DownloadAgreementWindow::DownloadAgreementWindow(const NetReqFileList& list, NetModule* module,
                                                 ModuleWindow* owner)
    : BWindow(QStringLiteral("downloadAgreementWindow"), tr("Payment information"), nullptr, Qt::Window),
      _ownerWindow(owner), _netModule(module), _onlyCostly(true), _hideDestination(true)
{
    for (const NetReqFile& item : list)
        _requestList.append(item);
    resetTallies();
    buildForm();
    _filesCountDetails->hide();
    connect(_buttonBox, &QDialogButtonBox::accepted, this, &DownloadAgreementWindow::okButtonClicked);
    // Cancel here goes through rejectAction, so the asking module is told which requests were
    // refused before the dialog closes.
    connect(_buttonBox, &QDialogButtonBox::rejected, this, &DownloadAgreementWindow::rejectAction);
    connect(this, &QDialog::rejected, this, &QObject::deleteLater);
    connect(this, &QDialog::accepted, this, &QObject::deleteLater);
    // The list is given up front, so the groups are built at once instead of waiting for a reply.
    buildTransferTypeList();
}

DownloadAgreementWindow::~DownloadAgreementWindow() = default;

namespace {

// The payment dialog as the asking module sees it; it lives as a child of
// the dialog and goes with it.
class AgreementPayment : public ServicePayment
{
public:
    explicit AgreementPayment(DownloadAgreementWindow* window) : ServicePayment(window), _window(window)
    {
        connect(window, &DownloadAgreementWindow::requestAgreement, this, &ServicePayment::requestAgreement);
        connect(window, &DownloadAgreementWindow::requestAgreementFinished, this, &ServicePayment::agreed);
        connect(window, &DownloadAgreementWindow::requestAgreementRejected, this, &ServicePayment::rejected);
    }

    void show() override { _window->show(); }
    // Dismissing deletes the dialog later, which also deletes this object as its child.
    void dismiss() override { _window->deleteLater(); }
    void setRequestRecord(const NetReplyData& record) override { _window->setRequestRecord(record); }
    void fileListAvailable(const DownReqFileList& files, const NetReplyData& reply) override
    {
        _window->fileListAvailable(files, reply);
    }

private:
    DownloadAgreementWindow* _window;
};

} // namespace

ServicePayment* DownloadAgreementWindow::askPayment(const NetReqFileList& list, NetModule* module,
                                                    ModuleWindow* owner)
{
    auto* window = new DownloadAgreementWindow(list, module, owner);
    // Hidden in addition to _hideDestination, so the payment dialog never shows the save-in
    // controls.
    window->_destinationFrame->hide();
    return new AgreementPayment(window);
}

void DownloadAgreementWindow::buildForm()
{
    QWidget* frame = contentFrame();
    auto* mainLayout = new QVBoxLayout(frame);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(10);
    mainLayout->setContentsMargins(12, 12, 12, 12);
    resize(359, 349);

    _headerFrame = new QFrame(frame);
    _headerFrame->setObjectName(QStringLiteral("headerFrame"));
    auto* header = new QHBoxLayout(_headerFrame);
    header->setSpacing(6);
    header->setContentsMargins(0, 0, 0, 0);
    _filesCount = new QLabel(_headerFrame);
    _filesCount->setObjectName(QStringLiteral("filesCount"));
    _filesCount->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _filesCount->setWordWrap(false);
    _filesCount->setTextFormat(Qt::RichText);
    _filesCountDetails = new QLabel(_headerFrame);
    _filesCountDetails->setObjectName(QStringLiteral("filesCountDetails"));
    _filesCountDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _filesCountDetails->setTextFormat(Qt::RichText);
    header->addWidget(_filesCount);
    header->addWidget(_filesCountDetails);
    header->addStretch(1);
    mainLayout->addWidget(_headerFrame);

    _scrollArea = new QScrollArea(frame);
    _scrollArea->setObjectName(QStringLiteral("scrollArea"));
    _scrollArea->setFrameShape(QFrame::NoFrame);
    _scrollArea->setWidgetResizable(true);
    _listFrame = new QFrame();
    _listFrame->setObjectName(QStringLiteral("listFrame"));
    _scrollArea->setWidget(_listFrame);
    mainLayout->addWidget(_scrollArea);

    _transferSummaryFrame = new QFrame(frame);
    _transferSummaryFrame->setObjectName(QStringLiteral("transferSummaryFrame"));
    auto* summary = new QVBoxLayout(_transferSummaryFrame);
    summary->setSpacing(0);
    summary->setContentsMargins(0, 0, 0, 0);
    // Builds one summary line of a label, a value and, when a button slot is given, an icon
    // button. The size line passes null and gets no button.
    auto row = [this, summary](QLabel*& label, const char* labelName, QLabel*& value, const char* valueName,
                               IButton** button, const char* buttonName) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        label = new QLabel(_transferSummaryFrame);
        label->setObjectName(QLatin1String(labelName));
        value = new QLabel(_transferSummaryFrame);
        value->setObjectName(QLatin1String(valueName));
        line->addWidget(label);
        line->addWidget(value);
        if (button) {
            *button = new IButton(QString(), _transferSummaryFrame);
            (*button)->setObjectName(QLatin1String(buttonName));
            line->addWidget(*button);
        }
        line->addStretch(1);
        summary->addLayout(line);
    };
    row(_selectedFilesSizeLabel, "selectedFilesSizeLabel", _selectedFilesSize, "selectedFilesSize", nullptr,
        nullptr);
    row(_transferAmountNeededLabel, "transferAmountNeededLabel", _transferAmountNeeded,
        "transferAmountNeeded", &_transferAmountNeededButton, "transferAmountNeededButton");
    row(_pointsAmountNeededLabel, "pointsAmountNeededLabel", _pointsAmountNeeded, "pointsAmountNeeded",
        &_pointsAmountNeededButton, "pointsAmountNeededButton");
    mainLayout->addWidget(_transferSummaryFrame);

    _destinationFrame = new QFrame(frame);
    _destinationFrame->setObjectName(QStringLiteral("destinationFrame"));
    auto* grid = new QGridLayout(_destinationFrame);
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    _destinationSaveIn = new QRadioButton(_destinationFrame);
    _destinationSaveIn->setObjectName(QStringLiteral("destinationSaveIn"));
    _destinationSaveIn->setChecked(true);
    _destinationComboBox = new QComboBox(_destinationFrame);
    _destinationComboBox->setObjectName(QStringLiteral("destinationComboBox"));
    _destinationComboBox->setEditable(true);
    _destinationComboBox->setInsertPolicy(QComboBox::NoInsert);
    _destinationComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _destinationComboBox->setMinimumContentsLength(20);
    _destinationOpenFolderButton = new QPushButton(_destinationFrame);
    _destinationOpenFolderButton->setObjectName(QStringLiteral("destinationOpenFolderButton"));
    _destinationOpenWithoutSaving = new QRadioButton(_destinationFrame);
    _destinationOpenWithoutSaving->setObjectName(QStringLiteral("destinationOpenWithoutSaving"));
    grid->addWidget(_destinationSaveIn, 1, 0);
    grid->addWidget(_destinationComboBox, 1, 1);
    grid->addWidget(_destinationOpenFolderButton, 1, 2);
    grid->addWidget(_destinationOpenWithoutSaving, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    // Choosing "open without saving" unchecks Save in, which disables the folder box and the
    // Choose button together.
    connect(_destinationSaveIn, &QRadioButton::toggled, _destinationComboBox, &QWidget::setEnabled);
    connect(_destinationSaveIn, &QRadioButton::toggled, _destinationOpenFolderButton, &QWidget::setEnabled);
    mainLayout->addWidget(_destinationFrame);

    _buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, frame);
    _buttonBox->setObjectName(QStringLiteral("buttonBox"));
    mainLayout->addWidget(_buttonBox);
    _okText = okButton()->text();

    QWidget::setTabOrder(_scrollArea, _destinationSaveIn);
    QWidget::setTabOrder(_destinationSaveIn, _destinationComboBox);
    QWidget::setTabOrder(_destinationComboBox, _destinationOpenFolderButton);
    QWidget::setTabOrder(_destinationOpenFolderButton, _destinationOpenWithoutSaving);
    QWidget::setTabOrder(_destinationOpenWithoutSaving, _buttonBox);

    _scrollArea->hide();
    translateForm();
}

void DownloadAgreementWindow::translateForm()
{
    _filesCount->setText(tr("Transfer type description"));
    _selectedFilesSizeLabel->setText(tr("Selected files size:"));
    _selectedFilesSize->setText(QStringLiteral("..."));
    _transferAmountNeededLabel->setText(tr("Transfer amount needed:"));
    _transferAmountNeeded->setText(QStringLiteral("..."));
    _pointsAmountNeededLabel->setText(tr("Points amount needed:"));
    _pointsAmountNeeded->setText(QStringLiteral("..."));
    _destinationSaveIn->setText(tr("&Save in:"));
    _destinationOpenFolderButton->setText(tr("&Choose"));
    _destinationOpenWithoutSaving->setText(tr("Open &without saving"));
}

void DownloadAgreementWindow::retranslate()
{
    translateForm();
    // The Details link is reset only for the download form; the payment form keeps it hidden.
    if (!_onlyCostly)
        _filesCountDetails->setText(QStringLiteral("<a href=\"details\">%1</a>").arg(tr("Details")));
    BWindow::retranslate();
    updateUI();
}

bool DownloadAgreementWindow::event(QEvent* e)
{
    return BWindow::event(e);
}

void DownloadAgreementWindow::reloadStylesEvent()
{
    _buttonBox->setCenterButtons(false);
    _transferAmountNeededButton->setIcon(QStringLiteral("downloader/add-transfer"));
    _transferAmountNeededButton->reloadImages();
    _pointsAmountNeededButton->setIcon(QStringLiteral("downloader/add-points"));
    _pointsAmountNeededButton->reloadImages();
    BWindow::reloadStylesEvent();
    // The dialog takes its logo from the window it belongs to, so both show the same icon.
    if (_ownerWindow)
        setLogoIconName(_ownerWindow->logoIconName());
    updateUI();
}

// --- the owner's operations ---------------------------------------------------------

void DownloadAgreementWindow::setNetModule(NetModule* module)
{
    _netModule = module;
}

void DownloadAgreementWindow::addRequest(const NetReqFile& file)
{
    _requestList.append(file);
}

void DownloadAgreementWindow::addRequestEnd()
{
    // All files collected by addRequest go out in one requestAgreement.
    emit requestAgreement(_requestList);
}

void DownloadAgreementWindow::addNonAgreeableRequest(const NetReqFile& file)
{
    _requestList.append(file);
    // A request that needs no agreement is queued directly. The dialog is built and shown without
    // a request round first.
    _action = NetRequester::Queue;
    buildTransferTypeList();
    showCentred();
}

void DownloadAgreementWindow::setFolderChooser(const FolderChooser& chooser)
{
    folderChooser() = chooser;
}

QString DownloadAgreementWindow::privateTemporaryFolder()
{
    // Files opened without saving stay readable by this user only, under
    // names nobody else can predict or plant.
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    const QString folder = base + QStringLiteral("/opened-downloads");
    QDir().mkpath(folder);
    struct stat st;
    const QByteArray path = QFile::encodeName(folder);
    // lstat is used rather than stat, so a symbolic link at this path fails the directory test.
    // The folder must also belong to the effective user; otherwise an empty string is returned,
    // and finishRequestAgreement then makes a mkdtemp folder instead.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return QString();
    // Permissions other than owner-only rwx are narrowed to 0700. Any extra special bits also
    // trigger the chmod.
    if ((st.st_mode & 0777) != 0700)
        ::chmod(path.constData(), 0700);
    return folder;
}

QString DownloadAgreementWindow::localNameOf(const NetReqFile& item, int position)
{
    QString name = item.fileName();
    if (item.isExternal()) {
        // An outside link's name is its last path part, decoded, without
        // the query.
        const QUrl url(item.directUrl());
        if (url.isValid()) {
            // Split while still encoded, so an encoded "/" stays inside the name.
            const QString last = QUrl::fromPercentEncoding(url.fileName(QUrl::FullyEncoded).toUtf8());
            if (!last.isEmpty())
                name = last;
        }
    }
    name = NetReqFile::pathSegment(name.trimmed());
    if (name.isEmpty())
        name = tr("no_name_%1").arg(position);
    // Room for the temporary suffix the engine adds.
    return cutToBytes(name, 251);
}

bool DownloadAgreementWindow::isInside(const QString& path, const QString& folder)
{
    const QString base = canonicalOrAbsolute(folder);
    const QString target = canonicalOrAbsolute(path);
    if (target == base)
        return true;
    // The trailing slash keeps "/a/bc" from counting as inside "/a/b".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return target.startsWith(prefix);
}

QString DownloadAgreementWindow::requestRootPath(const DownReqFileList& items)
{
    // Keeps the leading folder parts shared by all items. For example, "x/y/a" and "x/y/b/c" give
    // "x/y". One item gives its own folder path, and an empty list gives an empty string.
    QStringList common;
    bool first = true;
    for (const NetReqFile& item : items) {
        const QStringList parts = item.folderPath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (first) {
            common = parts;
            first = false;
            continue;
        }
        int same = 0;
        while (same < common.size() && same < parts.size() && common.at(same) == parts.at(same))
            ++same;
        common = common.mid(0, same);
    }
    return common.join(QLatin1Char('/'));
}

QString DownloadAgreementWindow::localSubfolderOf(const NetReqFile& item, const QString& rootPath,
                                                  const QString& folder)
{
    const QStringList root = rootPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList parts = item.folderPath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An item whose folder is not strictly below the root stays in the top folder itself.
    if (parts.size() <= root.size() || parts.mid(0, root.size()) != root)
        return folder;
    QString path = folder;
    for (int i = root.size(); i < parts.size(); ++i) {
        const QString segment = NetReqFile::pathSegment(parts.at(i).trimmed());
        // Each extra part is cleaned, cut to 200 bytes, or replaced by "_" if nothing remains. For
        // example, with root "x/y", item folder "x/y/b/c" gives "<folder>/b/c".
        path += QLatin1Char('/') + (segment.isEmpty() ? QStringLiteral("_") : cutToBytes(segment, 200));
    }
    // If the built path resolves outside the top folder, the file goes into the top folder
    // instead.
    return isInside(path, folder) ? path : folder;
}

// --- replies ------------------------------------------------------------------------

bool DownloadAgreementWindow::replyBelongs(const NetReplyData& reply) const
{
    // Before a request record is set, no reply belongs to this dialog.
    if (_requestRecord.isNull())
        return false;
    // Without sequenced requests no reply carries an id of its own: the
    // record itself tells the dialog's replies from those of others.
    if (reply == _requestRecord)
        return true;
    const QString own = _requestRecord.getString("kiv:downloadRequestId");
    // An empty id of its own never matches, so two requests without ids are not mistaken for each
    // other.
    return !own.isEmpty() && reply.getString("kiv:downloadRequestId") == own;
}

void DownloadAgreementWindow::fileListAvailable(const DownReqFileList& fileList, const NetReplyData& reply)
{
    if (_finished || !replyBelongs(reply))
        return;
    if (_detailsWindowOpen) {
        // The open details window points at the current records: the new
        // answer waits until it closes.
        _heldReply = true;
        // Only the latest held answer is kept; a later one overwrites an earlier one.
        // resumeHeldReply replays it.
        _heldList = fileList;
        return;
    }
    takeReply(fileList);
}

static bool typesMatch(const NetRequester::TransferTypeList& ours,
                       const NetRequester::TransferTypeList& theirs)
{
    // The lists must match element by element in the same order.
    if (ours.size() != theirs.size())
        return false;
    for (int i = 0; i < ours.size(); ++i)
        if (!(ours.at(i) == theirs.at(i)))
            return false;
    return true;
}

static NetRequester::TransferTypeList withoutHdd(NetRequester::TransferTypeList list)
{
    // Walks backwards so that removeAt does not shift an unvisited element into the current index.
    for (int i = list.size() - 1; i >= 0; --i)
        if (list.at(i).type == NetRequester::hdd)
            list.removeAt(i);
    return list;
}

bool DownloadAgreementWindow::confirms(const DownReqFileList& fileList) const
{
    // An empty request list never confirms, and neither does a reply with a different number of
    // files.
    if (_requestList.isEmpty() || _requestList.size() != fileList.size())
        return false;
    for (int i = 0; i < fileList.size(); ++i) {
        const NetReqFile& ours = _requestList.at(i);
        const NetReqFile& theirs = fileList.at(i);
        if (ours.fileLinkId() != theirs.fileLinkId())
            return false;
        // An item counts as unchanged if its type lists match exactly, match once hdd entries are
        // removed, or the reply grants access to an item asked for as transfer or points. Each
        // item also needs a direct URL.
        const bool same = typesMatch(ours.typeList(), theirs.typeList()) ||
                          typesMatch(withoutHdd(ours.typeList()), withoutHdd(theirs.typeList())) ||
                          (theirs.type() == NetRequester::access &&
                           (ours.type() == NetRequester::transfer || ours.type() == NetRequester::points));
        if (!same || theirs.directUrl().isEmpty())
            return false;
    }
    return true;
}

void DownloadAgreementWindow::takeReply(const DownReqFileList& fileList)
{
    // Checked against the old list before it is replaced by the reply.
    const bool confirmed = confirms(fileList);
    _requestList = fileList;
    if (confirmed) {
        finishAndAccept();
        return;
    }
    buildTransferTypeList();
    if (_acceptSilently) {
        // When accepting silently, the dialog is never shown and OK is run as if clicked, without
        // the existing-file question.
        performOk(true);
        return;
    }
    showCentred();
}

void DownloadAgreementWindow::showCentred()
{
    // In front of the window it belongs to, never behind it, and never on
    // top of another new-download dialog; beside its docked panel, whose
    // buttons it would otherwise hide.
    resize(sizeHint());
    showDestinationStart();
    _shownToUser = true;
    if (_ownerWindow && _ownerWindow->isVisible())
        BWindow::showInFront(this, _ownerWindow);
    else if (_ownerWindow && _ownerWindow->dockPanel() && _ownerWindow->dockPanel()->isVisible())
        BWindow::showBeside(this, _ownerWindow->dockPanel());
    else
        BWindow::showInFront(this, nullptr);
}

void DownloadAgreementWindow::showDestinationStart()
{
    // A long path is cut at its end, not its start: the start says where
    // it is. The whole path is the box's tool tip.
    QLineEdit* edit = _destinationComboBox->lineEdit();
    // The cursor is not moved while the user is typing in the box.
    if (edit && !edit->hasFocus())
        edit->setCursorPosition(0);
    _destinationComboBox->setToolTip(_destinationComboBox->currentText());
}

void DownloadAgreementWindow::resumeHeldReply()
{
    if (!_heldReply || _finished)
        return;
    _heldReply = false;
    // The flag and list are cleared before takeReply, so a reply arriving during takeReply is held
    // anew instead of being lost.
    const DownReqFileList list = _heldList;
    _heldList.clear();
    takeReply(list);
}

// --- OK -----------------------------------------------------------------------------

void DownloadAgreementWindow::okButtonClicked()
{
    performOk(false);
}

QString DownloadAgreementWindow::targetFolder() const
{
    if (!_silentPath.isEmpty())
        return _silentPath;
    return _destinationFolder;
}

void DownloadAgreementWindow::performOk(bool silent)
{
    if (!_hideDestination) {
        const int idx = _destinationComboBox->currentIndex();
        const QString text = _destinationComboBox->currentText();
        // Text typed into the box that differs from the item at the current index is added to the
        // history and becomes the destination folder.
        if (idx == -1 || _destinationComboBox->itemText(idx) != text)
            selectUserFolder(QDir::fromNativeSeparators(text));
        saveUserFolders();
    }

    // The policy defaults to overwrite (1) when no existing file is found. The values used are 0
    // skip, 1 overwrite and 2 save under a different name.
    _existingFilePolicy = 1;
    const bool temporary = _destinationOpenWithoutSaving->isChecked() && !_hideDestination;
    // Existing files are looked for where the files go.
    if (!_hideDestination && !temporary && _folderName.isEmpty() && scanForDownloadedFiles(targetFolder())) {
        // Nobody to ask: a silent download never replaces a file.
        if (silent || !isVisible()) {
            // A silent or hidden dialog has nobody to ask, so policy 2 is used.
            _existingFilePolicy = 2;
        } else if (!askExistingFilePolicy()) {
            // Cancelling the question leaves the dialog open and the list unchanged.
            return;
        }
    }
    _policyChosen = true;

    // Leave out what the user deselected and what is skipped.
    for (auto it = _fileGroups.cbegin(); it != _fileGroups.cend(); ++it) {
        const FileData& data = it.value();
        if (!data.selected || (data.existsOnDisk && _existingFilePolicy == 0))
            _requestList.removeAll(data.file);
    }
    _action = temporary ? NetRequester::TemporaryFile : NetRequester::Queue;

    if (_requestList.isEmpty()) {
        // Rejected so that the owner forgets the request.
        hide();
        // Rejecting closes the dialog through deleteLater.
        reject();
        return;
    }
    if (_requestList.size() == 1 && _requestList.first().isExternal()) {
        hide();
        // A single outside link needs no agreement round and is finished at once.
        finishAndAccept();
        return;
    }
    // The reduced list is asked for again. Its confirming reply comes back through
    // fileListAvailable and takeReply to finishAndAccept.
    emit requestAgreement(_requestList);
    hide();
}

bool DownloadAgreementWindow::askExistingFilePolicy()
{
    BMessageBox box(QMessageBox::NoIcon, windowTitle(),
                    tr("The destination folder already has files with these names.", "message box text") +
                        QLatin1Char('\n') + tr("What should happen to them?", "message box text"),
                    QMessageBox::Ok | QMessageBox::Cancel, this,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setObjectName(QStringLiteral("existingFilePolicy"));
    box.setLogoIconName(logoIconName());
    auto* skip = new QRadioButton(
        tr("Skip these files",
           "message box radio button option to skip downloading files already existing on local drive"),
        &box);
    skip->setObjectName(QStringLiteral("skip"));
    auto* overwrite = new QRadioButton(
        tr("Overwrite the existing files",
           "message box radio button option to overwrite files already existing on local drive"),
        &box);
    overwrite->setObjectName(QStringLiteral("overwrite"));
    auto* rename =
        new QRadioButton(tr("Save under a different name", "message box radio button option to save files "
                                                           "already existing on local drive with different "
                                                           "name"),
                         &box);
    rename->setObjectName(QStringLiteral("differentName"));
    skip->setChecked(true);
    box.addWidget(skip);
    box.addWidget(overwrite);
    box.addWidget(rename);
    box.setDefaultButton(QMessageBox::Ok);
    // In front of this dialog, never under it or the download window.
    if (BWindow::execInFront(&box, this) != QMessageBox::Ok)
        return false;
    if (skip->isChecked())
        _existingFilePolicy = 0;
    else if (rename->isChecked())
        _existingFilePolicy = 2;
    else
        _existingFilePolicy = 1;
    updateFileListStats();
    return true;
}

bool DownloadAgreementWindow::scanForDownloadedFiles(const QString& path)
{
    // Flags from an earlier scan are cleared first, so a different folder starts from a clean
    // state.
    for (auto it = _fileGroups.begin(); it != _fileGroups.end(); ++it)
        it.value().existsOnDisk = false;
    const QDir dir(path);
    if (!dir.exists())
        return false;
    bool found = false;
    QSet<QString> names;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        names.insert(entry.fileName());
    for (auto it = _fileGroups.begin(); it != _fileGroups.end(); ++it) {
        const NetReqFile& item = it.value().file;
        // The position only matters for a file without a name.
        const int position = item.fileName().trimmed().isEmpty() ? _requestList.indexOf(item) : 0;
        if (names.contains(localNameOf(item, position))) {
            it.value().existsOnDisk = true;
            found = true;
        }
    }
    return found;
}

// --- finishing ----------------------------------------------------------------------

void DownloadAgreementWindow::finishAndAccept()
{
    finishRequestAgreement();
    accept();
}

QStringList DownloadAgreementWindow::queuedPaths() const
{
    QStringList paths;
    if (!_downloaderWindow || !_downloaderWindow->netReqFileTreeView())
        return paths;
    const NetReqFileModel* model = _downloaderWindow->netReqFileTreeView()->_fileModel;
    if (!model)
        return paths;
    for (const NetReqFile& item : model->list()) {
        // Files already transmitted no longer reserve their names.
        if (item.state() == NetReqFile::Transmited)
            continue;
        paths << QDir::cleanPath(item.localPath());
        const QString temp = item.userData("tempFileName").toString();
        if (!temp.isEmpty())
            paths << QDir::cleanPath(item.localFolderName() + QLatin1Char('/') + temp);
    }
    return paths;
}

void DownloadAgreementWindow::finishRequestAgreement()
{
    // Set first, so that fileListAvailable and resumeHeldReply ignore anything that arrives
    // afterwards.
    _finished = true;
    // A first answer that confirms at once was never shown: nobody chose
    // to replace files.
    if (!_policyChosen)
        _existingFilePolicy = 2;
    const bool temporary = _action == NetRequester::TemporaryFile;
    QString base = temporary ? privateTemporaryFolder() : _destinationFolder;
    if (temporary && base.isEmpty()) {
        // No usable cache folder: a fresh private folder of our own instead.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vantorkiv-open-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            base = QFile::decodeName(pattern);
    }
    // A silent path overrides both the chosen folder and the temporary folder.
    if (!_silentPath.isEmpty())
        base = _silentPath;
    if (_hideDestination || base.isEmpty()) {
        // The payment variant: the player keeps the files itself.
        for (int i = 0; i < _requestList.size(); ++i) {
            NetReqFile item = _requestList.at(i);
            if (item.fileName().isEmpty())
                item.setFileName(tr("no_name_%1").arg(i));
            item.setAction(NetRequester::Action(_action));
            item.setLocalFileName(localNameOf(item, i));
        }
        emit requestAgreementFinished(_requestList);
        return;
    }
    base = QDir::cleanPath(QDir::fromNativeSeparators(base));

    // A folder request accepted silently is recognised here at the latest.
    if (_folderName.isEmpty())
        _folderName = requestFolderName();
    QString folder = base;
    if (!_folderName.isEmpty() && !_requestList.isEmpty()) {
        const QString name = cutToBytes(NetReqFile::pathSegment(_folderName), 200);
        const QString space = cutToBytes(NetReqFile::pathSegment(_requestList.first().drommelName()), 40);
        // Tries "name (space)", then "name (space) (1)" up to "(99)", skipping any path that
        // exists or is a link. The first free one is created and used. If creation or the inside
        // check fails, or every candidate is taken, files go straight into the base folder.
        for (int i = 0; i < 100; ++i) {
            const QString candidate = i == 0
                                          ? QStringLiteral("%1/%2 (%3)").arg(base, name, space)
                                          : QStringLiteral("%1/%2 (%3) (%4)").arg(base, name, space).arg(i);
            if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
                continue;
            // Checked before anything is made.
            if (isInside(candidate, base) && QDir().mkpath(candidate))
                folder = candidate;
            break;
        }
    } else if (!QDir(base).exists()) {
        QDir().mkpath(base);
    }

    // Names are made unique within the request and against what the queue
    // already holds; existing files are replaced only when the user said so.
    QSet<QString> taken;
    for (const QString& p : queuedPaths())
        taken.insert(p);
    // Overwrite never applies to the temporary folder.
    const bool mayReplace = _existingFilePolicy == 1 && !temporary;
    // A folder keeps its tree: files of its subfolders go into local
    // folders of the same names, so that equal names in two subfolders
    // never meet.
    const bool keepTree = !_folderName.isEmpty();
    // An explicit _rootPath, if set, overrides the root computed from the list.
    const QString rootPath = !keepTree ? QString() : _rootPath ? *_rootPath : requestRootPath(_requestList);
    QStringList itemFolders;
    for (const NetReqFile& item : qAsConst(_requestList)) {
        itemFolders << (keepTree ? localSubfolderOf(item, rootPath, folder) : folder);
        // A file never takes the name of a folder the tree needs.
        for (QString f = itemFolders.last(); f.size() > folder.size();
             f = f.left(f.lastIndexOf(QLatin1Char('/'))))
            taken.insert(f);
    }
    for (int i = 0; i < _requestList.size(); ++i) {
        NetReqFile item = _requestList.at(i);
        if (item.fileName().isEmpty())
            item.setFileName(tr("no_name_%1").arg(i));
        const QString& itemFolder = itemFolders.at(i);
        const QString wanted = localNameOf(item, i);
        QString name = wanted;
        // Tries the wanted name, then numbered variants cut to 251 bytes. A name is rejected if it
        // or its ".tmp" name is reserved, if it exists on disk without permission to replace, or
        // if it resolves outside the folder. After 9999 tries the last candidate is kept.
        for (int n = 1; n < 10000; ++n) {
            const QString path = itemFolder + QLatin1Char('/') + name;
            const bool busy = taken.contains(path) || taken.contains(path + QStringLiteral(".tmp"));
            const bool onDisk = QFileInfo(path).exists() || QFileInfo(path).isSymLink();
            if (!busy && (!onDisk || mayReplace) && isInside(path, folder))
                break;
            name = cutToBytes(numberedFileName(wanted, n), 251);
        }
        // Reserved at once, so later files of the same request cannot take the same path.
        taken.insert(itemFolder + QLatin1Char('/') + name);
        item.setAction(NetRequester::Action(_action));
        // A temporary name is given to hdd-type files and to every file under the overwrite
        // policy.
        if (item.isType(NetRequester::hdd) || _existingFilePolicy == 1)
            item.setUserData("tempFileName", name + QStringLiteral(".tmp"));
        // The final rename replaces a file only where the user said so.
        if (mayReplace)
            item.setUserData("replaceExisting", true);
        else
            item.removeUserData("replaceExisting");
        item.setLocalFileName(name);
        item.setLocalFolderName(itemFolder);
    }
    emit requestAgreementFinished(_requestList);
}

// --- destination box ----------------------------------------------------------------

int DownloadAgreementWindow::findFolder(const QString& path) const
{
    const QString wanted = QDir::toNativeSeparators(path);
    // The match ignores case and uses native separators, so "C:/X" and "c:\x" are the same entry.
    for (int i = 0; i < _destinationComboBox->count(); ++i)
        if (_destinationComboBox->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DownloadAgreementWindow::loadUserFolders()
{
    const QStringList history = folderHistory();
    if (history.isEmpty())
        return;
    for (const QString& folder : history) {
        if (folder.isEmpty() || findFolder(folder) >= 0)
            continue;
        // The box layout is: index 0 is the default folder, index 1 a separator, and from index 2
        // the history. The separator is added once, before the first history entry.
        if (_destinationComboBox->count() <= 1)
            _destinationComboBox->insertSeparator(1);
        _destinationComboBox->addItem(QDir::toNativeSeparators(folder));
    }
    int idx = findFolder(history.first());
    if (idx < 0)
        idx = 0;
    _destinationComboBox->setCurrentIndex(idx);
    // Index 0 is already the destination; only a history entry needs _destinationFolder updated.
    if (idx > 0)
        destinationDirectorySelected(idx);
}

void DownloadAgreementWindow::destinationDirectorySelected(int idx)
{
    if (idx < 0 || idx >= _destinationComboBox->count())
        return;
    const QString text = _destinationComboBox->itemText(idx);
    // The separator at index 1 has empty text and is ignored here.
    if (text.isEmpty())
        return;
    _destinationFolder = QDir::fromNativeSeparators(text);
    // A chosen history entry moves to index 2, the top of the history, so saveUserFolders writes
    // the most recent first.
    if (idx > 2) {
        _destinationComboBox->removeItem(idx);
        _destinationComboBox->insertItem(2, text);
        _destinationComboBox->setCurrentIndex(2);
    }
    emit destinationDirectoryChanged(_destinationFolder);
}

void DownloadAgreementWindow::selectUserFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const int current = _destinationComboBox->currentIndex();
    const int found = findFolder(path);
    // Nothing changes if the path is already current with the same spelling.
    if (found >= 0 && found == current &&
        _destinationComboBox->itemText(current) == QDir::toNativeSeparators(path))
        return;
    if (_destinationComboBox->count() == 1)
        _destinationComboBox->insertSeparator(1);
    int idx = findFolder(path);
    // A new path is inserted at index 2, and one further down is moved there. One found at index 0
    // or 2 stays where it is.
    if (idx < 0 || idx > 2) {
        if (idx > 2)
            _destinationComboBox->removeItem(idx);
        _destinationComboBox->insertItem(2, QDir::toNativeSeparators(path));
    }
    idx = findFolder(path);
    _destinationComboBox->setCurrentIndex(idx < 0 ? 0 : idx);
    _destinationFolder = QDir::fromNativeSeparators(path);
    emit destinationDirectoryChanged(_destinationFolder);
}

void DownloadAgreementWindow::openChooseFolder()
{
    const QString title = tr("Save in...");
    const QString start = _destinationComboBox->currentText();
    QString chosen;
    if (folderChooser())
        chosen = folderChooser()(this, title, start);
    else
        chosen = BFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        selectUserFolder(QDir::fromNativeSeparators(chosen));
}

QStringList DownloadAgreementWindow::folderHistory()
{
    return Settings::historyFolders.get();
}

ModuleHost* DownloadAgreementWindow::host() const
{
    return _ownerWindow ? _ownerWindow->host() : nullptr;
}

void DownloadAgreementWindow::saveUserFolders()
{
    if (!host())
        return;
    QStringList list;
    // The default folder is saved only when it is the current choice; the separator at index 1 is
    // skipped.
    if (_destinationComboBox->currentIndex() == 0)
        list << QDir::fromNativeSeparators(_destinationComboBox->itemText(0));
    for (int i = 2; i < _destinationComboBox->count(); ++i) {
        const QString text = _destinationComboBox->itemText(i);
        if (!text.isEmpty())
            list << QDir::fromNativeSeparators(text);
    }
    host()->setLastUsedFolders(QStringLiteral("save:download"), list);
}

// --- the rest of the owner's slots --------------------------------------------------

void DownloadAgreementWindow::openFiles()
{
    if (_downloaderWindow)
        _downloaderWindow->openFiles(_requestList);
}

void DownloadAgreementWindow::openFolder()
{
    if (_downloaderWindow)
        _downloaderWindow->openFolder(_requestList);
}

void DownloadAgreementWindow::rejectAction()
{
    // The asking module is told before reject, whose deleteLater ends the dialog.
    emit requestAgreementRejected(_requestList);
    reject();
}

QPushButton* DownloadAgreementWindow::okButton() const
{
    return _buttonBox->button(QDialogButtonBox::Ok);
}
