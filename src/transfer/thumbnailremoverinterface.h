#pragma once

#include "netreqfilelist.h"

// Where the queue models hand the items they drop, so that their cached
// thumbnails are deleted later. The shell's thumbnail cleanup implements it
// and registers itself at start-up; without a registration removed items are
// simply forgotten (tests register a fake).
class ThumbnailRemoverInterface
{
public:
    virtual ~ThumbnailRemoverInterface();

    virtual void add(const NetReqFile& item) = 0;
    virtual void add(const NetReqFileList& list) = 0;

    static void setInstance(ThumbnailRemoverInterface* remover);
    // The registered remover, or null.
    static ThumbnailRemoverInterface* instance();
};
