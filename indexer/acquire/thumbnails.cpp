/*
 * Works out where a page's thumbnail lies, as a URL and as a local path, and can check that it
 * exists. ResolveThumbnail builds the URL first; with ScanCheckThumbs on, it then asks the
 * installed URL check in mode 1, or otherwise looks for the file MakeThumbnailPath names. Both
 * builders share the naming rule, and take an empty folder setting as the page's own folder and a
 * leading slash as the root.
 */
#include "indexer/acquire/thumbnails.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "indexer/core/index_setup.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/url_path.h"
#include "indexer/platform/win32_file_api.h"

namespace {

ThumbnailUrlCheck g_UrlCheck = nullptr;

// prefix, the page's file name cut before its extension, postfix and the
// extension (".jpg" when none is configured).
std::string ThumbnailName(const char* page, const char* prefix, const char* postfix,
                          const char* extension) {
  // For docs/guide.pdf with prefix t_, postfix _s and no extension set, the result is
  // t_guide_s.jpg. A configured extension is appended as given, so it must bring its own dot.
  std::string base = PathFindFileNameA(page);
  const char* dot = PathFindExtensionA(base.c_str());
  base.resize(static_cast<size_t>(dot - base.c_str()));
  std::string name = prefix != nullptr ? prefix : "";
  name += base;
  if (postfix != nullptr) name += postfix;
  name += (extension != nullptr && extension[0] != '\0') ? extension : ".jpg";
  return name;
}

std::string WithSlash(std::string text) {
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

void CopyOut(const std::string& text, char* out, size_t size) {
  std::snprintf(out, size, "%s", text.c_str());
}

}  // namespace

void SetThumbnailUrlCheck(ThumbnailUrlCheck check) { g_UrlCheck = check; }

// out must hold kMaxUrl characters. It stays empty on failure, which is how ResolveThumbnail
// recognises one.
void MakeThumbnailUrl(const char* page, char* out, const char* folderSetting, const char* prefix,
                      const char* postfix, const char* extension) {
  out[0] = '\0';
  std::string folder = (folderSetting != nullptr && folderSetting[0] != '\0') ? folderSetting : "./";
  const bool absolute = folder[0] == '/';
  const bool pageIsUrl = PathIsURLA(page);
  // The page's folder as a URL.
  char pageFolder[kMaxUrl];
  pageFolder[0] = '\0';
  if (pageIsUrl) {
    if (!GetFolderPart(page, pageFolder, false)) pageFolder[0] = '\0';
  } else {
    char url[kMaxUrl];
    url[0] = '\0';
    if (MakeUrlFromPath(url, page, g_IndexSetup.currentBaseUrl, g_Config.StartDir,
                        g_Config.EscapeURLsUTF8 != 0)) {
      // Cutting at the file name leaves the folder with its trailing slash.
      const char* own = PathFindFileNameA(url);
      url[own - url] = '\0';
    }
    std::snprintf(pageFolder, sizeof pageFolder, "%s", url);
  }
  const std::string name = ThumbnailName(page, prefix, postfix, extension);
  // The slash matters when combining: without it, the last folder segment would be taken for a
  // file name and replaced by the thumbnail's name.
  folder = WithSlash(folder);

  char result[kMaxUrl];
  uint32_t length = kMaxUrlChars;
  std::string joined;
  if (PathIsURLA(folder.c_str())) {
    if (UrlCombineA(folder.c_str(), name.c_str(), result, &length, 0) != 0) return;
    joined = result;
  } else if (absolute) {
    // From the site's root: the host part of the page's folder, when it has one.
    joined = folder + name;
    // If the page's folder is no full URL, the root-relative form such as /thumbs/a.jpg stands.
    if (PathIsURLA(pageFolder) &&
        UrlCombineA(pageFolder, joined.c_str(), result, &length, 0) == 0) {
      joined = result;
    }
  } else if (PathIsURLA(pageFolder)) {
    if (UrlCombineA(pageFolder, (folder + name).c_str(), result, &length, 0) != 0) return;
    joined = result;
  } else {
    joined = WithSlash(pageFolder) + folder + name;
  }
  // UrlCombineA may have overwritten length with its result's size, so the full room is restored
  // before the next call.
  length = kMaxUrlChars;
  if (UrlCanonicalizeA(joined.c_str(), result, &length, 0) == 0) joined = result;
  // An overlong URL is given up and not cut, since a shortened one would point elsewhere.
  if (joined.size() > kMaxUrlChars) return;
  CopyOut(joined, out, kMaxUrl);
}

bool MakeThumbnailPath(const char* page, char* out, const char* folderSetting, const char* prefix,
                       const char* postfix, const char* extension) {
  out[0] = '\0';
  // A thumbnail folder given as a URL has no local counterpart.
  if (folderSetting != nullptr && PathIsURLA(folderSetting)) return false;
  std::string folder = (folderSetting != nullptr && folderSetting[0] != '\0') ? folderSetting : "./";
  folder = WithSlash(folder);
  const std::string name = ThumbnailName(page, prefix, postfix, extension);
  // Keeps the part of page before its file name; a bare file name leaves this empty, and "." is
  // used below.
  std::string pageFolder(page, static_cast<size_t>(PathFindFileNameA(page) - page));
  char combined[kMaxPath];
  const char* result = nullptr;
  if (folder[0] == '/') {
    // An absolute folder counts from the start folder.
    std::string path = std::string(g_Config.StartDir) + folder + name;
    if (path.size() >= kMaxPath) return false;
    result = PathCombineA(combined, ".", path.c_str());
  } else {
    result = PathCombineA(combined, pageFolder.empty() ? "." : pageFolder.c_str(),
                          (folder + name).c_str());
  }
  if (result == nullptr) return false;
  std::snprintf(out, kMaxPath, "%s", combined);
  return true;
}

// out is written only when the result is true. It receives the URL in either mode; the local path
// serves just the existence test.
bool ResolveThumbnail(const ScanExtensionEntry& row, const char* page, char* out, size_t size) {
  char url[kMaxUrl];
  MakeThumbnailUrl(page, url, row.ThumbsPath, row.ThumbsPrefix, row.ThumbsPostfix, row.ThumbsExt);
  if (url[0] == '\0') return false;
  if (g_Config.ScanCheckThumbs) {
    // Starting from true means a thumbnail passes when no URL check is installed or no local path
    // can be formed; only a check that ran can reject it.
    bool exists = true;
    if (g_Config.CurrentMode == 1) {
      if (g_UrlCheck != nullptr) exists = g_UrlCheck(url);
    } else {
      char path[kMaxPath];
      if (MakeThumbnailPath(page, path, row.ThumbsPath, row.ThumbsPrefix, row.ThumbsPostfix,
                            row.ThumbsExt)) {
        exists = Win32FileApi::PathFileExists(path);
      }
    }
    if (!exists) {
      LogPrintf(LOG_SKIPPED, "Thumbnail not found: %s", url);
      return false;
    }
  }
  std::snprintf(out, size, "%s", url);
  return true;
}
