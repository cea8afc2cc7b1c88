// A driver library that has only what creation needs; every other export is missing.
#include "sorvik.h"

extern "C" {
SORVIK_API int32_t DLLCreateDeviceDriver(void) { return 8192; }
SORVIK_API int32_t DLLRemoveDeviceDriver(int32_t) { return 1; }
SORVIK_API uint32_t DLLGetMessageNumber(void) { return 0xC123; }
SORVIK_API void DLLSetMessageWndHandle(int32_t, int32_t) {}
SORVIK_API void DLLGetVersion(uint16_t* major, uint16_t* minor, uint16_t* release, uint16_t* build) {
    *major = 9;
    *minor = 8;
    *release = 7;
    *build = 6;
}
}
