#pragma once

#include <QtGlobal>

class QUrl;

// A vantor:// link of the player: "vantor://file/<file id>;<x>;<y>" plays one
// file, "vantor://folder/<space id>;<folder id>;<flag>" the files of a folder
// (a flag other than 0 replaces the playlist). Anything else is no such link.
struct DrommelLink
{
    enum Kind { None, File, Folder };

    Kind kind = None;
    qint64 fileId = -1;
    int drommelId = -1;
    int folderId = -1;
    int flag = 0;

    static DrommelLink parse(const QUrl& url);
};
