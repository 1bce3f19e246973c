// libcurl, loaded when a run first needs HTTP: an offline run never maps it
// and the many libraries it pulls in (TLS, Kerberos, LDAP, ...), which cost
// more to load and relocate at every start than the rest of the engine.
//
// Curl() loads libcurl.so.4 once (safe from any thread) and returns its
// functions. When it cannot be loaded every function fails the way libcurl
// reports failures (null handles, CURLE_FAILED_INIT) and CurlLoadError()
// says why, so callers keep their usual error paths.
#pragma once

#include <curl/curl.h>

struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  CURLcode (*easy_perform)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
  CURLSHcode (*share_cleanup)(CURLSH* share);
  void (*slist_free_all)(curl_slist* list);
};

const CurlLibrary& Curl();
// Empty when libcurl was loaded (or not tried yet), else the loader's reason.
const char* CurlLoadError();
