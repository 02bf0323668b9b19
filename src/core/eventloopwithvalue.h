#pragma once

#include <QEventLoop>

// A local event loop whose slots end exec() with a value, so that a waiting
// caller can tell which of several signals ended the wait.
class EventLoopWithValue : public QEventLoop
{
    Q_OBJECT

public:
    explicit EventLoopWithValue(QObject* parent = nullptr);

public slots:
    void quit() { exit(0); }
    void quit(int value) { exit(value); }
    void quitTrue() { exit(1); }
    void quitFalse() { exit(0); }
};
