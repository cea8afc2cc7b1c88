/*
 * Gives each test a uniquely named folder below the system's temporary folder, created on
 * construction and removed with everything in it on destruction, plus helpers that read and write
 * a whole file in binary mode. Reading a file that cannot be opened yields an empty string.
 */
#pragma once
// A private folder below the system's temporary folder, removed with its contents at the end.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ergolux_test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ergolux-diag-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the writable buffer in place and creates the folder.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace ergolux_test
