// The archive service: our 7z files round-trip and satisfy 7-Zip, 7-Zip's files of every usual
// kind load, and bad or hostile archives and failed writes end in a reason without harm.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/file_compression.h"
#include "data/seven_zip_writer.h"
#include "forged_archive.h"

namespace ergolux {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using Bytes = std::vector<std::byte>;

// Copies the string's bytes as they are, with no encoding step, so escaped non-UTF-8 bytes
// survive.
Bytes ToBytes(const std::string& s) {
    Bytes b(s.size());
    std::memcpy(b.data(), s.data(), s.size());
    return b;
}

// Pulse records as a measurement stores them: float energy, four zero bytes, double day number.
Bytes PulseRecords(std::size_t count, unsigned seed = 1) {
    // Fixed seed: every call with the same count and seed gives the same bytes, so failures
    // reproduce.
    std::mt19937 rng(seed);
    std::normal_distribution<double> energy(12.5, 0.3);
    // Each record takes 16 bytes: the float at offset 0, bytes 4 to 7 left zero by the vector, the
    // double at offset 8.
    Bytes out(count * 16);
    for (std::size_t i = 0; i < count; ++i) {
        const float e = static_cast<float>(energy(rng));
        // Adding i * 0.001 / 86400 to a day number puts consecutive records one millisecond apart.
        const double t = 45123.4 + static_cast<double>(i) * 0.001 / 86400.0;
        std::memcpy(&out[i * 16], &e, 4);
        std::memcpy(&out[i * 16 + 8], &t, 8);
    }
    return out;
}

Bytes RandomBytes(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    Bytes out(n);
    // The conversion keeps only the low byte of each 32-bit draw.
    for (auto& b : out) b = static_cast<std::byte>(rng());
    return out;
}

// The information entry as an older Windows installation wrote it: Windows-1252, CR LF.
const std::string kWindowsIni = "[MeasurementInfo]\r\nEngineer=J\xFCrgen M\xFCller\r\nRemarks=5 \xB5J \xB1 2%\r\n\r\n";

// The spans point into the caller's Bytes, which must outlive every use of the returned inputs.
std::vector<ArchiveInput> Inputs(const std::vector<std::pair<std::string, const Bytes*>>& list) {
    std::vector<ArchiveInput> in;
    for (const auto& [name, data] : list) in.push_back({name, std::span<const std::byte>(*data)});
    return in;
}

struct CommandResult {
    // Stays -1 when the pipe cannot be opened or the command does not exit normally.
    int status = -1;
    std::string output;
};

CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    // Merges standard error into the output the tests search, and gives the command no input so a
    // prompt ends instead of waiting.
    FILE* p = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = ::pclose(p);
    // Only a normal exit yields its exit code; a signal leaves -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool Have7zz() {
    // Looked up once per process; a missing 7zz makes the tests that need it skip rather than
    // fail.
    static const bool found = RunCommand("command -v 7zz").status == 0;
    return found;
}

// Single quotes keep spaces and backslashes in paths literal for the shell.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

void WriteFile(const fs::path& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), {});
    return ToBytes(s);
}

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Sorted so listings compare equal whatever order the directory yields them in.
    std::sort(names.begin(), names.end());
    return names;
}

class FileCompressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // Each test gets its own fresh folder under TMPDIR, or /tmp when that is unset or empty.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/archive-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // FileCompression() hands out shared state, so a handler left by an earlier test is
        // cleared before this one starts.
        FileCompression().OnProgressChange = nullptr;
    }
    void TearDown() override {
        FileCompression().OnProgressChange = nullptr;
        std::error_code ec;
        // The error_code form keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // A measurement file's two entries written by us.
    std::string WriteMeasurement(const std::string& name, const Bytes& data, const Bytes& ini) {
        const std::string path = Path(name);
        std::string error;
        // EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void.
        EXPECT_TRUE(
            FileCompression().CompressWith7Zip(path, Inputs({{"run1.~tmp", &data}, {"run1.~ini", &ini}}), &error))
            << error;
        return path;
    }

    fs::path dir_;
};

TEST(ArchiveProgress, RoundsHalvesToEven) {
    struct Case {
        std::uint64_t done, total;
        int percent;
    };
    // Halves go to the even percent: 5/1000 is 0.5 and gives 0, 15 gives 2, 25 gives 2, 35 gives
    // 4, 995 gives 100. A zero total counts as finished, and half of the largest 64-bit value over
    // that value gives 50, where done * 100 would overflow.
    for (const Case& c : {Case{5, 1000, 0}, Case{6, 1000, 1}, Case{15, 1000, 2}, Case{25, 1000, 2}, Case{35, 1000, 4},
                          Case{985, 1000, 98}, Case{995, 1000, 100}, Case{1, 3, 33}, Case{2, 3, 67}, Case{0, 0, 100},
                          Case{~0ull / 2, ~0ull, 50}})
        EXPECT_EQ(ArchiveProgress::RoundedPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(ArchiveProgress, ReportsEachPercentOnceAndNeverZero) {
    ArchiveProgress progress(1000);
    std::vector<int> reported;
    // A zero return means nothing new: 0 and 4 round to 0, 14 repeats 1, the second 20 and the
    // falling 19 both round to 2 again, and the second 1000 repeats 100.
    for (std::uint64_t done : {0, 4, 6, 14, 20, 20, 19, 1000, 1000})
        if (const int p = progress.Update(done)) reported.push_back(p);
    EXPECT_THAT(reported, ElementsAre(1, 2, 100));
}

TEST_F(FileCompressionTest, RoundTripKeepsNamesOrderAndBytes) {
    const Bytes records = PulseRecords(1001);
    const Bytes ini = ToBytes(kWindowsIni);
    const Bytes empty;
    const Bytes noise = RandomBytes(300000);  // incompressible: the packed stream is larger
    const Bytes oneByte = ToBytes("x");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, const Bytes*>> entries;
    };
    const std::vector<Case> cases = {
        {"measurement", {{"run1.~tmp", &records}, {"run1.~ini", &ini}}},
        {"no pulses", {{"run1.~tmp", &empty}, {"run1.~ini", &ini}}},
        {"only empty entries", {{"a.~tmp", &empty}, {"a.~ini", &empty}}},
        {"incompressible", {{"noise.bin", &noise}, {"one", &oneByte}}},
        {"non-ASCII names",
         {{"Messung \xC2\xB5J.~tmp", &records},
          {"Pr\xC3\xBC"
           "fung.~ini",
           &ini}}},
    };
    // Entries are compared by index, so order as well as names and bytes must survive; every case
    // reuses one path, so each write also replaces the last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("roundtrip.kiv");
        std::string error;
        ASSERT_TRUE(FileCompression().CompressWith7Zip(path, Inputs(c.entries), &error)) << error;
        std::vector<ArchiveEntry> out;
        ASSERT_TRUE(FileCompression().ExtractFileWith7Zip(path, out, &error)) << error;
        ASSERT_EQ(out.size(), c.entries.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].name, c.entries[i].first);
            EXPECT_TRUE(out[i].data == *c.entries[i].second) << out[i].name;
        }
    }
}

TEST_F(FileCompressionTest, InvalidUtf8NameIsStoredReadably) {
    const Bytes data = ToBytes("abc");
    std::string error;
    ASSERT_TRUE(FileCompression().CompressWith7Zip(Path("n.kiv"), Inputs({{"M\xFCller.~tmp", &data}}), &error));
    std::vector<ArchiveEntry> out;
    ASSERT_TRUE(FileCompression().ExtractFileWith7Zip(Path("n.kiv"), out, &error)) << error;
    ASSERT_EQ(out.size(), 1u);
    // The byte that is not valid UTF-8 comes back as a three-byte sequence in its place; the rest
    // of the name is unchanged.
    EXPECT_EQ(out[0].name, "M\xEF\xBF\xBDller.~tmp");
}

TEST_F(FileCompressionTest, ProgressRisesToHundredWithoutRepeats) {
    const Bytes records = PulseRecords(200000);
    const Bytes ini = ToBytes(kWindowsIni);
    // Writing runs first: the extracting pass reads the file the writing pass left.
    for (const bool writing : {true, false}) {
        SCOPED_TRACE(writing ? "compress" : "extract");
        std::vector<int> seen;
        FileCompression().OnProgressChange = [&seen](int p) { seen.push_back(p); };
        std::string error;
        std::vector<ArchiveEntry> out;
        const bool ok = writing ? FileCompression().CompressWith7Zip(
                                      Path("p.kiv"), Inputs({{"p.~tmp", &records}, {"p.~ini", &ini}}), &error)
                                : FileCompression().ExtractFileWith7Zip(Path("p.kiv"), out, &error);
        // Cleared before the asserts, which return early, so the handler does not keep referring
        // to seen.
        FileCompression().OnProgressChange = nullptr;
        ASSERT_TRUE(ok) << error;
        ASSERT_GE(seen.size(), 5u);
        EXPECT_GE(seen.front(), 1);
        EXPECT_EQ(seen.back(), 100);
        // With less_equal, is_sorted fails on equal neighbours as well as on a fall, so each value
        // must be strictly higher than the last.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), std::less_equal<int>())) << "percentages repeat or fall";
    }
}

TEST_F(FileCompressionTest, SevenZipAcceptsWhatWeWrite) {
    if (!Have7zz()) GTEST_SKIP() << "7zz not installed";
    const Bytes ini = ToBytes(kWindowsIni);
    // 0, 1001 and 300000 records cover an empty entry, a small one and one of several megabytes.
    for (const std::size_t pulses : {std::size_t{0}, std::size_t{1001}, std::size_t{300000}}) {
        SCOPED_TRACE(std::to_string(pulses) + " pulses");
        const Bytes records = PulseRecords(pulses);
        const std::string ours = WriteMeasurement("ours.kiv", records, ini);

        // 7zz t reads and tests every entry of the archive we wrote.
        const CommandResult test = RunCommand("7zz t " + Quote(ours));
        EXPECT_EQ(test.status, 0) << test.output;
        EXPECT_THAT(test.output, HasSubstr("Everything is Ok"));

        const CommandResult list = RunCommand("7zz l -slt " + Quote(ours));
        ASSERT_EQ(list.status, 0) << list.output;
        // The listing must show a non-solid archive, the exact size of each entry under its name,
        // and no LZMA2 anywhere.
        EXPECT_THAT(list.output, HasSubstr("Solid = -"));
        EXPECT_THAT(list.output, HasSubstr("Path = run1.~tmp\nSize = " + std::to_string(records.size()) + "\n"));
        EXPECT_THAT(list.output, HasSubstr("Path = run1.~ini\nSize = " + std::to_string(ini.size()) + "\n"));
        EXPECT_THAT(list.output, Not(HasSubstr("LZMA2")));

        // The same dictionary as 7-Zip's own level 3 on the same two files.
        const fs::path theirs = dir_ / "theirs";
        fs::create_directories(theirs);
        WriteFile(theirs / "run1.~tmp", records);
        WriteFile(theirs / "run1.~ini", ini);
        // -ms=off matches our non-solid layout, so only the method line, dictionary included, is
        // compared.
        const CommandResult make =
            RunCommand("cd " + Quote(theirs) + " && 7zz a -m0=LZMA -mx3 -ms=off theirs.7z run1.~tmp run1.~ini");
        ASSERT_EQ(make.status, 0) << make.output;
        const CommandResult theirList = RunCommand("7zz l -slt " + Quote((theirs / "theirs.7z").string()));
        auto archiveMethod = [](const std::string& listing) {
            const auto at = listing.find("\nMethod = ");
            // Takes the first Method line of a listing, or an empty string when there is none.
            return at == std::string::npos ? std::string() : listing.substr(at, listing.find('\n', at + 1) - at);
        };
        EXPECT_EQ(archiveMethod(list.output), archiveMethod(theirList.output));
        // Removed so the next pass's 7zz a makes a new archive instead of updating this one.
        fs::remove_all(theirs);
    }
}

// Archives as 7-Zip makes them with the switches users and older versions of the program use.
TEST_F(FileCompressionTest, ReadsWhatSevenZipWrites) {
    if (!Have7zz()) GTEST_SKIP() << "7zz not installed";
    const Bytes records = PulseRecords(5000);
    const Bytes ini = ToBytes(kWindowsIni);
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    // A Windows path kept in the entry name, backslashes and all.
    const std::string windowsName = "Users\\bob\\AppData\\Local\\Temp\\Ergolux\\tempopen\\run1.~ini";
    WriteFile(src / "run1.~tmp", records);
    // On POSIX the backslashes are plain name characters, so this makes one file in src, and the
    // test expects that name back unchanged.
    WriteFile(src / windowsName, ini);

    // Covers solid and non-solid LZMA and LZMA2, the BCJ and BCJ2 filters, stored data with a
    // plain header, and end-marked LZMA streams.
    for (const std::string switches :
         {"-m0=LZMA -mx3 -ms=off", "-m0=LZMA -mx3 -ms=on", "-m0=LZMA2 -mx5 -ms=on", "-m0=LZMA2 -mx1 -ms=off",
          "-mf=BCJ -m0=LZMA -ms=on", "-mf=BCJ2 -m0=LZMA -ms=on", "-m0=Copy -mhc=off",
          // LZMA streams that end with an end marker after their announced size, the header plain
          "-m0=LZMA:eos -mx3 -ms=off -mhc=off"}) {
        SCOPED_TRACE(switches);
        const std::string archive = Path("made.7z");
        // Removed first, since 7zz a would otherwise add to the archive of the previous pass.
        fs::remove(archive);
        const CommandResult make = RunCommand("cd " + Quote(src) + " && 7zz a " + switches + " " + Quote(archive) +
                                              " run1.~tmp " + Quote(windowsName));
        ASSERT_EQ(make.status, 0) << make.output;
        std::vector<ArchiveEntry> out;
        std::string error;
        ASSERT_TRUE(FileCompression().ExtractFileWith7Zip(archive, out, &error)) << error;
        ASSERT_EQ(out.size(), 2u);
        // Sorted by name so the check ignores the order 7-Zip stored them in; 'U' sorts before
        // 'r', so the ini comes first.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        EXPECT_EQ(out[0].name, windowsName);
        EXPECT_TRUE(out[0].data == ini) << "the ini bytes changed";
        EXPECT_EQ(out[1].name, "run1.~tmp");
        EXPECT_TRUE(out[1].data == records);
    }
}

TEST_F(FileCompressionTest, BadArchivesFailWithAReason) {
    const Bytes records = PulseRecords(20000);
    const Bytes ini = ToBytes(kWindowsIni);
    const Bytes good = ReadFile(WriteMeasurement("good.kiv", records, ini));
    ASSERT_GT(good.size(), 1000u);

    auto truncated = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    auto flipped = [&](std::size_t at) {
        Bytes b = good;
        // XOR with a nonzero value always changes the byte at that offset.
        b[at] ^= std::byte{0x5A};
        return b;
    };
    struct Case {
        const char* what;
        Bytes content;
        const char* reason;
    };
    // A 7z file opens with a 32-byte start header: 6 bytes of signature, then version, a checksum
    // and the next header's place. Cutting at 6, 31 and 40 bytes lands just after the signature,
    // inside that header and past it; offset 14 lies in the checksummed part.
    const std::vector<Case> cases = {
        {"empty file", {}, "not a 7z archive"},
        {"text file", ToBytes("[MeasurementInfo]\r\nName=x\r\n"), "not a 7z archive"},
        {"signature only", truncated(6), "truncated"},
        {"cut in the start header", truncated(31), "truncated"},
        {"cut after the start header", truncated(40), "truncated"},
        {"cut in half", truncated(good.size() / 2), "truncated"},
        {"last byte missing", truncated(good.size() - 1), "truncated"},
        {"start header damaged", flipped(14), "damaged"},
        {"packed data damaged", flipped(good.size() / 3), "damaged"},
        {"header damaged", flipped(good.size() - 20), "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("bad.kiv");
        WriteFile(path, c.content);
        // Filled with a stale entry so each case shows that a failure also empties the output.
        std::vector<ArchiveEntry> out{{"stale", ToBytes("old")}};
        std::string error;
        EXPECT_FALSE(FileCompression().ExtractFileWith7Zip(path, out, &error));
        EXPECT_THAT(error, HasSubstr(c.reason));
        EXPECT_TRUE(out.empty());
    }

    std::vector<ArchiveEntry> out;
    std::string error;
    EXPECT_FALSE(FileCompression().ExtractFileWith7Zip(Path("missing.kiv"), out, &error));
    EXPECT_THAT(error, HasSubstr("No such file"));
    // A folder path fails with its own reason rather than being read.
    EXPECT_FALSE(FileCompression().ExtractFileWith7Zip(dir_.string(), out, &error));
    EXPECT_THAT(error, HasSubstr("not a regular file"));
}

// Damage anywhere gives either the right entries (bytes that carry nothing, such as a file time)
// or a reason; never a crash, never wrong data. Both readers: ours for the archives this system
// writes, libarchive for 7-Zip's own (whose header is compressed).
TEST_F(FileCompressionTest, RandomDamageNeverYieldsWrongData) {
    const Bytes records = PulseRecords(3000);
    const Bytes ini = ToBytes(kWindowsIni);
    std::vector<std::pair<std::string, Bytes>> archives{{"ours", ReadFile(WriteMeasurement("good.kiv", records, ini))}};
    if (Have7zz()) {
        WriteFile(dir_ / "run1.~tmp", records);
        WriteFile(dir_ / "run1.~ini", ini);
        const CommandResult make =
            RunCommand("cd " + Quote(dir_) + " && 7zz a -m0=LZMA -mx3 -ms=off theirs.7z run1.~tmp run1.~ini");
        ASSERT_EQ(make.status, 0) << make.output;
        archives.emplace_back("7-Zip's", ReadFile(Path("theirs.7z")));
    }
    // Seeded once before both archives, so every run damages the same bytes in the same 400
    // rounds.
    std::mt19937 rng(4711);
    for (const auto& [which, good] : archives) {
        SCOPED_TRACE(which);
        for (int round = 0; round < 400; ++round) {
            Bytes damaged = good;
            // One to three bytes are flipped with a nonzero XOR, and every fourth round also cuts
            // the file to a random length below its size.
            const int flips = 1 + static_cast<int>(rng() % 3);
            for (int f = 0; f < flips; ++f) damaged[rng() % damaged.size()] ^= static_cast<std::byte>(1 + rng() % 255);
            if (round % 4 == 0) damaged.resize(rng() % damaged.size());
            const std::string path = Path("damaged.kiv");
            WriteFile(path, damaged);
            std::vector<ArchiveEntry> out;
            std::string error;
            if (FileCompression().ExtractFileWith7Zip(path, out, &error)) {
                ASSERT_EQ(out.size(), 2u) << "round " << round;
                // Sorted by falling name: 't' is above 'i', so the records come first and the ini
                // second.
                std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name > b.name; });
                EXPECT_TRUE(out[0].data == records && out[1].data == ini) << "round " << round;
            } else {
                EXPECT_FALSE(error.empty()) << "round " << round;
                EXPECT_TRUE(out.empty());
            }
        }
    }
}

// The forged archive written to path.
std::string ForgedArchive(const std::string& path, std::vector<std::uint8_t> coderId, std::uint64_t announcedSize,
                          const std::vector<std::uint8_t>& packed) {
    // Returns the path so a case can name the file it just wrote.
    std::ofstream(path, std::ios::binary) << test::ForgedArchiveBytes(std::move(coderId), announcedSize, packed);
    return path;
}

TEST_F(FileCompressionTest, HostileArchivesAreRefusedWithinLimits) {
    const std::vector<std::uint8_t> someBytes(64, 0);
    // 8 MiB of zeros packs to a small file, the bomb the byte limit must catch.
    const Bytes zeros(8 << 20);
    const Bytes one = ToBytes("1");
    std::vector<ArchiveInput> many;
    // 3000 one-byte entries; with default limits the error names 64 entries.
    for (int i = 0; i < 3000; ++i) many.push_back({"e" + std::to_string(i) + ".~tmp", std::span<const std::byte>(one)});
    std::string error;
    ASSERT_TRUE(FileCompression().CompressWith7Zip(Path("many.kiv"), many, &error)) << error;
    ASSERT_TRUE(FileCompression().CompressWith7Zip(Path("bomb.kiv"), Inputs({{"bomb.~tmp", &zeros}}), &error)) << error;

    struct Case {
        const char* what;
        std::string path;
        ExtractLimits limits;
        const char* reason;
    };
    // The two forged archives differ in coder id and announced size: the first announces 2^50
    // bytes, the second uses an id the test expects to be unsupported.
    const std::vector<Case> cases = {
        {"entry announced far beyond memory",
         ForgedArchive(Path("huge.kiv"), {0x03, 0x01, 0x01}, 1ull << 50, someBytes),
         {},
         "bytes left for reading"},
        {"small file unpacking beyond the limit", Path("bomb.kiv"), {64, 1 << 20}, "bytes left for reading"},
        {"thousands of entries", Path("many.kiv"), {}, "more than 64 entries"},
        {"unknown method",
         ForgedArchive(Path("method.kiv"), {0x7F, 0x7E, 0x7D}, 64, someBytes),
         {},
         "unsupported method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ArchiveEntry> out;
        EXPECT_FALSE(FileCompression().ExtractFileWith7Zip(c.path, out, &error, c.limits));
        EXPECT_THAT(error, HasSubstr(c.reason));
        // Refusal leaves no partial entries behind.
        EXPECT_TRUE(out.empty());
    }

    // The limits, not the archives, were the reason.
    std::vector<ArchiveEntry> out;
    // Here the first limit field admits all 3000 entries; below, a limit of 1 with 16 MiB admits
    // the single 8 MiB bomb entry.
    EXPECT_TRUE(FileCompression().ExtractFileWith7Zip(Path("many.kiv"), out, &error, {5000, 0})) << error;
    EXPECT_EQ(out.size(), 3000u);
    EXPECT_TRUE(FileCompression().ExtractFileWith7Zip(Path("bomb.kiv"), out, &error, {1, 16 << 20})) << error;
}

TEST_F(FileCompressionTest, EncryptedArchiveIsRefused) {
    if (!Have7zz()) GTEST_SKIP() << "7zz not installed";
    WriteFile(dir_ / "run1.~tmp", PulseRecords(100));
    // -pSecret encrypts only the data; adding -mhe=on encrypts the header as well, so even the
    // names are unreadable.
    for (const char* switches : {"-pSecret", "-pSecret -mhe=on"}) {
        SCOPED_TRACE(switches);
        // Removed so each pass makes a new archive under its own switches.
        fs::remove(dir_ / "locked.7z");
        const CommandResult make =
            RunCommand("cd " + Quote(dir_) + " && 7zz a -m0=LZMA " + switches + " locked.7z run1.~tmp");
        ASSERT_EQ(make.status, 0) << make.output;
        std::vector<ArchiveEntry> out;
        std::string error;
        EXPECT_FALSE(FileCompression().ExtractFileWith7Zip(Path("locked.7z"), out, &error));
        EXPECT_THAT(error, HasSubstr("encrypted"));
    }
}

// Names are only strings: an entry called "../x" or "/abs/x" lands in memory, never on disk.
TEST_F(FileCompressionTest, PathsInEntryNamesAreNeverFollowed) {
    const Bytes data = ToBytes("payload");
    const fs::path inside = dir_ / "inner";
    fs::create_directories(inside);
    const std::string absolute = (dir_ / "absolute.~ini").string();
    std::string error;
    // One name climbs two folders up from inner, the other is an absolute path inside the test
    // folder.
    ASSERT_TRUE(FileCompression().CompressWith7Zip((inside / "evil.kiv").string(),
                                                   Inputs({{"../../escape.~tmp", &data}, {absolute, &data}}), &error));
    const auto before = Listing(dir_);
    std::vector<ArchiveEntry> out;
    ASSERT_TRUE(FileCompression().ExtractFileWith7Zip((inside / "evil.kiv").string(), out, &error)) << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "../../escape.~tmp");
    EXPECT_EQ(out[1].name, absolute);
    // Extraction creates nothing on disk: both listings match, and the absolute path never
    // appears.
    EXPECT_EQ(Listing(dir_), before);
    EXPECT_EQ(Listing(inside), std::vector<std::string>{"evil.kiv"});
    EXPECT_FALSE(fs::exists(absolute));
}

class FileSizeLimit {
public:
    // Lowers only the soft file-size limit, saving the old limits and the SIGXFSZ handler for the
    // destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
        // test process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Restores the limit, then the handler, as the object leaves scope.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// A save that fails at any point leaves the older file of that name as it was and no stray file.
TEST_F(FileCompressionTest, FailedWriteKeepsTheOlderFile) {
    // 2 MiB of random bytes barely compress, so the write must pass the 64 KiB limit below.
    const Bytes noise = RandomBytes(2 << 20);
    const Bytes ini = ToBytes(kWindowsIni);
    const std::string target = WriteMeasurement("run1.kiv", PulseRecords(10), ini);
    const Bytes old = ReadFile(target);
    const std::vector<std::string> listing = Listing(dir_);

    {
        SCOPED_TRACE("disk full in the middle of the data");
        // The limit holds only to the end of this block.
        FileSizeLimit limit(64 * 1024);
        std::string error;
        EXPECT_FALSE(FileCompression().CompressWith7Zip(target, Inputs({{"run1.~tmp", &noise}}), &error));
        EXPECT_THAT(error, HasSubstr("cannot write"));
    }
    {
        SCOPED_TRACE("progress receiver fails");
        // Throws once progress passes 30 percent; the error must be the exception's message, word
        // for word.
        FileCompression().OnProgressChange = [](int p) {
            if (p > 30) throw std::runtime_error("window closed");
        };
        std::string error;
        EXPECT_FALSE(FileCompression().CompressWith7Zip(target, Inputs({{"run1.~tmp", &noise}}), &error));
        EXPECT_EQ(error, "window closed");
        FileCompression().OnProgressChange = nullptr;
    }
    // An empty list and an entry with an empty name are both refused.
    for (const auto& [what, list] : std::vector<std::pair<const char*, std::vector<ArchiveInput>>>{
             {"empty list", {}}, {"nameless entry", Inputs({{"", &ini}})}}) {
        SCOPED_TRACE(what);
        std::string error;
        EXPECT_FALSE(FileCompression().CompressWith7Zip(target, list, &error));
        EXPECT_FALSE(error.empty());
    }
    // After four failed saves over run1.kiv its bytes are unchanged, and no other file has
    // appeared.
    EXPECT_TRUE(ReadFile(target) == old);
    EXPECT_EQ(Listing(dir_), listing);

    {
        SCOPED_TRACE("target is a folder");
        // The folder holds a child, so replacing it would mean removing a non-empty folder.
        fs::create_directories(dir_ / "folder.kiv" / "child");
        std::string error;
        EXPECT_FALSE(FileCompression().CompressWith7Zip(Path("folder.kiv"), Inputs({{"a", &ini}}), &error));
        EXPECT_THAT(error, HasSubstr("cannot replace"));
        EXPECT_TRUE(fs::is_directory(dir_ / "folder.kiv" / "child"));
    }
    {
        SCOPED_TRACE("folder missing");
        std::string error;
        EXPECT_FALSE(FileCompression().CompressWith7Zip(Path("nowhere/run1.kiv"), Inputs({{"a", &ini}}), &error));
        // The error names the missing folder.
        EXPECT_THAT(error, HasSubstr("nowhere"));
    }
    EXPECT_EQ(Listing(dir_).size(), listing.size() + 1);  // only the folder made above
}

TEST_F(FileCompressionTest, ReplacingKeepsModeAndSymbolicLink) {
    const Bytes ini = ToBytes(kWindowsIni);
    const std::string real = WriteMeasurement("real.kiv", PulseRecords(3), ini);
    ::chmod(real.c_str(), 0640);
    // link.kiv points at real.kiv; the next write goes to the link's name.
    fs::create_symlink(real, dir_ / "link.kiv");

    // Writing through the link must replace real.kiv's contents while the link stays a link and
    // real.kiv keeps mode 0640.
    WriteMeasurement("link.kiv", PulseRecords(50), ini);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.kiv"));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<ArchiveEntry> out;
    std::string error;
    ASSERT_TRUE(FileCompression().ExtractFileWith7Zip(real, out, &error)) << error;
    // run1.~tmp is the first entry WriteMeasurement writes, so 50 records of 16 bytes give 800.
    EXPECT_EQ(out.at(0).data.size(), 50u * 16);

    // The umask is set to 022 for this write and restored after; the expected 0644 is 0666 with
    // the 022 bits cleared.
    const mode_t mask = ::umask(022);
    const std::string fresh = WriteMeasurement("fresh.kiv", PulseRecords(3), ini);
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace ergolux
