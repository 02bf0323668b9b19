/*
 * Holds one process-wide remover. Destroying a remover clears the registration only if that
 * remover is still the registered one.
 */
#include "thumbnailremoverinterface.h"

namespace {
ThumbnailRemoverInterface* registeredRemover = nullptr;
}

ThumbnailRemoverInterface::~ThumbnailRemoverInterface()
{
    if (registeredRemover == this)
        registeredRemover = nullptr;
}

void ThumbnailRemoverInterface::setInstance(ThumbnailRemoverInterface* remover)
{
    registeredRemover = remover;
}

ThumbnailRemoverInterface* ThumbnailRemoverInterface::instance()
{
    return registeredRemover;
}
