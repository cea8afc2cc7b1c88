#include "output/chart_image_format.h"

#include <gtest/gtest.h>

#include <string>

namespace ergolux {
namespace {

using Kind = TChartImageFormat::Kind;

// The name the user typed and the filter they picked become the file written and its format.
TEST(ChartImageFormat, TypedNameAndFilterGiveFileAndFormat) {
    struct Case {
        const char* typed;
        int filter;
        const char* path;
        Kind kind;
        bool added;
    };
    const Case cases[] = {
        {"/d/chart", 2, "/d/chart.jpg", TChartImageFormat::Jpeg, true},  // the proposed name has none
        {"/d/chart", 1, "/d/chart.bmp", TChartImageFormat::Bitmap, true},
        {"/d/chart", 4, "/d/chart.pcx", TChartImageFormat::Pcx, true},
        {"/d/chart", 5, "/d/chart.svg", TChartImageFormat::Svg, true},
        {"/d/chart", 6, "/d/chart.pdf", TChartImageFormat::Pdf, true},
        {"/d/chart", 7, "/d/chart.xls", TChartImageFormat::Excel, true},
        {"/d/Chart.PNG", 2, "/d/Chart.PNG", TChartImageFormat::Png, false},  // typed extension wins, any case
        {"/d/a.JpEg", 3, "/d/a.JpEg", TChartImageFormat::Jpeg, false},
        {"/d/run.5", 3, "/d/run.5.png", TChartImageFormat::Png, true},           // appended, never replaced
        {"/d.x/chart", 3, "/d.x/chart.png", TChartImageFormat::Png, true},       // a folder's dot is no extension
        {"/d/.png", 2, "/d/.png.jpg", TChartImageFormat::Jpeg, true},            // a hidden file's name
        {"/d/chart.gif", 8, "/d/chart.gif", TChartImageFormat::Unknown, false},  // "All files": nothing known
        // A type the filter does not write is refused as with "All files", never "bad.gif.jpg".
        {"/d/bad.gif", 2, "/d/bad.gif", TChartImageFormat::Unknown, false},
        {"/d/bad.tiff", 3, "/d/bad.tiff", TChartImageFormat::Unknown, false},
        {"/d/v1.25", 2, "/d/v1.25.jpg", TChartImageFormat::Jpeg, true},  // digits: part of the name
        {"/d/chart", 8, "/d/chart", TChartImageFormat::Unknown, false},
        {"/d/chart.txt", 0, "/d/chart.txt", TChartImageFormat::Unknown, false},
    };
    for (const Case& c : cases) {
        const TChartImageFormat::Target t = TChartImageFormat::Resolve(c.typed, c.filter);
        EXPECT_EQ(t.path, c.path) << c.typed << " with filter " << c.filter;
        EXPECT_EQ(t.kind, c.kind) << c.typed << " with filter " << c.filter;
        EXPECT_EQ(t.extensionAdded, c.added) << c.typed << " with filter " << c.filter;
    }
}

TEST(ChartImageFormat, FilterEntriesMatchTheirFormats) {
    // Every entry but the last names one format whose extension its pattern shows; the last
    // matches every file.
    const std::string filter = TChartImageFormat::Filter;
    EXPECT_NE(filter.find("All files (*)|*"), std::string::npos);
    EXPECT_EQ(filter.find("(*.*)"), std::string::npos);
    for (int i = 1; i < TChartImageFormat::AllFilesFilterIndex; ++i) {
        const Kind kind = TChartImageFormat::KindOfFilter(i);
        ASSERT_NE(kind, TChartImageFormat::Unknown) << i;
        EXPECT_NE(filter.find(std::string("|*") + TChartImageFormat::Extension(kind)), std::string::npos) << i;
    }
    EXPECT_EQ(TChartImageFormat::KindOfFilter(TChartImageFormat::DefaultFilterIndex), TChartImageFormat::Jpeg);
    EXPECT_EQ(TChartImageFormat::KnownExtensions(), "bmp, jpg, png, pcx, svg, pdf, xls");
}

}  // namespace
}  // namespace ergolux
