/*
 * Storage for the process-wide names and folders, empty until start-up sets them.
 */
#include "appinfo.h"

QString AppInfo::appname;
QString AppInfo::apptitle;
QString AppInfo::applocation;
QString AppInfo::appreslocation;
QString AppInfo::datalocation;
QString AppInfo::cachelocation;
QString AppInfo::execlocation;
QString AppInfo::mutexname;
