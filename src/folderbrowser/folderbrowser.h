#pragma once

#include "inifile.h"

class QMenu;
class QPoint;

// What the folder browser's windows share.
namespace FolderBrowser {

// The user settings, or the always-empty ones while there are none.
inline const IniFile::Ini& conf()
{
    return conf0 ? *conf0 : __noConf0;
}

// Runs a context menu at a global position; tests and the gallery put their
// own function here to look at the menu instead.
extern void (*execMenuHook)(QMenu* menu, const QPoint& pos);

} // namespace FolderBrowser
