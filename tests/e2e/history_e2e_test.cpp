// The history of changes over a real server: one entry per request that changes something, chained,
// and borvan_server --verify-history run in the server's folder, while it serves and after it stopped.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/http_test_client.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

// Drives a real server and checks, after each request, how the files under Data/Historique have
// grown. The first test sends a fixed series of requests, reads the last history line back through
// the small parsing helpers, then runs the verification as a separate process, once beside the
// live server and once after a line file was altered. The second test reaches the same
// verification over the console's HTTP routes, where it first has to collect a session cookie and
// a CSRF token. In both, the steps build on the state left by the earlier ones, so their order
// matters.
struct TVerifyRun {
  // Stays -1 when the pipe cannot be opened or the process did not end by a normal exit, so it
  // cannot be mistaken for the verifier's own 0 or 1.
  int fStatus = -1;
  std::string fOutput;
};

// borvan_server --verify-history run in aHome.
TVerifyRun VerifyHistoryIn(const std::string& aHome) {
  // The && keeps the verifier from running in the wrong folder if cd fails. popen hands back
  // standard output only, hence 2>&1 to have the error text in the failure messages too. The
  // single quotes allow blanks in both paths, but not a single quote.
  const std::string command = "cd '" + aHome + "' && '" + BORVAN_SERVER_BINARY + "' --verify-history 2>&1";
  TVerifyRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  // Reads until fread gives 0, so the output is drained before pclose waits for the process; a
  // child blocked on a full pipe would never end.
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.fOutput.append(buffer.data(), got);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not the exit code, so it has to be unpacked before it can be
  // compared with 0 or 1.
  run.fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Joins the lines of the history files in the order ListFiles names them. The tests take the last
// line as the newest entry and the one before it as its predecessor, so that order has to be the
// order of writing.
std::vector<std::string> HistoryLines(const TTestDataFolder& aFolder) {
  std::vector<std::string> lines;
  for (const std::string& name : aFolder.ListFiles("Data/Historique"))
    for (std::string& line : aFolder.ReadLines("Data/Historique/" + name)) lines.push_back(std::move(line));
  return lines;
}

// Fields count from 1. For "a;b;c" and field 2, start moves to 2, the next ';' is at 3 and the
// result is "b". The last field has no ';' after it; the huge length that results is cut by substr
// at the end of the line. The line must hold at least aField fields.
std::string Field(const std::string& aLine, int aField) {
  std::size_t start = 0;
  for (int i = 1; i < aField; ++i) start = aLine.find(';', start) + 1;
  return aLine.substr(start, aLine.find(';', start) - start);
}

// The "<kind>:<code>" of each subject of an entry, in order.
std::vector<std::string> SubjectKeys(const std::string& anEntry) {
  std::vector<std::string> keys;
  const std::string subjects = Field(anEntry, 5);
  // Subjects are parted by blanks and each has its key before a '='. With "a:1=x b:2=y" the blank
  // is at 5, giving "a:1", and at becomes 6; the second search finds no blank, so min turns npos
  // into the size 11, "b:2" is added and at = 12 ends the loop.
  for (std::size_t at = 0; at < subjects.size();) {
    const std::size_t blank = std::min(subjects.find(' ', at), subjects.size());
    keys.push_back(subjects.substr(at, subjects.find('=', at) - at));
    at = blank + 1;
  }
  return keys;
}

// Puts the number of lines between the header and the lines: "H" with "a;1" and "b;2" gives
// "H;2;a;1;b;2".
std::string Lines(const std::string& header, const std::vector<std::string>& lines) {
  std::string msg = header + ";" + std::to_string(lines.size());
  for (const std::string& line : lines) msg += ";" + line;
  return msg;
}

TEST(HistoryTest, EveryChangingRequestAddsOneChainedEntryThatTheVerificationAccepts) {
  TTestDataFolder folder;
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitReady());
  // The address is chosen here because field 3 of each entry is compared with it below.
  auto client = server.NewClient("127.0.0.3");
  struct TStep {
    const char* fId;
    std::string fMsg;
    std::vector<std::string> fSubjects;  // the kinds and codes its entry names; empty: no entry
  };
  // The order is part of the test, since expected codes follow from earlier steps: FA36003 is
  // reserved, cancelled and then taken by the duplicate, which is why the later DEVISTOFACTURE
  // gets FA36004. The deletions come last so that the codes they remove are still there for the
  // steps before.
  const std::vector<TStep> steps = {
      {"NEWFACTURECODE", "", {"reserve:FA36001"}},
      {"UPDATEFACTURE",
       Lines("FA36001;01/03/2026;0123;PHARMA NORD;30;36;6;100", {"A1;ASPIRINE;1;10;10", "B2;SIROP;2;10;20"}),
       {"facture:FA36001"}},
      {"UPDATEFACTURE",
       Lines("FA36002;03/03/2026;0123;PHARMA NORD;30;36;6;100", {"A1;ASPIRINE;1;10;10", "B2;SIROP;2;10;20"}),
       {"facture:FA36002"}},
      {"INFOFACTURE", "FA36001", {}},
      // A new code releases the one its client held before.
      {"NEWDEVISCODE", "", {"reserve:DE7001", "reserve:FA36001"}},
      {"UPDATEDEVIS", Lines("DE7001;01/03/2026;0456;PHARMA SUD;1;1;0;1", {"C;c;1;1;1"}), {"devis:DE7001"}},
      {"NEWAVOIRCODE", "", {"reserve:AV2001", "reserve:DE7001"}},
      {"UPDATEAVOIR", "AV2001;01/03/2026;0789;PHARMA EST;8;9,6;1;D;d;1;1;1", {"avoir:AV2001"}},
      {"NEWFACTURECODE", "", {"reserve:AV2001", "reserve:FA36003"}},
      {"CANCELRESERVATION", "FA36003", {"reserve:FA36003"}},
      {"DUPLICATEFACTURE", "FA36001", {"facture:FA36003"}},
      {"DUPLICATEFA0FACTURE", "FA36001", {"facture:FA036001"}},
      {"DUPLICATEDEVIS", "DE7001", {"devis:DE7002"}},
      {"DUPLICATEAVOIR", "AV2001", {"avoir:AV2002"}},
      {"FACTURETODEVIS", "FA36002", {"devis:DE7003"}},
      {"DEVISTOFACTURE", "DE7001", {"facture:FA36004"}},
      {"ADDLOTETPEREMPTION", "1001;VITAMINE C;L22;12/2030;FA36001;FA36002", {"bl:BL36001", "bl:BL36002"}},
      {"ADDLOTETPEREMPTION", "1000;ASPIRINE;A7;01/2031;FA36001", {"bl:BL36001"}},
      {"INFOBL", "FA36001", {"bl:BL36001"}},  // sorted by designation: the note is rewritten
      {"INFOBL", "FA36001", {}},              // already sorted: nothing changes
      {"SCINDERFACTURE", "FA36001;2", {"facture:FA360011", "facture:FA360012"}},
      {"FUSIONNERFACTURE", "FA36001;FA36002", {"facture:FA36005", "reserve:FA36005"}},
      {"DELETEDEVIS", "DE7002", {"devis:DE7002"}},
      {"DELETEAVOIR", "AV2002", {"avoir:AV2002"}},
      {"DELETEFACTURE", "FA36004", {"facture:FA36004"}},
  };
  std::size_t entries = HistoryLines(folder).size();
  ASSERT_EQ(entries, 1u) << "the first start writes the genesis entry";
  for (const TStep& step : steps) {
    // Waiting for the reply first means the history is read only once the request was answered:
    // the entry has to be in the file by then.
    ASSERT_TRUE(client->Request(step.fId, step.fMsg, 10s).has_value()) << step.fId;
    const std::vector<std::string> lines = HistoryLines(folder);
    if (step.fSubjects.empty()) {
      EXPECT_EQ(lines.size(), entries) << step.fId << " added an entry: " << lines.back();
    } else {
      // An assertion, not an expectation: the checks below read the last two lines and would
      // compare the wrong entries if none or several had been added.
      ASSERT_EQ(lines.size(), entries + 1) << step.fId;
      const std::string& entry = lines.back();
      EXPECT_EQ(Field(entry, 3), "127.0.0.3");
      EXPECT_EQ(Field(entry, 4), step.fId);
      EXPECT_EQ(SubjectKeys(entry), step.fSubjects) << entry;
      // Field 7 of one entry must come back as field 6 of the next. The genesis entry guarantees
      // that there is a line before the first one added here.
      EXPECT_EQ(Field(entry, 6), Field(lines[lines.size() - 2], 7)) << "chained to the entry before";
    }
    // Counted afresh, so that one unexpected entry is reported for its own step and not again for
    // each step after it.
    entries = HistoryLines(folder).size();
  }

  // Run while the server still has the folder open: the verification must neither need it stopped
  // nor miss an entry already written, hence the comparison with the exact count.
  const TVerifyRun whileServing = VerifyHistoryIn(folder.Home());
  EXPECT_EQ(whileServing.fStatus, 0) << whileServing.fOutput;
  EXPECT_NE(
      whileServing.fOutput.find("Verification de l'historique : " + std::to_string(entries) + " entrees"),
      std::string::npos)
      << whileServing.fOutput;
  EXPECT_EQ(server.Stop(), 0);

  // A line file changed by hand while the server is stopped.
  folder.WriteFile("Data/Factures/FA36001.db",
                   folder.ReadFile("Data/Factures/FA36001.db").value_or("") + "X;X;1;1;1\r\n");
  // An appended product line leaves the history itself untouched, so the mismatch can only show by
  // comparing the document's file with what the history holds for it. Status 1 tells this result
  // from a run that failed to start.
  const TVerifyRun tampered = VerifyHistoryIn(folder.Home());
  EXPECT_EQ(tampered.fStatus, 1) << tampered.fOutput;
  EXPECT_NE(tampered.fOutput.find("facture FA36001 : fichier de lignes modifie hors du serveur"),
            std::string::npos)
      << tampered.fOutput;
}

// The console shows the last verification and runs one on demand, with a session and its anti-forgery
// token only.
class HistoryConsoleTest : public TServerTest {
 protected:
  // Port 0 lets the system pick a free port; the test reads the actual one from the server's
  // output.
  void SetUpDataFolder(TTestDataFolder& folder) override { folder.SetConsolePort(0); }
};

TEST_F(HistoryConsoleTest, TheConsoleShowsTheLastVerificationAndRunsOneOnDemand) {
  const unsigned short port = ConsolePortIn(fServer->StandardOutput());
  ASSERT_NE(port, 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  // The file ends with a newline that is not part of the token and would otherwise be sent in the
  // login form.
  std::string token = fFolder->ReadFile("Data/console.token").value_or("");
  while (!token.empty() && token.back() == '\n') token.pop_back();
  const THttpResponse login = HttpExchange(port,
                                           "POST /login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" +
                                               host + "\r\nContent-Type: application/x-www-form-urlencoded",
                                           "token=" + token);
  // Keeps only the name=value part of Set-Cookie, up to the first ';'. The leading line break lets
  // the text be appended straight after the Host header.
  const std::string cookie =
      "\r\nCookie: " + login.Header("set-cookie").substr(0, login.Header("set-cookie").find(';'));
  const std::string session = HttpExchange(port, "GET /api/session HTTP/1.1\r\nHost: " + host + cookie).fBody;
  // 13 is the length of "csrfToken":" with its quotes and colon, so at stands on the first
  // character of the value, which runs to the next quote.
  const std::size_t at = session.find("\"csrfToken\":\"") + 13;
  const std::string csrf = session.substr(at, session.find('"', at) - at);
  // The extra headers are pasted in raw, so each must begin with its own line break; an empty
  // string makes a request without a session.
  const auto get = [&](const std::string& headers) {
    return HttpExchange(port, "GET /api/historique HTTP/1.1\r\nHost: " + host + headers);
  };
  const auto verify = [&](const std::string& headers) {
    return HttpExchange(port, "POST /api/historique/verifier HTTP/1.1\r\nHost: " + host +
                                  "\r\nOrigin: http://" + host + headers);
  };

  EXPECT_EQ(get("").fStatus, 401);
  const THttpResponse before = get(cookie);
  EXPECT_EQ(before.fStatus, 200);
  // Has to be asked before the first successful run, as null stands for no verification yet.
  EXPECT_NE(before.fBody.find("\"verification\":null"), std::string::npos) << before.fBody;
  EXPECT_EQ(verify(cookie).fStatus, 403) << "without the anti-forgery token";
  // Adds one entry to the genesis and one document to the store, which gives the 2 entries and 1
  // document in the summary below.
  ASSERT_EQ(Request("UPDATEFACTURE",
                    Lines("FA36001;01/03/2026;0123;PHARMA NORD;30;36;6;100", {"A1;ASPIRINE;1;10;10"})),
            "");
  const THttpResponse ran = verify(cookie + "\r\nX-CSRF-Token: " + csrf);
  EXPECT_EQ(ran.fStatus, 200);
  EXPECT_NE(ran.fBody.find(
                "\"summary\":\"Verification de l'historique : 2 entrees, 1 documents et bons de livraison, "
                "aucune anomalie\""),
            std::string::npos)
      << ran.fBody;
  // The invoice's own history: the genesis does not name it, its store does.
  const THttpResponse document =
      HttpExchange(port, "GET /api/historique/document?code=FA36001 HTTP/1.1\r\nHost: " + host + cookie);
  EXPECT_EQ(document.fStatus, 200);
  EXPECT_NE(document.fBody.find("\"number\":2,"), std::string::npos) << document.fBody;
  EXPECT_NE(document.fBody.find("\"request\":\"UPDATEFACTURE\""), std::string::npos) << document.fBody;
  EXPECT_EQ(document.fBody.find("GENESE"), std::string::npos) << document.fBody;
  fFolder->WriteFile("Data/Factures/FA36001.db", "changed by hand\r\n");
  // The answer is dropped on purpose: the GET that follows must show the outcome of this run,
  // which proves that the console keeps the last result.
  verify(cookie + "\r\nX-CSRF-Token: " + csrf);
  const THttpResponse after = get(cookie);
  EXPECT_NE(after.fBody.find("\"ok\":false"), std::string::npos) << after.fBody;
  EXPECT_NE(after.fBody.find("facture FA36001 : fichier de lignes modifie hors du serveur"),
            std::string::npos)
      << after.fBody;
}

}  // namespace
