#pragma once

#include "bdesktop.h"

// Sets the screens that BDesktop answers with, for the life of the object;
// the first screen is the primary one.
class ScreenLayoutOverride
{
public:
    explicit ScreenLayoutOverride(const QList<BDesktop::Screen>& screens)
    {
        BDesktop::setScreenLayout(screens);
    }
    ~ScreenLayoutOverride() { BDesktop::clearScreenLayout(); }
    ScreenLayoutOverride(const ScreenLayoutOverride&) = delete;
    ScreenLayoutOverride& operator=(const ScreenLayoutOverride&) = delete;
};
