/*
 * Reads the head of an upload body. feedHead gathers arriving bytes and reruns parseHead, which
 * walks the parts from _part and stores each part's value in fields. It stops at the part named
 * "file", recording fileName and prefixLength, the offset of that part's first byte. The bytes
 * after that go back as leftover for feedFile. expectedFileLength and closedProperly then check
 * the result against the declared length and the closing delimiter.
 */
#include "uploadparser.h"
#include "util.h"

namespace upload {

std::string boundaryOf(const std::string& contentType)
{
    std::string boundary;
    size_t b = contentType.find("boundary=");
    if (b == std::string::npos)
        return boundary;
    // Skips the 9 characters of "boundary=", cuts at the first ';' and drops surrounding quotes,
    // so `multipart/mixed; boundary="ab"; x=1` gives `ab`.
    boundary = util::trim(contentType.substr(b + 9));
    size_t semi = boundary.find(';');
    if (semi != std::string::npos)
        boundary = util::trim(boundary.substr(0, semi));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    return boundary;
}

Parser::Parser(const std::string& boundary, int64_t contentLength)
    : _delim("--" + boundary), _closing("\r\n--" + boundary + "--\r\n"), _contentLength(contentLength)
{
}

Parser::Result Parser::feedHead(const char* d, size_t n, std::string& leftover)
{
    _head.append(d, n);
    Result r = parseHead();
    if (r == Done)
        leftover = _head.substr(size_t(prefixLength));
    else if (r == Incomplete && _head.size() > kMaxHead) {
        error = "upload head too large";
        return Bad;
    }
    // Once the head is decided either way, swapping with an empty string frees a buffer that may
    // hold up to kMaxHead bytes.
    if (r != Incomplete)
        std::string().swap(_head);
    return r;
}

int64_t Parser::expectedFileLength() const
{
    // Example: a Content-Length of 1000, a 120-byte prefix and boundary X leave 871 file bytes,
    // because the closing \r\n--X--\r\n has 9 bytes.
    return _contentLength >= 0 ? _contentLength - prefixLength - int64_t(_closing.size()) : -1;
}

bool Parser::closedProperly() const
{
    return tail == _closing && (_contentLength < 0 || written == expectedFileLength());
}

// Parses from the part last started; parts already read are not looked at again.
Parser::Result Parser::parseHead()
{
    static const std::string nameRow = "\r\nname=\"";
    static const std::string typeRow = "Content-Type: ";
    static const std::string fileRow = "; filename=\"";
    const std::string& h = _head;
    while (true) {
        const size_t pos = _part;
        // Waits until the delimiter and name row can be compared whole, so a short chunk is not
        // reported as malformed.
        if (h.size() < pos + _delim.size() + nameRow.size())
            return Incomplete;
        if (h.compare(pos, _delim.size(), _delim) != 0 ||
            h.compare(pos + _delim.size(), nameRow.size(), nameRow) != 0) {
            error = "malformed part header";
            return Bad;
        }
        size_t p = pos + _delim.size() + nameRow.size();
        size_t eol = h.find("\r\n", p);
        if (eol == std::string::npos)
            return h.size() - p > 65536 ? (error = "part header too long", Bad) : Incomplete;
        std::string line = h.substr(p, eol - p); // name"  or  name"; filename="x"
        size_t q = line.find('"');
        if (q == std::string::npos) {
            error = "malformed name row";
            return Bad;
        }
        std::string name = line.substr(0, q);
        std::string rest = line.substr(q + 1);
        std::string file;
        if (!rest.empty()) {
            // After the name's closing quote only `; filename="…"` is accepted, and `;
            // filename=""` passes with an empty file name.
            if (rest.compare(0, fileRow.size(), fileRow) != 0 || rest.size() <= fileRow.size() ||
                rest.back() != '"') {
                error = "malformed file name row";
                return Bad;
            }
            file = rest.substr(fileRow.size(), rest.size() - fileRow.size() - 1);
        }
        p = eol + 2;
        // Two bytes are enough to tell a blank row from a Content-Type row.
        if (h.size() < p + 2)
            return Incomplete;
        if (h.compare(p, 2, "\r\n") != 0) {
            if (h.size() < p + typeRow.size())
                return Incomplete;
            if (h.compare(p, typeRow.size(), typeRow) != 0) {
                error = "unexpected row in part header";
                return Bad;
            }
            size_t e = h.find("\r\n", p);
            if (e == std::string::npos)
                return Incomplete;
            p = e + 2;
            if (h.size() < p + 2)
                return Incomplete;
            if (h.compare(p, 2, "\r\n") != 0) {
                error = "missing blank row";
                return Bad;
            }
        }
        p += 2;
        if (name == "file") {
            fileName = file;
            prefixLength = int64_t(p);
            return Done;
        }
        size_t next = h.find(_delim, std::max(p, _searched));
        if (next == std::string::npos) {
            // A delimiter may already have begun at the end of what arrived.
            _searched = std::max(p, h.size() >= _delim.size() ? h.size() - _delim.size() + 1 : size_t(0));
            return Incomplete;
        }
        std::string value = h.substr(p, next - p);
        // The CRLF before a delimiter belongs to the delimiter, not to the value.
        if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0)
            value.resize(value.size() - 2);
        // A repeated name keeps its last value.
        fields[name] = value;
        _part = next;
        _searched = 0;
    }
}

} // namespace upload
