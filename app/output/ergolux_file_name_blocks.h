/*
 * Declares four file-name blocks whose tokens model, serial, name and engineer stand for fields of
 * the measurement's information record. Each block only sets its token and description and
 * overrides GetValue.
 */
#pragma once
// File-name blocks that take fields of the measurement's information record.

#include "output/file_name_blocks.h"

namespace ergolux {

// Tokens match case-sensitively, so a template must write "<model>" exactly.
class TLaserModelBaustein : public TDateinamenBaustein {
public:
    TLaserModelBaustein() : TDateinamenBaustein("model", "laser model") {}
    std::string GetValue() const override;
};

class TLaserSerialBaustein : public TDateinamenBaustein {
public:
    TLaserSerialBaustein() : TDateinamenBaustein("serial", "laser serial number") {}
    std::string GetValue() const override;
};

class TNameOfMeasurementBaustein : public TDateinamenBaustein {
public:
    TNameOfMeasurementBaustein() : TDateinamenBaustein("name", "Name of measurement") {}
    std::string GetValue() const override;
};

class TEngineerBaustein : public TDateinamenBaustein {
public:
    TEngineerBaustein() : TDateinamenBaustein("engineer", "engineer") {}
    std::string GetValue() const override;
};

}  // namespace ergolux
