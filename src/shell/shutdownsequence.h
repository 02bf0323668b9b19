#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <utility>

// Takes the client down in named steps, run in the order they were added:
// later steps need what earlier ones leave. A listener (a suite) hears the
// name of each step as it starts.
class ShutdownSequence
{
public:
    using Listener = std::function<void(const QString& step)>;
    static void setListener(Listener listener);

    void add(const QString& step, std::function<void()> action);
    // Runs the steps once, in order.
    void run();

private:
    QList<std::pair<QString, std::function<void()>>> _steps;
};
