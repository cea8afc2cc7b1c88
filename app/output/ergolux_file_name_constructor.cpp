#include "output/ergolux_file_name_constructor.h"

#include "output/ergolux_file_name_blocks.h"

namespace ergolux {

TErgoluxFileNameConstructor::TErgoluxFileNameConstructor(Clock clock) : TFilenameConstructor(std::move(clock)) {
    AddBlock(std::make_unique<TLaserModelBaustein>());
    AddBlock(std::make_unique<TLaserSerialBaustein>());
    AddBlock(std::make_unique<TNameOfMeasurementBaustein>());
    AddBlock(std::make_unique<TEngineerBaustein>());
}

std::string TErgoluxFileNameConstructor::BuildFileName(const TEnergy* context) {
    std::string name = TFilenameConstructor::BuildFileName(context);
    // The base has already turned every folder delimiter into "_", so the last point of the
    // whole name starts the extension.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".kiv";
}

}  // namespace ergolux
