#pragma once
// TPulseReader: a thread that keeps the driver library's pulse queue empty by moving its pulses,
// in batches and in order, into the application's memory, where the main thread takes them.
//
// The library's queue keeps the newest 100000 pulses: 12.5 s of the meter's highest rate, 33 ms
// at 3,000,000 pulses/s. Whatever holds the main thread longer (a large file opened, the
// scheduler of a busy machine) would make it drop pulses. The reader does nothing but copy, so it
// is seldom kept from running, and the main thread may fall behind by up to MaxBuffered pulses
// (seconds at any rate) without a pulse being lost. Beyond that the reader leaves the pulses in
// the library's queue, which then drops and counts them as before.
//
// The reader takes pulses only while taking is on (the binding turns it on while a handler for
// pulses is assigned). It looks at the queue when kicked (a data notification), at once again
// after a full batch, every millisecond while pulses are flowing, and once a second otherwise.
// When it has moved pulses it calls onReady on its own thread (at most once until the main
// thread has taken a batch): the binding posts a drain to the main thread from there.
//
// Take() and the setters may be called from any thread; everything is guarded by one lock, which
// the reader does not hold while it calls the library.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ergolux {

class TPulseBatch;

class TPulseReader {
public:
    // Copies up to maxCount of the oldest pulses from the library's queue into the arrays and
    // returns how many (DLLGetDataFromFifoBatch of one driver object).
    using TakeFunction =
        std::function<std::int32_t(float* energies, double* times, std::uint8_t* negatives, std::int32_t maxCount)>;

    // Pulses the main thread may fall behind by before the library's queue holds them again.
    static constexpr std::size_t MaxBuffered = std::size_t{16} << 20;

    TPulseReader(TakeFunction take, std::function<void()> onReady, std::size_t batchCapacity);
    // Stops and joins the thread; the pulses it holds are dropped with it.
    ~TPulseReader();
    TPulseReader(const TPulseReader&) = delete;
    TPulseReader& operator=(const TPulseReader&) = delete;

    void SetTaking(bool on);
    // Pulses per library call from now on.
    void SetBatchCapacity(std::size_t capacity);
    // Looks at the library's queue now (a data notification came).
    void Kick();

    // Copies the oldest batch taken into `into` (which must be empty) and returns its size; 0 when
    // there is none.
    std::size_t Take(TPulseBatch& into);
    // Pulses taken from the library and not yet given to the main thread.
    std::size_t Buffered() const;

private:
    struct Chunk {
        std::vector<float> energies;
        std::vector<double> times;
        std::vector<std::uint8_t> negatives;
        std::size_t size = 0;
    };

    void run();

    const TakeFunction take_;
    const std::function<void()> onReady_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Chunk> ready_;
    std::vector<Chunk> spare_;  // chunks handed back, for reuse
    std::size_t buffered_ = 0;
    std::size_t capacity_;
    bool taking_ = false;
    bool kicked_ = false;
    bool readySignalled_ = false;  // onReady was called and no batch has been taken since
    bool stop_ = false;
    std::thread thread_;  // last: it starts when everything above exists
};

}  // namespace ergolux
