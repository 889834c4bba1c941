#pragma once
// What the server keeps per client address (change queues, code reservations) ends when the address
// goes quiet, so that months of uptime with PCs renumbered by DHCP, or a flood of new addresses, leave
// memory level.
#include <chrono>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/listings/grille.h"

class TIniManager;
class TNumbering;

// Default of ClientQueueIdleMinutes ([general] of Parametres.ini): a day.
constexpr int CONST_DEFAULT_CLIENT_QUEUE_IDLE_MINUTES = 1440;
// Addresses whose last request is remembered; past this the least recent is forgotten (and its
// reservation released), so that forged addresses cannot grow the record.
constexpr std::size_t CONST_MAX_REMEMBERED_CLIENTS = 4096;
// Quiet clients are looked for at most this often.
constexpr std::chrono::seconds CONST_CLIENT_EXPIRY_PERIOD{60};

// ClientQueueIdleMinutes of the parameters: a positive number of minutes; the default when the key is
// absent, and after a warning when it is not a positive integer.
std::chrono::minutes ReadClientQueueIdleMinutes(const TIniManager& aParametres);

// Last request time of each client address, with a cap; least recent first.
class TClientActivity {
 public:
  explicit TClientActivity(std::size_t aCapacity = CONST_MAX_REMEMBERED_CLIENTS) : fCapacity(aCapacity) {}
  // Records a request from anIP at aNow; forgets the least recent address past the cap.
  void Touch(const std::string& anIP, std::chrono::steady_clock::time_point aNow);
  // Forgets the addresses whose last request is older than aNow - anIdleLimit.
  void ForgetIdle(std::chrono::steady_clock::time_point aNow,
                  std::chrono::steady_clock::duration anIdleLimit);
  bool IsRemembered(const std::string& anIP) const { return fIndex.count(anIP) != 0; }
  std::size_t Count() const { return fIndex.size(); }

 private:
  using TEntry = std::pair<std::string, std::chrono::steady_clock::time_point>;
  std::size_t fCapacity;
  std::list<TEntry> fByAge;  // front: least recent request
  std::unordered_map<std::string, std::list<TEntry>::iterator> fIndex;
};

// Drops the change queues not polled for the idle time and releases the reservations of addresses
// that sent nothing for that time (or were pushed out of the record by newer addresses). Run from the
// request path: NoteRequest looks for quiet clients at most once per CONST_CLIENT_EXPIRY_PERIOD.
class TClientExpiry {
 public:
  TClientExpiry(
      std::vector<TGrille*> aGrilles, TNumbering& aNumbering, std::chrono::minutes anIdleTime,
      TSteadyClock aClock = [] { return std::chrono::steady_clock::now(); });
  // A request from anIP is about to be served: quiet clients are forgotten first, so that a client
  // back after the idle time is served as a new one.
  void NoteRequest(const std::string& anIP);
  // Forgets the quiet clients now.
  void ForgetIdleClients();

 private:
  void ReleaseReservationsOfForgottenAddresses();

  std::vector<TGrille*> fGrilles;
  TNumbering& fNumbering;
  std::chrono::minutes fIdleTime;
  TSteadyClock fClock;
  TClientActivity fActivity;
  std::chrono::steady_clock::time_point fLastSweep;
};
