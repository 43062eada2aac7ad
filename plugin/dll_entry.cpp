// The module's load and unload entry on Windows: accepts every notification
// (process or thread, attach or detach) and does nothing else.
#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long /*reason*/, void* /*reserved*/) { return 1; }
#endif
