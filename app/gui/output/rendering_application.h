#pragma once
// The Qt application object of a program that draws charts and reports without a window (the
// command-line tool): widgets exist, but nothing is shown, so it needs no display. It runs on
// Qt's offscreen platform whatever QT_QPA_PLATFORM says (a desktop session's "xcb" without a
// display aborted the tool), which also makes its pictures the same on every machine (96 dots per
// inch, whatever the screen).

#include <QCoreApplication>

#include <memory>

namespace ergolux {

class TRenderingApplication {
public:
    // argc and argv must outlive the application (main's own).
    static std::unique_ptr<QCoreApplication> Create(int& argc, char** argv);
};

}  // namespace ergolux
