// A driver library whose meter is connected and reports waiting pulses, but which lacks
// DLLGetDataFromFifo: the queue can never be emptied through it. After 200 looks the count
// falls to 0, so that even a drain that never gives up comes to an end.
#include "sorvik.h"

namespace {
int g_countCalls = 0;
}

extern "C" {
SORVIK_API int32_t DLLCreateDeviceDriver(void) { return 8193; }
SORVIK_API int32_t DLLRemoveDeviceDriver(int32_t) { return 1; }
SORVIK_API uint32_t DLLGetMessageNumber(void) { return 0xC124; }
SORVIK_API void DLLSetMessageWndHandle(int32_t, int32_t) {}
SORVIK_API void DLLGetVersion(uint16_t* major, uint16_t* minor, uint16_t* release, uint16_t* build) {
    *major = *minor = *release = *build = 1;
}
SORVIK_API int32_t DLL_Is_Connected(int32_t) { return 1; }
SORVIK_API int32_t DLLGetDataInFifoCount(int32_t) { return ++g_countCalls <= 200 ? 5 : 0; }
}
