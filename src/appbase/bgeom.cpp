/*
 * Turns skin geometry expressions into rectangles. BGeom::setValue expands single-character
 * presets, then parse reads either a size form ("WxH+X+Y") or an edges form ("x[:x2], y[:y2]")
 * into four BGeomValue edges, each filled from one term by BGeomValue::set. geom places each axis
 * separately through placeAxis, taking the sides from whichever edges are set and the item's
 * extent for the rest. sizeHint works backwards from the edges' pixel offsets to the parent size
 * an item needs. Anchors and offsets read from the text are clamped, so the qint64 arithmetic
 * cannot overflow.
 */
#include "bgeom.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace {

// Skin texts are outside input: numbers are held within a range where the
// arithmetic below cannot overflow, whatever a skin writes.
const qint64 FieldLimit = 1000000000;

// Holds a parsed number within plus or minus FieldLimit, so its product with any int span still
// fits in qint64.
int clampField(qint64 v)
{
    return int(std::max(-FieldLimit, std::min(FieldLimit, v)));
}

// Saturates a qint64 result at the int range instead of letting it wrap.
int clampInt(qint64 v)
{
    return int(std::max<qint64>(INT_MIN, std::min<qint64>(INT_MAX, v)));
}

// Edges of a placed rectangle stay within a range whose width and height an
// int still holds, so no caller's QRect arithmetic overflows.
const qint64 EdgeLimit = qint64(1) << 29;

int clampEdge(qint64 v)
{
    return int(std::max(-EdgeLimit, std::min(EdgeLimit, v)));
}

const QString PerMille = QStringLiteral("\u2030");

// size matches forms like "120x30+10-5". edges splits one or two terms per axis around the comma.
// term captures an optional self anchor and offset before "@" (groups 1 and 2), then the parent
// anchor and offset (groups 3 and 4).
struct Patterns
{
    QRegularExpression size{QStringLiteral("(\\d+)x(\\d+)([+-]\\d+)([+-]\\d+)")};
    QRegularExpression edges{QStringLiteral("([pxLRC\\d%\u2030@+-]+)(?::([pxLRC\\d%\u2030@+-]+))?, *"
                                            "([pxTBCM\\d%\u2030@+-]+)(?::([pxTBCM\\d%\u2030@+-]+))?"),
                             QRegularExpression::CaseInsensitiveOption};
    QRegularExpression term{
        QStringLiteral("(?=.)(?:(?=.)([TBLRCM]|(?:\\d+[%\u2030]))?(?:([+-]?\\d+)(?:px)?)?@)?"
                       "(?:(?=.)([TBLRCM]|(?:\\d+[%\u2030]))?(?:([+-]?\\d+)(?:px)?)?)?"),
        QRegularExpression::CaseInsensitiveOption};
    Patterns()
    {
        size.optimize();
        edges.optimize();
        term.optimize();
    }
};

// Built once for the whole program.
const Patterns& patterns()
{
    // A function-local static is built on the first call, and C++ makes that initialisation
    // thread-safe.
    static const Patterns p;
    return p;
}

// Gives an anchor as per-mille of a span: T or L is 0, C or M is 500, R or B is 1000, and
// otherwise the digits before the trailing sign count, times 10 for a percent, so "50%" gives 500.
qint64 perMille(const QString& anchor)
{
    if (anchor.isEmpty())
        return 0;
    const QChar c = anchor.at(0);
    if (c == QLatin1Char('L') || c == QLatin1Char('T'))
        return 0;
    if (c == QLatin1Char('C') || c == QLatin1Char('M'))
        return 500;
    if (c == QLatin1Char('R') || c == QLatin1Char('B'))
        return 1000;
    const qint64 n = anchor.left(anchor.size() - 1).toInt();
    return anchor.endsWith(QLatin1Char('%')) ? 10 * n : n;
}

// The self value a lone letter anchor implies. A numeric anchor starts with a digit and gets 0.
int letterValue(QChar c)
{
    if (c == QLatin1Char('C') || c == QLatin1Char('M'))
        return 500;
    if (c == QLatin1Char('R') || c == QLatin1Char('B'))
        return 1000;
    return 0;
}

// A single-character shorthand expands to an "x,y" pair, e.g. "C" to "C,C". Longer or unknown text
// passes through unchanged.
QString preset(const QString& text)
{
    if (text.size() != 1)
        return text;
    switch (text.at(0).unicode()) {
    case 'C':
        return QStringLiteral("C,C");
    case 0x2190:
        return QStringLiteral("L,C");
    case 0x2191:
        return QStringLiteral("C,T");
    case 0x2192:
        return QStringLiteral("R,C");
    case 0x2193:
        return QStringLiteral("C,B");
    case 0x2196:
        return QStringLiteral("L,T");
    case 0x2197:
        return QStringLiteral("R,T");
    case 0x2198:
        return QStringLiteral("R,B");
    case 0x2199:
        return QStringLiteral("L,B");
    default:
        return text;
    }
}

} // namespace

void BGeomValue::set(const QString& term, bool invert, bool letterSelf)
{
    // Upper-casing lets perMille and letterValue, which compare capital letters only, read
    // lower-case anchors too.
    const QRegularExpressionMatch m = patterns().term.match(term.toUpper());
    if (!m.hasMatch()) {
        unset();
        return;
    }
    const QString selfAnchor = m.captured(1);
    const QString anchor = m.captured(3);
    position = clampField(perMille(anchor));
    qint64 s = 0;
    if (!selfAnchor.isEmpty())
        s = perMille(selfAnchor);
    else
        s = invert ? 1000 : 0;
    // With letterSelf, a lone letter anchor also sets the item's own anchor, so "C" centres the
    // item. Trace "R-10" as a trailing edge: position 1000, s 1000, offset -10, and the invert
    // below turns self into 0.
    if (selfAnchor.isEmpty() && letterSelf && !anchor.isEmpty())
        s = letterValue(anchor.at(0));
    // A number that does not convert counts as absent.
    offset = clampField(qint64(m.captured(4).toInt()) - qint64(m.captured(2).toInt()));
    // Trailing edges measure the self anchor from the item's far end; placeAxis passes them a
    // negative extent to match.
    if (invert)
        s = 1000 - s;
    self = clampField(s);
}

int BGeomValue::get(int from, int to, int extent) const
{
    if (!isSet())
        return from;
    // Worked: position 500, self 500, from 0, to 99 and extent 19 give (49500 - 9500) / 1000 = 40,
    // which centres a 20-pixel item at 40..59.
    const qint64 span = qint64(position) * (qint64(to) - from) - qint64(extent) * self;
    // Integer division truncates toward zero, as the skins expect.
    return clampInt(from + span / 1000 + offset);
}

BGeom::BGeom(QObject* parent) : QObject(parent) {}

BGeom::BGeom(const QString& value, QObject* parent) : QObject(parent)
{
    setValue(value);
}

void BGeom::setValue(const QString& value)
{
    // An unchanged value neither re-parses nor emits valueChanged.
    if (value == _value)
        return;
    _value = value;
    // All four edges are cleared because parse sets only those the new text names. The default
    // size is not reset here.
    _x1.unset();
    _x2.unset();
    _y1.unset();
    _y2.unset();
    parse(preset(value));
    emit valueChanged(value);
}

void BGeom::parse(const QString& text)
{
    const Patterns& p = patterns();
    const QRegularExpressionMatch size = p.size.match(text);
    // In the size form only the leading edges are set, at the parent's start plus the signed
    // offsets. placeAxis then extends each edge by the item's extent.
    if (size.hasMatch()) {
        _defWidth = size.captured(1).toInt();
        _defHeight = size.captured(2).toInt();
        _x1.position = _x1.self = 0;
        _x1.offset = clampField(size.captured(3).toInt());
        _y1.position = _y1.self = 0;
        _y1.offset = clampField(size.captured(4).toInt());
        return;
    }
    const QRegularExpressionMatch m = p.edges.match(text);
    if (!m.hasMatch())
        return;
    const QString x = m.captured(1);
    const QString x2 = m.captured(2);
    const QString y = m.captured(3);
    const QString y2 = m.captured(4);
    // A single term starting with R (or B below) becomes the trailing edge, and any other single
    // term the leading one. A pair sets both edges without letterSelf, so each term anchors only
    // its own edge.
    if (x2.isEmpty()) {
        if (x.startsWith(QLatin1Char('R')))
            _x2.set(x, true, true);
        else
            _x1.set(x, false, true);
    } else {
        _x1.set(x, false, false);
        _x2.set(x2, true, false);
    }
    if (y2.isEmpty()) {
        if (y.startsWith(QLatin1Char('B')))
            _y2.set(y, true, true);
        else
            _y1.set(y, false, true);
    } else {
        _y1.set(y, false, false);
        _y2.set(y2, true, false);
    }
}

namespace {

// One axis of geom(): the inclusive edges of the item between from and to.
void placeAxis(const BGeomValue& e1, const BGeomValue& e2, int from, int to, int extent, int* out1, int* out2)
{
    // The inclusive length is extent - 1. The trailing edge gets it negated, so its inverted self
    // anchor reaches back from its own position.
    const qint64 a = e1.get(from, to, extent - 1);
    const qint64 b = e2.get(from, to, 1 - extent);
    qint64 first = from;
    qint64 second = qint64(from) + extent - 1;
    // When both edges are set they stretch the item between them. When one is set, it places an
    // item of the given extent. When neither is set, the item sits at from.
    if (e1.isSet() && e2.isSet()) {
        first = a;
        second = b;
    } else if (e1.isSet()) {
        first = a;
        second = a + extent - 1;
    } else if (e2.isSet()) {
        first = b - extent + 1;
        second = b;
    }
    first = clampEdge(first);
    second = clampEdge(second);
    // Crossed edges, e.g. "L50:R-50" in a 60-pixel span, collapse to an empty span at first
    // instead of a negative width.
    if (second < first)
        second = first - 1;
    *out1 = int(first);
    *out2 = int(second);
}

// The parent span is the extent plus the room the offsets push outward. For "L5:R-5" and extent 20
// this is 20 + 5 + 5 = 30. A negative leading offset widens only the inner part.
int spanHint(int extent, const BGeomValue& e1, const BGeomValue& e2)
{
    const qint64 o1 = e1.sizeHint();
    const qint64 o2 = e2.sizeHint();
    const qint64 inner =
        std::max<qint64>(std::max(extent, 0), std::max<qint64>(o2, 0) - std::min<qint64>(o1, 0));
    return clampInt(inner + std::max<qint64>(o1, 0) - std::min<qint64>(o2, 0));
}

} // namespace

QRect BGeom::geom(const QRect& parent, const QSize& size) const
{
    int w = _defWidth;
    int h = _defHeight;
    // Here a size with any negative side means the default size is used, while sizeHint needs both
    // sides positive.
    if (size.width() >= 0 && size.height() >= 0) {
        w = size.width();
        h = size.height();
    }
    QRect p = parent;
    // An invalid parent, such as a default QRect, is replaced by one at its top-left, sized by
    // sizeHint for the given size, or for the default size when either side is not positive.
    if (p.left() > p.right() || p.top() > p.bottom()) {
        const QSize s = (size.width() > 0 && size.height() > 0) ? size : defaultSize();
        const QSize hint = sizeHint(s);
        // Built from its corners: a skin's huge default size must not
        // overflow the rectangle's own arithmetic.
        p = QRect(parent.topLeft(), QPoint(clampEdge(qint64(parent.left()) + hint.width() - 1),
                                           clampEdge(qint64(parent.top()) + hint.height() - 1)));
    }
    int left, right, top, bottom;
    placeAxis(_x1, _x2, p.left(), p.right(), w, &left, &right);
    placeAxis(_y1, _y2, p.top(), p.bottom(), h, &top, &bottom);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QSize BGeom::sizeHint(const QSize& size) const
{
    int w = _defWidth;
    int h = _defHeight;
    if (size.width() > 0 && size.height() > 0) {
        w = size.width();
        h = size.height();
    }
    return QSize(spanHint(w, _x1, _x2), spanHint(h, _y1, _y2));
}
