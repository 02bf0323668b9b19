#pragma once

#include <QString>

// Process-wide names and folders of the running program. The application
// base fixes them at start-up; code below the widgets layer (log, thumbnail
// cache, queue files) reads them from here. Every folder ends with "/".
class AppInfo
{
public:
    static QString appname;
    static QString apptitle;
    static QString applocation;
    static QString appreslocation;
    static QString datalocation;
    static QString cachelocation;
    static QString execlocation;
    static QString mutexname;
};
