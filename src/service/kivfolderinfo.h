#pragma once

#include <QMetaType>
#include <QString>

class KivFolder;

// Small value records through which other code receives folder data. They
// copy their texts; none of them points into the tree.

// Name and id of one folder.
class KivFolderData
{
public:
    explicit KivFolderData(const KivFolder* folder);

    QString name;
    int id = -1;

protected:
    KivFolderData() = default;
};

// A folder together with the account it belongs to.
class KivFolderInfo : public KivFolderData
{
public:
    KivFolderInfo() = default;
    explicit KivFolderInfo(const KivFolder* folder);
    KivFolderInfo& operator=(const KivFolder* folder);

    int drommelId = -1;
    QString drommelName;
};

// A folder's name, id and attributes as the service reports them.
//
// A folder that the service reports as protected without telling its password
// has an empty password and passwordUnknown set: there is no stand-in
// password that could be shown or sent back by mistake.
class KivFolderFullInfo : public KivFolderData
{
public:
    KivFolderFullInfo() = default;
    explicit KivFolderFullInfo(const KivFolder* folder);

    // Protected, with a known or an unknown password.
    bool hasPassword() const { return !password.isEmpty() || passwordUnknown; }
    // Whether this record, as the wanted state, changes the password of a
    // folder whose current state is `current`. An unknown password can only
    // be kept, never set.
    bool passwordChangedFrom(const KivFolderFullInfo& current) const;

    QString description;
    qint64 freeTransfer = -1; // bytes
    qint64 freePoints = -1;
    QString password;
    bool adult = false;
    bool hidden = false;
    bool publicUpload = false;
    bool passwordUnknown = false;
};

// The wanted attributes of a folder, as the folder editors fill them.
class KivFolderModifyInfo : public KivFolderFullInfo
{
public:
    KivFolderModifyInfo() = default;
    explicit KivFolderModifyInfo(const KivFolder* folder) : KivFolderFullInfo(folder) {}
    explicit KivFolderModifyInfo(const KivFolderFullInfo& info) : KivFolderFullInfo(info) {}

    qint64 addTransfer = 0;
    qint64 addPoints = 0;
};

Q_DECLARE_METATYPE(KivFolderInfo)
Q_DECLARE_METATYPE(KivFolderFullInfo)
Q_DECLARE_METATYPE(KivFolderModifyInfo)
