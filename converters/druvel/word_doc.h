// WordDoc: the main text of a Word 97-2003 (and Word 6/95) binary document.
//
// LoadDoc reads the File Information Block at the start of "/WordDocument",
// and for Word 97 and later the piece table (CLX) of the table stream
// "/0Table" or "/1Table" (the FIB says which). GetDocumentText then reads
// every piece's characters (one-byte Windows-1252 or UTF-16LE) and filters
// them: tabs stay, paragraph, line, cell, page and column ends become "\n",
// field codes drop out while field results stay, other control characters
// go. Word 6/95 documents have no piece table; their text is the bytes
// between fcMin and fcMac, read as Windows-1252.
//
// Every offset and count comes from the file and is checked against the
// stream: pieces outside the stream are cut to what it holds, and all pieces
// together read at most as many bytes as the stream has (pieces of a real
// document never overlap), so a crafted table cannot multiply the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converters/officedoc/doc_stream.h"
#include "converters/officedoc/office_doc.h"

namespace vesk::druvel {

class WordDoc : public officedoc::OfficeDoc {
 public:
  // Results of LoadDoc besides 0.
  static constexpr int kNotWordDocument = 1;
  static constexpr int kEncrypted = 2;

  struct PieceDescriptor {
    uint32_t fileOffset = 0;  // of the piece's first character in "/WordDocument"
    bool twoByte = false;     // UTF-16LE characters; else one-byte Windows-1252
    uint32_t firstCp = 0;
    uint32_t endCp = 0;       // position after the piece's last character
  };

  // The field state while characters are filtered; it runs through all
  // pieces of a document.
  enum State { kOutsideField = 0, kFieldCode = 1, kFieldResult = 2 };

  // The FIB values this reader keeps.
  struct Fib {
    uint16_t wIdent = 0;
    uint16_t nFib = 0;
    uint16_t flags = 0;  // fDot bit 0 ... fEncrypted bit 8, fWhichTblStm bit 9 ...
    uint32_t fcMin = 0;
    uint32_t fcMac = 0;
    uint32_t ccpText = 0;
    std::vector<uint32_t> fcLcb;  // the fc/lcb entries of FibRgFcLcb, as stored
    uint32_t FcLcb(size_t i) const { return i < fcLcb.size() ? fcLcb[i] : 0; }
    bool Encrypted() const { return (flags & 0x0100) != 0; }
    bool WhichTableStream() const { return (flags & 0x0200) != 0; }
  };

  WordDoc() = default;
  ~WordDoc() override;

  // 0 loaded; kNotWordDocument for a file that is not a compound file, has no
  // "/WordDocument", a FIB of an unknown version, no table stream or a bad
  // piece table; kEncrypted for an encrypted (or obfuscated) document.
  int LoadDoc(const char* path) override;
  void CloseDoc() override;
  // Appends the filtered text; 1 when no document is loaded.
  int GetDocumentText(std::wstring& text) override;
  // Copies the whole table stream when *size is at least its size (setting
  // *size to it, result 0); 1 otherwise.
  virtual int GetTableStream(unsigned char* buffer, int* size);

  const Fib& fib() const { return fib_; }
  const std::vector<PieceDescriptor>& pieces() const { return pieces_; }
  // The ten string tables, in the order SttbfAssoc, SttbfAutoCaption,
  // SttbfCaption, SttbfAtnBkmk, SttbfBkmk, SttbFnm, SttbfRMark, SttbfUssr,
  // SttbfGlsy, SttbSavedBy.
  const std::vector<std::wstring>& stringTable(size_t i) const { return stringTables_[i]; }

  // The character filter: appends the text of count characters (2 * count
  // bytes when twoByte) to text, carrying the field state in *state.
  static void ProcessPiece(const uint8_t* bytes, size_t count, State* state, std::wstring& text,
                           bool twoByte);

 private:
  int ReadFib();
  int GetPieceTable();
  void GetAllChars(std::wstring& text);
  void ReadStringTable(uint32_t fc, uint32_t lcb, std::vector<std::wstring>* list);

  Fib fib_;
  std::vector<PieceDescriptor> pieces_;
  std::vector<std::wstring> stringTables_[10];
  officedoc::DocStream wordDocument_;
  officedoc::DocStream table_;
};

}  // namespace vesk::druvel
