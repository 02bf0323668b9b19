#pragma once

// Drives the folder chooser from a modal-box watcher (tests/support/modalbox.h):
// reads the folder it opened on and makes another folder current before OK.
#include "folderview.h"
#include "folderwindow.h"

#include <QDialog>

namespace FolderChooser {

inline FolderView* tree(QDialog* box)
{
    return box ? box->findChild<FolderView*>(QStringLiteral("folderTreeView")) : nullptr;
}

// The folder current in the chooser; -1 when none or no chooser.
inline int current(QDialog* box)
{
    auto* window = qobject_cast<FolderWindow*>(box);
    return window ? window->currentFolderId() : -1;
}

// Makes the folder current, its ancestors expanded; false when the tree does
// not show it.
inline bool select(QDialog* box, int folderId)
{
    FolderView* view = tree(box);
    if (!view)
        return false;
    const QModelIndex index = view->proxyIndex(folderId);
    if (!index.isValid())
        return false;
    view->setCurrentIndex(index);
    return view->currentFolderId() == folderId;
}

} // namespace FolderChooser
