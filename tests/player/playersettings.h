#pragma once

#include "appinfo.h"
#include "inifile.h"
#include "playerservices.h"

#include <QTemporaryDir>

#include <memory>

// Empty user settings (no file behind them) and the player's built-in
// services, fresh for each test case of the player's model and window suites.
class PlayerTestSettings
{
public:
    void begin()
    {
        _conf.reset(new IniFile::Ini);
        conf0 = _conf.get();
        PlayerServices::reset();
    }
    void end()
    {
        conf0 = nullptr;
        _conf.reset();
    }

private:
    std::unique_ptr<IniFile::Ini> _conf;
};

// The program's data and cache folders, fresh and empty for each test case.
class PlayerTestFolders
{
public:
    void begin()
    {
        _dir.reset(new QTemporaryDir);
        AppInfo::datalocation = _dir->path() + "/";
        AppInfo::cachelocation = _dir->path() + "/cache/";
    }
    QString path(const QString& file) const { return _dir->path() + "/" + file; }

private:
    std::unique_ptr<QTemporaryDir> _dir;
};
