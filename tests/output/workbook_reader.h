#pragma once
// Reads a written workbook back with the system's Python reader (read_workbook.py): an
// independent check of what a spreadsheet program would see.

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace ergolux::test {

// The reader's report on the workbook at path: its sheets and the cells of the given rows of its
// first sheet, or of the sheet named.
inline std::string ReadWorkbook(const std::filesystem::path& path, const std::string& rows,
                                const std::string& sheet = {}) {
    const std::string command = std::string(SYSTEM_PYTHON) + " " + READ_WORKBOOK_SCRIPT +
                                (sheet.empty() ? "" : " --sheet '" + sheet + "'") + " '" + path.string() + "' " +
                                rows + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buffer;
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

}  // namespace ergolux::test
