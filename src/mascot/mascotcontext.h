#pragma once

#include <QCache>
#include <QDate>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

class AnimationPackage;

// What packages and items share with the mascot window that plays them: the
// active events and their weights, the frame cache of all packages, the
// random source of the tie-breaks and the clock of the date bounds. The
// window derives from it; tests give the packages one of their own.
class MascotContext
{
public:
    MascotContext();
    virtual ~MascotContext();

    // The frame picture of a package's item; shown only while that package
    // is the current one.
    virtual void showAnim(const QPixmap& frame, AnimationPackage* package) = 0;
    // Whether frames can be seen now. A play started while they cannot
    // waits, so that a hidden mascot runs no timer, until resumed.
    virtual bool isAnimating() const { return true; }

    // True when one of the parameters has the value "true" and names an
    // active event.
    bool isEvent(const QHash<QString, QString>& params) const;
    int eventWeight(const QString& name) const { return _eventWeights.value(name); }
    bool hasEvent(const QString& name) const { return _events.contains(name); }

    // A number from 0 up; the tie-breaks take it modulo their sum.
    int randomNumber() const { return _random(); }
    QDate today() const { return _today(); }
    void setRandomSource(std::function<int()> source) { _random = std::move(source); }
    void setClock(std::function<QDate()> today) { _today = std::move(today); }

    QStringList _events;
    QHash<QString, int> _eventWeights;
    // The 50 most recently shown frames of all packages together.
    QCache<QString, QPixmap> _frameCache;

private:
    std::function<int()> _random;
    std::function<QDate()> _today;
};
