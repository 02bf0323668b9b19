#pragma once
// Start-up shared by the programs that draw windows for screenshots: they run on
// throw-away settings and files, never on the user's own, with the skin asked for.

#include "baseapplication.h"
#include "settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Reads "--skin NAME" and "--screenshot PATH"; every other argument goes to rest.
inline void readGalleryArguments(int argc, char** argv, QString* skin, QString* shot,
                                 QStringList* rest = nullptr)
{
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--skin") && i + 1 < argc)
            *skin = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--screenshot") && i + 1 < argc)
            *shot = QString::fromLocal8Bit(argv[++i]);
        else if (rest)
            *rest << a;
    }
}

class GalleryApplication
{
public:
    GalleryApplication(const char* argv0, const QString& skin)
        : _prog(argv0), _dataArg(_data.path().toLocal8Bit())
    {
        BaseApplication::mainInit("VantorKiv", "2.0.5");
        _app = std::make_unique<BaseApplication>(QString(), _argc, _args, true);
        Settings::appearanceSkin.set(skin);
        _app->initGui();
    }

    QString dataPath() const { return _data.path(); }
    QString filePath(const QString& name) const { return _data.filePath(name); }
    BaseApplication& app() { return *_app; }

private:
    QTemporaryDir _data;
    QByteArray _prog;
    QByteArray _dataArg;
    char _o1[13] = "--standalone", _o2[8] = "--nolog", _o3[9] = "--silent", _o4[16] = "--data-location";
    char* _args[7] = {_prog.data(), _o1, _o2, _o3, _o4, _dataArg.data(), nullptr};
    int _argc = 6;
    std::unique_ptr<BaseApplication> _app;
};
