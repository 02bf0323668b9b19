#pragma once

// The application object of a harness that draws: made once, offscreen.
template <typename Application> void startOffscreen()
{
    static int argc = 3;
    static char a0[] = "fuzz", a1[] = "-platform", a2[] = "offscreen";
    static char* argv[] = {a0, a1, a2, nullptr};
    static Application* application = new Application(argc, argv);
    (void)application;
}
