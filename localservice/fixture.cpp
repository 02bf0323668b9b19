/*
 * Seeds the service's database from a line-oriented fixture. Each line holds a kind, a subject and
 * key=value words, with the subject and values percent-decoded. An account line creates an account
 * and its root folder and makes it current, and extend makes an existing account current. Folder,
 * file and files lines build paths below the current root through folderFor and link blobs into
 * them. Everything runs in one transaction: it is committed at the end, and the first bad line
 * rolls it back.
 */
#include "fixture.h"
#include "service.h"
#include "util.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// A mono 16-bit PCM WAV of a sine tone with a short fade at both ends.
std::string makeWav(double seconds, double hz)
{
    const int rate = 8000;
    // At 8000 samples a second, 2.5 seconds gives 20000 samples and 40000 data bytes. A negative
    // duration gives an empty tone.
    const uint32_t samples = uint32_t(std::max(0.0, seconds) * rate);
    const uint32_t dataBytes = samples * 2;
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](uint16_t v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    };
    out += "RIFF";
    // The RIFF size excludes the first eight bytes of the 44-byte header, so it is 36 plus the
    // data. The fields after it give PCM, one channel, the rate, bytes per second and two bytes
    // per sample.
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(dataBytes);
    // The fade is rate/50 = 160 samples (20 ms) at each end. In a tone shorter than two fades both
    // tests apply, and the later one wins.
    const uint32_t fade = rate / 50;
    for (uint32_t i = 0; i < samples; ++i) {
        double env = 1.0;
        if (i < fade)
            env = double(i) / fade;
        if (samples - i < fade)
            env = double(samples - i) / fade;
        int16_t v = int16_t(std::lround(8000.0 * env * std::sin(2 * M_PI * hz * i / rate)));
        u16(uint16_t(v));
    }
    return out;
}

bool writeFile(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    return bool(f);
}

} // namespace

bool FixtureLoader::load(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the fixture " + path;
        return false;
    }
    // Relative source= paths resolve against the fixture's directory: "fx/seed.txt" gives "fx",
    // and a bare name gives ".".
    std::string baseDir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    std::optional<Account> account;
    std::string line;
    int lineNo = 0;
    _s._db.exec("BEGIN");
    // Every error path returns through this lambda, so the transaction begun above is rolled back
    // and error names the file and line.
    auto bad = [&](const std::string& why) {
        error = path + ":" + std::to_string(lineNo) + ": " + why;
        _s._db.exec("ROLLBACK");
        return false;
    };
    // Finds or creates the folder of a path below the current account's root.
    auto folderFor = [&](const std::vector<std::string>& segments, size_t count) -> int64_t {
        int64_t cur = account->root;
        for (size_t i = 0; i < count; ++i) {
            int64_t next = 0;
            // When two children share a name, the last one found is used. Missing segments are
            // created, so the whole path exists afterwards. Callers check first that an account is
            // current.
            for (const auto& c : _s.childFolders(cur))
                if (c.name == segments[i])
                    next = c.id;
            cur = next ? next : _s.createFolder(account->id, cur, segments[i]);
        }
        return cur;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = util::trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        std::istringstream words(t);
        std::string kind, subject, w;
        // Words split on whitespace, so a space in a subject or value must be percent-encoded.
        // Keys are used as written, and a repeated key keeps its last value.
        words >> kind >> subject;
        std::map<std::string, std::string> kv;
        while (words >> w) {
            size_t eq = w.find('=');
            if (eq == std::string::npos)
                return bad("expected key=value, got " + w);
            kv[w.substr(0, eq)] = util::percentDecode(w.substr(eq + 1), false);
        }
        // An absent key gives the default d. Elsewhere, kv[...] inserts an empty string for an
        // absent key, and that empty string is what toBool and createLink receive.
        auto num = [&](const char* k, int64_t d) { return kv.count(k) ? util::toInt64Or(kv[k], d) : d; };
        if (kind == "extend") {
            // The following lines add to an account made by an earlier line
            // or fixture.
            account = _s.accountByLogin(util::percentDecode(subject, false));
            if (!account)
                return bad("no account " + subject + " to extend");
        } else if (kind == "account") {
            subject = util::percentDecode(subject, false);
            if (subject.empty() || !kv.count("password"))
                return bad("account needs a login and password=");
            Account a;
            a.id = num("id", _s.nextId("accounts", 1));
            a.login = subject;
            a.passHash = util::md5Hex(kv["password"]);
            a.name = kv.count("name") ? kv["name"] : subject;
            // Transfer defaults to 10 MiB (10485760), and limit defaults to the transfer.
            // modifyTime is stamped only when stamps is on.
            a.transfer = num("transfer", 10 * 1024 * 1024);
            a.limit = num("limit", a.transfer);
            a.extra = num("extra", 0);
            a.points = num("points", 0);
            a.downloadByKiv = util::toBool(kv["downloadByKiv"], true);
            a.stamps = util::toBool(kv["stamps"], true);
            a.modifyTime = a.stamps ? util::nowMillis() : 0;
            Folder root;
            root.id = _s.nextId("folders", 1001);
            root.account = a.id;
            root.parent = 0;
            root.name = kv.count("root") ? kv["root"] : a.name;
            _s.saveFolder(root);
            a.root = root.id;
            _s.saveAccount(a);
            account = a;
        } else if (kind == "folder" || kind == "file" || kind == "files") {
            if (!account)
                return bad(kind + " before any account");
            // Split before decoding, so that "%2F" is a character of a name.
            auto segments = util::split(subject, '/', true);
            for (auto& segment : segments)
                segment = util::percentDecode(segment, false);
            if (segments.empty())
                return bad(kind + " needs a path");
            if (kind == "files") {
                // Many generated files in one folder: "#" in the name pattern is
                // their number, zero-padded to the width of the count.
                const int64_t count = num("count", -1), size = num("size", 0);
                if (count <= 0 || size < 0)
                    return bad("files needs count=N and size=N");
                const std::string pattern = kv.count("name") ? kv["name"] : "file-#.bin";
                const size_t hash = pattern.find('#');
                // count=120 gives width 3, so name=track-#.mp3 yields track-001.mp3 to
                // track-120.mp3. Only the first '#' is replaced, and a pattern without one gets
                // "-001" and so on appended.
                const size_t width = std::to_string(count).size();
                const int64_t folderId = folderFor(segments, segments.size());
                for (int64_t i = 1; i <= count; ++i) {
                    std::string n = std::to_string(i);
                    n = std::string(width - n.size(), '0') + n;
                    const std::string name = hash == std::string::npos
                                                 ? pattern + "-" + n
                                                 : pattern.substr(0, hash) + n + pattern.substr(hash + 1);
                    // No file is written for a generated blob; each records its own real id, as
                    // text, as its source.
                    const int64_t realId = _s.createBlob(size, "gen", "");
                    Stmt s(_s._db, "UPDATE blobs SET source = ? WHERE real_id = ?");
                    s.bind(1, std::to_string(realId)).bind(2, realId).run();
                    _s.createLink(realId, folderId, name, kv["price"]);
                }
                continue;
            }
            if (kind == "folder") {
                // Every attribute is set from this line, so any key left out resets what an
                // earlier folder line gave the same path.
                auto f = _s.folder(folderFor(segments, segments.size()));
                f->password = kv["password"];
                f->hidden = util::toBool(kv["hidden"]);
                f->adult = util::toBool(kv["adult"]);
                f->publicUpload = util::toBool(kv["public"]);
                f->freeTransfer = num("freeTransfer", 0);
                f->freePoints = num("freePoints", 0);
                _s.saveFolder(*f);
                continue;
            }
            // All segments but the last name folders, and the last is the link's name. So
            // "a/b/c.txt" creates a and a/b if needed and links c.txt into b.
            int64_t folderId = folderFor(segments, segments.size() - 1);
            int64_t realId = 0;
            if (kv.count("size")) {
                int64_t size = num("size", -1);
                if (size < 0)
                    return bad("bad size");
                realId = _s.createBlob(size, "gen", "");
                Stmt s(_s._db, "UPDATE blobs SET source = ? WHERE real_id = ?");
                s.bind(1, std::to_string(realId)).bind(2, realId).run();
            } else {
                std::string data;
                // size= takes precedence; otherwise content comes from the first of text=, wav=
                // and source= that is present.
                if (kv.count("text")) {
                    data = kv["text"];
                } else if (kv.count("wav")) {
                    std::string spec = kv["wav"];
                    size_t at = spec.find('@');
                    double secs = atof(spec.substr(0, at).c_str());
                    // wav=2.5@880 gives 2.5 s at 880 Hz, and wav=3 gives 3 s at 440 Hz. Unreadable
                    // numbers become 0 and are refused.
                    double hz = at == std::string::npos ? 440.0 : atof(spec.substr(at + 1).c_str());
                    if (secs <= 0 || secs > 600 || hz <= 0)
                        return bad("bad wav=seconds[@hz]");
                    data = makeWav(secs, hz);
                } else if (kv.count("source")) {
                    std::string src = kv["source"];
                    if (src.empty() || src[0] != '/')
                        src = baseDir + "/" + src;
                    std::ifstream f(src, std::ios::binary);
                    if (!f)
                        return bad("cannot read " + src);
                    std::ostringstream all;
                    all << f.rdbuf();
                    data = all.str();
                } else {
                    return bad("file needs size=, text=, wav= or source=");
                }
                realId = _s.createBlob(int64_t(data.size()), "file", "");
                std::string blob = "blobs/" + std::to_string(realId);
                // The data file is written under the service's data directory before the blob row
                // records its relative path, blobs/<id>.
                if (!writeFile(_s._dataDir + "/" + blob, data))
                    return bad("cannot write " + blob);
                Stmt s(_s._db, "UPDATE blobs SET source = ? WHERE real_id = ?");
                s.bind(1, blob).bind(2, realId).run();
            }
            _s.createLink(realId, folderId, segments.back(), kv["price"]);
        } else {
            return bad("unknown line kind " + kind);
        }
    }
    _s._db.exec("COMMIT");
    return true;
}
