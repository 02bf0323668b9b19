/*
 * Loads skin animations described in INI definition files and plays them onto any object that has
 * a setPixmap(QPixmap) slot. The controller singleton resolves a name to a sequence or an
 * animation, trying shorter dot-separated forms of it, and keeps one AnimatedIconPlayback per
 * target. Each playback drives a QTimeLine whose frame numbers pick pictures from
 * AnimatedIconData, which serves the stored size closest to the one requested. When no animation
 * matches, a still picture is looked up in the list of skin files built at each skin change and
 * sent once. Definition files are registered by name and parsed only on first lookup, and
 * skinChanged drops every cached object and playback.
 */
#include "animatediconcontroller.h"
#include "bdebug.h"
#include "inifile.h"
#include "itools.h"

#include <QApplication>
#include <QDirIterator>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QTimeLine>

#include <algorithm>
#include <cstdlib>

// ---------------------------------------------------------------------------
// AnimatedIconData

AnimatedIconData::AnimatedIconData(const QString& name) : _name(name) {}

qint64 AnimatedIconData::sizeToKey(const QSize& size)
{
    // Width fills the low 32 bits and height the high ones, so 22x16 becomes 22 | (16 << 32);
    // closestKey splits keys back the same way. A negative width is kept as its unsigned 32-bit
    // pattern.
    return qint64(quint32(size.width())) | (qint64(size.height()) << 32);
}

qint64 AnimatedIconData::closestKey(const QSize& size) const
{
    const QList<qint64> keys = _frames.uniqueKeys();
    if (keys.isEmpty())
        return 0;
    // A size with a negative side, such as the default QSize(-1, -1), asks for no particular size.
    // Keys come in ascending order, so the smallest key wins: the lowest height, then the lowest
    // width.
    if (size.width() < 0 || size.height() < 0)
        return keys.first();
    // The distance is the sum of the width and height differences. Example: asking for 24x24 with
    // keys 16x16 and 32x32 gives 16 for both, and the later key, 32x32, wins through the <= test.
    qint64 best = 100000;
    qint64 bestKey = 0;
    for (qint64 key : keys) {
        const qint64 w = key & 0xffffffff;
        const qint64 h = key >> 32;
        const qint64 d = std::llabs(size.width() - w) + std::llabs(size.height() - h);
        // Among equally close sizes the larger one wins.
        if (d <= best) {
            best = d;
            bestKey = key;
        }
    }
    return bestKey;
}

bool AnimatedIconData::addFrame(const QStringList& pictures)
{
    // These are the sizes held before this frame. Every frame after the first must use only these
    // sizes; the first frame (_frameCount 0) sets them.
    const QList<qint64> earlier = _frames.uniqueKeys();
    QList<QPair<qint64, QString>> added;
    for (const QString& entry : pictures) {
        // Only the part before the first dot names the picture, so "busy-1.png" loads "busy-1".
        const QString name = entry.section(QLatin1Char('.'), 0, 0);
        const QPixmap pm = load_pixmap(name, QString(), false);
        // Nothing is inserted until every picture has loaded and passed the size check, so a
        // failing frame leaves the earlier frames as they were.
        if (pm.isNull())
            return false;
        const qint64 key = sizeToKey(pm.size());
        if (_frameCount > 0 && !earlier.contains(key)) {
            bDebug(1) << "Could not add animated icon frame! Frame of incorrect size!" << _name;
            return false;
        }
        added << qMakePair(key, name);
    }
    for (const auto& p : added)
        _frames.insert(p.first, p.second);
    // A frame counts once, however many sizes it brings.
    ++_frameCount;
    return true;
}

QPixmap AnimatedIconData::frame(int index, const QSize& size) const
{
    if (_frames.isEmpty())
        return QPixmap();
    const qint64 key = closestKey(size);
    // The multi-map gives the latest entry first; frames count from the first.
    QStringList names = _frames.values(key);
    std::reverse(names.begin(), names.end());
    // An index beyond the pictures held for that size gives a null pixmap, and frameChanged then
    // emits nothing.
    if (index < 0 || index >= names.size())
        return QPixmap();
    return load_pixmap(names.at(index), QString(), false);
}

// ---------------------------------------------------------------------------
// AnimatedIconSequence

AnimatedIconSequence::AnimatedIconSequence(const QString& name, const QStringList& anims)
    : _name(name), _anims(anims)
{
}

// ---------------------------------------------------------------------------
// AnimatedIconPlayback

AnimatedIconPlayback::AnimatedIconPlayback(AnimatedIconController* controller, QObject* target)
    : QObject(nullptr), _controller(controller), _target(target), _timeLine(new QTimeLine(1000, this))
{
    // Linear easing spreads the frames evenly over the duration. playAnimation replaces the 1000
    // ms given here.
    _timeLine->setEasingCurve(QEasingCurve::Linear);
    connect(_timeLine, &QTimeLine::frameChanged, this, &AnimatedIconPlayback::frameChanged);
    connect(_timeLine, &QTimeLine::finished, this, &AnimatedIconPlayback::finished);
    // When the target is destroyed during play, the playback ends through targetDestoryed, which
    // reports playbackDone so the controller drops its entry.
    connect(target, &QObject::destroyed, this, &AnimatedIconPlayback::targetDestoryed);
}

AnimatedIconData* AnimatedIconPlayback::currentAnimation() const
{
    // The animation is looked up by name through the controller on every call, so an entry evicted
    // from the cache is parsed again.
    if (!_sequence)
        return nullptr;
    return _controller->animationData(_sequence->animName(_index));
}

bool AnimatedIconPlayback::canInterrupt(AnimatedIconSequence* sequence, AnimatedIconData* animation) const
{
    if (!sequence)
        return true;
    switch (sequence->interruptMode()) {
    case AnimatedIconSequence::NotInterruptible:
        return false;
    case AnimatedIconSequence::Interruptible:
        return true;
    // Inherit: the animation now playing decides, and a missing animation counts as not
    // interruptible.
    default:
        return animation && animation->interruptMode() == AnimatedIconData::Interruptible;
    }
}

// Only the running sequence is cleared; a pending request survives, and callers that start
// something new clear it themselves.
void AnimatedIconPlayback::stop()
{
    _index = 0;
    _sequence = nullptr;
    _timeLine->stop();
}

void AnimatedIconPlayback::startCurrent(AnimatedIconSequence* sequence, int loops, const QSize& size)
{
    _sequence = sequence;
    _loops = loops;
    _size = size;
    playAnimation(0);
}

void AnimatedIconPlayback::play(AnimatedIconSequence* sequence, int loops, const QSize& size)
{
    // Asking for the sequence already playing keeps it running and drops any request waiting
    // behind it.
    if (sequence == _sequence) {
        _pendingSequence = nullptr;
        return;
    }
    // Only a running pass can hold a request back: a playback that stopped at
    // an animation it could not find shows nothing and must not block.
    const bool playing = _sequence && _timeLine->state() == QTimeLine::Running;
    // A held request replaces any earlier one: only the latest waits, together with its own loops
    // and size.
    if (playing && !canInterrupt(_sequence, currentAnimation())) {
        _pendingSequence = sequence;
        _pendingLoops = loops;
        _pendingSize = size;
        return;
    }
    // stop resets the index, so the new sequence starts from its first animation.
    stop();
    _pendingSequence = nullptr;
    startCurrent(sequence, loops, size);
}

void AnimatedIconPlayback::playAnimation(int index)
{
    if (!_sequence)
        return;
    AnimatedIconData* anim = _controller->animationData(_sequence->animName(index));
    // An animation that cannot be found leaves the time line stopped. The sequence halts there,
    // and play() no longer counts it as running.
    if (!anim)
        return;
    // At each animation boundary the running sequence allows to be cut, a waiting request takes
    // over before the next animation starts.
    if (_pendingSequence && canInterrupt(_sequence, anim)) {
        sequenceFinished();
        return;
    }
    _index = index;
    _timeLine->stop();
    _timeLine->setDuration(anim->duration());
    // Frame numbers run from 0 to frameCount over the duration. Frame 0 is sent by hand so that
    // the first picture shows at once.
    _timeLine->setFrameRange(0, anim->frameCount());
    // Each animation plays one pass. Repeats come from sequenceFinished counting _loops, not from
    // the time line.
    _timeLine->setLoopCount(1);
    frameChanged(0);
    _timeLine->start();
}

void AnimatedIconPlayback::frameChanged(int frame)
{
    AnimatedIconData* anim = currentAnimation();
    if (!anim)
        return;
    QPixmap pm = anim->frame(frame, _size);
    if (pm.isNull())
        return;
    // The requested size wins over the nearest stored size. QSize(-1, -1) is invalid and keeps the
    // picture as loaded.
    if (_size.isValid() && _size != pm.size())
        pm = pm.scaled(_size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    emit frameReady(pm);
}

void AnimatedIconPlayback::finished()
{
    if (!_sequence)
        return;
    // After the last animation the whole sequence ends; otherwise the next animation starts.
    if (_index + 1 >= _sequence->animCount())
        sequenceFinished();
    else
        playAnimation(_index + 1);
}

void AnimatedIconPlayback::sequenceFinished()
{
    // The waiting request is copied before stop() and started in place of another pass.
    if (_pendingSequence) {
        AnimatedIconSequence* next = _pendingSequence;
        const int loops = _pendingLoops;
        const QSize size = _pendingSize;
        stop();
        _pendingSequence = nullptr;
        startCurrent(next, loops, size);
        return;
    }
    // _loops counts whole passes of the sequence. Example: 3 plays three passes and then reports
    // playbackDone. 0 or a negative value never counts down, so the sequence repeats until it is
    // stopped or replaced.
    if (_loops > 0) {
        --_loops;
        if (_loops == 0) {
            stop();
            emit playbackDone(this);
            return;
        }
    }
    playAnimation(0);
}

void AnimatedIconPlayback::targetDestoryed(QObject*)
{
    stop();
    emit playbackDone(this);
}

// ---------------------------------------------------------------------------
// AnimatedIconController

AnimatedIconController::AnimatedIconController() : QObject(nullptr), _cache(100) {}

AnimatedIconController::~AnimatedIconController()
{
    clear();
}

AnimatedIconController* AnimatedIconController::instance()
{
    // A function-local static is built on first use and destroyed at exit, and its destructor then
    // runs clear().
    static AnimatedIconController controller;
    return &controller;
}

QString AnimatedIconController::shorterForm(const QString& name)
{
    // Drops the last dot-separated part: "close.on.hover" gives "close.on", and "close" gives an
    // empty string, which ends the callers' loops.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.left(dot);
}

void AnimatedIconController::clear()
{
    _files.clear();
    // Each playback is disconnected before it is deleted, so none of them reports playbackDone
    // into the map being emptied.
    for (AnimatedIconPlayback* p : qAsConst(_playbacks)) {
        p->stop();
        p->disconnect();
        delete p;
    }
    _playbacks.clear();
    // The playbacks that point at the sequences and animations are removed first; the QCache then
    // deletes the animations it owns.
    qDeleteAll(_sequences);
    _sequences.clear();
    _cache.clear();
    // The registered definition names go as well, so after a skin change the files must be added
    // again through addDefinitionFile.
    qDeleteAll(_definitions);
    _definitions.clear();
}

void AnimatedIconController::skinChanged()
{
    AnimatedIconController* c = instance();
    c->clear();
    c->generateResourceFileList();
}

void AnimatedIconController::generateResourceFileList()
{
    _files.clear();
    // Every file under the skin root, hidden ones included, is listed under its folder relative to
    // the root, with trailing slashes removed; files at the root itself go under the empty folder
    // name.
    const QString root = skinResourceMapRoot;
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        QString folder = fi.path();
        folder = folder.length() > root.length() ? folder.mid(root.length()) : QString();
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        _files[folder].append(fi.fileName());
    }
}

bool AnimatedIconController::addDefinitionFile(const QString& fileName)
{
    AnimatedIconController* c = instance();
    // Only the name is recorded, and definitionFile opens the file on first lookup. Adding a name
    // twice keeps the file already opened.
    if (!c->_definitions.contains(fileName))
        c->_definitions.insert(fileName, nullptr);
    return true;
}

IniFile::Ini* AnimatedIconController::definitionFile(const QString& name)
{
    // operator[] creates a null entry for a name not yet registered and then loads that file, so a
    // lookup also registers the name.
    IniFile::Ini*& ini = _definitions[name];
    if (!ini)
        ini = new IniFile::Ini(skinResourceMapRoot + name);
    return ini;
}

void AnimatedIconController::stop(QObject* target)
{
    // Stopping keeps the playback in the map, and a later play() on the same target reuses it.
    if (AnimatedIconPlayback* p = instance()->_playbacks.value(target))
        p->stop();
}

AnimatedIconSequence* AnimatedIconController::sequence(const QString& name)
{
    // Each sequence is built once per name and kept until clear().
    if (AnimatedIconSequence* s = _sequences.value(name))
        return s;
    const QString section = QStringLiteral("sequence:") + name;
    // Definition files are searched in name order, and the first one with a usable section wins.
    for (const QString& file : _definitions.keys()) {
        IniFile::IniSect* sect = definitionFile(file)->getSection(section);
        if (!sect)
            continue;
        const QVariant anims = sect->getVariable(QStringLiteral("anims"));
        if (!anims.isValid())
            continue;
        auto* s = new AnimatedIconSequence(name, anims.toStringList());
        const QString mode = sect->getString(QStringLiteral("interruptible"));
        // Any value other than "true" or "inherit", including a missing one, makes the sequence
        // not interruptible.
        if (mode == QLatin1String("true"))
            s->setInterruptMode(AnimatedIconSequence::Interruptible);
        else if (mode == QLatin1String("inherit"))
            s->setInterruptMode(AnimatedIconSequence::Inherit);
        else
            s->setInterruptMode(AnimatedIconSequence::NotInterruptible);
        _sequences.insert(name, s);
        return s;
    }
    // A bare animation of that name becomes a one-animation sequence that follows the animation's
    // own interrupt flag.
    if (animationData(name)) {
        auto* s = new AnimatedIconSequence(name, QStringList() << name);
        s->setInterruptMode(AnimatedIconSequence::Inherit);
        _sequences.insert(name, s);
        return s;
    }
    return nullptr;
}

AnimatedIconData* AnimatedIconController::animationData(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    if (AnimatedIconData* d = _cache.object(name))
        return d;
    const QString section = QStringLiteral("animation:") + name;
    for (const QString& file : _definitions.keys()) {
        IniFile::IniSect* sect = definitionFile(file)->getSection(section);
        if (!sect)
            continue;
        auto* anim = new AnimatedIconData(name);
        // The duration is in milliseconds and defaults to 1000.
        anim->setDuration(sect->getInt(QStringLiteral("duration"), 1000));
        if (sect->getString(QStringLiteral("interruptible")) == QLatin1String("true"))
            anim->setInterruptMode(AnimatedIconData::Interruptible);
        // A pass of no time cannot be played: such an animation counts as
        // absent and the name falls back like one with a missing picture.
        bool ok = anim->duration() > 0;
        // Frames are read as frame-1, frame-2 and so on until the first missing or empty key. Each
        // entry lists one picture per size.
        for (int i = 1; ok; ++i) {
            const QStringList frame =
                sect->getVariable(QStringLiteral("frame-") + QString::number(i)).toStringList();
            if (frame.isEmpty() || (frame.size() == 1 && frame.first().isEmpty()))
                break;
            ok = anim->addFrame(frame);
        }
        if (!ok) {
            delete anim;
            return nullptr;
        }
        // Each animation costs 1 against the cache's 100, so at most 100 stay cached and the least
        // recently used ones are evicted.
        _cache.insert(name, anim, 1);
    }
    // Returns null when no definition file has the section.
    return _cache.object(name);
}

bool AnimatedIconController::play(const QString& name, QObject* target, int loops, const QSize& size)
{
    if (!target)
        return false;
    AnimatedIconSequence* seq = nullptr;
    // The full name and then each shorter form are tried: "close.on.hover", then "close.on", then
    // "close".
    for (QString form = name; !form.isEmpty() && !seq; form = shorterForm(form))
        seq = sequence(form);
    if (!seq)
        return false;
    // One playback serves each target. It is made on first play and connected to the target's
    // setPixmap slot by name, so the target must have such a slot.
    AnimatedIconPlayback* pb = _playbacks.value(target);
    if (!pb) {
        pb = new AnimatedIconPlayback(this, target);
        connect(pb, &AnimatedIconPlayback::playbackDone, this, &AnimatedIconController::playbackDone);
        connect(pb, SIGNAL(frameReady(QPixmap)), target, SLOT(setPixmap(QPixmap)));
        _playbacks.insert(target, pb);
    }
    pb->play(seq, loops, size);
    return true;
}

bool AnimatedIconController::play(const QString& name, QObject* target, const QSize& size)
{
    AnimatedIconController* c = instance();
    // loops 0 plays the sequence until it is stopped or replaced. When no sequence or animation
    // matches, a still picture is tried instead.
    if (c->play(name, target, 0, size))
        return true;
    return c->playStill(name, target, size);
}

bool AnimatedIconController::playStill(const QString& name, QObject* target, const QSize& size)
{
    if (!target)
        return false;
    // The name is split at its last slash into folder and base, matching the keys that
    // generateResourceFileList builds.
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : name.left(slash);
    const QString base = slash < 0 ? name : name.mid(slash + 1);
    const auto files = _files.constFind(folder);
    if (files == _files.constEnd())
        return false;
    bool disabled = false;
    // A form ending in "disabled" that has no picture of its own marks the result for greying.
    // Example: "close.disabled" without its own picture shows "close" greyed.
    for (QString form = base; !form.isEmpty(); form = shorterForm(form)) {
        if (!files.value().contains(form + QStringLiteral(".png"))) {
            if (form.section(QLatin1Char('.'), -1) == QLatin1String("disabled"))
                disabled = true;
            continue;
        }
        const QString picName = folder.isEmpty() ? form : folder + QLatin1Char('/') + form;
        QPixmap pm = load_pixmap(picName, QString(), false);
        if (disabled && !pm.isNull())
            pm = generatedIconPixmap(QIcon::Disabled, QStringLiteral("disabled"), pm, picName);
        if (pm.isNull())
            continue;
        // The picture is scaled only for a size with no negative side that differs from the
        // picture's own.
        if (size.width() >= 0 && size.height() >= 0 && size != pm.size())
            pm = pm.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // An animation still playing for the target would paint its next
        // frame over the picture: the still ends it.
        if (AnimatedIconPlayback* p = _playbacks.value(target)) {
            p->stop();
            playbackDone(p);
        }
        // The controller's signal is connected for this single emit and then cut again, so the
        // still reaches only this target.
        connect(this, SIGNAL(frameReady(QPixmap)), target, SLOT(setPixmap(QPixmap)));
        emit frameReady(pm);
        disconnect(this, SIGNAL(frameReady(QPixmap)), target, SLOT(setPixmap(QPixmap)));
        return true;
    }
    return false;
}

void AnimatedIconController::playbackDone(AnimatedIconPlayback* playback)
{
    // The map is keyed by target, so the playback is found by a linear search over the values.
    for (auto it = _playbacks.begin(); it != _playbacks.end(); ++it) {
        if (it.value() == playback) {
            _playbacks.erase(it);
            break;
        }
    }
    // Often reached from the playback's own time line: deleted once that
    // call has returned.
    playback->disconnect();
    playback->deleteLater();
}

QPixmap AnimatedIconController::generatedIconPixmap(QIcon::Mode mode, const QString& modeName,
                                                    const QPixmap& pixmap, const QString& pixmapName)
{
    // The key joins the mode name and the picture name, so each greyed picture is made once until
    // QPixmapCache is cleared, as forceSkin and forceLocale do.
    const QString key = QStringLiteral("@AnimatedIconController:") + modeName + QLatin1Char('-') + pixmapName;
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QStyleOption option;
    option.palette = QApplication::palette();
    const QPixmap result = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    QPixmapCache::insert(key, result);
    return result;
}
