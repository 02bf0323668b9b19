#pragma once

// What must hold for any bytes sent to the stand-in's SOAP endpoint, shared
// by the fuzzer and the suite that replays its corpus. Returns an empty text
// when all is well, else what went wrong.
#include "envelope.h"

#include <cstring>
#include <string>

namespace envelopecheck {

// A small strict reader of the JSON the call log keeps: objects, arrays,
// strings and null (the arguments never hold anything else).
class JsonReader
{
public:
    explicit JsonReader(const std::string& s) : _s(s) {}
    bool whole() { return value(0) && _p == _s.size(); }

private:
    bool value(int depth)
    {
        if (depth > 200 || _p >= _s.size())
            return false;
        char c = _s[_p];
        if (c == '"')
            return string();
        if (_s.compare(_p, 4, "null") == 0) {
            _p += 4;
            return true;
        }
        if (c != '{' && c != '[')
            return false;
        const char close = c == '{' ? '}' : ']';
        ++_p;
        if (_p < _s.size() && _s[_p] == close) {
            ++_p;
            return true;
        }
        while (true) {
            if (close == '}' && !(string() && _p < _s.size() && _s[_p++] == ':'))
                return false;
            if (!value(depth + 1) || _p >= _s.size())
                return false;
            char n = _s[_p++];
            if (n == close)
                return true;
            if (n != ',')
                return false;
        }
    }
    bool string()
    {
        if (_p >= _s.size() || _s[_p] != '"')
            return false;
        for (++_p; _p < _s.size(); ++_p) {
            unsigned char c = static_cast<unsigned char>(_s[_p]);
            if (c == '"') {
                ++_p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++_p >= _s.size() || !strchr("\"\\/bfnrtu", _s[_p]))
                    return false;
                if (_s[_p] == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (++_p >= _s.size() || !isxdigit(static_cast<unsigned char>(_s[_p])))
                            return false;
                }
            }
        }
        return false;
    }

    const std::string& _s;
    size_t _p = 0;
};

inline std::string check(const char* data, size_t size)
{
    envelope::Request first;
    const bool ok = envelope::parse(data, size, first);
    envelope::Request again;
    if (envelope::parse(data, size, again) != ok)
        return "a second parse of the same bytes disagrees";
    if (!ok)
        return std::string();
    if (!first.method || first.ns.empty())
        return "an accepted envelope without a method or namespace";
    if (first.argsJson != again.argsJson)
        return "the arguments differ between two parses";
    if (!JsonReader(first.argsJson).whole())
        return "the arguments are not well-formed JSON: " + first.argsJson.substr(0, 200);
    return std::string();
}

} // namespace envelopecheck
