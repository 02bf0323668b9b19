#pragma once

#include <Qt>
#include <QtGlobal>

// Keyboard state outside Qt's events.
class BInput
{
public:
    struct KeyState
    {
        quint8 pressed = 0;
        quint8 toggled = 0; // a lock key is on
    };

    // Whether the key's state could be read, filling `state` when it could.
    // The desktop offers no portable way to read it, so this answers false
    // and leaves the state as it is (callers then hide what depends on it).
    static bool getKeyState(Qt::Key key, KeyState* state = nullptr);
};
