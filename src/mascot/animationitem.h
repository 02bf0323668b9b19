#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QStringList>

class AnimationPackage;
class MascotContext;
class FrameTimeLine;

// One animation of a package: its frames played on a time line (two frames
// or more) or one frame shown for a while.
class AnimationItem : public QObject
{
    Q_OBJECT

public:
    // The largest frame picture a package may ask for, in pixels each way.
    static constexpr int maxFrameSide = 1024;

    AnimationItem(MascotContext* animation, AnimationPackage* package, const QStringList& files,
                  const QHash<QString, QString>& params);

    QString getParam(const char* name) const { return _params.value(QLatin1String(name)); }
    int probability() const;
    // How long one play lasts, in ms.
    int playTime() const;
    FrameTimeLine* timeLine() const { return _timeLine; }
    const QStringList& files() const { return _files; }

    void start();
    void stop();
    // While the mascot cannot be seen: a running play stops where it is and
    // waits, as does a start; resume() plays on. A one-frame item's wait
    // already under way runs out as usual.
    void pause();
    void resume();
    bool isWaiting() const { return _waiting; }

    QPixmap pixmapFromCache(const QString& path);
    // The frame's colour picture with the alpha picture's grey as alpha; null
    // when a picture is missing, undecodable or too large. problemSaid, when
    // given, is shared by the frames of one package: a problem is said only
    // while it is false, and saying one sets it (a broken package would
    // otherwise write a line for every frame it plays, all day).
    static QImage conversion2image(const QString& path, bool* problemSaid = nullptr);

    bool fillAnimation() { return true; }
    void eraseAnimation() { _frames.clear(); }

    QHash<QString, QString> _params;
    int _weight = 0;

public slots:
    void frameChanged(int frame);

private:
    void initTimeLine();
    int frameTime() const;

    QList<QPixmap> _frames;
    FrameTimeLine* _timeLine = nullptr;
    MascotContext* _animation = nullptr;
    AnimationPackage* _package = nullptr;
    QStringList _files;
    bool _waiting = false;
};
