// A slot that start-up fills to hear of each provider call as it starts and
// as it ends (the command line prints progress lines from it on a terminal).
// Empty by default: calls then cost one pointer test. Set before the first
// call and left alone afterwards; the observer runs on the calling thread
// and must not call a provider itself.
#pragma once

#include <string>

namespace mardotel::providers {

struct ProviderCallEvent {
    int providerIndex = 0;
    std::string stage;     // the stage key, empty for a direct call
    bool finished = false;  // false as the call starts
    int code = 0;          // the call's result code once finished
    double seconds = 0;    // time taken once finished
};

using ProviderCallObserver = void (*)(const ProviderCallEvent&);

void SetProviderCallObserver(ProviderCallObserver observer);

// Tells the observer, if any, of a call starting; the returned object tells
// it of the end when Finish is called.
class ObservedProviderCall {
public:
    ObservedProviderCall(int providerIndex, std::string stage);
    void Finish(int code);

private:
    ProviderCallEvent event_;
    unsigned long long startMs_ = 0;
    bool told_ = false;
};

}  // namespace mardotel::providers
