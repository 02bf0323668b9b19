#pragma once

#include <functional>

// Where the notification pop-ups appear: at the mascot while it is visible
// and the pop-up manager takes it, at the tray icon when the mascot is
// visible but refused, else at the desktop's top-right corner. Each target
// places the pop-ups there and answers whether the manager accepted it.
enum class HintPlace { Mascot, Tray, Corner };

struct HintTargets
{
    std::function<bool()> mascot;
    std::function<bool()> tray;
    std::function<bool()> corner;
};

HintPlace placeHints(bool mascotVisible, const HintTargets& targets);
