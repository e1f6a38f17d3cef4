// Fuzz target for the wildcard matchers: MatchWildcard and MatchPathPattern on arbitrary pairs.
// Each answer must be symmetric, ignore letter case and the kind of slash, agree with a plain
// model whenever one side holds no wildcard, and be true for any pair that some name matches
// on both sides (a name made by filling in one pattern's wildcards). libFuzzer's time-out
// catches a matcher that takes unbounded time.
#include <cstring>
#include <string>
#include <vector>

#include "files/iterate.h"
#include "fuzz_input.h"

using varn_fuzz::Input;

namespace {

bool IsSep(char c) {
    return c == '/' || c == '\\';
}

char Fold(char c) {
    if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
    if (c == '\\') return '/';
    return c;
}

bool HasWildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// Pattern p against the plain name s, by memoised recursion over (pattern, name) positions.
class Model {
  public:
    Model(const std::string& p, const std::string& s, bool paths)
        : p_(p), s_(s), paths_(paths), memo_((p.size() + 1) * (s.size() + 1), -1) {}
    bool Match() { return At(0, 0); }

  private:
    bool At(size_t i, size_t j) {
        int8_t& m = memo_[i * (s_.size() + 1) + j];
        if (m < 0) m = Compute(i, j);
        return m;
    }
    bool Compute(size_t i, size_t j) {
        if (i == p_.size()) return j == s_.size();
        char c = p_[i];
        if (c == '*') {
            size_t run = i;
            while (run < p_.size() && p_[run] == '*')
                ++run;
            bool any = !paths_ || run - i >= 2;
            // "**" directly followed by a separator may stand for nothing with it.
            if (paths_ && any && run < p_.size() && IsSep(p_[run]) && At(run + 1, j)) return true;
            for (size_t k = j;; ++k) {
                if (At(run, k)) return true;
                if (k == s_.size() || (!any && IsSep(s_[k]))) return false;
            }
        }
        if (j == s_.size()) return false;
        if (c == '?') return At(i + 1, j + 1);
        return Fold(c) == Fold(s_[j]) && At(i + 1, j + 1);
    }
    const std::string& p_;
    const std::string& s_;
    bool paths_;
    std::vector<int8_t> memo_;
};

// A name matched by pattern p: every wildcard filled with bytes taken from the input.
std::string Instance(const std::string& p, bool paths, Input& in) {
    std::string s;
    for (size_t i = 0; i < p.size();) {
        if (p[i] == '?') {
            char c = char(in.U8());
            if (c == 0 || c == '*' || c == '?') c = 'q';
            s += c;
            ++i;
        } else if (p[i] == '*') {
            size_t run = i;
            while (run < p.size() && p[run] == '*')
                ++run;
            bool any = !paths || run - i >= 2;
            uint8_t n = in.U8() % 6;
            for (uint8_t k = 0; k < n; ++k) {
                char c = char(in.U8());
                if (c == 0 || c == '*' || c == '?' || (!any && IsSep(c))) c = 'x';
                s += c;
            }
            i = run;
        } else {
            s += p[i++];
        }
    }
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string Slashes(std::string s) {
    for (char& c : s)
        c = c == '/' ? '\\' : c == '\\' ? '/' : c;
    return s;
}

void Check(bool (*match)(const char*, const char*), bool paths, const std::string& a,
           const std::string& b, Input& in) {
    const bool ab = match(a.c_str(), b.c_str());
    FUZZ_CHECK(ab == match(b.c_str(), a.c_str()));
    FUZZ_CHECK(ab == match(Upper(a).c_str(), b.c_str()));
    FUZZ_CHECK(ab == match(Slashes(a).c_str(), b.c_str()));
    FUZZ_CHECK(match(a.c_str(), a.c_str()));
    if (!HasWildcard(b)) FUZZ_CHECK(ab == Model(a, b, paths).Match());
    if (!HasWildcard(a)) FUZZ_CHECK(ab == Model(b, a, paths).Match());
    // A name that fills in a's wildcards is matched by a, and when b matches it too, the
    // two patterns meet.
    std::string name = Instance(a, paths, in);
    FUZZ_CHECK(match(a.c_str(), name.c_str()));
    FUZZ_CHECK(Model(a, name, paths).Match());
    if (Model(b, name, paths).Match()) FUZZ_CHECK(ab);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    uint8_t mode = in.U8();
    std::string a = in.Bytes(in.U8());
    std::string b = in.Bytes(in.U8());
    a.resize(std::strlen(a.c_str()));
    b.resize(std::strlen(b.c_str()));
    if (varn_fuzz::Tracing())
        std::fprintf(stderr, "mode %d a %s b %s\n", mode & 1, varn_fuzz::Quote(a).c_str(),
                     varn_fuzz::Quote(b).c_str());
    if (mode & 1)
        Check(varn::MatchPathPattern, true, a, b, in);
    else
        Check(varn::MatchWildcard, false, a, b, in);
    // Long runs: a pattern of many stars against a long name must answer (in bounded time).
    if (mode & 2) {
        std::string stars(in.U8() + 1, '*');
        std::string longName = in.Rest();
        longName.resize(std::strlen(longName.c_str()));
        varn::MatchWildcard((stars + a + stars).c_str(), longName.c_str());
        varn::MatchPathPattern((stars + "/" + a + stars).c_str(), longName.c_str());
    }
    return 0;
}
