#include "data/lib_archive.h"

#include "data/shared_library.h"

namespace ergolux {

namespace {

std::string& Error() {
    static std::string error;
    return error;
}

}  // namespace

const std::string& TLibArchive::LoadError() { return Error(); }

const TLibArchive* TLibArchive::Get() {
    static const TLibArchive* const loaded = []() -> const TLibArchive* {
        // ABI version 13: libarchive 3.
        TSharedLibrary library("libarchive.so.13");
        static TLibArchive api;
        library.Bind("archive_entry_filetype", api.entry_filetype)
            .Bind("archive_entry_pathname", api.entry_pathname)
            .Bind("archive_entry_pathname_utf8", api.entry_pathname_utf8)
            .Bind("archive_entry_size", api.entry_size)
            .Bind("archive_entry_size_is_set", api.entry_size_is_set)
            .Bind("archive_error_string", api.error_string)
            .Bind("archive_read_data", api.read_data)
            .Bind("archive_read_data_block", api.read_data_block)
            .Bind("archive_read_data_skip", api.read_data_skip)
            .Bind("archive_read_free", api.read_free)
            .Bind("archive_read_new", api.read_new)
            .Bind("archive_read_next_header", api.read_next_header)
            .Bind("archive_read_open1", api.read_open1)
            .Bind("archive_read_open_filename", api.read_open_filename)
            .Bind("archive_read_set_callback_data", api.read_set_callback_data)
            .Bind("archive_read_set_read_callback", api.read_set_read_callback)
            .Bind("archive_read_set_seek_callback", api.read_set_seek_callback)
            .Bind("archive_read_set_skip_callback", api.read_set_skip_callback)
            .Bind("archive_read_support_format_7zip", api.read_support_format_7zip)
            .Bind("archive_read_support_format_zip", api.read_support_format_zip)
            .Bind("archive_set_error", api.set_error);
        Error() = library.Error();
        return library.Loaded() ? &api : nullptr;
    }();
    return loaded;
}

}  // namespace ergolux
