#pragma once
// libarchive, loaded when it is first needed. It brings the libraries it needs along (XML,
// cryptography, half a dozen compressors): mapping them at the start of every program that reads
// measurement files would cost a sizeable share of opening a file of a million pulses, while
// only archives of a foreign layout and the check of a written workbook use it.

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace ergolux {

class TSharedLibrary;

class TLibArchive {
public:
    // The library's functions, or nullptr when it cannot be loaded (LoadError() says why).
    // Loaded once, never unloaded; safe from any thread.
    static const TLibArchive* Get();
    static const std::string& LoadError();

    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
    decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_read_data) read_data = nullptr;
    decltype(&::archive_read_data_block) read_data_block = nullptr;
    decltype(&::archive_read_data_skip) read_data_skip = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_open1) read_open1 = nullptr;
    decltype(&::archive_read_open_filename) read_open_filename = nullptr;
    decltype(&::archive_read_set_callback_data) read_set_callback_data = nullptr;
    decltype(&::archive_read_set_read_callback) read_set_read_callback = nullptr;
    decltype(&::archive_read_set_seek_callback) read_set_seek_callback = nullptr;
    decltype(&::archive_read_set_skip_callback) read_set_skip_callback = nullptr;
    decltype(&::archive_read_support_format_7zip) read_support_format_7zip = nullptr;
    decltype(&::archive_read_support_format_zip) read_support_format_zip = nullptr;
    decltype(&::archive_set_error) set_error = nullptr;

    // Binds the functions above (TSharedLibrary::LoadOnce).
    void BindTo(TSharedLibrary& library);
};

}  // namespace ergolux
