// A silent audio device for tests and for machines without a microphone in a
// test: a segment holds zero samples for the time its clock ran, at the set
// rate, never more than the segment's bound. The controls are shared between
// the test and every device the facade makes from them, so a test scripts
// refusals before "open" and reads what happened afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_device.h"

namespace mardotel::platform {

struct FakeAudioControls {
    // Milliseconds; the test advances it.
    std::function<std::uint64_t()> clock;
    // Commands refused exactly as written (blank runs joined); each refusal
    // holds for `times` uses, or for good when times is negative.
    struct Refusal {
        std::string command;
        int times = -1;
    };
    std::vector<Refusal> refusals;
    // Rates the device does not record at (the facade's format check).
    std::vector<std::uint32_t> refusedRates;
    bool unavailable = false;  // Open fails
    // Seen by the device, for the test's checks.
    int segmentsStarted = 0;
    bool open = false;
};

class FakeAudioDevice final : public AudioDevice {
public:
    explicit FakeAudioDevice(std::shared_ptr<FakeAudioControls> controls);
    ~FakeAudioDevice() override;

    bool Accepts(const std::string& command) override;
    AudioResult Open() override;
    AudioResult SelectInput(bool anyInput) override;
    AudioResult CheckRate(std::uint32_t samplesPerSecond) override;
    AudioResult StartSegment(const std::string& segmentPath, std::uint32_t samplesPerSecond,
                             std::uint64_t maxSamples) override;
    void EndSegment() override;
    void Close() override;

private:
    std::shared_ptr<FakeAudioControls> controls_;
    bool running_ = false;
    std::string path_;
    std::uint32_t rate_ = 0;
    std::uint64_t maxSamples_ = 0;
    std::uint64_t startMs_ = 0;
};

}  // namespace mardotel::platform
