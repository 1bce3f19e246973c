// Small text helpers of the tests that read what a run wrote.
#ifndef VESK_TESTS_SUPPORT_TEXT_FILES_H_
#define VESK_TESTS_SUPPORT_TEXT_FILES_H_

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// The whole file ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// How often part occurs in text (overlapping occurrences counted).
inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace test_support

#endif  // VESK_TESTS_SUPPORT_TEXT_FILES_H_
