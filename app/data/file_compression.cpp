/*
 * Implements the archive service. CompressWith7Zip checks each ArchiveInput, converts it to a
 * sevenzip::WriterEntry and streams all of them through sevenzip::WriteArchive into a
 * TReplacingFile, which it commits after the write. Both ExtractFileWith7Zip overloads read
 * through sevenzip::ReadArchive into an ArchiveEntrySink; the vector overload collects entries
 * with CollectingSink. Both directions turn bytes done into percentages with ArchiveProgress and
 * pass them to OnProgressChange. Failures that are returned as text or thrown become false with a
 * message in the optional errorText. FileCompression hands each thread its own instance.
 */
#include "data/file_compression.h"

#include <cstring>
#include <system_error>

#include "data/replacing_file.h"
#include "data/seven_zip_reader.h"
#include "data/seven_zip_writer.h"

namespace ergolux {
namespace {

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// The archive service's own words for a failed step of replacing the file.
std::string FailureText(const TReplacingFile::Error& e) {
    // Maps the step that failed to its wording. Any step other than Create or Write counts as the
    // replace.
    const char* what = e.FailedStep() == TReplacingFile::Step::Create  ? "cannot create a file in "
                       : e.FailedStep() == TReplacingFile::Step::Write ? "cannot write "
                                                                       : "cannot replace ";
    // The error code's value is passed to strerror, so the text reads like "cannot write <path>:
    // <system message>".
    return ErrnoText(what + e.Path(), e.code().value());
}

// errorText may be null, and then each message is dropped.
void SetError(std::string* errorText, std::string text) {
    if (errorText) *errorText = std::move(text);
}

}  // namespace

// Rounds half to even. done 1 of 8: 100/8 = 12 rest 4, twice the rest equals 8 and 12 is even, so
// 12. done 3 of 8: 37 rest 4, 37 is odd, so 38. done at or past total gives 100.
int ArchiveProgress::RoundedPercent(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || done >= total) return 100;
    // 128-bit arithmetic keeps done * 100 from overflowing for done near the top of the 64-bit
    // range.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(done) * 100;
    auto q = static_cast<std::uint64_t>(scaled / total);
    const auto twiceRest = static_cast<unsigned __int128>(scaled % total) * 2;
    if (twiceRest > total || (twiceRest == total && (q & 1))) ++q;
    return static_cast<int>(q);
}

int ArchiveProgress::Update(std::uint64_t done) {
    const int percent = RoundedPercent(done, TotalProgress);
    // lastPercent starts at 0, so 0 is never reported and every reported percentage is greater
    // than the one before.
    if (percent <= lastPercent) return 0;
    lastPercent = percent;
    return percent;
}

bool TFileCompression::CompressWith7Zip(const std::string& archivePath, const std::vector<ArchiveInput>& entries,
                                        std::string* errorText) {
    // Cleared first, so a successful call leaves errorText empty.
    SetError(errorText, {});
    try {
        if (archivePath.empty()) {
            SetError(errorText, "no archive name was given");
            return false;
        }
        if (entries.empty()) {
            SetError(errorText, "no files to put into " + archivePath);
            return false;
        }
        std::vector<sevenzip::WriterEntry> input;
        input.reserve(entries.size());
        for (const auto& e : entries) {
            if (e.name.empty()) {
                SetError(errorText, "an archive entry without a name cannot be written");
                return false;
            }
            sevenzip::WriterEntry w;
            w.name = e.name;
            // Only a view of the caller's bytes is taken, so entries must stay alive until
            // WriteArchive returns.
            w.data = {reinterpret_cast<const std::uint8_t*>(e.data.data()), e.data.size()};
            w.recordSize = e.recordSize;
            w.repetitive = e.repetitive;
            if (e.produce) {
                w.size = e.size;
                // Captures the caller's entry by reference, which stays valid for the whole
                // WriteArchive call. The lambda adapts the writer's uint8_t span to the std::byte
                // span that produce expects.
                w.produce = [&e](std::uint64_t offset, std::span<std::uint8_t> out) {
                    e.produce(offset, std::as_writable_bytes(out));
                };
            }
            input.push_back(std::move(w));
        }

        TReplacingFile file(archivePath);
        std::uint64_t total = 0;
        // The sum of all entry sizes is the denominator for every percentage of this write.
        for (const auto& e : input) total += e.Size();
        ArchiveProgress progress(total);
        // The writer's second count is ignored because progress is measured against the total
        // computed above. A returned 0 means there is nothing new to report.
        sevenzip::WriteArchive(file.Fd(), input, [&](std::uint64_t done, std::uint64_t) {
            if (const int percent = progress.Update(done); percent && OnProgressChange) OnProgressChange(percent);
        });
        // Reached only after WriteArchive returned without throwing, so the target is replaced
        // only by a complete archive.
        file.Commit();
        return true;
    } catch (const TReplacingFile::Error& e) {
        SetError(errorText, FailureText(e));
    } catch (const std::system_error& e) {
        SetError(errorText, std::string(e.what()));
    } catch (const std::bad_alloc&) {
        SetError(errorText, "not enough memory to write " + archivePath);
    } catch (const std::exception& e) {
        SetError(errorText, e.what());
    } catch (...) {
        SetError(errorText, "unknown error while writing " + archivePath);
    }
    return false;
}

namespace {

// Keeps every file entry whole in memory.
class CollectingSink final : public ArchiveEntrySink {
public:
    explicit CollectingSink(std::vector<ArchiveEntry>& entries) : entries_(entries) {}
    bool BeginEntry(const std::string& name, std::uint64_t sizeHint) override {
        entries_.push_back({name, {}});
        // Reserving sizeHint is bounded by what the reader promises, and Append still grows the
        // vector when more bytes come.
        entries_.back().data.reserve(static_cast<std::size_t>(sizeHint));
        return true;
    }
    void Append(std::span<const std::byte> bytes) override {
        // Bytes always go to the last entry begun, so this relies on the reader calling BeginEntry
        // before each entry's Append calls.
        auto& data = entries_.back().data;
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    void EndEntry() override {}

private:
    std::vector<ArchiveEntry>& entries_;
};

}  // namespace

bool TFileCompression::ExtractFileWith7Zip(const std::string& archivePath, std::vector<ArchiveEntry>& entries,
                                           std::string* errorText, const ExtractLimits& limits, bool* outOfMemory) {
    entries.clear();
    CollectingSink sink(entries);
    // entries was cleared before the read and is cleared again on failure, so the caller never
    // sees a partial list. shrink_to_fit also gives the memory back after an out-of-memory
    // failure.
    if (ExtractFileWith7Zip(archivePath, sink, errorText, limits, outOfMemory)) return true;
    entries.clear();
    entries.shrink_to_fit();
    return false;
}

bool TFileCompression::ExtractFileWith7Zip(const std::string& archivePath, ArchiveEntrySink& sink,
                                           std::string* errorText, const ExtractLimits& limits, bool* outOfMemory) {
    SetError(errorText, {});
    bool memoryShortage = false;
    // A local flag stands in for a null outOfMemory, so the rest of the code can always write
    // through the pointer.
    if (outOfMemory == nullptr) outOfMemory = &memoryShortage;
    *outOfMemory = false;
    try {
        std::uint64_t total = 0;
        ArchiveProgress progress(0);
        const std::string fault = sevenzip::ReadArchive(
            archivePath, sink, limits,
            [&](std::uint64_t done, std::uint64_t size) {
                // Whenever the reader reports a different size, progress starts over with a fresh
                // ArchiveProgress, so percentages refer to the current total.
                if (size != total) {
                    total = size;
                    progress = ArchiveProgress(size);
                }
                if (const int percent = progress.Update(done); percent && OnProgressChange) OnProgressChange(percent);
            },
            outOfMemory);
        // An empty fault text from the reader means success. Any other text becomes the reason.
        if (fault.empty()) return true;
        SetError(errorText, fault);
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
        SetError(errorText, "not enough memory to open " + archivePath);
    } catch (const std::exception& e) {
        SetError(errorText, e.what());
    } catch (...) {
        SetError(errorText, "unknown error while reading " + archivePath);
    }
    return false;
}

TFileCompression& FileCompression() {
    // One per thread: a measurement read on a worker thread and an automatic save on the main
    // thread each connect their own progress handler.
    static thread_local TFileCompression service;
    return service;
}

}  // namespace ergolux
