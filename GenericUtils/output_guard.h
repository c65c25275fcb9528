#pragma once

// Silencing standard output for a scope: the program's own messages go through std::cout, and
// some steps run where what they print is either dropped or held until it is known to matter.

#include <iostream>
#include <streambuf>

namespace generic_utils {

// Sends std::cout to `target` (nullptr: nowhere) from construction until destruction, which
// restores the buffer it found on every path out of the scope, an exception included, so that
// what is printed after a failure (an out-of-memory line) never goes to a buffer that is gone.
// Guards nest: each restores what it found.
class ScopedOutputRedirect {
 public:
  explicit ScopedOutputRedirect(std::streambuf* target) : saved_(std::cout.rdbuf(target)) {}
  ~ScopedOutputRedirect() { std::cout.rdbuf(saved_); }
  ScopedOutputRedirect(const ScopedOutputRedirect&) = delete;
  ScopedOutputRedirect& operator=(const ScopedOutputRedirect&) = delete;

 private:
  std::streambuf* const saved_;
};

}  // namespace generic_utils
