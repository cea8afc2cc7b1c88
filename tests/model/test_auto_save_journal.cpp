// The automatic save's journal: whatever moment a process dies at, and however its file was cut,
// the whole blocks read back, and a failed write leaves a journal that the next append continues.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "data/energy.h"
#include "model/auto_save_journal.h"
#include "support/test_environment.h"

namespace ergolux {
namespace {
namespace fs = std::filesystem;

// Pulse i has energy i and time 45000 + i / 1e6: a recovered series shows any pulse out of place.
void AddPulses(TEnergy& m, int n) {
    std::vector<float> e(n);
    std::vector<double> t(n);
    for (int i = 0; i < n; ++i) {
        e[i] = static_cast<float>(m.Count() + i);
        t[i] = 45000.0 + (m.Count() + i) / 1e6;
    }
    m.AddValues(e, t);
}

void ExpectPulsesInOrder(const TEnergy& m) {
    for (int i = 0; i < m.Count(); ++i) {
        ASSERT_EQ(m.Energies()[i], static_cast<float>(i)) << i;
        ASSERT_EQ(m.Times()[i], 45000.0 + i / 1e6) << i;
    }
}

fs::path Folder() {
    const fs::path f = test::PrivateFolders() / "journal";
    fs::create_directories(f);
    return f;
}

TEST(AutoSaveJournal, ACutOrDamagedJournalGivesBackItsWholeBlocks) {
    const fs::path path = Folder() / "cut.journal";
    TEnergy m;
    m.Information().NameOfMeasurement = "first";
    TAutoSaveJournal journal;
    std::string errorText;
    ASSERT_TRUE(journal.Start(path, m, errorText)) << errorText;
    // The journal's size after each append, with the pulses it then holds.
    std::vector<std::pair<std::uintmax_t, int>> ends = {{fs::file_size(path), 0}};
    for (const int n : {10, 20, 30}) {
        AddPulses(m, n);
        if (n == 20) m.Information().NameOfMeasurement = "renamed";  // an information block between
        ASSERT_TRUE(journal.Append(m, errorText)) << errorText;
        ends.emplace_back(fs::file_size(path), m.Count());
    }
    journal.Close();
    std::string whole;
    {
        std::ifstream in(path, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path copy = Folder() / "copy.journal";
    auto write = [&](const std::string& bytes) { std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes; };

    // Cut just before, at and after each block's end and inside each block: the pulses of the
    // blocks that end at or before the cut come back.
    std::vector<std::size_t> cuts = {0, 5, 8};
    for (std::size_t i = 0; i < ends.size(); ++i) {
        for (const std::size_t e : {ends[i].first - 1, ends[i].first, ends[i].first + 1})
            if (e <= whole.size()) cuts.push_back(e);
        if (i > 0) cuts.push_back((ends[i - 1].first + ends[i].first) / 2);
    }
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        write(whole.substr(0, cut));
        int expected = 0;
        for (const auto& [end, count] : ends)
            if (end <= cut) expected = count;
        TEnergy back;
        // Shorter than its first block (the process died while starting it): nothing to read.
        if (!TAutoSaveJournal::Read(copy, back, errorText)) {
            ASSERT_LT(cut, ends[0].first);
            continue;
        }
        ASSERT_EQ(back.Count(), expected);
        ExpectPulsesInOrder(back);
        TAutoSaveJournal::Summary summary;
        ASSERT_TRUE(TAutoSaveJournal::Peek(copy, summary, errorText));
        ASSERT_EQ(summary.pulses, expected);
    }
    TEnergy back;
    ASSERT_TRUE(TAutoSaveJournal::Read(path, back, errorText));
    EXPECT_EQ(back.Information().NameOfMeasurement, "renamed");

    // A changed byte inside the second pulse block: reading stops before it.
    std::string damaged = whole;
    damaged[ends[2].first - 30] ^= 0x40;
    write(damaged);
    TEnergy partial;
    ASSERT_TRUE(TAutoSaveJournal::Read(copy, partial, errorText));
    EXPECT_EQ(partial.Count(), 10);

    // Not a journal at all.
    write("7z\xBC\xAF\x27\x1C and more");
    TEnergy none;
    EXPECT_FALSE(TAutoSaveJournal::Read(copy, none, errorText));
    EXPECT_NE(errorText.find("not an automatic save journal"), std::string::npos) << errorText;
}

TEST(AutoSaveJournal, AFailedAppendIsCutBackAndTheNextOneContinues) {
    // A file-size limit makes a write fail with EFBIG (once SIGXFSZ no longer ends the process),
    // as a full disk does with ENOSPC.
    const fs::path path = Folder() / "limited.journal";
    TEnergy m;
    TAutoSaveJournal journal;
    std::string errorText;
    ASSERT_TRUE(journal.Start(path, m, errorText)) << errorText;
    AddPulses(m, 100);
    ASSERT_TRUE(journal.Append(m, errorText)) << errorText;
    const auto before = fs::file_size(path);

    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = before + 1000;  // room for part of the next block only
    ::setrlimit(RLIMIT_FSIZE, &limited);
    AddPulses(m, 1000);
    const bool appended = journal.Append(m, errorText);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    ASSERT_FALSE(appended);
    EXPECT_NE(errorText.find("too large"), std::string::npos) << errorText;
    EXPECT_EQ(fs::file_size(path), before);

    ASSERT_TRUE(journal.Append(m, errorText)) << errorText;
    TEnergy back;
    ASSERT_TRUE(TAutoSaveJournal::Read(path, back, errorText));
    EXPECT_EQ(back.Count(), 1100);
    ExpectPulsesInOrder(back);
}

// A recording process killed at any moment: the journal gives back at least every pulse of the
// last append that finished, and never a pulse out of place.
TEST(AutoSaveJournal, KillAtAnyMomentLosesAtMostTheAppendUnderWay) {
    for (const int killAfterMs : {0, 2, 7, 15, 40, 90, 160}) {
        SCOPED_TRACE(killAfterMs);
        const fs::path path = Folder() / ("killed" + std::to_string(killAfterMs) + ".journal");
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The recording: pulses keep coming; every few milliseconds the new ones are appended.
            // Before each append the child reports how many pulses it holds, after it how many the
            // journal holds.
            ::close(report[0]);
            TEnergy m;
            TAutoSaveJournal journal;
            std::string errorText;
            if (!journal.Start(path, m, errorText)) ::_exit(2);
            for (;;) {
                AddPulses(m, 20000);
                const long long counts[2] = {'S', m.Count()};
                if (::write(report[1], counts, sizeof counts) != sizeof counts) ::_exit(3);
                if (!journal.Append(m, errorText)) ::_exit(4);
                const long long done[2] = {'D', journal.PulseCount()};
                if (::write(report[1], done, sizeof done) != sizeof done) ::_exit(3);
            }
        }
        ::close(report[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended by itself: " << WEXITSTATUS(status);
        long long lastDone = 0, lastStarted = 0, message[2];
        while (::read(report[0], message, sizeof message) == sizeof message)
            (message[0] == 'D' ? lastDone : lastStarted) = message[1];
        ::close(report[0]);

        TEnergy back;
        std::string errorText;
        // Killed before the journal was started: it promised nothing yet.
        if (!TAutoSaveJournal::Read(path, back, errorText)) {
            EXPECT_EQ(lastDone, 0) << errorText;
            continue;
        }
        EXPECT_GE(back.Count(), lastDone);
        EXPECT_LE(back.Count(), lastStarted);
        ExpectPulsesInOrder(back);
    }
}

}  // namespace
}  // namespace ergolux
