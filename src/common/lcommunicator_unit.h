#pragma once
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp_endpoint.h"

// Field n (from 1) of a datagram text, ';'-separated; a missing field reads as empty.
std::string_view DatagramField(std::string_view text, int n);
// Everything from field n (from 1) to the end of a datagram text; empty when it has fewer fields.
std::string_view DatagramFromField(std::string_view text, int n);

// The request handler: (request id, message, sender's IPv4 address) -> reply message.
using TServerReceiveCallback = std::function<std::string(const std::string& theId, const std::string& theMsg,
                                                         const std::string& theSourceIP)>;

// Longest reply sent in one datagram, and the size of each part of a longer one.
constexpr std::size_t CONST_MESSAGE_MAX_SIZE = 20000;

// Limits that keep a flood of forged datagrams from growing the server's memory without bound.
// A multi-part message of more parts than this is refused (256 parts of 20000 bytes: 5 MB).
constexpr int CONST_MAX_PARTS = 256;
// Senders with a multi-part message under reassembly; past this the least recently active is dropped.
constexpr std::size_t CONST_MAX_REASSEMBLY_SENDERS = 256;
// Bytes held by one sender's reassembly; a message growing past this is dropped.
constexpr std::size_t CONST_MAX_REASSEMBLY_BYTES = 8 * 1024 * 1024;
// Bytes held by all reassemblies together; past this the least recently active ones are dropped.
constexpr std::size_t CONST_MAX_TOTAL_REASSEMBLY_BYTES = 64 * 1024 * 1024;
// Bytes of reply datagrams waiting to be sent; a reply that would pass this is dropped.
constexpr std::size_t CONST_MAX_SEND_QUEUE_BYTES = 256 * 1024 * 1024;
// A datagram the endpoint keeps refusing "for now" is dropped after this many send steps (10 s).
constexpr int CONST_MAX_SEND_ATTEMPTS = 500;

// Name the transport gives itself in its error reports.
inline constexpr const char* CONST_APPLICATION_NAME = "Borvan_Server_project";

// The server's network layer: turns datagrams of the endpoint into requests (id, message, sender),
// calls the handler, and queues the reply to the requester, cut into "partiel" parts when long.
// Runs on the event-loop thread only; the endpoint is owned by the caller and must outlive it.
class TServerCommunicator {
 public:
  // Listen check period and send step period.
  static constexpr int CONST_CONNEXION_CHECK_MS = 1000;
  static constexpr int CONST_SEND_STEP_MS = 20;

  // Binds the endpoint to aPort on all interfaces ("Server en ecoute" on standard output when that
  // succeeds) and starts both timers. Datagrams are read only after StartReceiving.
  TServerCommunicator(asio::io_context& io, platform::DatagramEndpoint& aComponent, unsigned short aPort,
                      TServerReceiveCallback onReceiveCallback);
  ~TServerCommunicator();
  TServerCommunicator(const TServerCommunicator&) = delete;
  TServerCommunicator& operator=(const TServerCommunicator&) = delete;

  // Starts reading datagrams (the server does so once its initialisation has run).
  void StartReceiving();
  // Stops both timers; nothing more is sent.
  void Stop();

  // Handles one received datagram.
  void OnRe(const std::string& payload, const std::string& sourceIP, unsigned short sourcePort);
  // One send step: sends the pending datagram, or the next queued one.
  void OnCanS();
  // Whether the endpoint is bound to the port.
  bool IsConnected() const;
  // Binds the endpoint again when it is not bound, printing "Server en ecoute" when that succeeds; a
  // failure is left for the next check (run every CONST_CONNEXION_CHECK_MS).
  void CheckConnexion();
  // Queues a reply to the given destination; note the order: message first, id second.
  void SendWithLengthManagement(const std::string& aMsg, const std::string& anId, const std::string& toIP,
                                unsigned short toPort);
  // The send timer's step: one OnCanS when a datagram is pending or queued.
  void ServerOnTimer();
  // Called before a queued reply is sent: work that must be done before any reply leaves (the copy of
  // the request log), kept off the request's own path.
  void SetBeforeSend(std::function<void()> aBeforeSend) { fBeforeSend = std::move(aBeforeSend); }

  int Port() const { return fPort; }
  std::size_t PendingDatagrams() const { return fSendBuffer.size() + (TempBuffer.empty() ? 0 : 1); }
  std::size_t SendersInReassembly() const { return fIncomingBuffer.size(); }

 private:
  struct TQueuedDatagram {
    std::string fText;
    std::string fIP;
    unsigned short fPort = 0;
  };
  struct TReassembly {
    std::vector<std::string> fSlots;
    std::size_t fBytes = 0;
    std::uint64_t fLastActivity = 0;
  };

  TQueuedDatagram GetNewChunk();
  void Enqueue(std::string text, const std::string& toIP, unsigned short toPort);
  void SendNow(const std::string& text, const std::string& toIP, unsigned short toPort);
  // Returns the request text when the part completed its message, else empty.
  bool HandlePart(const std::string& rcMsg, const std::string& senderKey, std::string& completed);
  void DropReassembly(const std::string& senderKey);
  void EnforceReassemblyLimits(const std::string& keep);
  void ArmConnexionTimer();
  void ArmSendTimer();

  TServerReceiveCallback fOnReceiveCallback;
  std::function<void()> fBeforeSend;
  platform::DatagramEndpoint& fComponent;
  int fPort;
  asio::steady_timer fConnexionTimer;
  // Reassembly per sender, keyed by "address:port".
  std::map<std::string, TReassembly> fIncomingBuffer;
  std::size_t fIncomingBytes = 0;
  std::uint64_t fActivityClock = 0;
  std::deque<TQueuedDatagram> fSendBuffer;
  std::size_t fSendBufferBytes = 0;
  asio::steady_timer SendTimer;
  std::string TempBuffer;
  std::string fTempIP;
  unsigned short fTempPort = 0;
  int fTempAttempts = 0;
  bool fStopped = false;
  std::shared_ptr<int> fAlive;
};
