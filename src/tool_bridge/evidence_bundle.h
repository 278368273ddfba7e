// The evidence a validator sees of a tool-bridge execution: the concrete
// evidence bundle (the cycle's work order, the project's README, the
// Orvistan V4 reports when the work order is about them, and the result and
// response files of every MCP action the cycle's logs name), each file cut
// to a fixed length; the check of a work order's expected outputs; and the
// cut of long evidence texts.
//
// Files named by a line of the cycle's logs are read only inside the allowed
// roots (the project folder and the cycle's execution evidence folder, links
// resolved): a log line is text a model's tool run shaped, and the bundle
// goes into a prompt, so any other path is shown as a file that does not
// exist.
//
// Texts are bytes; lengths count bytes, and a cut never splits a UTF-8
// sequence. Reads the loaded project, the current cycle and the file system;
// never writes, never fails (a missing file is a section that says so).
// Thread rules of the project record.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::tool_bridge {

// The text, or its first `length` bytes (at least 256, never half a
// character) followed by CR LF and "[truncated, total_chars=<size>]".
std::string TruncateEvidenceText(std::string_view text, int length);

// One "## <title>" section: Path=, Exists=0, or Exists=1 and the file's text
// cut to `length` between "<<Content" and ">>"; a blank path adds nothing.
void AppendFileEvidence(std::string& evidence, std::string_view title, std::string_view path, int length);

// The bundle of the current cycle of the loaded project (CR LF line ends).
std::string BuildConcreteEvidenceBundle();

// The problems with the current work order's expected outputs (bare file
// names directly in the project folder; smoke_test.log must say PASS), one
// a line joined by CR LF; empty when there are none.
std::string CheckExpectedOutputs();

}  // namespace mardotel::tool_bridge
