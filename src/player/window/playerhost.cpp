/*
 * Copies the host's values into the player's static services: the domain and extensions into
 * PlayerServices, the protocol into PlayerCacheFile. The protocol is held by a QPointer, so one
 * deleted since construction reads as null and is not passed on.
 */
#include "playerhost.h"

#include "playercachefile.h"
#include "playerservices.h"

PlayerHost::PlayerHost(const QString& serviceDomain, const QStringList& musicFileExtensions,
                       NetProtoKiv* proto)
    : _serviceDomain(serviceDomain), _musicFileExtensions(musicFileExtensions), _proto(proto)
{
}

void PlayerHost::apply() const
{
    if (!_serviceDomain.isEmpty())
        PlayerServices::setServiceDomain(_serviceDomain);
    if (!_musicFileExtensions.isEmpty())
        PlayerServices::setSupportedMusicFiles(_musicFileExtensions);
    // Without one the cache keeps the protocol it was given.
    if (_proto)
        PlayerCacheFile::setProtocol(_proto);
}
