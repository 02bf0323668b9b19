#pragma once

#include <QPointer>

#include "netprotokiv.h"
#include <QString>
#include <QStringList>

// What the player module takes from the application that hosts it. The
// module factory fills it before the window is made, and so before any
// playlist is read: the service domain and the accepted music extensions
// (which decide what a playlist entry is), and the protocol object (the
// cache device's downloads and the login gate of the service buttons).
class PlayerHost
{
public:
    static void setServiceDomain(const QString& domain);
    static void setMusicFileExtensions(const QStringList& extensions);
    static void setProtocol(NetProtoKiv* proto);
    static NetProtoKiv* protocol();

private:
    static QPointer<NetProtoKiv> _proto;
};
