#pragma once

#include <QIcon>

// The generic file and folder icons for rows whose icon theme has none (a
// minimal desktop, the offscreen platform). The layer that owns the
// application style registers its icons at start-up; without one, plain
// drawn icons answer, so an item never shows without an icon.
class FileIconSource
{
public:
    virtual ~FileIconSource();
    virtual QIcon fileIcon() const = 0;
    virtual QIcon folderIcon() const = 0;

    static void setInstance(FileIconSource* source);
    static FileIconSource* instance();

    // The registered icon when it is not null, else the drawn one.
    static QIcon genericFileIcon();
    static QIcon genericFolderIcon();
};
