// The controls of the settings window that do more than hold a value: the
// player's shortcuts and cache folder, the upload connection test, the
// factory reset, the redirect reset and the transparency of the windows.
#include "settingswindow.h"

#include "settings.h"
#include "ui_settingswindow.h"

#include "baseapplication.h"
#include "bdebug.h"
#include "bmessagebox.h"
#include "grabwidget.h"
#include "numbers.h"
#include "settingshost.h"

#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTimer>
#include <QToolTip>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The request head of the upload connection test: an upload of about
// 200 GiB, far more than a test ever sends, so that the host keeps reading.
const char uploadTestHead[] = "POST /dev/null HTTP/1.0\r\nContent-Length: 214748364700\r\n\r\n";
// The test keeps at most this much unsent data queued in the socket.
const qint64 uploadTestQueue = 131072;

// The default shortcut state of a name where the settings hold none.
QString withSlash(const QString& folder)
{
    // Turns native separators into '/' and adds one trailing '/' if missing, so "/tmp/x" and
    // "/tmp/x/" both give "/tmp/x/".
    QString path = QDir::fromNativeSeparators(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// Why a folder cannot hold the music cache, or nothing when it can. The
// client must be able to create and write a file in it, and no one else may
// write in it: a link planted at a cache file's name would have the player
// write a song over the link's target. A folder the user's own group (of the
// user's name alone) may write is the user's.
QString cacheFolderProblem(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st;
    // stat follows a symbolic link, so the checks below apply to the folder the path leads to.
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return SettingsWindow::tr("it is no folder.");
    const uid_t me = ::geteuid();
    // A group counts as the user's own only when it is the effective group and has the same name
    // as the user's login name.
    bool ownGroup = st.st_gid == ::getegid();
    if (ownGroup) {
        const struct passwd* user = ::getpwuid(me);
        const struct group* group = ::getgrgid(st.st_gid);
        ownGroup = user && group && qstrcmp(user->pw_name, group->gr_name) == 0;
    }
    // The folder is refused when others may write, when a group that is not the user's own may
    // write, or when another user owns it and may write. For example, mode 0775 with the group
    // "staff" is refused, but with the user's own group it is accepted.
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !ownGroup) ||
        (st.st_uid != me && (st.st_mode & S_IWUSR)))
        return SettingsWindow::tr("other users may write in it.");

    // The process id in the name keeps two running instances from testing with the same file.
    const QByteArray probe = path + "/.vantorkiv-cache-test-" + QByteArray::number(qint64(::getpid()));
    // O_EXCL fails when the name already exists and O_NOFOLLOW refuses a link there, so the probe
    // never writes through a planted file.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return SettingsWindow::tr("the program cannot create a file in it (%1).")
            .arg(QString::fromLocal8Bit(::strerror(errno)));
    const char bytes[] = "test";
    // sizeof counts the terminating zero, so 5 bytes must be written.
    const bool written = ::write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    // errno is saved before close, which may overwrite it.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    ::unlink(probe.constData());
    if (!written || !closed)
        return SettingsWindow::tr("the program cannot write a file in it (%1).")
            .arg(QString::fromLocal8Bit(::strerror(written ? errno : writeError)));
    return QString();
}

// The button text of each host button names its "[debug]" key.
// The player's shortcut of a name and whether it is on.
Settings::Key<QString> shortcutKey(const QString& name)
{
    // The key sits in the section of playerPlayShortcut and is named after the shortcut, for
    // example "next-shortcut". It is empty when unset.
    return Settings::declared(Settings::playerPlayShortcut.section(), name + QStringLiteral("-shortcut"),
                              QString());
}

Settings::Key<bool> shortcutEnabledKey(const QString& name)
{
    // The on/off key, for example "next-shortcut-enabled", is off when unset.
    return Settings::declared(Settings::playerPlayShortcut.section(),
                              name + QStringLiteral("-shortcut-enabled"), false);
}

// The host a test button connects to; the button's own where none is declared.
Settings::Key<QString> uploadTestHostKey(const QAbstractButton* button, const QString& fallback)
{
    // The key name ends with the button's text, so each test button has its own host setting.
    return Settings::declared(Settings::debugUploadConnectionTestPort.section(),
                              QStringLiteral("upload-connection-test-host-") + button->text(), fallback);
}

} // namespace

QString SettingsHost::chooseFolder(QWidget* parent, const QString& start)
{
    // Shows only folders. Cancelling gives an empty string, which the callers treat as no choice.
    return QFileDialog::getExistingDirectory(parent, QString(), start, QFileDialog::ShowDirsOnly);
}

bool SettingsHost::mergeMediaCache(const QString&, const QString&)
{
    // This implementation reports no merge, so copyCache puts the old folder back in the label and
    // keeps the stored setting.
    return false;
}

// ---------------------------------------------------------------------------
// Player shortcuts

void SettingsWindow::setupShortcuts()
{
    // These seven names are the full list that store, enable-all and the tooltip walk, independent
    // of what the host reports.
    shortcutNameList = QStringList{QStringLiteral("next"), QStringLiteral("prev"),  QStringLiteral("play"),
                                   QStringLiteral("stop"), QStringLiteral("volUp"), QStringLiteral("volDown"),
                                   QStringLiteral("mute")};
    QGroupBox* group = ui->playerShortcutsGroupBox;
    // Only the names the host reports are connected. Each control is found by the name plus
    // "Grabber" or "checkBox".
    for (const QString& name : _host->playerShortcutNames()) {
        if (auto* grabber = group->findChild<GrabWidget*>(name + QStringLiteral("Grabber"))) {
            connect(grabber, &GrabWidget::grabFinished, this, &SettingsWindow::oneShortcutChanged);
            grabber->setDefaultKeySequence(_host->playerDefaultShortcut(name),
                                           tr("Restore default shortcut"));
        }
        if (auto* box = group->findChild<QCheckBox*>(name + QStringLiteral("checkBox")))
            connect(box, &QCheckBox::toggled, this, &SettingsWindow::oneShortcutChanged);
    }
    connect(group, &QGroupBox::toggled, this, &SettingsWindow::shortcutsEnableAll);
    connect(ui->shortcutsSimpleLabel, &QLabel::linkHovered, this, &SettingsWindow::showHelp);
    connect(ui->shortcutsSimpleLabel, &QLabel::linkActivated, this, &SettingsWindow::showHelp);
    connect(ui->chooseFolderButton, &QToolButton::clicked, this, &SettingsWindow::newPlayerCacheDirectory);
}

void SettingsWindow::oneShortcutChanged()
{
    QObject* from = sender();
    if (!from)
        return;
    QGroupBox* group = ui->playerShortcutsGroupBox;
    QString name;
    BKeySequence sequence;
    if (auto* box = qobject_cast<QCheckBox*>(from)) {
        // "checkBox" has 8 characters, so "nextcheckBox" gives "next".
        name = box->objectName().chopped(8);
        auto* grabber = group->findChild<GrabWidget*>(name + QStringLiteral("Grabber"));
        // An unchecked box, or one without a grabber, sends an empty sequence.
        if (box->isChecked() && grabber)
            sequence = grabber->keySequence();
    } else if (auto* grabber = qobject_cast<GrabWidget*>(from)) {
        // "Grabber" has 7 characters, so "nextGrabber" gives "next".
        name = grabber->objectName().chopped(7);
        sequence = grabber->keySequence();
    } else {
        return;
    }
    emit oneShortcutChangedSignal(name, sequence);
    updatePlayerShortcutsSimpleLabel();
}

void SettingsWindow::shortcutsEnableAll(bool enabled)
{
    // The setting is written only when it changes, so loading the group box's state adds no key.
    if (Settings::playerGlobalShortcuts.get() != enabled)
        Settings::playerGlobalShortcuts.set(enabled);
    QGroupBox* group = ui->playerShortcutsGroupBox;
    for (const QString& name : qAsConst(shortcutNameList)) {
        auto* box = group->findChild<QCheckBox*>(name + QStringLiteral("checkBox"));
        auto* grabber = group->findChild<GrabWidget*>(name + QStringLiteral("Grabber"));
        // Switching off sends an empty sequence for all seven names. Switching on sends sequences
        // only for checked boxes.
        if (!enabled)
            emit oneShortcutChangedSignal(name, BKeySequence());
        else if (box && box->isChecked())
            emit oneShortcutChangedSignal(name, grabber ? grabber->keySequence() : BKeySequence());
    }
}

void SettingsWindow::updatePlayerShortcutsSimpleLabel()
{
    QString text =
        tr("By checking this option you will be able to control player without bringing it to top. "
           "\nAvailable shortcuts:");
    QGroupBox* group = ui->playerShortcutsGroupBox;
    for (const QString& name : qAsConst(shortcutNameList)) {
        auto* box = group->findChild<QCheckBox*>(name + QStringLiteral("checkBox"));
        auto* grabber = group->findChild<GrabWidget*>(name + QStringLiteral("Grabber"));
        if (!box || !box->isChecked())
            continue;
        const BKeySequence keys = grabber ? grabber->keySequence() : BKeySequence();
        // Adds one line per checked box, for example " - Next: " followed by the keys in symbol
        // form.
        text += QStringLiteral("\n - %1: %2").arg(box->text(), keys.toString(BKeySequence::SymbolText));
    }
    // The text goes into the tooltip, which showHelp displays when its link is used.
    ui->shortcutsSimpleLabel->setToolTip(text);
}

void SettingsWindow::showHelp(const QString& link)
{
    auto* from = qobject_cast<QWidget*>(sender());
    if (!from || link != QLatin1String("help://") || from->toolTip().isEmpty())
        return;
    QToolTip::showText(QCursor::pos(), from->toolTip(), from, from->geometry());
}

void SettingsWindow::loadShortcuts()
{
    QGroupBox* group = ui->playerShortcutsGroupBox;
    for (const QString& name : _host->playerShortcutNames()) {
        const bool enabled = shortcutEnabledKey(name).get();
        auto* grabber = group->findChild<GrabWidget*>(name + QStringLiteral("Grabber"));
        if (grabber)
            grabber->setEnabled(enabled && group->isChecked());
        if (auto* box = group->findChild<QCheckBox*>(name + QStringLiteral("checkBox")))
            box->setChecked(enabled);
        const QString stored = shortcutKey(name).get();
        if (grabber)
            grabber->setKeySequence(BKeySequence::fromString(stored, QKeySequence::PortableText));
    }
    updatePlayerShortcutsSimpleLabel();
}

// Every name of the window's own list is written. The controls of a name
// the player does not report were never loaded from the settings, though:
// they are written only once the user changed them, so that a Save never
// replaces a stored shortcut with what the form started with.
void SettingsWindow::storeShortcuts()
{
    QGroupBox* group = ui->playerShortcutsGroupBox;
    const QStringList loaded = _host->playerShortcutNames();
    auto storeName = [&](const QString& name, const auto& key, const QVariant& value) {
        // id is "section/name", the form in which _loaded keeps the values read at load time.
        const QString id = key.section() + QLatin1Char('/') + key.name();
        // While _collecting is set, every value is passed to store, with no check against what was
        // loaded.
        if (!_collecting && !loaded.contains(name) && _loaded.contains(id) && _loaded.value(id) == value)
            return;
        store(key, value);
    };
    for (const QString& name : qAsConst(shortcutNameList)) {
        if (auto* box = group->findChild<QCheckBox*>(name + QStringLiteral("checkBox")))
            storeName(name, shortcutEnabledKey(name), box->isChecked());
        if (auto* grabber = group->findChild<GrabWidget*>(name + QStringLiteral("Grabber")))
            storeName(name, shortcutKey(name), grabber->keySequence().toString(BKeySequence::PortableText));
    }
    if (!_collecting)
        updatePlayerShortcutsSimpleLabel();
}

// ---------------------------------------------------------------------------
// The player's cache folder

void SettingsWindow::newPlayerCacheDirectory()
{
    // With no stored folder, the default is the application cache location plus "player/".
    const QString stored =
        Settings::playerCacheDirectory.get(BaseApplication::cachelocation + QStringLiteral("player/"));
    const QString chosen = _host->chooseFolder(this, stored);
    if (chosen.isEmpty())
        return;
    // Only the label changes here. The setting is written by copyCache after the files have moved.
    const QString problem = cacheFolderProblem(chosen);
    if (!problem.isEmpty()) {
        // The cache stays where it is; the label keeps showing it.
        BMessageBox::warning(
            this, tr("Cache Directory"),
            tr("The folder \"%1\" cannot hold the player's cache: %2\n\nThe cache stays in "
               "\"%3\".")
                .arg(QDir::toNativeSeparators(chosen), problem, ui->cacheDirectoryLabel->text()));
        return;
    }
    ui->cacheDirectoryLabel->setText(QDir::toNativeSeparators(withSlash(chosen)));
}

void SettingsWindow::copyCache()
{
    const QString oldFolder = withSlash(
        Settings::playerCacheDirectory.get(BaseApplication::cachelocation + QStringLiteral("player/")));
    const QString newFolder = withSlash(ui->cacheDirectoryLabel->text());
    // cleanPath drops the trailing slash, so the same folder written in two forms does not start a
    // copy.
    if (QDir::cleanPath(oldFolder) == QDir::cleanPath(newFolder))
        return;
    if (BMessageBox::information(this, tr("Cache copying"),
                                 tr("This operation will start copying cache.\nDo you want to continue?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    // On failure the label goes back to the old folder, so the form does not show a cache that was
    // not moved.
    if (_host->mergeMediaCache(oldFolder, newFolder)) {
        Settings::playerCacheDirectory.set(newFolder);
        _host->reloadMediaCache();
    } else {
        ui->cacheDirectoryLabel->setText(QDir::toNativeSeparators(oldFolder));
    }
}

// ---------------------------------------------------------------------------
// The upload connection test

int SettingsWindow::uploadTestPeriod(int seconds)
{
    // Limits the test to 5 s at least and 7200 s at most: 0 gives 5 and 10000 gives 7200.
    return qBound(5, seconds, 7200);
}

int SettingsWindow::uploadTestSendBuffer(int kibibytes)
{
    // Limits the send buffer to 4 KiB at least and 64 KiB at most: 2 gives 4096, 16 gives 16384,
    // 100 gives 65536.
    const int n = qMin(kibibytes, 64);
    return n <= 4 ? 4096 : n * 1024;
}

void SettingsWindow::loadUploadTestHosts()
{
    // The hosts and the port are settings, so that a test run, the run
    // command and a developer can point them at a sink of their own.
    for (QAbstractButton* button : ui->debugUploadConnectionTestBox->findChildren<QAbstractButton*>()) {
        // The first call saves the form's own host as defaultHost. Later calls then fall back to
        // it and not to a value from an earlier setting.
        if (!button->property("defaultHost").isValid())
            button->setProperty("defaultHost", button->property("host"));
        button->setProperty("host",
                            uploadTestHostKey(button, button->property("defaultHost").toString()).get());
    }
}

void SettingsWindow::debugUploadConnectionTestStart()
{
    bDebug(7) << "-----"
              << "debugUploadConnectionTestStart";
    QObject* from = sender();
    const QString host = from ? from->property("host").toString() : QString();
    // A button without a host, or a second start while a test runs, does nothing.
    if (host.isEmpty() || _uploadTestSocket)
        return;
    auto* socket = new QTcpSocket(this);
    _uploadTestSocket = socket;
    connect(socket, &QTcpSocket::connected, this, &SettingsWindow::debugUploadConnectionTestConnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &SettingsWindow::debugUploadConnectionTestAbort);
    const int port = Settings::debugUploadConnectionTestPort.get();
    // The port setting is clamped into 1..65535 before it is narrowed to quint16.
    socket->connectToHost(host, quint16(qBound(1, port, 65535)), QIODevice::ReadWrite);

    ui->debugUploadConnectionTestProgressBar->setValue(0);
    ui->debugUploadConnectionTestProgressBar->setEnabled(false);
    ui->debugUploadConnectionTestProgressBar->show();
    ui->debugUploadConnectionTestRate->hide();
    ui->debugUploadConnectionTestAbort->setEnabled(true);
    // The test buttons are disabled and Abort is enabled until
    // debugUploadConnectionTestDisconnected turns them back.
    ui->debugUploadConnectionTestBox->setEnabled(false);
}

void SettingsWindow::debugUploadConnectionTestConnected()
{
    QTcpSocket* socket = _uploadTestSocket;
    // A signal from a socket other than the current one is ignored.
    if (!socket || sender() != socket)
        return;
    bDebug(7) << "-----"
              << "debugUploadConnectionTestConnected";
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                            uploadTestSendBuffer(Settings::networkDirectnetworkreplySoSndbuf.get()));
    // Writing starts only once connected. The head written below then raises bytesWritten, which
    // keeps refilling the queue.
    connect(socket, &QTcpSocket::bytesWritten, this, &SettingsWindow::debugUploadConnectionTestSending);
    // The state of the run is kept as properties of the socket, so it goes away with the socket.
    socket->setProperty("startTime", QDateTime::currentDateTime());
    socket->setProperty("startClock", QDateTime::currentMSecsSinceEpoch());
    ui->debugUploadConnectionTestProgressBar->setEnabled(true);

    // The timer is a child of the socket, so it is deleted with the socket.
    auto* timer = new QTimer(socket);
    timer->setObjectName(QStringLiteral("uploadTestPeriod"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &SettingsWindow::debugUploadConnectionTestAbort);
    const int period = uploadTestPeriod(Settings::debugUploadConnectionTestPeriod.get());
    socket->setProperty("period", period);
    timer->start(period * 1000);

    socket->write(uploadTestHead, qint64(sizeof(uploadTestHead) - 1));
}

void SettingsWindow::debugUploadConnectionTestSending(qint64 written)
{
    QTcpSocket* socket = _uploadTestSocket;
    if (!socket || sender() != socket || socket->property("ending").toBool())
        return;
    // bytes also counts the request head.
    socket->setProperty("bytes", socket->property("bytes").toLongLong() + written);
    const qint64 queued = socket->bytesToWrite();
    // The queue is topped up to uploadTestQueue: with 100000 bytes queued, 31072 are written.
    if (queued < uploadTestQueue) {
        static const QByteArray block(int(uploadTestQueue), 'x');
        socket->write(block.constData(), uploadTestQueue - queued);
    }
    // Called for every block the system takes: the clock and the period are
    // read cheaply, so that the measurement does not slow what it measures.
    const qint64 elapsed =
        socket->property("startClock").value<qint64>() > 0
            ? (QDateTime::currentMSecsSinceEpoch() - socket->property("startClock").toLongLong()) / 1000
            : 0;
    const int period = socket->property("period").toInt();
    if (period > 0)
        ui->debugUploadConnectionTestProgressBar->setValue(int(qMin<qint64>(100, elapsed * 100 / period)));
}

void SettingsWindow::debugUploadConnectionTestAbort()
{
    QTcpSocket* socket = _uploadTestSocket;
    // The period may end together with an error, or the user press Abort
    // just then: the test ends once.
    if (!socket || socket->property("ending").toBool())
        return;
    socket->setProperty("ending", true);
    // The rate covers the time the bytes took, not the wait for the close.
    socket->setProperty("endTime", QDateTime::currentDateTime());
    // The socket's error text is kept only when the socket's own error signal ended the test. A
    // timeout or the Abort button leaves it empty.
    if (sender() == socket)
        socket->setProperty("errorText", socket->errorString());
    bDebug(7) << "-----"
              << "debugUploadConnectionTestAbort";
    bDebug(7) << "     "
              << "debugUploadConnectionTestAbort" << socket->error();
    if (auto* timer = socket->findChild<QTimer*>(QStringLiteral("uploadTestPeriod")))
        timer->stop();
    // The socket's signals are cut before abort, so the abort itself cannot call these slots
    // again.
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->close();
    // The result is shown a second later by debugUploadConnectionTestDisconnected, which only runs
    // when ending is set.
    QTimer::singleShot(1000, this, &SettingsWindow::debugUploadConnectionTestDisconnected);
}

void SettingsWindow::debugUploadConnectionTestDisconnected()
{
    QTcpSocket* socket = _uploadTestSocket;
    if (!socket || !socket->property("ending").toBool())
        return;
    bDebug(7) << "-----"
              << "debugUploadConnectionTestDisconnected";
    _uploadTestSocket = nullptr;
    // deleteLater defers the deletion, so the socket's properties can still be read below.
    socket->deleteLater();

    const QDateTime start = socket->property("startTime").toDateTime();
    const qint64 bytes = socket->property("bytes").toLongLong();
    const qint64 elapsedMs = start.isValid() ? start.msecsTo(socket->property("endTime").toDateTime()) : 0;
    // The rate is bytes per second over the time up to endTime: 5,000,000 bytes in 10,000 ms gives
    // 500,000 B/s. Zero time gives 0.
    const qint64 rate = elapsedMs > 0 ? bytes * 1000 / elapsedMs : 0;
    QString text = humanReadableNumber(rate, QStringLiteral("B/s"), QString(), 1);
    const QString error = socket->property("errorText").toString();
    // A test that never connected measured nothing: it says why.
    if (!start.isValid())
        text = tr("Failed: %1").arg(error.isEmpty() ? tr("no connection") : error);
    bDebug(5) << "debugUploadConnectionTest"
              << "time:" << elapsedMs / 1000 << "bytes:" << bytes << "rate:" << rate << text;
    ui->debugUploadConnectionTestRate->setText(text);
    ui->debugUploadConnectionTestRate->setToolTip(text);
    ui->debugUploadConnectionTestProgressBar->hide();
    ui->debugUploadConnectionTestRate->show();
    ui->debugUploadConnectionTestAbort->setEnabled(false);
    ui->debugUploadConnectionTestBox->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Factory settings and the redirect

void SettingsWindow::factorySettings()
{
    const QString title = tr("Factory Settings", "confirm dialog title");
    // The reset gives what a fresh installation has; the user learns before
    // confirming what of it works beyond this window.
    const bool autostart = Settings::applicationAutostart.defaultValue();
    const QString afterwards =
        autostart ? tr("As after a fresh installation, the program will then start automatically after "
                       "system boot.")
                  : tr("As after a fresh installation, the program will then not start automatically after "
                       "system boot.");
    BMessageBox box(QMessageBox::Question, title,
                    tr("All your settings will be deleted and<br>factory settings will be restored.<br><br>"
                       "%1<br><br>Are you sure?")
                        .arg(afterwards),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("factorySettingsBox"));
    box.setDefaultButton(QMessageBox::No);
    // Both checkboxes are children of the box, so they can still be read after exec returns.
    auto* users = new QCheckBox(tr("Delete users' info and &password too"), &box);
    users->setObjectName(QStringLiteral("factoryDeleteUsers"));
    auto* queues = new QCheckBox(tr("Delete users' upload and download &queues too"), &box);
    queues->setObjectName(QStringLiteral("factoryDeleteQueues"));
    box.addWidget(users);
    box.addWidget(queues);
    if (box.exec() != QMessageBox::Yes)
        return;
    const bool deleteUsers = users->isChecked();
    const bool deleteQueues = queues->isChecked();
    // A second question comes only while a module is working, and its text depends on whether the
    // queues go too.
    if (_host->anyModuleIsWorking()) {
        const QString text = deleteQueues
                                 ? tr("Files are being transferred now. Their queues will be deleted and the "
                                      "transfers broken off.<br><br>Are you really sure?")
                                 : tr("Files are being transferred now. The transfers will be paused; their "
                                      "queues are kept.<br><br>Are you really sure?");
        if (BMessageBox::warning(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
            QMessageBox::Yes)
            return;
    }
    // The window closes before the host resets the settings.
    close();
    _host->factorySetting(deleteUsers, deleteQueues);
}

void SettingsWindow::webServiceRedirectReset()
{
    // Removing the keys makes each of them read back its default value.
    Settings::protoWekivWebserviceRedirect.remove();
    for (const Settings::Key<QString>* key :
         {&Settings::protoWekivWebserviceMain, &Settings::protoWekivWebserviceStorage,
          &Settings::protoWekivWebserviceStorageHost, &Settings::protoWekivWebserviceSession})
        key->remove();
    // The controls are filled from the keys just removed, so they show the defaults without a
    // reload.
    ui->webServiceRedirect->setChecked(Settings::protoWekivWebserviceRedirect.get());
    ui->webServiceMain->setText(Settings::protoWekivWebserviceMain.get());
    ui->webServiceStorage->setText(Settings::protoWekivWebserviceStorage.get());
    ui->webServiceStorageHost->setText(Settings::protoWekivWebserviceStorageHost.get());
    ui->webServiceSession->setText(Settings::protoWekivWebserviceSession.get());
}

// ---------------------------------------------------------------------------
// Transparency

void SettingsWindow::addOpacityElem(const QString& name, QCheckBox* checkBox, QSpinBox* spinBox,
                                    const Settings::Key<bool>& transparent, const Settings::Key<int>& opacity)
{
    // Only the addresses of the keys are stored, so the keys passed must outlive the entry.
    opacityElems.insert(name, OpacityElem{name, checkBox, spinBox, &transparent, &opacity});
}

// Both slots write only a value that differs: loading the controls sends
// their signals too, and must not put keys into the user's file.
void SettingsWindow::transparentChanged(bool enable)
{
    for (const OpacityElem& e : qAsConst(opacityElems)) {
        if (e.checkBox != sender())
            continue;
        if (e.transparent->get() != enable)
            e.transparent->set(enable);
        // A checked box gives spin value / 100 as opacity, for example 80 gives 0.8. Unchecked
        // gives 1.0.
        _host->setElementOpacity(e.name, enable ? e.spinBox->value() / 100.0 : 1.0);
    }
}

void SettingsWindow::opacityChanged(int value)
{
    for (const OpacityElem& e : qAsConst(opacityElems)) {
        if (e.spinBox != sender())
            continue;
        if (e.opacity->get() != value)
            e.opacity->set(value);
        // The spin value takes effect only while the box is checked. Otherwise the element stays
        // at 1.0.
        _host->setElementOpacity(e.name, e.checkBox->isChecked() ? value / 100.0 : 1.0);
    }
}

QTcpSocket* SettingsWindow::uploadTestSocket() const
{
    // Null when no test is running.
    return _uploadTestSocket;
}
