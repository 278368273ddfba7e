// The third step of an action cycle: the provider routed to the TESTING stage
// judges whether the execution result, with its concrete evidence, fulfils
// the work order: PASS, FAIL or NEEDS_EVIDENCE with a confidence, assertions,
// evidence paths and failed checks. The step keeps its evidence in the
// validation evidence folder (50_Evidence/<cycle>), writes the
// "[ValidationResult]" cfg and its Markdown twin (40_Test_Evidence.cfg/.md)
// and advances the cycle record. Two project lanes (an Orvistan V4 project
// whose acceptance reports meet the overlay target, a Trevik audit task whose
// artifacts exist) decide PASS from fixed files without a model call.
//
// The Markdown is written before the cfg, and a failed write of either is
// false with a message naming the file, the records left as they were. Every
// failure is false with a message. Runs on the cycle's thread over the
// process-wide records.
#pragma once

#include <string>
#include <string_view>

#include "cycle/steps/trust_header.h"

namespace mardotel::cycle {

struct ValidationResult : TrustHeader {
    workspace::FixedText<512> TestRequestPath;
    workspace::FixedText<512> TestResultPath;
    workspace::FixedText<512> AssertionPath;
    workspace::FixedText<512> EvidenceIndexPath;
    workspace::FixedText<512> FailedCheckPath;
    workspace::FixedText<32> Confidence;
    workspace::FixedText<2048> Summary;
    workspace::FixedText<64> UpdatedAt;
};

// The reply's three sections, which travel beside the record.
struct ValidationTexts {
    std::string Assertions;
    std::string EvidencePaths;
    std::string FailedChecks;
};

// True only when a PASS result was recorded.
bool RunCycleValidationStep(std::string& message);

std::string BuildValidationPrompt(std::string_view workOrderText, std::string_view executionText);
bool ParseValidationResponse(std::string_view reply, ValidationResult& result, ValidationTexts& texts,
                             std::string& message);
void FillValidationTrustFields(ValidationResult& result, const providers::RouteResolution& route, int isSynthetic,
                               int healthy, std::string_view evidencePath, int durationMs);

std::string SerializeValidationResultCfg(const ValidationResult& result, const ValidationTexts& texts);
std::string SerializeValidationResultCfgWithRoute(const ValidationResult& result, const ValidationTexts& texts,
                                                  std::string_view routeBlock);
std::string FormatValidationResultMarkdown(const ValidationResult& result, const ValidationTexts& texts);
std::string FormatValidationResultMarkdownWithRoute(const ValidationResult& result, const ValidationTexts& texts,
                                                    std::string_view routeSummary);

}  // namespace mardotel::cycle
