#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Small helpers shared by the stand-in's parts.
namespace util {

std::string md5Hex(const std::string& data);
std::string randomHex(size_t bytes);
std::string randomAlnum(size_t length);
std::string lower(std::string s);
bool iequals(const std::string& a, const std::string& b);
std::string trim(const std::string& s);

// Whole-text decimal parse; false on anything else than an optional sign and digits.
bool toInt64(const std::string& s, int64_t& out);
int64_t toInt64Or(const std::string& s, int64_t fallback);
// "true"/"false" and "1"/"0" (the client writes both forms).
bool toBool(const std::string& s, bool fallback = false);

std::string percentDecode(const std::string& s, bool plusIsBlank);
std::string percentEncode(const std::string& s);
std::vector<std::string> split(const std::string& s, char sep, bool skipEmpty);

std::string jsonEscape(const std::string& s);
std::string jsonString(const std::string& s);

double nowSeconds();
int64_t nowMillis();

// Deterministic bytes of generated files: the same seed and offset always give the same byte.
void generatedBytes(uint64_t seed, uint64_t offset, char* out, size_t length);

std::string xmlAttrEscape(const std::string& s);

} // namespace util
