#pragma once
// Reading or writing a measurement file without holding up the main thread: the work runs on a
// worker thread while a window-modal "Progress" window shows how far it got. The main thread
// keeps processing events meanwhile, so pulses keep arriving and the display keeps running; the
// progress window blocks the user's input to the window it belongs to. Run returns when the work
// has ended.
//
//   const bool ok = TFileWork::Run(window, "Opening: run1.kiv", [&](TFileWork::Context& c) {
//       measurement->OnProgress = c.Progress;
//       return measurement->Load(path, errorText);
//   });
//
// The work must not touch widgets or anything the main thread changes meanwhile without a lock;
// the caller keeps others away from what the work uses until Run returns.

#include <QString>

#include <functional>

class QWidget;

namespace ergolux {

class TFileWork {
public:
    // Reporters the work may call from its thread; they reach the window by queued calls.
    struct Context {
        std::function<void(int percent)> Progress;
        std::function<void(const QString& step)> Step;
    };
    using Work = std::function<bool(Context& context)>;

    // parent: the window the progress window belongs to (null: modal for the whole application).
    // An exception escaping the work counts as a failure.
    static bool Run(QWidget* parent, const QString& action, const Work& work);
    // How many runs are in progress (nested runs count each).
    static int Running();
};

}  // namespace ergolux
