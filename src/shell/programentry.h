#pragma once

#include <QString>
#include <QStringList>

// The program entry: one client per user, a second start hands its command
// line to the running client and ends, and the restart exit code starts the
// program again.
namespace ProgramEntry {

// One message of the arguments of a second start: each argument with its
// backslashes doubled and its double quotes escaped, between double quotes,
// joined by single blanks.
QString quoteArguments(const QStringList& arguments);

// True when the arguments ask for the options and commands ("--help" or
// "-h" before any "--"): the program prints helpText() and ends, starting
// nothing and handing nothing over.
bool wantsHelp(const QStringList& arguments);
QString helpText();

// The message a later start hands to the running client: its remote
// command without the options a start takes for itself, local paths made
// absolute against the working folder, a "--file-server" in front; empty
// when nothing is left to run.
QString secondStartMessage(const QStringList& arguments, const QString& workingFolder);

// True when this process may become the client; false when a client runs
// already and was handed the arguments.
bool canStart(int& argc, char** argv);

// Builds, starts, runs and destroys the application object; the main loop's
// exit code, or 0 when start-up closed the client early. *restartPath gets
// the program to start again for the restart exit code.
int run(int& argc, char** argv, QString* restartPath = nullptr);

// The whole program.
int main(int argc, char** argv);

} // namespace ProgramEntry

// The crash reporter's hook; there is no crash reporter on this platform.
namespace Breakpad {
void Disable();
}
