#pragma once
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/lcommunicator_drop_report.h"
#include "common/lcommunicator_framing.h"
#include "common/lcommunicator_reassembly.h"
#include "common/lcommunicator_send_queues.h"
#include "platform/ip_networks.h"
#include "platform/udp_endpoint.h"

// The request handler: (request id, message, sender's IPv4 address) -> reply message.
using TServerReceiveCallback = std::function<std::string(const std::string& anId, const std::string& aMsg,
                                                         const std::string& aSourceIP)>;

// Bytes of reply datagrams waiting to be sent; a reply that would pass this is dropped.
constexpr std::size_t CONST_MAX_SEND_QUEUE_BYTES = 256 * 1024 * 1024;
// A datagram the endpoint keeps refusing "for now" is dropped after this many send steps (10 s).
constexpr int CONST_MAX_SEND_ATTEMPTS = 500;
// Replies that may wait for one client address. A full invoice listing of a large office is about
// 8 MB, and a starting client asks the three listings at once: twice that leaves room for growth.
constexpr std::size_t CONST_MAX_WAITING_BYTES_PER_ADDRESS = 16 * 1024 * 1024;
// Bytes all clients together may be sent per second: above the 20 MB/s of twenty clients each receiving
// a listing at full pace (one 20000-byte datagram every 20 ms), so it never slows an office down.
constexpr std::size_t CONST_MAX_SEND_BYTES_PER_SECOND = 24 * 1024 * 1024;

// Who may speak to the server and where it listens.
inline constexpr const char* CONST_DEFAULT_LISTEN_ADDRESS = "0.0.0.0";
// Loopback and the private and link-local ranges of IPv4 (the server listens on IPv4).
inline constexpr const char* CONST_DEFAULT_CLIENT_NETWORKS =
    "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16";
struct TTransportSettings {
  std::string fListenAddress = CONST_DEFAULT_LISTEN_ADDRESS;
  platform::IpNetworks fClientNetworks = *platform::IpNetworks::Parse(CONST_DEFAULT_CLIENT_NETWORKS);
};

// The server's network layer: turns datagrams of the endpoint into requests (id, message, sender),
// calls the handler, and queues the reply to the requester, cut into "partiel" parts when long.
// Only senders of the client networks are heard. Runs on the event-loop thread only; the endpoint is
// owned by the caller and must outlive it.
class TServerCommunicator {
 public:
  // Listen check period and send step period.
  static constexpr int CONST_CONNEXION_CHECK_MS = 1000;
  static constexpr int CONST_SEND_STEP_MS = 20;

  // Binds the endpoint to aPort on the listen address ("Server en ecoute" on standard output when that
  // succeeds) and starts both timers. Datagrams are read only after StartReceiving.
  TServerCommunicator(asio::io_context& io, platform::DatagramEndpoint& aComponent, unsigned short aPort,
                      TServerReceiveCallback onReceiveCallback, TTransportSettings settings = {});
  ~TServerCommunicator();
  TServerCommunicator(const TServerCommunicator&) = delete;
  TServerCommunicator& operator=(const TServerCommunicator&) = delete;

  // Starts reading datagrams (the server does so once its initialisation has run).
  void StartReceiving();
  // Stops both timers; nothing more is sent.
  void Stop();

  // Handles one received datagram.
  void OnRe(const std::string& payload, const std::string& sourceIP, unsigned short sourcePort);
  // The endpoint can send again: the destinations not yet served in this step get their datagram.
  void OnCanS();
  // Whether the endpoint is bound to the port.
  bool IsConnected() const;
  // Binds the endpoint again when it is not bound, printing "Server en ecoute" when that succeeds; a
  // failure is left for the next check (run every CONST_CONNEXION_CHECK_MS).
  void CheckConnexion();
  void Listen();
  // Queues a reply to the given destination; note the order: message first, id second.
  void SendWithLengthManagement(const std::string& aMsg, const std::string& anId, const std::string& toIP,
                                unsigned short toPort);
  // One send step: every destination with replies waiting gets its next datagram.
  void ServerOnTimer();
  // Called before a queued reply is sent: work that must be done before any reply leaves (the copy of
  // the request log), kept off the request's own path. While it answers false the replies wait (it
  // is asked again at the next send step).
  void SetBeforeSend(std::function<bool()> aBeforeSend) { fBeforeSend = std::move(aBeforeSend); }

  int Port() const { return fPort; }
  std::size_t PendingDatagrams() const { return fSendQueues.PendingDatagrams(); }
  std::size_t WaitingBytes() const { return fSendQueues.WaitingBytes(); }
  std::size_t SendersInReassembly() const { return fReassembly.Senders(); }
  // Datagrams from outside the client networks, and requests dropped because the sender's earlier
  // replies still wait beyond their cap.
  const TDropReport& RefusedSenders() const { return fRefusedSenders; }
  const TDropReport& DroppedRequests() const { return fDroppedRequests; }

 private:
  void SendNow(const std::string& text, const std::string& toIP, unsigned short toPort);
  void Dispatch(const std::string& rcMsg, const std::string& sourceIP, unsigned short sourcePort);
  void ServeDestinations();
  void ArmConnexionTimer();
  void ArmSendTimer();

  TServerReceiveCallback fOnReceiveCallback;
  std::function<bool()> fBeforeSend;
  platform::DatagramEndpoint& fComponent;
  int fPort;
  TTransportSettings fSettings;
  asio::steady_timer fConnexionTimer;
  TMessageReassembly fReassembly;
  TSendQueues fSendQueues;
  TDropReport fRefusedSenders{
      "TServerCommunicator: datagrammes refuses (expediteur hors des reseaux clients)"};
  TDropReport fDroppedRequests{
      "TServerCommunicator: requetes abandonnees (reponses en attente au-dela du plafond)"};
  std::optional<TDropReport::Clock::time_point> fLastListenFailureReport;
  asio::steady_timer SendTimer;
  bool fStopped = false;
  std::shared_ptr<int> fAlive;
};
