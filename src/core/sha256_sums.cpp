#include "core/sha256_sums.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace keltinst::core {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Why path cannot name a file below the folder; empty when it can.
std::string PathProblem(std::string_view path)
{
    if (path.empty())
        return "no path";
    if (path.size() > kSha256SumsMaxPath)
        return "a path over " + std::to_string(kSha256SumsMaxPath) + " characters";
    for (char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e || c == '\\' || c == ':')
            return "a path with a character other than printable ASCII, or a backslash or a colon";
    }
    if (path.front() == '/')
        return "an absolute path";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        // Windows drops a part's last dots and blanks: "..." names the folder
        // itself, "a." the file a.
        if (part.empty() || part.back() == '.' || part.back() == ' ')
            return "a path with an empty part or one ending with a dot or a blank";
        start = end + 1;
    }
    return {};
}

std::string Folded(std::string_view path)
{
    std::string folded(path);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

bool ParseSha256Sums(std::string_view text, std::vector<Sha256Sum>& sums, Sha256SumsError& error)
{
    sums.clear();
    error = {};
    if (text.size() > kSha256SumsMaxBytes) {
        error.message = "over " + std::to_string(kSha256SumsMaxBytes) + " bytes";
        return false;
    }
    const auto fail = [&](std::size_t line, std::string message) {
        error.line = line;
        error.message = std::move(message);
        sums.clear();
        return false;
    };
    std::set<std::string> seen;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (sums.size() == kSha256SumsMaxFiles)
            return fail(number, "over " + std::to_string(kSha256SumsMaxFiles) + " files");
        if (line.size() < 66 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*'))
            return fail(number, "not a digest of 64 hex digits, two blanks and a path");
        Sha256Sum sum;
        for (std::size_t i = 0; i < 32; ++i) {
            const int high = HexValue(line[2 * i]);
            const int low = HexValue(line[2 * i + 1]);
            if (high < 0 || low < 0)
                return fail(number, "not a digest of 64 hex digits, two blanks and a path");
            sum.digest[i] = static_cast<unsigned char>(high * 16 + low);
        }
        const std::string_view path = line.substr(66);
        const std::string problem = PathProblem(path);
        if (!problem.empty())
            return fail(number, problem);
        if (!seen.insert(Folded(path)).second)
            return fail(number, "a path listed twice");
        sum.path = path;
        sums.push_back(std::move(sum));
    }
    return true;
}

}  // namespace keltinst::core
