// Resetting the settings to their factory values, dropping the transfer
// queues, and the debug commands that end the process on purpose.
#include "application.h"

#include "bdebug.h"
#include "modulewindow.h"
#include "netmanager.h"
#include "netprotokiv.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

// --- factory reset ---------------------------------------------------------------------

namespace {

// The sections of the remembered accounts: "userinfo", "userinfo-1", ...
bool isAccountSection(const QString& name)
{
    static const QString base = QStringLiteral("userinfo");
    if (name == base)
        return true;
    if (!name.startsWith(base + QLatin1Char('-')))
        return false;
    bool ok = false;
    name.midRef(base.size() + 1).toInt(&ok);
    return ok;
}

} // namespace

void Application::factorySetting(bool deleteUsersInfo, bool deleteQueues)
{
    const bool wasLogged = isLogged() || isLogging();
    bDebug(6) << "Application::factorySetting" << deleteUsersInfo << deleteQueues << wasLogged;

    if (_netManager)
        _netManager->logout();
    if (NetProtoKiv* proto = protoKiv())
        proto->reset();

    // The remembered accounts as the login form holds them: they are written
    // into the cleared settings again unless the user asked to lose them.
    IniFile::Ini accounts;
    if (!deleteUsersInfo) {
        IniFile::Ini* conf = configuration();
        for (const QString& name : conf->sectionsNames()) {
            if (!isAccountSection(name))
                continue;
            const IniFile::IniSect* section = conf->getSection(name);
            for (auto it = section->values().cbegin(); it != section->values().cend(); ++it)
                accounts.set(name, it.key(), it.value());
        }
    }

    beginResetToFactorySetting();
    if (!deleteUsersInfo)
        configuration()->append(accounts);
    if (deleteQueues)
        destroyQueues();
    endResetToFactorySetting();

    reloadSettingsWindow();

    if (wasLogged)
        startLogin();
}

void Application::destroyQueues()
{
    for (ModuleWindow* w : _modules->windows())
        w->forceCloseModule();
    for (ModuleWindow* w : {_modules->uploaderWindow(), _modules->downloaderWindow()}) {
        if (w)
            w->forceDropQueue();
    }
    if (NetProtoKiv* proto = protoKiv())
        proto->forbidOfflineQueuing();

    // The queues of each account; the files without an account part stay.
    const QDir data(datalocation);
    const QStringList names = data.entryList(
        {QStringLiteral("queue-upload-*.ini"), QStringLiteral("queue-download-*.ini")}, QDir::Files);
    for (const QString& name : names) {
        if (!QFile::remove(data.filePath(name))) {
            bDebug(4) << "Application::destroyQueues: cannot delete" << name;
        }
    }
}

// --- crash tests ----------------------------------------------------------------------

void Application::shouldICrash()
{
    QMessageBox box(QMessageBox::Warning, tr("Debug"),
                    tr("<b>Attention!</b><br/>Testing critical error call!"), QMessageBox::Cancel, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QPushButton* crash = box.addButton(tr("Crash"), QMessageBox::ActionRole);
    QPushButton* fakeCrash = box.addButton(tr("Fake Crash"), QMessageBox::ActionRole);
    QPushButton* assertion = box.addButton(tr("Assert"), QMessageBox::ActionRole);
    box.exec();

    QAbstractButton* clicked = box.clickedButton();
    if (clicked == crash || clicked == assertion) {
        // Never stopped: the first time-out ends the process.
        auto* timer = new QTimer;
        if (clicked == crash)
            connect(timer, &QTimer::timeout, this, &Application::doCrash);
        else
            connect(timer, &QTimer::timeout, this, &Application::doAssert);
        timer->start(1000);
    } else if (clicked == fakeCrash) {
        QTimer::singleShot(1000, this, &Application::doFakeCrash);
    }
}

void Application::doCrash()
{
    qWarning() << "doCrash"
               << "killself";
    // At once, without the ordered shutdown: this is what a crash leaves.
    ::_Exit(134);
}

void Application::doFakeCrash()
{
    qWarning() << "doFakeCrash"
               << "faking killself";
}

void Application::doAssert()
{
    qWarning() << "doAssert"
               << "killself";
    qFatal("killself");
}
