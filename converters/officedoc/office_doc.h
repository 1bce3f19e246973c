// OfficeDoc: the base of the readers of binary Office documents stored in
// OLE2 compound files (ExcelDoc, WordDoc, PPTDoc). It opens the compound
// file, reads the two property-set streams "\005SummaryInformation" and
// "\005DocumentSummaryInformation" into SummaryInfo and DocumentSummaryInfo,
// and keeps the storage open for the derived reader's streams.
//
// A derived class overrides LoadDoc and CloseDoc (its CloseDoc releases its
// own data first, then calls OfficeDoc::CloseDoc) and GetDocumentText.
// Properties never make a load fail: a missing, short or malformed property
// stream leaves its record empty. No converter program prints them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converters/officedoc/compound_file.h"

namespace vesk::officedoc {

// Stream paths of the two property sets (their names begin with byte 5).
inline constexpr char kSummaryInformationPath[] = "/\005SummaryInformation";
inline constexpr char kDocumentSummaryInformationPath[] = "/\005DocumentSummaryInformation";

// Property texts are cut at this many characters.
inline constexpr size_t kMaxPropertyTextLength = 1023;

// "\005SummaryInformation"; the property ID of each field is in brackets.
struct SummaryInfo {
  uint16_t codePage = 0;          // (1)
  std::wstring title;             // (2)
  std::wstring subject;           // (3)
  std::wstring author;            // (4)
  std::wstring keywords;          // (5)
  std::wstring comments;          // (6)
  std::wstring templateName;      // (7)
  std::wstring lastAuthor;        // (8)
  std::wstring revisionNumber;    // (9)
  uint64_t totalEditingTime = 0;  // (10) FILETIME
  uint64_t lastPrinted = 0;       // (11)
  uint64_t created = 0;           // (12)
  uint64_t lastSaved = 0;         // (13)
  uint32_t pageCount = 0;         // (14)
  uint32_t wordCount = 0;         // (15)
  uint32_t charCount = 0;         // (16)
  uint32_t thumbnail = 0;         // (17) the first four bytes of the value, whatever its type
  std::wstring applicationName;   // (18)
  uint32_t security = 0;          // (19)
};

// "\005DocumentSummaryInformation".
struct DocumentSummaryInfo {
  struct HeadingPair {
    std::wstring heading;
    uint16_t partCount = 0;
  };
  uint16_t codePage = 0;                  // (1)
  std::wstring category;                  // (2)
  std::wstring presentationFormat;        // (3)
  uint32_t byteCount = 0;                 // (4)
  uint32_t lineCount = 0;                 // (5)
  uint32_t paragraphCount = 0;            // (6)
  uint32_t slideCount = 0;                // (7)
  uint32_t noteCount = 0;                 // (8)
  uint32_t hiddenSlideCount = 0;          // (9)
  uint32_t multimediaClipCount = 0;       // (10)
  uint8_t scale = 0;                      // (11)
  std::vector<HeadingPair> headingPairs;  // (12)
  std::vector<std::wstring> partTitles;   // (13)
  std::wstring manager;                   // (14)
  std::wstring company;                   // (15)
  uint8_t linksDirty = 0;                 // (16)
  uint32_t property17IsBool = 0;          // (17) 1 when it is a true VT_BOOL
  uint8_t sharedDocument = 0;             // (19)
  uint8_t hyperlinksChanged = 0;          // (22)
  uint32_t version = 0;                   // (23)
  std::wstring contentType;               // (26)
  std::wstring contentStatus;             // (27)
  std::wstring language;                  // (28)
  std::wstring documentVersion;           // (29)
};

class OfficeDoc {
 public:
  OfficeDoc() = default;
  OfficeDoc(const OfficeDoc&) = delete;
  OfficeDoc& operator=(const OfficeDoc&) = delete;
  // Closes the document (OfficeDoc::CloseDoc).
  virtual ~OfficeDoc();

  // 0 when the file is open and ready; non-zero when it is not a document of
  // the expected kind. The base refuses only what is not a sound compound
  // file.
  virtual int LoadDoc(const char* path);
  // Releases everything LoadDoc acquired; may be called any number of times.
  virtual void CloseDoc();
  // Appends the document's text; the base adds nothing and returns 0.
  virtual int GetDocumentText(std::wstring& text);
  int GetSummaryInfo(SummaryInfo& out) const;
  int GetDocSummaryInfo(DocumentSummaryInfo& out) const;

  // LoadDoc over a file already in memory (fuzz targets and tests): the
  // derived class's LoadDoc runs with the bytes in place of the file.
  int LoadDocFromMemory(std::vector<uint8_t> bytes);

  // The property-set parsers: 1 (record unchanged) when the stream fails its
  // header checks, 0 otherwise.
  static int ReadSummaryInfo(const uint8_t* data, size_t size, SummaryInfo* out);
  static int ReadDocumentSummaryInfo(const uint8_t* data, size_t size, DocumentSummaryInfo* out);
  // count bytes of a VT_LPSTR in codePage (65001 UTF-8, else "CP<n>"; an
  // unknown code page, 0 included, gives an empty text), ended at the first
  // NUL and cut at kMaxPropertyTextLength characters.
  static std::wstring ReadVTLPSTR(const uint8_t* bytes, size_t count, uint32_t codePage);

 protected:
  // The open compound file, nullptr while no document is loaded.
  const cfb::Storage* storage() const { return storage_.get(); }

 private:
  SummaryInfo summary_;
  DocumentSummaryInfo docSummary_;
  std::unique_ptr<cfb::Storage> storage_;
  std::unique_ptr<std::vector<uint8_t>> memoryFile_;  // set only during LoadDocFromMemory
};

}  // namespace vesk::officedoc
