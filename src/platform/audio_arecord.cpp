/*
 * Backs the audio device seam with arecord child processes. Capture builds the one argument list
 * that every operation uses. Open and CheckRate run a one-sample capture to standard output and
 * wait for it to finish. StartSegment launches a bounded capture into the segment file, and
 * EndSegment stops it. Only one child is held, so starting a segment first ends the one before.
 */
#include "platform/audio_arecord.h"

#include <signal.h>

namespace mardotel::platform {
namespace {

constexpr std::uint32_t kProbeRate = 16000;
constexpr std::uint64_t kProbeTimeoutMs = 10000;
// Time given after SIGINT for arecord to flush and exit before the group is killed.
constexpr std::uint64_t kSigintGraceMs = 2000;

}  // namespace

ArecordAudioDevice::ArecordAudioDevice(std::string device, std::string program)
    : device_(std::move(device)), program_(std::move(program)) {}

ArecordAudioDevice::~ArecordAudioDevice() { Close(); }

ProcessRequest ArecordAudioDevice::Capture(std::uint32_t rate, std::uint64_t samples,
                                           const std::string& target) const {
    ProcessRequest request;
    request.program = program_;
    // "-" as the target sends the probe's sample to standard output. Raw S16_LE mono matches the
    // seam's PCM format, and -s bounds the capture.
    request.arguments = {"-D", device_, "-q", "-t", "raw", "-f", "S16_LE", "-c", "1",
                         "-r", std::to_string(rate), "-s", std::to_string(samples), target};
    // Set on every request Capture builds, segment requests included.
    request.timeoutMs = kProbeTimeoutMs;
    return request;
}

AudioResult ArecordAudioDevice::Open() {
    const ProcessOutcome probe = RunProcess(Capture(kProbeRate, 1, "-"));
    // Open reports any failure as Unavailable.
    if (probe.status != ProcessStatus::Finished) return AudioResult::Unavailable;
    return probe.exitCode == 0 ? AudioResult::Ok : AudioResult::Unavailable;
}

// ALSA's capture devices have no input selection of their own: the mixer
// chooses, so both forms are taken as they stand.
AudioResult ArecordAudioDevice::SelectInput(bool) { return AudioResult::Ok; }

AudioResult ArecordAudioDevice::CheckRate(std::uint32_t samplesPerSecond) {
    // Unlike Open, CheckRate splits the outcomes: a capture that finished with a non-zero exit is
    // Refused, and one that did not finish is Failed.
    const ProcessOutcome probe = RunProcess(Capture(samplesPerSecond, 1, "-"));
    if (probe.status != ProcessStatus::Finished) return AudioResult::Failed;
    return probe.exitCode == 0 ? AudioResult::Ok : AudioResult::Refused;
}

AudioResult ArecordAudioDevice::StartSegment(const std::string& segmentPath, std::uint32_t samplesPerSecond,
                                             std::uint64_t maxSamples) {
    EndSegment();
    int systemError = 0;
    // For Start, the process layer reports a successful launch as Finished.
    if (child_.Start(Capture(samplesPerSecond, maxSamples, segmentPath), systemError) != ProcessStatus::Finished)
        return AudioResult::Failed;
    return AudioResult::Ok;
}

void ArecordAudioDevice::EndSegment() {
    if (!child_.Running()) return;
    // SIGINT goes to the whole process group, and a child still running after the grace period is
    // killed.
    child_.SignalGroup(SIGINT);
    if (!child_.Wait(kSigintGraceMs)) child_.Kill();
}

void ArecordAudioDevice::Close() { EndSegment(); }

}  // namespace mardotel::platform
