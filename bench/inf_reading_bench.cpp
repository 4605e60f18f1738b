// The filter cleanup's reading of an INF (the three passes of the module: the
// strings, the filter lines with a registry that accepts everything, the service
// binaries) over generated INFs, ordinary and hostile, of two sizes. For each it
// prints the throughput, its ratio to a plain line-feed scan of the same bytes
// (the peer: no reader can do less), the ratio of the two sizes' throughputs
// (near 1 when the time is linear) and the peak memory of the process that read
// it, each case in a process of its own.
#include "core/inf_fields.h"
#include "core/inf_lines.h"
#include "core/inf_strings.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Bytes of an INF made line by line, handed out in pieces as a file is read.
class GeneratedInf {
public:
    // The size counts bytes and includes the head. The text stops exactly there, so the last line
    // may be cut short and have no line feed.
    GeneratedInf(std::string head, std::function<std::string(std::size_t)> line, std::size_t size)
        : head_(std::move(head)), line_(std::move(line)), size_(size) {}

    // Has to run before each pass. Without it a first pass would miss the head, since pending_
    // starts out empty, and a later pass would get 0 bytes at once. Nothing is kept between
    // passes: the lines are made again from index 0, so each pass sees the same bytes.
    void Rewind()
    {
        produced_ = 0;
        index_ = 0;
        pending_ = head_;
        at_ = 0;
    }

    // The next piece of at most capacity bytes; 0 at the end.
    std::size_t Read(unsigned char* buffer, std::size_t capacity)
    {
        std::size_t filled = 0;
        while (filled < capacity && produced_ < size_) {
            if (at_ == pending_.size()) {
                pending_ = line_(index_++);
                at_ = 0;
            }
            std::size_t n = pending_.size() - at_;
            // Whichever runs out first sets the piece: the pending line, the caller's buffer or
            // the total size. A line longer than the buffer carries on at at_ in the next call.
            n = std::min({n, capacity - filled, size_ - produced_});
            std::memcpy(buffer + filled, pending_.data() + at_, n);
            at_ += n;
            filled += n;
            produced_ += n;
        }
        return filled;
    }

private:
    std::string head_;
    std::function<std::string(std::size_t)> line_;
    std::size_t size_;
    std::size_t produced_ = 0;
    std::size_t index_ = 0;
    std::string pending_;
    std::size_t at_ = 0;
};

constexpr std::size_t kChunk = 16384;  // as the module reads

// Each chunk is drained of its lines before the next is fed. A last line without a line feed comes
// only from FinishLine, which is also how the case of one endless line delivers its text.
template <typename OnLine>
void ForEachLine(GeneratedInf& inf, OnLine&& onLine)
{
    inf.Rewind();
    keltinst::core::InfLineReader reader;
    unsigned char chunk[kChunk];
    std::wstring_view line;
    for (std::size_t got = inf.Read(chunk, kChunk); got != 0; got = inf.Read(chunk, kChunk)) {
        reader.Feed(chunk, got);
        while (reader.NextLine(line))
            onLine(line);
    }
    if (reader.FinishLine(line))
        onLine(line);
}

// The strings need a whole pass of their own first, because the filter pass looks them up. The sum
// of the lengths gives the work a result that the caller uses.
std::size_t Cleanup(GeneratedInf& inf)
{
    keltinst::core::InfStrings strings;
    ForEachLine(inf, [&](std::wstring_view line) { strings.AddLine(line); });
    // Shared by the second and third passes as working storage, so that a vector is not made for
    // each line.
    std::vector<std::wstring> fields;
    std::size_t seen = 0;
    ForEachLine(inf, [&](std::wstring_view line) {
        keltinst::core::WalkFilterLine(line, strings, fields,
                                       [&](const std::wstring& key, const std::wstring& value,
                                           const std::wstring& name) -> std::size_t {
                                           seen += key.size() + value.size() + name.size();
                                           return 5;
                                       });
    });
    ForEachLine(inf, [&](std::wstring_view line) {
        if (keltinst::core::IsServiceBinaryLine(line))
            seen += keltinst::core::ServiceBinaryName(line, fields).size();
    });
    return seen;
}

// The peer: the same bytes read three times, each time only scanned for line feeds.
std::size_t ScanLineFeeds(GeneratedInf& inf)
{
    std::size_t lines = 0;
    unsigned char chunk[kChunk];
    // Three passes, like Cleanup. Both timings therefore include the making of the text three
    // times over, and the ratio compares whole readings, not the parsing alone.
    for (int pass = 0; pass < 3; ++pass) {
        inf.Rewind();
        for (std::size_t got = inf.Read(chunk, kChunk); got != 0; got = inf.Read(chunk, kChunk)) {
            // The length shrinks as p moves on. When the line feed is the last byte of the chunk,
            // p reaches chunk + got, the length is 0 and memchr returns null, which ends the loop.
            for (const unsigned char* p = chunk; (p = static_cast<const unsigned char*>(
                                                      std::memchr(p, '\n', static_cast<std::size_t>(chunk + got - p)))) != nullptr;
                 ++p)
                ++lines;
        }
    }
    return lines;
}

// The best of three runs is the one least disturbed by other work on the machine.
double Seconds(const std::function<void()>& run)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Low byte first, to agree with the FF FE mark in that case's head: "A" becomes 41 00.
std::string Utf16(const std::string& text)
{
    std::string bytes;
    for (const char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

struct Case {
    const char* name;
    std::string head;
    std::function<std::string(std::size_t)> line;
};

const std::string kFilterLine = "HKLM, SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e967-e325-11ce-bfc1-08002be10318}, "
                                "UpperFilters, 0x00010008, keltflt\r\n";

std::vector<Case> Cases()
{
    // Built once and captured by value, as the lambda outlives this function.
    const std::string tokens(30000, '%');
    return {
        {"ordinary lines",
         "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\n",
         [](std::size_t i) {
             return i % 3 == 0 ? "ServiceBinary = %12%\\keltflt.sys\r\n"
                               : (i % 3 == 1 ? kFilterLine : "; a comment line of an ordinary length\r\n");
         }},
        {"ordinary lines, utf-16", "\xff\xfe",
         [](std::size_t i) { return Utf16(i % 2 == 0 ? "ServiceBinary = %12%\\keltflt.sys\r\n" : kFilterLine); }},
        {"one line without end", "", [](std::size_t) { return std::string(65536, 'x'); }},
        {"long lines of commas", "",
         [](std::size_t) { return "UpperFilter" + std::string(32000, ',') + "\n"; }},
        {"long lines of HKLM fields", "",
         [](std::size_t) {
             // Each round adds 13 characters, so the line stops at 11 + 2461 * 13 = 32004
             // characters before its line feed.
             std::string line = "UpperFilter";
             while (line.size() < 32000)
                 line += ",HKLM,k,v,f,n";
             return line + "\n";
         }},
        {"many tokens", "[Strings]\r\nT = " + std::string(4000, 't') + "\r\n[Install]\r\n",
         [](std::size_t) {
             // The loop stops at 32001 characters with 10665 tokens. T has 4000 characters, so
             // replacing each one in full would make over 42 million characters from one line.
             std::string line = "HKLM, ";
             while (line.size() < 32000)
                 line += "%T%";
             return line + ", UpperFilters, 0, %T%%T%%T%%T%%T%%T%%T%%T%%T%\r\n";
         }},
        {"huge strings section", "[Strings]\r\n",
         [](std::size_t i) { return "key" + std::to_string(i) + " = \"" + std::string(40, 'v') + "\"\r\n"; }},
        {"strings of long values", "[Strings]\r\n",
         [](std::size_t i) { return "key" + std::to_string(i) + " = " + std::string(30000, 'v') + "\r\n"; }},
        {"percent signs", "[Strings]\r\n", [tokens](std::size_t) { return "UpperFilter," + tokens + "\r\n"; }},
    };
}

struct Figures {
    double seconds;
    double peerSeconds;
    long peakKib;
};

// Runs one case in a child process, so that its peak memory is its own.
bool Measure(const Case& c, std::size_t size, Figures& figures)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        GeneratedInf inf(c.head, c.line, size);
        // Being volatile, it keeps the compiler from dropping the measured calls as unused.
        volatile std::size_t sink = 0;
        const double peer = Seconds([&] { sink = sink + ScanLineFeeds(inf); });
        const double seconds = Seconds([&] { sink = sink + Cleanup(inf); });
        const double both[2] = {seconds, peer};
        const ssize_t written = write(pipeEnds[1], both, sizeof both);
        // _exit leaves the stdio buffers copied from the parent unflushed; a plain exit could
        // print the parent's pending table rows again.
        _exit(written == static_cast<ssize_t>(sizeof both) ? 0 : 1);
    }
    // While the parent held this end open, the read below would never see the end of the pipe if
    // the child died before writing.
    close(pipeEnds[1]);
    double both[2] = {};
    const ssize_t got = read(pipeEnds[0], both, sizeof both);
    close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    // The test for a failed fork comes first, because wait4 with -1 would wait for any child.
    if (child < 0 || wait4(child, &status, 0, &usage) != child || status != 0 || got != sizeof both)
        return false;
    // The order matches the child's array: cleanup first, then peer. On Linux ru_maxrss is in KiB.
    figures = {both[0], both[1], usage.ru_maxrss};
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 64;
    // By default the sizes are 16 MiB and 64 MiB.
    const std::size_t small = mib * 1024 * 1024 / 4;
    const std::size_t large = mib * 1024 * 1024;
    std::printf("%-28s %10s %10s %9s %13s %19s\n", "case", "MiB/s", "peer MiB/s", "vs peer", "linear (4x)",
                "peak KiB (1/4, 1)");
    int failures = 0;
    for (const Case& c : Cases()) {
        Figures a{}, b{};
        // If the small size fails, the large one is not run. Other cases still are, and the exit
        // status is then 1.
        if (!Measure(c, small, a) || !Measure(c, large, b)) {
            std::printf("%-28s failed\n", c.name);
            ++failures;
            continue;
        }
        const double rateSmall = static_cast<double>(small) / (1024.0 * 1024.0) / a.seconds;
        const double rateLarge = static_cast<double>(large) / (1024.0 * 1024.0) / b.seconds;
        const double peerLarge = static_cast<double>(large) / (1024.0 * 1024.0) / b.peerSeconds;
        // For the linear column, quadratic time would take 16 times as long for 4 times the bytes,
        // giving about 0.25.
        std::printf("%-28s %10.1f %10.1f %9.2f %13.2f %9ld %9ld\n", c.name, rateLarge, peerLarge,
                    rateLarge / peerLarge, rateLarge / rateSmall, a.peakKib, b.peakKib);
    }
    return failures == 0 ? 0 : 1;
}
