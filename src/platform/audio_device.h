// The audio input seam under the command-string facade (mci.h): a device that
// records 16-bit mono little-endian PCM in segments, each segment a raw
// sample file the facade names. The facade keeps the recording's state (open,
// recording, paused, the cap, the segment list) and writes the WAV file; a
// back-end only probes, starts and ends segments.
//
// Back-ends: ArecordAudioDevice (audio_arecord.h, ALSA's arecord as a child
// per segment) and FakeAudioDevice (audio_fake.h, silence on an injected
// clock). Not thread-safe: the facade serialises every call.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::platform {

enum class AudioResult { Ok, Unavailable, Refused, Failed };

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // Whether the back-end takes a command at all (the command as the
    // facade received it, cut and with runs of blanks joined). Lets a test
    // device refuse any one command; real devices accept them all.
    virtual bool Accepts(const std::string& command) { return !command.empty(); }

    // Checks that the device can record now.
    virtual AudioResult Open() = 0;
    // Input selection: every input, or input 0 only.
    virtual AudioResult SelectInput(bool anyInput) = 0;
    // Checks that the device records at this many samples per second.
    virtual AudioResult CheckRate(std::uint32_t samplesPerSecond) = 0;
    // Starts capturing into `segmentPath` (created by the device) at the rate,
    // stopping by itself after `maxSamples` samples (always positive).
    virtual AudioResult StartSegment(const std::string& segmentPath, std::uint32_t samplesPerSecond,
                                     std::uint64_t maxSamples) = 0;
    // Ends the running segment; its file then holds every captured sample
    // (no file counts as none). Nothing to do when none runs.
    virtual void EndSegment() = 0;
    // Ends any running segment and lets the device go.
    virtual void Close() = 0;
};

}  // namespace mardotel::platform
