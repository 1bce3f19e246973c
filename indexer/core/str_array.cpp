/*
 * Collects the text of JavaScript string arrays in one fixed-size memory buffer and writes it to a
 * file in blocks. BeginArray, AddItem and EndArray append to the buffer, and a piece that does not
 * fit makes Flush empty it first. Items can be buffered before Open, but a Flush with bytes
 * waiting needs an open file. Close and the destructor write nothing from the buffer, so a
 * successful Flush has to come before them or the tail of the output is lost.
 */
#include "indexer/core/str_array.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "indexer/engine/engine_state.h"
#include "indexer/platform/index_failure.h"

namespace {

constexpr char kItemSeparator[] = ",\n\t";
// Room kept free behind an item when deciding whether to flush first.
constexpr size_t kItemSlack = 5;

void AppendEscaped(std::string& out, const char* text) {
  // A single pass over the input keeps the ampersand of an inserted entity from being escaped
  // again: a<b becomes a&lt;b.
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += *p; break;
    }
  }
}

}  // namespace

StrArray::StrArray(size_t capacity) : capacity_(capacity) {
  buffer_ = static_cast<char*>(std::calloc(capacity + 1, 1));
  if (buffer_ == nullptr) throw IndexFailure{"Could not allocate memory", RUN_OUT_OF_MEMORY};
}

StrArray::~StrArray() {
  if (file_ != nullptr) std::fclose(file_);
  std::free(buffer_);
}

bool StrArray::Open(const char* path) {
  if (path == nullptr || std::strlen(path) > kMaxPath) return false;
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path, "wb+");
  if (file_ == nullptr) return false;
  std::strcpy(path_, path);
  return true;
}

bool StrArray::Put(const char* bytes, size_t length) {
  if (length > capacity_) return false;
  if (used_ + length > capacity_) {
    if (!Flush()) return false;
  }
  std::memcpy(buffer_ + used_, bytes, length);
  used_ += length;
  buffer_[used_] = '\0';
  return true;
}

bool StrArray::BeginArray(const char* name) {
  std::string head = std::string(name != nullptr ? name : "") + " = [";
  if (!Put(head.data(), head.size())) return false;
  arrayMode_ = true;
  return true;
}

bool StrArray::EndArray() { return Put("];\n", 3); }

bool StrArray::AddItem(const char* text, bool raw) {
  if (text == nullptr) return false;
  size_t textLen = std::strlen(text);
  // Escaping never shortens a text, so one longer than the buffer is refused before any string is
  // built.
  if (textLen > capacity_) return false;
  if (textLen == 0) return AddEmptyItem();
  std::string item;
  if (itemCount_ > 0) item = kItemSeparator;
  if (raw) {
    item.append(text, textLen);
  } else {
    item.reserve(item.size() + textLen + 2);
    item += '"';
    AppendEscaped(item, text);
    item += '"';
  }
  // The whole escaped item with its separator and the slack must fit an
  // empty buffer, else it can never be written.
  if (item.size() + kItemSlack > capacity_) return false;
  // With capacity 100 and 80 bytes used, an item of 15 bytes gives 80 + 15 + 5 = 100 and flushes
  // first; one of 14 bytes is appended directly.
  if (used_ + item.size() + kItemSlack >= capacity_) {
    if (!Flush()) return false;
  }
  std::memcpy(buffer_ + used_, item.data(), item.size());
  used_ += item.size();
  buffer_[used_] = '\0';
  ++itemCount_;
  return true;
}

bool StrArray::AddEmptyItem() {
  const char* item = itemCount_ > 0 ? ",\n\t\"\"" : "\"\"";
  size_t length = std::strlen(item);
  if (length + kItemSlack > capacity_) return false;
  if (used_ + length + kItemSlack >= capacity_) {
    if (!Flush()) return false;
  }
  std::memcpy(buffer_ + used_, item, length);
  used_ += length;
  buffer_[used_] = '\0';
  ++itemCount_;
  return true;
}

bool StrArray::Flush() {
  if (used_ == 0) return true;
  if (file_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(DataWriteMutex);
  size_t written = std::fwrite(buffer_, 1, used_, file_);
  if (written != used_ || std::fflush(file_) != 0) {
    // Keep what was not written, so a retry writes the rest once.
    if (written > 0 && written < used_) {
      // If 60 of 100 bytes were written, the last 40 move to the front and used_ becomes 40.
      std::memmove(buffer_, buffer_ + written, used_ - written);
      used_ -= written;
      buffer_[used_] = '\0';
    }
    return false;
  }
  used_ = 0;
  buffer_[0] = '\0';
  return true;
}

bool StrArray::Close() {
  if (file_ == nullptr) return false;
  int result = std::fclose(file_);
  // fclose ends the stream even when it reports an error, so the pointer is cleared either way and
  // the destructor cannot close it twice.
  file_ = nullptr;
  return result == 0;
}
