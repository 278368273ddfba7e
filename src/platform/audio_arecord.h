// ALSA capture through the arecord program (Debian's alsa-utils): one child
// per segment, "arecord -D <device> -q -t raw -f S16_LE -c 1 -r <rate>
// -s <samples> <file>", started through the process layer in its own process
// group. Ending a segment sends SIGINT (arecord then flushes and exits) and,
// should it not end in time, kills the group. Open and the rate check run a
// one-sample capture to the child's output. Every segment is bounded by -s:
// a device that is not paced (ALSA's "null") would otherwise fill the disk.
//
// Not thread-safe; the facade serialises calls. A running child is killed
// when the device is closed or destroyed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio_device.h"
#include "platform/process.h"

namespace mardotel::platform {

class ArecordAudioDevice final : public AudioDevice {
public:
    // `program` is looked up along PATH when it has no '/'.
    explicit ArecordAudioDevice(std::string device, std::string program = "arecord");
    ~ArecordAudioDevice() override;

    AudioResult Open() override;
    AudioResult SelectInput(bool anyInput) override;
    AudioResult CheckRate(std::uint32_t samplesPerSecond) override;
    AudioResult StartSegment(const std::string& segmentPath, std::uint32_t samplesPerSecond,
                             std::uint64_t maxSamples) override;
    void EndSegment() override;
    void Close() override;

private:
    ProcessRequest Capture(std::uint32_t rate, std::uint64_t samples, const std::string& target) const;

    std::string device_;
    std::string program_;
    StartedProcess child_;
};

}  // namespace mardotel::platform
