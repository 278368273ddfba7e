// The tool bridge's execution of the current cycle, which start-up puts in
// the execution step's slot (cycle::SetToolBridgeExecution): the MCP route
// is proved with a preflight, then the EXECUTION provider is asked for a tool
// plan up to GetMaxToolPasses times; each plan is checked whole before any
// action runs, its actions run through MCP tools, and what failed goes back
// into the next prompt. The Orvistan V4 project takes its fixed run instead
// of a model, and a failed Trevik CLI audit its fixed fallback.
//
// The result is stored as the ordinary execution step stores it: the four
// logs, request.md and response.md in the cycle's execution evidence folder
// (the last pass only; none when no provider ran), 30_Execution_Result.cfg
// and .md, the cycle's Status (EXECUTION_DONE / EXECUTION_FAILED) and the
// project's ExecutionReady. A failed write of the result files is false with
// "Could not write <path>.", the cycle record and ExecutionReady left as they
// were.
//
// Runs on the cycle's thread over the process-wide records; every provider
// call and MCP action blocks it. Nothing raises.
#pragma once

#include <string>

namespace mardotel::tool_bridge {

// True when the execution succeeded; the message is the status, ": " and
// the final summary, or why nothing ran (no work order).
bool RunToolBridgeExecution(std::string& message);

}  // namespace mardotel::tool_bridge
