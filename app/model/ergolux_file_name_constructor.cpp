#include "model/ergolux_file_name_constructor.h"

namespace ergolux {

TErgoluxFileNameConstructor::TErgoluxFileNameConstructor(Clock clock)
    : TFilenameConstructor(FileNameBlocks(), std::move(clock)) {}

std::string TErgoluxFileNameConstructor::BuildFileName(const TEnergy* context) {
    std::string name = TFilenameConstructor::BuildFileName(context);
    // The base has already turned every folder delimiter into "_", so the last point of the
    // whole name starts the extension.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".kiv";
}

}  // namespace ergolux
