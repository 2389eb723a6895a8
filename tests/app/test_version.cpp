/*
 * Checks that the version text is the major, minor and patch numbers joined with dots.
 */
#include <gtest/gtest.h>

#include "KxAppVersion.h"

TEST(AppVersion, TextMatchesTheNumbers) {
  EXPECT_EQ(KxApp_VersionText(), QStringLiteral("%1.%2.%3")
                                     .arg(KxApp_VersionMajor())
                                     .arg(KxApp_VersionMinor())
                                     .arg(KxApp_VersionPatch()));
}
