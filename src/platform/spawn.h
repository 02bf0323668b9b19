#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

// Process starts without a shell: the program path and every argument go to
// execve() as they are, so no character in them can change what is run.
namespace Platform {
namespace Spawn {

struct Credentials
{
    bool change = false; // when false the child keeps ours
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary groups
};

struct Options
{
    QString program; // a path; a bare name is looked up in PATH
    QStringList arguments;
    bool inheritEnvironment = true;
    QStringList environment;  // "NAME=value" entries, used when not inherited
    QString workingDirectory; // empty: ours
    Credentials credentials;
};

// Starts the program detached (it is not our child and outlives us).
// Answers 0 when the program was executed, else the errno of the failure.
int startDetached(const Options& options);

// Starts the program as our child. Answers its pid once the program was
// executed; on failure answers -1 and stores the errno in `error`. The caller
// must reap the child (waitpid) or hand it to reapInBackground().
pid_t startChild(const Options& options, int* error);

// Waits for the child's end on a thread of its own so that it does not stay
// a zombie; for children whose end nobody needs to hear about.
void reapInBackground(pid_t pid);

// The program's full path: the path itself when it holds a "/", else the
// first match in PATH; empty when there is none.
QString resolveProgram(const QString& program);

} // namespace Spawn
} // namespace Platform
