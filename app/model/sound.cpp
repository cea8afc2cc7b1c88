/*
 * Builds a short four-tone melody as raw 16-bit mono samples and plays it through Qt's audio
 * output. CreateDefaultSound takes the default output device and falls back to the silent sound
 * when there is none. TQtSound checks the format once and computes the samples in its constructor.
 * Each PlayStopMelody call then restarts playback from the one shared buffer.
 */
#include "model/sound.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QBuffer>
#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace ergolux {
namespace {

constexpr int kSampleRate = 22050;
constexpr int kToneMs = 80;
constexpr int kTones[] = {523, 698, 784, 1046};

// 16-bit mono PCM of the four tones; each tone fades in and out over 5 ms so the joins do not click.
QByteArray MelodyPcm() {
    // At 22050 Hz and 80 ms a tone has 1764 samples. The fade is 110 samples, because integer
    // division drops the .25, so each tone ramps over its first and last 110 samples.
    const int perTone = kSampleRate * kToneMs / 1000;
    const int fade = kSampleRate * 5 / 1000;
    QByteArray pcm;
    // Two bytes per sample: 4 tones × 1764 samples × 2 = 14112 bytes.
    pcm.resize(static_cast<int>(std::size(kTones)) * perTone * 2);
    auto* out = reinterpret_cast<std::int16_t*>(pcm.data());
    for (int hz : kTones) {
        for (int i = 0; i < perTone; ++i) {
            double envelope = 1.0;
            if (i < fade)
                envelope = double(i) / fade;
            else if (i > perTone - fade)
                envelope = double(perTone - i) / fade;
            // i counts within the tone, so each tone's phase starts at zero. The amplitude of
            // 12000 stays inside the int16 range even at full envelope.
            const double s = std::sin(2.0 * std::numbers::pi * hz * i / kSampleRate);
            *out++ = static_cast<std::int16_t>(s * envelope * 12000.0);
        }
    }
    return pcm;
}

class TQtSound final : public ISound {
public:
    explicit TQtSound(const QAudioDeviceInfo& device) {
        QAudioFormat format;
        format.setSampleRate(kSampleRate);
        format.setChannelCount(1);
        format.setSampleSize(16);
        format.setCodec("audio/pcm");
        format.setByteOrder(QAudioFormat::LittleEndian);
        format.setSampleType(QAudioFormat::SignedInt);
        // With an unsupported format output_ stays null, and PlayStopMelody then does nothing.
        if (!device.isFormatSupported(format)) return;
        pcm_ = MelodyPcm();
        output_ = std::make_unique<QAudioOutput>(device, format);
    }

    void PlayStopMelody() override {
        if (!output_) return;
        // Push mode: start() hands the buffer to the audio back end and returns at once.
        output_->stop();
        buffer_.close();
        buffer_.setData(pcm_);
        buffer_.open(QIODevice::ReadOnly);
        output_->start(&buffer_);
    }

private:
    QByteArray pcm_;
    QBuffer buffer_;
    // Declared after buffer_, so it is destroyed first and never outlives the buffer it reads
    // from.
    std::unique_ptr<QAudioOutput> output_;
};

}  // namespace

std::unique_ptr<ISound> CreateDefaultSound() {
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull()) return std::make_unique<TSilentSound>();
    return std::make_unique<TQtSound>(device);
}

}  // namespace ergolux
