/*
 * Turns a CGI request into a linked list of name/value pairs and hands out the values as text,
 * integers or integer lists. The input is copied into one buffer whose separators are overwritten
 * with terminators; the pairs point into it, so names and values live only as long as their form.
 * The latest form and the last status sit in file-wide variables that the getters use without
 * locking. A form has to be built before the getters can find a value.
 */
#include "search/cgi_form.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

int32_t g_status = CGI_SUCCESS;
CgiForm* g_form = nullptr;

// Indexed by status code, so the order must follow CgiStatus.
const char* const kStatusTexts[] = {
    "The function successfully performed",
    "Out-of-memory error",
    "MIME content type error",
    "Request method error",
    "I/O error",
    "Value was cut short",
    "Value was not a legal type",
    "Value contained no data",
    "No value was submitted",
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' to blank, then %XX to its byte; a '%' without two hex digits after it
// stays as it is. The text only shrinks, so this works in place.
void DecodeValue(char* text) {
  // Blanks come first so that an encoded plus survives: a%2Bb+c becomes "a+b c". In the other
  // order the decoded plus would turn into a blank as well.
  for (char* p = text; *p; ++p)
    if (*p == '+') *p = ' ';
  char* out = text;
  for (const char* in = text; *in;) {
    // Testing in[1] and in[2] keeps the reads inside the text when a '%' stands near its end.
    if (in[0] == '%' && in[1] && in[2]) {
      int hi = HexValue(in[1]);
      int lo = HexValue(in[2]);
      if (hi >= 0 && lo >= 0) {
        *out++ = static_cast<char>(hi * 16 + lo);
        in += 3;
        continue;
      }
    }
    *out++ = *in++;
  }
  *out = '\0';
}

CgiForm* NewForm() {
  // The zeroed memory leaves the body, list and cursor null, so CgiFree can take a form at any
  // stage of building.
  CgiForm* form = static_cast<CgiForm*>(calloc(1, sizeof(CgiForm)));
  return form;
}

bool AppendPair(CgiForm* form, char* name, char* value) {
  CgiFormPair* pair = static_cast<CgiFormPair*>(malloc(sizeof(CgiFormPair)));
  if (!pair) return false;
  // Both pointers are borrowed from the form's body; the pair does not own its strings.
  pair->name = name;
  pair->value = value;
  pair->next = nullptr;
  if (form->last)
    form->last->next = pair;
  else
    form->first = pair;
  form->last = pair;
  return true;
}

// Reads a decimal CONTENT_LENGTH; false for anything but plain digits.
bool ParseContentLength(const char* text, size_t* out) {
  // An unset or empty length counts as an empty body.
  if (!text || !*text) {
    *out = 0;
    return true;
  }
  size_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<size_t>(*p - '0');
    // Checked after each digit, so value cannot overflow however long the text is. 65536 passes,
    // 65537 does not.
    if (value > kCgiMaxContentLength) return false;
  }
  *out = value;
  return true;
}

const char* EnvOrNull(const char* name) { return getenv(name); }

// Parses an optionally signed decimal after leading blanks; false when no
// digit follows. Values beyond 32 bits saturate.
bool ParseSignedInt(const char* text, int32_t* out) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p < '0' || *p > '9') return false;
  int64_t value = 0;
  // Parsing stops at the first other character, so 12abc gives 12.
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    // The cap is 2147483648, one above INT32_MAX, so that -2147483648 stays reachable; a positive
    // value is lowered to 2147483647 further down.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  *out = static_cast<int32_t>(value);
  return true;
}

bool IsBlankText(const char* text) {
  while (*text == ' ') ++text;
  return *text == '\0';
}

}  // namespace

// Returns the code it stores, so that callers can set and return a status in one statement.
int32_t CgiSetStatus(int32_t code) { return g_status = code; }
int32_t CgiLastStatus() { return g_status; }

const char* CgiStatusText() {
  if (g_status < 0 || g_status > CGI_NO_VALUE) return "";
  return kStatusTexts[g_status];
}

const char* CgiGetEnv(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

CgiForm* CgiProcessForm() { return g_form; }

int32_t CgiParsePairs(CgiForm* form) {
  char* body = form->body;
  char* eq = strchr(body, '=');
  // Text without '=' yields no pairs and still counts as success.
  if (!eq) return CgiSetStatus(CGI_SUCCESS);
  char* name = body;
  // For a=1&b=2 the '=' and '&' become terminators, which leaves the pairs (a, 1) and (b, 2).
  while (eq) {
    *eq = '\0';
    char* value = eq + 1;
    char* amp = strchr(value, '&');
    if (amp) *amp = '\0';
    if (!AppendPair(form, name, value)) return CgiSetStatus(CGI_OUT_OF_MEMORY);
    // Decoding waits until the value has been cut off at its '&', so a %26 inside it is not taken
    // for a separator. Names are stored undecoded.
    DecodeValue(value);
    if (!amp) break;
    name = amp + 1;
    eq = strchr(name, '=');
  }
  return CgiSetStatus(CGI_SUCCESS);
}

CgiForm* CgiCreateFromBody(const char* body, size_t length) {
  CgiForm* form = NewForm();
  if (!form) {
    CgiSetStatus(CGI_OUT_OF_MEMORY);
    return nullptr;
  }
  form->body = static_cast<char*>(malloc(length + 1));
  if (!form->body) {
    CgiFree(form);
    CgiSetStatus(CGI_OUT_OF_MEMORY);
    return nullptr;
  }
  if (length) memcpy(form->body, body, length);
  form->body[length] = '\0';
  form->length = length;
  // CgiFree leaves the status alone, so the code set by the parser reaches the caller.
  if (CgiParsePairs(form) != CGI_SUCCESS) {
    CgiFree(form);
    return nullptr;
  }
  // Published only once complete. An earlier form is not freed here; its holder still has to pass
  // it to CgiFree.
  g_form = form;
  return form;
}

CgiForm* CgiCreateFrom(const CgiEnvironment& env, FILE* in) {
  const char* method = env.requestMethod ? env.requestMethod : "";
  if (strcmp(method, "POST") == 0) {
    if (!env.contentType || strcmp(env.contentType, "application/x-www-form-urlencoded") != 0) {
      CgiSetStatus(CGI_CONTENT_TYPE_ERROR);
      return nullptr;
    }
    size_t length = 0;
    if (!ParseContentLength(env.contentLength, &length)) {
      CgiSetStatus(CGI_IO_ERROR);
      return nullptr;
    }
    char* body = static_cast<char*>(malloc(length + 1));
    if (!body) {
      CgiSetStatus(CGI_OUT_OF_MEMORY);
      return nullptr;
    }
    size_t got = length ? fread(body, 1, length, in) : 0;
    // A body shorter than announced is refused, not parsed in part.
    if (got != length) {
      free(body);
      CgiSetStatus(CGI_IO_ERROR);
      return nullptr;
    }
    // The form works on its own copy, so this buffer can be freed whether or not the call
    // succeeds.
    CgiForm* form = CgiCreateFromBody(body, length);
    free(body);
    return form;
  }
  if (strcmp(method, "GET") == 0) {
    const char* query = env.queryString ? env.queryString : "";
    return CgiCreateFromBody(query, strlen(query));
  }
  CgiSetStatus(CGI_METHOD_ERROR);
  return nullptr;
}

CgiForm* CgiCreate() {
  CgiEnvironment env{EnvOrNull("REQUEST_METHOD"), EnvOrNull("CONTENT_TYPE"),
                     EnvOrNull("CONTENT_LENGTH"), EnvOrNull("QUERY_STRING")};
  return CgiCreateFrom(env, stdin);
}

void CgiFree(CgiForm* form) {
  if (!form) return;
  for (CgiFormPair* pair = form->first; pair;) {
    CgiFormPair* next = pair->next;
    free(pair);
    pair = next;
  }
  free(form->body);
  // Freeing an older form leaves the current process form in use.
  if (g_form == form) g_form = nullptr;
  free(form);
}

const char* CgiGetValue(CgiForm* form, const char* name) {
  if (!form || !name) return nullptr;
  // The search starts at the first pair on every call, and a miss leaves the cursor where it was.
  for (CgiFormPair* pair = form->first; pair; pair = pair->next) {
    if (strcmp(pair->name, name) == 0) {
      form->cursor = pair;
      return pair->value;
    }
  }
  return nullptr;
}

const char* CgiGetNextValue(const char* name, CgiForm* form) {
  if (!form || !name) return nullptr;
  // Continues behind the last hit, whatever name that hit had; with no cursor, as after CgiRewind,
  // it starts at the first pair.
  CgiFormPair* pair = form->cursor ? form->cursor->next : form->first;
  for (; pair; pair = pair->next) {
    if (strcmp(pair->name, name) == 0) {
      form->cursor = pair;
      return pair->value;
    }
  }
  return nullptr;
}

int32_t CgiRewind(CgiForm* form) {
  if (!form) return 0;
  form->cursor = nullptr;
  return 1;
}

int32_t CgiGetString(const char* name, char* buffer, size_t size) {
  // With size 0 the buffer is not touched, not even for a terminator.
  if (size == 0) return CgiSetStatus(CGI_VALUE_CUT_SHORT);
  const char* value = CgiGetValue(g_form, name);
  if (!value) {
    buffer[0] = '\0';
    return CgiSetStatus(CGI_NO_VALUE);
  }
  size_t length = strlen(value);
  // `size` characters fit beside the terminator the caller's buffer holds.
  size_t copy = length > size ? size : length;
  // The buffer needs size + 1 bytes: size 3 and the value abcde store abc and a terminator, with
  // CGI_VALUE_CUT_SHORT as the status.
  memcpy(buffer, value, copy);
  buffer[copy] = '\0';
  return CgiSetStatus(length > size ? CGI_VALUE_CUT_SHORT : CGI_SUCCESS);
}

// *out receives the default before the checks, so it is set on failure too.
int32_t CgiGetInt(const char* name, int32_t* out, int32_t defaultValue) {
  const char* value = CgiGetValue(g_form, name);
  *out = defaultValue;
  if (!value) return CgiSetStatus(CGI_NO_VALUE);
  if (IsBlankText(value)) return CgiSetStatus(CGI_VALUE_NO_DATA);
  int32_t parsed = 0;
  if (!ParseSignedInt(value, &parsed)) return CgiSetStatus(CGI_VALUE_NOT_LEGAL);
  *out = parsed;
  return CgiSetStatus(CGI_SUCCESS);
}

// *count is the capacity on entry and the number of stored values on return.
int32_t CgiGetIntList(const char* name, int32_t* values, int32_t* count, int32_t maximum) {
  int32_t capacity = *count;
  *count = 0;
  const char* value = CgiGetValue(g_form, name);
  if (!value) return CgiSetStatus(CGI_NO_VALUE);
  int32_t parsed = 0;
  if (!*value || capacity <= 0) return CgiSetStatus(CGI_VALUE_NO_DATA);
  // Text that is not a number is stored as 0.
  if (!ParseSignedInt(value, &parsed)) parsed = 0;
  // The first value can end the call: with maximum 5, the values 9, 3 give CGI_VALUE_NO_DATA and a
  // count of 0, while 3, 9, 4 store 3 and 4. A maximum of 0 means no limit.
  if (maximum != 0 && parsed > maximum) return CgiSetStatus(CGI_VALUE_NO_DATA);
  values[(*count)++] = parsed;
  // Capacity is tested first, so a full array ends the loop without moving the cursor.
  while (*count < capacity && (value = CgiGetNextValue(name, g_form)) != nullptr) {
    if (!*value) continue;
    if (!ParseSignedInt(value, &parsed)) parsed = 0;
    if (maximum != 0 && parsed > maximum) continue;
    values[(*count)++] = parsed;
  }
  return CgiSetStatus(CGI_SUCCESS);
}
