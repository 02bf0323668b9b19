/*
 * Defines only the constructor, which passes the parent to QEventLoop.
 */
#include "eventloopwithvalue.h"

EventLoopWithValue::EventLoopWithValue(QObject* parent) : QEventLoop(parent) {}
