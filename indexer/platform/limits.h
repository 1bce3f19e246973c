// The size limits that every part of the system shares, each under one name:
// the longest URL and the local path buffer. Headers of other limits (the
// settings record, the status block, the index formats) state theirs in
// terms of these.
#pragma once

#include <cstddef>

// A URL holds at most 2,083 characters; its buffer one more for the
// terminator.
constexpr size_t kMaxUrlChars = 2083;
constexpr size_t kMaxUrl = kMaxUrlChars + 1;

// A local path holds at most 259 characters plus the terminator.
constexpr size_t kMaxPath = 260;
