/*
 * Opens a compound file and decodes its two property-set streams into the summary records. LoadDoc
 * reads each stream whole; the parsers check the header with FirstSet, and ForEachProperty hands
 * each usable value, with the bytes left up to the set's end, to a switch on its id. The value
 * helpers test that length before they load, and texts go through ReadVTLPSTR with the code page
 * found so far. The parsers work on a copy of the record and store it only when the header has
 * passed.
 */
#include "converters/officedoc/office_doc.h"

#include "converters/officedoc/code_page.h"
#include "converters/officedoc/doc_stream.h"

namespace vesk::officedoc {
namespace {

constexpr uint32_t kVtI4 = 3;
constexpr uint32_t kVtBool = 11;
constexpr uint32_t kVtLpstr = 30;
constexpr uint32_t kVtFiletime = 64;

// The first property set of a property-set stream, after the header checks.
bool FirstSet(const uint8_t* d, size_t n, const uint8_t** set, size_t* setSize) {
  if (n < 48 || LoadU16(d) != 0xFFFE || LoadU16(d + 2) != 0) return false;
  uint32_t sets = LoadU32(d + 24);
  if (sets != 1 && sets != 2) return false;
  uint32_t offset = LoadU32(d + 44);
  if ((offset != 48 && offset != 68) || n < offset + 8u) return false;
  uint32_t size = LoadU32(d + offset);
  // The lower bound covers the size and count words and keeps setSize - 4 in ForEachProperty from
  // wrapping; the upper bound keeps the set inside the stream.
  if (size < 8 || size > n - offset) return false;
  *set = d + offset;
  *setSize = size;
  return true;
}

// One property value inside its set: the type word and the bytes after it
// up to the set's end.
struct Value {
  uint32_t type = 0;
  const uint8_t* p = nullptr;
  size_t left = 0;
  bool Has(size_t n) const { return left >= n; }
};

uint32_t IntOf(const Value& v) {
  if (v.type == kVtI4 && v.Has(4)) return LoadU32(v.p);
  if (v.type == kVtBool && v.Has(2)) return LoadU16(v.p) != 0 ? 1 : 0;
  return 0;
}

uint64_t FileTimeOf(const Value& v) {
  if (v.type != kVtFiletime || !v.Has(8)) return 0;
  return uint64_t{LoadU32(v.p)} | (uint64_t{LoadU32(v.p + 4)} << 32);
}

std::wstring TextOf(const Value& v, uint16_t codePage) {
  if (v.type != kVtLpstr || !v.Has(4)) return std::wstring();
  uint32_t count = LoadU32(v.p);
  if (count > v.left - 4) return std::wstring();
  return OfficeDoc::ReadVTLPSTR(v.p + 4, count, codePage);
}

// Calls f(id, value) for each property of the first set, in list order.
template <typename F>
int ForEachProperty(const uint8_t* data, size_t size, F f) {
  const uint8_t* set;
  size_t setSize;
  if (!FirstSet(data, size, &set, &setSize)) return 1;
  uint32_t count = LoadU32(set + 4);
  // The declared count is not enough to go on: each 8-byte entry must also lie whole inside the
  // set. With setSize 24, entries 0 and 1 end at 16 and 24, and the loop stops there even if count
  // is 1000.
  for (uint64_t i = 0; i < count && 8 + 8 * (i + 1) <= setSize; ++i) {
    const uint8_t* entry = set + 8 + 8 * i;
    uint32_t id = LoadU32(entry);
    uint32_t offset = LoadU32(entry + 4);
    // The type word needs 4 bytes, so setSize - 4 is the last offset allowed, and a value there
    // has 0 bytes left. A bad entry is skipped and the rest are still read.
    if (offset < 8 || offset > setSize - 4) continue;
    Value v;
    v.type = LoadU32(set + offset);
    v.p = set + offset + 4;
    v.left = setSize - offset - 4;
    f(id, v);
  }
  return 0;
}

// Reads a property stream of the storage whole, when it is there.
std::vector<uint8_t> ReadPropertyStream(const cfb::Storage* storage, const char* path) {
  DocStream stream;
  // ReadAt makes the only copy; an in-memory stream would hold the bytes twice.
  if (!stream.Open(storage, path, false)) return {};
  return stream.ReadAt(0, stream.Size());
}

}  // namespace

// Derived parts are already destroyed here, so only the base version can run; a derived class has
// to release its own data in its own destructor.
OfficeDoc::~OfficeDoc() { OfficeDoc::CloseDoc(); }

int OfficeDoc::LoadDoc(const char* path) {
  if (memoryFile_) {
    // The bytes are moved out and the holder dropped, so a later LoadDoc goes back to reading
    // path.
    storage_ = std::make_unique<cfb::Storage>(std::move(*memoryFile_));
    memoryFile_.reset();
  } else {
    storage_ = std::make_unique<cfb::Storage>(path ? path : "");
  }
  if (!storage_->Open()) {
    // The call is virtual, so a derived CloseDoc runs here too and must cope with a load that
    // stopped this early.
    CloseDoc();
    return 1;
  }
  std::vector<uint8_t> bytes = ReadPropertyStream(storage_.get(), kSummaryInformationPath);
  ReadSummaryInfo(bytes.data(), bytes.size(), &summary_);
  bytes = ReadPropertyStream(storage_.get(), kDocumentSummaryInformationPath);
  ReadDocumentSummaryInfo(bytes.data(), bytes.size(), &docSummary_);
  return 0;
}

int OfficeDoc::LoadDocFromMemory(std::vector<uint8_t> bytes) {
  memoryFile_ = std::make_unique<std::vector<uint8_t>>(std::move(bytes));
  int result = LoadDoc(nullptr);
  memoryFile_.reset();
  return result;
}

// A cfb::Stream keeps a plain pointer to the storage destroyed here, so a derived reader must drop
// its streams before it calls this.
void OfficeDoc::CloseDoc() {
  if (storage_) storage_->Close();
  storage_.reset();
  summary_ = SummaryInfo();
  docSummary_ = DocumentSummaryInfo();
}

int OfficeDoc::GetDocumentText(std::wstring&) { return 0; }

int OfficeDoc::GetSummaryInfo(SummaryInfo& out) const {
  out = summary_;
  return 0;
}

int OfficeDoc::GetDocSummaryInfo(DocumentSummaryInfo& out) const {
  out = docSummary_;
  return 0;
}

std::wstring OfficeDoc::ReadVTLPSTR(const uint8_t* bytes, size_t count, uint32_t codePage) {
  if (codePage == 0) return std::wstring();  // no code page known yet
  std::wstring text = MultiByteToWide(bytes, count, codePage);
  if (text.size() > kMaxPropertyTextLength) text.resize(kMaxPropertyTextLength);
  return text;
}

int OfficeDoc::ReadSummaryInfo(const uint8_t* data, size_t size, SummaryInfo* out) {
  if (data == nullptr) return 1;
  SummaryInfo s = *out;
  int result = ForEachProperty(data, size, [&s](uint32_t id, const Value& v) {
    switch (id) {
      // The texts that follow in the list are decoded with this code page, so the order of the
      // list matters: in a fresh record, a text listed before property 1 meets code page 0 and
      // comes out empty.
      case 1: s.codePage = v.Has(2) ? LoadU16(v.p) : 0; break;
      case 2: s.title = TextOf(v, s.codePage); break;
      case 3: s.subject = TextOf(v, s.codePage); break;
      case 4: s.author = TextOf(v, s.codePage); break;
      case 5: s.keywords = TextOf(v, s.codePage); break;
      case 6: s.comments = TextOf(v, s.codePage); break;
      case 7: s.templateName = TextOf(v, s.codePage); break;
      case 8: s.lastAuthor = TextOf(v, s.codePage); break;
      case 9: s.revisionNumber = TextOf(v, s.codePage); break;
      case 10: s.totalEditingTime = FileTimeOf(v); break;
      case 11: s.lastPrinted = FileTimeOf(v); break;
      case 12: s.created = FileTimeOf(v); break;
      case 13: s.lastSaved = FileTimeOf(v); break;
      case 14: s.pageCount = IntOf(v); break;
      case 15: s.wordCount = IntOf(v); break;
      case 16: s.charCount = IntOf(v); break;
      case 17: s.thumbnail = v.Has(4) ? LoadU32(v.p) : 0; break;
      case 18: s.applicationName = TextOf(v, s.codePage); break;
      case 19: s.security = IntOf(v); break;
      default: break;
    }
  });
  if (result == 0) *out = std::move(s);
  return result;
}

namespace {

// A (byte count, text) string at *p inside [*p, end); advances *p.
bool TakeString(const uint8_t** p, const uint8_t* end, uint16_t codePage, std::wstring* text) {
  if (end - *p < 4) return false;
  uint32_t count = LoadU32(*p);
  // With 10 bytes left, count may be at most 6, since its own word takes 4. A larger count ends
  // the caller's list and leaves *p where it was.
  if (count > static_cast<size_t>(end - *p) - 4) return false;
  *text = OfficeDoc::ReadVTLPSTR(*p + 4, count, codePage);
  *p += 4 + count;
  return true;
}

void ReadHeadingPairs(const Value& v, uint16_t codePage, DocumentSummaryInfo* d) {
  d->headingPairs.clear();
  if (!v.Has(4)) return;
  const uint8_t* p = v.p + 4;
  const uint8_t* end = v.p + v.left;
  // Two vector elements, a heading and its part count, make one pair: an element count of 4 gives
  // 2 pairs, and an odd last element is dropped.
  uint16_t pairs = static_cast<uint16_t>(LoadU16(v.p) / 2);
  for (uint16_t i = 0; i < pairs; ++i) {
    DocumentSummaryInfo::HeadingPair pair;
    if (end - p < 4) return;
    p += 4;  // the string's variant type
    // After the string come 8 bytes, a type word and the part count. A pair cut short is dropped
    // while the earlier ones stay.
    if (!TakeString(&p, end, codePage, &pair.heading) || end - p < 8) return;
    pair.partCount = LoadU16(p + 4);
    p += 8;
    d->headingPairs.push_back(std::move(pair));
  }
}

void ReadPartTitles(const Value& v, uint16_t codePage, DocumentSummaryInfo* d) {
  d->partTitles.clear();
  if (!v.Has(4)) return;
  const uint8_t* p = v.p + 4;
  const uint8_t* end = v.p + v.left;
  uint16_t count = LoadU16(v.p);
  for (uint16_t i = 0; i < count; ++i) {
    std::wstring title;
    if (!TakeString(&p, end, codePage, &title)) return;
    d->partTitles.push_back(std::move(title));
  }
}

}  // namespace

int OfficeDoc::ReadDocumentSummaryInfo(const uint8_t* data, size_t size, DocumentSummaryInfo* out) {
  if (data == nullptr) return 1;
  DocumentSummaryInfo d = *out;
  int result = ForEachProperty(data, size, [&d](uint32_t id, const Value& v) {
    switch (id) {
      case 1: d.codePage = v.Has(2) ? LoadU16(v.p) : 0; break;
      case 2: d.category = TextOf(v, d.codePage); break;
      case 3: d.presentationFormat = TextOf(v, d.codePage); break;
      case 4: d.byteCount = IntOf(v); break;
      case 5: d.lineCount = IntOf(v); break;
      case 6: d.paragraphCount = IntOf(v); break;
      case 7: d.slideCount = IntOf(v); break;
      case 8: d.noteCount = IntOf(v); break;
      case 9: d.hiddenSlideCount = IntOf(v); break;
      case 10: d.multimediaClipCount = IntOf(v); break;
      // Any non-zero value becomes 1 before narrowing; a plain cast would turn 256 into 0.
      case 11: d.scale = static_cast<uint8_t>(IntOf(v) != 0); break;
      case 12: ReadHeadingPairs(v, d.codePage, &d); break;
      case 13: ReadPartTitles(v, d.codePage, &d); break;
      case 14: d.manager = TextOf(v, d.codePage); break;
      case 15: d.company = TextOf(v, d.codePage); break;
      case 16: d.linksDirty = static_cast<uint8_t>(IntOf(v) != 0); break;
      case 17: d.property17IsBool = v.type == kVtBool ? 1 : 0; break;
      case 19: d.sharedDocument = static_cast<uint8_t>(IntOf(v) != 0); break;
      case 22: d.hyperlinksChanged = static_cast<uint8_t>(IntOf(v) != 0); break;
      case 23: d.version = IntOf(v); break;
      case 26: d.contentType = TextOf(v, d.codePage); break;
      case 27: d.contentStatus = TextOf(v, d.codePage); break;
      case 28: d.language = TextOf(v, d.codePage); break;
      case 29: d.documentVersion = TextOf(v, d.codePage); break;
      default: break;
    }
  });
  if (result == 0) *out = std::move(d);
  return result;
}

}  // namespace vesk::officedoc
