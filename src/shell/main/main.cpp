/*
 * Registers the module factories, then hands control to the shared program entry.
 */
#include "modules.h"
#include "programentry.h"

#include <QtPlugin>

int main(int argc, char** argv)
{
    registerApplicationModules();
    return ProgramEntry::main(argc, argv);
}
