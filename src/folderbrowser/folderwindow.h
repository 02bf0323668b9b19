#pragma once

#include <QString>

class QWidget;

// The chooser of a folder of the user's storage space. For now a small
// modal dialog in which the folder is given by its id (the line edit named
// "folderId", preselected with the given id); the browsable folder tree
// replaces it.
class FolderWindow
{
public:
    // Modal; an empty title gives "Select folder". The chosen folder's id,
    // or -1 when the dialog is cancelled.
    static int folderDialog(int folderId, QWidget* parent, const QString& title, const QString& description);
};
