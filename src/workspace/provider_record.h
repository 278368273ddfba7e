// The settings record of one provider, as the settings file stores it (the
// fields marked "not saved" are set from the provider's index). The six
// records live inside the process-wide AppSettings (app_settings.h); the
// rules that judge a provider by its record are provider_records.h.
#pragma once

#include "workspace/fixed_text.h"

namespace mardotel::workspace {

struct ProviderRecord {
    FixedText<32> Key;          // set from the index, not saved
    FixedText<64> DisplayName;  // set from the index, not saved
    int Enabled = 0;
    int IsCli = 0;  // set from the index, not saved
    int ProviderClass = 0;
    int WorkflowEligible = 0;
    FixedText<64> CapabilityProbeStatus;
    int HasFileRead = 0;
    int HasFileWrite = 0;
    int HasCommandExec = 0;
    int HasTestExec = 0;
    int CanTranscribe = 0;
    FixedText<512> PathOrUrl;
    FixedText<512> WorkingDir;
    FixedText<512> OutputDir;
    FixedText<256> ApiKey;  // stored in clear in the owner-only settings file; never logged
    FixedText<128> ModelName;
    int AutoDetected = 0;
    FixedText<64> LastStatus;
    FixedText<512> LastMessage;
    FixedText<64> LastTestStamp;
    FixedText<64> LastCapabilityProbeStamp;
    FixedText<512> LastCapabilityProbeMessage;
};

}  // namespace mardotel::workspace
