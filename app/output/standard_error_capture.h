#pragma once
// TStandardErrorCapture: while it lives, what the process writes to standard error (file
// descriptor 2) goes into an unnamed temporary file instead. For libraries that print their
// failure reasons there: the caller takes the text and puts the reason into its own message.
// Whatever is not taken is written to standard error when the capture ends, so nothing printed
// meanwhile (another thread's warning) is lost, only delayed.
//
// Redirects the whole process's descriptor: one capture at a time, on the main thread. When the
// temporary file cannot be made, nothing is captured and Take() returns "".

#include <string>

namespace ergolux {

class TStandardErrorCapture {
public:
    TStandardErrorCapture();
    // Ends the capture and writes what it caught to standard error.
    ~TStandardErrorCapture();
    TStandardErrorCapture(const TStandardErrorCapture&) = delete;
    TStandardErrorCapture& operator=(const TStandardErrorCapture&) = delete;

    // Ends the capture (standard error is restored) and returns what was written meanwhile.
    std::string Take();

    // Writes text to standard error (a captured text handed back).
    static void Write(const std::string& text);

private:
    int saved_ = -1;    // the original standard error
    int capture_ = -1;  // the temporary file
};

}  // namespace ergolux
