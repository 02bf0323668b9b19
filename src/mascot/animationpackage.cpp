/*
 * Reads a package description (an "opml" document of version 1.0 with one "package" element of
 * "animation" elements) into items, then runs them as a state machine. startAnimation takes the
 * entry item's "start" as the state, and changeAnimation weighs the items whose "start" equals the
 * state and starts the heaviest. Each item's end comes back through animationItemFinish, which
 * takes that item's "stop" as the next state, or emits packageFinished after an exit item. Once
 * forceFinish has asked for an end, only exit items are candidates.
 */
#include "animationpackage.h"

#include "animationitem.h"
#include "animationweight.h"
#include "bdebug.h"
#include "frametimeline.h"
#include "mascotcontext.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>

AnimationPackage::AnimationPackage(MascotContext* animation, const QString& descriptionPath, QObject* parent)
    : QObject(parent), _animation(animation), _fileInfo(descriptionPath)
{
    // A package whose description cannot be opened or parsed stays invalid, so startAnimation and
    // fillAnimatons do nothing for it.
    _valid = read(descriptionPath);
}

AnimationPackage::~AnimationPackage()
{
    // The items are also QObject children of this package; deleting them here takes each out of
    // the child list first, so the QObject destructor does not delete them again.
    qDeleteAll(_items);
    _items.clear();
}

bool AnimationPackage::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        bDebug(6) << "read"
                  << "Could not open file:" << path;
        return false;
    }
    if (!parse(&file)) {
        bDebug(6) << "read"
                  << "Parsing failed:" << path;
        // A description read half-way gives nothing.
        _params.clear();
        qDeleteAll(_items);
        _items.clear();
        _enterName.clear();
        _probability = 100;
        return false;
    }
    return true;
}

bool AnimationPackage::parse(QIODevice* device)
{
    // A description is a few kilobytes; anything far larger is no description.
    const QByteArray text = device->read(maxDescriptionSize + 1);
    if (text.size() > maxDescriptionSize) {
        qWarning() << "parse"
                   << "Package description too large:" << _fileInfo.filePath();
        return false;
    }
    QDomDocument doc;
    if (!doc.setContent(text, true))
        return false;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("opml") || !root.hasAttribute(QStringLiteral("version")) ||
        root.attribute(QStringLiteral("version")) != QLatin1String("1.0"))
        return false;
    const QDomElement package = root.firstChildElement(QStringLiteral("package"));
    // A document without a package element is a valid package with no parameters and no items:
    // starting it finds no candidate, and nothing plays.
    if (package.isNull())
        return true;
    // A later attribute of the same name replaces an earlier one: "way" overrides "conditions",
    // and either can override "name".
    auto copyAttributes = [](const QDomElement& e, QHash<QString, QString>* into) {
        const QDomNamedNodeMap attributes = e.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr a = attributes.item(i).toAttr();
            into->insert(a.name(), a.value());
        }
    };
    copyAttributes(package, &_params);
    const QString frameFolder = _fileInfo.absolutePath() + QStringLiteral("/jpeg/");
    int animations = 0;
    for (QDomElement a = package.firstChildElement(QStringLiteral("animation")); !a.isNull();
         a = a.nextSiblingElement(QStringLiteral("animation"))) {
        // Counted before the check, so the 257th animation stops the loop and at most maxItems
        // items are made.
        if (++animations > maxItems) {
            qWarning() << "parse"
                       << "Too many animations, the rest are ignored:" << _fileInfo.filePath();
            break;
        }
        QHash<QString, QString> params;
        params.insert(QStringLiteral("name"), a.attribute(QStringLiteral("name")));
        copyAttributes(a.firstChildElement(QStringLiteral("conditions")), &params);
        copyAttributes(a.firstChildElement(QStringLiteral("way")), &params);
        // When several animations are marked as entry, the last one wins. Its "prob" becomes the
        // package's probability, which decides ties when packages are drawn.
        const bool enter = params.value(QStringLiteral("enter")) == QLatin1String("true");
        if (enter)
            _enterName = params.value(QStringLiteral("name"));
        if (enter && params.contains(QStringLiteral("prob")))
            _probability = params.value(QStringLiteral("prob")).toInt(nullptr, 10);
        // An animation longer than any mascot needs plays its first frames;
        // the rest of the package is sound and plays as it should.
        QStringList frames;
        int asked = 0;
        for (QDomElement f = a.firstChildElement(QStringLiteral("file")); !f.isNull();
             f = f.nextSiblingElement(QStringLiteral("file"))) {
            // Files past the limit are still counted, so the warning gives the number asked: with
            // 1200 files, the first 1000 are kept and the warning says 1200.
            if (++asked <= maxFramesPerItem)
                frames << frameFolder + f.text();
        }
        if (asked > maxFramesPerItem)
            qWarning() << "parse"
                       << "Animation" << params.value(QStringLiteral("name")) << "asks for" << asked
                       << "frames, the first" << maxFramesPerItem << "are played:" << _fileInfo.filePath();
        // An animation without file elements makes no item.
        if (!frames.isEmpty())
            _items << new AnimationItem(_animation, this, frames, params);
    }
    return true;
}

void AnimationPackage::startAnimation()
{
    if (!_valid)
        return;
    if (!_filled)
        fillAnimatons();
    for (AnimationItem* item : qAsConst(_items)) {
        if (item->getParam("name") == _enterName) {
            _currentItem = item;
            break;
        }
    }
    // When no item has the entry name, the state stays as it was (empty at first), and only items
    // whose "start" equals it are candidates.
    if (_currentItem)
        _state = _currentItem->getParam("start");
    changeAnimation();
}

void AnimationPackage::changeAnimation()
{
    QList<AnimationItem*> candidates;
    for (AnimationItem* item : qAsConst(_items)) {
        // Once a finish is requested, the state no longer matters: every exit item is a candidate.
        if (_finishRequested ? item->getParam("exit") == QLatin1String("true")
                             : item->getParam("start") == _state)
            candidates << item;
    }
    _currentItem = findAiWithConditions(candidates);
    if (_currentItem)
        _currentItem->start();
}

AnimationItem* AnimationPackage::findAiWithConditions(const QList<AnimationItem*>& candidates)
{
    // Each candidate's _weight is written first. The highest weight that today's dates allow then
    // wins, and ties are drawn by probability.
    calculationWeight(candidates, *_animation);
    return objectMostWeight(candidates, *_animation);
}

void AnimationPackage::animationItemFinish()
{
    // A package that never found an item to play has nothing to end.
    if (!_currentItem)
        return;
    // Clearing the request lets a later start of this package follow its states again instead of
    // going straight to the exit items.
    if (_currentItem->getParam("exit") == QLatin1String("true")) {
        _finishRequested = false;
        emit packageFinished();
        return;
    }
    _state = _currentItem->getParam("stop");
    changeAnimation();
}

void AnimationPackage::forceFinish()
{
    // Without a current item there is nothing to finish, and nothing to end.
    if (!_currentItem)
        return;
    FrameTimeLine* line = _currentItem->timeLine();
    // While a time line runs, the finish is only flagged. The item plays to its end, and
    // changeAnimation then draws from the exit items. A one-frame item or a stopped line ends the
    // package at once.
    if (line && line->state() == FrameTimeLine::Running) {
        _finishRequested = true;
        return;
    }
    _finishRequested = false;
    emit packageFinished();
}

void AnimationPackage::breakAnimation()
{
    if (_currentItem)
        _currentItem->stop();
}

void AnimationPackage::pause()
{
    if (_currentItem)
        _currentItem->pause();
}

void AnimationPackage::resume()
{
    if (_currentItem)
        _currentItem->resume();
}

void AnimationPackage::fillAnimatons()
{
    if (!_valid || _filled)
        return;
    for (AnimationItem* item : qAsConst(_items)) {
        const bool ok = item->fillAnimation();
        // Both flags take the result of the last item. With no items, _filled stays false, so
        // every start tries again.
        _filled = ok;
        _valid = ok;
    }
}

void AnimationPackage::eraseAnimatons()
{
    // After an erase, the next startAnimation fills the items again.
    if (!_valid || !_filled)
        return;
    for (AnimationItem* item : qAsConst(_items))
        item->eraseAnimation();
    _filled = false;
}
