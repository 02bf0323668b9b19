#pragma once

#include "inifile.h"
#include "playerservices.h"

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
