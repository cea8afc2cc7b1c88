#pragma once
// Why files given to the window (File > Open, a drop, the command line, a hand-over from a later
// start) could not be opened, said once for all of them: thirty bad files were thirty modal
// boxes, and a name that was no readable file (a folder named x.kiv, a pipe, an unreadable or
// missing file) was passed over without a word.

#include <QString>
#include <QStringList>

#include <string>

namespace ergolux {

class TOpenProblems {
public:
    static constexpr const char* Caption = "File could not be opened";

    // Why path cannot be opened as a file at all ("no such file", "it is a folder", ...), or
    // empty when it is a regular file this user may read.
    static QString Check(const QString& path);
    // The reason for a file the loader refused: a damaged or foreign file says first that it is
    // not a measurement file, then the loader's cause.
    static QString LoadFailure(const QString& path, const std::string& errorText);

    void Add(const QString& path, const QString& reason);
    bool Empty() const { return lines_.isEmpty(); }
    // One file: "<path>:\r\n<reason>"; several: how many, then one line each.
    std::string Text() const;

private:
    QStringList lines_;
};

}  // namespace ergolux
