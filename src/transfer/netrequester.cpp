/*
 * Converts transfer types to and from the text names that the service and the queue files use, and
 * names actions for diagnostics. The name table is indexed directly by each enum's number.
 */
#include "netrequester.h"

namespace {
// Each entry's position is its TransferType value, so the order here must follow the enum.
const char* const kTypeNames[] = {"unknown",  "own",    "small", "free",   "edu",  "access",
                                  "transfer", "points", "hdd",   "queued", "mixed"};
const int kTypeCount = int(sizeof(kTypeNames) / sizeof(kTypeNames[0]));
} // namespace

QString NetRequester::transferTypeName(TransferType type)
{
    const int t = int(type);
    // A value outside the table, such as 11 or -1, falls back to the first entry.
    if (t < 0 || t >= kTypeCount)
        return QString::fromLatin1(kTypeNames[0]);
    return QString::fromLatin1(kTypeNames[t]);
}

NetRequester::TransferType NetRequester::transferType(const QString& name)
{
    for (int t = 0; t < kTypeCount; ++t) {
        if (name == QLatin1String(kTypeNames[t]))
            return TransferType(t);
    }
    return unknown;
}

const char* NetRequester::actionName(int action)
{
    switch (action) {
    case DoNothing:
        return "DoNothing";
    case Queue:
        return "Queue";
    case TemporaryFile:
        return "TemporaryFile";
    case TransmitNow:
        return "TransmitNow";
    }
    return "???";
}
