#pragma once
// The server's single request handler: maps a request id to an operation of the main window, saves
// the three document indexes, and keeps the request log (memo and ./Data/logsGestion_Server.txt).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/data_files.h"

class TBorvanServer_Form;
namespace platform {
class TTextView;
}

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

// What a request is, besides the reply its operation gives: what it may change, who may send it, how
// it is logged. The dispatcher decides from these alone, never from the id: a request that may change
// server state is checkpointed and undone when its files cannot be written; one that changes nothing
// is run without a checkpoint.
using TRequestFlags = unsigned;
// Changes nothing the server keeps (reads, listings, exports).
inline constexpr TRequestFlags CONST_REQ_READ_ONLY = 0;
// Stores, deletes or creates documents: the indexes, line files and trash, the listings and their
// change queues, the look-alike pairs, the numbering counters.
inline constexpr TRequestFlags CONST_REQ_CHANGES_DOCUMENTS = 1u << 0;
// Hands out or releases document codes (./Data/CodesReserves.db) and moves the numbering counters.
inline constexpr TRequestFlags CONST_REQ_CHANGES_RESERVATIONS = 1u << 1;
// Writes the delivery notes of ./Data/BonsDeLivraison/.
inline constexpr TRequestFlags CONST_REQ_CHANGES_DELIVERY_NOTES = 1u << 2;
// Makes or drains the sender's change queue of a listing (memory only).
inline constexpr TRequestFlags CONST_REQ_CHANGES_CLIENT_QUEUES = 1u << 3;
// Obeyed only from the server's own machine (a loopback sender); refused with a warning otherwise.
inline constexpr TRequestFlags CONST_REQ_OPERATOR_ONLY = 1u << 4;
// The liveness probe: logged as a row of dashes on one TEST line, no reply line, no index saved.
inline constexpr TRequestFlags CONST_REQ_PROBE = 1u << 5;
// The flags under which a request may change state that a refused request must put back.
inline constexpr TRequestFlags CONST_REQ_CHANGES_STATE =
    CONST_REQ_CHANGES_DOCUMENTS | CONST_REQ_CHANGES_RESERVATIONS | CONST_REQ_CHANGES_DELIVERY_NOTES |
    CONST_REQ_CHANGES_CLIENT_QUEUES;

// One row of the command table: the id, what the request is, and the call of the subsystem operation
// that serves it with the request's message or its sender's IP address, giving the reply.
struct TCommand {
  std::string_view fId;
  TRequestFlags fFlags;
  std::string (*fRun)(TBorvanServer_Form& form, const std::string& aMsg, const std::string& aSrcIP);

  bool Has(TRequestFlags aFlags) const { return (fFlags & aFlags) != 0; }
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
// True when a request of that id may change what the server stores for the office: documents,
// delivery notes or code reservations (not the change queues of the listings). False for an unknown id.
bool ChangesStoredData(std::string_view anId);

// Handles one request on the single main window BorvanServer_Form; the transport's handler.
std::string OnReceiveGestion(const std::string& anId, const std::string& aMsg, const std::string& aSrcIP);
// Handles one request on the given window: log line, operation, index saves (all but the probe),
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
                      const std::string& now);
// The probe's line: a dash added to the last line when it is a TEST line shorter than
// CONST_MAX_TEST_LINE, otherwise a new TEST line naming the sender.
void WriteProbeLine(platform::TTextView& aMemo, const std::string& aSrcIP, const std::string& now);
void WriteReplyLine(platform::TTextView& aMemo, const std::string& aReply, const std::string& now);
