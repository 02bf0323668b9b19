#pragma once

// What a browser-integration plug-in library ("*.gmp" in the program's
// "gmplugins/integration/" folder) offers the client. A library exports two
// C functions:
//
//   const char* glemt_plugin_qt_build();   // "release" for a usable build
//   Plugin* glemt_plugin_handle();         // the library's own object
//
// The client keeps only libraries that answer "release", hands the object
// guarded pointers to the module windows and asks it to start; the library
// owns the object, the client never deletes it. The layout below (virtual
// operations, then the data members in this order) is what both sides rely
// on: a library is built against this header.
#include <QObject>
#include <QPointer>

class QLibrary;

class Plugin
{
public:
    virtual ~Plugin() = default;
    // True: the plug-in works from now on and stays loaded.
    virtual bool init() = 0;
    // True: it has shut down.
    virtual bool deinit() = 0;

    QPointer<QObject> player;
    QPointer<QObject> uploader;
    QPointer<QObject> downloader;
    QLibrary* library = nullptr;
};

extern "C" {
typedef const char* (*BrowserPluginBuildFunction)();
typedef Plugin* (*BrowserPluginHandleFunction)();
}
