#pragma once

// What must hold for any upload body the stand-in's storage side reads,
// shared by the fuzzer and the suite that replays its corpus. An input is one
// byte choosing the step in which the body arrives, one byte of flags (bit 0:
// the length is declared) and the body, whose boundary is kBoundary. Returns
// an empty text when all is well, else what went wrong.
#include "uploadparser.h"

#include <map>
#include <string>

namespace uploadcheck {

const char* const kBoundary = "!ZEKq1w2e3r4t5y6";

struct Outcome
{
    bool bad = false;
    std::string error, fileName, file, tail;
    std::map<std::string, std::string> fields;
    bool headDone = false, closed = false;
    int64_t prefix = 0;
};

// Feeds the body in steps of `step` bytes as the storage side does: the head,
// then what came after it as file bytes.
inline Outcome run(const std::string& body, size_t step, bool declared)
{
    upload::Parser p(kBoundary, declared ? int64_t(body.size()) : -1);
    Outcome o;
    auto write = [&o](const char* d, size_t n) {
        o.file.append(d, n);
        return true;
    };
    auto fail = [&] {
        o.bad = true;
        o.error = p.error;
        p.phase = upload::Parser::Discard;
    };
    for (size_t pos = 0; pos < body.size(); pos += step) {
        const size_t n = std::min(step, body.size() - pos);
        if (p.phase == upload::Parser::Head) {
            std::string leftover;
            auto r = p.feedHead(body.data() + pos, n, leftover);
            if (r == upload::Parser::Bad) {
                fail();
            } else if (r == upload::Parser::Done) {
                p.phase = upload::Parser::File;
                o.headDone = true;
                if (!leftover.empty() && !p.feedFile(leftover.data(), leftover.size(), write))
                    fail();
            }
        } else if (p.phase == upload::Parser::File && !p.feedFile(body.data() + pos, n, write)) {
            fail();
        }
    }
    o.fields = p.fields;
    o.fileName = p.fileName;
    o.prefix = p.prefixLength;
    o.tail = p.tail;
    o.closed = p.phase == upload::Parser::File && p.closedProperly();
    if (p.written != int64_t(o.file.size()))
        o.error += " (count of written bytes is off)";
    return o;
}

inline std::string check(const char* data, size_t size)
{
    if (size < 2)
        return std::string();
    const size_t step = data[0] == 0 ? size : size_t(static_cast<unsigned char>(data[0]) % 64 + 1);
    const bool declared = data[1] & 1;
    const std::string body(data + 2, size - 2);
    const Outcome whole = run(body, body.size() ? body.size() : 1, declared);
    const Outcome steps = run(body, step, declared);
    for (const Outcome* o : {&whole, &steps})
        if (o->error.find("count of written") != std::string::npos)
            return "the parser's count of written bytes is off";
    // The way the body is cut into reads never changes what is read from it.
    if (body.size() < upload::Parser::kMaxHead) {
        if (whole.bad != steps.bad || whole.error != steps.error)
            return "the steps change the verdict: " + whole.error + " / " + steps.error;
        if (whole.fields != steps.fields || whole.fileName != steps.fileName ||
            whole.headDone != steps.headDone)
            return "the steps change the head";
        if (whole.file != steps.file)
            return "the steps change the file bytes";
        if (!whole.bad && (whole.tail != steps.tail || whole.closed != steps.closed))
            return "the steps change the end";
    }
    for (const Outcome* o : {&whole, &steps}) {
        if (!o->headDone)
            continue;
        // The file bytes are exactly the body's bytes after the head.
        if (body.compare(size_t(o->prefix), o->file.size(), o->file) != 0)
            return "the file bytes are not the body's";
        if (o->closed && size_t(o->prefix) + o->file.size() + o->tail.size() != body.size())
            return "a properly closed body has bytes unaccounted for";
        if (o->closed && o->tail != std::string("\r\n--") + kBoundary + "--\r\n")
            return "a properly closed body without the closing delimiter";
    }
    return std::string();
}

} // namespace uploadcheck
