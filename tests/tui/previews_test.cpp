#include "tui/previews.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "support/screenhost.h"
#include "support/testenv.h"

namespace {

using platform::term::testing::Driver;
using style::StripAnsi;
using ::testing::HasSubstr;
using ::testing::Not;

tui::ConfigPtr WithPreviews(std::vector<config::Preview> previews) {
  auto cfg = std::make_shared<config::Config>();
  cfg->Previews.previews = std::move(previews);
  return cfg;
}

TEST(Previews, EmptyListShowsTheHintAndStopDoesNothing) {
  auto screen = tui::newPreviews(WithPreviews({}));
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("✦ Aucune preview active ✦"));
  EXPECT_THAT(view, HasSubstr("Lance 'preview start' dans un projet pour en créer une."));
  EXPECT_THAT(view, Not(HasSubstr("───")));
  d.Key("s");
  EXPECT_EQ(d.Last<tui::previewStopMsg>(), nullptr);
}

TEST(Previews, KeysMoveStopAndLeave) {
  auto screen = tui::newPreviews(WithPreviews(
      {{"shop-main", 3001, "shop", "main", "ana", "next", 0}, {"shop-x", 3002, "shop", "x", "ana", "", 0}}));
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Key("k");
  EXPECT_EQ(screen.cursor, 0);
  d.Key("down");
  d.Key("j");
  EXPECT_EQ(screen.cursor, 1);
  d.Key("S");
  ASSERT_NE(d.Last<tui::previewStopMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::previewStopMsg>()->subdomain, "shop-x");
  // A second stop waits for the rebuilt list.
  size_t before = d.Messages().size();
  d.Key("s");
  EXPECT_EQ(d.Messages().size(), before + 1);
  for (const char* key : {"q", "Q", "esc"}) {
    auto other = tui::newPreviews(WithPreviews({}));
    screentest::Host<decltype(other)&> h(other);
    Driver dd(h);
    dd.Key(key);
    EXPECT_NE(dd.Last<tui::previewsExitMsg>(), nullptr) << key;
  }
}

TEST(PreviewRow, CutsAddressProjectAndBranchAndDropsAMissingFramework) {
  testenv::ScopedEnv domain("ZOR_PREVIEW_DOMAIN", std::string("ex.io"));
  // "https://" + 51 + ".ex.io" = 64 characters, more than 62.
  config::Preview p{std::string(51, 's'), 3001, std::string(30, 'p'), std::string(40, 'b'), "ana", "", 0};
  std::string row = StripAnsi(tui::renderPreviewRow(p, 1, 0, 0, 0));
  EXPECT_THAT(row, HasSubstr("https://" + std::string(51, 's') + ".e…"));
  EXPECT_THAT(row, HasSubstr(std::string(27, 'p') + "… · " + std::string(33, 'b') + "…\n"));
  EXPECT_THAT(row, HasSubstr(":3001"));
  EXPECT_THAT(row, HasSubstr("active"));
}

TEST(PreviewRow, OutsideTextIsCleaned) {
  config::Preview p{"shop", 1, "p\x1b[2J", "b\x07", "ana", "f\x1b]0;x\x07", 0};
  std::string row = tui::renderPreviewRow(p, 0, 0, 0, 80);
  EXPECT_EQ(row.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(row.find('\x07'), std::string::npos);
}

}  // namespace
