// Library entry point for Windows: turns off per-thread notifications and does nothing else.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // The library keeps no per-thread state, so thread attach and detach need not reach it.
    // Windows refuses this for an image with static TLS (a mingw build always has one); the
    // notifications then still arrive and are ignored below.
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
    return TRUE;
}
