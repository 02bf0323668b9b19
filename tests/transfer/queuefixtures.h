#pragma once

#include "netreqfilelist.h"

#include <QByteArray>

// Item lists shared by the queue-file suites and the crash helper.
namespace QueueFixtures {

// The lists whose files are data/queue-download.ini and data/queue-upload-7.ini.
NetReqFileList goldenDownloads();
NetReqFileList goldenUploads();
// A large list; variant changes every item so that two lists differ.
NetReqFileList bigList(int count, int variant);

} // namespace QueueFixtures
