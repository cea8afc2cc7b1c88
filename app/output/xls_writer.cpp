#include "output/xls_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "data/text_encoding.h"

namespace ergolux {

namespace {

static_assert(std::endian::native == std::endian::little, "the writer lays out little-endian records");

// ---- byte buffer ------------------------------------------------------------------------------

class ByteSink {
public:
    explicit ByteSink(std::vector<std::byte>& out) : out_(out) {}
    void U8(std::uint8_t v) { out_.push_back(std::byte{v}); }
    void U16(std::uint16_t v) { Raw(&v, 2); }
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void Zeros(std::size_t n) { out_.insert(out_.end(), n, std::byte{0}); }
    void Raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::byte*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    std::size_t Size() const { return out_.size(); }

private:
    std::vector<std::byte>& out_;
};

// One BIFF record: type, payload length, payload. The payload is appended by the caller between
// Begin and End; End patches the length.
class Record {
public:
    Record(std::vector<std::byte>& out, std::uint16_t type) : out_(out), sink_(out) {
        sink_.U16(type);
        sink_.U16(0);
        start_ = out_.size();
    }
    ~Record() {
        const std::size_t length = out_.size() - start_;
        // Every record this writer makes is far below the format's limit of 8224 bytes.
        const auto len = static_cast<std::uint16_t>(length);
        std::memcpy(out_.data() + start_ - 2, &len, 2);
    }
    ByteSink& operator*() { return sink_; }
    ByteSink* operator->() { return &sink_; }

private:
    std::vector<std::byte>& out_;
    ByteSink sink_;
    std::size_t start_;
};

// ---- text -------------------------------------------------------------------------------------

// Cuts a UTF-16 text to at most maxUnits units without splitting a surrogate pair.
std::u16string Truncated(std::u16string s, std::size_t maxUnits) {
    if (s.size() > maxUnits) {
        std::size_t n = maxUnits;
        if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
        s.resize(n);
    }
    return s;
}

// The character part of a BIFF8 string: option byte and characters, 8-bit when every character
// fits (Latin-1), else UTF-16LE.
void StringBody(ByteSink& sink, const std::u16string& s) {
    const bool wide = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
    sink.U8(wide ? 0x01 : 0x00);
    for (char16_t c : s) {
        if (wide)
            sink.U16(static_cast<std::uint16_t>(c));
        else
            sink.U8(static_cast<std::uint8_t>(c));
    }
}

void ShortString(ByteSink& sink, const std::u16string& s) {  // 8-bit length
    sink.U8(static_cast<std::uint8_t>(s.size()));
    StringBody(sink, s);
}

void LongString(ByteSink& sink, const std::u16string& s) {  // 16-bit length
    sink.U16(static_cast<std::uint16_t>(s.size()));
    StringBody(sink, s);
}

// ---- workbook stream --------------------------------------------------------------------------

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kWindow1 = 0x003D, kDateMode = 0x0022,
                        kFont = 0x0031, kXf = 0x00E0, kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC,
                        kExtSst = 0x00FF, kDimensions = 0x0200, kColInfo = 0x007D, kWindow2 = 0x023E, kLabel = 0x0204,
                        kNumber = 0x0203;

constexpr std::uint16_t kNormalXf = 15;  // the first cell XF after the 15 style XFs
constexpr std::uint16_t kBoldXf = 16;
constexpr std::uint16_t kBoldFontIndex = 5;  // font index 4 does not exist in BIFF

void Bof(std::vector<std::byte>& out, std::uint16_t kind) {
    Record r(out, kBof);
    r->U16(0x0600);  // BIFF8
    r->U16(kind);    // 0x0005 workbook globals, 0x0010 worksheet
    r->U16(0x0DBB);  // build and year of the writing application, as Excel 97 writes them
    r->U16(0x07CC);
    r->U32(0);
    r->U32(0x00000006);  // lowest version that may read the file: BIFF8
}

void Font(std::vector<std::byte>& out, bool bold) {
    Record r(out, kFont);
    r->U16(200);                // 10 pt in twips
    r->U16(bold ? 0x0001 : 0);  // bold bit, redundant with the weight; older readers use it
    r->U16(0x7FFF);             // automatic colour
    r->U16(bold ? 700 : 400);
    r->U16(0);  // no super- or subscript
    r->U8(0);   // no underline
    r->U8(0);   // family
    r->U8(0);   // character set
    r->U8(0);
    ShortString(*r, u"Arial");
}

void Xf(std::vector<std::byte>& out, std::uint16_t font, bool style, std::uint8_t usedAttributes) {
    Record r(out, kXf);
    r->U16(font);
    r->U16(0);                        // number format "General"
    r->U16(style ? 0xFFF5 : 0x0001);  // locked; style XFs have parent 0xFFF, cell XFs parent 0
    r->U8(0x20);                      // bottom aligned
    r->U8(0);
    r->U8(0);
    r->U8(usedAttributes);
    r->U32(0);  // no borders
    r->U32(0);
    r->U16(0x40 | (0x41 << 7));  // system window colours, no pattern
}

void Dimensions(std::vector<std::byte>& out, int rows, int columns) {
    Record r(out, kDimensions);
    r->U32(0);
    r->U32(static_cast<std::uint32_t>(rows));  // one past the last used row
    r->U16(0);
    r->U16(static_cast<std::uint16_t>(columns));
    r->U16(0);
}

// ---- compound document ------------------------------------------------------------------------

constexpr std::uint32_t kFreeSect = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kNoStream = 0xFFFFFFFF;
constexpr std::size_t kSector = 512;
constexpr std::size_t kMiniStreamCutoff = 4096;
constexpr std::size_t kHeaderDifatEntries = 109;

void DirectoryEntry(ByteSink& sink, std::u16string_view name, std::uint8_t type, std::uint32_t child,
                    std::uint32_t start, std::uint32_t size) {
    std::array<char16_t, 32> buffer{};
    std::copy(name.begin(), name.end(), buffer.begin());
    for (char16_t c : buffer) sink.U16(static_cast<std::uint16_t>(c));
    sink.U16(name.empty() ? 0 : static_cast<std::uint16_t>((name.size() + 1) * 2));
    sink.U8(type);
    sink.U8(type == 0 ? 0 : 1);  // black: a one-node tree is trivially balanced
    sink.U32(kNoStream);         // left sibling
    sink.U32(kNoStream);         // right sibling
    sink.U32(child);
    sink.Zeros(16 + 4 + 8 + 8);  // class id, state bits, creation and modification times
    sink.U32(start);
    sink.U32(size);
    sink.U32(0);  // high half of the size, zero in version 3 files
}

// A version-3 compound document holding one stream in the root storage. The stream is at least
// 4096 bytes long (the caller pads it), so that it lives in regular sectors and no mini stream
// is needed.
std::vector<std::byte> CompoundDocument(std::u16string_view streamName, const std::vector<std::byte>& stream) {
    const std::size_t streamSectors = (stream.size() + kSector - 1) / kSector;
    const std::size_t entriesPerSector = kSector / 4;
    std::size_t fatSectors = 1;
    while (fatSectors * entriesPerSector < streamSectors + fatSectors + 1) ++fatSectors;
    if (fatSectors > kHeaderDifatEntries) throw std::length_error("workbook too large for the file format");

    const auto firstFat = static_cast<std::uint32_t>(streamSectors);
    const auto directory = static_cast<std::uint32_t>(streamSectors + fatSectors);

    std::vector<std::byte> out;
    out.reserve((1 + streamSectors + fatSectors + 1) * kSector);
    ByteSink sink(out);

    // Header.
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    sink.Raw(signature, 8);
    sink.Zeros(16);
    sink.U16(0x003E);
    sink.U16(0x0003);
    sink.U16(0xFFFE);
    sink.U16(9);  // 512-byte sectors
    sink.U16(6);  // 64-byte mini sectors
    sink.Zeros(6);
    sink.U32(0);  // directory sector count, unused in version 3
    sink.U32(static_cast<std::uint32_t>(fatSectors));
    sink.U32(directory);
    sink.U32(0);
    sink.U32(static_cast<std::uint32_t>(kMiniStreamCutoff));
    sink.U32(kEndOfChain);  // no mini FAT
    sink.U32(0);
    sink.U32(kEndOfChain);  // no DIFAT sectors
    sink.U32(0);
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i)
        sink.U32(i < fatSectors ? firstFat + static_cast<std::uint32_t>(i) : kFreeSect);

    // Stream sectors.
    sink.Raw(stream.data(), stream.size());
    sink.Zeros(streamSectors * kSector - stream.size());

    // FAT: the stream's chain, the FAT's own sectors, the directory's single sector.
    for (std::size_t i = 0; i < streamSectors; ++i)
        sink.U32(i + 1 < streamSectors ? static_cast<std::uint32_t>(i + 1) : kEndOfChain);
    for (std::size_t i = 0; i < fatSectors; ++i) sink.U32(kFatSect);
    sink.U32(kEndOfChain);
    for (std::size_t i = streamSectors + fatSectors + 1; i < fatSectors * entriesPerSector; ++i) sink.U32(kFreeSect);

    // Directory: root storage, the stream, two unused entries.
    DirectoryEntry(sink, u"Root Entry", 5, 1, kEndOfChain, 0);
    DirectoryEntry(sink, streamName, 2, kNoStream, 0, static_cast<std::uint32_t>(stream.size()));
    DirectoryEntry(sink, u"", 0, kNoStream, 0, 0);
    DirectoryEntry(sink, u"", 0, kNoStream, 0, 0);
    return out;
}

}  // namespace

TXlsWriter::TXlsWriter(std::string sheetName) { AddSheet(std::move(sheetName)); }

void TXlsWriter::AddSheet(std::string sheetName) {
    sheets_.push_back(Sheet{});
    sheets_.back().name = std::move(sheetName);
}

void TXlsWriter::SetColumnWidth(int firstColumn, int lastColumn, double widthInCharacters) {
    if (firstColumn < 0 || lastColumn < firstColumn || lastColumn >= MaxColumns)
        throw std::out_of_range("column outside the sheet");
    const double units = std::clamp(widthInCharacters * 256.0, 0.0, 65535.0);
    sheets_.back().columns.push_back({firstColumn, lastColumn, static_cast<std::uint16_t>(std::lround(units))});
}

void TXlsWriter::BeginCell(int row, int column) {
    if (row < 0 || row >= MaxRows || column < 0 || column >= MaxColumns)
        throw std::out_of_range("cell outside the sheet");
    Sheet& sheet = sheets_.back();
    if (row < sheet.lastRow || (row == sheet.lastRow && column <= sheet.lastColumn))
        throw std::logic_error("cells must be written in row and column order");
    sheet.lastRow = row;
    sheet.lastColumn = column;
    sheet.maxColumn = std::max(sheet.maxColumn, column);
}

void TXlsWriter::WriteText(int row, int column, std::string_view utf8, bool bold) {
    BeginCell(row, column);
    Record r(sheets_.back().cells, kLabel);
    r->U16(static_cast<std::uint16_t>(row));
    r->U16(static_cast<std::uint16_t>(column));
    r->U16(bold ? kBoldXf : kNormalXf);
    LongString(*r, Truncated(Utf8ToUtf16(utf8), 255));  // a cell's text record holds at most 255 characters
}

void TXlsWriter::WriteNumber(int row, int column, double value, bool bold) {
    BeginCell(row, column);
    Record r(sheets_.back().cells, kNumber);
    r->U16(static_cast<std::uint16_t>(row));
    r->U16(static_cast<std::uint16_t>(column));
    r->U16(bold ? kBoldXf : kNormalXf);
    r->F64(value);
}

std::vector<std::byte> TXlsWriter::Build() const {
    std::vector<std::byte> wb;
    std::size_t cellBytes = 0;
    for (const Sheet& sheet : sheets_) cellBytes += sheet.cells.size();
    wb.reserve(1024 * sheets_.size() + cellBytes);

    // Workbook globals.
    Bof(wb, 0x0005);
    {
        Record r(wb, kCodepage);
        r->U16(0x04B0);
    }  // strings are UTF-16
    {
        Record r(wb, kWindow1);
        r->U16(0);
        r->U16(0);
        r->U16(0x3A5C);
        r->U16(0x23BE);  // window position and size (twips)
        r->U16(0x0038);  // scroll bars and sheet tabs shown
        r->U16(0);
        r->U16(0);
        r->U16(1);
        r->U16(0x0258);  // active, first, selected tabs; tab ratio
    }
    {
        Record r(wb, kDateMode);
        r->U16(0);
    }  // dates count from 1900
    for (int i = 0; i < 4; ++i) Font(wb, false);
    Font(wb, true);  // index 5
    for (int i = 0; i < 15; ++i) Xf(wb, 0, true, i == 0 ? 0x00 : 0xF4);
    Xf(wb, 0, false, 0x00);               // 15: default cell format
    Xf(wb, kBoldFontIndex, false, 0x08);  // 16: bold, the font differs from the parent style
    {
        Record r(wb, kStyle);
        r->U16(0x8000);
        r->U8(0);
        r->U8(0xFF);
    }  // built-in style "Normal"
    std::vector<std::size_t> sheetOffsetFields;
    for (const Sheet& sheet : sheets_) {
        sheetOffsetFields.push_back(wb.size() + 4);
        Record r(wb, kBoundSheet);
        r->U32(0);  // patched below: where the sheet's BOF starts
        r->U8(0);   // visible
        r->U8(0);   // worksheet
        ShortString(*r, Truncated(Utf8ToUtf16(sheet.name), 31));
    }
    {
        Record r(wb, kSst);
        r->U32(0);
        r->U32(0);
    }
    {
        Record r(wb, kExtSst);
        r->U16(8);
    }
    { Record r(wb, kEof); }

    // The worksheets; the first is the selected and shown one.
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        const Sheet& sheet = sheets_[i];
        const auto sheetOffset = static_cast<std::uint32_t>(wb.size());
        std::memcpy(wb.data() + sheetOffsetFields[i], &sheetOffset, 4);
        Bof(wb, 0x0010);
        Dimensions(wb, sheet.lastRow + 1, sheet.maxColumn + 1);
        for (const ColumnInfo& c : sheet.columns) {
            Record r(wb, kColInfo);
            r->U16(static_cast<std::uint16_t>(c.first));
            r->U16(static_cast<std::uint16_t>(c.last));
            r->U16(c.width);
            r->U16(kNormalXf);
            r->U16(0);
            r->U16(0);
        }
        wb.insert(wb.end(), sheet.cells.begin(), sheet.cells.end());
        {
            Record r(wb, kWindow2);
            // grid, headers, zeros, default header colour, outline; the first sheet also selected
            // and shown; page view off
            r->U16(i == 0 ? 0x06B6 : 0x00B6);
            r->U16(0);
            r->U16(0);
            r->U16(0x40);
            r->U16(0);
            r->U16(0);
            r->U16(0);
            r->U16(0);
            r->U16(0);
        }
        { Record r(wb, kEof); }
    }

    // Readers ignore what follows the last EOF; padding keeps the stream out of the mini stream.
    if (wb.size() < kMiniStreamCutoff) wb.resize(kMiniStreamCutoff, std::byte{0});
    return CompoundDocument(u"Workbook", wb);
}

}  // namespace ergolux
