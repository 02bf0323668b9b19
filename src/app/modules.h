#pragma once

// Tells the application how the windows above the shell are made: the three
// module windows, the settings window and the mascot.
void registerApplicationModules();
