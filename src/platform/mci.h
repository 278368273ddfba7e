// The multimedia command-string facade: a small interpreter of the recording
// commands for the one device alias "recsound", on an AudioDevice back-end.
//
// Commands (keywords in any letter case, blanks between them):
//   open new type waveaudio alias recsound | open waveaudio alias recsound
//   close recsound
//   set recsound any input | set recsound input 0
//   set recsound time format ms bitspersample 16 channels 1
//       samplespersec <R> bytespersec <2R> alignment 2 format tag pcm
//   set recsound format tag pcm | format channels 1 | format bitspersample 16
//       | format samplespersec <R>
//   record recsound [to <ms>] | pause recsound | resume recsound
//   stop recsound | save recsound "<path>"
// Any other command or alias is an error. A command is cut to 2047 bytes.
//
// Opening always starts from a closed alias; the recording is 16-bit mono
// PCM (11025 Hz until a format command sets a rate). Recording captures in
// segments: pause and stop end one, resume and record start the next; the
// total is capped by "to" (in milliseconds at the rate in force), and a
// record without "to" is bounded too (kMciUnboundedRecordMs), so no capture
// runs for ever. Segments live in a private 0700 folder that close removes;
// save writes the 44-byte WAV header and the segments into the named file
// (created 0600 when absent, never through a link).
//
// Thread-safe (one lock around the alias). Errors are codes, never
// exceptions; the device is released by close or at process exit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio_device.h"

namespace mardotel::platform {

enum MciError : std::uint32_t {
    kMciOk = 0,
    kMciUnrecognizedCommand = 1,
    kMciUnknownAlias = 2,
    kMciNotOpen = 3,
    kMciCannotOpen = 4,
    kMciRefused = 5,
    kMciFormatRefused = 6,
    kMciNotRecording = 7,
    kMciNotPaused = 8,
    kMciCannotRecord = 9,
    kMciSaveFailed = 10,
    kMciBadParameter = 11,
};

constexpr std::uint64_t kMciUnboundedRecordMs = 30ull * 60 * 1000;
constexpr std::size_t kMciCommandLimit = 2047;

std::uint32_t SendMciCommand(const std::string& command);
// Empty for 0; "Unknown MCI error" for a code without a text.
std::string GetMciErrorText(std::uint32_t code);

// Makes the device that the next "open" uses; an empty factory restores the
// default (ALSA's "default" device through arecord). Takes effect at the
// next open.
using AudioDeviceFactory = std::function<std::unique_ptr<AudioDevice>()>;
void SetAudioDeviceFactory(AudioDeviceFactory factory);

}  // namespace mardotel::platform
