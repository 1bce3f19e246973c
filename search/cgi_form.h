// CGI/1.1 form input: the request body (QUERY_STRING or the POST body) split
// in place into name/value pairs, with the nine fixed status codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum CgiStatus : int32_t {
  CGI_SUCCESS = 0,
  CGI_OUT_OF_MEMORY = 1,
  CGI_CONTENT_TYPE_ERROR = 2,
  CGI_METHOD_ERROR = 3,
  CGI_IO_ERROR = 4,
  CGI_VALUE_CUT_SHORT = 5,
  CGI_VALUE_NOT_LEGAL = 6,
  CGI_VALUE_NO_DATA = 7,
  CGI_NO_VALUE = 8,
};

// Largest POST body accepted; a longer CONTENT_LENGTH is refused with
// CGI_IO_ERROR before anything is allocated or read.
constexpr size_t kCgiMaxContentLength = 64 * 1024;

struct CgiFormPair {
  char* name;
  char* value;
  CgiFormPair* next;
};

struct CgiForm {
  char* body;  // owned, NUL-terminated, split in place
  size_t length;
  CgiFormPair* first;
  CgiFormPair* last;
  CgiFormPair* cursor;  // pair last returned by a lookup
};

// The request as the web server hands it over. Null members count as unset.
struct CgiEnvironment {
  const char* requestMethod;
  const char* contentType;
  const char* contentLength;
  const char* queryString;
};

// Builds the process form from the environment and standard input; null on
// failure with the status set. The form becomes the one the getters use.
CgiForm* CgiCreate();
// The same from an explicit environment and body stream (tests, fuzzing).
CgiForm* CgiCreateFrom(const CgiEnvironment& env, FILE* in);
// Builds a form over a copy of `body` (length bytes); null when out of memory.
CgiForm* CgiCreateFromBody(const char* body, size_t length);
void CgiFree(CgiForm* form);

// Splits form->body into pairs in place; returns the status.
int32_t CgiParsePairs(CgiForm* form);

const char* CgiGetValue(CgiForm* form, const char* name);
const char* CgiGetNextValue(const char* name, CgiForm* form);
int32_t CgiRewind(CgiForm* form);

// Getters over the process form (the last one CgiCreate* built).
int32_t CgiGetString(const char* name, char* buffer, size_t size);
int32_t CgiGetInt(const char* name, int32_t* out, int32_t defaultValue);
int32_t CgiGetIntList(const char* name, int32_t* values, int32_t* count, int32_t maximum);

int32_t CgiSetStatus(int32_t code);
int32_t CgiLastStatus();
const char* CgiStatusText();
const char* CgiGetEnv(const char* name);
CgiForm* CgiProcessForm();
