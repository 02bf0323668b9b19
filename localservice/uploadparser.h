#pragma once

// Streaming parser of the client's upload body. The layout is not RFC 2046
// multipart, so it is read by hand: the named parts one by one up to the file
// part's blank line, then the file bytes, then the closing delimiter. It never
// holds more than the head and the closing delimiter's length in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace upload {

// The boundary of a Content-Type such as `multipart/mixed; boundary=X`
// (quotes removed); empty when there is none.
std::string boundaryOf(const std::string& contentType);

class Parser
{
public:
    // The named parts before the file bytes may not take more than this.
    static constexpr size_t kMaxHead = 1u << 20;

    enum Phase { Head, File, Discard };
    enum Result { Incomplete, Done, Bad };

    // contentLength: the body's declared length, -1 when it ends with the connection.
    Parser(const std::string& boundary, int64_t contentLength);

    Phase phase = Head;
    std::map<std::string, std::string> fields;
    std::string fileName;
    int64_t prefixLength = 0;
    int64_t received = 0; // file bytes and anything after them
    int64_t written = 0;  // bytes handed to the file
    std::string tail;     // what came after the file bytes (or is held back)
    std::string error;

    // Takes bytes of the head; on Done `leftover` holds what came after it.
    Result feedHead(const char* d, size_t n, std::string& leftover);

    // The number of file bytes the declared length leaves, -1 without one.
    int64_t expectedFileLength() const;

    // Splits arriving bytes after the head into file bytes (written through
    // `write`) and the tail. Without a Content-Length the closing delimiter's
    // length is held back until the end.
    template <class W> bool feedFile(const char* d, size_t n, W write)
    {
        received += int64_t(n);
        if (_contentLength >= 0) {
            int64_t expected = expectedFileLength();
            int64_t room = std::max<int64_t>(0, expected - written);
            size_t toFile = size_t(std::min<int64_t>(room, int64_t(n)));
            if (toFile && !write(d, toFile))
                return false;
            written += int64_t(toFile);
            tail.append(d + toFile, n - toFile);
            if (tail.size() > _closing.size() || expected < 0) {
                error = "body longer than its Content-Length";
                return false;
            }
            return true;
        }
        tail.append(d, n);
        if (tail.size() > _closing.size()) {
            size_t out = tail.size() - _closing.size();
            if (!write(tail.data(), out))
                return false;
            written += int64_t(out);
            tail.erase(0, out);
        }
        return true;
    }

    bool closedProperly() const;

private:
    Result parseHead();

    std::string _delim, _closing;
    int64_t _contentLength;
    std::string _head;
    size_t _part = 0;     // where the part being parsed starts in _head
    size_t _searched = 0; // no delimiter starts in _head before this (current value)
};

} // namespace upload
