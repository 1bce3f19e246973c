// The HTML scanning helpers of page indexing: reading a page's head (title,
// description, keywords, author, Dublin Core and custom META fields and the
// system's own META names), blanking tag blocks, tags, event attributes and
// headings in place, and building an automatic description.
//
// Blanking never shortens the text: a removed span is overwritten with a
// fill byte (1 separates words, 2 is skipped without separating them), so
// offsets stay valid. Heading tags become the marker bytes 3 and 4, each
// followed by a weight byte. Texts are NUL-terminated; functions that take
// a length never look past it. Every scan is linear in the text's length,
// also for unmatched tags and repeated META names.
//
// The blanking operations add the bytes they blank to
// g_Page.words.blankedBytes (except the title blanking and the headings).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char kFillSeparate = 1;  // blanks: separates words
constexpr char kFillSkip = 2;      // skipped without separating words
constexpr char kHeadingStartMarker = 3;
constexpr char kHeadingEndMarker = 4;

// A table of (start tag, end tag) pairs for BlankTagBlocks.
struct TagBlockTable {
  const char* const* starts;
  const char* const* ends;
  size_t count;
};
// Blocks removed before indexing (fill 1; a start tag matches whatever
// follows it): processing instructions, server code, the VESKSTOP section,
// comments, scripts, styles and line breaks.
extern const TagBlockTable kRemovedBlocks;
// Inline tags (fill 2; a start tag matches only when a blank, '>', CR or LF
// follows it): font, b, i, span, strong, em, wbr, sup, sub and their ends.
extern const TagBlockTable kInlineTags;

// At each '<', the first start tag of the table that matches (ignoring
// case) and whose end tag follows it is blanked from the '<' through the
// end tag; scanning goes on behind it. Without anyFollower the byte after
// the start tag must be a blank, '>', CR or LF (or the text's end). A start
// tag without its end tag is not blanked. Returns the bytes blanked.
size_t BlankTagBlocks(char* text, size_t length, const TagBlockTable& table, char fill,
                      bool anyFollower);
// The same, leaving in place every block whose start begins with "<!--VESK"
// (compared case-sensitively).
size_t BlankTagBlocksKeepMarkers(char* text, size_t length, const TagBlockTable& table,
                                 char fill, bool anyFollower);

// BlankTagBlocks without counting the bytes in the page state: for a page
// prepared off the indexing thread.
size_t BlankTagBlocksDetached(char* text, size_t length, const TagBlockTable& table, char fill,
                              bool anyFollower);

// The blanking of a page's markup that follows the head parse, in its
// order: the headings marked (headingWeight != 0: above 0 raises their
// words, below lowers them, by at most 255), the inline tags (fill 2), every
// tag (fill 1, BlankTags) and the entities decoded in place. Adds the bytes
// blanked to *blanked (never to the page state); false when the tags were
// not well formed. Touches nothing but text: safe on any thread.
bool BlankPageMarkup(char* text, size_t length, int32_t headingWeight, bool utf8,
                     size_t* blanked);

// Blanks every tag (from '<' through '>', quoted parts included) and the
// event attributes inside them; false when a quote was left open or a '>'
// was met inside a quote (the text is then not well formed).
bool BlankTags(char* text, size_t length, char fill);

// attribute points at the 'o' of an event attribute inside a tag, equals at
// the offset of its '=', available is the number of bytes from attribute to
// the text's end. For one of the 18 event names (onclick ... onkeyup) the
// attribute is blanked from its name through its value: a quoted value up
// to its closing quote, an unquoted one up to (not including) the next '>',
// which stays to end the tag. Returns the bytes blanked; 0 when the name is
// not an event name or the value has no end.
size_t BlankEventAttributes(char* attribute, char fill, size_t equals, size_t available);

// Marks "<h1".."<h6" tags that have a '>': the '<' becomes startMarker, the
// next byte weight, the rest of the tag fill 1; the matching end tag after
// it ("</hN", same digit, with a '>') the same with endMarker.
void MarkHeadingTags(char* text, size_t length, char startMarker, char endMarker, uint8_t weight);

// A repeated lookup of one META name: each call continues behind the tag
// the previous call took (or before it, in last mode), so a loop over all
// tags of a name stays linear.
struct MetaCursor {
  size_t doubleFrom = 0;          // first mode: next search start, name in "
  size_t singleFrom = 0;          // name in '
  size_t doubleBefore = SIZE_MAX; // last mode: search before this
  size_t singleBefore = SIZE_MAX;
};

// Finds the META tag whose name attribute (in double, else single quotes)
// is name (ignoring case) and copies its content value into out (at most
// outSize - 1 bytes; CR and LF as blanks, other bytes below 32 dropped; a
// UTF-8 character is never cut). The tag is then blanked (fill 1) through its
// '>'. With last, the last such tag is used. A tag with an odd number of
// quotes is blanked and gives false (with the invalid-HTML warning when
// #LOGHTMLERRORS is on). Names longer than 97 bytes give false.
bool ExtractMetaContent(char* text, size_t length, const char* name, char* out, size_t outSize,
                        bool last, MetaCursor* cursor = nullptr);

// ExtractMetaContent (first occurrence) that neither logs nor counts the
// blanked tag in the page state; *invalidTag says whether a tag with an odd
// number of quotes was met (the indexing thread would have warned of it).
bool ExtractMetaContentDetached(char* text, size_t length, const char* name, char* out,
                                size_t outSize, bool* invalidTag);

// The length of a page's head: the offset of the first "</head>" (ignoring
// case), or length without one. The head parse reads only this much.
size_t HeadLength(const char* text, size_t length);
// The title element the head parse blanks (fill 1, from *open through the
// end of "</title>", *close + 8) when true: the first "<title" and the
// first "</title>" behind it, more than 7 bytes apart.
bool FindTitleElement(const char* text, size_t length, size_t* open, size_t* close);

// The simpler first-occurrence lookup (robots and Content-Type META tags):
// no quote checks; copies the value (CR and LF as blanks, bytes 0 to 20
// dropped) and blanks only the value with its quotes.
bool GetMetaContent(char* text, const char* name, char* out, size_t outSize);

// Text between start (e.g. "<a ") and end (e.g. "</a>"), with its tags
// blanked, CR and LF as blanks, bytes 0 to 20 dropped. False (out
// untouched) only when that text is longer than outSize; otherwise out
// (when the tags are missing, closer than 8 bytes or the start has no '>'
// before the end: as it was) is trimmed of blanks and the result is true.
bool GetTagPairText(char* text, const char* start, const char* end, char* out, size_t outSize);

// Reads the page's head into the per-page buffers (g_Page.title and
// .description, g_Page keywords, image, boost, g_Page.categoryFlags and
// the custom meta fields), blanking each value it takes. Without wholeText
// the search ends at the first "</head>"; with it (converted e-mail) the
// whole text is searched and, for every name but "VESKTITLE", "Subject" and
// the DC names, the last occurrence wins. pdfMetaHead: PDF converter output
// with a META head ("Subject" may give the description).
void ParseHtmlHead(char* text, size_t length, bool pdfMetaHead, bool wholeText);

// Collects the value attributes of "<param" tags into the keywords buffer
// and blanks the tags.
void ExtractParamValues(char* text, size_t length);

// Builds the description from the text's non-separator characters: runs of
// space-kind separators become one blank, other separators are dropped; at
// #DESCLENGTH_LIMIT - 1 bytes it stops and ends in "...".
void MakeAutoDescription(const char* text, size_t length);

// Appends text to the keywords buffer behind one blank when it fits whole
// (partial: the part that fits); false when nothing was appended.
bool AppendKeywords(const char* text, bool partial);

// Ends a text that filled a limit of limit bytes with "...", replacing its
// last three characters (never leaving part of a UTF-8 character).
void EndWithEllipsis(char* text, size_t limit, bool utf8);
