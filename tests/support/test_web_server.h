// Starts tests/support/test_web_server.py on a free port of 127.0.0.1 for one
// test and stops it again; reads back what each request carried.
//
//   TestWebServer server;
//   ASSERT_TRUE(server.Start(siteFolder));          // or Start(site, {"--tls", "ca"})
//   std::string url = server.Url("/index.html");
//   for (const auto& r : server.Requests()) ... r.path, r.userAgent ...
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace web_test {

// One recorded request.
struct WebRequest {
  std::string method, path, host, userAgent, cookie;
  std::string credentials;  // "basic:user", "digest:user" or ""
  std::string body;
};

class TestWebServer {
 public:
  TestWebServer() = default;
  ~TestWebServer() { Stop(); }
  TestWebServer(const TestWebServer&) = delete;
  TestWebServer& operator=(const TestWebServer&) = delete;

  // Serves root; extra are more options of the server (--tls self|ca,
  // --auth user:password). Its files go to a private folder beside nothing
  // else. False when it did not come up within 30 s.
  bool Start(const std::string& root, const std::vector<std::string>& extra = {}) {
    char pattern[] = "/tmp/vesk_web_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return false;
    work_ = made;
    std::string portFile = work_ + "/port";
    log_ = work_ + "/requests.log";
    secure_ = false;
    std::vector<std::string> arguments = {"python3", std::string(VESK_SOURCE_DIR) +
                                                         "/tests/support/test_web_server.py",
                                          "--root", root, "--port-file", portFile, "--log", log_,
                                          "--cert-dir", work_ + "/certs"};
    for (const std::string& option : extra) {
      if (option == "--tls") secure_ = true;
      arguments.push_back(option);
    }
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    for (int i = 0; i < 300; ++i) {
      std::ifstream in(portFile);
      if (in >> port_ && port_ > 0) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (!work_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(work_, ignored);
      work_.clear();
    }
  }

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https with --tls).
  std::string Url(const std::string& path = "/") const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The test CA's certificate (with --tls ca).
  std::string CaFile() const { return work_ + "/certs/ca.pem"; }

  std::vector<WebRequest> Requests() const {
    std::vector<WebRequest> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields(1);
      for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
          fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
          char e = line[++i];
          fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
          fields.back() += c;
        }
      }
      fields.resize(7);
      out.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
    }
    return out;
  }

  // The requests whose path begins with prefix.
  std::vector<WebRequest> RequestsFor(const std::string& prefix) const {
    std::vector<WebRequest> out;
    for (const WebRequest& r : Requests()) {
      if (r.path.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool secure_ = false;
  std::string work_;
  std::string log_;
};

}  // namespace web_test
