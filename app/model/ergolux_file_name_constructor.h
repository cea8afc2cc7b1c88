#pragma once
// The application's file-name constructor: date and time blocks, then the laser model, laser
// serial number, measurement name and engineer; every name ends in ".kiv".

#include "model/file_name_constructor.h"

namespace ergolux {

class TErgoluxFileNameConstructor : public TFilenameConstructor {
public:
    explicit TErgoluxFileNameConstructor(Clock clock = {});

    // The base result with its extension set to ".kiv": everything from the last "." on is
    // replaced, or ".kiv" is appended when there is no ".".
    std::string BuildFileName(const TEnergy* context) override;
};

}  // namespace ergolux
