// The second step of an action cycle: the cycle's work order goes to the
// provider routed to the EXECUTION stage, which does the work in the project
// folder and answers with a structured result. The step keeps the prompt, the
// reply and the reply's sections in the execution evidence folder
// (60_Execution/<cycle>), writes the "[ExecutionResult]" cfg and its Markdown
// twin (30_Execution_Result.cfg/.md) with the trust header, and advances the
// cycle record.
//
// When the tool bridge takes the execution, the step hands it to the slot
// that start-up fills (the bridge sits above the steps); until then the slot
// holds a stand-in that refuses with a one-line message and writes nothing.
//
// The Markdown is written before the cfg (the cfg marks the step done), and a
// failed write of either is false with a message naming the file, the cycle
// and project records left as they were. Every failure is false with a
// message. Runs on the cycle's thread over the process-wide records.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cycle/steps/trust_header.h"
#include "cycle/steps/work_order.h"

namespace mardotel::cycle {

struct ExecutionResult : TrustHeader {
    workspace::FixedText<512> WorkDir;
    workspace::FixedText<1024> Objective;
    workspace::FixedText<512> RequestPath;
    workspace::FixedText<512> ResultPath;
    workspace::FixedText<512> CommandLogPath;
    workspace::FixedText<512> FileChangePath;
    workspace::FixedText<512> ProducedArtifactPath;
    workspace::FixedText<512> ErrorPath;
    workspace::FixedText<2048> FinalSummary;
    workspace::FixedText<64> UpdatedAt;
};

// The reply's four sections, which travel beside the record.
struct ExecutionTexts {
    std::string Commands;
    std::string FileChanges;
    std::string Artifacts;
    std::string Errors;
};

// The tool bridge's execution of the current cycle; false with a message.
using ToolBridgeExecution = std::function<bool(std::string& message)>;
// Start-up puts the bridge here; an empty function puts the stand-in back.
void SetToolBridgeExecution(ToolBridgeExecution execution);
bool RunToolBridgeExecution(std::string& message);

// The tool bridge when it applies, else the EXECUTION provider.
bool RunCycleExecutionStep(std::string& message);
// True when a structured reply was recorded, whatever its Status.
bool RunCycleExecutionProvider(std::string& message);

std::string BuildExecutionPrompt(const WorkOrder& order, std::string_view summary);
bool ParseExecutionResponse(std::string_view reply, ExecutionResult& result, ExecutionTexts& texts,
                            std::string& message);
void FillExecutionTrustFields(ExecutionResult& result, const providers::RouteResolution& route, int isSynthetic,
                              int healthy, std::string_view evidencePath, int durationMs);

std::string SerializeExecutionResultCfg(const ExecutionResult& result, const ExecutionTexts& texts);
std::string SerializeExecutionResultCfgWithRoute(const ExecutionResult& result, const ExecutionTexts& texts,
                                                 std::string_view routeBlock);
std::string FormatExecutionResultMarkdown(const ExecutionResult& result, const ExecutionTexts& texts);
std::string FormatExecutionResultMarkdownWithRoute(const ExecutionResult& result, const ExecutionTexts& texts,
                                                   std::string_view routeSummary);

}  // namespace mardotel::cycle
