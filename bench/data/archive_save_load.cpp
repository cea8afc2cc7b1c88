// Save and load of measurement files against 7-Zip, on three shapes of data:
//   even      1 ms spacing accumulated as the meter's decoding does (each time stamp the previous
//             one plus 1/86,400,000 day), gaussian energies
//   jittered  1..5 ms spacing at random, gaussian energies
//   constant  1 ms spacing, one energy for every pulse
// For each shape, in pairs (A B A B ...), with the median of the pair ratios:
//   save, in process:    TEnergy::Save                    vs 7zz a -m0=LZMA -mx3 -ms=off (whole process)
//                        goal: time <= 1.0 x, size within 1 %
//   load, in process:    TEnergy::Load                    vs 7zz t (whole process)
//   load, whole process: ergolux-cli info FILE            vs 7zz t       goal: <= 1.1 x
//   stats/histogram/export, whole process: ergolux-cli    vs ergolux-cli info (the load alone)
// Whole-process figures include start-up, as the user waits for it.
//
// Usage: bench_archive_save_load [pulses] [runs] [shape...]
//        (defaults 1000000 pulses, 5 runs, all shapes; needs 7zz on PATH for the comparisons and
//        ergolux-cli beside this program for the whole-process figures)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/energy.h"
#include "data/file_compression.h"

// Passed unchanged to each spawned program, so 7zz and ergolux-cli run with this process's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One measured run: wall-clock seconds, processor seconds, and the peak resident size in KiB that
// wait4 reports for a child; timings taken inside this process leave peakKiB at 0.
struct Timing {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long peakKiB = 0;
};

// Joins the seconds and microseconds of a timeval; for example 2 s and 500000 µs give 2.5.
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Processor time used so far by every thread of this process; only the difference between two
// readings is meaningful.
double SelfCpu() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Runs f here and measures it with the steady clock and the change in SelfCpu; no peak memory is
// taken, so the third field stays 0.
Timing TimeHere(const std::function<void()>& f) {
    const double cpu0 = SelfCpu();
    const auto t0 = Clock::now();
    f();
    return {std::chrono::duration<double>(Clock::now() - t0).count(), SelfCpu() - cpu0, 0};
}

// Runs a program (no shell) in folder with its output discarded; exits on failure.
Timing TimeProgram(const std::vector<std::string>& args, const fs::path& folder) {
    // argv points into the strings of args, so args must outlive the spawn; the trailing null ends
    // the list, as exec-style calls require.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are reopened on /dev/null in the child only, so the program's output
    // costs no terminal time and does not mix with the report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child moves into folder before it starts, which is why the argument lists can name files
    // bare, such as run1.kiv.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The clock starts before the spawn, so process creation and start-up fall inside the wall
    // time.
    const auto t0 = Clock::now();
    pid_t pid = 0;
    // posix_spawnp searches PATH when argv[0] has no slash, so "7zz" is found by name, while the
    // absolute path of ergolux-cli is used as given.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    // A signal or a non-zero exit status stops the whole benchmark, since a failed run's time
    // would mean nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", argv[0], args.size() > 1 ? argv[1] : "");
        std::exit(1);
    }
    // ru_maxrss is counted in kilobytes on Linux, which is why it goes into peakKiB.
    return {wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss};
}

// Sorts a copy; an even count averages the two middle values, for example {1, 2, 4, 7} gives 3.
double MedianOf(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

// A's and B's medians and the median of the ratios A/B pair by pair.
struct Pairs {
    // Index i of a and index i of b come from the same pass of the run loop, which is what lets
    // Ratio pair them.
    std::vector<Timing> a, b;
    // The member pointer picks which Timing field to take the median of, such as &Timing::wall.
    double Median(const std::vector<Timing>& v, double Timing::*field) const {
        std::vector<double> x;
        for (const auto& t : v) x.push_back(t.*field);
        return MedianOf(x);
    }
    double Ratio() const {
        std::vector<double> r;
        // Pairs stop at the shorter list. Taking the median of per-pair ratios cancels drift that
        // slows both members of a pair alike; for example, pairs 1.0/0.8 and 1.2/1.0 give 1.25 and
        // 1.2, so the median is 1.225.
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i].wall / b[i].wall);
        return MedianOf(r);
    }
};

// make fills vectors already sized to n: energies, and time stamps in days.
struct Shape {
    const char* name;
    std::function<void(std::size_t, std::vector<float>&, std::vector<double>&)> make;
};

// Every shape's first time stamp, in days; the generators add their spacing to it.
const double kStart = 45453.375;  // 10 June 2024, 09:00

// The step is added to a running total instead of computing kStart + i × step, so rounding error
// builds up from stamp to stamp.
void Even(std::size_t n, std::vector<float>& e, std::vector<double>& t, bool constantEnergy) {
    // A fixed seed gives the same values on every run, so sizes and times compare between runs.
    std::mt19937_64 rng(20240611);
    std::normal_distribution<float> energy(12.5f, 0.25f);
    double time = kStart;
    for (std::size_t i = 0; i < n; ++i) {
        // With constantEnergy the distribution is never drawn from, so every energy is exactly
        // 12.5.
        e[i] = constantEnergy ? 12.5f : energy(rng);
        t[i] = time;
        time += 1.0 / 86400000.0;
    }
}

// Spacing is summed as whole microseconds in an integer and each stamp is converted from kStart,
// so nothing accumulates in floating point; for example, spacings of 1000 and 2500 µs give kStart,
// kStart + 1000/86400e6 and kStart + 3500/86400e6.
void Jittered(std::size_t n, std::vector<float>& e, std::vector<double>& t) {
    std::mt19937_64 rng(20240612);
    std::normal_distribution<float> energy(12.5f, 0.25f);
    // Bounds are inclusive: 1000 to 5000 µs, that is 1 to 5 ms.
    std::uniform_int_distribution<int> spacingMicroseconds(1000, 5000);
    std::uint64_t micros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        e[i] = energy(rng);
        t[i] = kStart + static_cast<double>(micros) / 86400e6;
        micros += static_cast<std::uint64_t>(spacingMicroseconds(rng));
    }
}

// The names here are what the shape arguments on the command line are matched against, and this
// order is the order the shapes run in.
const std::vector<Shape> kShapes = {
    {"even", [](std::size_t n, auto& e, auto& t) { Even(n, e, t, false); }},
    {"jittered", [](std::size_t n, auto& e, auto& t) { Jittered(n, e, t); }},
    {"constant", [](std::size_t n, auto& e, auto& t) { Even(n, e, t, true); }},
};

// A size of 0 drops the bytes column, so an empty file would print with no size.
void Row(const char* what, double seconds, std::uintmax_t size = 0) {
    if (size)
        std::printf("    %-44s %8.3f s  %12ju bytes\n", what, seconds, size);
    else
        std::printf("    %-44s %8.3f s\n", what, seconds);
}

// Ends the program at once with status 1; the temporary folder is left behind.
void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t pulses = argc > 1 ? static_cast<std::size_t>(std::atoll(argv[1])) : 1'000'000;
    // std::max keeps at least one run, so each list whose median is printed has a value.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Arguments after the first two are shape names; with fewer than three arguments both ends are
    // argv + argc, the list is empty, and every shape runs.
    std::vector<std::string> wanted(argv + std::min(argc, 3), argv + argc);
    // command -v runs through the shell and exits 0 only when 7zz is found on PATH.
    const bool have7zz = std::system("command -v 7zz >/dev/null 2>&1") == 0;
    // /proc/self/exe resolves to this program's binary, so ergolux-cli is looked for beside it
    // whatever the working directory.
    const fs::path cli = fs::canonical("/proc/self/exe").parent_path() / "ergolux-cli";
    const bool haveCli = fs::exists(cli);

    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the string must stay writable; an unset or empty
    // TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-archive-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;
    std::printf("%zu pulses a measurement, %d pairs of runs, medians (ratios: median of the pair ratios)\n", pulses,
                runs);

    for (const Shape& shape : kShapes) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape.name) == wanted.end()) continue;
        std::printf("%s\n", shape.name);
        std::vector<float> energies(pulses);
        std::vector<double> times(pulses);
        shape.make(pulses, energies, times);
        ergolux::TEnergy series;
        series.AddValues(energies, times);
        series.Information().NameOfMeasurement = std::string("bench ") + shape.name;
        // Swapping with an empty vector releases the buffers, which clear() would not; neither
        // vector is used after AddValues.
        std::vector<float>().swap(energies);
        std::vector<double>().swap(times);

        const std::string ours = (dir / "run1.kiv").string();
        std::string error;
        // This untimed save writes the file that 7-Zip's input files and every load run read from.
        if (!series.Save(ours, error)) Fail("TEnergy::Save failed: " + error);
        // 7-Zip gets the same two entries as files.
        {
            std::vector<ergolux::ArchiveEntry> entries;
            // The entries read out of the saved archive are written as separate files, so 7zz a
            // compresses the same content; the 7zz a command and the clean-up list name them
            // run1.~tmp and run1.~ini.
            if (!ergolux::FileCompression().ExtractFileWith7Zip(ours, entries, &error)) Fail(error);
            for (const auto& e : entries)
                std::ofstream(dir / e.name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(e.data.data()), static_cast<std::streamsize>(e.data.size()));
        }

        Pairs save, loadHere, loadWhole;
        Pairs stats, histogram, exportText;
        // Each pass times A and then B of every pair back to back, so slow changes in the machine
        // fall on both members of a pair.
        for (int r = 0; r < runs; ++r) {
            save.a.push_back(TimeHere([&] {
                if (!series.Save(ours, error)) Fail("TEnergy::Save failed: " + error);
            }));
            if (have7zz) {
                // theirs.7z is deleted first because 7zz a adds to an existing archive, which
                // would change both the time and the size.
                fs::remove(dir / "theirs.7z");
                save.b.push_back(TimeProgram(
                    {"7zz", "a", "-m0=LZMA", "-mx3", "-ms=off", "theirs.7z", "run1.~tmp", "run1.~ini"}, dir));
            }
            // A fresh TEnergy is loaded each run, so its construction and destruction are timed
            // too; a pulse count other than pulses also counts as failure.
            loadHere.a.push_back(TimeHere([&] {
                ergolux::TEnergy loaded;
                if (!loaded.Load(ours, error) || static_cast<std::size_t>(loaded.Count()) != pulses)
                    Fail("TEnergy::Load failed: " + error);
            }));
            // Without 7zz the all-zero Timing is still pushed, keeping one entry per run in
            // loadHere.b, but its ratio is not printed then.
            Timing test;
            if (have7zz) test = TimeProgram({"7zz", "t", "run1.kiv"}, dir);
            loadHere.b.push_back(test);
            if (haveCli) {
                // One info run is both the whole-process load figure and the B side of stats,
                // histogram and export, so each of those ratios is command time over load time
                // within the same pass.
                const Timing info = TimeProgram({cli.string(), "info", "run1.kiv"}, dir);
                loadWhole.a.push_back(info);
                if (have7zz) loadWhole.b.push_back(TimeProgram({"7zz", "t", "run1.kiv"}, dir));
                stats.a.push_back(TimeProgram({cli.string(), "stats", "run1.kiv"}, dir));
                stats.b.push_back(info);
                histogram.a.push_back(TimeProgram({cli.string(), "histogram", "run1.kiv", "--bins", "50"}, dir));
                histogram.b.push_back(info);
                // Deleted so each export starts with no output file present.
                fs::remove(dir / "export.txt");
                exportText.a.push_back(TimeProgram({cli.string(), "export", "run1.kiv", "-o", "export.txt"}, dir));
                exportText.b.push_back(info);
            }
        }

        std::printf("  save\n");
        // The size is that of the file left by the last timed save.
        Row("TEnergy::Save (in process, incl. fsync)", save.Median(save.a, &Timing::wall), fs::file_size(ours));
        if (have7zz) {
            Row("7zz a -m0=LZMA -mx3 -ms=off (whole process)", save.Median(save.b, &Timing::wall),
                fs::file_size(dir / "theirs.7z"));
            // The size figure is the percentage difference; for example, 1,010,000 bytes against
            // 1,000,000 prints +1.00 %.
            std::printf("    => time %.2f x 7-Zip (goal <= 1.00), size %+.2f %% (goal within 1 %%)\n", save.Ratio(),
                        100.0 * (static_cast<double>(fs::file_size(ours)) /
                                     static_cast<double>(fs::file_size(dir / "theirs.7z")) -
                                 1.0));
        }
        std::printf("  load\n");
        Row("TEnergy::Load (in process)", loadHere.Median(loadHere.a, &Timing::wall));
        if (have7zz) {
            Row("7zz t (whole process)", loadHere.Median(loadHere.b, &Timing::wall));
            std::printf("    => in process %.2f x 7zz t\n", loadHere.Ratio());
        }
        if (haveCli) {
            Row("ergolux-cli info (whole process)", loadWhole.Median(loadWhole.a, &Timing::wall));
            long peak = 0;
            // The highest peak over all runs is used, not the median; for example, 40,000 KiB over
            // 1,000,000 pulses prints 41.0 bytes a pulse.
            for (const Timing& t : loadWhole.a) peak = std::max(peak, t.peakKiB);
            std::printf("    peak memory of ergolux-cli info: %.1f bytes a pulse\n",
                        static_cast<double>(peak) * 1024.0 / static_cast<double>(pulses));
            if (have7zz) std::printf("    => whole process %.2f x 7zz t (goal <= 1.10)\n", loadWhole.Ratio());
            std::printf("  analysis, whole process, against ergolux-cli info of the same file\n");
            Row("ergolux-cli stats", stats.Median(stats.a, &Timing::wall));
            Row("ergolux-cli histogram --bins 50", histogram.Median(histogram.a, &Timing::wall));
            Row("ergolux-cli export -o export.txt", exportText.Median(exportText.a, &Timing::wall));
            std::printf("    => stats %.2f x, histogram %.2f x, export %.2f x the load\n", stats.Ratio(),
                        histogram.Ratio(), exportText.Ratio());
        }
        // Clearing the per-shape files lets the next shape start empty, including no old archive
        // for 7zz a to add to.
        for (const char* name : {"run1.~tmp", "run1.~ini", "theirs.7z", "export.txt", "run1.kiv"})
            fs::remove(dir / name);
    }
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing at the end of the run.
    fs::remove_all(dir, ec);
    return 0;
}
