#pragma once
// The services the program asks of the operating system and the desktop: deleting a file or a
// folder tree, waiting while the event loop runs on, and opening the manual in the desktop's PDF
// viewer. Meant for the GUI thread.

#include <string>

namespace ergolux {

class TShellServices {
public:
    // Deletes a file or a whole folder tree without asking. A symbolic link inside the tree (or
    // the path itself being one) is removed as a link; its target is never touched. True when
    // something existed and all of it was removed; false, with nothing removed, for a path whose
    // last part is "." or "..".
    static bool DeletePath(const std::string& path);
    // Returns after the given time; a running Qt event loop keeps processing events meanwhile.
    static void WaitWithMessages(int milliseconds);
    // True when a PDF viewer the program knows how to start is on the PATH.
    static bool IsPdfReaderInstalled();
    // Starts the desktop's PDF viewer on the file, at the named destination when the viewer
    // supports one. Arguments go to the viewer as a list, never through a shell.
    // 35 when no viewer is installed, else 0 (whether the viewer then starts is not examined).
    static int OpenPdfAt(const std::string& fileName, const std::string& destination);
    // Opens the manual fileName from the program's folder (SystemInfo().ExeFolder()), or else
    // from the installation's documentation folder beside it (../share/doc/ergolux); an absolute
    // fileName is taken as is. 36 when the file does not exist, else the result of OpenPdfAt.
    static int OpenManual(const std::string& destination, const std::string& fileName);
    // Where OpenManual looks for the manual: the first of its folders that holds the file, or
    // the program's folder when none does.
    static std::string ManualPath(const std::string& fileName);
};

}  // namespace ergolux
