#pragma once

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class AnimationItem;
class MascotContext;
class QIODevice;

// One animation package: a small state machine over its items. Started, it
// takes its entry item's state, then plays item after item whose "start"
// matches the state, until an exit item ends it.
class AnimationPackage : public QObject
{
    Q_OBJECT

public:
    // What a description may ask for at most.
    static constexpr qint64 maxDescriptionSize = 1024 * 1024;
    static constexpr int maxItems = 256;
    static constexpr int maxFramesPerItem = 1000;

    AnimationPackage(MascotContext* animation, const QString& descriptionPath, QObject* parent = nullptr);
    ~AnimationPackage() override;

    QString getParam(const char* name) const { return _params.value(QLatin1String(name)); }
    QString getParam(const QString& name) const { return _params.value(name); }
    int probability() const { return _probability; }
    bool isValid() const { return _valid; }
    bool isFilled() const { return _filled; }
    bool isFinishRequested() const { return _finishRequested; }
    const QList<AnimationItem*>& items() const { return _items; }
    AnimationItem* currentItem() const { return _currentItem; }
    QString enterName() const { return _enterName; }
    QString state() const { return _state; }

    void startAnimation();
    void changeAnimation();
    AnimationItem* findAiWithConditions(const QList<AnimationItem*>& candidates);
    void forceFinish();
    void breakAnimation();
    // The current item waits while the mascot cannot be seen, and plays on.
    void pause();
    void resume();
    void fillAnimatons();
    void eraseAnimatons();
    // Whether a frame of this package that could not be made was reported:
    // one report a package (AnimationItem::conversion2image).
    bool* frameProblemSaid() { return &_frameProblemSaid; }

    QHash<QString, QString> _params;
    int _weight = 0;

signals:
    void packageFinished();

public slots:
    void animationItemFinish();

private:
    bool read(const QString& path);
    bool parse(QIODevice* device);

    bool _valid = false;
    bool _filled = false;
    bool _finishRequested = false;
    QList<AnimationItem*> _items;
    QString _enterName;
    QString _state;
    AnimationItem* _currentItem = nullptr;
    MascotContext* _animation = nullptr;
    QFileInfo _fileInfo;
    int _probability = 100;
    bool _frameProblemSaid = false;
};
