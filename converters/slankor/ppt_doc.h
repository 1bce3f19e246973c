// PPTDoc: the text of a PowerPoint 97-2003 binary presentation.
//
// LoadDoc checks the "/Current User" stream (an encrypted presentation is
// refused) and holds the "/PowerPoint Document" stream in memory.
// GetDocumentText(text, placeholderText) walks that stream's record tree
// from the first byte to the last and collects the characters of the text
// atoms of slides, notes and masters, each followed by "\r\n", with
// "\r\n\r\n" where a slide begins. Containers that hold no visible text
// (master styles, outline views, comments' authors and similar) are walked
// with collecting off.
//
// Every record is read within its container and within the stream: a size
// that runs past either ends that walk, the walk always moves forward, and
// containers nested deeper than kMaxRecordDepth are skipped, so no file
// makes it loop or recurse without bound.
#pragma once

#include <cstdint>
#include <string>

#include "converters/officedoc/doc_stream.h"
#include "converters/officedoc/office_doc.h"

namespace vesk::slankor {

// Containers nested deeper than this are skipped.
inline constexpr int kMaxRecordDepth = 64;

class PPTDoc : public officedoc::OfficeDoc {
 public:
  // The 8-byte header of every record.
  struct Record {
    uint16_t version = 0;   // low 4 bits of the first u16; 0xF marks a container
    uint16_t instance = 0;  // its high 12 bits
    uint16_t type = 0;
    uint32_t size = 0;      // of the record's data
  };

  struct CurrentUserAtom {
    uint32_t size = 0;
    uint32_t headerToken = 0;
    uint32_t offsetToCurrentEdit = 0;
    uint16_t lenUserName = 0;
    uint16_t docFileVersion = 0;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    std::wstring userName;
    uint32_t releaseVersion = 0;
    std::wstring unicodeUserName;
  };

  PPTDoc() = default;
  ~PPTDoc() override;

  // 0 loaded; 1 for a file that is not a compound file, has no "/Current
  // User" or "/PowerPoint Document" stream, or is encrypted.
  int LoadDoc(const char* path) override;
  void CloseDoc() override;
  using OfficeDoc::GetDocumentText;  // the base's: no text
  // Appends the text of the whole stream; with placeholderText the text of
  // placeholders (titles, bodies of layouts) is collected too. Returns 0.
  virtual int GetDocumentText(std::wstring& text, bool placeholderText);

  const CurrentUserAtom& currentUser() const { return currentUser_; }

 private:
  static bool ReadRecord(officedoc::DocStream& stream, Record* r);
  int ReadCurrentUser();
  void ProcessContainer(uint32_t length, bool collect, std::wstring& text, int depth);
  // The client-data children; false when they stop collecting.
  bool ClientDataAllowsText(uint32_t length);

  officedoc::DocStream currentUserStream_;
  officedoc::DocStream document_;
  CurrentUserAtom currentUser_;
  bool placeholderText_ = false;
};

}  // namespace vesk::slankor
