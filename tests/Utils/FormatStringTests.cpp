/*
 * Checks that FormatString fills an ordinary format, keeps a result of exactly kFormatStringLimit
 * characters, and returns an empty string past it or for empty output.
 */
#include "Engine/Utils/FormatString.h"

#include <gtest/gtest.h>

TEST(FormatString, LimitAndEmptyResults)
{
    EXPECT_EQ(FormatString("%s_mesh%02u", "Heart", 3u), "Heart_mesh03");
    EXPECT_EQ(FormatString("%s", std::string(kFormatStringLimit, 'a').c_str()).size(), size_t(kFormatStringLimit));
    EXPECT_EQ(FormatString("%s", std::string(kFormatStringLimit + 1, 'a').c_str()), "");
    EXPECT_EQ(FormatString("%s", ""), "");
}
