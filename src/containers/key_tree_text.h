// The packed text form of a key tree and its files.
//
// An empty tree packs to the empty text. Otherwise the packed text is the
// StrLst text form of exactly two parts: the WsLst text form of the keys in
// ascending order, then the LnLst text form of their values. Save writes
// exactly that as the whole file; Load reads a whole file and restores from it
// (a missing file is created empty and clears the tree).
//
// Errors (lib_error.h): 155 for a bad tree (nothing else happens); 158 when
// memory is refused; 163 for a text that is not an exact StrLst form (or a
// keys part that is not an exact WsLst form); 164 when the text does not hold
// exactly two parts with as many values as keys; 154 when a file cannot be
// written or read, or a load's restore fails. A failed restore or load leaves
// the tree as it was. Single-threaded per tree.
#pragma once

#include <string>
#include <string_view>

#include "containers/lib_error.h"

namespace mardotel::containers {

std::string WsLnTreStore(Handle tree);  // "" for an empty tree and after a failure
// Replaces the pairs with the packed text's; the tree keeps its comparison
// mode, under which keys are re-inserted (of equal keys the last value wins).
void WsLnTreRestore(Handle tree, std::string_view packed);
void WsLnTreSave(Handle tree, const std::string& path);
void WsLnTreLoad(Handle tree, const std::string& path);

}  // namespace mardotel::containers
