/*
 * Runs a background loop that calls the take function into reusable chunks and queues the filled
 * ones under one mutex. onReady tells the main thread when a chunk is ready. Take() moves the
 * oldest chunk into a TPulseBatch and keeps its arrays as a spare. buffered_ counts the queued
 * pulses and makes the loop idle at MaxBuffered. kicked_ and the condition variable cut the loop's
 * waits short.
 */
#include "binding/pulse_reader.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "binding/pulse_batch.h"

namespace ergolux {

namespace {

using Clock = std::chrono::steady_clock;
// How long the queue is looked at every millisecond after the last pulse came.
constexpr auto kFlowing = std::chrono::milliseconds(200);
constexpr auto kFlowingLook = std::chrono::milliseconds(1);
constexpr auto kIdleLook = std::chrono::seconds(1);

}  // namespace

// A requested capacity of 0 becomes 1, so each library call can return a pulse.
TPulseReader::TPulseReader(TakeFunction take, std::function<void()> onReady, std::size_t batchCapacity)
    : take_(std::move(take)), onReady_(std::move(onReady)), capacity_(std::max<std::size_t>(batchCapacity, 1)) {
    thread_ = std::thread([this] { run(); });
}

TPulseReader::~TPulseReader() {
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock, so the wait predicate cannot miss it before the join.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TPulseReader::SetTaking(bool on) {
    {
        std::lock_guard lock(mutex_);
        // An unchanged setting returns without waking the thread.
        if (taking_ == on) return;
        taking_ = on;
        kicked_ = true;
    }
    wake_.notify_all();
}

void TPulseReader::SetBatchCapacity(std::size_t capacity) {
    std::lock_guard lock(mutex_);
    capacity_ = std::max<std::size_t>(capacity, 1);
    // Chunks of the old size are dropped, so the loop allocates chunks of the new size.
    spare_.clear();
}

void TPulseReader::Kick() {
    {
        std::lock_guard lock(mutex_);
        kicked_ = true;
    }
    wake_.notify_all();
}

std::size_t TPulseReader::Take(TPulseBatch& into) {
    std::unique_lock lock(mutex_);
    // Cleared even when nothing is ready, so the next queued chunk calls onReady again.
    readySignalled_ = false;
    if (ready_.empty()) return 0;
    Chunk chunk = std::move(ready_.front());
    ready_.pop_front();
    buffered_ -= chunk.size;
    // The loop idles at buffered_ ≥ MaxBuffered. With buffered_ at MaxBuffered and a 1000-pulse
    // chunk, this is true and the Kick below restarts it.
    const bool wasFull = buffered_ + chunk.size >= MaxBuffered;
    // Copying without the lock lets the reader keep queuing; the chunk is local by now.
    lock.unlock();
    const std::size_t n = chunk.size;
    into.Assign(std::span(chunk.energies).first(n), std::span(chunk.times).first(n),
                std::span(chunk.negatives).first(n));
    lock.lock();
    // Only chunks of the current capacity are kept, and at most 4 of them.
    if (chunk.energies.size() == capacity_ && spare_.size() < 4) spare_.push_back(std::move(chunk));
    lock.unlock();
    if (wasFull) Kick();  // room again: the reader goes on
    return n;
}

std::size_t TPulseReader::Buffered() const {
    std::lock_guard lock(mutex_);
    return buffered_;
}

void TPulseReader::run() {
    // Signals are the main thread's business (a tool stops cleanly on SIGINT).
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    Clock::time_point lastPulses{};
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!taking_ || buffered_ >= MaxBuffered) {
            wake_.wait_for(lock, kIdleLook, [this] { return stop_ || kicked_; });
            kicked_ = false;
            continue;
        }
        Chunk chunk;
        if (!spare_.empty()) {
            chunk = std::move(spare_.back());
            spare_.pop_back();
        } else {
            chunk.energies.resize(capacity_);
            chunk.times.resize(capacity_);
            chunk.negatives.resize(capacity_);
        }
        const std::size_t capacity = chunk.energies.size();
        // Cleared before the call, so a kick that comes during take_ survives and skips the wait
        // below.
        kicked_ = false;
        // The library is called without the lock, so Take() and the setters never wait on it.
        lock.unlock();
        const std::int32_t n = take_(chunk.energies.data(), chunk.times.data(), chunk.negatives.data(),
                                     static_cast<std::int32_t>(capacity));
        lock.lock();
        bool signal = false;
        if (n > 0) {
            chunk.size = static_cast<std::size_t>(n);
            buffered_ += chunk.size;
            ready_.push_back(std::move(chunk));
            lastPulses = Clock::now();
            signal = !readySignalled_;
            readySignalled_ = true;
        } else if (spare_.size() < 4) {
            spare_.push_back(std::move(chunk));
        }
        if (signal) {
            lock.unlock();
            // onReady is called without the lock held.
            onReady_();
            lock.lock();
        }
        if (n > 0 && static_cast<std::size_t>(n) == capacity) continue;  // the queue may hold more
        // Empty for now: while pulses flow, the next ones are due soon; else wait for a notification.
        const auto look = Clock::now() - lastPulses < kFlowing ? kFlowingLook : kIdleLook;
        wake_.wait_for(lock, look, [this] { return stop_ || kicked_; });
    }
}

}  // namespace ergolux
