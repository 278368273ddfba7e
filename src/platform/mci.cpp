/*
 * Interprets the recording command strings for the one alias over an AudioDevice. All alias state
 * sits in one global that SendMciCommand guards with a mutex. Each command is split on blanks,
 * lowercased, checked against fixed shapes and dispatched. Open creates the device and a private
 * segment folder. Record and resume start a numbered raw segment file, while pause and stop end it
 * and add its samples to the total. Save joins the segments behind a WAV header. A close, a new
 * open, or the static holder at process exit ends any running segment, closes the device and
 * removes the folder.
 */
#include "platform/mci.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "platform/audio_arecord.h"
#include "platform/exclusive_file.h"
#include "platform/fs.h"

namespace mardotel::platform {
namespace {

// Compared with lowercased tokens, so it must stay in lower case.
constexpr const char* kAlias = "recsound";
constexpr std::uint32_t kDefaultRate = 11025;

// A default-constructed value is the closed alias, which CloseAlias restores by assignment.
struct AliasState {
    std::unique_ptr<AudioDevice> device;  // set while the alias is open
    std::string folder;                   // the private segment folder
    std::vector<std::string> segments;    // finished and running, in order
    std::uint64_t recordedSamples = 0;    // in finished segments
    // The sample limit over all segments together; each new segment is given only the part still
    // left.
    std::uint64_t capSamples = 0;
    std::uint32_t rate = kDefaultRate;
    // Only Recording means a segment is running and must be ended; Stopped and Paused have none.
    enum class Mode { Stopped, Recording, Paused } mode = Mode::Stopped;
};

void CloseAlias(AliasState& a);

// At process exit the alias closes: no capture outlives the program and the
// segment folder goes.
struct AliasHolder {
    AliasState state;
    ~AliasHolder() { CloseAlias(state); }
};

std::mutex g_mutex;
AudioDeviceFactory g_factory;
AliasHolder g_holder;
// g_mutex guards both this state and g_factory.
AliasState& g_alias = g_holder.state;


// Splits on spaces and tabs only, dropping empty runs; e.g. "  save\trecsound  x" gives save,
// recsound, x.
std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        if (j > i) tokens.push_back(text.substr(i, j - i));
        i = j;
    }
    return tokens;
}

// Joins the tokens from index `from` with single spaces; a `from` past the end gives an empty
// string.
std::string Joined(const std::vector<std::string>& tokens, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        if (i > from) text += ' ';
        text += tokens[i];
    }
    return text;
}

// A whole decimal number without sign, below 2^32.
bool ParseCount(const std::string& text, std::uint64_t& value) {
    // At most 10 digits keeps the running value within 64 bits, so the final range check is exact;
    // e.g. 4294967296 is refused.
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= 0xFFFFFFFFull;
}

// Two bytes per 16-bit mono sample, so an odd trailing byte is dropped; a file that cannot be
// examined counts as zero.
std::uint64_t FileSamples(const std::string& path) {
    FileInfo info;
    if (!GetFileInfo(path, info)) return 0;
    return info.size / 2;
}

// Leaves the mode as it was; each caller sets the mode it needs afterwards.
void EndRunningSegment(AliasState& a) {
    if (a.mode != AliasState::Mode::Recording) return;
    a.device->EndSegment();
    if (!a.segments.empty()) a.recordedSamples += FileSamples(a.segments.back());
}

void CloseAlias(AliasState& a) {
    if (a.device) {
        EndRunningSegment(a);
        a.device->Close();
    }
    if (!a.folder.empty()) RemoveTree(a.folder);
    // The reset also returns the rate to 11025 Hz and the cap to zero; on an alias already closed,
    // only this reset happens.
    a = AliasState{};
}

// The file is numbered by the segment count; e.g. after two segments it is segment_3.raw. On
// device failure nothing is pushed and the mode is unchanged.
std::uint32_t StartSegment(AliasState& a) {
    if (a.recordedSamples >= a.capSamples) {
        // The cap is reached: the device records nothing more, as a device
        // that stopped by itself.
        a.mode = AliasState::Mode::Recording;
        // This entry names no file the device was asked to write, so it adds no samples and Save
        // reads nothing from it.
        a.segments.push_back(a.folder + "/empty");
        return kMciOk;
    }
    const std::string path = a.folder + "/segment_" + std::to_string(a.segments.size() + 1) + ".raw";
    if (a.device->StartSegment(path, a.rate, a.capSamples - a.recordedSamples) != AudioResult::Ok)
        return kMciCannotRecord;
    a.segments.push_back(path);
    a.mode = AliasState::Mode::Recording;
    return kMciOk;
}

// Writes the low `bytes` bytes least significant first, as WAV requires; e.g. 11025 with 4 bytes
// gives 0x11 0x2B 0x00 0x00.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t Save(AliasState& a, const std::string& path) {
    EndRunningSegment(a);
    // The alias is left paused, so a later resume starts a new segment after the saved audio.
    if (a.mode == AliasState::Mode::Recording) a.mode = AliasState::Mode::Paused;
    std::string data;
    for (const std::string& segment : a.segments) {
        std::string bytes;
        // Each segment is cut to an even length, so a half sample cannot shift the samples after
        // it; unreadable segments are skipped.
        if (ReadFileBytes(segment, bytes) == ReadResult::Ok) data += bytes.substr(0, bytes.size() & ~std::size_t{1});
    }
    std::string wav;
    wav.reserve(44 + data.size());
    wav += "RIFF";
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // data.
    PutLe(wav, static_cast<std::uint32_t>(36 + data.size()), 4);
    wav += "WAVEfmt ";
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);  // PCM
    PutLe(wav, 1, 2);  // mono
    PutLe(wav, a.rate, 4);
    // The byte rate and block alignment follow from 2 bytes per sample; e.g. 11025 Hz gives 22050
    // bytes a second.
    PutLe(wav, a.rate * 2, 4);
    PutLe(wav, 2, 2);
    PutLe(wav, 16, 2);
    wav += "data";
    PutLe(wav, static_cast<std::uint32_t>(data.size()), 4);
    wav += data;
    return WriteFileNoFollow(path, wav) ? kMciOk : kMciSaveFailed;
}

// A zero rate is refused before the device sees it; the rate changes only when the device accepts
// it.
std::uint32_t SetFormat(AliasState& a, std::uint32_t rate) {
    if (rate == 0) return kMciBadParameter;
    if (a.device->CheckRate(rate) != AudioResult::Ok) return kMciFormatRefused;
    a.rate = rate;
    return kMciOk;
}

// The tokens after the alias are matched. Input choices go to the device, and the three fixed
// format settings are accepted without effect, since the recording is always 16-bit mono PCM. A
// rate comes either alone or inside the full format command.
std::uint32_t Set(AliasState& a, const std::vector<std::string>& t) {
    const std::string rest = Joined(t, 2);
    if (rest == "any input") return a.device->SelectInput(true) == AudioResult::Ok ? kMciOk : kMciRefused;
    if (rest == "input 0") return a.device->SelectInput(false) == AudioResult::Ok ? kMciOk : kMciRefused;
    if (rest == "format tag pcm" || rest == "format channels 1" || rest == "format bitspersample 16") return kMciOk;
    std::uint64_t rate = 0;
    if (t.size() == 5 && t[2] == "format" && t[3] == "samplespersec") {
        if (!ParseCount(t[4], rate)) return kMciBadParameter;
        return SetFormat(a, static_cast<std::uint32_t>(rate));
    }
    // The whole format in one command.
    static const char* const kShape[] = {"time", "format", "ms", "bitspersample", "16", "channels", "1",
                                         "samplespersec", nullptr, "bytespersec", nullptr, "alignment", "2",
                                         "format", "tag", "pcm"};
    // kShape has 16 words, so the full command is 18 tokens; the nullptr slots are the two
    // numbers, which land at t[10] and t[12].
    constexpr std::size_t kShapeSize = sizeof kShape / sizeof kShape[0];
    if (t.size() != 2 + kShapeSize) return kMciUnrecognizedCommand;
    for (std::size_t i = 0; i < kShapeSize; ++i) {
        if (kShape[i] && t[2 + i] != kShape[i]) return kMciUnrecognizedCommand;
    }
    std::uint64_t bytesPerSecond = 0;
    // Bytes per second must be exactly twice the rate; e.g. samplespersec 8000 needs bytespersec
    // 16000.
    if (!ParseCount(t[10], rate) || !ParseCount(t[12], bytesPerSecond) || bytesPerSecond != rate * 2)
        return kMciBadParameter;
    return SetFormat(a, static_cast<std::uint32_t>(rate));
}

// Any earlier alias is closed first. Each failure closes the alias again, so no half-open state
// remains.
std::uint32_t Open(AliasState& a, const std::string& command) {
    CloseAlias(a);
    // A factory, when set, supplies the device; otherwise arecord on ALSA's default device is
    // used.
    a.device = g_factory ? g_factory() : std::make_unique<ArecordAudioDevice>("default");
    if (!a.device) return kMciCannotOpen;
    if (!a.device->Accepts(command)) {
        CloseAlias(a);
        return kMciRefused;
    }
    a.folder = MakePrivateTempFolder("mardotel-recsound-");
    if (a.folder.empty() || a.device->Open() != AudioResult::Ok) {
        CloseAlias(a);
        return kMciCannotOpen;
    }
    return kMciOk;
}

// Two forms are kept. The command, with blanks normalised but letters as written, is what the
// device checks, and the lowercased tokens are what is parsed.
std::uint32_t Interpret(const std::string& raw) {
    const std::string command = Joined(SplitBlanks(raw), 0);
    const std::vector<std::string> t = SplitBlanks(base::LowerAscii(raw));
    if (t.empty()) return kMciUnrecognizedCommand;
    AliasState& a = g_alias;
    const std::string& verb = t[0];
    if (verb == "open") {
        const bool first = t.size() == 6 && t[1] == "new" && t[2] == "type" && t[3] == "waveaudio" && t[4] == "alias";
        const bool second = t.size() == 4 && t[1] == "waveaudio" && t[2] == "alias";
        if (!first && !second) return kMciUnrecognizedCommand;
        if (t.back() != kAlias) return kMciUnknownAlias;
        return Open(a, command);
    }
    static const char* const kVerbs[] = {"close", "set", "record", "pause", "resume", "stop", "save"};
    bool known = false;
    for (const char* v : kVerbs) known = known || verb == v;
    if (!known) return kMciUnrecognizedCommand;
    // Every verb except open names the alias as its second token and needs an open device that
    // accepts the command.
    if (t.size() < 2 || t[1] != kAlias) return kMciUnknownAlias;
    if (!a.device) return kMciNotOpen;
    if (!a.device->Accepts(command)) return kMciRefused;
    using Mode = AliasState::Mode;

    if (verb == "close") {
        if (t.size() != 2) return kMciUnrecognizedCommand;
        CloseAlias(a);
        return kMciOk;
    }
    if (verb == "set") return Set(a, t);
    if (verb == "record") {
        std::uint64_t toMs = kMciUnboundedRecordMs;
        if (t.size() == 4 && t[2] == "to") {
            if (!ParseCount(t[3], toMs)) return kMciBadParameter;
        } else if (t.size() != 2) {
            return kMciUnrecognizedCommand;
        }
        EndRunningSegment(a);
        // E.g. "record recsound to 2000" at 11025 Hz gives a cap of 22050 samples; toMs and the
        // rate both below 2^32 keep the product within 64 bits.
        const std::uint64_t cap = toMs * a.rate / 1000;
        // Without "to" the recording goes on from where it is, bounded.
        a.capSamples = t.size() == 4 ? cap : a.recordedSamples + cap;
        // Reset first, so a failed StartSegment leaves the alias not recording.
        a.mode = Mode::Stopped;
        return StartSegment(a);
    }
    if (verb == "save") {
        // The path is the rest of the command as written (its blanks kept),
        // quotes taken off.
        const std::size_t at = base::LowerAscii(raw).find(kAlias) + std::strlen(kAlias);
        std::string path(base::TrimBlanks(std::string_view(raw).substr(at)));
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
        if (path.empty()) return kMciBadParameter;
        return Save(a, path);
    }
    // Pause, resume and stop take no further tokens.
    if (t.size() != 2) return kMciUnrecognizedCommand;
    if (verb == "pause") {
        if (a.mode != Mode::Recording) return kMciNotRecording;
        EndRunningSegment(a);
        a.mode = Mode::Paused;
        return kMciOk;
    }
    if (verb == "resume") {
        if (a.mode != Mode::Paused) return kMciNotPaused;
        return StartSegment(a);
    }
    // stop
    EndRunningSegment(a);
    a.mode = Mode::Stopped;
    return kMciOk;
}

}  // namespace

// The lock is held for the whole command, device calls and file writes included, so commands from
// several threads run one after another.
std::uint32_t SendMciCommand(const std::string& command) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Interpret(command.substr(0, std::min(command.size(), kMciCommandLimit)));
}

std::string GetMciErrorText(std::uint32_t code) {
    switch (code) {
        case kMciOk: return {};
        case kMciUnrecognizedCommand: return "The command is not recognized.";
        case kMciUnknownAlias: return "The device alias is not known.";
        case kMciNotOpen: return "The device is not open.";
        case kMciCannotOpen: return "The audio input device could not be opened.";
        case kMciRefused: return "The device refused the command.";
        case kMciFormatRefused: return "The device does not record in this format.";
        case kMciNotRecording: return "The device is not recording.";
        case kMciNotPaused: return "The device is not paused.";
        case kMciCannotRecord: return "Recording could not be started.";
        case kMciSaveFailed: return "The recording could not be written to the file.";
        case kMciBadParameter: return "A value in the command is not valid.";
        default: return "Unknown MCI error";
    }
}

// Takes the same lock as the commands, so the factory cannot change in the middle of an open.
void SetAudioDeviceFactory(AudioDeviceFactory factory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_factory = std::move(factory);
}

}  // namespace mardotel::platform
