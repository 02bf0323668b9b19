#pragma once
// What the shell's screenshot programs share: the output folder taken off
// the command line, waiting while the client runs, and saving the screen.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace GalleryTools {

// Takes the output folder (the first argument) off argv, which then holds
// only the client's options; empty after printing the usage when it is missing.
inline QString takeOutputFolder(int& argc, char** argv, const char* program)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output-folder> [client options...]\n", program);
        return QString();
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    for (int i = 1; i + 1 <= argc; ++i)
        argv[i] = argv[i + 1];
    --argc;
    return out;
}

// Lets the client run for ms milliseconds.
inline void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the client run until done, at most ms milliseconds.
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        settle(50);
    return done();
}

// Saves the whole screen into file and says so.
inline bool shoot(const QString& file)
{
    const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
    return ok;
}

} // namespace GalleryTools
