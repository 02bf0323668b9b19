#include "application.h"
#include "kivfolder.h"
#include "modules.h"
#include "netprotokiv.h"
#include "programentry.h"
#include "remoterouting.h"
#include "vantorkiv.h"

#include <QEvent>
#include <QTimer>
#include <QtPlugin>

#include <cstdio>

namespace {

// With VANTORKIV_MILESTONES=1 the program says on standard output when its
// panel has painted for the first time, where it found its resources, when
// the account's folder tree has arrived, what a second start handed over and
// which module each routed URL or file reached (or that a link was of no
// use to any).
// The run script, the installed-tree suite and the start benchmark wait for
// these lines.
void milestone(const QString& text)
{
    std::printf("milestone: %s\n", qPrintable(text));
    std::fflush(stdout);
}

void reportFolderTree(const KivRootFolder* root)
{
    QStringList names;
    for (const KivFolder* child : root->childList)
        names << child->name();
    names.sort();
    milestone(QStringLiteral("folder tree: ") + names.join(QStringLiteral(", ")));
}

class Milestones : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && app && watched == app->panel()) {
            qApp->removeEventFilter(this);
            panelShown();
        }
        return false;
    }

private:
    void panelShown()
    {
        milestone(QStringLiteral("panel shown"));
        milestone(QStringLiteral("resources ") + AppInfo::appreslocation);
        NetProtoKiv* proto = app->protoKiv();
        if (!proto)
            return;
        connect(proto, &NetProtoKiv::foldersAvailable, this, [this](KivRootFolder* root) {
            if (!_treeReported) {
                _treeReported = true;
                reportFolderTree(root);
            }
        });
    }

    bool _treeReported = false;
};

void watchMilestones()
{
    if (qEnvironmentVariable("VANTORKIV_MILESTONES") != QLatin1String("1"))
        return;
    auto* watcher = new Milestones(qApp);
    qApp->installEventFilter(watcher);
    // The application object is complete once the event loop runs.
    QTimer::singleShot(0, watcher, [] {
        if (app)
            QObject::connect(app, &BaseApplication::messageReceived, app, [](const QString& message) {
                milestone(QStringLiteral("remote command ") + message);
            });
    });
    RemoteRouting::setObserver([](const QString& module, const QStringList& items) {
        milestone((module.isEmpty() ? QStringLiteral("link not used: ")
                                    : QStringLiteral("routed to ") + module + QStringLiteral(": ")) +
                  items.join(QLatin1Char(' ')));
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchMilestones)

int main(int argc, char** argv)
{
    registerApplicationModules();
    return ProgramEntry::main(argc, argv);
}
