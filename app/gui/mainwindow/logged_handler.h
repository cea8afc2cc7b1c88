#pragma once
// Runs one of the window's handlers so that no exception leaves it: a failure is logged as an
// ERROR line of the window with the handler's procedure code (the code table names it), and the
// handler ends there.
//
//   RunLogged(TProcedure::MessChange, [&] { ... });

#include <exception>
#include <string>
#include <utility>

#include "diagnostics/error_codes.h"
#include "diagnostics/error_handler.h"
#include "gui/mainwindow/main_window_context.h"

namespace ergolux {

// Logs a failure caught in the window's procedure (prefix, when given, goes before the text).
inline void LogWindowFailure(TProcedure procedure, const std::string& text, const char* prefix = "") noexcept {
    try {
        ErrorHandler().LogError(rmLogOnly, IMainWindowContext::ClassName, Code(procedure), prefix + text, "");
    } catch (...) {
        // The line could not be built: nothing more can be said.
    }
}

template <class Handler>
void RunLogged(TProcedure procedure, Handler&& handler, const char* prefix = "") noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        LogWindowFailure(procedure, e.what(), prefix);
    } catch (...) {
        LogWindowFailure(procedure, "unknown exception", prefix);
    }
}

}  // namespace ergolux
