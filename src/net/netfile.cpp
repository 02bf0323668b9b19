#include "netfile.h"

NetFile::NetFile(QObject* parent) : QObject(parent) {}

NetFile::~NetFile() = default;

qint64 NetFile::rate(bool second) const
{
    Q_UNUSED(second)
    return 0;
}
