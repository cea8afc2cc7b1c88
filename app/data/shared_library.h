#pragma once
// A shared library loaded at run time, when a program first needs it, with its functions bound by
// name. For the large libraries only some commands use: every program that links them pays for
// mapping and relocating them (and all they bring along) at each start.

#include <string>

namespace ergolux {

class TSharedLibrary {
public:
    // Loads the library by its SONAME (never unloaded). Loaded() tells whether it was found.
    explicit TSharedLibrary(const char* soname);

    // Binds function to the library's symbol name; a missing one makes Loaded() false.
    template <typename F>
    TSharedLibrary& Bind(const char* name, F& function) {
        function = reinterpret_cast<F>(Symbol(name));
        return *this;
    }

    // Whether the library was loaded and every symbol bound so far was found.
    bool Loaded() const { return error_.empty(); }
    // Why not, naming the library.
    const std::string& Error() const { return error_; }

    // The functions of a library, bound once on the first call by Api::BindTo(TSharedLibrary&),
    // from any thread: api, or nullptr with the reason in error.
    template <typename Api>
    struct Once {
        const Api* api = nullptr;
        std::string error;
    };
    template <typename Api>
    static const Once<Api>& LoadOnce(const char* soname) {
        static const Once<Api> once = [soname] {
            TSharedLibrary library(soname);
            static Api api;
            api.BindTo(library);
            return Once<Api>{library.Loaded() ? &api : nullptr, library.Error()};
        }();
        return once;
    }

private:
    void* Symbol(const char* name);

    std::string soname_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace ergolux
