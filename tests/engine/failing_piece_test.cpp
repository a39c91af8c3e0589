// A piece of an update whose first request fails, fetched one file at a time and several at
// once, over HTTP from a scripted server on a loopback port: the server sees each failing
// request once, and the user sees the same outcome either way (the error, the question, the
// error dialog, the warning).
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/client_update.h"
#include "engine/update_from_server.h"
#include "engine_env.h"
#include "session/error_handlers.h"
#include "session/nserver.h"
#include "session/server_job.h"
#include "support/loopback_http_server.h"
#include "util/exceptions.h"
#include "util/ini_file.h"
#include "util/sys_utils.h"
#include "util/xml.h"

namespace xel2 {
namespace {

// A single required resource, CLIENT, whose item matches *.BPL. The fixture loads it so that
// Synchronize({"CLIENT"}) has something to compare and fetch.
constexpr char kResources[] =
    "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
    "<ITEM PATH=\"*.BPL\"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>";

// The middle one of a.bpl's three pieces; b.bpl, one piece, is fetched beside it.
constexpr char kFailingPiece[] = "a.bpl@100000";

// Bytes from a fixed-seed linear congruential step, taking bits from above bit 16, so every call
// with the same size returns the same bytes. FileA() and the downloaded a.bpl can then be compared
// byte for byte.
std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 7;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  return bytes;
}

// What the server answers to the first request for the failing piece.
struct Reply {
  // A 200 whose body carries "error:" or "exception:" text is how a server-side failure reaches
  // the client. Other statuses fail at the HTTP level instead.
  int Status = 200;
  std::string Body;
};

// The update server: "nobody" logs in, compare_files names a.bpl and b.bpl, get_file gives
// their pieces, and the first request for kFailingPiece gets the failure.
class UpdateServer {
 public:
  // Every request to the loopback server goes to Serve. When ParallelFiles is above one, several
  // of these calls can overlap, which is why failingPieceTasks_ sits behind lock_.
  explicit UpdateServer(const Reply& failure) : failure_(failure) {
    http_.Handle([this](const httplib::Request& request, httplib::Response& response) {
      Serve(request, response);
    });
  }

  std::string Url() const { return http_.Url("/"); }
  // The get_file tasks of the failing piece as they arrived.
  std::vector<std::string> FailingPieceTasks() const {
    // Returns a copy taken under the lock, so the caller never reads the vector while a handler
    // appends to it.
    std::lock_guard<std::mutex> guard(lock_);
    return failingPieceTasks_;
  }

  static const std::string& FileA() {
    // 250000 bytes make three pieces of 100000: the pieces start at offsets 0, 100000 and 200000,
    // and the last holds 50000 bytes.
    static const std::string bytes = RandomBytes(250000);
    return bytes;
  }
  static std::string PieceOf(const std::string& bytes, size_t offset, const std::string& inner) {
    // The offset is clamped to the size, so an offset past the end yields an empty piece rather
    // than an exception. For example, offset 200000 gives 50000 bytes, and since 200000 + 50000 >=
    // 250000, finished is "true". Offset 100000 gives 200000 < 250000, so finished is "false". The
    // inner text is placed before FILE so that a reply can carry warnings as well.
    const std::string piece = bytes.substr(std::min(offset, bytes.size()), 100000);
    const bool last = offset + piece.size() >= bytes.size();
    return "<CLIENTUPDATE part_size=\"" + std::to_string(piece.size()) + "\" finished=\"" +
           (last ? "true" : "false") + "\" time=\"2024-05-17T10:20:31.999\">" + inner + "<FILE>" +
           appserver::Base64Encode(TBytes(piece.begin(), piece.end())) + "</FILE></CLIENTUPDATE>";
  }

 private:
  void Serve(const httplib::Request& request, httplib::Response& response) {
    // The task XML arrives as the "task" field of the form-encoded body. A request without that
    // field is parsed as <NONE/>, which has no action and so falls to the last branch.
    httplib::Params form;
    httplib::detail::parse_query_text(request.body, form);
    const auto task = form.find("task");
    const XmlNode root = LoadXMLRoot(task == form.end() ? "<NONE/>" : task->second);
    const std::string action = root.Attribute("action").value_or("");
    if (action == "authentication") {
      response.set_content(R"(<SESSIONPROVIDER SESSION_ID="7" BUDGET_YEAR="2024"/>)", "text/xml");
    } else if (action == "compare_files") {
      // a.bpl differs from the "old a" on disk and b.bpl is absent, so the client must fetch both.
      // Together that is four pieces, one of them the failing piece.
      response.set_content("<CLIENTUPDATE>" + CopyOf("a.bpl", FileA()) + CopyOf("b.bpl", "new b") +
                               "</CLIENTUPDATE>",
                           "text/xml");
    } else if (action == "get_file") {
      // task is known to exist here, because a missing task yields an empty action and can never
      // match "get_file".
      ServePiece(root, task->second, response);
    } else {
      // Any other action gets an empty element named after the task's root, which is enough for
      // calls the test does not script.
      response.set_content("<" + root.Name() + "/>", "text/xml");
    }
  }

  void ServePiece(const XmlNode& root, const std::string& task, httplib::Response& response) {
    const std::string name = root.Attribute("file_name").value_or("");
    const size_t offset = std::stoul(root.Attribute("offset").value_or("0"));
    // Pieces are keyed as name@offset. Every request for the failing piece is recorded, retries
    // included, but only the first one gets the scripted failure. Later requests get the real
    // piece, which is how a retry can succeed.
    if (name + "@" + std::to_string(offset) == kFailingPiece) {
      std::lock_guard<std::mutex> guard(lock_);
      failingPieceTasks_.push_back(task);
      if (failingPieceTasks_.size() == 1) {
        response.status = failure_.Status;
        response.set_content(failure_.Body, "text/xml");
        return;
      }
    }
    // Any name other than a.bpl is served the bytes of b.bpl.
    response.set_content(PieceOf(name == "a.bpl" ? FileA() : "new b", offset, ""), "text/xml");
  }

  static std::string CopyOf(const std::string& name, const std::string& bytes) {
    // The CRC (UpdateCRC32 from 0) and the size listed here are what the client checks its
    // download against.
    return "<FILE action=\"copy\" NAME=\"" + name + "\" CRC=\"" +
           std::to_string(UpdateCRC32(0, bytes.data(), bytes.size())) + "\" SIZE=\"" +
           std::to_string(bytes.size()) + "\"/>";
  }

  const Reply failure_;
  mutable std::mutex lock_;
  std::vector<std::string> failingPieceTasks_;
  // http_ is declared last, so it is destroyed first, before the mutex and the vector its handler
  // uses.
  testing::LoopbackHttpServer http_;
};

// What one run came to.
struct Outcome {
  // Holds the exception's class name and message.
  std::string Error;  // empty when the update went through
  // Each entry is "kind text", and covers only the windows shown during this run.
  std::vector<std::string> Shown;
  std::vector<std::string> FailingPieceTasks;
  std::map<std::string, std::string> Folder;

  // The defaulted equality compares all four fields. The two runs must therefore match in error
  // text, windows, the exact task strings of the failing piece, and the folder's contents.
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Used in failure messages. It prints the number of failing-piece requests but not their task
// text.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "error \"" << outcome.Error << "\", shown:";
  for (const std::string& shown : outcome.Shown) out << " [" << shown << "]";
  return out << ", " << outcome.FailingPieceTasks.size() << " requests for " << kFailingPiece;
}

class FailingPieceTest : public ::testing::Test {
 protected:
  FailingPieceTest() {
    // Loads the resource list before any run, so that Synchronize finds CLIENT.
    UpdaterParams().SetResData(kResources);
    CreateNServerErrorHandlers();
    RegisterStandardErrorHandlers();
    // Retries between server jobs then happen at once. The old sleep is kept so the destructor can
    // put it back.
    previousSleep_ = SetServerJobSleep([](int) {});
  }
  ~FailingPieceTest() override {
    SetServerJobSleep(previousSleep_);
    FreeNServerErrorHandlers();
  }

  // A fresh program folder and session against a fresh server, the user answering answers.
  Outcome Run(int parallelFiles, const Reply& failure, const std::vector<int>& answers) {
    // Each parallelFiles value gets its own program folder. a.bpl is reset to "old a" before every
    // run, so each case starts from the same file.
    const std::string prog = dir_ / ("prog" + std::to_string(parallelFiles));
    std::filesystem::create_directories(prog);
    dir_.WriteFile("prog" + std::to_string(parallelFiles) + "/a.bpl", "old a");
    UpdateServer server(failure);
    CreateGlobalServer();
    // Compression is off so that the replies are the plain XML built by UpdateServer.
    // ParallelFiles=1 fetches one file at a time, and 3 fetches several at once.
    const TMemIniFile ini = TMemIniFile::FromText(
        "[SERVER]\nServerMode=HTTP\nClientCompression=FALSE\nServerCompression=FALSE\n"
        "[HTTP]\nURL=" +
        server.Url() + "\nParallelFiles=" + std::to_string(parallelFiles) + "\n");
    GlobalServer().Init(&ini);
    // Logs in as "nobody", which is the server's authentication action.
    GlobalServer().OpenNoBody();
    // Windows shown before this point are left out of the outcome.
    const size_t shownBefore = env_.Ui().ShownItems().size();
    // The answers are queued before the update starts. Each question shown takes the next one, and
    // the check at the end requires all of them to be used.
    for (const int answer : answers) env_.Ui().Answer(answer);
    TUpdateEngineOptions options;
    options.ExePath = prog;
    options.Services.Sleep = [](std::chrono::milliseconds) {};

    Outcome outcome;
    try {
      TUpdateFromServer(options).Synchronize({"CLIENT"});
    } catch (const ENError& e) {
      outcome.Error = std::string(e.ClassName()) + ": " + e.Msg();
    } catch (const Exception& e) {
      outcome.Error = std::string(e.ClassName()) + ": " + e.Message();
    }
    // The session and its kept connections end before the server stops.
    FreeGlobalServer();
    const std::vector<testing::Shown> shown = env_.Ui().ShownItems();
    for (size_t i = shownBefore; i < shown.size(); ++i)
      outcome.Shown.push_back(std::to_string(static_cast<int>(shown[i].Kind)) + " " +
                              shown[i].Text);
    outcome.FailingPieceTasks = server.FailingPieceTasks();
    // Staged .~new files are left out, so only files the update finished are compared.
    outcome.Folder = testing::FolderSnapshot(dir_, "prog" + std::to_string(parallelFiles));
    EXPECT_EQ(env_.Ui().PendingAnswers(), 0u) << "the script drifted from the windows shown";
    return outcome;
  }

  testing::EngineEnv env_;
  testing::TempDir dir_;

 private:
  TNServerJobSleep previousSleep_;
};

// Wraps the ERROR XML in the "error:" form of failure body. kLostConnection uses the "exception:"
// form instead.
std::string ErrorText(const std::string& xml) {
  return "error:" + xml;
}

// The connection-loss failure. It shows one window, and answering mrYes retries the piece.
constexpr char kLostConnection[] =
    "exception:<ERROR code=\"-2147467260\"><MESSAGE><![CDATA[Нет соединения с сервером "
    "приложений.\r\rConnection reset by peer]]></MESSAGE></ERROR>";
// An ERROR whose IGNORE_PARAMS names a.bpl. It shows one window, and answering mrYes ignores it
// and requests the piece again.
constexpr char kIgnorable[] =
    "<ERROR code=\"55\"><MESSAGE><![CDATA[Файл занят другим процессом]]></MESSAGE>"
    "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"55\" PARAM=\"a.bpl\"/></IGNORE_PARAMS></ERROR>";

TEST_F(FailingPieceTest, EachFailingRequestIsSentOnceAndEndsAsWithOneFileAtATime) {
  struct Case {
    const char* what;
    Reply failure;
    std::vector<int> answers;  // the user's, in order
    size_t requests;           // of the failing piece, the user's retries included
    size_t windows;            // shown to the user on the way
    bool updated;
  };
  // HTTP statuses, plain server errors and undecodable bodies each end the update without a
  // window. The lost connection and the ignorable error ask once, and cost a second request when
  // answered mrYes. The warning case's first reply is the real middle piece plus a WARNINGS
  // element, so it shows one window and still updates.
  const Case cases[] = {
      {"an overloaded server (503)", {503, "overloaded"}, {}, 1, 0, false},
      {"a missing page (404)", {404, "no such page"}, {}, 1, 0, false},
      {"a server error",
       {200, ErrorText("<ERROR code=\"17\"><MESSAGE><![CDATA[Файл не найден]]></MESSAGE></ERROR>")},
       {},
       1,
       0,
       false},
      {"an answer that does not unpack", {200, "gzipv2 is no gzip member"}, {}, 1, 0, false},
      {"a lost connection, not restored", {200, kLostConnection}, {}, 1, 1, false},
      {"a lost connection, restored", {200, kLostConnection}, {mrYes}, 2, 1, true},
      {"an ignorable error, not ignored", {200, ErrorText(kIgnorable)}, {}, 1, 1, false},
      {"an ignorable error, ignored", {200, ErrorText(kIgnorable)}, {mrYes}, 2, 1, true},
      {"a warning",
       {200, UpdateServer::PieceOf(UpdateServer::FileA(), 100000,
                                   "<WARNINGS><W>Файл a.bpl устарел</W></WARNINGS>")},
       {},
       1,
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome inOrder = Run(1, c.failure, c.answers);
    // Each run starts its own UpdateServer, so the request counts of the two runs do not add up.
    const Outcome overlapping = Run(3, c.failure, c.answers);

    // Run with three files at a time, each case must end exactly as it does with one file at a
    // time.
    EXPECT_EQ(overlapping, inOrder);
    EXPECT_EQ(inOrder.FailingPieceTasks.size(), c.requests) << inOrder;
    EXPECT_EQ(overlapping.FailingPieceTasks.size(), c.requests) << overlapping;
    EXPECT_EQ(inOrder.Shown.size(), c.windows) << inOrder;
    // An empty Error means Synchronize returned normally.
    EXPECT_EQ(inOrder.Error.empty(), c.updated) << inOrder;
    if (c.updated) {
      // The retried middle piece must land at its offset: the three pieces together must rebuild
      // FileA exactly.
      EXPECT_EQ(inOrder.Folder.at("a.bpl"), UpdateServer::FileA());
    }
  }
}

}  // namespace
}  // namespace xel2
