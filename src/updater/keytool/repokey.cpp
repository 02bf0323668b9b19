// vk-repo-key: the update repository's Ed25519 key.
//
//   vk-repo-key generate PRIVATE.pem PUBLIC.pem   makes a pair unless PRIVATE.pem exists
//   vk-repo-key header PUBLIC.pem OUT.h           the public key as a C++ header for the client
//   vk-repo-key sign PRIVATE.pem FILE [SERIAL]    writes FILE.sig (64 raw bytes); a package
//                                                 list first gets the serial on its root
//                                                 element (default: the time in seconds, when
//                                                 it has none), so that clients never go back
//                                                 to an older list; a list below the build's
//                                                 floor (VK_LIST_SERIAL_FLOOR), which this
//                                                 build's installer refuses, is not signed
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool readFile(const char* path, std::vector<unsigned char>& out)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool writeFile(const std::string& path, const void* data, size_t size, mode_t mode)
{
    const std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return false;
    const bool ok = write(fd, data, size) == ssize_t(size);
    if (close(fd) != 0 || !ok)
        return false;
    return rename(tmp.c_str(), path.c_str()) == 0;
}

std::string pem(EVP_PKEY* key, bool priv)
{
    BIO* bio = BIO_new(BIO_s_mem());
    const int ok = priv ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                        : PEM_write_bio_PUBKEY(bio, key);
    std::string out;
    if (ok) {
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        out.assign(data, size_t(n));
    }
    BIO_free(bio);
    return out;
}

EVP_PKEY* readKey(const char* path, bool priv)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return nullptr;
    EVP_PKEY* key = priv ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr)
                         : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (key && EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

int generate(const char* privPath, const char* pubPath)
{
    if (access(privPath, F_OK) == 0 && access(pubPath, F_OK) == 0)
        return 0; // keep the pair: repositories signed with it stay valid
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_keygen(ctx, &key) <= 0) {
        fprintf(stderr, "vk-repo-key: cannot make a key\n");
        return 1;
    }
    EVP_PKEY_CTX_free(ctx);
    const std::string dir = std::string(privPath).substr(0, std::string(privPath).rfind('/'));
    mkdir(dir.c_str(), 0700);
    const std::string p = pem(key, true), q = pem(key, false);
    EVP_PKEY_free(key);
    if (p.empty() || q.empty() || !writeFile(privPath, p.data(), p.size(), 0600) ||
        !writeFile(pubPath, q.data(), q.size(), 0644)) {
        fprintf(stderr, "vk-repo-key: cannot write the key files\n");
        return 1;
    }
    return 0;
}

int header(const char* pubPath, const char* outPath)
{
    EVP_PKEY* key = readKey(pubPath, false);
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (!key || EVP_PKEY_get_raw_public_key(key, raw, &len) <= 0 || len != 32) {
        fprintf(stderr, "vk-repo-key: %s holds no Ed25519 public key\n", pubPath);
        return 1;
    }
    EVP_PKEY_free(key);
    std::string text = "// Made at build time from the repository's public key.\n#pragma once\n"
                       "static const unsigned char updaterPublicKey[32] = {";
    char b[8];
    for (size_t i = 0; i < len; ++i) {
        snprintf(b, sizeof b, "%s0x%02x", i ? ", " : "", raw[i]);
        text += b;
    }
    text += "};\n";
    return writeFile(outPath, text.data(), text.size(), 0644) ? 0 : 1;
}

// Puts serial="N" on the root element of a package list ("upackages"); a
// serial already there stays unless one is given. Other files pass as they are.
bool stampSerial(std::vector<unsigned char>& data, const char* serial)
{
    std::string text(data.begin(), data.end());
    const size_t open = text.find("<upackages");
    if (open == std::string::npos)
        return false;
    const size_t close = text.find('>', open);
    if (close == std::string::npos)
        return false;
    std::string tag = text.substr(open, close - open);
    static const std::regex existing("\\s+serial\\s*=\\s*(\"[^\"]*\"|'[^']*')");
    if (std::regex_search(tag, existing)) {
        if (!serial)
            return false;
        tag = std::regex_replace(tag, existing, "");
    }
    const std::string value =
        serial ? serial
               : std::to_string(std::max(static_cast<long long>(time(nullptr)), VK_LIST_SERIAL_FLOOR));
    tag.insert(strlen("<upackages"), " serial=\"" + value + "\"");
    text.replace(open, close - open, tag);
    data.assign(text.begin(), text.end());
    return true;
}

// The serial on a package list's root element; -1 for none, -2 for a file
// that is no package list.
long long listSerial(const std::vector<unsigned char>& data)
{
    const std::string text(data.begin(), data.end());
    const size_t open = text.find("<upackages");
    const size_t close = open == std::string::npos ? open : text.find('>', open);
    if (close == std::string::npos)
        return -2;
    static const std::regex serial("\\sserial\\s*=\\s*[\"']([0-9]{1,18})[\"']");
    std::smatch m;
    const std::string tag = text.substr(open, close - open);
    return std::regex_search(tag, m, serial) ? std::stoll(m[1].str()) : -1;
}

int sign(const char* privPath, const char* filePath, const char* serial)
{
    EVP_PKEY* key = readKey(privPath, true);
    std::vector<unsigned char> data;
    if (!key || !readFile(filePath, data)) {
        fprintf(stderr, "vk-repo-key: cannot read the key or %s\n", filePath);
        return 1;
    }
    if (serial && std::string(serial).find_first_not_of("0123456789") != std::string::npos) {
        fprintf(stderr, "vk-repo-key: the serial is a decimal number\n");
        return 2;
    }
    // Checked before anything is written: a refused list stays as it was.
    const bool changed = stampSerial(data, serial);
    const long long listed = listSerial(data);
    if (listed != -2 && listed < VK_LIST_SERIAL_FLOOR) {
        fprintf(stderr,
                "vk-repo-key: the list's serial is below %lld, the floor this build's installer "
                "accepts (VK_LIST_SERIAL_FLOOR)\n",
                VK_LIST_SERIAL_FLOOR);
        EVP_PKEY_free(key);
        return 2;
    }
    if (changed && !writeFile(filePath, data.data(), data.size(), 0644)) {
        fprintf(stderr, "vk-repo-key: cannot write %s\n", filePath);
        return 1;
    }
    unsigned char sig[64];
    size_t sigLen = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) > 0 &&
                    EVP_DigestSign(ctx, sig, &sigLen, data.data(), data.size()) > 0;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok || !writeFile(std::string(filePath) + ".sig", sig, sigLen, 0644)) {
        fprintf(stderr, "vk-repo-key: cannot sign %s\n", filePath);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && !strcmp(argv[1], "generate"))
        return generate(argv[2], argv[3]);
    if (argc == 4 && !strcmp(argv[1], "header"))
        return header(argv[2], argv[3]);
    if ((argc == 4 || argc == 5) && !strcmp(argv[1], "sign"))
        return sign(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    fprintf(stderr, "usage: vk-repo-key generate PRIVATE.pem PUBLIC.pem | header PUBLIC.pem OUT.h | "
                    "sign PRIVATE.pem FILE [SERIAL]\n");
    return 2;
}
