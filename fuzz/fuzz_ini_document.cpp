// Any bytes as an ini text: the document reader with every reader function, the measurement
// information it carries, and the settings file read and written back by the settings store.
// Checks beside the sanitizers: a parsed document reads back as it was written, and the
// measurement information and the settings settle after one save (a second round trip through
// the file changes nothing), so that nothing drifts or grows from one run to the next.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "data/ini_document.h"
#include "data/measurement_information.h"
#include "settings/settings_store.h"

namespace {

using namespace ergolux;
namespace fs = std::filesystem;

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A private folder for the settings and the log, in the temporary folder, removed at exit.
struct Folder {
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-ini-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
        ::setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (path + "/common").c_str(), 1);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

const Folder& Private() {
    static const Folder folder;
    return folder;
}

void CheckDocument(std::string_view text) {
    IniDocument document;
    document.Parse(DecodeUtf8OrWindows1252(text));
    for (const std::string& section : document.Sections()) {
        Require(document.SectionExists(section));
        for (const std::string& key : document.Keys(section)) {
            Require(document.ValueExists(section, key));
            document.ReadString(section, key, "");
            document.ReadInteger(section, key, 0);
            document.ReadFloat(section, key, 0.0);
            document.ReadBool(section, key, false);
        }
    }
    const std::string written = document.ToText();
    IniDocument again;
    again.Parse(written);
    Require(again.ToText() == written);
}

std::string InformationText(const IniDocument& document) {
    TMeasurementInformation information;
    information.LoadFromIni(&document);
    IniDocument saved;
    information.SaveToIni(&saved);
    return saved.ToText();
}

void CheckInformation(std::string_view text) {
    IniDocument document;
    document.Parse(DecodeUtf8OrWindows1252(text));
    IniDocument first, second;
    first.Parse(InformationText(document));
    const std::string once = InformationText(first);
    second.Parse(once);
    Require(InformationText(second) == once);
}

void CheckSettings(std::string_view text) {
    const TSettingsFolders folders{Private().path + "/data", Private().path + "/roaming/Ergolux",
                                   Private().path + "/common/Ergolux"};
    std::error_code ec;
    fs::remove_all(folders.dataFolder, ec);
    fs::create_directories(folders.dataFolder);
    const std::string file = folders.dataFolder + "/" + TSettingsStore::SettingsFileName;
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));

    std::string texts[3];
    for (std::string& saved : texts) {
        TSettingsStore store(folders);
        store.Load();
        store.Save();
        saved = FileText(file);
    }
    Require(texts[1] == texts[2]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Private();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckDocument(text);
    CheckInformation(text);
    CheckSettings(text);
    return 0;
}
