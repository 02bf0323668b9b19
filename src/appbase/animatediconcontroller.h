#pragma once

#include <QCache>
#include <QIcon>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QStringList>

class QTimeLine;
class AnimatedIconController;

namespace IniFile {
class Ini;
}

// One skin animation: frames of pictures, each frame in one or more sizes,
// played in a given time.
class AnimatedIconData
{
public:
    enum InterruptMode { NotInterruptible = 0, Interruptible = 1 };

    explicit AnimatedIconData(const QString& name);

    QString name() const { return _name; }
    int duration() const { return _duration; }
    void setDuration(int ms) { _duration = ms; }
    int frameCount() const { return _frameCount; }
    InterruptMode interruptMode() const { return _interruptMode; }
    void setInterruptMode(InterruptMode mode) { _interruptMode = mode; }

    static qint64 sizeToKey(const QSize& size);
    // The size key that serves a requested size best; 0 when none is near.
    qint64 closestKey(const QSize& size) const;
    QList<qint64> sizeKeys() const { return _frames.uniqueKeys(); }
    // Adds one frame of one picture per size; false (and nothing added) when
    // a picture is missing or of a size the first frame does not have.
    bool addFrame(const QStringList& pictures);
    QPixmap frame(int index, const QSize& size) const;

private:
    QString _name;
    int _duration = 1000;
    QMultiMap<qint64, QString> _frames;
    InterruptMode _interruptMode = NotInterruptible;
    int _frameCount = 0;
};

// Animations played one after another under one name.
class AnimatedIconSequence
{
public:
    enum InterruptMode { NotInterruptible = 0, Interruptible = 1, Inherit = 2 };

    AnimatedIconSequence(const QString& name, const QStringList& anims);

    QString name() const { return _name; }
    InterruptMode interruptMode() const { return _interruptMode; }
    void setInterruptMode(InterruptMode mode) { _interruptMode = mode; }
    int animCount() const { return _anims.size(); }
    QString animName(int index) const { return _anims.value(index); }

private:
    QString _name;
    QStringList _anims;
    InterruptMode _interruptMode = Inherit;
};

// Plays sequences onto one target, frame by frame, honouring what may be cut
// short and keeping one request waiting when the running one may not be.
class AnimatedIconPlayback : public QObject
{
    Q_OBJECT

public:
    AnimatedIconPlayback(AnimatedIconController* controller, QObject* target);

    void play(AnimatedIconSequence* sequence, int loops, const QSize& size);
    void stop();
    bool canInterrupt(AnimatedIconSequence* sequence, AnimatedIconData* animation) const;
    void playAnimation(int index);
    void sequenceFinished();

    QObject* target() const { return _target; }
    AnimatedIconSequence* currentSequence() const { return _sequence; }
    AnimatedIconSequence* pendingSequence() const { return _pendingSequence; }
    int animationIndex() const { return _index; }
    int loopsLeft() const { return _loops; }
    QTimeLine* timeLine() const { return _timeLine; }

signals:
    void playbackDone(AnimatedIconPlayback* playback);
    void frameReady(const QPixmap& pixmap);

public slots:
    void frameChanged(int frame);
    void finished();
    void targetDestoryed(QObject* target);

private:
    AnimatedIconData* currentAnimation() const;
    void startCurrent(AnimatedIconSequence* sequence, int loops, const QSize& size);

    AnimatedIconController* _controller;
    AnimatedIconSequence* _sequence = nullptr;
    QObject* _target;
    QTimeLine* _timeLine;
    int _index = 0;
    int _loops = 0;
    QSize _size = QSize(-1, -1);
    AnimatedIconSequence* _pendingSequence = nullptr;
    int _pendingLoops = 0;
    QSize _pendingSize = QSize(-1, -1);
};

// Turns a skin picture name into pictures for a target's setPixmap(QPixmap)
// slot: a sequence or an animation of that name played frame by frame, or
// else the best still picture, trying shorter forms of the name (close.on.hover,
// close.on, close) until one exists. One per process.
class AnimatedIconController : public QObject
{
    Q_OBJECT

public:
    static AnimatedIconController* instance();

    static bool play(const QString& name, QObject* target, const QSize& size = QSize(-1, -1));
    bool play(const QString& name, QObject* target, int loops, const QSize& size);
    static bool addDefinitionFile(const QString& fileName);
    static void skinChanged();
    static void stop(QObject* target);
    void clear();
    static QPixmap generatedIconPixmap(QIcon::Mode mode, const QString& modeName, const QPixmap& pixmap,
                                       const QString& pixmapName);

    AnimatedIconSequence* sequence(const QString& name);
    AnimatedIconData* animationData(const QString& name);

    // What the controller holds now.
    QMap<QString, QStringList> skinFileList() const { return _files; }
    QStringList definitionFileNames() const { return _definitions.keys(); }
    AnimatedIconPlayback* playback(QObject* target) const { return _playbacks.value(target); }
    int playbackCount() const { return _playbacks.size(); }
    int cachedAnimationCount() const { return _cache.size(); }

    // A name's next shorter form ("" when there is none).
    static QString shorterForm(const QString& name);

signals:
    void frameReady(const QPixmap& pixmap);

private slots:
    void playbackDone(AnimatedIconPlayback* playback);

private:
    AnimatedIconController();
    ~AnimatedIconController() override;
    void generateResourceFileList();
    IniFile::Ini* definitionFile(const QString& name);
    bool playStill(const QString& name, QObject* target, const QSize& size);

    QCache<QString, AnimatedIconData> _cache;
    QMap<QString, AnimatedIconSequence*> _sequences;
    QMap<QObject*, AnimatedIconPlayback*> _playbacks;
    QMap<QString, QStringList> _files;
    QMap<QString, IniFile::Ini*> _definitions;
};
