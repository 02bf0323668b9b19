/*
 * Keeps the validator of a download's first answer, and the marks around it, in the item's user
 * data, and decides from them whether bytes on disk are resumed, split or fetched again from byte
 * 0. keep records an answer, forgetAnswer, startOver and forget clear the record, and noteWord and
 * adoptNoteWord carry it through the temporary file's note.
 */
#include "downloadvouch.h"

#include "httpfields.h"

namespace DownloadVouch {

namespace {

// The validator on record as it stands, checked to be one at all.
QByteArray recordedValidator(const NetReqFile& item)
{
    // The round trip through Latin-1 drops text with characters Latin-1 cannot hold, so the
    // returned bytes always spell the stored text exactly.
    const QString text = item.userData(kValidator).toString();
    const QByteArray value = text.toLatin1();
    return QString::fromLatin1(value) == text && HttpFields::isRangeValidator(value) ? value : QByteArray();
}

bool isTag(const QByteArray& validator)
{
    return validator.startsWith('"');
}

void setValidator(NetReqFile& item, const QByteArray& validator)
{
    item.setUserData(kValidator, QString::fromLatin1(validator));
    // A validator set here counts as judged and kept, and it replaces a weak-date mark because it
    // now vouches for the bytes.
    item.setUserData(kJudged, true);
    item.setUserData(kKeepsValidator, true);
    item.removeUserData(kWeakDate);
}

} // namespace

QByteArray Answer::validator() const
{
    return HttpFields::rangeValidator(etag, lastModified, date);
}

bool Answer::namesWeakDate() const
{
    return HttpFields::namesWeakDate(etag, lastModified, date);
}

QByteArray keptValidator(const NetReqFile& item)
{
    const QByteArray value = recordedValidator(item);
    // A strong tag names the bytes whatever build kept it; a date only where
    // its answer's Date showed it to be one.
    if (value.isEmpty() || isTag(value) || item.userData(kJudged).toBool())
        return value;
    return QByteArray();
}

bool isWeak(const NetReqFile& item)
{
    return item.userData(kWeakDate).toBool();
}

bool maySplit(const NetReqFile& item)
{
    return !isWeak(item);
}

bool mustStartOver(const NetReqFile& item)
{
    return isWeak(item) || (item.hasUserData(kValidator) && keptValidator(item).isEmpty());
}

bool unvouched(const NetReqFile& item, bool onDisk, const Answer& answer)
{
    // A date the answer names now, even one that is no validator, says that
    // the file has versions.
    return onDisk && keptValidator(item).isEmpty() && item.userData(kKeepsValidator).toBool() &&
           (!answer.validator().isEmpty() || answer.namesWeakDate());
}

bool namesOtherFile(const NetReqFile& item, const Answer& answer)
{
    return HttpFields::namesOtherFile(keptValidator(item), answer.etag, answer.lastModified);
}

bool namesKeptFile(const NetReqFile& item, const Answer& answer)
{
    return HttpFields::namesSameFile(keptValidator(item), answer.etag, answer.lastModified);
}

void keepFromNowOn(NetReqFile& item)
{
    item.setUserData(kKeepsValidator, true);
}

Kept keep(NetReqFile& item, const Answer& answer)
{
    // An existing kept validator is never replaced, so later answers cannot move the record away
    // from the first file.
    if (!keptValidator(item).isEmpty())
        return Kept::Nothing;
    const QByteArray validator = answer.validator();
    if (!validator.isEmpty()) {
        setValidator(item, validator);
        return Kept::Validator;
    }
    // An item already marked weak returns Nothing. A later answer with a validator still reaches
    // setValidator, which clears the weak mark.
    if (answer.namesWeakDate() && !isWeak(item)) {
        item.setUserData(kWeakDate, true);
        return Kept::WeakDate;
    }
    return Kept::Nothing;
}

void forgetAnswer(NetReqFile& item)
{
    item.removeUserData(kValidator);
    item.removeUserData(kJudged);
    item.removeUserData(kWeakDate);
}

void startOver(NetReqFile& item)
{
    forgetAnswer(item);
    // The keeps mark stays, so unvouched still applies to bytes written before the next answer is
    // recorded.
    keepFromNowOn(item);
}

void forget(NetReqFile& item)
{
    forgetAnswer(item);
    item.removeUserData(kKeepsValidator);
}

QByteArray noteWord(const NetReqFile& item)
{
    const QByteArray validator = keptValidator(item);
    if (!validator.isEmpty())
        return "v:" + validator.toHex();
    // A kept validator "ab" in quotes gives "v:22616222".
    return isWeak(item) ? QByteArray("w") : QByteArray("-");
}

namespace {

// The validator a word names; empty for none.
QByteArray wordValidator(const QByteArray& word)
{
    // Overlong words are rejected before decoding. Only lowercase hex digits are accepted, as
    // toHex writes them.
    if (!word.startsWith("v:") || word.size() > 2 + 2 * HttpFields::kMaxValidatorBytes)
        return QByteArray();
    const QByteArray hex = word.mid(2);
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    const QByteArray value = QByteArray::fromHex(hex);
    // An odd digit count cannot be whole bytes.
    return hex.size() % 2 == 0 && HttpFields::isRangeValidator(value) ? value : QByteArray();
}

} // namespace

bool isNoteWord(const QByteArray& word)
{
    return word == "-" || word == "w" || !wordValidator(word).isEmpty();
}

bool adoptNoteWord(NetReqFile& item, const QByteArray& word)
{
    // A record that already names a validator or a weak date is never overridden. The word "-" is
    // accepted by isNoteWord but adopts nothing.
    if (item.hasUserData(kValidator) || isWeak(item))
        return false;
    const QByteArray validator = wordValidator(word);
    if (!validator.isEmpty()) {
        setValidator(item, validator);
        return true;
    }
    if (word == "w") {
        item.setUserData(kWeakDate, true);
        return true;
    }
    return false;
}

void StartsOver::broke(qint64 reached)
{
    // With best 100, broke(80) and then broke(100) make inARow 2. broke(150) sets best to 150 and
    // inARow to 0.
    if (reached > best) {
        best = reached;
        inARow = 0;
    } else {
        ++inARow;
    }
}

} // namespace DownloadVouch
