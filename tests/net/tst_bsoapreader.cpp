// The SOAP reply reader against Qt's XML stream reader: both drive the same
// BSoapParser, and on every input (hand-written edge cases and many replies
// mutated from a fixed seed) they must agree on accepting or refusing and on
// the tree read, also the part kept from a refused reply.
#include "bsoapmessage.h"
#include "bsoapparser.h"
#include "bsoapreader.h"

#include <QBuffer>
#include <QDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <random>

namespace {

// How the reply parser read replies before it had its own reader.
bool readWithStreamReader(BSoapParser& parser, const QByteArray& data)
{
    // QBuffer takes a non-const QByteArray pointer and data is const, so the bytes are copied
    // first for the buffer to read.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    bool ok = true;
    // The loop stops at the first event the parser refuses, at the end of input, or on a reader
    // error, so the parser never sees events after it has said no.
    while (ok && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // An element is nil only if it has an attribute named nil in the schema instance
            // namespace whose value is true in any letter case. The prefix does not matter, so
            // j:nil bound to that URI counts, while an unprefixed nil or the value " true" does
            // not.
            bool nil = false;
            const QXmlStreamAttributes attrs = reader.attributes();
            for (const QXmlStreamAttribute& a : attrs) {
                if (a.name() == QLatin1String("nil") && a.namespaceUri() == BSoapMessage::soapInstanceNS &&
                    a.value().toString().toLower() == QLatin1String("true")) {
                    nil = true;
                    break;
                }
            }
            // The parser gets only the local name and the resolved URI, never the prefix, so both
            // readers must resolve prefixes alike for the trees to match.
            ok = parser.startElement(reader.name().toString(), reader.namespaceUri().toString(), nil);
            break;
        }
        case QXmlStreamReader::EndElement:
            ok = parser.endElement(reader.name().toString());
            break;
        // CDATA sections and whitespace also arrive as Characters. Comments, processing
        // instructions and the XML declaration fall to the default branch and never reach the
        // parser.
        case QXmlStreamReader::Characters: {
            const QString text = reader.text().toString();
            parser.characters(text.constData(), text.size());
            break;
        }
        default:
            break;
        }
    }
    // On a well-formedness error atEnd() turns true without ok turning false, so the error is
    // checked here. finish() runs in either case, and its result is the verdict that is compared.
    if (reader.hasError())
        ok = false;
    return parser.finish(ok);
}

// Two readers agree on an input only when both the verdict and the dumped tree are equal.
struct Outcome
{
    bool ok;
    QString tree;
};

// Each node is written as its local name, its URI in braces, and its numeric type. A leaf then
// adds = and its value, and each child follows in parentheses. A null URI prints as {-} and an
// empty one as {}, so the two stay apart in the comparison.
QString dump(const BSoapValue& v)
{
    QString s = v.name().name() + QLatin1Char('{') +
                (v.name().uri().isNull() ? QStringLiteral("-") : v.name().uri()) + QLatin1Char('}') +
                QString::number(v.type());
    if (!v.isStruct() && !v.isArray())
        s += QLatin1Char('=') + v.toString();
    for (const BSoapValue& c : v)
        s += QLatin1Char('(') + dump(c) + QLatin1Char(')');
    return s;
}

Outcome parseOld(const QByteArray& data)
{
    BSoapMessage m;
    bool ok;
    {
        // The parser lives in an inner scope so it is gone before m is dumped. parseNew uses the
        // same order, so both dumps are taken at the same point.
        BSoapParser parser(BSoapSettings(), &m);
        ok = readWithStreamReader(parser, data);
    }
    // A fault marker is appended so that a reply read as a fault differs from one that is not,
    // even when the trees are equal.
    return {ok, dump(m) + (m.isFault() ? QStringLiteral(" fault") : QString())};
}

// This is parseOld with the parser reading the bytes itself through parse() instead of taking
// events from QXmlStreamReader.
Outcome parseNew(const QByteArray& data)
{
    BSoapMessage m;
    bool ok;
    {
        BSoapParser parser(BSoapSettings(), &m);
        ok = parser.parse(data);
    }
    return {ok, dump(m) + (m.isFault() ? QStringLiteral(" fault") : QString())};
}

// Opens a minimal reply down to AResult and binds i to the schema instance namespace there, so
// edge cases can use i:nil without declaring it.
const QByteArray envOpen =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<AResponse xmlns=\"urn:vk\"><AResult xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">";
// Closes exactly what envOpen opens. Its length is also used to place bytes just before the
// closing tags.
const QByteArray envClose = "</AResult></AResponse></s:Body></s:Envelope>";

// Each fragment is read as element content of AResult, with i already bound.
QByteArray inResult(const QByteArray& xml)
{
    return envOpen + xml + envClose;
}

// Turns the backslash escapes in the tables into raw bytes, so control bytes and zero bytes can be
// written in C strings while row names stay printable. \n, \r and \t give their control
// characters, \x takes exactly the next two characters as hex, and any other escaped character
// stands for itself. For example, a\x00b becomes a, a zero byte, then b.
QByteArray unescape(const QByteArray& in)
{
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        // A backslash that is the last byte has nothing after it and is copied as it is.
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        const char d = in[++i];
        if (d == 'n')
            out += '\n';
        else if (d == 'r')
            out += '\r';
        else if (d == 't')
            out += '\t';
        else if (d == 'x') {
            // Two characters are read as hex here. i moves past them now and moves once more when
            // the loop advances.
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += d;
    }
    return out;
}

// A reply of the service's shape with a little of everything the reader
// handles.
QByteArray sampleReply()
{
    // Twelve regular records give the mutations a long, repetitive stretch to cut, repeat and
    // swap.
    QByteArray folders;
    for (int i = 0; i < 12; ++i)
        folders += "<KivFolder><id>" + QByteArray::number(i) + "</id><name>F &amp; " + QByteArray::number(i) +
                   "</name><password/><hidden>0</hidden><note i:nil=\"true\"/></KivFolder>\n";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- reply -->"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><t>x</t></s:Header>"
           "<s:Body><FoldersResponse xmlns=\"urn:vk\"><FoldersResult xmlns:a=\"urn:vk:data\" "
           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><a:status>Ok</a:status>"
           "<name><![CDATA[root <1>]]></name><t>&#x41;&#66;&lt;\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</t>"
           "<?pi data?><folders>\n  " +
           folders + "</folders></FoldersResult></FoldersResponse></s:Body></s:Envelope>\n";
}

// These are the fragments mutate inserts: markup delimiters, references, declarations, namespace
// and nil attributes, kinds of whitespace, and raw byte sequences. Inserting them makes edits hit
// the readers' special cases far more often than random bytes would.
const char* const dictionary[] = {
    "<",
    ">",
    "</",
    "/>",
    "&",
    ";",
    "&amp;",
    "&lt;",
    "&#x41;",
    "&#65;",
    "&#0;",
    "&#xD800;",
    "&#x0x41;",
    "&foo;",
    "]]>",
    "]]",
    "<![CDATA[",
    "]]>",
    "<!--",
    "-->",
    "--",
    "<?",
    "?>",
    "<?xml version=\"1.0\"?>",
    "<?xml ",
    "encoding=\"ISO-8859-1\"",
    "encoding=\"bogus\"",
    " standalone=\"yes\"",
    "\"",
    "'",
    "=",
    " ",
    "\t",
    "\r",
    "\r\n",
    "\n",
    ":",
    "p:",
    "xmlns=\"\"",
    " xmlns:p=\"u\"",
    " xmlns:q=\"u\"",
    " p:x=\"1\"",
    " q:x=\"2\"",
    " x=\"1\"",
    " i:nil=\"true\"",
    " i:nil=\"TRUE\"",
    " i:nil=\"&#116;rue\"",
    " xmlns:xml=\"u\"",
    " xmlns:p=\"\"",
    "xml:",
    "xmlns:",
    "\xff",
    "\xc3",
    "\xc3\xa9",
    "\xc3\x97",
    "\xe2\x82",
    "\xef\xbf\xbe",
    "\xef\xbb\xbf",
    "\xed\xa0\x80",
    "\xc0\x80",
    "\xf4\x90\x80\x80",
    "\x01",
    "\x7f",
    "\x00",
    "1",
    "_",
    "-",
    ".",
    "$",
    "a",
    "Z",
    "<a>",
    "</a>",
    "<a/>",
    "<b x='1'>",
    "</b>",
    "<s:Fault>",
    "</s:Fault>",
};

// Applies one to three random edits to the copy: remove up to 8 bytes, insert a dictionary word,
// replace a byte, copy a piece of up to 40 bytes elsewhere, truncate, swap neighbours, or flip the
// case of an ASCII letter. All choices come from rng, so one generator state always yields the
// same input.
QByteArray mutate(QByteArray data, std::mt19937& rng)
{
    // Returns a number from 0 to n-1. It returns 0 when n <= 0, so an empty array never causes a
    // modulo by zero.
    auto pick = [&](int n) { return n <= 0 ? 0 : int(rng() % uint(n)); };
    const int steps = 1 + pick(3);
    for (int s = 0; s < steps; ++s) {
        // at can equal size. Inserts then append, while the byte edits below check the bound and
        // skip.
        const int at = pick(data.size() + 1);
        switch (pick(7)) {
        case 0: // remove
            data.remove(at, 1 + pick(8));
            break;
        case 1: { // insert from the dictionary
            const char* word = dictionary[pick(int(sizeof dictionary / sizeof dictionary[0]))];
            // A word whose first byte is zero reads as empty through its char pointer, so one zero
            // byte is inserted for it instead of nothing.
            data.insert(at, word[0] ? QByteArray(word) : QByteArray(1, '\0'));
            break;
        }
        case 2: // replace a byte
            if (at < data.size())
                data[at] = char(rng());
            break;
        case 3: // repeat a piece
            // The copied piece may start anywhere. mid() clips it at the end, so it can be shorter
            // than asked.
            data.insert(at, data.mid(pick(data.size()), 1 + pick(40)));
            break;
        case 4: // cut
            data.truncate(at);
            break;
        case 5: { // swap a byte with its neighbour
            if (at + 1 < data.size())
                std::swap(data.data()[at], data.data()[at + 1]);
            break;
        }
        default: { // flip the case of a letter
            // XOR with 0x20 swaps A-Z and a-z. The < 0x80 test keeps isLetter from accepting
            // Latin-1 letters, whose bytes would become something else.
            if (at < data.size() && QChar::isLetter(uchar(data[at])) && uchar(data[at]) < 0x80)
                data[at] = char(data[at] ^ 0x20);
            break;
        }
        }
    }
    return data;
}

} // namespace

// Most slots feed the same bytes to both reading paths and require the same verdict and tree.
// refusedOnPurpose instead checks the inputs where the new reader is meant to differ.
class TestBSoapReader : public QObject
{
    Q_OBJECT

private slots:
    void edgeCases_data();
    void edgeCases();
    void mutatedReplies_data();
    void mutatedReplies();
    void brokenEncodingAcrossPieces_data();
    void brokenEncodingAcrossPieces();
    void refusedOnPurpose();
    void otherEncodings_data();
    void otherEncodings();
};

void TestBSoapReader::edgeCases_data()
{
    QTest::addColumn<QByteArray>("xml");

    // Inside the Result: markup, references, characters, namespaces.
    const char* const inside[] = {
        "<a/>",
        "<a></a>",
        "<a></A>",
        "<a></a >",
        "<a></ a>",
        "<a/ >",
        "<a\t/>",
        "<a\\n/>",
        "<a x=\"1\"x=\"2\"/>",
        "<a x=\"1\" x=\"2\"/>",
        "<a x/>",
        "<a x=y/>",
        "<a x=\"<\"/>",
        "<a x=\">\"/>",
        "<a x=\"&\"/>",
        "<a x=\"]]>\"/>",
        "<a x=\"a\\tb\\rc\\r\\nd\"/>",
        "<a xmlns:p=\"u\" p:x=\"1\" x=\"2\"/>",
        "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>",
        "<a xmlns:p=\"u\" xmlns:p=\"v\"><p:b/></a>",
        "<a xmlns=\"u\" xmlns=\"v\"><b/></a>",
        "<a xmlns:p=\"\"/>",
        "<a xmlns=\"\"><b/></a>",
        "<p:a/>",
        "<p:a xmlns:p=\"u\"></p:a>",
        "<p:a xmlns:p=\"u\"></q:a>",
        "<p:a xmlns:p=\"u\" xmlns:q=\"u\"></q:a>",
        "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>",
        "<a xmlns:xml=\"u\"/>",
        "<a xmlns:xmlns=\"u\"/>",
        "<xml:a/>",
        "<xmlns:a/>",
        "<a xml:lang=\"en\"/>",
        "<a:/>",
        "<:a/>",
        "<a:b:c xmlns:a=\"u\"/>",
        "<a::b/>",
        "<a><b xmlns:p=\"u\"/><p:c/></a>",
        "<a xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>",
        "<a xmlns=\"http://www.w3.org/2000/xmlns/\"/>",
        "<a xmlns:=\"u\"/>",
        "<a :b=\"1\"/>",
        "<a b:=\"1\"/>",
        "<a xml:b=\"1\" xml:b=\"2\"/>",
        "<a xmlns:p='&amp;u'><p:b/></a>",
        "<a xmlns:p=\"u&#10;v&#x9;w x\"><p:b/></a>",
        "<a xmlns:p=\"u\\nv\\tw\"><p:b/></a>",
        "<a b$=\"1\"/>",
        "<a \\xc3\\x97=\"1\"/>",
        "<a b\\x01=\"1\"/>",
        "<a 1b=\"1\"/>",
        "<a $b=\"1\"/>",
        "<a ^b=\"1\"/>",
        "<a \\x7fb=\"1\"/>",
        "<a |b=\"1\"/>",
        "<a \\xef\\xbf\\xbeb=\"1\"/>",
        "<a b\\xef\\xbf\\xbf=\"1\"/>",
        "<a x\\x00y=\"1\"/>",
        "<a\\x00b/>",
        "<$a/>",
        "<^a/>",
        "<a><?pi\\x01data?></a>",
        "<a><?p$ x?></a>",
        "<a><?p\\xc2\\xa0x?></a>",
        "<_a/>",
        "<1a/>",
        "<-a/>",
        "<a-b.c_d/>",
        "<a$b/>",
        "<a\\x01b/>",
        "<a\\xc3\\xa9/>",
        "<\\xc3\\xa9/>",
        "<\\xc3\\x97/>",
        "<a\\xc2\\xb7/>",
        "<\\xc2\\xb7a/>",
        "<\\xf0\\x9f\\x98\\x80/>",
        "<\\xc3\\xa9:b xmlns:\\xc3\\xa9=\"u\"/>",
        "<b:\\xc3\\x97 xmlns:b=\"u\"/>",
        "<a>\\xef\\xbf\\xbe</a>",
        "<a>\\xef\\xb7\\x90</a>",
        "<a>\\x01</a>",
        "<a>\\x7f</a>",
        "<a x=\"\\x01\"/>",
        "<a><!--\\x01--></a>",
        "<a><![CDATA[\\x01]]></a>",
        "<a><?p \\x01?></a>",
        "<a>&#1;</a>",
        "<a>&#9;&#10;&#13;&#32;</a>",
        "<a>&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;</a>",
        "<a>&#xD800;</a>",
        "<a>&#xFFFE;</a>",
        "<a>&#x110000;</a>",
        "<a>&#X41;</a>",
        "<a>&#x;</a>",
        "<a>&#;</a>",
        "<a>&#x0x41;</a>",
        "<a>&#x0X41;</a>",
        "<a>&#0x41;</a>",
        "<a>&#x0x0x41;</a>",
        "<a>&#0041;</a>",
        "<a>&#00000000000000000000065;</a>",
        "<a>&#4294967361;</a>",
        "<a>&#xFFFFFFFF41;</a>",
        "<a>&#x41</a>",
        "<a>&#x4g;</a>",
        "<a>&#65a;</a>",
        "<a>&amp;&lt;&gt;&quot;&apos;</a>",
        "<a>&AMP;</a>",
        "<a>&foo;</a>",
        "<a>& amp;</a>",
        "<a>&amp</a>",
        "<a>a\\r\\nb\\rc\\nd</a>",
        "<a>\\r\\r\\n</a>",
        "<a><![CDATA[a\\r\\nb\\rc]]></a>",
        "<a>x]]>y</a>",
        "<a>x]]y</a>",
        "<a>x]]]>y</a>",
        "<a>]]</a>",
        "<a>></a>",
        "<a><![CDATA[]]></a>",
        "<a><![CDATA[x]]></a>",
        "<a><![cdata[x]]></a>",
        "<a><!-- a -- b --></a>",
        "<a><!-- a - b --></a>",
        "<a><!-- a ---></a>",
        "<a><!----></a>",
        "<a><!---></a>",
        "<a><?xml version=\"1.0\"?></a>",
        "<a><?XmL x?></a>",
        "<a><?xml-foo x?></a>",
        "<a><?p?></a>",
        "<a><?px?></a>",
        "<a><?p:q x?></a>",
        "<a><? p?></a>",
        "<a><?1p?></a>",
        "<a><?\\xc3\\xa9 x?></a>",
        "<a><?\\xc3\\x97 x?></a>",
        "<a><?a$b x?></a>",
        "<a>\\xef\\xbb\\xbf</a>",
        "<a>text<b/>more</a>",
        "<a>x<b>1</b>y</a>",
        "<a> <b>1</b> </a>",
        "<a i:nil=\"true\"/>",
        "<a i:nil=\"TRUE\">x</a>",
        "<a i:nil=\" true\"/>",
        "<a i:nil='&#116;rue'/>",
        "<a nil=\"true\"/>",
        "<a xmlns:j=\"http://www.w3.org/2001/XMLSchema-instance\" j:nil=\"true\"/>",
        "<a><!DOCTYPE a></a>",
        "<a>\\x00</a>",
        "<a>\\xc2\\x80\\xe2\\x80\\xa8</a>",
        "<a>&#x85;</a>",
    };
    // Rows are named by the escaped text, so names stay printable while the input itself carries
    // raw bytes.
    for (const char* c : inside)
        QTest::newRow(c) << inResult(unescape(c));

    // Before and after the envelope.
    const QByteArray env = inResult("<v>1</v>");
    // Each entry goes in front of a whole envelope holding <v>1</v>. The entries cover variants of
    // the XML declaration, marks and stray markup or text before the root element.
    const char* const around[] = {
        "",
        " ",
        "\\n\\r\\t ",
        "<?xml version=\"1.0\"?>",
        " <?xml version=\"1.0\"?>",
        "<?xml version=\"1.1\"?>",
        "<?xml version='1.0'?>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
        "<?xml version=\"1.0\" encoding=\"UTF8\"?>",
        "<?xml version=\"1.0\" encoding=\"bogus\"?>",
        "<?xml version=\"1.0\" encoding=\"\"?>",
        "<?xml version=\"1.0\" encoding=\"1bad\"?>",
        "<?xml version=\"1.0\" standalone=\"yes\"?>",
        "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"utf-8\"?>",
        "<?xml version=\"1.0\" standalone=\"maybe\"?>",
        "<?xml version=\"1.0\" foo=\"x\"?>",
        "<?xml version=\"1.0\"encoding=\"utf-8\"?>",
        "<?xml?>",
        "<?xml encoding=\"utf-8\"?>",
        "<?xml  version = \"1.0\" ?>",
        "<?xml version=\"1.0\" encoding=\"utf-8\" encoding=\"utf-8\"?>",
        "<?XML version=\"1.0\"?>",
        "<?xml version=\"1.0\" version=\"1.0\"?>",
        "<?xml version=\" 1.0\"?>",
        "<?xml\\tversion=\"1.0\"?>",
        "<?xml version=\"1.0\" encoding=\"utf&#45;8\"?>",
        "<?xml version=\"1.0\" xmlns:p=\"u\"?>",
        "<?xml version=\"1.0\" p:x=\"1\"?>",
        "<?xml-stylesheet x?>",
        "<?xmlfoo?>",
        "<!--c-->",
        "<?p?>",
        "x",
        "<![CDATA[x]]>",
        "\\xef\\xbb\\xbf",
        "\\xef\\xbb\\xbf\\xef\\xbb\\xbf",
        "\\xef\\xbb\\xbf<?xml version=\"1.0\"?>",
        "</a>",
        "<?xml version=\"1.0\"?>\\n<!-- x -->\\n",
    };
    // The "before: " prefix keeps these row names apart from the after rows, which share entries
    // such as a lone space.
    for (const char* c : around)
        QTest::newRow(qPrintable(QStringLiteral("before: ") + QString::fromLatin1(c))) << unescape(c) + env;
    // These come after the closing envelope, where the tree is already complete. They show whether
    // trailing content makes a reader refuse, and what is kept when it does.
    const char* const after[] = {
        "",
        " ",
        "\\n",
        "x",
        "<a/>",
        "<!--c-->",
        "<?pi x?>",
        "<?xml version=\"1.0\"?>",
        "\\xef\\xbb\\xbf",
        "\\xc3",
        "\\xe2\\x82",
        "\\xff",
        "\\x00",
        "]]>",
        "<![CDATA[x]]>",
        "&amp;",
    };
    for (const char* c : after)
        QTest::newRow(qPrintable(QStringLiteral("after: ") + QString::fromLatin1(c))) << env + unescape(c);
    // clang-format off
    QTest::newRow("declared latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + inResult("<n>\xe9t\xe9\xff\x80</n>"));
    // The byte inside n fits only the declared single-byte encoding, so the verdict depends on
    // whether each reader honours the declaration.
    QTest::newRow("declared windows-1252") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + inResult("<n>\x80</n>"));
    // The input ends inside open elements with no closing tags, so the readers must agree on what
    // they keep from an unfinished reply.
    QTest::newRow("cut in the envelope") << envOpen + "<s><a>1</a><t><b>2</b>";
    // Twelve plain and twelve p-prefixed attributes give any duplicate check more than a handful
    // of names to compare.
    QByteArray many;
    for (int i = 0; i < 12; ++i)
        many += " a" + QByteArray::number(i) + "=\"1\" p:a" + QByteArray::number(i) + "=\"1\"";
    QTest::newRow("many attributes") << inResult("<a xmlns:p=\"u\" xmlns:q=\"u\"" + many + "/>");
    QTest::newRow("many attributes, one twice") << inResult("<a xmlns:p=\"u\"" + many + " a7=\"2\"/>");
    // q:a3 is the same attribute as p:a3 because p and q are bound to the same URI. XML namespaces
    // treat that as a duplicate even though the prefixes differ.
    QTest::newRow("many attributes, one twice by another prefix") << inResult("<a xmlns:p=\"u\" xmlns:q=\"u\"" + many + " q:a3=\"2\"/>");
    // Targets with and without data, a tab before the data, ? inside the data, and an uppercase
    // target.
    QTest::newRow("processing instructions") << inResult("<a><?p?><?p x?><?p\tx?><?p?x?><?p x?\?><?_p-1.2 \xc3\xa9?><?P ?></a>");
    // A 5000-byte name checks that both readers treat a very long name the same way.
    QTest::newRow("long attribute name") << inResult("<a " + QByteArray(5000, 'b') + "=\"1\"/>");
    // clang-format on
}

// The test passes when verdict and tree match. It does not require either reader to accept.
void TestBSoapReader::edgeCases()
{
    QFETCH(QByteArray, xml);
    const Outcome old = parseOld(xml);
    const Outcome now = parseNew(xml);
    QCOMPARE(now.ok, old.ok);
    QCOMPARE(now.tree, old.tree);
}

void TestBSoapReader::mutatedReplies_data()
{
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<int>("rounds");

    QTest::newRow("sample reply") << sampleReply() << 3000;
    // Corpus files are listed in name order, so the rows and their seeds come out the same on
    // every run. The sample reply gets more rounds than each file.
    const QFileInfoList files =
        QDir(QStringLiteral(VK_SOURCE_DIR "/fuzz/corpus/soap")).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& fi : files) {
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        if (bytes.contains("<!DOCTYPE"))
            continue; // refused on purpose, see refusedOnPurpose
        QTest::newRow(qPrintable(fi.fileName())) << bytes << 800;
    }
}

void TestBSoapReader::mutatedReplies()
{
    QFETCH(QByteArray, seed);
    QFETCH(int, rounds);

    // The generator is seeded from a fixed constant plus the seed's hash. Each row then draws its
    // own sequence, and a failure repeats on a rerun.
    std::mt19937 rng(20260401u + uint(qHash(seed)));
    int accepted = 0;
    for (int i = 0; i < rounds; ++i) {
        const QByteArray xml = mutate(seed, rng);
        const Outcome old = parseOld(xml);
        const Outcome now = parseNew(xml);
        // A document type makes the new reader refuse whatever the old one does, so only the
        // refusal is checked for these inputs.
        if (xml.contains("<!DOCTYPE")) {
            QVERIFY(!now.ok);
            continue;
        }
        if (now.ok != old.ok || now.tree != old.tree) {
            // The input is logged before the compare fails. It is percent-encoded, with markup
            // characters left readable, so the failing bytes can be copied into an edge case.
            qWarning().noquote() << "input:" << xml.toPercentEncoding(" <>/=\"'!?:;&#-_.");
            QCOMPARE(now.ok, old.ok);
            QCOMPARE(now.tree, old.tree);
        }
        // A bool adds as 0 or 1, so this counts the accepted inputs.
        accepted += now.ok;
    }
    // The mutations must leave replies whole enough to compare trees.
    if (parseNew(seed).ok)
        QVERIFY2(accepted > 0, "no mutated reply was accepted");
}

// Each bad sequence is placed at offsets -4 to 3 around 100 and around one and two times
// DecodeChunk. It then lies inside a piece, straddles a boundary, or starts just after one. Row
// names give the base, the signed offset and the sequence in hex.
void TestBSoapReader::brokenEncodingAcrossPieces_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("bad");

    // The reader decodes in pieces: what it kept of a reply with a broken
    // byte sequence depends on the piece that holds the sequence.
    const int chunk = BSoapReader::DecodeChunk;
    // Each of these sequences is meant to break decoding at the spot where it is placed.
    const char* const bad[] = {"\xff",         "\xc3(",        "\xe2\x82(",
                               "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
    for (int base : {100, chunk, 2 * chunk}) {
        for (int off = -4; off <= 3; ++off) {
            for (const char* b : bad) {
                QTest::newRow(qPrintable(QStringLiteral("%1%2 %3")
                                             .arg(base)
                                             .arg(off, 0, 10)
                                             .arg(QString::fromLatin1(QByteArray(b).toHex()))))
                    << base + off << QByteArray(b);
            }
        }
    }
}

void TestBSoapReader::brokenEncodingAcrossPieces()
{
    QFETCH(int, at);
    QFETCH(QByteArray, bad);

    QByteArray items;
    // Items are added until the body is longer than three pieces, so offsets near the second
    // boundary still have reply after them.
    for (int i = 0; items.size() < 3 * BSoapReader::DecodeChunk; ++i)
        items += "<i><n>" + QByteArray::number(i) + "</n><t>\xc3\xa9t\xc3\xa9</t></i>";
    QByteArray xml = inResult(items);
    // replace() overwrites bad.size() bytes at the offset instead of inserting, so the document
    // keeps its length.
    xml.replace(at, bad.size(), bad);
    const Outcome old = parseOld(xml);
    const Outcome now = parseNew(xml);
    QCOMPARE(now.ok, old.ok);
    QCOMPARE(now.tree, old.tree);

    // Also where a two- and three-byte character spans the cut.
    QByteArray shifted = inResult(QByteArray(at - envOpen.size() > 0 ? at - envOpen.size() : 0, 'x') +
                                  "<t>\xc3\xa9\xe2\x82\xac\xc3\xa9</t>" + items);
    shifted.insert(shifted.size() - envClose.size() - 10, bad);
    const Outcome old2 = parseOld(shifted);
    const Outcome now2 = parseNew(shifted);
    QCOMPARE(now2.ok, old2.ok);
    QCOMPARE(now2.tree, old2.tree);
}

void TestBSoapReader::refusedOnPurpose()
{
    // SOAP forbids a document type; its entities could expand a small reply
    // without bound.
    const QByteArray dtd = "<!DOCTYPE s:Envelope [<!ENTITY a \"xx\">]>" + inResult("<v>&a;</v>");
    QVERIFY(!parseNew(dtd).ok);
    // A document type with no internal subset is refused too, while the same envelope without it
    // is accepted. The refusal therefore comes from the declaration alone.
    QVERIFY(!parseNew("<!DOCTYPE s:Envelope>" + inResult("<v>1</v>")).ok);
    QVERIFY(parseNew(inResult("<v>1</v>")).ok);

    // Odd processing instructions by the hundred: the reader would have to
    // ask Qt's reader about each.
    QByteArray odd;
    // 300 processing instructions whose target holds a control byte. The old reader accepts them
    // all.
    for (int i = 0; i < 300; ++i)
        odd += "<?p\x01" + QByteArray::number(i) + "?>";
    QVERIFY(parseOld(inResult(odd)).ok);
    QVERIFY(!parseNew(inResult(odd)).ok);
    // Cutting before the one numbered 100 leaves 100 instructions, which the new reader accepts.
    // Its refusal therefore depends on how many there are.
    QVERIFY(parseNew(inResult(odd.left(odd.indexOf("<?p\x01"
                                                   "100"))))
                .ok);
}

void TestBSoapReader::otherEncodings_data()
{
    QTest::addColumn<QByteArray>("xml");

    // The text is built once as a QString and encoded for each row, so every row carries the same
    // tree in a different byte form.
    const QString text = QString::fromUtf8(inResult("<v>\xc3\xa9t\xc3\xa9 \xe2\x82\xac</v>"));
    auto encoded = [&](const char* codec, const QString& s) {
        return QTextCodec::codecForName(codec)->fromUnicode(s);
    };
    // clang-format off
    QTest::newRow("UTF-16 with a mark") << encoded("UTF-16", text);
    QTest::newRow("UTF-16LE without a mark") << encoded("UTF-16LE", text);
    QTest::newRow("UTF-16BE without a mark") << encoded("UTF-16BE", text);
    QTest::newRow("UTF-16 declared") << encoded("UTF-16", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + text);
    QTest::newRow("UTF-32 with a mark") << encoded("UTF-32", text);
    // Declares UTF-16, but the bytes are UTF-8.
    QTest::newRow("UTF-16 declared on single bytes") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + text.toUtf8();
    // chopped(1) drops the last byte, so the final UTF-16 unit is incomplete.
    QTest::newRow("UTF-16 cut in a character") << encoded("UTF-16LE", text).chopped(1);
    // clang-format on
}

void TestBSoapReader::otherEncodings()
{
    QFETCH(QByteArray, xml);
    const Outcome old = parseOld(xml);
    const Outcome now = parseNew(xml);
    QCOMPARE(now.ok, old.ok);
    // Trees are compared only when the new reader accepts. On a refusal only the verdicts must
    // agree.
    if (now.ok)
        QCOMPARE(now.tree, old.tree);
}

// Runs the slots without a GUI application. The moc include below provides the meta-object for the
// Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestBSoapReader)
#include "tst_bsoapreader.moc"
