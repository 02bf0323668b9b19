/*
 * Reports every key state as unreadable: answers false, the state untouched.
 */
#include "binput.h"

bool BInput::getKeyState(Qt::Key, KeyState*)
{
    return false;
}
