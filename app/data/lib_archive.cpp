/*
 * Loads libarchive on first use and hands out a table of its functions. Get and LoadError share
 * one load result from TSharedLibrary::LoadOnce, which fills the table through BindTo.
 */
#include "data/lib_archive.h"

#include "data/shared_library.h"

namespace ergolux {

namespace {

// ABI version 13: libarchive 3.
const TSharedLibrary::Once<TLibArchive>& Loaded() { return TSharedLibrary::LoadOnce<TLibArchive>("libarchive.so.13"); }

}  // namespace

// This is null when loading failed, so every use must check it first.
const TLibArchive* TLibArchive::Get() { return Loaded().api; }

const std::string& TLibArchive::LoadError() { return Loaded().error; }

// Each exported symbol name goes to the member declared with its type, and Bind returns the
// library, so the calls chain. A member added to the class needs its line here, or it stays
// nullptr.
void TLibArchive::BindTo(TSharedLibrary& library) {
    library.Bind("archive_entry_filetype", entry_filetype)
        .Bind("archive_entry_pathname", entry_pathname)
        .Bind("archive_entry_pathname_utf8", entry_pathname_utf8)
        .Bind("archive_entry_size", entry_size)
        .Bind("archive_entry_size_is_set", entry_size_is_set)
        .Bind("archive_error_string", error_string)
        .Bind("archive_read_data", read_data)
        .Bind("archive_read_data_block", read_data_block)
        .Bind("archive_read_data_skip", read_data_skip)
        .Bind("archive_read_free", read_free)
        .Bind("archive_read_new", read_new)
        .Bind("archive_read_next_header", read_next_header)
        .Bind("archive_read_open1", read_open1)
        .Bind("archive_read_open_filename", read_open_filename)
        .Bind("archive_read_set_callback_data", read_set_callback_data)
        .Bind("archive_read_set_read_callback", read_set_read_callback)
        .Bind("archive_read_set_seek_callback", read_set_seek_callback)
        .Bind("archive_read_set_skip_callback", read_set_skip_callback)
        .Bind("archive_read_support_format_7zip", read_support_format_7zip)
        .Bind("archive_read_support_format_zip", read_support_format_zip)
        .Bind("archive_set_error", set_error);
}

}  // namespace ergolux
