// The yardstick of the start benchmark: a bare Qt widgets program that shows
// one window and says so, in the same words as the client, when the window
// has painted for the first time. It then runs until it is ended.
#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <cstdio>

namespace {

class FirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::printf("milestone: panel shown\n");
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("One window"));
    window.setObjectName(QStringLiteral("panel"));
    window.resize(320, 120);
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
