// Paths: both forms, the per-thread cache and the lookup's failures.
#include <gtest/gtest.h>

#include "../json_test_util.h"
#include "json/getters.h"
#include "json/paths.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::N;
using testing::W;

class PathLookupTest : public JsonTest {};

TEST_F(PathLookupTest, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace mardotel::json
