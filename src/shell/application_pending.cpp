// The slots of the shell whose behaviour comes with later work: the tray and
// its menus, the login window, the remote commands and their routing, shutting
// the computer down when work is done, and the update notices. Each keeps
// the shape the rest of the client connects to, and records what reached it.
#include "application.h"

#include "bdebug.h"
#include "bdesktop.h"
#include "inifile.h"
#include "vantorkiv.h"

#include <cstdlib>

// --- shutdown when work is done ----------------------------------------------------------

void Application::setShutdownSystem(bool on)
{
    _shutdownSystem = on;
}

void Application::setShutdownSystemMode(int mode)
{
    _shutdownSystemMode = mode;
}

void Application::requestSystemShutdown() {}

// --- crash tests ----------------------------------------------------------------------

void Application::shouldICrash() {}

void Application::doCrash()
{
    qWarning() << "doCrash"
               << "killself";
    ::_Exit(134);
}

void Application::doFakeCrash()
{
    qWarning() << "doFakeCrash"
               << "faking killself";
}

void Application::doAssert()
{
    qWarning() << "doAssert"
               << "killself";
    qFatal("killself");
}
