// The scripted host with a program folder, fresh settings, a silent audio
// device on the test's clock and the loopback speech-to-text double as the
// OpenAI provider's address, with its key set and no OPENAI_API_KEY from
// outside. Recordings go to the test's temporary folder (TMPDIR).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../shell/gui_fixture.h"
#include "platform/audio_fake.h"
#include "platform/fs.h"
#include "platform/mci.h"
#include "support/environment_scope.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

namespace mardotel::testing {

inline constexpr const char* kTranscribeKey = "sk-dictation-0123456789abcdef";

class WindowsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        workspace::InitAppSettings();
        platform::SetEnvVar("TMPDIR", temp.path());
        UseTranscriptionAddress(server.Url("/v1"));
        workspace::FindProviderRecord(workspace::kProviderOpenAi)->ApiKey = kTranscribeKey;
        controls->clock = [this] { return clock; };
        platform::SetAudioDeviceFactory([c = controls] { return std::make_unique<platform::FakeAudioDevice>(c); });
    }
    void TearDown() override {
        platform::SendMciCommand("close recsound");
        platform::SetAudioDeviceFactory({});
        workspace::InitAppSettings();
        GuiTest::TearDown();
    }
    static void UseTranscriptionAddress(const std::string& url) {
        workspace::FindProviderRecord(workspace::kProviderOpenAi)->PathOrUrl = url;
    }
    std::vector<std::string> TempNames() const {
        std::vector<platform::DirEntry> entries;
        platform::ListDirectory(temp.path(), entries, true);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        return names;
    }

    EnvironmentScope environment{"TEMP", "TMPDIR", "OPENAI_API_KEY", "MARDOTEL_EDITOR"};
    TempDir temp;
    std::shared_ptr<platform::FakeAudioControls> controls = std::make_shared<platform::FakeAudioControls>();
    OpenAiDouble server;
};

}  // namespace mardotel::testing
