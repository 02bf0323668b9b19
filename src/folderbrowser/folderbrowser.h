#pragma once

class NetProtoKiv;
class QMenu;
class QPoint;
class QWidget;

// What the folder browser's windows share.
namespace FolderBrowser {

// Runs a context menu at a global position; tests and the gallery put their
// own function here to look at the menu instead.
extern void (*execMenuHook)(QMenu* menu, const QPoint& pos);

// A request ended: where a refresh of the folder tree waited for it, the
// tree is usable again and, unless the tree held is current, the folders are
// asked for anew (true); else nothing happens (false).
bool finishPendingRefresh(bool& pending, QWidget* tree, NetProtoKiv* proto);

} // namespace FolderBrowser
