/*
 * Checks that KeepNumericLocaleC puts only the numeric category back to C after the whole locale
 * is set, so printf keeps a decimal point, then restores the starting locale.
 */
#include "platform/window/NumericLocale.h"

#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

TEST(NumericLocale, StaysCAfterTheLocaleIsTakenFromTheEnvironment)
{
    std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    KeepNumericLocaleC();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8"); // the rest stays
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
    std::setlocale(LC_ALL, before.c_str());
}
