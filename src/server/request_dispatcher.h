#pragma once
// The server's single request handler: maps a request id to an operation of the main window, saves
// the three document indexes, and keeps the request log (memo and ./Data/logsGestion_Server.txt).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TBorvanServer_Form;
namespace platform {
class TTextView;
}

inline constexpr const char* CONST_LOG_FILE = "./Data/logsGestion_Server.txt";
// Where a request that changes several files lists its changes while it makes them (see
// platform/file_transaction.h); empty between requests.
inline constexpr const char* CONST_JOURNAL_FILE = "./Data/RequeteEnCours.journal";
// Lines kept by the request log.
constexpr int CONST_MAX_LOG_LINES = 2000;
// A reply longer than this is logged by its beginning only.
constexpr std::size_t CONST_MAX_LOGGED_REPLY = 200;
// A "TEST" line of the log grows by one dash per probe request until it reaches this length.
constexpr std::size_t CONST_MAX_TEST_LINE = 100;
// Longest request message and id copied into the log (longer ones are cut and marked), and the most
// bytes the log keeps (its oldest lines go first): the log is copied to its file after requests, so
// its size is what hostile traffic could make the server write each time.
constexpr std::size_t CONST_MAX_LOGGED_MESSAGE = 4096;
constexpr std::size_t CONST_MAX_LOGGED_ID = 200;
constexpr std::size_t CONST_MAX_LOG_BYTES = 1024 * 1024;

// Keeps the request log within its line and byte caps, its oldest lines going first.
void LimitRequestLog(platform::TTextView& aMemo);

// One row of the command table: the id, and the call of the subsystem operation that serves it with
// the request's message or its sender's IP address, giving the reply.
struct TCommand {
  std::string_view fId;
  std::string (*fRun)(TBorvanServer_Form& form, const std::string& aMsg, const std::string& aSrcIP);
};

// The reply of the "INFO..." ids: a document's header values, followed by ";" and its lines when it
// has lines. The header is read before the lines.
template <auto MetaDatasOp, auto LignesOp, typename TReads>
std::string MetaDatasAndLignes(const TReads& aReads, const std::string& aCode) {
  std::string reply = (aReads.*MetaDatasOp)(aCode);
  const std::string lines = (aReads.*LignesOp)(aCode);
  if (!lines.empty()) reply += ";" + lines;
  return reply;
}

// The command table in matching order; an id absent from it is answered as an unknown id.
const std::vector<TCommand>& CommandTable();
// The first row whose id equals anId exactly (letter case matters), or nullptr.
const TCommand* FindCommand(std::string_view anId);

// Handles one request on the single main window BorvanServer_Form; the transport's handler.
std::string OnReceiveGestion(const std::string& anId, const std::string& aMsg,
                             const std::string& aSrcIP);
// Handles one request on the given window: log line, operation, index saves (all ids but "test"),
// reply line, log trimmed and copied to its file. An exception escaping the operation is reported
// and answered with the empty reply. The request's file changes are made all or nothing: when they
// cannot be written, memory is put back as before the request, the operator is told which file and
// why, and the reply is the empty reply of a refused request.
std::string DispatchRequest(TBorvanServer_Form& form, const std::string& anId, const std::string& aMsg,
                            const std::string& aSrcIP);
// The same with another command table (tests).
std::string DispatchRequestWithTable(const std::vector<TCommand>& aTable, TBorvanServer_Form& form,
                                     const std::string& anId, const std::string& aMsg,
                                     const std::string& aSrcIP);

// Request log lines; now is the date and time text ("14/12/2026 15:35:37").
void WriteRequestLine(platform::TTextView& aMemo, const std::string& anId, const std::string& aMsg,
                      const std::string& aSrcIP, const std::string& now);
void WriteReplyLine(platform::TTextView& aMemo, const std::string& aReply, const std::string& now);
