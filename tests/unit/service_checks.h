// Checks of a service's answer for the service unit tests: its error kind and message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn::testing {

// The answer without its value, so that results of every type are checked alike.
template <class T>
Result<> outcome(const Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

inline void expect_error(const Result<>& result, ErrorKind kind, std::string_view message,
                         const std::string& label = "") {
    ASSERT_FALSE(result) << label;
    EXPECT_EQ(result.error().kind, kind) << label;
    EXPECT_EQ(result.error().message, message) << label;
}

}  // namespace tbn::testing
