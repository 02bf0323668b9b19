/*
 * The list holds the arguments not consumed yet; check() splits the first into _opt and _optArg,
 * and next() drops it, plus its detached value once optArg() was called, before checking again.
 */
#include "arglist.h"

namespace {

const QString& endOfOptions()
{
    static const QString dashes = QStringLiteral("--");
    return dashes;
}

bool isShortOpt(const QString& arg)
{
    // One dash but not two: "-O" and "-Ovalue" count, "--out" does not.
    return arg.startsWith(QLatin1Char('-')) && !arg.startsWith(endOfOptions());
}

} // namespace

ArgList::ArgList()
{
    check();
}

ArgList::ArgList(const QStringList& args) : QStringList(args)
{
    check();
}

ArgList::ArgList(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        append(QString::fromLocal8Bit(argv[i]));
    check();
}

QString ArgList::arg() const
{
    return isEmpty() ? QString() : first();
}

bool ArgList::isOpt() const
{
    return !isEmpty() && first().startsWith(QLatin1Char('-'));
}

bool ArgList::isLongOpt() const
{
    return !isEmpty() && first().startsWith(endOfOptions());
}

bool ArgList::hasOptArg() const
{
    // Without "=", whatever argument follows counts as the value.
    if (isLongOpt())
        return first().contains(QLatin1Char('=')) || size() > 1;
    if (!isEmpty() && isShortOpt(first()))
        return first().size() > 2;
    return false;
}

bool ArgList::hasOptDirectArg() const
{
    if (isLongOpt())
        return first().contains(QLatin1Char('='));
    if (!isEmpty() && isShortOpt(first()))
        return first().size() > 2;
    return false;
}

bool ArgList::next()
{
    if (isEmpty())
        return false;
    removeFirst();
    // Set only by optArg(): ["-O", "dir", "a"] becomes ["a"].
    if (_takeNext && !isEmpty())
        removeFirst();
    check();
    return !isEmpty();
}

void ArgList::check()
{
    _takeNext = false;
    // After "--", _opt and _optArg stay empty, so nothing more is split.
    if (isEmpty() || _optionsEnded)
        return;
    const QString& current = first();
    const QString following = size() > 1 ? at(1) : QString();
    if (current == endOfOptions()) {
        _optionsEnded = true;
        _opt.clear();
        _optArg.clear();
        // The "--" is consumed here, so the argument after it is current at once.
        removeFirst();
    } else if (current.startsWith(endOfOptions())) {
        const int equals = current.indexOf(QLatin1Char('='));
        if (equals < 0) {
            _opt = current;
            _optArg = following;
        } else {
            _opt = current.left(equals);
            _optArg = current.mid(equals + 1);
        }
    } else if (current.startsWith(QLatin1Char('-'))) {
        // "-O" takes the next argument as its value; "-Ovalue" splits into "-O" and "value".
        if (current.size() < 3) {
            _opt = current;
            _optArg = following;
        } else {
            _opt = current.left(2);
            _optArg = current.mid(2);
        }
    } else {
        _opt.clear();
        _optArg.clear();
    }
}
