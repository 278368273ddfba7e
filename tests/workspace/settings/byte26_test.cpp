// Byte 26 in a settings value: the reader ends a text file there, so the
// writer must never put one in the file.
#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "workspace/app_settings.h"

namespace mardotel::workspace::settings_test {
namespace {

TEST_F(SettingsTest, Byte26InAProviderMessageCostsNoLaterLine) {
    LoadAppConfig();
    Provider(1).LastMessage = "reply\x1a" "rest";
    Provider(kProviderCount).ApiKey = "sk-later-line";
    ASSERT_TRUE(SaveAppConfig());

    InitAppSettings();
    LoadAppConfig();
    EXPECT_EQ(Provider(1).LastMessage, "reply rest");
    EXPECT_EQ(Provider(kProviderCount).ApiKey, "sk-later-line");
}

}  // namespace
}  // namespace mardotel::workspace::settings_test
