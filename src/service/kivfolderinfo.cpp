/*
 * Fills the value records from a live node by copying its name, id, account and attributes, so no
 * record points into the tree. A null folder leaves every field at its default, such as id -1.
 */
#include "kivfolderinfo.h"

#include "kivfolder.h"

KivFolderData::KivFolderData(const KivFolder* folder)
{
    if (folder) {
        name = folder->info.name;
        id = folder->info.id;
    }
}

KivFolderInfo::KivFolderInfo(const KivFolder* folder) : KivFolderData(folder)
{
    if (folder) {
        drommelId = folder->drommelId();
        drommelName = folder->drommelName();
    }
}

KivFolderInfo& KivFolderInfo::operator=(const KivFolder* folder)
{
    *this = KivFolderInfo(folder);
    return *this;
}

KivFolderFullInfo::KivFolderFullInfo(const KivFolder* folder) : KivFolderData(folder)
{
    if (!folder)
        return;
    // The description is never filled from the service, so it stays empty.
    freeTransfer = folder->info.freeTransfer;
    freePoints = folder->info.freePoints;
    password = folder->info.password;
    adult = folder->info.adult;
    hidden = folder->info.hidden;
    publicUpload = folder->info.publicUpload;
    passwordUnknown = folder->info.passwordUnknown;
}

bool KivFolderFullInfo::passwordChangedFrom(const KivFolderFullInfo& current) const
{
    if (passwordUnknown && password.isEmpty())
        return false;
    // Wanted "abc" against a current unknown password counts as a change, since the current
    // password's text is not known.
    return password != current.password || current.passwordUnknown;
}
