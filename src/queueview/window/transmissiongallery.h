#pragma once
// For the programs that draw the transfer windows for screenshots.

#include "transferqueue.h"
#include "transmissionwindow.h"

// The window in the middle of a long session: its progress line as it reads
// then ("52% (301 out of 1000 file(s))").
inline void showLongSession(TransmissionWindow& window)
{
    TransferQueue::Session& session = window.transferQueue()->sessionForTest();
    session.filesTotal = 1000;
    session.filesDone = 301;
    session.bytesTotal = 1000;
    session.bytesTransmitted = 520;
    // The first update shows the line, the second fills it in.
    window.updateProgressUI();
    window.updateProgressUI();
}
