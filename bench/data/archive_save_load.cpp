// Save and load of a 1,000,000-pulse measurement file against 7-Zip on the same two entries:
//   save: CompressWith7Zip       vs  7zz a -m0=LZMA -mx3 -ms=off   (goal: time <= 1.0 x, size within 1 %)
//   load: ExtractFileWith7Zip    vs  7zz t                          (goal: time <= 1.3 x)
// and, when the energy series is built, the same through TEnergy::Save / TEnergy::Load.
// Runs are interleaved so that a load on the machine hits both sides alike; medians are printed.
//
// Usage: bench_archive_save_load [runs]   (default 5; needs 7zz on PATH for the comparison)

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
#include <random>
#include <string>
#include <vector>

#include "data/file_compression.h"

#if __has_include("data/energy.h")
#include "data/energy.h"
#define HAVE_TENERGY 1
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPulses = 1'000'000;

struct Timing {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double SelfCpu() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

template <class F>
Timing TimeHere(F&& f) {
    const double cpu0 = SelfCpu();
    const auto t0 = Clock::now();
    f();
    return {std::chrono::duration<double>(Clock::now() - t0).count(), SelfCpu() - cpu0};
}

// Runs a program (no shell) in folder with its output discarded; exits on failure.
Timing TimeProgram(const std::vector<std::string>& args, const fs::path& folder) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return {wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

Timing Median(std::vector<Timing> v) {
    auto mid = [](std::vector<double> x) {
        std::sort(x.begin(), x.end());
        return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
    };
    std::vector<double> wall, cpu;
    for (const auto& t : v) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    return {mid(wall), mid(cpu)};
}

// A 1 kHz laser at about 12.5 µJ with 2 % pulse-to-pulse spread; the meter stamps each pulse
// with its clock in microseconds.
struct Measurement {
    std::vector<float> energies;
    std::vector<double> times;
    std::vector<std::byte> records;
};

Measurement MakeMeasurement() {
    Measurement m;
    std::mt19937_64 rng(20240611);
    std::normal_distribution<double> energy(12.5, 0.25);
    std::normal_distribution<double> jitter(0.0, 2e-6);
    const double start = 45453.375;  // 10 June 2024, 09:00
    m.records.resize(kPulses * 16);
    for (std::size_t i = 0; i < kPulses; ++i) {
        const float e = static_cast<float>(energy(rng));
        const double seconds = std::round((static_cast<double>(i) * 1e-3 + jitter(rng)) * 1e6) / 1e6;
        const double t = start + seconds / 86400.0;
        m.energies.push_back(e);
        m.times.push_back(t);
        std::memcpy(&m.records[i * 16], &e, 4);
        std::memcpy(&m.records[i * 16 + 8], &t, 8);
    }
    return m;
}

const char* kIni =
    "[MeasurementInfo]\r\nName=Burn-in 1 kHz\r\nLaser=Q-switch 355\r\nSerialNumber=SN 20-1147\r\n"
    "Engineer=A. Weber\r\nSpecifiedEnergy=12.5\r\nSpecifiedDeviation=2\r\nRemarks=bench run\r\n"
    "Filename=/home/lab/run1.kiv\r\nDate=45453.375\r\nShots=1000000\r\nLeftCursor=0\r\n"
    "RightCursor=999999\r\nAutoStop=0\r\nRange=3\r\n\r\n";

std::uintmax_t FileSize(const fs::path& p) { return fs::file_size(p); }

void Row(const char* what, const Timing& t, std::uintmax_t size = 0) {
    if (size)
        std::printf("  %-38s %7.3f s  (CPU %6.3f s)  %10ju bytes\n", what, t.wall, t.cpu, size);
    else
        std::printf("  %-38s %7.3f s  (CPU %6.3f s)\n", what, t.wall, t.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool have7zz = std::system("command -v 7zz >/dev/null 2>&1") == 0;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-archive-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;

    const Measurement m = MakeMeasurement();
    const std::string ini = kIni;
    const std::span<const std::byte> iniBytes(reinterpret_cast<const std::byte*>(ini.data()), ini.size());
    {
        std::ofstream(dir / "run1.~tmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.records.data()), static_cast<std::streamsize>(m.records.size()));
        std::ofstream(dir / "run1.~ini", std::ios::binary).write(ini.data(), static_cast<std::streamsize>(ini.size()));
    }
    const std::vector<ergolux::ArchiveInput> entries = {{"run1.~tmp", m.records}, {"run1.~ini", iniBytes}};
    const std::string ours = (dir / "ours.kiv").string();

    std::vector<Timing> save, load, zipSave, zipTest, zipTestOurs, energySave, energyLoad;
    for (int r = 0; r < runs; ++r) {
        std::string error;
        save.push_back(TimeHere([&] {
            if (!ergolux::FileCompression().CompressWith7Zip(ours, entries, &error)) {
                std::fprintf(stderr, "save failed: %s\n", error.c_str());
                std::exit(1);
            }
        }));
        load.push_back(TimeHere([&] {
            std::vector<ergolux::ArchiveEntry> out;
            if (!ergolux::FileCompression().ExtractFileWith7Zip(ours, out, &error) || out.size() != 2 ||
                out[0].data.size() != m.records.size()) {
                std::fprintf(stderr, "load failed: %s\n", error.c_str());
                std::exit(1);
            }
        }));
        if (have7zz) {
            fs::remove(dir / "theirs.7z");
            zipSave.push_back(
                TimeProgram({"7zz", "a", "-m0=LZMA", "-mx3", "-ms=off", "theirs.7z", "run1.~tmp", "run1.~ini"}, dir));
            zipTest.push_back(TimeProgram({"7zz", "t", "theirs.7z"}, dir));
            zipTestOurs.push_back(TimeProgram({"7zz", "t", "ours.kiv"}, dir));
        }
#ifdef HAVE_TENERGY
        {
            ergolux::TEnergy series;
            series.AddValues(m.energies, m.times);
            const std::string file = (dir / "series.kiv").string();
            energySave.push_back(TimeHere([&] {
                if (!series.Save(file, error)) {
                    std::fprintf(stderr, "TEnergy::Save failed: %s\n", error.c_str());
                    std::exit(1);
                }
            }));
            ergolux::TEnergy loaded;
            energyLoad.push_back(TimeHere([&] {
                if (!loaded.Load(file, error) || loaded.Count() != static_cast<std::int32_t>(kPulses)) {
                    std::fprintf(stderr, "TEnergy::Load failed: %s\n", error.c_str());
                    std::exit(1);
                }
            }));
        }
#endif
    }

    std::printf("Measurement file of %zu pulses: data entry %zu bytes, ini entry %zu bytes; median of %d runs\n",
                kPulses, m.records.size(), ini.size(), runs);
    std::printf("save\n");
    const Timing ourSave = Median(save);
    Row("ours: CompressWith7Zip (incl. fsync)", ourSave, FileSize(ours));
    if (have7zz) {
        const Timing theirSave = Median(zipSave);
        Row("7zz a -m0=LZMA -mx3 -ms=off", theirSave, FileSize(dir / "theirs.7z"));
        const double sizeDiff =
            100.0 * (static_cast<double>(FileSize(ours)) / static_cast<double>(FileSize(dir / "theirs.7z")) - 1.0);
        std::printf("  => time %.2f x 7-Zip (goal <= 1.00), size %+.3f %% (goal within 1 %%)\n",
                    ourSave.wall / theirSave.wall, sizeDiff);
    }
    std::printf("load\n");
    const Timing ourLoad = Median(load);
    Row("ours: ExtractFileWith7Zip", ourLoad);
    if (have7zz) {
        const Timing theirTest = Median(zipTest);
        Row("7zz t (7-Zip's archive)", theirTest);
        Row("7zz t (our archive)", Median(zipTestOurs));
        std::printf("  => time %.2f x 7zz t (goal <= 1.30)\n", ourLoad.wall / theirTest.wall);
    }
#ifdef HAVE_TENERGY
    std::printf("through the energy series\n");
    Row("TEnergy::Save", Median(energySave), FileSize(dir / "series.kiv"));
    Row("TEnergy::Load", Median(energyLoad));
#endif
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
