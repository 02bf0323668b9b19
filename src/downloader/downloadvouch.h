#pragma once

#include "netreqfile.h"

#include <QByteArray>
#include <QtGlobal>

// What vouches for the bytes of a download's file on disk: the validator of
// the answer they came from, kept with the item, under which every later
// range is asked (If-Range), so that a range comes only from that very file.
// The rules of when bytes on disk may be resumed, when they are fetched
// again from byte 0 and when a transfer may be split over several
// connections are all here; the engine asks.
//
// Bytes are resumed only where the record positively names what vouches
// for them (or where the server names nothing that could): a mark lost to a
// kill or a power cut costs a fetch from byte 0, never a file that mixes two
// versions.
namespace DownloadVouch {

// The item's record (user data, stored in the queue file):
// the validator of the file's first answer, a strong tag or a date;
constexpr const char* kValidator = "validator";
// that validator was judged by its answer (a date by the answer's Date):
// a date an older build kept without judging it is no validator;
constexpr const char* kJudged = "validatorJudged";
// the item keeps its validator (recorded with its temporary name, before
// the file is made): bytes without one on record came from an answer whose
// validator did not reach the record;
constexpr const char* kKeepsValidator = "keepsValidator";
// the first answer named only a date that cannot tell two versions of the
// file apart: its bytes are never resumed.
constexpr const char* kWeakDate = "weakDate";

// What an answer names of its file.
struct Answer
{
    QByteArray etag;
    QByteArray lastModified;
    QByteArray date;

    // Its validator for a later If-Range (a strong tag, else a date its
    // Date shows to be one); empty for none.
    QByteArray validator() const;
    // A date that is no validator by its Date, and no strong tag.
    bool namesWeakDate() const;
};

// The validator kept with the item, when it is one (the queue file is a file
// like any other, and what it says goes into a header line); empty for none.
QByteArray keptValidator(const NetReqFile& item);
// The item's first answer named only a weak date.
bool isWeak(const NetReqFile& item);
// Whether the transfer may be split: every part asks for a range, which only
// a validator can guard.
bool maySplit(const NetReqFile& item);
// Bytes on disk that nothing on record can vouch for as the record stands:
// of an answer that named a weak date, or under a validator the record does
// not show to be one. They are fetched again from byte 0, without asking.
bool mustStartOver(const NetReqFile& item);
// The bytes on disk (`onDisk`: a range is asked, or parts are stored) have
// no validator on record while the item keeps one, and the answer names one
// now, or a date: they cannot be shown to be of the file the server has now.
bool unvouched(const NetReqFile& item, bool onDisk, const Answer& answer);
// The answer names another file than the kept validator's, or that very one
// (a server that serves no ranges, answering the whole file).
bool namesOtherFile(const NetReqFile& item, const Answer& answer);
bool namesKeptFile(const NetReqFile& item, const Answer& answer);

// The item is given its own temporary file: it keeps a validator from now on.
void keepFromNowOn(NetReqFile& item);
// What the first answer of a transfer left on record.
enum class Kept { Nothing, Validator, WeakDate };
// Records what the answer vouches with, where the item keeps no validator
// yet: its validator, or the mark of a weak date (Nothing where it names
// neither, or where nothing changed).
Kept keep(NetReqFile& item, const Answer& answer);
// Nothing of an older answer stays on disk: the next first answer decides.
void forgetAnswer(NetReqFile& item);
// As forgetAnswer, and the item still keeps its validator from now on.
void startOver(NetReqFile& item);
// Forgets everything (the item drops its temporary file, or is done).
void forget(NetReqFile& item);

// The word the note of the item's temporary file carries: "v:" and the
// validator in hex, "w" for a weak date, "-" for nothing known. The note is
// written when the file is made, so the file itself says what vouches for
// it before the queue file does.
QByteArray noteWord(const NetReqFile& item);
// A word noteWord can give.
bool isNoteWord(const QByteArray& word);
// Takes what the word of a note that belongs to the item says, where the
// record names neither a validator nor a weak date; true when it did.
bool adoptNoteWord(NetReqFile& item, const QByteArray& word);

// A file whose answers name nothing to resume under and always break off
// before its end would start over for ever. A start over that gets no
// further than every earlier one is a failed try; after kMaxStartsOver of
// them in a row the item fails.
constexpr int kMaxStartsOver = 4;
struct StartsOver
{
    // The most of the file any try reached, and the tries in a row since
    // then that got no further.
    qint64 best = 0;
    int inARow = 0;
    // A try broke off after `reached` bytes; one that got further than
    // every earlier one begins the count again.
    void broke(qint64 reached);
    bool exhausted() const { return inARow >= kMaxStartsOver; }
    bool isEmpty() const { return best == 0 && inARow == 0; }
};

} // namespace DownloadVouch
