/*
 * sorvik-monitor: watches a Kiv pulse-energy meter through libsorvik and prints its pulses,
 * status, pulse counters and notifications. Uses only the public header <sorvik.h>.
 *
 *   sorvik-monitor [--simulate] [--seconds N] [--rate HZ] [--mean MICROJOULE]
 *
 * --simulate plugs a simulated meter that sends pulses at --rate (default 10 Hz) around --mean
 * (default 12.5 uJ); without it the first real meter found is used. Ends after --seconds
 * (default 10). Exit code 0 when a meter was connected, 1 otherwise, 2 for bad arguments.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "sorvik.h"

/* A monotonic clock, so changes to the wall clock cannot move the run's deadline. */
static double NowSeconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A date-time (days since 30 December 1899, local time) as hh:mm:ss.mmm. */
static void FormatTime(double dateTime, char* out, size_t size) {
    /* The integer part (the day count) is dropped. The fraction of a day is scaled to milliseconds
       and rounded: 0.5 gives 43200000 ms, printed as 12:00:00.000. The %24 turns a fraction that
       rounds up to a full day into 00:00:00.000. */
    double fraction = dateTime - (double)(long long)dateTime;
    long long ms = (long long)(fraction * 86400000.0 + 0.5);
    snprintf(out, size, "%02lld:%02lld:%02lld.%03lld", ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

static void PrintDeviceList(int32_t driver) {
    int32_t count = DLLGetKivDeviceCount(driver);
    /* Allocates only for a positive count. If calloc fails, copied stays 0 and an empty list is
       printed. */
    tDeviceListElement* list = count > 0 ? calloc((size_t)count, sizeof *list) : NULL;
    int32_t copied = list ? DLLGetKivDeviceList(driver, list) : 0;
    printf("meters attached: %d\n", (int)copied);
    for (int32_t i = 0; i < copied; ++i) {
        printf("  key %u  serial %-15.16s  tag \"%.32s\"  hw %u  firmware %u.%u%s\n", (unsigned)list[i].uiHandle,
               list[i].aucSerialNumber, list[i].aucTag, (unsigned)list[i].ucHWVersion, (unsigned)list[i].ucMainVersion,
               (unsigned)list[i].ucSubVersion, list[i].ucConnected ? "  (connected)" : "");
    }
    free(list);
}

int main(int argc, char** argv) {
    int simulate = 0;
    double seconds = 10.0, rate = 10.0, mean = 12.5;
    /* Every valued option must have its value after it. A missing value or an unknown word prints
       usage and exits with 2. */
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--simulate") == 0) {
            simulate = 1;
        } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = atof(argv[++i]);
        } else if (strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
            rate = atof(argv[++i]);
        } else if (strcmp(argv[i], "--mean") == 0 && i + 1 < argc) {
            mean = atof(argv[++i]);
        } else {
            fprintf(stderr, "usage: %s [--simulate] [--seconds N] [--rate HZ] [--mean MICROJOULE]\n", argv[0]);
            return 2;
        }
    }
    /* The negated form also rejects NaN. atof on non-numeric text gives 0, which fails this test
       too. */
    if (!(seconds > 0) || !(rate > 0)) {
        fprintf(stderr, "sorvik-monitor: --seconds and --rate must be above 0\n");
        return 2;
    }

    uint16_t major, minor, release, build;
    DLLGetVersion(&major, &minor, &release, &build);
    printf("libsorvik %u.%u.%u.%u\n", major, minor, release, build);

    /* The notification channel: the library writes 12-byte records into the pipe's write end. */
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        perror("sorvik-monitor: pipe");
        return 1;
    }
    /* Each record's uiMessage is compared with this number, so records that do not carry it are
       skipped. */
    const uint32_t message = DLLGetMessageNumber();
    const int32_t driver = DLLCreateDeviceDriver();
    if (driver == 0) {
        fprintf(stderr, "sorvik-monitor: the driver object could not be created\n");
        return 1;
    }
    /* The library writes to the pipe's write end, while the loop polls the read end. */
    DLLSetMessageWndHandle(driver, fds[1]);

    int32_t sim = 0;
    if (simulate) {
        sim = SorvikSimPlug("SIM0001", "Demo meter", 1, 2, 7);
        printf("simulated meter plugged (id %d)\n", (int)sim);
    }
    DLLSetConnectMode(driver, SORVIK_CONNECT_FIRST);

    int streaming = 0, everConnected = 0;
    long long pulses = 0;
    const double end = NowSeconds() + seconds;
    for (double now = NowSeconds(); now < end; now = NowSeconds()) {
        struct pollfd pfd = {fds[0], POLLIN, 0};
        /* The +1 keeps the timeout from truncating to 0 when under a millisecond remains, which
           would make poll return at once and spin: 0.4 ms left gives 0 + 1 = 1 ms. */
        int timeoutMs = (int)((end - now) * 1000.0) + 1;
        /* On a timeout or a poll error such as EINTR, the loop only re-reads the clock and checks
           the deadline. */
        if (poll(&pfd, 1, timeoutMs) <= 0) continue;
        tSorvikNotification n;
        /* A short read or a foreign message number drops the record. */
        if (read(fds[0], &n, sizeof n) != (ssize_t)sizeof n || n.uiMessage != message) continue;
        switch (n.uiWParam) {
            case ncDeviceList: {
                PrintDeviceList(driver);
                tDeviceListElement meter;
                if (DLLGetActConnectedDevice(driver, &meter)) {
                    everConnected = 1;
                    /* Starts the stream once, after a meter is connected. If StartStream returns
                       0, streaming stays 0 and the next device-list notification tries again. */
                    if (sim && !streaming) streaming = SorvikSimStartStream(sim, rate, mean, 2.0);
                }
                break;
            }
            case ncStatus: {
                tKivStatus s;
                if (DLLGetActKivStatus(driver, &s)) {
                    char clock[32];
                    FormatTime(DLLGetActDeviceTime(driver), clock, sizeof clock);
                    printf("status: %.1f Hz  range %u%s  scale %.3f  meter clock %s%s\n", s.fFrequency,
                           (unsigned)s.ucRange, s.ucAutoRange ? " (auto)" : "", s.fScaleFactor, clock,
                           s.ucAttention ? "  ATTENTION" : "");
                }
                break;
            }
            case ncPulseCounter: {
                tKivPulseCounter c;
                if (DLLGetActKivPulseCounter(driver, &c)) {
                    printf("pulse counter: %u %u %u %u\n", c.auiCount[0], c.auiCount[1], c.auiCount[2], c.auiCount[3]);
                }
                break;
            }
            case ncData: {
                /* Up to kBatch pulses per call; a call that returns fewer has emptied the queue,
                   and a pulse queued after it posts ncData again. */
                enum { kBatch = 1024 };
                /* Static so the roughly 13 KB of buffers (1024 × (4 + 8 + 1) bytes) sit outside
                   the stack. */
                static float energies[kBatch];
                static double times[kBatch];
                static uint8_t negatives[kBatch];
                int32_t taken;
                do {
                    taken = DLLGetDataFromFifoBatch(driver, energies, times, negatives, kBatch);
                    for (int32_t i = 0; i < taken; ++i) {
                        char text[32];
                        FormatTime(times[i], text, sizeof text);
                        ++pulses;
                        /* Above 100 Hz, pulses are still counted but not printed. */
                        if (rate <= 100.0)
                            printf("pulse %lld  %s  %s%.4f uJ\n", pulses, text, negatives[i] ? "-" : "", energies[i]);
                    }
                } while (taken == kBatch);
                break;
            }
            default:
                printf("notification 0x%04x\n", n.uiWParam);
                break;
        }
        /* Flushes after each notification so the output shows up promptly when stdout is a pipe or
           a file. */
        fflush(stdout);
    }

    /* The dropped count is read while the driver object still exists. */
    printf("pulses received: %lld, dropped: %d\n", pulses, (int)DLLGetDroppedPulseCount(driver));
    if (sim) {
        /* The stream is stopped and the meter unplugged before the driver object is removed. */
        SorvikSimStopStream(sim);
        SorvikSimUnplug(sim);
    }
    /* The driver object is removed before the pipe is closed, so it still names an open descriptor
       while it exists. */
    DLLRemoveDeviceDriver(driver);
    close(fds[0]);
    close(fds[1]);
    /* A run that never saw a connected meter exits with 1, even if nothing else failed. */
    if (!everConnected) {
        fprintf(stderr, "sorvik-monitor: no meter was connected within %.0f s\n", seconds);
        return 1;
    }
    return 0;
}
