// Settings lists, the unsupported-extension list and the scan-extension table.
#include <gtest/gtest.h>

#include <string>

#include "indexer/engine/config_lists.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/platform/file_types.h"

namespace {

// Checks that appending to the category list keeps order and count, and that two fixed tables stop
// at their limits: the unsupported extensions and the scan extensions. Both tables are global
// state shared by the whole test program, so the tests over them empty their table before filling
// it and again at the end.
TEST(ConfigListsTest, AppendKeepsOrderAndCount) {
  CategoryList list;
  InitCategoryList(&list);
  CategoryNode* nodes[3];
  for (CategoryNode*& node : nodes) {
    node = new CategoryNode;
    InitCategoryNode(node);
    AppendCategoryNode(&list, node);
  }
  EXPECT_EQ(list.Count, 3);
  EXPECT_EQ(list.First, nodes[0]);
  EXPECT_EQ(list.Last, nodes[2]);
  EXPECT_EQ(nodes[0]->Next, nodes[1]);
  EXPECT_EQ(nodes[2]->Next, nullptr);
  // First and Last are the very nodes created above, so the list owns them and this call releases
  // them.
  FreeCategoryList(&list);
}

TEST(ConfigListsTest, UnsupportedExtensionsMatchIgnoringCaseUpToTheLimit) {
  ClearUnsupportedExtensions();
  EXPECT_FALSE(IsUnsupportedExtension(".pdf"));
  EXPECT_FALSE(IsUnsupportedExtension(""));
  EXPECT_FALSE(IsUnsupportedExtension(nullptr));
  FileTypeSupport[FILETYPE_PDF] = 1;
  AddUnsupportedExtension(".PDF", FILETYPE_PDF);
  EXPECT_TRUE(IsUnsupportedExtension(".pdf"));
  EXPECT_EQ(FileTypeSupport[FILETYPE_PDF], 0);
  // Starts at 1 because .PDF already holds one place; the loop fills the rest exactly to the
  // limit.
  for (int i = 1; i < kMaxUnsupportedExtensions; ++i) {
    AddUnsupportedExtension((".x" + std::to_string(i)).c_str(), 99);
  }
  EXPECT_EQ(g_UnsupportedExtensions.Count, kMaxUnsupportedExtensions);
  // The 101st is not listed, but its type is still marked missing.
  FileTypeSupport[FILETYPE_DOC] = 1;
  AddUnsupportedExtension(".doc", FILETYPE_DOC);
  EXPECT_EQ(g_UnsupportedExtensions.Count, kMaxUnsupportedExtensions);
  EXPECT_FALSE(IsUnsupportedExtension(".doc"));
  EXPECT_EQ(FileTypeSupport[FILETYPE_DOC], 0);
  ClearUnsupportedExtensions();
  EXPECT_FALSE(IsUnsupportedExtension(".pdf"));
}

TEST(ConfigListsTest, ScanExtensionTableHoldsAHundredRows) {
  ResetConfig();
  for (int i = 0; i < kMaxScanExtensions; ++i) {
    EXPECT_EQ(AddScanExtension((".e" + std::to_string(i)).c_str(), i == 0 ? "/img.gif" : nullptr), i);
  }
  // A full table answers -1 where the calls above answered the row number, 0 to 99.
  EXPECT_EQ(AddScanExtension(".more", nullptr), -1);
  EXPECT_EQ(g_ScanExtensionCount, 100u);
  EXPECT_STREQ(g_Config.ScanExtensions[0].ImageURL, "/img.gif");
  // Row 100 lies behind the hundred usable rows and has to stay empty.
  EXPECT_STREQ(g_Config.ScanExtensions[100].Extension, "");
  ResetConfig();
  EXPECT_EQ(g_ScanExtensionCount, 0u);
  EXPECT_STREQ(g_Config.ScanExtensions[0].Extension, "");
  FreeConfigLists();
}

}  // namespace
