#include "common/lcommunicator_unit.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <iostream>

#include "common/ltrace_unit.h"

namespace {

constexpr std::string_view kPartiel = "partiel";
constexpr const char* kAllInterfaces = "0.0.0.0";
// Longest echo of a malformed field in an error report.
constexpr std::size_t kMaxEchoedField = 64;

// "0", or an optional minus sign and digits without a leading zero, at most 18 characters.
bool IsIntegerText(std::string_view text, long long& value) {
  if (text.empty() || text.size() > 18) return false;
  std::string_view digits = text[0] == '-' ? text.substr(1) : text;
  if (digits.empty() || (digits[0] == '0' && text != "0")) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

// The part count of a multi-part message: a decimal number, leading zeros and a sign allowed.
bool ReadPartCount(std::string_view text, long long& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string Echo(std::string_view field) {
  if (field.size() <= kMaxEchoedField) return std::string(field);
  return std::string(field.substr(0, kMaxEchoedField)) + "...";
}

}  // namespace

TServerCommunicator::TServerCommunicator(asio::io_context& io, platform::DatagramEndpoint& aComponent,
                                         unsigned short aPort, TServerReceiveCallback onReceiveCallback)
    : fOnReceiveCallback(std::move(onReceiveCallback)),
      fComponent(aComponent),
      fPort(aPort),
      fConnexionTimer(io),
      SendTimer(io),
      fAlive(std::make_shared<int>(0)) {
  fComponent.SetOnReceive([this](const std::string& payload, const std::string& address,
                                 unsigned short port) { OnRe(payload, address, port); });
  fComponent.SetOnCanSend([this] { OnCanS(); });
  ArmConnexionTimer();
  ArmSendTimer();
  if (fComponent.Listen(static_cast<unsigned short>(fPort), kAllInterfaces))
    std::cout << "Server en ecoute" << std::endl;
}

TServerCommunicator::~TServerCommunicator() {
  Stop();
  fComponent.SetOnReceive(nullptr);
  fComponent.SetOnCanSend(nullptr);
  fAlive.reset();
}

void TServerCommunicator::StartReceiving() {
  fComponent.StartReceiving();
}

void TServerCommunicator::Stop() {
  fStopped = true;
  fConnexionTimer.cancel();
  SendTimer.cancel();
}

void TServerCommunicator::ArmConnexionTimer() {
  std::weak_ptr<int> alive = fAlive;
  fConnexionTimer.expires_after(std::chrono::milliseconds(CONST_CONNEXION_CHECK_MS));
  fConnexionTimer.async_wait([this, alive](const asio::error_code& ec) {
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
  if (IsConnected()) return;
  if (fComponent.Listen(static_cast<unsigned short>(fPort), kAllInterfaces))
    std::cout << "Server en ecoute" << std::endl;
}

void TServerCommunicator::OnRe(const std::string& payload, const std::string& sourceIP,
                               unsigned short sourcePort) {
  const std::string senderKey = sourceIP + ":" + std::to_string(sourcePort);
  std::string rcMsg = payload;
  const bool isPart = DatagramField(rcMsg, 1) == kPartiel;
  if (isPart) {
    std::string completed;
    if (!HandlePart(rcMsg, senderKey, completed)) return;
    rcMsg = std::move(completed);
  }

  if (rcMsg == "test") {
    SendNow("ok", sourceIP, sourcePort);
    return;
  }
  std::size_t sep = rcMsg.find(';');
  if (sep == std::string::npos || DatagramField(rcMsg, 1) == kPartiel) return;

  if (!isPart) DropReassembly(senderKey);
  const std::string id = rcMsg.substr(0, sep);
  const std::string msg = rcMsg.substr(sep + 1);
  rcMsg.clear();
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
  SendWithLengthManagement(reply, id, sourceIP, sourcePort);
}

bool TServerCommunicator::HandlePart(const std::string& rcMsg, const std::string& senderKey,
                                     std::string& completed) {
  const std::string_view partNumber = DatagramField(rcMsg, 2);
  if (partNumber == "1") DropReassembly(senderKey);

  auto it = fIncomingBuffer.find(senderKey);
  if (it == fIncomingBuffer.end()) {
    long long count = 0;
    const std::string_view countField = DatagramField(rcMsg, 3);
    if (!ReadPartCount(countField, count)) return false;
    if (count < 1 || count > CONST_MAX_PARTS) {
      M.Error(CONST_APPLICATION_NAME, ":TServerCommunicator.OnRe: 3eme Champ :", Echo(countField),
              "doit etre un nombre de parties compris entre 1 et", CONST_MAX_PARTS);
      return false;
    }
    it = fIncomingBuffer.emplace(senderKey, TReassembly{}).first;
    it->second.fSlots.resize(static_cast<std::size_t>(count));
  }
  TReassembly& reassembly = it->second;
  reassembly.fLastActivity = ++fActivityClock;

  const std::string_view contribution = DatagramFromField(rcMsg, partNumber == "1" ? 4 : 5);
  long long k = 0;
  const long long slotCount = static_cast<long long>(reassembly.fSlots.size());
  if (!IsIntegerText(partNumber, k) || k < 1 || k > slotCount) {
    M.Error(CONST_APPLICATION_NAME, ":TServerCommunicator.OnRe: 2eme Champ :", Echo(partNumber),
            "doit etre un entier compris entre 0 et", slotCount - 1);
    EnforceReassemblyLimits(senderKey);
    return false;
  }
  std::string& slot = reassembly.fSlots[static_cast<std::size_t>(k - 1)];
  reassembly.fBytes -= slot.size();
  fIncomingBytes -= slot.size();
  slot.assign(contribution);
  reassembly.fBytes += slot.size();
  fIncomingBytes += slot.size();
  if (reassembly.fBytes > CONST_MAX_REASSEMBLY_BYTES) {
    M.Error(CONST_APPLICATION_NAME,
            ":TServerCommunicator.OnRe: message en plusieurs parties trop long, abandonne :", senderKey);
    DropReassembly(senderKey);
    return false;
  }

  for (const std::string& part : reassembly.fSlots)
    if (part.empty()) {
      EnforceReassemblyLimits(senderKey);
      return false;
    }
  completed.reserve(reassembly.fBytes);
  for (const std::string& part : reassembly.fSlots) completed += part;
  DropReassembly(senderKey);
  return true;
}

void TServerCommunicator::DropReassembly(const std::string& senderKey) {
  auto it = fIncomingBuffer.find(senderKey);
  if (it == fIncomingBuffer.end()) return;
  fIncomingBytes -= it->second.fBytes;
  fIncomingBuffer.erase(it);
}

void TServerCommunicator::EnforceReassemblyLimits(const std::string& keep) {
  while (fIncomingBuffer.size() > CONST_MAX_REASSEMBLY_SENDERS ||
         (fIncomingBytes > CONST_MAX_TOTAL_REASSEMBLY_BYTES && fIncomingBuffer.size() > 1)) {
    auto oldest = fIncomingBuffer.end();
    for (auto it = fIncomingBuffer.begin(); it != fIncomingBuffer.end(); ++it) {
      if (it->first == keep) continue;
      if (oldest == fIncomingBuffer.end() || it->second.fLastActivity < oldest->second.fLastActivity)
        oldest = it;
    }
    if (oldest == fIncomingBuffer.end()) return;
    fIncomingBytes -= oldest->second.fBytes;
    fIncomingBuffer.erase(oldest);
  }
}

void TServerCommunicator::SendWithLengthManagement(const std::string& aMsg, const std::string& anId,
                                                   const std::string& toIP, unsigned short toPort) {
  const std::size_t length = aMsg.size();
  const std::size_t count =
      length <= CONST_MESSAGE_MAX_SIZE ? 1 : (length + CONST_MESSAGE_MAX_SIZE - 1) / CONST_MESSAGE_MAX_SIZE;
  const std::size_t headerBytes = count == 1 ? anId.size() + 1 : count * (anId.size() + 32);
  if (fSendBufferBytes + length + headerBytes > CONST_MAX_SEND_QUEUE_BYTES) {
    M.Error("TServerCommunicator.SendWithLengthManagement: file d'envoi pleine, reponse abandonnee :", anId,
            toIP);
    return;
  }
  if (length <= CONST_MESSAGE_MAX_SIZE) {
    Enqueue(anId + ";" + aMsg, toIP, toPort);
    return;
  }
  const std::string n = std::to_string(count);
  for (std::size_t k = 1; k <= count; ++k) {
    std::string datagram = "partiel;" + std::to_string(k) + ";" + n + ";" + anId + ";";
    datagram.append(aMsg, (k - 1) * CONST_MESSAGE_MAX_SIZE, CONST_MESSAGE_MAX_SIZE);
    Enqueue(std::move(datagram), toIP, toPort);
  }
}

void TServerCommunicator::Enqueue(std::string text, const std::string& toIP, unsigned short toPort) {
  fSendBufferBytes += text.size();
  fSendBuffer.push_back(TQueuedDatagram{std::move(text), toIP, toPort});
}

TServerCommunicator::TQueuedDatagram TServerCommunicator::GetNewChunk() {
  if (fSendBuffer.empty()) return {};
  TQueuedDatagram next = std::move(fSendBuffer.front());
  fSendBuffer.pop_front();
  fSendBufferBytes -= next.fText.size();
  return next;
}

void TServerCommunicator::SendNow(const std::string& text, const std::string& toIP, unsigned short toPort) {
  fComponent.Send(text, toIP, toPort);
}

void TServerCommunicator::OnCanS() {
  if (TempBuffer.empty()) {
    if (fBeforeSend && !fSendBuffer.empty() && !fBeforeSend()) return;
    TQueuedDatagram next = GetNewChunk();
    TempBuffer = std::move(next.fText);
    fTempIP = std::move(next.fIP);
    fTempPort = next.fPort;
    fTempAttempts = 0;
  }
  if (TempBuffer.empty()) return;
  const int sent = fComponent.Send(TempBuffer, fTempIP, fTempPort);
  if (sent > 0) {
    TempBuffer.erase(0, static_cast<std::size_t>(sent));
    return;
  }
  if (sent == platform::DatagramEndpoint::kSendRefused || ++fTempAttempts >= CONST_MAX_SEND_ATTEMPTS) {
    M.Error("TServerCommunicator.OnCanS: envoi impossible, datagramme abandonne :", fTempIP, fTempPort);
    TempBuffer.clear();
  }
}

void TServerCommunicator::ServerOnTimer() {
  if (!TempBuffer.empty() || !fSendBuffer.empty()) OnCanS();
}

std::string_view DatagramFromField(std::string_view text, int n) {
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    std::size_t sep = text.find(';', start);
    if (sep == std::string_view::npos) return {};
    start = sep + 1;
  }
  return text.substr(start);
}

std::string_view DatagramField(std::string_view text, int n) {
  const std::string_view rest = DatagramFromField(text, n);
  return rest.substr(0, rest.find(';'));
}
