#include "playerhost.h"

#include "netprotokiv.h"
#include "playercachefile.h"
#include "playerservices.h"

QPointer<NetProtoKiv> PlayerHost::_proto;

void PlayerHost::setServiceDomain(const QString& domain)
{
    if (!domain.isEmpty())
        PlayerServices::setServiceDomain(domain);
}

void PlayerHost::setMusicFileExtensions(const QStringList& extensions)
{
    if (!extensions.isEmpty())
        PlayerServices::setSupportedMusicFiles(extensions);
}

void PlayerHost::setProtocol(NetProtoKiv* proto)
{
    _proto = proto;
    PlayerCacheFile::setProtocol(proto);
}

NetProtoKiv* PlayerHost::protocol()
{
    return _proto;
}
