/*
 * Turns datagrams from the endpoint into requests, runs the handler on them and queues its
 * replies. OnRe takes each datagram, refuses senders outside the client networks, and passes whole
 * or completed requests to Dispatch. Queued replies leave through ServeDestinations, which is
 * driven both by the 20 ms send timer and by the endpoint's signal that it can send again. A
 * second timer checks each second that the endpoint is bound and calls Listen when it is not. Both
 * timers rearm themselves until fStopped is set or fAlive is gone.
 */
#include "common/lcommunicator_unit.h"

#include <chrono>
#include <exception>
#include <iostream>

#include "common/ltrace_unit.h"
#include "platform/operator_notices.h"

namespace {

constexpr std::string_view kPartiel = "partiel";

// A free function lets the constructor's initialiser list hand the queues a complete set of
// limits.
TSendLimits TransportLimits() {
  TSendLimits limits;
  limits.fMaxBytes = CONST_MAX_SEND_QUEUE_BYTES;
  limits.fMaxBytesPerAddress = CONST_MAX_WAITING_BYTES_PER_ADDRESS;
  limits.fBytesPerSecond = CONST_MAX_SEND_BYTES_PER_SECOND;
  limits.fMaxSendAttempts = CONST_MAX_SEND_ATTEMPTS;
  return limits;
}

}  // namespace

TServerCommunicator::TServerCommunicator(asio::io_context& io, platform::DatagramEndpoint& aComponent,
                                         unsigned short aPort, TServerReceiveCallback onReceiveCallback,
                                         TTransportSettings settings)
    : fOnReceiveCallback(std::move(onReceiveCallback)),
      fComponent(aComponent),
      fPort(aPort),
      fSettings(std::move(settings)),
      fConnexionTimer(io),
      fSendQueues(TransportLimits(), CONST_SEND_STEP_MS),
      SendTimer(io),
      fAlive(std::make_shared<int>(0)) {
  fComponent.SetOnReceive([this](const std::string& payload, const std::string& address,
                                 unsigned short port) { OnRe(payload, address, port); });
  fComponent.SetOnCanSend([this] { OnCanS(); });
  ArmConnexionTimer();
  ArmSendTimer();
  // A failed first bind does not fail the constructor: the connexion timer armed above tries again
  // once the event loop runs.
  Listen();
}

TServerCommunicator::~TServerCommunicator() {
  Stop();
  // The endpoint outlives this object and its callbacks capture this, so they must be removed here
  // or a later datagram would call into a destroyed object.
  fComponent.SetOnReceive(nullptr);
  fComponent.SetOnCanSend(nullptr);
  fAlive.reset();
}

void TServerCommunicator::StartReceiving() {
  fComponent.StartReceiving();
}

void TServerCommunicator::Stop() {
  // Cancelling a timer does not recall a handler already queued with a success code; the flag
  // makes such a handler return without working or rearming.
  fStopped = true;
  fConnexionTimer.cancel();
  SendTimer.cancel();
}

void TServerCommunicator::ArmConnexionTimer() {
  std::weak_ptr<int> alive = fAlive;
  fConnexionTimer.expires_after(std::chrono::milliseconds(CONST_CONNEXION_CHECK_MS));
  fConnexionTimer.async_wait([this, alive](const asio::error_code& ec) {
    // The order of the tests matters: fStopped is read through this, so a destroyed object has to
    // be noticed first, by way of the captured weak pointer.
    if (ec || alive.expired() || fStopped) return;
    CheckConnexion();
    ArmConnexionTimer();
  });
}

void TServerCommunicator::ArmSendTimer() {
  std::weak_ptr<int> alive = fAlive;
  SendTimer.expires_after(std::chrono::milliseconds(CONST_SEND_STEP_MS));
  SendTimer.async_wait([this, alive](const asio::error_code& ec) {
    if (ec || alive.expired() || fStopped) return;
    ServerOnTimer();
    ArmSendTimer();
  });
}

bool TServerCommunicator::IsConnected() const {
  return fComponent.IsBound();
}

void TServerCommunicator::CheckConnexion() {
  const auto now = TDropReport::Clock::now();
  fRefusedSenders.ReportIfDue(now);
  fDroppedRequests.ReportIfDue(now);
  if (!IsConnected()) Listen();
}

// A port that another program holds, or a listen address the machine does not have, leaves the server
// deaf: the operator is told at once, then once a minute while the check keeps trying every second.
void TServerCommunicator::Listen() {
  if (fComponent.Listen(static_cast<unsigned short>(fPort), fSettings.fListenAddress)) {
    std::cout << "Server en ecoute" << std::endl;
    // Forgetting the last report lets the next failure be told at once, even within the report
    // period of an earlier one.
    fLastListenFailureReport.reset();
    return;
  }
  const auto now = TDropReport::Clock::now();
  if (fLastListenFailureReport && now - *fLastListenFailureReport < TDropReport::kReportPeriod) return;
  fLastListenFailureReport = now;
  M.Error(
      "TServerCommunicator: ecoute impossible sur " + fSettings.fListenAddress + ":" + std::to_string(fPort),
      "-", fComponent.ListenError(), "- nouvel essai chaque seconde");
}

void TServerCommunicator::OnRe(const std::string& payload, const std::string& sourceIP,
                               unsigned short sourcePort) {
  // Tested before anything else, so a refused sender gets no answer, not even to the "test" probe,
  // and leaves no parts in the reassembly.
  if (!fSettings.fClientNetworks.Contains(sourceIP)) {
    fRefusedSenders.Count(sourceIP, TDropReport::Clock::now());
    return;
  }
  const std::string senderKey = sourceIP + ":" + std::to_string(sourcePort);
  // The operator's notices raised while this datagram is handled name its sender.
  platform::TNoticeSender noticeSender(senderKey);
  if (DatagramField(payload, 1) != kPartiel) {
    if (payload.find(';') != std::string::npos) fReassembly.Drop(senderKey);  // a whole request
    Dispatch(payload, sourceIP, sourcePort);
    return;
  }
  std::string completed;
  if (fReassembly.AddPart(payload, senderKey, completed)) Dispatch(completed, sourceIP, sourcePort);
}

void TServerCommunicator::Dispatch(const std::string& rcMsg, const std::string& sourceIP,
                                   unsigned short sourcePort) {
  // The bare "test" is the transport's own liveness probe, answered at once outside the send queue
  // and never handed to the dispatcher; "test;" is an ordinary request.
  if (rcMsg == "test") {
    SendNow("ok", sourceIP, sourcePort);
    return;
  }
  const std::size_t sep = rcMsg.find(';');
  // A request needs an id before its first ';'. A completed message still marked as a part is
  // dropped too, since it would otherwise reach the handler as a request.
  if (sep == std::string::npos || DatagramField(rcMsg, 1) == kPartiel) return;
  // The cap counts by address without the port, so clients sharing an address share it. Testing it
  // before the handler runs saves the work of a reply that could not be queued.
  if (fSendQueues.AddressOverCap(sourceIP)) {
    fDroppedRequests.Count(sourceIP, TDropReport::Clock::now());
    return;
  }

  const std::string id = rcMsg.substr(0, sep);
  const std::string msg = rcMsg.substr(sep + 1);
  std::string reply;
  if (fOnReceiveCallback) {
    try {
      reply = fOnReceiveCallback(id, msg, sourceIP);
    } catch (const std::exception& e) {
      M.Error("TServerCommunicator.OnRe: exception :", e.what());
      reply.clear();
    } catch (...) {
      M.Error("TServerCommunicator.OnRe: exception inconnue");
      reply.clear();
    }
  } else {
    M.Error("TServerCommunicator.OnRe:fOnReceiveCallback est necessaire");
  }
  // A handler that threw, or none at all, leaves an empty reply, which is queued under the
  // request's id like any other.
  SendWithLengthManagement(reply, id, sourceIP, sourcePort);
}

void TServerCommunicator::SendWithLengthManagement(const std::string& aMsg, const std::string& anId,
                                                   const std::string& toIP, unsigned short toPort) {
  fSendQueues.Add(anId, aMsg, toIP, toPort);
}

void TServerCommunicator::SendNow(const std::string& text, const std::string& toIP, unsigned short toPort) {
  fComponent.Send(text, toIP, toPort);
}

void TServerCommunicator::ServeDestinations() {
  if (fSendQueues.Empty()) return;
  // Asked only when something is waiting. On false the queue is left untouched, so no reply is
  // lost.
  if (fBeforeSend && !fBeforeSend()) return;
  fSendQueues.Serve([this](const std::string& text, const std::string& address, unsigned short port) {
    return fComponent.Send(text, address, port);
  });
}

void TServerCommunicator::OnCanS() {
  ServeDestinations();
}

void TServerCommunicator::ServerOnTimer() {
  // Only the timer opens a new step; OnCanS goes on within the current one, so a readiness signal
  // does not give a destination a second turn.
  fSendQueues.StartStep();
  ServeDestinations();
}
