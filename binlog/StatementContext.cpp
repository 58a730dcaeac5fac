/*
 * Packs a statement's replay context into one string and reads it back, and prints doubles as
 * text. EncodeContext writes the values that are present as tagged items through Put;
 * DecodeContext walks the string with Take, item by item, and picks the field by its tag. The two
 * must agree on the tags and on the order of items that belong together: 'R' comes before 'r', and
 * a variable's name directly before its 'v' value.
 */
#include "binlog/StatementContext.h"

#include <charconv>
#include <cmath>

#include "platform/Text.h"

namespace velquor::binlog {

namespace {

// Each item: a tag byte, then a length-prefixed body (8 hex digits, then the bytes), so that any bytes fit.
void Put(std::string& out, char tag, const std::string& body) {
    // Eight digits and the terminator snprintf adds; only the digits are appended. Tag 'I' with
    // body 42 becomes I0000000242.
    char len[9];
    std::snprintf(len, sizeof len, "%08zx", body.size());
    out += tag;
    out.append(len, 8);
    out += body;
}

bool Take(const std::string& in, std::size_t& at, char& tag, std::string& body) {
    if (at + 9 > in.size()) return false;
    tag = in[at];
    std::size_t n = 0;
    for (std::size_t i = at + 1; i < at + 9; ++i) {
        const char c = in[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        n = n * 16 + static_cast<std::size_t>(d);
    }
    at += 9;
    // Compared with the bytes left rather than as at + n, so a large length cannot wrap round and
    // pass.
    if (n > in.size() - at) return false;
    body.assign(in, at, n);
    at += n;
    return true;
}

template <class T>
bool Number(const std::string& s, T& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole body has to be the number: 12x, an empty body and a value out of T's range are
    // refused.
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string EncodeContext(const StatementContext& c) {
    std::string out;
    if (c.insertId) Put(out, 'I', std::to_string(*c.insertId));
    if (c.lastInsertId) Put(out, 'L', std::to_string(*c.lastInsertId));
    if (c.randSeeds) {
        Put(out, 'R', std::to_string(c.randSeeds->first));
        Put(out, 'r', std::to_string(c.randSeeds->second));
    }
    if (c.unixTime) Put(out, 'T', std::to_string(*c.unixTime));
    for (const auto& [name, v] : c.variables) {
        Put(out, v.null ? 'N' : v.number ? 'M' : 'S', name);
        Put(out, 'v', v.text);
    }
    if (c.loadFileKnown) Put(out, 'F', c.loadFile);
    if (!c.problem.empty()) Put(out, 'P', c.problem);
    return out;
}

bool DecodeContext(const std::string& text, StatementContext& out) {
    // Cleared first and filled only at the end from c, so a failure halfway leaves nothing of the
    // damaged text in out.
    out = StatementContext();
    StatementContext c;
    std::size_t at = 0;
    char tag = 0;
    std::string body;
    while (at < text.size()) {
        if (!Take(text, at, tag, body)) return false;
        switch (tag) {
            case 'I': if (!Number(body, c.insertId.emplace())) return false; break;
            case 'L': if (!Number(body, c.lastInsertId.emplace())) return false; break;
            case 'R': if (!Number(body, c.randSeeds.emplace().first)) return false; break;
            case 'r': if (!c.randSeeds || !Number(body, c.randSeeds->second)) return false; break;
            case 'T': if (!Number(body, c.unixTime.emplace())) return false; break;
            case 'N': case 'M': case 'S': {
                StatementContext::Variable v;
                v.null = tag == 'N';
                v.number = tag == 'M';
                std::string name = ToLowerAscii(body);
                char t2 = 0;
                if (!Take(text, at, t2, v.text) || t2 != 'v') return false;
                c.variables[name] = std::move(v);
                break;
            }
            case 'F': c.loadFileKnown = true; c.loadFile = std::move(body); break;
            case 'P': c.problem = std::move(body); break;
            default: return false;
        }
    }
    out = std::move(c);
    return true;
}

std::string DoubleText(double v) {
    if (!std::isfinite(v)) return {};
    char buf[400];
    const double a = std::fabs(v);
    // From 0.0001 up to just below 1e15 the digits are written out, so 0.5 stays 0.5, while 1e15
    // gives 1e+15.
    const bool plain = a == 0 || (a >= 1e-4 && a < 1e15);
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, plain ? std::chars_format::fixed : std::chars_format::scientific);
    if (ec != std::errc()) return {};
    return std::string(buf, p);
}

}  // namespace velquor::binlog
