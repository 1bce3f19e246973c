// The whole road of a query: VeskEngine indexes the sample site offline
// (driven by veskctl), deploys the search program and its template, and the
// deployed program answers queries over what the engine wrote.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"

#include <cstdlib>
#include <string>

#include "tests/search/search_fixture.h"

using search_test::CgiRun;
using search_test::GetEnv;
using search_test::TempFolder;

namespace {

int Shell(const std::string& command) { return system(command.c_str()); }

class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::string(TempFolder("pipeline"));
    // The engine's shared-memory keys come from files in its program folder:
    // each test run uses a copy of its own.
    ASSERT_EQ(Shell("cp -a '" + std::string(VESK_DIST_DIR) + "' '" + *root_ + "/dist'"), 0);
    std::string config = *root_ + "/run.vcfg";
    ASSERT_EQ(Shell("sed -e 's|^#STARTDIR:.*|#STARTDIR:" + std::string(VESK_SOURCE_DIR) +
                    "/examples/site|' -e 's|^#OUTDIR:.*|#OUTDIR:" + *root_ + "/out|' '" +
                    std::string(VESK_SOURCE_DIR) + "/examples/demo.vcfg' > '" + config + "'"),
              0);
    ASSERT_EQ(Shell("mkdir -p '" + *root_ + "/out'"), 0);
    status_ = Shell("cd '" + *root_ + "/dist' && timeout 120 ./veskctl run '" + config + "' -p " + std::to_string(vesk_test::TestProjectId()) + " > '" + *root_ +
                    "/run.log' 2>&1");
  }
  static void TearDownTestSuite() {
    Shell("rm -rf '" + *root_ + "'");
    delete root_;
  }
  // Runs the deployed program the way a web server runs it.
  static CgiRun Query(const std::string& query) {
    std::string out = *root_ + "/out";
    std::string command = "cd '" + out + "' && env -i GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET "
                          "QUERY_STRING='" + query + "' ./search.cgi > '" + *root_ + "/answer' 2>&1";
    CgiRun run;
    int status = Shell(command);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = search_test::ReadWholeFile(*root_ + "/answer");
    return run;
  }
  static std::string* root_;
  static int status_;
};

std::string* Pipeline::root_ = nullptr;
int Pipeline::status_ = -1;

TEST_F(Pipeline, TheEngineRunCompletesAndDeploysTheProgram) {
  EXPECT_EQ(status_, 0);
  struct stat info;
  ASSERT_EQ(stat((*root_ + "/out/search.cgi").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
}

TEST_F(Pipeline, AnswersQueriesOverTheEnginesIndex) {
  CgiRun run = Query("vesk_query=bakery");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Content-type: text/html; charset=UTF-8\n\n", 0), 0u) << run.out.substr(0, 300);
  EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out.substr(0, 600);
  EXPECT_NE(run.out.find("index.html"), std::string::npos) << run.out.substr(0, 600);
  CgiRun none = Query("vesk_query=zzzqqqxxx");
  EXPECT_EQ(none.out.find("index.html\""), std::string::npos);
  CgiRun hostile = Query("vesk_query=%3Cscript%3E%22");
  EXPECT_EQ(hostile.status, 0);
  EXPECT_EQ(hostile.out.find("<script>\""), std::string::npos);
}

}  // namespace
