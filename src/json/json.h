// The JSON library: one process-wide store of documents, built by parsing or
// by path, read, edited and written back as text. Include this header for
// the whole library, or the one face a caller needs.
//
// Handles. A node is a numbered slot of the store (JsonNodeId, from 1); a
// document is a numbered handle (JsonDocHandle, from 1) naming its root node.
// 0 means none or failure everywhere. Freed numbers are handed out again,
// last freed first, so a number kept after its node or document is freed may
// name another one later.
//
// The store. All nodes and documents of the process live in one store with
// no lock: one thread at a time. A reset or shutdown ends every node and
// handle. Freeing, copying, merging, searching and writing keep stacks of
// their own, and the parser refuses nesting deeper than kJsonMaxDepth, so no
// document exhausts the call stack.
//
// The error state. Each thread has its own: an operation reports failure by
// its result (0, -1, "" or a code) and leaves in the calling thread's state
// a numbered code, mostly with a time-stamped line; they stay until an
// operation clears or replaces them. The same state holds the last result
// text of the operations that produce one. Texts are wide (UTF-16); the names
// ending in A take and give UTF-8.
#pragma once

#include "json/convenience.h"
#include "json/copy_merge.h"
#include "json/editing.h"
#include "json/encoding.h"
#include "json/error_state.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/paths.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "json/store.h"
#include "json/text_getters.h"
#include "json/text_rules.h"
#include "json/utf8_api.h"
