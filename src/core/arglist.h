#pragma once

#include <QStringList>

// Walks command-line style arguments one at a time and splits the current one
// into an option and its value. The list holds the arguments not consumed
// yet, the current one first. It neither splits nor unquotes text.
//
//     ArgList args(arguments);
//     do {
//         if (args.opt() == "-O")
//             outDir = args.optArg();
//         else if (!args.isOpt())
//             files << args.arg();
//     } while (args.next());
//
// After a "--" argument nothing is split into option and value any more.
class ArgList : public QStringList
{
public:
    ArgList();
    ArgList(const QStringList& args);
    // argv[1] to argv[argc-1] in the local 8-bit encoding; the program is
    // left out.
    ArgList(int argc, char** argv);

    // The current argument; empty when the list is empty.
    QString arg() const;
    bool isOpt() const;
    bool isLongOpt() const;
    // Whether the current option has a value: attached to it ("--opt=value",
    // "-Ovalue") or, for a long option, an argument after it.
    bool hasOptArg() const;
    // Whether the current option has a value attached to it.
    bool hasOptDirectArg() const;

    QString opt() const { return _opt; }
    // The value offered for the current option. Unless it was attached to the
    // option, the next next() consumes the argument that holds it too.
    QString optArg()
    {
        _takeNext = !hasOptDirectArg();
        return _optArg;
    }

    // Moves past the current argument (and its value, after optArg());
    // false when no argument remains.
    bool next();
    // Analyses the current argument.
    void check();

private:
    bool _optionsEnded = false;
    bool _takeNext = false;
    QString _opt;
    QString _optArg;
};
