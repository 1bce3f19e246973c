// robots.txt parsing and the login form: which Disallow lines apply to this
// crawler, the crawl delay, which form is the login form and how its data
// is encoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexer/acquire/filters.h"
#include "indexer/acquire/robots_login.h"
#include "indexer/engine/indexer_config.h"

namespace {

// The Disallow list after parsing, as "*entry*" patterns would see it.
std::vector<std::string> Blocked(const std::vector<std::string>& urls) {
  // The probes go through the same skip check that links do, so the tests see the effect of the
  // entries and not just their number. The result keeps the order of the probes.
  std::vector<std::string> blocked;
  for (const std::string& url : urls) {
    if (IsUrlInSkipList(url.c_str())) blocked.push_back(url);
    // Puts the reason back after each probe, so nothing set during one check is left for the next.
    SetSkipReason(SKIP_NONE);
  }
  return blocked;
}

// entries counts the Disallow lines taken over. delayMs is in milliseconds, while the file gives
// seconds. A null text stands for the overlong line, which is put together in the loop.
struct RobotsCase {
  const char* name;
  const char* text;
  int32_t entries;
  std::vector<std::string> blocked;  // of the probe URLs below
  int32_t delayMs;
};

TEST(RobotsTxtTest, GroupsDisallowAndDelay) {
  ResetConfig();
  // Empties the configured patterns, so that a blocked probe can only be due to robots.txt.
  for (SkipPageEntry& row : g_Config.SkipPages) row.Pattern[0] = '\0';
  const std::vector<std::string> probes = {"http://e.com/private/a.html", "http://e.com/vesk/b.html",
                                           "http://e.com/other/c.html", "http://e.com/d.pdf",
                                           "http://e.com/open.html"};
  const std::string longLine = "Disallow: /" + std::string(2200, 'x') + "\n";
  // A star group counts only if no star group and no group of this crawler came before it. Star
  // followed by own gives both lists, own followed by star only the first. Agent names match in
  // any case and within a longer name, as in "my veskspider/2". A delay of 60 seconds is capped at
  // 15000 ms, and an empty Disallow blocks nothing.
  const RobotsCase cases[] = {
      {"star group", "User-agent: *\nDisallow: /private/\n", 1, {"http://e.com/private/a.html"}, 0},
      {"star then own group",
       "User-agent: *\nDisallow: /private/\n\nUser-agent: VeskSpider\nDisallow: /vesk/\n", 2,
       {"http://e.com/private/a.html", "http://e.com/vesk/b.html"}, 0},
      {"second star group not taken",
       "User-agent: *\nDisallow: /private/\nUser-agent: *\nDisallow: /other/\n", 1,
       {"http://e.com/private/a.html"}, 0},
      {"own token after star", "User-agent: [VSKBOT]\nDisallow: /vesk/\nUser-agent: *\nDisallow: /other/\n",
       1, {"http://e.com/vesk/b.html"}, 0},
      {"other agents only", "User-agent: OtherBot\nDisallow: /\n", 0, {}, 0},
      {"agent names any case", "user-AGENT: my veskspider/2\r\ndisallow: /private/\r\n", 1,
       {"http://e.com/private/a.html"}, 0},
      {"empty disallow", "User-agent: *\nDisallow:\nDisallow: \n", 0, {}, 0},
      {"wildcard and end", "User-agent: *\nDisallow: /*.pdf$\n", 1, {"http://e.com/d.pdf"}, 0},
      {"junk and comments",
       "# comment\n\n:::\nnonsense line\nUser-agent\nUser-agent: *\n#Disallow: /open\n"
       "Disallow: /other/ # why\n",
       1, {"http://e.com/other/c.html"}, 0},
      {"long line passed over", nullptr, 0, {}, 0},
      {"crawl delay capped", "User-agent: *\nCrawl-Delay: 60\n", 0, {}, 15000},
      {"crawl delay zero", "User-agent: *\nCrawl-delay: 0\n", 0, {}, 0},
      {"crawl delay of others", "User-agent: OtherBot\nCrawl-delay: 5\n", 0, {}, 0},
      {"crawl delay own", "User-agent: VeskSpider\nCrawl-delay: 3\n", 0, {}, 3000},
  };
  for (const RobotsCase& c : cases) {
    // Clears entries and delay, so a row that expects 0 is not met by values of the row before.
    ResetRobotsState();
    std::string text = c.text != nullptr ? c.text : "User-agent: *\n" + longLine;
    EXPECT_EQ(ParseRobotsTxt(text.data(), text.size(), "http://e.com/"), c.entries) << c.name;
    EXPECT_EQ(RobotsDisallowCount(), c.entries) << c.name;
    EXPECT_EQ(Blocked(probes), c.blocked) << c.name;
    EXPECT_EQ(RobotsCrawlDelayMs.load(), c.delayMs) << c.name;
  }
  // A later file holds only its own entries.
  const char first[] = "User-agent: *\nDisallow: /private/\nDisallow: /other/\n";
  const char second[] = "User-agent: *\nDisallow: /vesk/\n";
  // The size is reduced by one because the array's closing zero is not part of the file. There is
  // no reset between the two calls: the second parse itself has to drop the first list, or
  // /private/ and /other/ would still block.
  ParseRobotsTxt(first, sizeof first - 1, "http://e.com/");
  ParseRobotsTxt(second, sizeof second - 1, "http://e.com/");
  EXPECT_EQ(Blocked(probes), (std::vector<std::string>{"http://e.com/vesk/b.html"}));
  ResetRobotsState();
}

TEST(RobotsTxtTest, AtMostAThousandEntries) {
  ResetConfig();
  std::string text = "User-agent: *\n";
  // 1200 valid lines exceed the limit. The surplus is dropped and the parse still returns a count,
  // namely the limit itself.
  for (int i = 0; i < 1200; ++i) text += "Disallow: /d" + std::to_string(i) + "/\n";
  EXPECT_EQ(ParseRobotsTxt(text.data(), text.size(), "http://e.com/"), kRobotsMaxEntries);
  ResetRobotsState();
}

// The root keeps scheme and port and ends with the slash after the host. A URL lacking that slash
// or the scheme is refused and not completed.
TEST(RobotsTxtTest, SiteRoot) {
  std::string root;
  EXPECT_TRUE(RobotsSiteRoot("https://e.com:8443/a/b.html", &root));
  EXPECT_EQ(root, "https://e.com:8443/");
  EXPECT_FALSE(RobotsSiteRoot("https://e.com", &root));
  EXPECT_FALSE(RobotsSiteRoot("e.com/a", &root));
}

TEST(LoginFormTest, FindsTheFormWithBothFields) {
  ResetConfig();
  const std::string page =
      "<html><form action=\"/search\"><input name=\"q\"></form>"
      "<form method=post action='/login.php'>"
      "<input type=\"hidden\" name=\"token\" value=\"a/b+c\">"
      "<input type=text name=\"user\"><input type=password name=\"pass\">"
      "<INPUT TYPE=HIDDEN NAME=\"next\" VALUE=\"/members/?x=1&amp;y=2\">"
      "<input type=hidden name=\"empty\" value=\"\">"
      "</form></html>";
  LoginForm form;
  // The search form comes first but has neither field, so it is passed over. Tag and attribute
  // names match in any case, but field names do not, which is why "User" fails further down.
  ASSERT_TRUE(FindLoginForm(page.data(), page.size(), "user", "pass", &form));
  EXPECT_EQ(form.action, "/login.php");
  // Three hidden fields stand in the form and two are kept: the one with an empty value is left
  // out. The check has to abort on failure because the next lines index the list.
  ASSERT_EQ(form.hidden.size(), 2u);
  EXPECT_EQ(form.hidden[0], (std::pair<std::string, std::string>{"token", "a/b+c"}));
  EXPECT_EQ(form.hidden[1], (std::pair<std::string, std::string>{"next", "/members/?x=1&y=2"}));
  EXPECT_FALSE(FindLoginForm(page.data(), page.size(), "User", "pass", &form));
  const std::string noForm = "<html><input name=user><input name=pass></html>";
  EXPECT_FALSE(FindLoginForm(noForm.data(), noForm.size(), "user", "pass", &form));
  // Both fields are there, but the form is never closed, so its extent is unknown and it is
  // refused.
  const std::string unclosed = "<form action=/l><input name=user><input name=pass>";
  EXPECT_FALSE(FindLoginForm(unclosed.data(), unclosed.size(), "user", "pass", &form));
}

TEST(LoginFormTest, FormDataCannotGainFields) {
  EXPECT_EQ(FormEncode("a b&c=d%e+f/g~h.i-j_k\xC3\xA9"), "a+b%26c%3Dd%25e%2Bf%2Fg~h.i-j_k%C3%A9");
  LoginForm form;
  form.hidden = {{"token", "a/b+c"}, {"next", "/m?x=1&y=2"}};
  // Names and values are encoded one by one, so the & and = inside "ann&admin=1" become %26 and
  // %3D and cannot start a second field. The extra data goes in unchanged because its separators
  // are meant, and the hidden fields follow last.
  EXPECT_EQ(BuildLoginFormData("user", "ann&admin=1", "pass", "p=w%+d", "lang=en&remember=1", form),
            "user=ann%26admin%3D1&pass=p%3Dw%25%2Bd&lang=en&remember=1&token=a%2Fb%2Bc&next=%2Fm%3Fx%3D1%26y%3D2");
  // With no extra data and no hidden fields, no stray & may be left at the end.
  EXPECT_EQ(BuildLoginFormData("u", "v", "p", "w", "", LoginForm()), "u=v&p=w");
}

}  // namespace
