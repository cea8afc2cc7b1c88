#pragma once
// Which file a chart export writes: the formats, the save dialog's filter, and how the name the
// user typed and the filter they picked become a file name and a format.
//
// The extension decides the format, compared without regard to case ("Chart.PNG" is a PNG).
// A name without a known extension gets the extension of the format the filter names
// ("chart" with the JPEG filter becomes "chart.jpg"); with "All files" such a name has no
// format, and the caller reports that instead of writing nothing.

#include <string>
#include <string_view>

namespace ergolux {

class TChartImageFormat {
public:
    enum Kind { Unknown = 0, Bitmap, Jpeg, Png, Pcx, Svg, Pdf, Excel };

    // The save dialog's filter; its entries in this order, "All files (*)" last.
    static constexpr const char* Filter =
        "Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png|PCX (*.pcx)|*.pcx|SVG (*.svg)|*.svg|"
        "PDF (*.pdf)|*.pdf|Excel file (*.xls)|*.xls|All files (*)|*";
    static constexpr int AllFilesFilterIndex = 8;
    // JPEG is offered first.
    static constexpr int DefaultFilterIndex = 2;
    static constexpr const char* DefaultFileName = "chart";

    // The kind the filter entry (1-based) names; Unknown for "All files" and anything else.
    static Kind KindOfFilter(int filterIndex);
    // The kind a file name's extension names, ignoring case (".jpeg" is JPEG too); Unknown
    // without a known extension.
    static Kind KindOfPath(std::string_view path);
    // ".bmp", ".jpg", ...; empty for Unknown.
    static const char* Extension(Kind kind);
    // "bmp, jpg, png, pcx, svg, pdf, xls" for messages.
    static std::string KnownExtensions();

    struct Target {
        std::string path;  // the file to write
        Kind kind = Unknown;
        bool extensionAdded = false;  // path is the typed name with the filter's extension added
    };
    // The typed path with a known extension keeps it and its format; otherwise the filter's
    // extension is appended (never replacing what was typed: "run.5" becomes "run.5.png").
    static Target Resolve(const std::string& path, int filterIndex);
};

}  // namespace ergolux
