/*
 * Turns a site's robots.txt into crawl rules and signs the crawler in by filling the site's own
 * HTML form, both over an HttpSession the caller lends. ReadRobotsTxt derives the site root,
 * fetches the text into a bounded buffer and hands it to ParseRobotsTxt, which refills the shared
 * Disallow list and the crawl delay. AutoLogin fetches the login page, lets FindLoginForm pick the
 * form and its hidden fields, and posts the body made by BuildLoginFormData. ResetRobotsState has
 * to run before a start point's robots.txt is read, because a failed download leaves the earlier
 * rules in force.
 */
#include "indexer/acquire/robots_login.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "indexer/acquire/download_thread.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/http_session.h"
#include "indexer/acquire/link_extraction.h"
#include "indexer/core/html_scan.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

std::atomic<int32_t> RobotsCrawlDelayMs{0};

namespace {

bool IsRobotsBlank(char c) { return c == ' ' || c == '\t'; }

// The next token of line[*at..] delimited by any of delimiters (leading
// delimiters skipped); empty when none is left.
std::string NextToken(const std::string& line, size_t* at, const char* delimiters) {
  // With the delimiters ": \t" the line "Crawl-Delay: 5" gives "Crawl-Delay" and leaves *at at 11,
  // on the colon; the next call skips the colon and the blank and gives "5".
  size_t from = line.find_first_not_of(delimiters, *at);
  if (from == std::string::npos) {
    *at = line.size();
    return "";
  }
  size_t to = line.find_first_of(delimiters, from);
  if (to == std::string::npos) to = line.size();
  *at = to;
  return line.substr(from, to - from);
}

std::string Trim(const std::string& text) {
  // Text that is empty or all blanks gives an empty string: from reaches the end, so the second
  // loop does not run and nothing is copied.
  size_t from = 0;
  while (from < text.size() && IsRobotsBlank(text[from])) ++from;
  size_t to = text.size();
  while (to > from && IsRobotsBlank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

bool ContainsNoCase(const std::string& text, const char* part) {
  return StrStrIA(text.c_str(), part) != nullptr;
}

// ---- form parsing ----------------------------------------------------------

// The value of attribute in the tag at page[at] (its '<'), "" when none.
std::string TagValue(const char* page, size_t at, size_t end, const char* tag,
                     const char* attribute, size_t limit) {
  // The extra byte and the zero fill keep the value terminated when up to limit characters are
  // written.
  std::string value(limit + 1, '\0');
  // A not-found result alone is not taken as a missing value; the buffer must also have been left
  // empty.
  if (GetTagAttributeValue(page, at, end, tag, attribute, end, &value[0], limit, false) ==
          kNotFound &&
      value[0] == '\0') {
    return "";
  }
  // Cuts off the zero fill, so that comparisons and empty() see only the value's text.
  value.resize(std::strlen(value.c_str()));
  return value;
}

// Plain ranges instead of isalnum, whose answer depends on the locale: bytes from 0x80 up must
// come out false so that FormEncode escapes them.
bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

// ---- robots.txt ------------------------------------------------------------------

void ResetRobotsState() {
  // All three belong to one start point. Left over, one site's paths and delay would bind the next
  // site, and the old page count would use up the next start point's page limit.
  ClearRobotsDisallow();
  RobotsCrawlDelayMs.store(0);
  g_Stats.startPointPages.store(0);
}

bool RobotsSiteRoot(const char* url, std::string* root) {
  if (url == nullptr || root == nullptr) return false;
  const char* sep = std::strstr(url, "://");
  if (sep == nullptr) return false;
  // The search starts behind the "://" so that its own slashes are not found. For an https URL
  // with a four-letter host the separator is at 5 and the slash at 12, so 13 characters are kept.
  const char* slash = std::strchr(sep + 3, '/');
  if (slash == nullptr) return false;
  root->assign(url, static_cast<size_t>(slash - url) + 1);
  return true;
}

int32_t ParseRobotsTxt(const char* text, size_t length, const char* root) {
  // The list is emptied even when text or root is null. The crawl delay keeps its value until a
  // line below sets it; clearing it is left to ResetRobotsState.
  ClearRobotsDisallow();
  if (text == nullptr || root == nullptr) return 0;
  bool inGroup = false;
  // Stays true once a group has matched, which shuts out later "*" groups but not named ones. In
  // the order "*", "VeskSpider", "*" the first two groups apply and the third does not.
  bool matchedBefore = false;
  int32_t kept = 0;
  size_t at = 0;
  while (at < length) {
    // A line ends at LF, CR or a zero byte. A CR LF pair therefore yields an empty line in
    // between, which the length test below drops.
    size_t end = at;
    while (end < length && text[end] != '\n' && text[end] != '\r' && text[end] != '\0') ++end;
    size_t lineLength = end - at;
    std::string line(text + at, lineLength);
    at = end + 1;
    if (lineLength == 0 || lineLength >= kRobotsMaxLineChars) continue;
    size_t position = 0;
    std::string field = NextToken(line, &position, ": \t");
    if (field.empty() || field[0] == '#') continue;
    if (_stricmp(field.c_str(), "User-agent") == 0) {
      // Split at the colon alone, since an agent name may contain blanks: " Foo Bar" stays one
      // token and Trim takes off the leading blank.
      std::string value = Trim(NextToken(line, &position, ":"));
      if (value.empty()) continue;
      if (ContainsNoCase(value, kRobotsAgentName) || ContainsNoCase(value, kRobotsAgentToken) ||
          (value == "*" && !matchedBefore)) {
        inGroup = true;
        matchedBefore = true;
      } else {
        inGroup = false;
      }
    } else if (inGroup && _stricmp(field.c_str(), "Disallow") == 0) {
      std::string value = NextToken(line, &position, ": \t");
      // A Disallow without a path forbids nothing, so it adds no entry.
      if (value.empty()) continue;
      char resolved[kMaxUrl];
      // A path that does not resolve or is too long is dropped without ending the group. When the
      // list is full the loop still runs on, because a Crawl-Delay may follow.
      if (ResolveLink(value.c_str(), root, resolved) && resolved[0] != '\0' &&
          kept < kRobotsMaxEntries && std::strlen(resolved) <= kRobotsMaxEntryChars) {
        AddRobotsDisallow(resolved);
        ++kept;
      }
    } else if (inGroup && _stricmp(field.c_str(), "Crawl-Delay") == 0) {
      std::string value = NextToken(line, &position, ": \t");
      // strtol reads only the leading digits: "2.5" counts as 2, while "0.5" and plain words give
      // 0 and leave the delay as it was.
      long seconds = std::strtol(value.c_str(), nullptr, 10);
      if (seconds > 0) {
        // Capped before the multiplication, so the product stays in range: 60 becomes 15 and is
        // stored as 15000. A later Crawl-Delay in a matching group replaces an earlier one.
        if (seconds > kRobotsMaxCrawlDelaySeconds) seconds = kRobotsMaxCrawlDelaySeconds;
        RobotsCrawlDelayMs.store(static_cast<int32_t>(seconds * 1000));
      }
    }
  }
  return kept;
}

bool ReadRobotsTxt(HttpSession* session, const char* startUrl) {
  std::string root;
  if (session == nullptr || !RobotsSiteRoot(startUrl, &root)) return false;
  char robotsUrl[kMaxUrl];
  if (!ResolveLink("robots.txt", root.c_str(), robotsUrl) || robotsUrl[0] == '\0') return false;
  // Only a robots.txt answered with 200 restricts the crawl; a redirect or an
  // error leaves it unrestricted.
  if (!session->UrlExists(robotsUrl, true)) return false;
  size_t capacity = g_Config.MaxFileSizeLimit;
  // A configured limit of 0 would leave no room for any text, so it gets the same bound as one
  // that is too large.
  if (capacity > kRobotsMaxBytes || capacity == 0) capacity = kRobotsMaxBytes;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity + 1]);
  if (buffer == nullptr) {
    LogMessage("Error: Out of memory for robots.txt file", LOG_ERROR);
    return false;
  }
  buffer[0] = '\0';
  LogPrintf(LOG_DOWNLOAD, "Downloading robots.txt file found at %s", robotsUrl);
  // The session is given this buffer until the second call below takes it back. That call must
  // come before any return, since the buffer is freed when the function ends.
  session->SetReceiveBuffer(true, buffer.get(), capacity);
  int32_t status = session->Request(robotsUrl, 0, nullptr);
  size_t length = 0;
  // Without a 200 no body is read; kBodyComplete is then just a placeholder, and the status test
  // below takes the error path.
  int32_t body = status == 200 ? session->ReceiveBody(buffer.get(), &length) : kBodyComplete;
  session->SetReceiveBuffer(false, nullptr, 0);
  if (status != 200 || (body != kBodyComplete && body != kBodyTooLarge)) {
    char text[kMaxUrl + 64];
    if (status == 200) {
      GetDownloadErrorText(body, text, sizeof text, robotsUrl);
    } else {
      std::snprintf(text, sizeof text, "%s (%d HTTP Error)", robotsUrl, status);
    }
    if (text[0] != '\0') LogPrintf(LOG_WARNING, "Error downloading robots.txt file: %s", text);
    return false;
  }
  if (body == kBodyTooLarge) {
    // Cut at the limit: the bytes that fitted, without their last line,
    // which the cut may have shortened.
    length = std::strlen(buffer.get());
    while (length > 0 && buffer[length - 1] != '\n' && buffer[length - 1] != '\r') --length;
    LogPrintf(LOG_WARNING, "robots.txt at %s is larger than %zu bytes; only its first part is read",
              robotsUrl, capacity);
  }
  ParseRobotsTxt(buffer.get(), length, root.c_str());
  return true;
}

// ---- form login ------------------------------------------------------------------

bool FindLoginForm(const char* page, size_t length, const char* userField, const char* passField,
                   LoginForm* form) {
  if (page == nullptr || userField == nullptr || passField == nullptr || form == nullptr) {
    return false;
  }
  bool seenUser = false;
  bool seenPass = false;
  size_t at = FindNoCase(page, 0, length, "<form", 5);
  while (at != kNotFound) {
    size_t formEnd = FindNoCase(page, at + 5, length, "</form", 6);
    // A form without an end tag ends the search, because its fields could not be told from
    // whatever follows it.
    if (formEnd == kNotFound) return false;
    // Stops as soon as both fields are seen and so may not reach the end of the form, which is why
    // the hidden fields get a scan of their own below.
    for (size_t input = FindNoCase(page, at, formEnd, "<input", 6);
         input != kNotFound && !(seenUser && seenPass);
         input = FindNoCase(page, input + 6, formEnd, "<input", 6)) {
      std::string name = TagValue(page, input, formEnd, "<input", "name", kMaxUrlChars);
      if (name == userField) seenUser = true;
      if (name == passField) seenPass = true;
    }
    std::string action = TagValue(page, at, formEnd, "<form", "action", kMaxUrlChars);
    if (seenUser && seenPass && !action.empty()) {
      form->action = action;
      form->hidden.clear();
      for (size_t input = FindNoCase(page, at, formEnd, "<input", 6); input != kNotFound;
           input = FindNoCase(page, input + 6, formEnd, "<input", 6)) {
        std::string type = TagValue(page, input, formEnd, "<input", "type", 64);
        if (_stricmp(type.c_str(), "hidden") != 0) continue;
        std::string name = TagValue(page, input, formEnd, "<input", "name", kMaxUrlChars);
        if (name.empty()) continue;
        // The limit is what remains of the form, so a long hidden value is not cut short.
        std::string value = TagValue(page, input, formEnd, "<input", "value", formEnd - input);
        if (value.empty()) continue;
        // The page writes its values as HTML; the server expects the text.
        if (value.find('&') != std::string::npos) {
          DecodeEntities(&value[0], g_Config.UseUTF8 != 0);
          // Decoding works in place and can shorten the text, so the length is taken again from
          // the terminator.
          value.resize(std::strlen(value.c_str()));
        }
        form->hidden.emplace_back(name, value);
      }
      return true;
    }
    at = FindNoCase(page, formEnd + 6, length, "<form", 5);
  }
  return false;
}

std::string FormEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three characters for a byte is the worst case, so the loop does not have to reallocate.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Made unsigned because a negative char would give a negative index into kHex. The byte 0xE9
    // is split into 14 and 9 and comes out as "%E9".
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// With user "ann", pass "p&q", params "go=1" and a hidden field t of 7, the fields being named
// user and pass, the body is "user=ann&pass=p%26q&go=1&t=7".
std::string BuildLoginFormData(const char* userField, const char* userValue,
                               const char* passField, const char* password, const char* params,
                               const LoginForm& form) {
  auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  std::string data = FormEncode(text(userField)) + "=" + FormEncode(text(userValue)) + "&" +
                     FormEncode(text(passField)) + "=" + FormEncode(text(password));
  // Added as it stands, because encoding would turn the '=' and '&' between its own fields into
  // data.
  if (params != nullptr && params[0] != '\0') data += std::string("&") + params;
  for (const auto& field : form.hidden) {
    data += "&" + FormEncode(field.first) + "=" + FormEncode(field.second);
  }
  return data;
}

bool AutoLogin(HttpSession* session, const char* loginUrl) {
  if (session == nullptr || loginUrl == nullptr || loginUrl[0] == '\0') return false;
  size_t capacity = g_Config.MaxFileSizeLimit;
  std::unique_ptr<char[]> page(new (std::nothrow) char[capacity + 1]);
  if (page == nullptr) {
    LogMessage("Error: Out of memory for login page buffer", LOG_ERROR);
    return false;
  }
  page[0] = '\0';
  LogPrintf(LOG_DOWNLOAD, "Downloading login page at %s", loginUrl);
  session->SetReceiveBuffer(true, page.get(), capacity);
  int32_t status = session->Request(loginUrl, 0, nullptr);
  size_t length = 0;
  // The body is fetched whatever the status, unlike for robots.txt. A 404 with a complete body
  // thus passes the next test and is reported by its status further down.
  int32_t body = session->ReceiveBody(page.get(), &length);
  session->SetReceiveBuffer(false, nullptr, 0);
  if (status == kHttpNoConnection || status == kHttpTransferFailed ||
      status == kHttpCertificateFailed || body != kBodyComplete) {
    char text[kMaxUrl + 64];
    if (status == kHttpNoConnection || status == kHttpCertificateFailed) {
      std::snprintf(text, sizeof text, "%s (%s)", loginUrl,
                    status == kHttpCertificateFailed ? "Invalid Security Certificate"
                                                     : "Invalid URL or domain name");
    } else {
      // A failed transfer can come with a body result of complete; it is then described as
      // incomplete, so that the log names a cause.
      GetDownloadErrorText(body != kBodyComplete ? body : kBodyIncomplete, text, sizeof text,
                           loginUrl);
    }
    LogPrintf(LOG_WARNING, "Error downloading login page: %s", text[0] != '\0' ? text : loginUrl);
    return false;
  }
  if (status >= 400) {
    LogPrintf(LOG_ERROR, "Automatic login failed: the login page %s answered with status %d",
              loginUrl, status);
    return false;
  }
  LoginForm form;
  if (!FindLoginForm(page.get(), length, g_Config.CookieLoginName, g_Config.CookiePassName,
                     &form)) {
    LogPrintf(LOG_WARNING, "Unable to automatically fill login form on page: %s", loginUrl);
    return false;
  }
  char action[kMaxUrl];
  // An action may be relative, so it is made a full URL first; the origin test below needs one.
  if (!ResolveLink(form.action.c_str(), loginUrl, action) || action[0] == '\0') {
    LogPrintf(LOG_ERROR,
              "Unable to POST login parameters to specified action= URL: %s (Invalid URL)",
              form.action.c_str());
    return false;
  }
  // The password goes only where the login page itself lives: the same
  // scheme, host and port (so an https login page never posts in clear).
  if (!UrlsShareOrigin(action, loginUrl)) {
    LogPrintf(LOG_ERROR,
              "Unable to POST login parameters to specified action= URL: %s (not on the login "
              "page's site %s)",
              action, loginUrl);
    return false;
  }
  // Holds the password, so the log lines around the POST name only the target and not this text.
  std::string data = BuildLoginFormData(g_Config.CookieLoginName, g_Config.CookieLoginValue,
                                        g_Config.CookiePassName, g_Config.CookiePassword,
                                        g_Config.CookieParams, form);
  LogMessage("Sending HTTP POST request", LOG_DEBUG);
  // The result carries connection failures as well as HTTP statuses, so the two kinds are tested
  // one after the other.
  int32_t posted = session->Post(action, data.c_str());
  LogMessage("HTTP POST request sent", LOG_DEBUG);
  if (posted == kHttpNoConnection || posted == kHttpTransferFailed ||
      posted == kHttpCertificateFailed) {
    LogPrintf(LOG_ERROR,
              "Unable to POST login parameters to specified action= URL: %s (Invalid URL or "
              "domain name)",
              action);
    return false;
  }
  if (posted >= 400) {
    LogPrintf(LOG_ERROR, "Automatic login failed: %s answered the login with status %d", action,
              posted);
    return false;
  }
  if (!session->HasCookies()) {
    LogPrintf(LOG_ERROR, "Automatic login failed: %s set no cookie", action);
    return false;
  }
  LogPrintf(LOG_QUEUE, "Automatic login details submitted to %s", action);
  return true;
}
