// Two services of the spider index thread's own HttpSession: reading the
// robots.txt of a start point's site (its Disallow paths for this crawler
// and its Crawl-Delay), and logging in through the site's HTML login form
// before the crawl, so that the session cookies reach every download.
//
// Both run on the index thread while no download of the start point is in
// progress. The Disallow list lives with the URL filters (filters.h); the
// crawl delay here. Neither stops the run: a missing or unreadable
// robots.txt leaves the crawl unrestricted, a failed login leaves it without
// the login cookie.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class HttpSession;

// The robots.txt user-agent names of this crawler (case-insensitive
// substrings of a User-agent value).
constexpr const char kRobotsAgentName[] = "VeskSpider";
constexpr const char kRobotsAgentToken[] = "[VSKBOT]";
// The Disallow list: at most this many entries of at most 999 characters.
constexpr int32_t kRobotsMaxEntries = 1000;
constexpr size_t kRobotsMaxEntryChars = 999;
// Lines this long or longer are passed over.
constexpr size_t kRobotsMaxLineChars = 2132;
// Largest robots.txt read; a longer one is cut at its last whole line
// within the limit.
constexpr size_t kRobotsMaxBytes = 0xA00000;
// Longest crawl delay taken from robots.txt, in seconds.
constexpr int32_t kRobotsMaxCrawlDelaySeconds = 15;

// The crawl delay of the current start point in ms (0: none).
extern std::atomic<int32_t> RobotsCrawlDelayMs;

// Empties the Disallow list, the crawl delay and the start point's
// indexed-page count.
void ResetRobotsState();

// The site root of a URL: up to and including the first '/' after its
// "://". False when there is no "://" or no such '/'.
bool RobotsSiteRoot(const char* url, std::string* root);

// Reads a robots.txt text (length bytes) for the site root: the groups for
// "*" (the first only, unless a named group matched before) and for this
// crawler accumulate; their Disallow paths, resolved against the root,
// refill the Disallow list, and a Crawl-Delay above 0 sets the delay
// (capped at 15 s). Returns the number of entries kept.
int32_t ParseRobotsTxt(const char* text, size_t length, const char* root);

// Downloads the robots.txt of startUrl's site with session and applies it.
// False (the list as it was) when there is none, it is not answered with
// status 200 (a redirect or an error restricts nothing) or it cannot be read.
bool ReadRobotsTxt(HttpSession* session, const char* startUrl);

// ---- form login ------------------------------------------------------------

// The login form found on a page.
struct LoginForm {
  std::string action;                                      // the action value as written
  std::vector<std::pair<std::string, std::string>> hidden;  // hidden fields with a value
};

// Finds the first form of page (length bytes) that holds, counting from the
// page's start, both an input named userField and one named passField (names
// compared case-sensitively) and a non-empty action; collects its hidden
// fields. False when there is none.
bool FindLoginForm(const char* page, size_t length, const char* userField, const char* passField,
                   LoginForm* form);

// application/x-www-form-urlencoded form of one name or value: letters,
// digits and "-._~" stay, a blank becomes '+', everything else %XX. A '&',
// '=', '%' or '+' in a user name or password thus never adds a field.
std::string FormEncode(const std::string& text);

// The POST body: user=value&pass=password, then #COOKIEPARAMS as written,
// then the hidden fields, every name and value form-encoded.
std::string BuildLoginFormData(const char* userField, const char* userValue,
                               const char* passField, const char* password, const char* params,
                               const LoginForm& form);

// Logs in through the form on loginUrl with the configured fields. The form
// is posted only to the login page's own scheme, host and port; true only
// when the server answered the POST with a status below 400 and a cookie
// was set. Every failure is logged as one.
bool AutoLogin(HttpSession* session, const char* loginUrl);
