// The URL queue and the start-point lists.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "indexer/acquire/url_list.h"
#include "indexer/engine/start_url_list.h"

namespace {

TEST(ConfigUrlListTest, QueueHandsOutInOrderAndEmptiesCleanly) {
  URLList list;
  EXPECT_TRUE(list.AtEnd());
  // A null URL is refused with a null result and leaves the list as it was: the count stays 0.
  EXPECT_EQ(list.AddUrl(nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(list.Count(), 0);

  URLNode* first = list.AddUrl("http://a/1", 0, "one", nullptr, 0, "http://a/", 0, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(list.AtEnd());
  list.AddUrl("http://a/2", 1, nullptr, nullptr, 6, nullptr, 1, 10, 2);
  EXPECT_EQ(list.Count(), 2);

  // The popped node is the very one AddUrl returned, not a copy. From here on it belongs to the
  // caller, who gives it back through ReleaseURLNode.
  URLNode* node = list.PopFront();
  EXPECT_EQ(node, first);
  EXPECT_STREQ(node->URL, "http://a/1");
  EXPECT_STREQ(node->LinkText, "one");
  EXPECT_STREQ(node->ReferringPage, "http://a/");
  ReleaseURLNode(node);
  node = list.PopFront();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Kind, 1);
  EXPECT_EQ(node->LinkOrigin, 6);
  EXPECT_EQ(node->LinkText, nullptr);
  EXPECT_EQ(node->PageLimit, 10);
  ReleaseURLNode(node);
  EXPECT_TRUE(list.AtEnd());
  EXPECT_EQ(list.PopFront(), nullptr);

  // A list emptied by popping works as a new one.
  list.AddUrl("http://a/3", 0, nullptr, nullptr, 0, nullptr, 0, 0, 0);
  EXPECT_FALSE(list.AtEnd());
  list.Clear();
  EXPECT_TRUE(list.AtEnd());
  EXPECT_EQ(list.Count(), 0);
}

TEST(ConfigUrlListTest, NodeIsOneBlockOfHeaderAndStrings) {
  URLNode* node = MakeURLNode(0, "a", nullptr, nullptr, 0, "b", 0, 0, 0);
  ASSERT_NE(node, nullptr);
  const char* block = reinterpret_cast<const char*>(node);
  EXPECT_EQ(node->URL, block + sizeof(URLNode));
  // The strings lie behind the header in the same block. "a" takes 2 bytes with its NUL, so "b"
  // starts at offset 2; the null texts take no room between them, and the four bytes compared
  // below are a, NUL, b, NUL.
  EXPECT_EQ(node->ReferringPage, block + sizeof(URLNode) + 2);
  EXPECT_EQ(memcmp(node->URL, "a\0b\0", 4), 0);
  ReleaseURLNode(node);
}

TEST(ConfigUrlListTest, ThreadsShareTheQueue) {
  URLList list;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&list] {
      for (int i = 0; i < kPerThread; ++i) list.AddUrl("http://a/", 0, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    });
  }
  // A plain int is enough: the consumer alone changes it, and the test reads it after join.
  int taken = 0;
  std::thread consumer([&] {
    // A null from PopFront means the queue is empty for the moment, so the loop tries again until
    // 4 * 2000 = 8000 nodes have come. A lost node would keep it spinning.
    while (taken < 4 * kPerThread) {
      if (URLNode* node = list.PopFront()) {
        ReleaseURLNode(node);
        ++taken;
      }
    }
  });
  for (std::thread& t : producers) t.join();
  consumer.join();
  EXPECT_EQ(taken, 4 * kPerThread);
  EXPECT_TRUE(list.AtEnd());
  EXPECT_EQ(list.Count(), 0);
}

TEST(ConfigUrlListTest, StartListFindsUrlsIgnoringCase) {
  StartURLList list;
  list.AddUrl("http://Example.com/Docs/", 3, nullptr, "http://example.com/", 0, nullptr, 1, 50, 2,
              nullptr, nullptr, 0, 0);
  list.AddUrl("/srv/site", 0, nullptr, "", 0, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0);
  EXPECT_EQ(list.Count(), 2);
  // Differs from the stored URL in case alone. The next check uses the entry's BaseURL, which is
  // also a prefix of its URL, and neither counts as a match.
  EXPECT_TRUE(list.Contains("http://example.com/docs/"));
  EXPECT_FALSE(list.Contains("http://example.com/"));
  EXPECT_FALSE(list.Contains(nullptr));
  const StartURLNode* head = list.Head();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->Type, 3);
  EXPECT_EQ(head->UseLimit, 1);
  EXPECT_EQ(head->PageLimit, 50);
  EXPECT_STREQ(head->BaseURL, "http://example.com/");
  ASSERT_NE(head->Next, nullptr);
  EXPECT_EQ(head->Next->Previous, head);
  EXPECT_STREQ(head->Next->BaseURL, "");
  EXPECT_EQ(head->Next->Next, nullptr);
}

}  // namespace
