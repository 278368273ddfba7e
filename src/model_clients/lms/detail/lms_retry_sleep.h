// The pause between the advanced chat's attempts, replaceable by tests so
// they can see the delays without waiting them out.
#pragma once

namespace mardotel::model_clients::detail {

using LmsSleepFunction = void (*)(unsigned milliseconds);

// Tests only: nullptr restores the real sleep.
void SetLmsRetrySleepForTests(LmsSleepFunction sleep);

}  // namespace mardotel::model_clients::detail
