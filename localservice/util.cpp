/*
 * Text helpers: hashing and random tokens, ASCII case and whitespace handling, strict number and
 * flag parsing, percent coding, splitting, JSON and XML attribute escaping, clock readings and a
 * seeded byte generator. The only state is the per-thread random engine behind randomHex and
 * randomAlnum.
 */
#include "util.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace util {

std::string md5Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // EVP_Digest sets len to the digest size, 16 for MD5, so the result is 32 lowercase hex
    // characters.
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

static std::mt19937_64& rng()
{
    // thread_local gives each thread its own engine, seeded once from four random_device values,
    // so threads never share one.
    static thread_local std::mt19937_64 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }());
    return gen;
}

std::string randomHex(size_t bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        // Only the low 8 bits of each draw are used, so n bytes give 2n hex characters.
        unsigned v = rng()() & 0xff;
        out += hex[v >> 4];
        out += hex[v & 15];
    }
    return out;
}

std::string randomAlnum(size_t length)
{
    static const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += chars[rng()() % 62];
    return out;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool iequals(const std::string& a, const std::string& b)
{
    return lower(a) == lower(b);
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    // The unsigned char cast keeps bytes above 0x7F from reaching isspace as negative values.
    while (b < e && isspace((unsigned char)s[b]))
        ++b;
    while (e > b && isspace((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool toInt64(const std::string& in, int64_t& out)
{
    std::string s = trim(in);
    if (s.empty())
        return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    // An optional sign must be followed by 1 to 19 digits. Nineteen digits never wrap uint64_t, so
    // the INT64_MAX check sees the true value. " +42 " gives 42, while "-" or "4x" gives false.
    if (i >= s.size() || s.size() - i > 19)
        return false;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + uint64_t(s[i] - '0');
    }
    if (v > uint64_t(INT64_MAX))
        return false;
    out = neg ? -int64_t(v) : int64_t(v);
    return true;
}

int64_t toInt64Or(const std::string& s, int64_t fallback)
{
    int64_t v;
    return toInt64(s, v) ? v : fallback;
}

bool toBool(const std::string& in, bool fallback)
{
    // Case and surrounding whitespace are ignored, so " TRUE " is true; any other text returns
    // fallback.
    std::string s = lower(trim(in));
    if (s == "true" || s == "1")
        return true;
    if (s == "false" || s == "0")
        return false;
    return fallback;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecode(const std::string& s, bool plusIsBlank)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' not followed by two hex digits is copied as is, so "a%zz+b" with plusIsBlank gives
        // "a%zz b".
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (s[i] == '+' && plusIsBlank) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string percentEncode(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Letters, digits and -_.~ pass unchanged. Every other byte becomes %XX in uppercase hex,
        // so "a b" gives "a%20b".
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& s, char sep, bool skipEmpty)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        std::string part = s.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        // With ',' as separator, "a,,b" gives a, empty, b, or just a, b with skipEmpty. An empty
        // input gives one empty part unless skipEmpty is set.
        if (!part.empty() || !skipEmpty)
            out.push_back(part);
        if (pos == std::string::npos)
            break;
        start = pos + 1;
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at s[i] (a character
// beyond ASCII), or 0 when the byte there starts none: a stray continuation
// byte, an overlong form, a surrogate, a code point past U+10FFFF or a
// sequence cut short.
static size_t utf8SequenceAt(const std::string& s, size_t i)
{
    // Reading past the end yields 0, which no continuation range accepts, so a sequence cut short
    // returns 0.
    const auto at = [&](size_t k) { return i + k < s.size() ? (unsigned char)s[i + k] : 0u; };
    const auto within = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    const unsigned c = at(0);
    if (within(c, 0xC2, 0xDF))
        return within(at(1), 0x80, 0xBF) ? 2 : 0;
    if (within(c, 0xE0, 0xEF)) {
        // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after
        // ED and code points past U+10FFFF after F4. Lead bytes C0, C1 and F5 and above reach no
        // branch.
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return within(at(1), lo, hi) && within(at(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (within(c, 0xF0, 0xF4)) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return within(at(1), lo, hi) && within(at(2), 0x80, 0xBF) && within(at(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

std::string jsonEscape(const std::string& s)
{
    // Whatever a client sent ends up here (request targets, headers,
    // arguments, upload fields): the result is always a valid JSON string.
    // Control characters are escaped; every byte that is not part of a
    // well-formed UTF-8 sequence becomes U+FFFD, one for each such byte.
    std::string out;
    out.reserve(s.size() + 2);
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = (unsigned char)s[i];
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else if (c < 0x80) {
                out += char(c);
            } else if (const size_t n = utf8SequenceAt(s, i)) {
                out.append(s, i, n);
                // Skips the continuation bytes, which were copied along with the lead byte.
                i += n - 1;
            } else {
                // Each byte that starts no valid sequence gets its own U+FFFD, and the next byte
                // is examined afresh.
                out += "\\ufffd";
            }
        }
    }
    return out;
}

std::string jsonString(const std::string& s)
{
    return "\"" + jsonEscape(s) + "\"";
}

double nowSeconds()
{
    using namespace std::chrono;
    // Wall-clock seconds since the epoch, with a fraction; the value can jump when the system
    // clock is set.
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

int64_t nowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static uint64_t mix(uint64_t x)
{
    // A fixed run of add, xor-shift and multiply steps, so the same input always yields the same
    // 64-bit output, which is all generatedBytes relies on.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

void generatedBytes(uint64_t seed, uint64_t offset, char* out, size_t length)
{
    size_t i = 0;
    while (i < length) {
        uint64_t pos = offset + i;
        // Each aligned 8-byte block comes from one word keyed by seed and block number, lowest
        // byte first, so a read may start anywhere. Offset 5 with length 6 takes bytes 5–7 of
        // block 0's word, then bytes 0–2 of block 1's, the same bytes a read from 0 gives there.
        uint64_t word = mix(seed * 0x100000001b3ULL ^ (pos / 8));
        size_t from = size_t(pos % 8);
        for (size_t b = from; b < 8 && i < length; ++b, ++i)
            out[i] = char((word >> (b * 8)) & 0xff);
    }
}

std::string xmlAttrEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // Tab, CR and LF become character references because an XML parser turns them into spaces
        // inside attribute values. A single quote passes unchanged, so the result suits a
        // double-quoted attribute.
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace util
