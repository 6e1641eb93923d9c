// gtest's --gtest_filter, for the tests' own main (tests/support/TestMain.cpp), which picks the cases it
// runs one by one: "positive[:positive...][-negative[:negative...]]", '*' any run of characters, '?' any
// one character, an empty positive part selecting every test.
#pragma once

#include <string_view>

namespace QRV_GTestFilter {
bool selects(std::string_view filter, std::string_view fullName);
}
