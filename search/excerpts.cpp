#include "search/excerpts.h"

#include <algorithm>
#include <cstring>

#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"
#include "search/index_readers.h"
#include "search/matching.h"
#include "search/output_sections.h"
#include "search/query_prep.h"
#include "search/safe_text.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

constexpr size_t kExcerptMaxBytes = 2047;
constexpr size_t kTokenMaxBytes = 70;
// Highlight markers while a text is tokenised: control bytes, which
// SafeMarkup has already turned into blanks, so page text never holds them.
constexpr char kMarkOpen = '\x01';
constexpr char kMarkClose = '\x02';

bool HighlightingOn() { return g_Search.settings.Highlighting == 1; }

const char* OpenMark() {
  const SearchContext& s = g_Search;
  if (!s.xmlMode) return "<span class=\"highlight\">";
  return s.settings.XMLHighlight == 1 ? "<vesk:highlight>" : "";
}

const char* CloseMark() {
  const SearchContext& s = g_Search;
  if (!s.xmlMode) return "</span>";
  return s.settings.XMLHighlight == 1 ? "</vesk:highlight>" : "";
}

bool IsWildcardWord(const std::string& word) { return word.find_first_of("*?") != std::string::npos; }

// The join characters that may stay inside a word (printable ASCII only).
std::string JoinCharacters() {
  std::string out;
  for (const char* p = g_Search.settings.WordJoinChars; *p; ++p)
    if (static_cast<unsigned char>(*p) > 0x20 && static_cast<unsigned char>(*p) < 0x7F) out += *p;
  return out;
}

// The join characters whose references are decoded for tokenising: not
// those that make markup or references, which stay encoded throughout.
std::string DecodedJoinCharacters(const std::string& join) {
  std::string out;
  for (char c : join)
    if (!strchr("&#;<>\"'", c)) out += c;
  return out;
}

// Writes join characters as numeric references again; references already in
// the text are copied whole, so their '&', '#' and ';' stay as they are.
std::string EncodeJoinCharacters(const std::string& text, const std::string& join) {
  bool isJoin[256] = {};
  for (char c : join) isJoin[static_cast<unsigned char>(c)] = true;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Bytes that start no reference and are no join character, in a run.
    size_t run = i;
    while (run < text.size() && text[run] != '&' && !isJoin[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text, i, run - i);
    i = run;
    if (i == text.size()) break;
    size_t reference = CharacterReferenceLength(text.c_str() + i);
    if (reference > 0) {
      out.append(text, i, reference);
      i += reference;
      continue;
    }
    char c = text[i++];
    if (isJoin[static_cast<unsigned char>(c)])
      out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
    else
      out += c;
  }
  return out;
}

int32_t LookUpWord(const char* word) {
  return FindKeywordFrom(word, std::max(g_Search.settings.DictReservedLimit + 1, 0));
}

bool IsPunctuationByte(unsigned char c) {
  return c < 0x80 && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c > ' ';
}

bool IsWordByte(unsigned char c) { return c >= 0x80 || (c > ' ' && !IsPunctuationByte(c)); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of "&#...;" at text when its ';' follows within 8 characters, or
// of a named reference ("&amp;"), or 0: either is one token, so a highlight
// never lands inside a reference.
size_t ReferenceTokenAt(const char* text) {
  if (text[0] != '&') return 0;
  if (text[1] != '#') return CharacterReferenceLength(text);
  for (size_t i = 2; i <= 8 && text[i]; ++i)
    if (text[i] == ';') return i + 1;
  return 0;
}

// The query form of a page word: accents mapped and case folded as the
// query was, and stemmed when stemming is on.
std::string NormalizedToken(const std::string& token) {
  const SearchSettings& cfg = g_Search.settings;
  // Room for a query's longest word, as the query's own words have.
  char word[kQueryMax + 2];
  size_t length = std::min(token.size(), static_cast<size_t>(kQueryMax + 1));
  memcpy(word, token.data(), length);
  word[length] = '\0';
  if (cfg.MapAccents == 1) MapAccentsInQuery(word);
  if (cfg.ToLowerSearchWords == 1) LowerCaseByEncoding(word);
  if (cfg.UseStemming == 1) NormalizeQueryWord(word);
  return word;
}

struct Token {
  int type;
  std::string text;
  mutable const std::string* form = nullptr;  // the query form, found on first use
};

// A page word equals a query word as typed, or in the form both take when
// accents are mapped and words stemmed.
bool TokenMatchesCopy(const Token& token, const std::string& copy, const std::string& form,
                      const HighlightTerms& terms) {
  const SearchSettings& cfg = g_Search.settings;
  if (MayBeSameWord(copy.c_str(), copy.size(), token.text.c_str(), token.text.size()) &&
      CompareWords(copy.c_str(), token.text.c_str()) == 0)
    return true;
  if ((cfg.MapAccents != 1 && cfg.UseStemming != 1) || form.empty()) return false;
  if (!token.form) token.form = &terms.FormOf(token.text);
  return *token.form == form;
}

bool TokenMatchesTerm(const Token& token, const HighlightTerms::Term& term, const HighlightTerms& terms) {
  if (term.wildcard)
    return WildcardMatch(token.text.c_str(), term.pattern.c_str(), g_Search.settings.ToLowerSearchWords == 0, 0);
  return TokenMatchesCopy(token, term.copies[0], term.forms[0], terms);
}

// Number of tokens from `start` that make up the phrase, or 0.
size_t MatchPhraseTokens(const std::vector<Token>& tokens, size_t start, const HighlightTerms::Term& term,
                         const HighlightTerms& terms) {
  size_t at = start;
  for (size_t w = 0; w < term.copies.size(); ++w) {
    if (w > 0) {
      ++at;
      while (at < tokens.size() && tokens[at].type != 1) ++at;
    }
    if (at >= tokens.size() || tokens[at].type != 1) return 0;
    if (!TokenMatchesCopy(tokens[at], term.copies[w], term.forms[w], terms)) return 0;
  }
  return at - start + 1;
}

}  // namespace

const std::string& HighlightTerms::FormOf(const std::string& word) const {
  auto found = forms_.find(word);
  if (found == forms_.end()) found = forms_.emplace(word, NormalizedToken(word)).first;
  return found->second;
}

HighlightTerms HighlightTerms::FromQuery() {
  HighlightTerms result;
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  if (!HighlightingOn() || s.metaOnly || !s.words) return result;
  for (int32_t w = 0; w < s.wordCount; ++w) {
    const QueryWord& word = s.words[w];
    std::string copy = word.unstemmed;
    std::string searched = word.text;
    // Skipped words were emptied; excluded words, site: and url: filters
    // are not looked for on the page.
    if (searched.empty() || copy.empty() || copy[0] == '-') continue;
    if (copy.compare(0, 5, "site:") == 0 || copy.compare(0, 4, "url:") == 0) continue;
    Term term;
    if (copy.find(' ') != std::string::npos) {
      if (cfg.AllowExactPhrase != 1) continue;
      bool complete = true;
      size_t start = 0;
      while (start < copy.size()) {
        size_t end = copy.find(' ', start);
        if (end == std::string::npos) end = copy.size();
        std::string part = copy.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        term.copies.push_back(part);
        term.forms.push_back(NormalizedToken(part));
        part.resize(kQueryMax + 1);
        if (cfg.UseStemming == 1) NormalizeQueryWord(&part[0]);
        int32_t id = LookUpWord(part.c_str());
        if (id < 0) complete = false;
        term.ids.push_back(id);
      }
      if (term.copies.empty()) continue;
      if (!complete) term.ids.clear();  // titles can still show it; excerpts cannot
      result.Add(std::move(term));
      continue;
    }
    term.copies.push_back(copy);
    term.forms.push_back(searched);
    if (IsWildcardWord(searched) || cfg.SearchAsSubstring == 1) {
      term.wildcard = true;
      term.pattern = searched;
      if (cfg.SearchAsSubstring == 1) {
        if (term.pattern.front() != '*') term.pattern.insert(term.pattern.begin(), '*');
        if (term.pattern.back() != '*') term.pattern.push_back('*');
      }
    } else {
      int32_t id = LookUpWord(searched.c_str());
      if (id >= 0) term.ids.push_back(id);
    }
    result.Add(std::move(term));
  }
  return result;
}

void MarkContextTerms(std::vector<ContextSlot>& slots, const HighlightTerms& terms) {
  const SearchSettings& cfg = g_Search.settings;
  bool caseSensitive = cfg.ToLowerSearchWords == 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    for (const HighlightTerms::Term& term : terms.terms()) {
      if (slots[i].mark > 1) break;
      if (term.ids.size() > 1) {
        if (slots[i].id != term.ids[0]) continue;
        size_t at = i, next = 1;
        while (next < term.ids.size() && ++at < slots.size()) {
          if (slots[at].id == term.ids[next]) {
            ++next;
          } else if (slots[at].id > cfg.DictReservedLimit) {
            break;
          }
        }
        if (next == term.ids.size()) {
          slots[i].mark = 2;
          slots[at].mark = 3;
          i = at;
          break;
        }
        continue;
      }
      if (slots[i].mark != 0) continue;
      if (term.wildcard) {
        const char* base = KeywordBaseWord(slots[i].id);
        if (base && WildcardMatch(base, term.pattern.c_str(), caseSensitive, 0)) slots[i].mark = 1;
      } else if (!term.ids.empty() && slots[i].id == term.ids[0]) {
        slots[i].mark = 1;
      }
    }
  }
}

std::string ContextText(const std::vector<ContextSlot>& slots, size_t maxBytes, bool withMarks) {
  const SearchSettings& cfg = g_Search.settings;
  std::string text;
  bool noBlankNext = false;
  bool open = false;
  const std::string openMark = withMarks ? OpenMark() : "";
  const std::string closeMark = withMarks ? CloseMark() : "";
  text.reserve(std::min<size_t>(maxBytes + 1, 512));
  for (const ContextSlot& slot : slots) {
    if (slot.id < 0 || slot.id >= g_Search.keywordCount) continue;
    const char* spelling = GetWordVariant(slot.id, slot.variant);
    if (!spelling) continue;
    bool blank = true;
    if (noBlankNext) {
      blank = false;
      noBlankNext = false;
    } else if (slot.id <= cfg.DictReservedNoSpaces) {
      if (slot.id <= cfg.DictReservedSuffixes) {
        blank = false;
      } else if (slot.id <= cfg.DictReservedPrefixes) {
        noBlankNext = true;
      } else {
        blank = false;
        noBlankNext = true;
      }
    }
    // The word's piece goes on the text, and off again when it does not fit.
    size_t before = text.size();
    if (blank) text += ' ';
    // Inside a phrase only its last word closes the mark.
    bool opens = withMarks && !open && (slot.mark == 1 || slot.mark == 2);
    bool closes = withMarks && (open ? slot.mark == 3 : slot.mark == 1);
    if (opens) text += openMark;
    AppendSafeIndexText(&text, spelling);
    if (closes) text += closeMark;
    // Whole words only, and room for the mark a phrase left open.
    size_t reserve = (open || opens) && !closes ? closeMark.size() : 0;
    if (text.size() + reserve > maxBytes) {
      text.resize(before);
      break;
    }
    if (opens) open = true;
    if (closes) open = false;
  }
  if (open) text += closeMark;
  return text;
}

ResultExcerpts ReadExcerpts(const SearchResult& result) {
  SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  ResultExcerpts excerpts;
  int32_t maxKeywords = std::max(cfg.MaxContextKeywords, 1);
  int32_t k = static_cast<int32_t>(std::min<uint32_t>(result.matched, static_cast<uint32_t>(maxKeywords)));
  k = std::min(k, 3);
  if (k <= 0 || cfg.ContextSize <= 0 || !s.pageTextFile || cfg.DictIDLen <= 0) return excerpts;
  excerpts.shown = true;
  int32_t slotCount = (cfg.ContextSize + k - 1) / k;
  int64_t half = static_cast<int64_t>(slotCount / 2) * cfg.DictIDLen;
  bool marks = HighlightingOn() && !s.metaOnly;
  int64_t firstStart = -1, previousStart = -1, previousEnd = -1;
  bool atFileEnd = false;
  for (int32_t j = 0; j < k; ++j) {
    if (j > 0 && atFileEnd) break;
    int64_t position = result.positions[j];
    if (position < 0) break;
    bool atStart = position <= half;
    int64_t start = atStart ? position : position - half;
    // Text is never repeated: a window that does not start before the
    // earlier ones (the same start included) goes on where the last ended.
    if (j > 0 && (start >= previousStart || start > firstStart) && start < previousEnd) start = previousEnd;
    if (start < 0) {
      excerpts.seekFailed = true;
      break;
    }
    PageTextRecords records(s.pageTextFile, start);
    excerpts.windows.emplace_back();
    std::vector<ContextSlot>& slots = excerpts.windows.back();
    bool lastExcerpt = false;
    int64_t at = start;
    int32_t id = 0, variant = 0;
    while (static_cast<int32_t>(slots.size()) < slotCount) {
      int32_t length = records.Next(&id, &variant);
      if (length <= 0) {
        atFileEnd = true;
        break;
      }
      int64_t recordStart = at;
      at += length;
      if (id == kWordIdTitleEnd || id == kWordIdBlockEnd || id > cfg.NumKeywords) {
        if (atStart || recordStart > position) {
          lastExcerpt = true;
          break;
        }
        slots.clear();
        continue;
      }
      if (id == cfg.NumKeywords || id >= s.keywordCount) {
        excerpts.damagedText = true;
        lastExcerpt = true;
        break;
      }
      slots.push_back({id, variant, static_cast<uint8_t>(marks && recordStart == position ? 1 : 0)});
    }
    if (firstStart < 0) firstStart = start;
    previousStart = start;
    previousEnd = at;
    if (lastExcerpt) break;
  }
  return excerpts;
}

void ReadExcerptWords(const std::vector<ResultExcerpts>& excerpts) {
  std::vector<int32_t> ids;
  for (const ResultExcerpts& result : excerpts)
    for (const std::vector<ContextSlot>& window : result.windows)
      for (const ContextSlot& slot : window) ids.push_back(slot.id);
  ReadKeywords(std::move(ids));
}

std::string WriteContext(const ResultExcerpts& excerpts, const char* title, const HighlightTerms& terms) {
  SearchContext& s = g_Search;
  std::string out;
  if (!excerpts.shown) return out;
  if (excerpts.seekFailed) PrintSeekError();
  if (excerpts.damagedText && !s.xmlMode)
    AppendResults("Critical error with pagetext file. Check that your files are from the same indexing session.");
  bool marks = HighlightingOn() && !s.metaOnly;
  out += s.xmlMode ? "<vesk:context>" : "<div class=\"context\">\n";
  const char* separator = s.xmlMode ? " ... " : " <b>...</b> ";
  int32_t written = 0;
  for (std::vector<ContextSlot> slots : excerpts.windows) {
    if (marks) MarkContextTerms(slots, terms);
    std::string text = ContextText(slots, kExcerptMaxBytes, marks);
    TrimBlanks(&text[0]);
    text.resize(strlen(text.c_str()));
    bool skip = text.empty();
    if (!skip && written == 0 && title && title[0]) {
      std::string plain = ContextText(slots, kExcerptMaxBytes, false);
      TrimBlanks(&plain[0]);
      plain.resize(strlen(plain.c_str()));
      skip = CompareNoCase(plain.c_str(), SafeIndexText(title).c_str()) == 0;
    }
    if (!skip) {
      out += separator;
      out += text;
      ++written;
    }
  }
  if (written > 0) out += s.xmlMode ? " ..." : " <b>...</b>";
  out += s.xmlMode ? "</vesk:context>\n" : "</div>\n";
  return out;
}

int NextContextToken(const char* text, size_t* cursor, std::string* token, const char* joinChars) {
  token->clear();
  size_t& c = *cursor;
  auto isJoin = [&](char ch) { return ch && strchr(joinChars, ch) != nullptr; };
  while (text[c]) {
    char ch = text[c];
    if (IsBlank(ch)) {
      if (!token->empty()) return 1;
      token->assign(1, ch);
      ++c;
      return 2;
    }
    size_t reference = ReferenceTokenAt(text + c);
    if (reference > 0) {
      if (!token->empty()) return 1;
      token->assign(text + c, reference);
      c += reference;
      return 2;
    }
    unsigned char u = static_cast<unsigned char>(ch);
    if (IsPunctuationByte(u)) {
      char next = text[c + 1];
      bool stays = isJoin(ch) && (IsWordByte(static_cast<unsigned char>(next)) || isJoin(next));
      if (!stays) {
        if (!token->empty()) return 1;
        token->assign(1, ch);
        ++c;
        return 2;
      }
    }
    *token += ch;
    ++c;
    if (token->size() >= kTokenMaxBytes) return 1;
  }
  return token->empty() ? 0 : 1;
}

std::string PrintHighlighted(const char* text, const HighlightTerms& terms) {
  std::string safe = SafeIndexText(text);
  if (!HighlightingOn() || safe.empty() || terms.terms().empty()) return safe;
  std::string join = JoinCharacters();
  std::string decodable = DecodedJoinCharacters(join);
  std::string decoded(safe.size() + 1, '\0');
  DecodeCharEntities(&decoded[0], decoded.size(), safe.c_str(), decodable.c_str());
  decoded.resize(strlen(decoded.c_str()));

  std::vector<Token> tokens;
  size_t cursor = 0;
  std::string token;
  for (int type; (type = NextContextToken(decoded.c_str(), &cursor, &token, join.c_str())) != 0;)
    tokens.push_back({type, token, nullptr});

  std::string marked;
  for (size_t i = 0; i < tokens.size(); ++i) {
    size_t span = 0;
    if (!IsBlank(tokens[i].text[0])) {
      for (const HighlightTerms::Term& term : terms.terms()) {
        if (term.copies.size() > 1) {
          span = MatchPhraseTokens(tokens, i, term, terms);
        } else if (TokenMatchesTerm(tokens[i], term, terms)) {
          span = 1;
        }
        if (span > 0) break;
      }
    }
    if (span == 0) {
      marked += tokens[i].text;
      continue;
    }
    marked += kMarkOpen;
    for (size_t t = i; t < i + span; ++t) marked += tokens[t].text;
    marked += kMarkClose;
    i += span - 1;
  }

  std::string encoded = decodable.empty() ? marked : EncodeJoinCharacters(marked, decodable);
  std::string out;
  out.reserve(encoded.size() + 64);
  const std::string open = OpenMark(), close = CloseMark();
  for (size_t i = 0; i < encoded.size();) {
    size_t run = i;
    while (run < encoded.size() && encoded[run] != kMarkOpen && encoded[run] != kMarkClose) ++run;
    out.append(encoded, i, run - i);
    if (run == encoded.size()) break;
    out += encoded[run] == kMarkOpen ? open : close;
    i = run + 1;
  }
  return out;
}
