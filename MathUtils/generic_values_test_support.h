#pragma once

// Helpers shared by the tests of generic values and of their operations.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "MathUtils/generic_values.h"

namespace math_utils {

// The text thrown by a fatal error, "" when the call returned.
inline std::string FatalText(const std::function<void()>& call) {
  testing::internal::CaptureStdout();
  std::string thrown;
  try {
    call();
  } catch (const std::string& text) {
    thrown = text;
  }
  testing::internal::GetCapturedStdout();
  return thrown;
}

inline std::string Fatal(const std::string& message) { return "LOG_FATAL '" + message + "'"; }

// The value the parser makes of `text` as `type`; a refusal fails the test.
inline GenericValue Parsed(const DataType type, const std::string& text) {
  GenericValue value;
  EXPECT_TRUE(ParseGenericValue(type, text, &value)) << GetDataTypeString(type) << " " << text;
  return value;
}

inline GenericValue Text(const std::string& text) {
  GenericValue value;
  value.SetStringGenericValue(text);
  return value;
}

}  // namespace math_utils
