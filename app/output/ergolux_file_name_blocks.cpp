/*
 * Each block reads one text field of the context measurement's information record. Without a
 * context the value is empty, so the placeholder simply disappears from the name.
 */
#include "output/ergolux_file_name_blocks.h"

#include "data/energy.h"

namespace ergolux {

std::string TLaserModelBaustein::GetValue() const {
    return Context ? Context->Information().LaserModel : std::string();
}

std::string TLaserSerialBaustein::GetValue() const {
    return Context ? Context->Information().LaserSerialNumber : std::string();
}

std::string TNameOfMeasurementBaustein::GetValue() const {
    return Context ? Context->Information().NameOfMeasurement : std::string();
}

std::string TEngineerBaustein::GetValue() const { return Context ? Context->Information().Engineer : std::string(); }

}  // namespace ergolux
