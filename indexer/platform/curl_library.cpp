#include "indexer/platform/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

constexpr const char kCurlSoname[] = "libcurl.so.4";

CURLcode FailedGlobalInit(long) { return CURLE_FAILED_INIT; }
CURL* FailedEasyInit() { return nullptr; }
CURLcode FailedEasySetopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode FailedEasyGetinfo(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
CURLcode FailedEasyPerform(CURL*) { return CURLE_FAILED_INIT; }
void IgnoredEasyCleanup(CURL*) {}
// Ignores the code, so a message built from any failed call names the real cause.
const char* FailedEasyStrerror(CURLcode) { return "libcurl could not be loaded"; }
CURLSH* FailedShareInit() { return nullptr; }
CURLSHcode FailedShareSetopt(CURLSH*, CURLSHoption, ...) { return CURLSHE_NOT_BUILT_IN; }
CURLSHcode IgnoredShareCleanup(CURLSH*) { return CURLSHE_OK; }
void IgnoredSlistFreeAll(curl_slist*) {}

// The entries are matched to the members of CurlLibrary by position, so both must keep the same
// order.
const CurlLibrary kFailed = {FailedGlobalInit,  FailedEasyInit,     FailedEasySetopt,
                             FailedEasyGetinfo, FailedEasyPerform,  IgnoredEasyCleanup,
                             FailedEasyStrerror, FailedShareInit,   FailedShareSetopt,
                             IgnoredShareCleanup, IgnoredSlistFreeAll};

CurlLibrary g_Loaded = kFailed;
std::string g_LoadError;

// Function is deduced from the member that out points to, so the symbol gets exactly that member's
// type. On failure out is left alone.
template <typename Function>
bool Resolve(void* library, const char* name, Function* out) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  *out = reinterpret_cast<Function>(symbol);
  return true;
}

void Load() {
  // Kept loaded for the rest of the process: handles may live until exit.
  void* library = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    g_LoadError = reason != nullptr ? reason : kCurlSoname;
    return;
  }
  // Filled as a local copy, so a library that lacks one function never leaves a mixture of real
  // and failing entries in g_Loaded.
  CurlLibrary loaded = kFailed;
  bool ok = Resolve(library, "curl_global_init", &loaded.global_init) &&
            Resolve(library, "curl_easy_init", &loaded.easy_init) &&
            Resolve(library, "curl_easy_setopt", &loaded.easy_setopt) &&
            Resolve(library, "curl_easy_getinfo", &loaded.easy_getinfo) &&
            Resolve(library, "curl_easy_perform", &loaded.easy_perform) &&
            Resolve(library, "curl_easy_cleanup", &loaded.easy_cleanup) &&
            Resolve(library, "curl_easy_strerror", &loaded.easy_strerror) &&
            Resolve(library, "curl_share_init", &loaded.share_init) &&
            Resolve(library, "curl_share_setopt", &loaded.share_setopt) &&
            Resolve(library, "curl_share_cleanup", &loaded.share_cleanup) &&
            Resolve(library, "curl_slist_free_all", &loaded.slist_free_all);
  if (!ok) {
    g_LoadError = std::string(kCurlSoname) + " lacks a function the engine calls";
    return;
  }
  g_Loaded = loaded;
}

}  // namespace

const CurlLibrary& Curl() {
  static std::once_flag once;
  // Threads that arrive during the load wait for it. Load returns normally on failure too, so a
  // failed load is not tried again.
  std::call_once(once, Load);
  return g_Loaded;
}

const char* CurlLoadError() { return g_LoadError.c_str(); }
