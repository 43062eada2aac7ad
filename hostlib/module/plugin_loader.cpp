/*
 * Gives one PluginModule for a module loaded from a shared library or for two functions linked
 * into the program. The system-dependent part is three functions to open a library, find a symbol
 * and close it, written once for Windows and once for dlopen systems. Loading opens the library
 * and then looks up both entry points; the destructor closes it if there is a handle.
 */
#include "zunhost/plugin_loader.h"

#if defined(_WIN32)
#  include <windows.h>

#  include "zunhost/wide_text.h"
#else
#  include <dlfcn.h>
#endif

namespace zunhost {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string* error) {
    // With its full path and LOAD_WITH_ALTERED_SEARCH_PATH, the DLLs the module imports
    // (zunPltfm.dll) are looked for in the module's folder first, as a host loads it.
    const std::wstring wide = widen(path);
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    // When the buffer is too small, the result is the size needed with its null. A full path of
    // 300 characters gives 301, the buffer grows to 302, and the second call returns 300.
    if (n >= full.size()) {
        full.resize(n + 1);
        n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    }
    // A failed call leaves this empty, and the path is then loaded as it was given.
    full.resize(n > 0 && n < full.size() ? n : 0);
    HMODULE h = LoadLibraryExW(full.empty() ? wide.c_str() : full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (h == nullptr && error != nullptr) {
        // Read before the message is built, as a later system call could replace the code.
        const DWORD code = GetLastError();
        *error = "cannot load module (error " + std::to_string(code) + ")";
        // ERROR_MOD_NOT_FOUND names the module itself or any DLL it imports.
        if (code == ERROR_MOD_NOT_FOUND) *error += ": it, or a DLL it imports, was not found";
        if (code == ERROR_BAD_EXE_FORMAT) *error += ": not a 32-bit Windows DLL";
    }
    return reinterpret_cast<void*>(h);
}
void* findSymbol(void* lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(lib), name));
}
void closeLibrary(void* lib) { FreeLibrary(reinterpret_cast<HMODULE>(lib)); }
#else
void* openLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // module's symbols from libraries loaded after it.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : "cannot load module";
    }
    return h;
}
void* findSymbol(void* lib, const char* name) { return dlsym(lib, name); }
void closeLibrary(void* lib) { dlclose(lib); }
#endif

// Copies the pointer's bytes, as a cast from object to function pointer is only conditionally
// supported in C++. A missing symbol stays null, which load() tests for.
template <typename Fn>
Fn symbolAs(void* lib, const char* name) {
    void* p = findSymbol(lib, name);
    Fn fn;
    static_assert(sizeof(fn) == sizeof(p), "function and object pointers differ in size");
    __builtin_memcpy(&fn, &p, sizeof(fn));
    return fn;
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string* error) {
    void* lib = openLibrary(path, error);
    if (lib == nullptr) return nullptr;
    std::unique_ptr<PluginModule> m(new PluginModule());
    // Stored before the symbols are looked up, so that the early return below unloads the library
    // through the destructor.
    m->handle_ = lib;
    m->path_ = path;
    m->getPlugInfo_ = symbolAs<GetPlugInfoFn>(lib, "GetPlugInfo");
    m->getPlugStruct_ = symbolAs<GetPlugStructFn>(lib, "GetPlugStruct");
    if (m->getPlugInfo_ == nullptr || m->getPlugStruct_ == nullptr) {
        if (error != nullptr) *error = "not a zunTga module: GetPlugInfo or GetPlugStruct is missing";
        return nullptr;
    }
    return m;
}

std::unique_ptr<PluginModule> PluginModule::linked(GetPlugInfoFn getPlugInfo, GetPlugStructFn getPlugStruct,
                                                   const std::string& name) {
    std::unique_ptr<PluginModule> m(new PluginModule());
    m->path_ = name;
    m->getPlugInfo_ = getPlugInfo;
    m->getPlugStruct_ = getPlugStruct;
    return m;
}

PluginModule::~PluginModule() {
    // The two function pointers lead into this library, so they must not be called once the module
    // object is gone.
    if (handle_ != nullptr) closeLibrary(handle_);
}

}  // namespace zunhost
