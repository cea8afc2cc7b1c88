#include "output/chart_image_format.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ergolux {

namespace {

struct FormatName {
    TChartImageFormat::Kind kind;
    const char* extension;
};

// In the filter's order; every extension a kind is known by, the written one first.
constexpr std::array<FormatName, 8> kFormats{{
    {TChartImageFormat::Bitmap, ".bmp"},
    {TChartImageFormat::Jpeg, ".jpg"},
    {TChartImageFormat::Png, ".png"},
    {TChartImageFormat::Pcx, ".pcx"},
    {TChartImageFormat::Svg, ".svg"},
    {TChartImageFormat::Pdf, ".pdf"},
    {TChartImageFormat::Excel, ".xls"},
    {TChartImageFormat::Jpeg, ".jpeg"},
}};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The extension of the file-name part, from its last '.'; the dot of a hidden file's name
// ".chart" does not start one.
std::string_view ExtensionOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot <= nameStart) return {};
    return path.substr(dot);
}

}  // namespace

TChartImageFormat::Kind TChartImageFormat::KindOfFilter(int filterIndex) {
    if (filterIndex < 1 || filterIndex >= AllFilesFilterIndex) return Unknown;
    return kFormats[static_cast<std::size_t>(filterIndex - 1)].kind;
}

TChartImageFormat::Kind TChartImageFormat::KindOfPath(std::string_view path) {
    const std::string_view ext = ExtensionOf(path);
    for (const FormatName& f : kFormats)
        if (EqualIgnoringCase(ext, f.extension)) return f.kind;
    return Unknown;
}

const char* TChartImageFormat::Extension(Kind kind) {
    for (const FormatName& f : kFormats)
        if (f.kind == kind) return f.extension;
    return "";
}

std::string TChartImageFormat::KnownExtensions() {
    std::string s;
    for (int i = 1; i < AllFilesFilterIndex; ++i) s += (s.empty() ? "" : ", ") + std::string(Extension(KindOfFilter(i)) + 1);
    return s;
}

TChartImageFormat::Target TChartImageFormat::Resolve(const std::string& path, int filterIndex) {
    Target t;
    t.path = path;
    t.kind = KindOfPath(path);
    if (t.kind != Unknown || path.empty() || path.back() == '/') return t;
    // A name that already ends in a file type ("bad.gif") is refused as it stands, whatever the
    // filter: adding the filter's extension would write "bad.gif.jpg". Other dots ("run.2024",
    // "v1.5") are part of the name.
    const std::string_view ext = ExtensionOf(path);
    if (ext.size() >= 2 && ext.size() <= 5 &&
        std::all_of(ext.begin() + 1, ext.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return t;
    const Kind chosen = KindOfFilter(filterIndex);
    if (chosen == Unknown) return t;
    t.path += Extension(chosen);
    t.kind = chosen;
    t.extensionAdded = true;
    return t;
}

}  // namespace ergolux
