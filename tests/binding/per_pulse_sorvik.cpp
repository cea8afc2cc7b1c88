// A driver library from before the batch export: its connected meter has 10000 pulses waiting,
// which only DLLGetDataFromFifo hands out, one per call. Pulse i has energy i, time 45000 + i
// microdays and the negative flag on every seventh.
#include "sorvik.h"

namespace {
constexpr int kPulses = 10000;
int g_next = 0;
}  // namespace

extern "C" {
SORVIK_API int32_t DLLCreateDeviceDriver(void) { return 8194; }
SORVIK_API int32_t DLLRemoveDeviceDriver(int32_t) { return 1; }
SORVIK_API uint32_t DLLGetMessageNumber(void) { return 0xC125; }
SORVIK_API void DLLSetMessageWndHandle(int32_t, int32_t) {}
SORVIK_API void DLLGetVersion(uint16_t* major, uint16_t* minor, uint16_t* release, uint16_t* build) {
    *major = *minor = *release = *build = 1;
}
SORVIK_API int32_t DLL_Is_Connected(int32_t) { return 1; }
SORVIK_API int32_t DLLGetDataInFifoCount(int32_t) { return kPulses - g_next; }
SORVIK_API int32_t DLLGetDataFromFifo(int32_t, float* energy, double* dateTime, uint8_t* negative) {
    if (g_next >= kPulses) return 0;
    *energy = static_cast<float>(g_next);
    *dateTime = 45000.0 + g_next * 1e-6;
    *negative = g_next % 7 == 0 ? 1 : 0;
    ++g_next;
    return 1;
}
}
