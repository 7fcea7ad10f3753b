#include "str_to_int.h"

#include <gtest/gtest.h>

namespace {

TEST(StrToInt, TakesLeadingSpacesASignAndDecimalDigitsOnly) {
  struct TCase {
    const char* Text;
    std::int32_t Value;
  };
  const TCase good[] = {{"0", 0}, {"10080", 10080}, {"   7", 7}, {"-12", -12}, {"+12", 12}, {"007", 7},
                        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
  for (const TCase& c : good) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToInt(c.Text), c.Value);
    EXPECT_EQ(StrToIntDef(c.Text, 19800), c.Value);
  }
  for (const char* bad : {"", " ", "+", "-", "abc", "12a", "12 ", "\t12", "1 2", "2147483648", "-2147483649", "99999999999999999999", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StrToInt(bad), EConvertError);
    EXPECT_EQ(StrToIntDef(bad, 19800), 19800);
  }
}

}  // namespace
