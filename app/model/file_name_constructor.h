#pragma once
// Builds a file name from a template such as "_<yy><mm><dd>": every block replaces its
// placeholder, then "/", "\" and ":" become "_". The clock is read once per name, so a name
// built across a minute boundary never mixes two readings.

#include <chrono>
#include <functional>
#include <span>
#include <string>

#include "model/file_name_blocks.h"

namespace ergolux {

class TEnergy;

class TFilenameConstructor {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Holds the six date and time blocks; reads the system clock unless another is given.
    explicit TFilenameConstructor(Clock clock = {});
    virtual ~TFilenameConstructor();
    TFilenameConstructor(const TFilenameConstructor&) = delete;
    TFilenameConstructor& operator=(const TFilenameConstructor&) = delete;

    std::string Template;

    // The template with every block applied in list order to the whole text (a value holding a
    // later block's placeholder is expanded by that block too), then "/", "\" and ":" replaced
    // by "_". context may be null: the information blocks then give empty texts.
    virtual std::string BuildFileName(const TEnergy* context);

    // The Describe() line of every block in list order, each followed by a CR.
    std::string VariablesHelpText() const;

    std::span<const TDateinamenBaustein> Blocks() const { return blocks_; }

protected:
    // Holds the blocks given (a part of FileNameBlocks()).
    TFilenameConstructor(std::span<const TDateinamenBaustein> blocks, Clock clock);

private:
    std::span<const TDateinamenBaustein> blocks_;
    Clock clock_;
};

}  // namespace ergolux
