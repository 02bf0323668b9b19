#pragma once

#include "netprotokiv.h"

#include <QPointer>
#include <QString>
#include <QStringList>

// What the player module takes from the application that hosts it. The
// module factory fills one and hands it to the window it makes, which
// applies it before any playlist is read: the service domain and the
// accepted music extensions (which decide what a playlist entry is), and the
// protocol object (the cache device's downloads and the login gate of the
// service buttons). Empty values leave the player's own defaults.
class PlayerHost
{
public:
    PlayerHost() = default;
    PlayerHost(const QString& serviceDomain, const QStringList& musicFileExtensions, NetProtoKiv* proto);

    QString serviceDomain() const { return _serviceDomain; }
    QStringList musicFileExtensions() const { return _musicFileExtensions; }
    NetProtoKiv* protocol() const { return _proto; }

    // Hands the domain, the extensions and the protocol to the player's
    // parts that read them.
    void apply() const;

private:
    QString _serviceDomain;
    QStringList _musicFileExtensions;
    QPointer<NetProtoKiv> _proto;
};
