// Clients at many addresses polling their invoice change queue, storing invoices (a change queued for
// every client) and taking new invoice codes, while the clock moves on by seconds or hours. Each
// request passes through the expiry of quiet clients first, as on the request path. Checked against
// what each client did and when:
// - a poll returns exactly the changes since the client's last poll, or nothing when the client is
//   new, has been quiet past the idle time, or was pushed out by the cap on queues (and then only);
// - a client quiet for longer than the idle time (plus the minute between looks) is served as new
//   and holds no reservation, while a client that keeps sending keeps its reservation;
// - the queues never pass their cap.
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/lxmldbmanager_unit.h"
#include "fuzz_support.h"
#include "input_reader.h"
#include "server/client_expiry.h"
#include "server/documents/numbering.h"
#include "server/listings/grille.h"

namespace {

using Clock = std::chrono::steady_clock;

// More addresses than the queues a kind keeps.
constexpr unsigned kAddresses = 2 * CONST_MAX_CLIENT_QUEUES + 88;

const std::string& Address(unsigned a) {
  static const std::vector<std::string> addresses = [] {
    std::vector<std::string> all;
    for (unsigned i = 0; i < kAddresses; ++i)
      all.push_back("10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1");
    return all;
  }();
  return addresses[a];
}

// The client of an address, from its text.
unsigned ClientOf(const std::string& address) {
  static const std::map<std::string, unsigned> clients = [] {
    std::map<std::string, unsigned> all;
    for (unsigned a = 0; a < kAddresses; ++a) all.emplace(Address(a), a);
    return all;
  }();
  auto it = clients.find(address);
  return it == clients.end() ? kAddresses : it->second;
}

TXMLDBManager& EmptyIndex() {
  static std::unique_ptr<TXMLDBManager> store = [] {
    fuzz_support::WriteFile("Data/Factures.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bases>\n  <factures/>\n</bases>\n");
    return std::make_unique<TXMLDBManager>(fuzz_support::FuzzFiles(), "./Data/Factures.xml");
  }();
  return *store;
}

struct TClient {
  bool fPolled = false;
  Clock::time_point fLastPoll{};
  std::size_t fSeenChanges = 0;  // changes published before its last poll
  bool fRequested = false;
  Clock::time_point fLastRequest{};
  std::string fCode;  // its last code, while it surely still holds it
};

class THarness {
 public:
  explicit THarness(std::chrono::minutes idle)
      : fIdle(idle),
        fNumbering(fuzz_support::FuzzFiles(), fCheckpoint, EmptyIndex(), EmptyIndex(), EmptyIndex()),
        fExpiry({&fGrille}, fNumbering, idle, [this] { return fNow; }) {
    fGrille.SetClock([this] { return fNow; });
  }

  void Advance(std::chrono::seconds by) { fNow += by; }

  void Poll(unsigned a) {
    Request(a);
    const std::string changes = fGrille.TakeUpdates(Address(a));
    TClient& client = fClients[a];
    const std::string expected = client.fPolled ? ChangesSince(client.fSeenChanges) : "";
    if (changes == expected) {
      if (!expected.empty() && fNow - client.fLastPoll > fIdle + CONST_CLIENT_EXPIRY_PERIOD) std::abort();
    } else if (!changes.empty() || !(fNow - client.fLastPoll > fIdle || PushedOut(a))) {
      std::abort();
    }
    client.fPolled = true;
    client.fLastPoll = fNow;
    client.fSeenChanges = fChanges.size();
    if (fGrille.Updates().GetCount() > CONST_MAX_CLIENT_QUEUES) std::abort();
  }

  void Store(unsigned a) {
    Request(a);
    fChanges.push_back("FA" + std::to_string(fChanges.size()) + ";ligne");
    fGrille.QueueEntry(fChanges.back());
  }

  void TakeCode(unsigned a) {
    Request(a);
    fClients[a].fCode = fNumbering.CreateNewFactureCode(Address(a));
    CheckReservations();
  }

 private:
  void Request(unsigned a) {
    TClient& client = fClients[a];
    // Quiet past the idle time: its reservation may be released at the next look.
    if (client.fRequested && fNow - client.fLastRequest > fIdle) client.fCode.clear();
    fExpiry.NoteRequest(Address(a));
    client.fRequested = true;
    client.fLastRequest = fNow;
    CheckReservations();
  }

  void CheckReservations() {
    const TListOfPairOfStrings& reservations = fNumbering.CodesPieceReserves();
    for (int i = 0; i < reservations.GetCount(); ++i) {
      const TPairOfStrings* reservation = reservations.GetItem(i);
      if (reservation == nullptr) continue;
      const unsigned a = ClientOf(reservation->Value);
      if (a == kAddresses || !fClients[a].fRequested) std::abort();
      if (fNow - fClients[a].fLastRequest > fIdle + CONST_CLIENT_EXPIRY_PERIOD)
        std::abort();  // kept too long
    }
    for (unsigned a = 0; a < kAddresses; ++a) {
      const TClient& client = fClients[a];
      if (client.fCode.empty() || fNow - client.fLastRequest > fIdle) continue;
      if (reservations.GetValue(client.fCode) != Address(a)) std::abort();  // released while active
    }
  }

  std::string ChangesSince(std::size_t seen) const {
    std::string joined;
    for (std::size_t i = seen; i < fChanges.size(); ++i) joined += (i > seen ? ";" : "") + fChanges[i];
    return joined;
  }

  // Whether enough other clients polled since its last poll to push its queue out of the cap.
  bool PushedOut(unsigned a) const {
    std::size_t others = 0;
    for (unsigned b = 0; b < kAddresses; ++b)
      if (b != a && fClients[b].fPolled && fClients[b].fLastPoll >= fClients[a].fLastPoll) ++others;
    return others >= CONST_MAX_CLIENT_QUEUES;
  }

  std::chrono::minutes fIdle;
  Clock::time_point fNow{};
  TRequestCheckpoint fCheckpoint;
  TGrille fGrille{fCheckpoint};
  TNumbering fNumbering;
  TClientExpiry fExpiry;
  std::vector<std::string> fChanges;
  TClient fClients[kAddresses];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  fuzz_support::TInputReader input(data, size);
  THarness harness(std::chrono::minutes(1 + input.Below(30)));
  while (!input.Empty()) {
    const unsigned op = input.Below(4);
    const unsigned who = input.Word() % kAddresses;
    switch (op) {
      case 0:
        harness.Poll(who);
        break;
      case 1:
        harness.Store(who);
        break;
      case 2:
        harness.TakeCode(who);
        break;
      default:  // seconds, or up to two hours
        harness.Advance(std::chrono::seconds(who % 256 < 128 ? who % 256 : (who % 256 - 127) * 60));
    }
  }
  fuzz_support::ForgetNotices();
  return 0;
}
