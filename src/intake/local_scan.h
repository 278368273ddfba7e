// The local scan: the deterministic first look at a folder being adopted. It
// lists every file below the folder into the inventory (the program folder's
// Build/Artifacts/Mardotel-ProjectAnalysis-Inventory.txt, one full path a
// line), tallies the files outside the sidecar and version-control folders by
// extension and marker names, and records the target language, project type,
// build system, purpose and likely gaps in the active project record and in
// 00_State/01_Local_Project_Scan.cfg below the folder's data root.
//
// The skip folders and the test-folder markers are looked for in the path
// below the scanned folder only, so the folders above it never matter. Runs
// on the caller's thread over the process-wide project record. The inventory
// is written to a temporary of this process and moved into place whole, so
// scans in two processes at once never mix their listings.
//
// Failures are the result and the message: a missing folder, a listing that
// found nothing, a scan file or inventory that cannot be written. Nothing in
// the record changes on failure.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::intake {

// True after the scan file was written ("Local project scan completed.").
bool RunLocalProjectScan(std::string_view folder, std::string& message);

std::string GetInventoryFilePath();

// The first non-blank line of the folder's README with every "#" removed,
// trimmed; `fallback` when there is none or it gives nothing.
std::string ReadReadmeTitle(std::string_view folder, std::string_view fallback);

}  // namespace mardotel::intake
