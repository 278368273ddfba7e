// The runs in flight: every model call and agent run that writes below a run
// folder holds a marker in one small folder (Build/RunsInFlight below the
// program's folder, shared by all instances) while it runs, and removes it
// when it ends. A run killed outright leaves its marker, so the next start
// cleans up after exactly the runs a crash cut short, without ever walking
// the run folders of finished runs, which pile up with every call.
//
// A marker holds its owner's process stamp and the run folder; a start takes
// a marker whose owner still runs for a live run and leaves it alone.
// Markers are not durable files: they only have to outlive the process, not
// the machine. Thread-safe; failures only mean that a crash of that run is
// not cleaned up after, never that the run fails.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mardotel::workspace {

std::string GetRunsInFlightFolder();

// Holds a marker for `runFolder` (a relative one taken from the current
// folder) from construction to destruction. A blank folder, or one the
// marker cannot be written for, is simply not marked.
class RunInFlight {
public:
    explicit RunInFlight(std::string_view runFolder);
    ~RunInFlight();
    RunInFlight(const RunInFlight&) = delete;
    RunInFlight& operator=(const RunInFlight&) = delete;

private:
    std::string marker_;
};

// For each marker whose owner is gone: removes the temporaries that dead
// writers left in its run folder and below (RemoveStaleTempFilesBelow), calls
// `alsoClean` with the run folder, then removes the marker. Markers of live
// runs stay. Returns the number of crashed runs cleaned up after.
int SweepCrashedRuns(const std::function<void(const std::string& runFolder)>& alsoClean = {});

}  // namespace mardotel::workspace
