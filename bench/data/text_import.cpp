// Plain-text import of 1,000,000 lines: TEnergy::Load on a ".txt" energy list against awk
// (gawk) matching the same pattern on the same file, with bytes as characters (LC_ALL=C, the
// import's own view of a line) and in a UTF-8 locale. Medians of several runs, in wall-clock
// time and in processor time (user + system; steadier on a shared machine).
//   bench_text_import [lines] [runs]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "data/energy.h"

namespace {

// An even count returns the upper of the two middle values, without averaging.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// For RUSAGE_CHILDREN the figures cover only children that have been waited for, which std::system
// does before it returns.
double cpuMs(int who) {
    rusage u{};
    ::getrusage(who, &u);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// One entry per successful run in each list, appended by measure.
struct Timing {
    std::vector<double> wall, cpu;
};

// Runs work once and records its wall-clock and processor time (of this process or of the
// children it waited for).
bool measure(Timing& timing, int who, const std::function<bool()>& work) {
    const double c0 = cpuMs(who);
    const auto t0 = std::chrono::steady_clock::now();
    // A failed run records nothing, so the lists hold only successful runs.
    if (!work()) return false;
    timing.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    timing.cpu.push_back(cpuMs(who) - c0);
    return true;
}

// awkPattern is a gawk extended regular expression; semicolon selects ';' between the fields with
// ',' as the decimal mark, instead of ',' with '.'.
struct Layout {
    const char* name;
    const char* awkPattern;
    bool semicolon;
};

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    char dir[] = "/tmp/ergolux-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;

    // Each pattern expects five integer digits, a decimal mark, ten decimals, a separator and a
    // number, matching the lines written below while the time stamps keep five integer digits.
    const Layout layouts[] = {
        {"decimal point", "[0-9]{5}.[0-9]{10},[0-9]+.[0-9]+", false},
        {"decimal comma", "[0-9]{5},[0-9]{10};[0-9]+,[0-9]+", true},
    };
    std::printf("Text import of %ld lines, medians of %d runs (ms; ratio = import / awk)\n", lines, runs);
    std::printf("%-14s | %8s %8s %6s | %8s %8s %6s | %10s %6s\n", "layout", "import", "awk C", "ratio", "import",
                "awk C", "ratio", "awk UTF-8", "ratio");
    std::printf("%-14s | %24s | %24s | %17s\n", "", "wall clock", "processor time", "wall clock");
    int status = 0;
    for (const Layout& layout : layouts) {
        const std::string file = std::string(dir) + "/list.txt";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            // Two header lines come before the data, and every line ends in CRLF.
            std::fputs("Kiv energy list\r\nTime;Energy\r\n", f);
            for (long i = 0; i < lines; ++i) {
                char line[64];
                // For i = 2 in the decimal-comma layout this writes
                // "45123.0000231480;250.250\r\n", which the replace below turns into
                // "45123,0000231480;250,250\r\n".
                const int n = std::snprintf(line, sizeof line, layout.semicolon ? "%.10f;%.3f\r\n" : "%.10f,%.3f\r\n",
                                            45123.0 + static_cast<double>(i) * 1.1574e-5,
                                            250.0 + static_cast<double>(i % 97) * 0.125);
                // The replace covers only the n bytes written, not the rest of the buffer.
                if (layout.semicolon) std::replace(line, line + n, '.', ',');
                std::fwrite(line, 1, static_cast<std::size_t>(n), f);
            }
            std::fclose(f);
        }
        Timing ours, awkC, awkUtf8;
        int pulses = 0;
        // gawk counts matching lines and its output is discarded; each run adds its own LC_ALL
        // prefix.
        const std::string awk = std::string("gawk 'match($0, /") + layout.awkPattern + "/) { n++ } END { print n }' " +
                                file + " > /dev/null";
        bool ok = true;
        // The loop stops at the first failure, leaving the remaining runs undone.
        for (int r = 0; r < runs && ok; ++r) {
            ok = measure(ours, RUSAGE_SELF, [&] {
                ergolux::TEnergy series;
                std::string error;
                const bool loaded = series.Load(file, error);
                // The pulse count from the last load is printed with the row.
                pulses = series.Count();
                return loaded;
            });
            // The && skips both awk runs once the import has failed.
            ok = ok && measure(awkC, RUSAGE_CHILDREN, [&] { return std::system(("LC_ALL=C " + awk).c_str()) == 0; });
            ok = ok &&
                 measure(awkUtf8, RUSAGE_CHILDREN, [&] { return std::system(("LC_ALL=C.UTF-8 " + awk).c_str()) == 0; });
        }
        std::remove(file.c_str());
        if (!ok) {
            std::fprintf(stderr, "%s: the import or awk failed\n", layout.name);
            status = 1;
            continue;
        }
        // Ratios are taken between medians, not pair by pair.
        const double ow = median(ours.wall), aw = median(awkC.wall), oc = median(ours.cpu), ac = median(awkC.cpu),
                     uw = median(awkUtf8.wall);
        std::printf("%-14s | %8.1f %8.1f %6.3f | %8.1f %8.1f %6.3f | %10.1f %6.3f   (%d pulses)\n", layout.name, ow, aw,
                    ow / aw, oc, ac, oc / ac, uw, ow / uw, pulses);
    }
    std::printf("goal: ratio at most 0.2\n");
    ::rmdir(dir);
    // Non-zero if any layout failed.
    return status;
}
