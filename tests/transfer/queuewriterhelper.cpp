// Writes a queue file over and over (two alternating contents) until it is
// killed; the queue-file suite kills it at random moments and checks that
// the file under the queue's name is always one whole queue.
#include "queuefixtures.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString path = args.at(1);
    const int count = args.at(2).toInt();
    const NetReqFileList lists[2] = {QueueFixtures::bigList(count, 1), QueueFixtures::bigList(count, 2)};
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        if (!lists[i % 2].forceWrite(path))
            return 1;
    }
}
