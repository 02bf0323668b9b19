// Saves the whole screen of the current display as a PNG, for the
// screenshot scripts that run the client under a virtual X server.
//
//   vantor-screengrab <file.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vantor-screengrab <file.png>\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "vantor-screengrab: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
