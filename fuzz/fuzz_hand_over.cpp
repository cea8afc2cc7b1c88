// The single-instance hand-over as the running window reads it from its socket: any bytes. A
// message read as complete must be exactly one the sender would have written (it builds back to
// the same bytes); nothing may allocate what a length field claims before the bytes are there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/mainwindow/hand_over_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QStringList paths;
    qint64 consumed = 0;
    if (ergolux::THandOverMessage::Parse(bytes, paths, &consumed) == ergolux::THandOverMessage::State::Complete &&
        ergolux::THandOverMessage::Build(paths) != bytes.left(static_cast<int>(consumed)))
        std::abort();
    return 0;
}
