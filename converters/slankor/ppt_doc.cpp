/*
 * Extracts text by walking a tree of length-prefixed records recursively. LoadDoc opens both
 * streams and gives up when ReadCurrentUser rejects the file; GetDocumentText then stores the
 * placeholder choice in a member and starts ProcessContainer, which recurses into containers and
 * appends the text atoms it meets. The collect flag is handed down by value, so a container can
 * switch it off for its contents without affecting its parent. The stream position is shared by
 * the levels, so each one moves it to its record's end before going on.
 */
#include "converters/slankor/ppt_doc.h"

#include <algorithm>
#include <vector>

#include "converters/officedoc/code_page.h"

namespace vesk::slankor {
namespace {

using officedoc::LoadU16;
using officedoc::LoadU32;

constexpr uint16_t kCurrentUserAtom = 0x0FF6;
constexpr uint32_t kHeaderToken = 0xE391C05F;
constexpr uint32_t kEncryptedHeaderToken = 0xF3D1C4DF;

// Record types.
constexpr uint16_t kSlide = 0x03EE;
constexpr uint16_t kMainMaster = 0x03F8;
constexpr uint16_t kHeadersFooters = 0x0FD9;
constexpr uint16_t kSlideListWithText = 0x0FF0;
constexpr uint16_t kOfficeArtClientTextbox = 0xF00D;
constexpr uint16_t kPlaceholderContainer = 0x0FD7;  // text only with placeholder text on
constexpr uint16_t kSkipped = 0x0428;
constexpr uint16_t kTextCharsAtom = 0x0FA0;
constexpr uint16_t kCString = 0x0FBA;
constexpr uint16_t kTextBytesAtom = 0x0FA8;
constexpr uint16_t kOfficeArtClientData = 0xF011;
constexpr uint16_t kPlaceholderAtom = 0x0BC3;
constexpr uint16_t kStopsText = 0x0420;
// Containers whose text is never collected.
constexpr uint16_t kSilentContainers[] = {0x0411, 0x07E6, 0x0FCC, 0x0FF2, 0x1005, 0x1389, 0x138A};

bool IsSilent(uint16_t type) {
  return std::find(std::begin(kSilentContainers), std::end(kSilentContainers), type) !=
         std::end(kSilentContainers);
}

}  // namespace

PPTDoc::~PPTDoc() { PPTDoc::CloseDoc(); }

int PPTDoc::LoadDoc(const char* path) {
  // The chain stops at the first failure, so the main stream is opened only after the user record
  // has passed. ReadCurrentUser tells an unknown token (1) from an encrypted file (2), but LoadDoc
  // returns 1 for both.
  if (OfficeDoc::LoadDoc(path) != 0 || !currentUserStream_.Open(storage(), "/Current User", true) ||
      ReadCurrentUser() != 0 || !document_.Open(storage(), "/PowerPoint Document", true)) {
    CloseDoc();
    return 1;
  }
  return 0;
}

void PPTDoc::CloseDoc() {
  currentUser_ = CurrentUserAtom();
  document_.Close();
  currentUserStream_.Close();
  OfficeDoc::CloseDoc();
}

bool PPTDoc::ReadRecord(officedoc::DocStream& stream, Record* r) {
  uint8_t h[8];
  if (stream.Read(h, 8) != 8) return false;
  uint16_t verInst = LoadU16(h);
  r->version = verInst & 0x0F;
  r->instance = static_cast<uint16_t>(verInst >> 4);
  r->type = LoadU16(h + 2);
  r->size = LoadU32(h + 4);
  return true;
}

int PPTDoc::ReadCurrentUser() {
  officedoc::DocStream& s = currentUserStream_;
  Record r;
  // A stream that starts with another record, or is too short for a header, is accepted with the
  // fields left at their defaults; only a wrong token refuses the file.
  if (!ReadRecord(s, &r) || r.type != kCurrentUserAtom) return 0;
  CurrentUserAtom& u = currentUser_;
  s.ReadU32(&u.size);
  s.ReadU32(&u.headerToken);
  if (u.headerToken != kHeaderToken) {
    int result = u.headerToken == kEncryptedHeaderToken ? 2 : 1;
    currentUser_ = CurrentUserAtom();
    return result;
  }
  s.ReadU32(&u.offsetToCurrentEdit);
  s.ReadU16(&u.lenUserName);
  s.ReadU16(&u.docFileVersion);
  s.ReadU8(&u.majorVersion);
  s.ReadU8(&u.minorVersion);
  s.Seek(s.Tell() + 2);
  if (u.lenUserName != 0) {
    std::vector<uint8_t> name = s.ReadAt(s.Tell(), u.lenUserName);
    u.userName = officedoc::AnsiToWide(name.data(), name.size());
  }
  s.ReadU32(&u.releaseVersion);
  if (s.Tell() < s.Size()) {
    // The length counts characters, so a name of 5 takes 5 bytes in the first copy and 10 in this
    // optional UTF-16 one.
    std::vector<uint8_t> name = s.ReadAt(s.Tell(), size_t{u.lenUserName} * 2);
    u.unicodeUserName = officedoc::Utf16ToWide(name.data(), name.size() / 2);
  }
  return 0;
}

// Looks at direct children only, without recursion. With placeholder text off, a placeholder atom
// whose position is anything but 0xFFFFFFFF refuses the text; a kStopsText child refuses it in
// either mode.
bool PPTDoc::ClientDataAllowsText(uint32_t length) {
  const uint64_t end = std::min<uint64_t>(uint64_t{document_.Tell()} + length, document_.Size());
  bool allows = true;
  Record child;
  while (document_.Tell() < end && ReadRecord(document_, &child)) {
    uint64_t childEnd = uint64_t{document_.Tell()} + child.size;
    if (child.type == kPlaceholderAtom) {
      uint32_t position = 0;
      uint8_t placementId = 0, size = 0;
      document_.ReadU32(&position);
      document_.ReadU8(&placementId);
      document_.ReadU8(&size);
      if (!placeholderText_ && position != 0xFFFFFFFFu) allows = false;
    } else if (child.type == kStopsText) {
      allows = false;
    }
    document_.Seek(static_cast<uint32_t>(std::min<uint64_t>(childEnd, document_.Size())));
  }
  return allows;
}

void PPTDoc::ProcessContainer(uint32_t length, bool collect, std::wstring& text, int depth) {
  // The sum is done in 64 bits: position 100 plus a length of 0xFFFFFFFF would wrap to 99 in 32
  // bits and end the walk at once.
  const uint64_t end = std::min<uint64_t>(uint64_t{document_.Tell()} + length, document_.Size());
  Record r;
  while (document_.Tell() < end && ReadRecord(document_, &r)) {
    const uint32_t start = document_.Tell();
    const uint64_t dataEnd = uint64_t{start} + r.size;
    const bool deeper = depth < kMaxRecordDepth;
    switch (r.type) {
      case kSlide:
        // The break is added even with collecting off or when the slide is too deep to enter.
        text += L"\r\n\r\n";
        if (deeper) ProcessContainer(r.size, collect, text, depth + 1);
        break;
      case kMainMaster:
      case kHeadersFooters:
      case kSlideListWithText:
      case kOfficeArtClientTextbox:
        if (deeper) ProcessContainer(r.size, collect, text, depth + 1);
        break;
      case kPlaceholderContainer:
        if (deeper) ProcessContainer(r.size, collect && placeholderText_, text, depth + 1);
        break;
      case kSkipped:
        break;
      case kTextCharsAtom:
      case kCString:
        if (collect) {
          std::vector<uint8_t> bytes = document_.ReadAt(start, r.size);
          text += officedoc::Utf16ToWide(bytes.data(), bytes.size() / 2);
          text += L"\r\n";
        }
        break;
      case kTextBytesAtom:
        if (collect) {
          std::vector<uint8_t> bytes = document_.ReadAt(start, r.size);
          text += officedoc::AnsiToWide(bytes.data(), bytes.size());
          text += L"\r\n";
        }
        break;
      case kOfficeArtClientData:
        // Changes only this call's copy of the flag: later siblings in the same container go
        // silent, text already appended stays, and the parent carries on as before.
        if (!ClientDataAllowsText(r.size) && collect) collect = false;
        break;
      default:
        if (IsSilent(r.type)) {
          if (deeper) ProcessContainer(r.size, false, text, depth + 1);
        } else if (r.version == 0xF && deeper) {
          ProcessContainer(r.size, collect, text, depth + 1);
        }
        break;
    }
    // Corrects for whatever the case consumed: nothing for a skipped record, or too much when a
    // child ran past its container. A size beyond the stream moves to the stream's end, which ends
    // the outer loops too.
    if (document_.Tell() != dataEnd) {
      document_.Seek(static_cast<uint32_t>(std::min<uint64_t>(dataEnd, document_.Size())));
    }
  }
}

int PPTDoc::GetDocumentText(std::wstring& text, bool placeholderText) {
  placeholderText_ = placeholderText;
  if (!document_.IsOpen()) return 0;
  ProcessContainer(document_.Size() - document_.Tell(), true, text, 0);
  return 0;
}

}  // namespace vesk::slankor
