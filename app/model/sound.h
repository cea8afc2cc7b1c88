#pragma once
// The stop melody played when an auto-stop limit is reached: four tones of 80 ms each
// (523, 698, 784 and 1046 Hz). Playing never blocks: the call queues the tones and returns.

#include <memory>

namespace ergolux {

class ISound {
public:
    virtual ~ISound() = default;
    virtual void PlayStopMelody() = 0;
};

// Plays nothing; for the command-line tool and machines without audio.
class TSilentSound final : public ISound {
public:
    void PlayStopMelody() override {}
};

// The melody through the default audio output of Qt Multimedia; silent when the machine has no
// audio output device. Needs a running QCoreApplication and lives on the main thread.
std::unique_ptr<ISound> CreateDefaultSound();

}  // namespace ergolux
