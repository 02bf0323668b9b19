#pragma once

#include <QString>
#include <QStringList>

// Starting other programs. Both starts pass the program path and the
// arguments as an argument list: nothing is ever read by a shell.
class BProcess
{
public:
    // Extra start data: an option (callers pass 0; unused here) and the
    // program's arguments.
    struct ExtraData
    {
        int option = 0;
        QStringList arguments;

        ExtraData() = default;
        ExtraData(int o, const QStringList& args) : option(o), arguments(args) {}
    };

    // Results of both starts.
    enum Result {
        Started = 0,
        NoAuthorization = -1,
        AuthorizationCancelled = -2,
        StartFailed = -3,
    };

    // Starts the program with administrator rights (the user is asked to
    // authorise it); does not wait for its end. The text is not used.
    static int runAsAdministrator(const QString& program, const ExtraData& extra,
                                  const QString& text = QString());
    // Starts the program as the desktop user, with the arguments; when we run
    // with administrator rights on that user's behalf, as that user again.
    // The text is not used.
    static int runAsDesktopUser(const QString& program, const ExtraData& extra,
                                const QString& text = QString());

    // The calling thread's call stack, one frame a line.
    static QString printCallStack();
};
