// Returns the endpoint profile to its state at process start (all zero,
// disabled), which no public operation does; tests use it to see a profile
// that was never reset.
#pragma once

namespace mardotel::model_clients::detail {

void ZeroEndpointProfile();

}  // namespace mardotel::model_clients::detail
