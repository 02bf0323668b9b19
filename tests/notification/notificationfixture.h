#pragma once

#include "appinfo.h"
#include "baseapplication.h"
#include "bnotificationhintmanager.h"
#include "bnotificationhintmanager_p.h"
#include "bnotificationhintwidget.h"
#include "bnotificationtray.h"
#include "inifile.h"

#include <QResource>
#include <QTemporaryDir>

// The pop-up suites run on a plain QApplication: the hint skin "simple" is
// read from the build tree, the data folder is a throw-away one, and the
// user settings are an in-memory file the test fills.
namespace NotificationFixture {

inline QString shareDir()
{
    return QStringLiteral(VK_BINARY_DIR "/share/vantorkiv/");
}

inline void setUp(QTemporaryDir& data, const QString& resources = shareDir())
{
    AppInfo::appreslocation = resources;
    AppInfo::datalocation = data.path() + QLatin1Char('/');
    BaseApplication::_silent = true;
    delete conf0;
    conf0 = new IniFile::Ini();
    conf0->set(QStringLiteral("notificationp"), QStringLiteral("process-queue-interval"), 5000);
    conf0->set(QStringLiteral("notification-hint"), QStringLiteral("hint-timeout"), 1000);
}

inline BNotificationHintManagerPrivate* d()
{
    return hintManager->d();
}

// Serves the queue now instead of waiting for the timer.
inline void process()
{
    d()->processNotificationQueue();
}

// The manager leaves its skin registered when it goes (the application ends
// then); suites unregister it so that every case starts from no skin.
inline void tearDown()
{
    if (hintManager && !hintManager->d()->registeredFile.isEmpty())
        QResource::unregisterResource(hintManager->d()->registeredFile, QStringLiteral("/hintskin"));
    BNotificationHintManager::deinit();
    BNotificationHintWidget::_skinBuffer.clear();
}

} // namespace NotificationFixture

// A tray icon the test places; it records the balloons it was asked for.
class FakeTray : public BNotificationTray
{
public:
    QRect rect;
    struct Balloon
    {
        QString title, message;
        int icon, msecs;
    };
    QList<Balloon> balloons;
    QRect geometry() const override { return rect; }
    void showMessage(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                     int msecs) override
    {
        balloons.append({title, message, int(icon), msecs});
    }
};
