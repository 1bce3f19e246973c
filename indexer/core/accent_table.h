// Accent mapping: an ordered list of (accented, plain) text pairs, each text
// at most 4 bytes in the index's encoding. The indexer builds the list once
// per run and writes it to the settings file; the search program reads it
// back and maps query text with the same Map call.
#pragma once

#include <cstddef>
#include <cstdint>

class AccentTable {
 public:
  static constexpr size_t kMaxPairs = 105;  // plus the empty final pair: 106 slots
  static constexpr size_t kMaxText = 4;

  // Which groups of the built-in list to use (the parts of #MAPACCENTS).
  struct Groups {
    bool accents = true;    // a with acute to a, ...
    bool umlauts = true;    // a with diaeresis to a, or ae with digraphs
    bool ligatures = true;  // aring to aa, sharp s to ss, ...
    bool digraphs = false;  // umlauts map to two letters
  };

  AccentTable() = default;
  virtual ~AccentTable() = default;

  // The built-in pairs of the chosen groups, in their fixed order, converted
  // to the code page (65001 = UTF-8). A pair whose accented character the
  // code page cannot represent is left out; so is every pair for the
  // double-byte code pages 950 and 20936.
  static AccentTable Build(const Groups& groups, int32_t codePage);

  // Appends a pair; false when the list is full, a text is empty or longer
  // than kMaxText, or the plain text contains the accented one.
  bool Add(const char* accented, const char* plain);

  size_t Count() const { return count_; }
  const char* Accented(size_t i) const { return accented_[i]; }
  const char* Plain(size_t i) const { return plain_[i]; }

  // For each pair in order, while its accented text occurs in the text, the
  // first occurrence is replaced by the plain text. Returns true when
  // something was replaced; false also when a replacement would make the text
  // longer than maxLength bytes: the text then keeps the replacements made so
  // far and no further ones are made. The buffer must hold maxLength + 1.
  // fitted (optional) tells whether every replacement fitted.
  bool Map(char* text, size_t maxLength, bool* fitted = nullptr) const;

 private:
  size_t count_ = 0;
  char accented_[kMaxPairs][kMaxText + 1] = {};
  char plain_[kMaxPairs][kMaxText + 1] = {};
};
