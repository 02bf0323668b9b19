/*
 * Defines the global verbosity, which starts at -1 until start-up sets it.
 */
#include "bdebug.h"

int BDebug::_bDebugLevel = -1;
