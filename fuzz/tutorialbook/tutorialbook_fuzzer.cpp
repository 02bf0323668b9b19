// Feeds arbitrary bytes to the tutorial book parser and reads every chapter
// and page of the result the way the tutorial does.
#include "tutorialbook.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), int(size));
    TutorialBook book;
    if (!book.parse(&buffer))
        abort();
    for (const TutorialChapter& c : qAsConst(book.chapters)) {
        // Numbered pages stop at the index limit; appended ones may go past.
        if (!c.isValid())
            abort();
        for (int i = -1; i <= c.pageCount(); ++i) {
            const TutorialPage p = c.page(i);
            (void)p.title().size();
            (void)p.content().size();
        }
        (void)c.group().size();
    }
    return 0;
}
