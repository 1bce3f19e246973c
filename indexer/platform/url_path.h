// URLs and paths with the Windows shell contracts, written directly on 8-bit
// (or UTF-8) text. No function here depends on or changes the process locale.
//
// Length arguments are in/out: on entry the size of out in bytes (with the
// terminator); on success the length written (without it); on E_POINTER the
// size needed (with it), and out is left unchanged. out may be the input
// buffer itself (in-place canonicalisation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "indexer/platform/limits.h"

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

// Flags.
constexpr uint32_t URL_ESCAPE_PERCENT = 0x00001000;
constexpr uint32_t URL_ESCAPE_SEGMENT_ONLY = 0x00002000;
constexpr uint32_t URL_FILE_USE_PATHURL = 0x00010000;
constexpr uint32_t URL_ESCAPE_AS_UTF8 = 0x00040000;
// Ours: with URL_ESCAPE_AS_UTF8, a byte that begins no UTF-8 sequence is
// escaped as it is (a file-system name's own byte), not as Latin-1.
constexpr uint32_t URL_ESCAPE_BYTES_AS_THEY_ARE = 0x00000080;
constexpr uint32_t URL_UNESCAPE_INPLACE = 0x00100000;
constexpr uint32_t URL_DONT_UNESCAPE_EXTRA_INFO = 0x02000000;
constexpr uint32_t URL_DONT_ESCAPE_EXTRA_INFO = 0x02000000;
constexpr uint32_t URL_ESCAPE_SPACES_ONLY = 0x04000000;
constexpr uint32_t URL_DONT_SIMPLIFY = 0x08000000;
constexpr uint32_t URL_UNESCAPE = 0x10000000;
constexpr uint32_t URL_ESCAPE_UNSAFE = 0x20000000;
constexpr uint32_t URL_PLUGGABLE_PROTOCOL = 0x40000000;

// Scheme numbers.
enum UrlScheme : uint32_t {
  URL_SCHEME_UNKNOWN = 0, URL_SCHEME_FTP = 1, URL_SCHEME_HTTP = 2, URL_SCHEME_GOPHER = 3,
  URL_SCHEME_MAILTO = 4, URL_SCHEME_NEWS = 5, URL_SCHEME_NNTP = 6, URL_SCHEME_TELNET = 7,
  URL_SCHEME_WAIS = 8, URL_SCHEME_FILE = 9, URL_SCHEME_MK = 10, URL_SCHEME_HTTPS = 11,
  URL_SCHEME_SHELL = 12, URL_SCHEME_SNEWS = 13, URL_SCHEME_LOCAL = 14,
  URL_SCHEME_JAVASCRIPT = 15, URL_SCHEME_VBSCRIPT = 16, URL_SCHEME_ABOUT = 17,
  URL_SCHEME_RES = 18,
};

// UrlIsA kinds.
enum UrlIsKind : int32_t {
  URLIS_URL = 0, URLIS_OPAQUE = 1, URLIS_NOHISTORY = 2, URLIS_FILEURL = 3,
  URLIS_APPLIABLE = 4, URLIS_DIRECTORY = 5, URLIS_HASQUERY = 6,
};

// Result of ParseURLA. cbSize must be sizeof(PARSEDURL) on entry.
struct PARSEDURL {
  uint32_t cbSize;
  const char* pszProtocol;  // scheme start (null when there is none)
  uint32_t cchProtocol;     // scheme length
  const char* pszSuffix;    // text behind the ':'
  uint32_t cchSuffix;
  uint32_t nScheme;         // UrlScheme
};

// The scheme is the leading run of letters, digits and '-' ended
// by ':' and at least two characters long. E_INVALIDARG when cbSize is
// wrong or no scheme exists (pszProtocol then null).
HRESULT ParseURLA(const char* url, PARSEDURL* parsed);
// True when ParseURLA succeeds (a drive letter "C:" is no URL).
bool PathIsURLA(const char* text);
// URLIS_URL, URLIS_OPAQUE (mailto, shell, javascript, vbscript, about),
// URLIS_FILEURL (begins with "file:"), URLIS_DIRECTORY (ends in '/' or '\');
// other kinds give false.
bool UrlIsA(const char* url, int32_t kind);

// "%" and two hexadecimal digits become that byte. URL_UNESCAPE_INPLACE:
// url is rewritten and out/length are not used. URL_DONT_UNESCAPE_EXTRA_INFO:
// nothing behind the first '#' or '?' is unescaped. An escape of the byte 0
// is kept as it is (a NUL would cut the text).
HRESULT UrlUnescapeA(char* url, char* out, uint32_t* length, uint32_t flags);

// Escapes unsafe characters. Accepted flags: URL_ESCAPE_PERCENT,
// URL_ESCAPE_SEGMENT_ONLY, URL_DONT_ESCAPE_EXTRA_INFO, URL_ESCAPE_SPACES_ONLY,
// URL_ESCAPE_AS_UTF8; any other bit gives E_INVALIDARG and writes nothing.
// Letters and digits are never escaped. Without URL_ESCAPE_AS_UTF8 each
// non-ASCII byte is escaped as itself; with it, a valid UTF-8 sequence is
// escaped byte by byte and any other non-ASCII byte is taken as a Latin-1
// character and escaped as its UTF-8 form.
HRESULT UrlEscapeA(const char* url, char* out, uint32_t* length, uint32_t flags);

// Canonicalises: tabs, CR and LF removed, trailing blanks and control
// characters cut, a drive path made a "file:///" URL, scheme and host
// lower-cased (not user information or escape digits), '/' after a bare
// host, "." and ".." path segments resolved (unless URL_DONT_SIMPLIFY), '\'
// made '/' before the query in http, https, file and res URLs; URL_UNESCAPE
// unescapes first, URL_ESCAPE_UNSAFE escapes by the UrlEscapeA rules
// afterwards (with URL_ESCAPE_AS_UTF8 when given). Query and fragment are
// kept as they are; in a file URL '#' is part of the path. The result for
// an http(s) URL is a fixed point: canonicalising it again changes nothing.
HRESULT UrlCanonicalizeA(const char* url, char* out, uint32_t* length, uint32_t flags);

// Resolves relative against base and canonicalises the result with flags.
// Either input longer than 2,083 characters gives E_INVALIDARG.
HRESULT UrlCombineA(const char* base, const char* relative, char* out, uint32_t* length,
                    uint32_t flags);

// Local path of a "file:" URL: unescaped, "file://" and a "localhost" host
// removed, a drive "C|" written "C:". Separators stay '/' (this system's
// paths). E_INVALIDARG when the URL does not begin with "file:".
HRESULT PathCreateFromUrlA(const char* url, char* path, uint32_t* length, uint32_t reserved);

// PathFindFileNameA, PathFindExtensionA, PathCombineA and MakeUrlFromPath
// take '/' as the only separator of a path: a '\' is a character of a file
// name, as a folder listing gives it.
//
// The part behind the last '/' or ':' that is followed by a character other
// than '/'; the whole text when there is none. Null for null.
char* PathFindFileNameA(char* path);
const char* PathFindFileNameA(const char* path);
// The last '.' not followed by '/' or a blank; else the terminator.
char* PathFindExtensionA(char* path);
const char* PathFindExtensionA(const char* path);

// out (260 bytes) = folder and file joined with '/', "." and ".." segments
// resolved. A file that is a full path ('/' or a drive at its start) wins.
// On failure or a result beyond 259 characters out is empty and the result
// null; else out.
char* PathCombineA(char* out, const char* folder, const char* file);

// out (kMaxUrl bytes) = the text up to and including its last '/' ('\' when
// useBackslash); the whole text when there is none or the cut would keep
// fewer than 8 characters; a separator appended when missing; then
// canonicalised with no flags (a URL) or with "." and ".." resolved (a
// local path, which stays a path). False when the result does not fit.
bool GetFolderPart(const char* text, char* out, bool useBackslash);

// Code page 65001 is UTF-8; any other code page is taken as 8-bit text whose
// bytes are the code points (Latin-1). Both stop at the text's terminator
// (length is not used) and write a terminated result. The return value is
// the number of units written with the terminator, or 0 when out is too
// small (nothing usable written) or an argument is null. With outSize 0 the
// size needed is returned.
constexpr uint32_t CP_UTF8 = 65001;
int32_t MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* text, int32_t length,
                            wchar_t* out, int32_t outSize);
int32_t WideCharToMultiByte(uint32_t codePage, uint32_t flags, const wchar_t* text,
                            int32_t length, char* out, int32_t outSize);

// The URL of a local file in offline mode: out (kMaxUrl bytes) = baseUrl
// ('\' made '/'), then the path below startDir ("./" and "../" starts
// handled), each folder and file name escaped (URL_ESCAPE_PERCENT |
// URL_ESCAPE_SEGMENT_ONLY, plus URL_ESCAPE_AS_UTF8 |
// URL_ESCAPE_BYTES_AS_THEY_ARE when escapeUtf8: a name that is not UTF-8
// keeps its bytes; a '\' in a name is %5C), canonicalised. A too long
// result leaves out as it was at that step and returns false, with the
// message for the caller's error line in *error (when given).
bool MakeUrlFromPath(char* out, const char* path, const char* baseUrl, const char* startDir,
                     bool escapeUtf8, std::string* error = nullptr);
