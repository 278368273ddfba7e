// The program-wide expert library: one "[Expert]" file per expert and an index
// in Presets/Experts/Library below the program folder, loaded into one
// process-wide list (1-based indexes, index order). Loading seeds the six
// default experts when nothing loadable is indexed. An indexed expert file
// that exists but cannot be read is left out of the list, yet keeps its index
// line through every rewrite and is never seeded over.
//
// Not thread-safe: the list is used by one thread at a time (the GUI thread,
// the one GUI worker while the windows wait, or the command line). Operations
// never throw; file failures come back as false and a message.
#pragma once

#include <string>
#include <string_view>

#include "boards/expert.h"

namespace mardotel::boards {

std::string GetExpertLibraryFolder();
std::string GetExpertLibraryIndexPath();
// Empty when the trimmed identifier cannot name a file inside the library
// folder (a separator, "..", a control character).
std::string GetExpertLibraryFilePath(std::string_view expertId);

int GetExpertCount();
// The loaded expert at a 1-based index; nullptr for an invalid index.
const Expert* GetLibraryExpert(int index);
int FindExpertIndexById(std::string_view expertId);
std::string NextExpertId();

bool LoadLibraryExpert(std::string_view expertId, Expert& expert);
bool LoadExpertLibrary();
bool SaveExpert(Expert& expert, std::string& message);
bool WriteExpertLibraryIndex();
bool DeleteExpert(std::string_view expertId, std::string& message);
void SeedDefaultExperts();
void InitSeedExpert(std::string_view id, std::string_view name, std::string_view domain,
                    std::string_view boardRole, std::string_view summary, Expert& expert);

std::string FormatExpertListLine(int index);
std::string FormatExpertSummary(int index);

}  // namespace mardotel::boards
