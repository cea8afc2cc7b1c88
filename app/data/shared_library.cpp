/*
 * Opens the library eagerly with dlopen and looks up symbols with dlsym, keeping the first
 * failure's reason in error_.
 */
#include "data/shared_library.h"

#include <dlfcn.h>

namespace ergolux {

TSharedLibrary::TSharedLibrary(const char* soname) : soname_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error_ = why ? why : soname_ + ": cannot be loaded";
    }
}

void* TSharedLibrary::Symbol(const char* name) {
    if (handle_ == nullptr) return nullptr;
    void* symbol = ::dlsym(handle_, name);
    // A later missing symbol still returns null, but the first reason stays.
    if (symbol == nullptr && error_.empty()) error_ = soname_ + " lacks " + name + ", which this program needs";
    return symbol;
}

}  // namespace ergolux
