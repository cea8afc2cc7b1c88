// What an automatic save's journal holds after a process was killed: its whole blocks' pulses and
// the time of the last one, as the recovery would read them. Used by kill_loss.sh to count the
// pulses a kill -9 lost.
//
// Usage: bench_journal_tail JOURNAL
// Prints: "<pulses> <last pulse as Unix seconds, local time of the pulses' day numbers>"

#include <cstdio>
#include <string>

#include "data/energy.h"
#include "model/auto_save_journal.h"
#include "model/time_utils.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_journal_tail JOURNAL\n");
        return 2;
    }
    ergolux::TEnergy m;
    std::string errorText;
    if (!ergolux::TAutoSaveJournal::Read(argv[1], m, errorText)) {
        std::fprintf(stderr, "bench_journal_tail: %s\n", errorText.c_str());
        return 1;
    }
    const double last =
        m.Count() > 0 ? static_cast<double>(ergolux::DateTimeToQDateTime(m.LastTime()).toMSecsSinceEpoch()) / 1000.0 : 0.0;
    std::printf("%d %.3f\n", m.Count(), last);
    return 0;
}
