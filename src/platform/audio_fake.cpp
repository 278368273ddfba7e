/*
 * Simulates a recorder for tests. Nothing is captured; ending a segment writes a file of zero
 * bytes whose length comes from the scripted clock. Every scripted behaviour and counter lives in
 * the shared controls, so the test and each device see the same refusals, rates and flags.
 */
#include "platform/audio_fake.h"

#include <algorithm>
#include <cassert>

#include "platform/exclusive_file.h"

namespace mardotel::platform {

FakeAudioDevice::FakeAudioDevice(std::shared_ptr<FakeAudioControls> controls) : controls_(std::move(controls)) {
    assert(controls_ && controls_->clock);
}

FakeAudioDevice::~FakeAudioDevice() { Close(); }

// The first entry for this exact command that has uses left refuses it. A negative count is never
// lowered, so that entry refuses for good. With times 2, the command is refused twice and then
// accepted.
bool FakeAudioDevice::Accepts(const std::string& command) {
    for (auto& refusal : controls_->refusals) {
        if (refusal.command != command || refusal.times == 0) continue;
        if (refusal.times > 0) --refusal.times;
        return false;
    }
    return !command.empty();
}

AudioResult FakeAudioDevice::Open() {
    if (controls_->unavailable) return AudioResult::Unavailable;
    controls_->open = true;
    return AudioResult::Ok;
}

AudioResult FakeAudioDevice::SelectInput(bool) { return AudioResult::Ok; }

// Only the rates listed in the controls are refused.
AudioResult FakeAudioDevice::CheckRate(std::uint32_t samplesPerSecond) {
    const auto& refused = controls_->refusedRates;
    return std::find(refused.begin(), refused.end(), samplesPerSecond) == refused.end() ? AudioResult::Ok
                                                                                        : AudioResult::Refused;
}

AudioResult FakeAudioDevice::StartSegment(const std::string& segmentPath, std::uint32_t samplesPerSecond,
                                          std::uint64_t maxSamples) {
    // Ending the previous segment first writes its file before the fields below are overwritten
    // for the new one.
    EndSegment();
    running_ = true;
    path_ = segmentPath;
    rate_ = samplesPerSecond;
    maxSamples_ = maxSamples;
    startMs_ = controls_->clock();
    ++controls_->segmentsStarted;
    return AudioResult::Ok;
}

void FakeAudioDevice::EndSegment() {
    if (!running_) return;
    running_ = false;
    const std::uint64_t now = controls_->clock();
    // A clock that went backwards counts as no time run.
    const std::uint64_t ran = now > startMs_ ? now - startMs_ : 0;
    // For example, at 16000 samples per second and 250 ms on the clock: 4000 samples, so 8000 zero
    // bytes, never more than maxSamples allows.
    const std::uint64_t samples = std::min(maxSamples_, ran * rate_ / 1000);
    WriteFileNoFollow(path_, std::string(samples * 2, '\0'));
}

void FakeAudioDevice::Close() {
    EndSegment();
    controls_->open = false;
}

}  // namespace mardotel::platform
