// The provider job queue: many provider prompts run in parallel by worker
// processes of this same program. Each prompt gets a job folder below the
// caller's queue folder ("Job_" + six digits) holding 00_Job.cfg (the
// "[ProviderQueueJob]" file) and 10_Prompt.txt. RunProviderQueue starts up to
// four workers at a time through Tools/mardotel_provider_worker_launcher.sh;
// a worker (`--provider-job <job file>`, followed by the caller's
// --instance-id, --config-file and --no-save-config when it has them, so
// that the worker runs on the same settings; it calls RunProviderQueueJob)
// writes the reply (20_Result.txt) or the error (30_Error.txt) and then the
// "[ProviderQueueResult]" record 40_Meta.cfg, whose existence tells the queue
// the job is done. A worker that outlives its job's time-out by 30 s (60 s at
// the least) has its session killed and the queue writes a time-out record
// in its place.
//
// One queue call at a time per process, on the caller's thread; workers share
// nothing with it but the job folder. Elapsed times use the steady clock.
// Nothing raises: the queue always ends with every job done or timed out.
#pragma once

#include <string>

#include "providers/provider_run_code.h"

namespace mardotel::providers {

std::string GetQueueJobFolder(const std::string& queueFolder, int jobNumber);

// Creates the job folder with its job file and prompt; true when 00_Job.cfg
// was written. `jobFilePath` is its path either way.
bool WriteProviderQueueJob(const std::string& queueFolder, int jobNumber, int sequenceIndex,
                           const std::string& itemId, const std::string& stageKey, const std::string& providerKey,
                           const std::string& workingFolder, const std::string& prompt,
                           const std::string& declaredWritePaths, std::string& jobFilePath);

// The job file's own value, else the job file's folder + the standard name.
std::string GetQueueJobMetaPath(const std::string& jobFile);
std::string GetQueueJobResultPath(const std::string& jobFile);
std::string GetQueueJobErrorPath(const std::string& jobFile);

std::string ReadCfgFileValue(const std::string& path, const std::string& key, const std::string& defaultValue);

// Runs one job in a worker: the run's code, or 1 with nothing written when
// the job file cannot be read (a FIFO or a folder included), is blank or
// names no known provider. A worker that cannot write its result, error or
// record file fails: status "FAILED | ..." naming the path, and the run's
// code, or kProviderRunNotStored when the run itself succeeded.
ProviderRunCode RunProviderQueueJob(const std::string& jobFile, std::string& status);

// Runs the jobs whose job files are listed one a line; returns 1.
int RunProviderQueue(const std::string& jobList, long long maximumWorkers, std::string& status);

// The error text and record the queue writes for a worker it stopped.
void WriteQueueJobTimeout(const std::string& jobFile);

}  // namespace mardotel::providers
