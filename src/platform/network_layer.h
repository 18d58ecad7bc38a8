#pragma once
// The platform side of the network module (network_module/): loads it on the first request
// and turns the outcomes it reports back into the errors HttpClient's callers catch.
#include "network_module/network_backend.h"

namespace network_layer {

// The module's backend, loaded on first use. Throws ModuleMissingError ("kelmo_network is not
// available: ...") when the module cannot be loaded.
NetworkBackend& backend();

// Whether the module has been loaded in this run.
bool isLoaded();

// Returns for an exchange that ended with a reply; throws the outcome's error otherwise.
void throwOutcome(const NetworkOutcome& outcome);

// Counts a request as under way for as long as it lives (across the awaits of its coroutine).
class RequestInFlight {
public:
    RequestInFlight();
    ~RequestInFlight();
    RequestInFlight(const RequestInFlight&) = delete;
    RequestInFlight& operator=(const RequestInFlight&) = delete;
};

} // namespace network_layer
