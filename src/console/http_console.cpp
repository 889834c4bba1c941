/*
 * Runs the operator console as an HTTP server on the caller's asio loop, and pushes live changes
 * to the open pages. StartHttpConsole reads the settings and the token, then opens the server;
 * from there each request enters TImpl::Handle, which checks host and session before it picks a
 * route. Changes in the window reach the journal through fMirror, and FlushAndPump carries the
 * journal's events to each TEventStream, whose text goes through Queue and then Write. Handlers
 * and timers share this state without locks, so they must all run on one thread.
 */
#include "console/http_console.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <charconv>
#include <iostream>
#include <list>
#include <restinio/all.hpp>

#include "common/lini_manager_unit.h"
#include "common/ltrace_unit.h"
#include "console/console_assets.h"
#include "console/console_backups.h"
#include "console/console_documents.h"
#include "console/console_guard.h"
#include "console/console_guard_connections.h"
#include "console/console_history.h"
#include "console/console_journal.h"
#include "console/console_mirror.h"
#include "console/console_reply.h"
#include "console/console_served_requests.h"
#include "console/console_sessions.h"
#include "console/console_settings.h"
#include "console/console_token.h"
#include "console/console_verifications.h"
#include "console/console_view.h"
#include "console/recall_routes.h"
#include "platform/clock.h"
#include "platform/file_store.h"
#include "platform/operator_notices.h"
#include "platform/repaint.h"
#include "platform/service_manager.h"
#include "server/borvan_server_unit.h"

namespace {

// Connections counted per source address: a new one from an address at its cap is closed at once.
class TConnectionsLimiter {
 public:
  explicit TConnectionsLimiter(std::shared_ptr<TConsoleConnections> aConnections)
      : fConnections(std::move(aConnections)) {}
  restinio::ip_blocker::inspection_result_t inspect(
      const restinio::ip_blocker::incoming_info_t& anIncoming) noexcept {
    // Only asks whether there is room. The count itself moves in TConnectionsCounter, so a refusal
    // here takes no slot.
    return fConnections->MayOpen(anIncoming.remote_endpoint().address().to_string())
               ? restinio::ip_blocker::allow()
               : restinio::ip_blocker::deny();
  }

 private:
  // Shared with TConnectionsCounter and TImpl: all three must hold the same object, or the cap
  // would be tested against counts that nobody updates.
  std::shared_ptr<TConsoleConnections> fConnections;
};

// Keeps the counts that TConnectionsLimiter tests, from the library's notices of connections
// accepted and closed.
class TConnectionsCounter {
 public:
  explicit TConnectionsCounter(std::shared_ptr<TConsoleConnections> aConnections)
      : fConnections(std::move(aConnections)) {}
  void state_changed(const restinio::connection_state::notice_t& aNotice) noexcept {
    // Written in the same form as in inspect, because the text of the address is the key of the
    // count. Notices other than accepted and closed change nothing.
    const std::string address = aNotice.remote_endpoint().address().to_string();
    if (restinio::holds_alternative<restinio::connection_state::accepted_t>(aNotice.cause()))
      fConnections->Opened(address);
    else if (restinio::holds_alternative<restinio::connection_state::closed_t>(aNotice.cause()))
      fConnections->Closed(address);
  }

 private:
  std::shared_ptr<TConsoleConnections> fConnections;
};

// The connections are counted here rather than by the library's own limiter, which loses a slot for
// every connection its address check refuses.
struct TConsoleTraits
    : public restinio::single_thread_traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t> {
  using ip_blocker_t = TConnectionsLimiter;
  using connection_state_listener_t = TConnectionsCounter;
};
using TServer = restinio::http_server_t<TConsoleTraits>;
using TRequest = restinio::request_handle_t;
using TStatus = restinio::request_handling_status_t;

// Longest time a download of a file may take.
constexpr std::chrono::hours kFileSendLimit{1};

// With default-src 'self' the browser runs no inline script and applies no inline style: the pages
// must keep both in files of their own.
constexpr const char* kSecurityPolicy =
    "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

// Every response carries the same protective headers.
template <typename TBuilder>
TBuilder& Protected(TBuilder& aBuilder) {
  aBuilder.append_header("Content-Security-Policy", kSecurityPolicy)
      .append_header("X-Content-Type-Options", "nosniff")
      .append_header("Cache-Control", "no-store")
      .append_header("Referrer-Policy", "same-origin")
      .append_header("X-Frame-Options", "DENY");
  return aBuilder;
}

// Sends a whole body in one response with the protective headers. anExtra adds headers that only
// some replies need, such as Allow on a 405.
TStatus Reply(const TRequest& aRequest, restinio::http_status_line_t aStatus, std::string_view aType,
              std::string aBody, std::initializer_list<std::pair<const char*, std::string>> anExtra = {}) {
  auto response = aRequest->create_response(std::move(aStatus));
  Protected(response).append_header(restinio::http_field::content_type, std::string(aType));
  for (const auto& [name, value] : anExtra) response.append_header(name, value);
  return response.set_body(std::move(aBody)).done();
}

TStatus Text(const TRequest& aRequest, restinio::http_status_line_t aStatus, std::string aBody) {
  return Reply(aRequest, std::move(aStatus), "text/plain; charset=utf-8", std::move(aBody) + "\n");
}

TStatus Json(const TRequest& aRequest, const nlohmann::json& aBody) {
  return Reply(aRequest, restinio::status_ok(), "application/json", JsonText(aBody));
}

// Answers 303, which makes the browser follow with a GET: after the login's POST, reloading the
// page does not send the token again.
TStatus Redirect(const TRequest& aRequest, std::string aLocation,
                 std::initializer_list<std::pair<const char*, std::string>> anExtra = {}) {
  auto response = aRequest->create_response(restinio::status_see_other());
  Protected(response).append_header(restinio::http_field::location, std::move(aLocation));
  for (const auto& [name, value] : anExtra) response.append_header(name, value);
  return response.done();
}

// Turns a route's TConsoleReply into a response: a file when fFilePath is set, otherwise fBody.
// Only the status number tells one failure from another, since the phrase is "Error" for whatever
// is not 200.
TStatus Send(const TRequest& aRequest, const TConsoleReply& aReply) {
  auto response = aRequest->create_response(
      restinio::http_status_line_t(restinio::http_status_code_t{static_cast<std::uint16_t>(aReply.fStatus)},
                                   aReply.fStatus == 200 ? "OK" : "Error"));
  Protected(response).append_header(restinio::http_field::content_type, aReply.fContentType);
  if (!aReply.fDownloadName.empty())
    response.append_header("Content-Disposition", "attachment; filename=\"" + aReply.fDownloadName + "\"");
  if (aReply.fFilePath.empty()) return response.set_body(aReply.fBody).done();
  try {
    // A large archive is sent as the socket takes it, the loop free meanwhile.
    return response.connection_close()
        .set_body(restinio::sendfile(aReply.fFilePath).timelimit(kFileSendLimit))
        .done();
  } catch (const std::exception&) {
    // sendfile opens the file while the response is being built, so an unreadable file shows up
    // before anything was sent, and a 404 can still take its place.
    auto missing = aRequest->create_response(restinio::status_not_found());
    Protected(missing).append_header(restinio::http_field::content_type, "text/plain; charset=utf-8");
    return missing.set_body("Fichier illisible\n").done();
  }
}

// The query's parameters, as a page's script writes them (a "/" or a "?" in a value left as it is);
// nullopt when the query cannot be read.
std::optional<TConsoleParams> ParamsOf(const TRequest& aRequest) {
  const auto query = restinio::try_parse_query<restinio::parse_query_traits::javascript_compatible>(
      aRequest->header().query());
  if (!query) return std::nullopt;
  TConsoleParams params;
  // Copied into strings of their own. A name given twice keeps its later value.
  for (const auto& [name, value] : *query) params[std::string(name)] = std::string(value);
  return params;
}

std::string HeaderOf(const TRequest& aRequest, restinio::http_field_t aField) {
  return std::string(aRequest->header().get_field_or(aField, ""));
}

// Puts aMessage into the page as HTML, without escaping it, so callers must pass fixed text and
// not what a client sent. login.html has to be among the assets, as the result of the search is
// used unchecked.
std::string LoginPage(std::string_view aMessage) {
  std::string page(FindConsoleAsset("login.html")->fBody);
  const std::string marker = "<!--MESSAGE-->";
  const std::size_t at = page.find(marker);
  if (at != std::string::npos) page.replace(at, marker.size(), aMessage);
  return page;
}

}  // namespace

// One page receiving the live events.
struct TEventStream {
  explicit TEventStream(restinio::response_builder_t<restinio::chunked_output_t> aResponse)
      : fResponse(std::move(aResponse)) {}
  // Stays open for the life of the page's connection; Write adds chunks to it and Close ends it.
  restinio::response_builder_t<restinio::chunked_output_t> fResponse;
  std::string fSessionId;  // the operator's session that opened it
  // Number of the last journal event put into this stream's text. FlushAndPump sends what comes
  // after it.
  std::uint64_t fLastSent = 0;
  // Text waiting for the flush in progress to end; its size is what Queue limits.
  std::string fPending;
  // True from the call to flush until its callback, so that one write runs at a time.
  bool fWriting = false;
  // Closed streams stay in fStreams, skipped by Write, until PruneStreams takes them out.
  bool fClosed = false;
};

// The console's whole state. Fields are built in the order they are declared, so fJournal must
// stay before fMirror, which is given a reference to it.
struct THttpConsole::TImpl {
  TImpl(asio::io_context& anIo, TBorvanServer_Form& aForm, TTrace_Form* aTrace,
        const TConsoleSettings& aSettings, std::string aToken)
      : fIo(anIo),
        fForm(aForm),
        fTrace(aTrace),
        fSettings(aSettings),
        fToken(std::move(aToken)),
        fJournal(RandomHex(8)),
        fMirror(fJournal, aForm, aTrace, [this] { ScheduleFlush(); }),
        fStart{platform::NowText(), std::chrono::steady_clock::now()},
        fFlushTimer(anIo),
        fStatusTimer(anIo) {}

  // The hook set by Open captures this object, so it must be taken away before the object goes.
  ~TImpl() { platform::SetRepaintHook({}); }

  bool Open(std::string* anError);
  TStatus Handle(const TRequest& aRequest);
  const TConsoleGuard::TSession* SessionOf(const TRequest& aRequest);
  TStatus HandleLogin(const TRequest& aRequest, const std::string& aHost);
  TStatus HandleChange(const TRequest& aRequest, std::string_view aPath,
                       const TConsoleGuard::TSession& aSession);
  TStatus OpenStream(const TRequest& aRequest, const TConsoleGuard::TSession& aSession);
  void CloseStreamsOf(const std::string& aSessionId);

  void ScheduleFlush();
  void FlushAndPump();
  void PruneStreams();
  void Queue(TEventStream& aStream, std::string aText);
  void Write(const std::shared_ptr<TEventStream>& aStream);
  void Close(TEventStream& aStream);
  void ArmStatusTimer();
  void SendStatus();

  asio::io_context& fIo;
  TBorvanServer_Form& fForm;
  TTrace_Form* fTrace;
  TConsoleSettings fSettings;
  std::string fToken;
  TConsoleJournal fJournal;
  TConsoleMirror fMirror;
  TConsoleStart fStart;
  asio::steady_timer fFlushTimer;
  bool fFlushTimerArmed = false;
  // Starts at the clock's epoch, so the first flush is due at once.
  std::chrono::steady_clock::time_point fLastFlush{};
  asio::steady_timer fStatusTimer;
  bool fStatusTimerArmed = false;
  // The port really bound, written by the hook that runs after the bind; 0 until then.
  unsigned short fPort = 0;
  std::unique_ptr<TConsoleGuard> fGuard;
  std::shared_ptr<TConsoleConnections> fConnections =
      std::make_shared<TConsoleConnections>(CONST_MAX_CONNECTIONS);
  std::unique_ptr<TConsoleSessions> fSessions;
  // Owns the streams. Pending write callbacks hold weak pointers only, so taking a stream out of
  // this list lets it go.
  std::list<std::shared_ptr<TEventStream>> fStreams;
  std::unique_ptr<TServer> fServer;
};

// Binds the server, then builds what needs the bound port. On failure it returns false with the
// reason in anError, which must not be null.
bool THttpConsole::TImpl::Open(std::string* anError) {
  asio::error_code ec;
  const asio::ip::address address = asio::ip::make_address(fSettings.fAddress, ec);
  if (ec) {
    *anError = "adresse invalide : " + fSettings.fAddress;
    return false;
  }
  try {
    // The server uses the caller's io_context and starts no thread of its own. Every limit on
    // time, size and count is set here, before the port opens.
    fServer = std::make_unique<TServer>(restinio::external_io_context(fIo), [&](auto& settings) {
      settings.protocol(address.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4())
          .address(address)
          .port(static_cast<std::uint16_t>(fSettings.fPort))
          .request_handler([this](TRequest request) { return Handle(request); })
          .read_next_http_message_timelimit(std::chrono::seconds(CONST_IDLE_SECONDS))
          .write_http_response_timelimit(std::chrono::seconds(CONST_IDLE_SECONDS))
          .handle_request_timeout(std::chrono::seconds(CONST_IDLE_SECONDS))
          .buffer_size(4096)
          .max_pipelined_requests(1)
          .ip_blocker(std::make_shared<TConnectionsLimiter>(fConnections))
          .connection_state_listener(std::make_shared<TConnectionsCounter>(fConnections))
          .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}
                                        .max_url_size(CONST_MAX_URL_BYTES)
                                        .max_field_name_size(CONST_MAX_HEADER_NAME_BYTES)
                                        .max_field_value_size(CONST_MAX_HEADER_VALUE_BYTES)
                                        .max_field_count(CONST_MAX_HEADER_COUNT)
                                        .max_body_size(CONST_MAX_BODY_BYTES))
          .acceptor_post_bind_hook(
              [this](asio::ip::tcp::acceptor& acceptor) { fPort = acceptor.local_endpoint().port(); });
    });
    // Returns once the port is bound and throws if it cannot be, so fPort is known below.
    fServer->open_sync();
  } catch (const std::exception& e) {
    fServer.reset();
    *anError = e.what();
    return false;
  }
  // Built after the bind because the guard takes the real port, which ConsolePort=0 leaves unknown
  // until then. Handle uses fGuard and fSessions without testing them, so no request may be
  // handled before both are set.
  fGuard = std::make_unique<TConsoleGuard>(fToken, fSettings.fAddress, fPort);
  fSessions = std::make_unique<TConsoleSessions>(
      fForm.fFiles, CONST_CONSOLE_SESSIONS_FILE,
      std::chrono::duration_cast<std::chrono::seconds>(TConsoleGuard::CONST_SESSION_IDLE_LIMIT),
      std::time(nullptr));
  // From here each repaint of the window marks the mirror as touched; set last, so that a failed
  // Open leaves no hook behind.
  platform::SetRepaintHook([this](std::string_view) { fMirror.Touch(); });
  return true;
}

// Takes each request through the checks in order and returns at the first route that fits. The
// order matters: the host is checked first, then come the routes open to all, then those that need
// a session or the bearer token, and last the changes, which have checks of their own.
TStatus THttpConsole::TImpl::Handle(const TRequest& aRequest) {
  const std::string host = HeaderOf(aRequest, restinio::http_field::host);
  // Applies to the health routes too: a probe must send a Host header that the guard accepts.
  if (!fGuard->HostAllowed(host)) return Text(aRequest, restinio::status_forbidden(), "Hote refuse");
  const std::string path(aRequest->header().path());
  const bool get = aRequest->header().method() == restinio::http_method_get();
  const bool post = aRequest->header().method() == restinio::http_method_post();

  if (path == "/healthz" && get) return Text(aRequest, restinio::status_ok(), "ok");
  // Ready means the data is initialised and the UDP server is bound; until then the answer is 503,
  // while /healthz says only that the loop answers.
  if (path == "/readyz" && get) {
    const bool ready = fForm.IsInitialised() && fForm.GestionServer_UDP && fForm.GestionServer_UDP->IsBound();
    return ready ? Text(aRequest, restinio::status_ok(), "pret")
                 : Text(aRequest, restinio::status_service_unavailable(), "pas pret");
  }
  if (path == "/login") {
    if (get) return Reply(aRequest, restinio::status_ok(), "text/html; charset=utf-8", LoginPage(""));
    if (post) return HandleLogin(aRequest, host);
  }
  // Scripts and style sheets hold no secrets; pages need a session.
  const TConsoleAsset* asset = get && path.size() > 1 ? FindConsoleAsset(path.substr(1)) : nullptr;
  // A page is an asset whose name ends in ".html" with something before it; the size test also
  // keeps the substr within the name.
  const bool page =
      asset != nullptr && asset->fName.size() > 5 && asset->fName.substr(asset->fName.size() - 5) == ".html";
  if (asset != nullptr && !page)
    return Reply(aRequest, restinio::status_ok(), asset->fContentType, std::string(asset->fBody));

  // Looked up after the open routes because it has an effect: a session that is found counts as
  // used, and its expiry moves forward.
  const TConsoleGuard::TSession* session = SessionOf(aRequest);
  // GET /login.html is left out and ends in the 404 below; the login page is served at /login,
  // where its marker is replaced.
  if ((path == "/" && get) || (page && asset->fName != "login.html")) {
    if (session == nullptr) return Redirect(aRequest, "/login");
    if (!page) asset = FindConsoleAsset("index.html");
    return Reply(aRequest, restinio::status_ok(), "text/html; charset=utf-8", std::string(asset->fBody));
  }
  if (path == "/api/status" && get) {
    // Accepts the bearer token in place of a session, so that a monitoring script can read the
    // status without logging in.
    if (session == nullptr && !fGuard->BearerMatches(HeaderOf(aRequest, restinio::http_field::authorization)))
      return Text(aRequest, restinio::status_unauthorized(), "Connexion requise");
    return Json(aRequest, StatusPanel(fForm, fStart));
  }
  if (path == "/api/session" && get) {
    if (session == nullptr) return Text(aRequest, restinio::status_unauthorized(), "Connexion requise");
    return Json(aRequest, {{"csrfToken", session->fCsrfToken}});
  }
  if (path == "/events" && get) {
    if (session == nullptr) return Text(aRequest, restinio::status_unauthorized(), "Connexion requise");
    return OpenStream(aRequest, *session);
  }
  // Tested before the general /api/ block, since these routes also accept the bearer token and
  // that block requires a session.
  if (get && IsRecallRoute(path)) {
    if (session == nullptr && !fGuard->BearerMatches(HeaderOf(aRequest, restinio::http_field::authorization)))
      return Text(aRequest, restinio::status_unauthorized(), "Connexion requise");
    const std::optional<TConsoleParams> query = ParamsOf(aRequest);
    if (!query) return Text(aRequest, restinio::status_bad_request(), "Requête mal formée");
    return Send(aRequest, RecallRoute(fForm, path, *query, platform::Today()));
  }
  // Each group of routes returns nullopt for a path it does not know, and the next one is tried. A
  // path that none takes goes on to the tests below.
  if (get && path.rfind("/api/", 0) == 0) {
    if (session == nullptr) return Text(aRequest, restinio::status_unauthorized(), "Connexion requise");
    const std::optional<TConsoleParams> query = ParamsOf(aRequest);
    if (!query) return Text(aRequest, restinio::status_bad_request(), "Requête mal formée");
    const TConsoleParams& params = *query;
    if (std::optional<TConsoleReply> reply = VerificationRoute(fForm, path, params))
      return Send(aRequest, *reply);
    if (std::optional<TConsoleReply> reply = ServedRequestsRoute(fForm.ServedRequests, path, params))
      return Send(aRequest, *reply);
    if (std::optional<TConsoleReply> reply = DocumentRoute(fForm, path, params))
      return Send(aRequest, *reply);
    if (std::optional<TConsoleReply> reply = HistoryRoute(fForm, path, params)) return Send(aRequest, *reply);
    if (std::optional<TConsoleReply> reply = BackupRoute(fForm, path, params)) return Send(aRequest, *reply);
  }
  if (path == "/api/action" || path == "/api/trace/clear" || path == "/api/notices/ack" ||
      path == "/logout" || path == CONST_HISTORY_VERIFY_PATH) {
    // Changes are accepted by POST only, so a link or an image cannot set one off.
    if (!post)
      return Reply(aRequest, restinio::status_method_not_allowed(), "text/plain; charset=utf-8",
                   "Methode non permise\n", {{"Allow", "POST"}});
    if (session == nullptr) return Text(aRequest, restinio::status_unauthorized(), "Connexion requise");
    if (!TConsoleGuard::SameOrigin(HeaderOf(aRequest, restinio::http_field::origin), host))
      return Text(aRequest, restinio::status_forbidden(), "Origine refusee");
    // The page gets this token from /api/session and sends it back in a header, which a plain form
    // on another site cannot add. A missing header reads as empty text and is compared like any
    // other value.
    if (std::string(aRequest->header().get_field_or("X-CSRF-Token", "")) != session->fCsrfToken)
      return Text(aRequest, restinio::status_forbidden(), "Jeton anti-falsification absent ou faux");
    return HandleChange(aRequest, path, *session);
  }
  return Text(aRequest, restinio::status_not_found(), "Introuvable");
}

// The session of the request's cookie: one of this run, or one opened before a restart and kept.
const TConsoleGuard::TSession* THttpConsole::TImpl::SessionOf(const TRequest& aRequest) {
  const std::string cookie = HeaderOf(aRequest, restinio::http_field::cookie);
  const std::time_t now = std::time(nullptr);
  // The guard knows the sessions of this run; fSessions is asked only when it finds none.
  const TConsoleGuard::TSession* session = fGuard->SessionOf(cookie);
  if (session == nullptr) {
    // The kept sessions hold only hashes, so the id has to come from the cookie itself. Once Holds
    // confirms it, Adopt hands it to the guard, and later requests find it there.
    std::string id = CookieValue(cookie, TConsoleGuard::CONST_SESSION_COOKIE);
    if (id.empty() || !fSessions->Holds(id, now)) return nullptr;
    session = fGuard->Adopt(std::move(id));
  }
  // Moves the expiry forward for both kinds of session, so one in regular use outlives a restart.
  fSessions->Used(session->fId, now);
  return session;
}

// Checks the origin, then lets the guard judge the token. Success records the session for restarts
// and sets its cookie; a refusal is answered later, after the delay that the guard gives.
TStatus THttpConsole::TImpl::HandleLogin(const TRequest& aRequest, const std::string& aHost) {
  if (!TConsoleGuard::SameOrigin(HeaderOf(aRequest, restinio::http_field::origin), aHost))
    return Text(aRequest, restinio::status_forbidden(), "Origine refusee");
  const TConsoleGuard::TSession* session = nullptr;
  std::chrono::milliseconds delay{0};
  const std::string address = aRequest->remote_endpoint().address().to_string();
  if (fGuard->Login(FormFieldValue(aRequest->body(), "token"), address, &session, &delay) ==
      TConsoleGuard::TLogin::Accepted) {
    // Recorded before the redirect is sent, so the cookie the browser receives already matches a
    // kept session.
    fSessions->Opened(session->fId, std::time(nullptr));
    return Redirect(aRequest, "/", {{"Set-Cookie", TConsoleGuard::SessionCookie(*session)}});
  }
  // The answer to a wrong token waits, the connection held meanwhile; nothing else waits for it.
  auto timer = std::make_shared<asio::steady_timer>(fIo, delay);
  // The handler holds the timer, which would otherwise be destroyed and cancelled at the end of
  // this method, and the request, which is needed to answer. The delay must stay below
  // CONST_IDLE_SECONDS, the handling limit set in Open, or the server drops the connection first.
  timer->async_wait([aRequest, timer](const asio::error_code& ec) {
    if (ec) return;
    Reply(aRequest, restinio::status_unauthorized(), "text/html; charset=utf-8",
          LoginPage("<p class=\"erreur\">Jeton incorrect.</p>"));
  });
  // Tells the library that the reply will come later from the timer's handler.
  return restinio::request_accepted();
}

// Carries out a change. Handle must already have checked the method, the session, the origin and
// the token, as nothing here checks them again. A path that matches no test below is taken as the
// acknowledgement of notices.
TStatus THttpConsole::TImpl::HandleChange(const TRequest& aRequest, std::string_view aPath,
                                          const TConsoleGuard::TSession& aSession) {
  const auto query = restinio::parse_query(aRequest->header().query());
  if (aPath == "/logout") {
    // Copied first: aSession refers to the guard's own entry, which cannot be relied on after
    // Logout, and the two calls that follow still need the id.
    const std::string sessionId = aSession.fId;
    fGuard->Logout(aSession);
    fSessions->Closed(sessionId);
    CloseStreamsOf(sessionId);
    return Text(aRequest, restinio::status_ok(), "Deconnecte");
  }
  if (aPath == CONST_HISTORY_VERIFY_PATH) return Send(aRequest, RunHistoryVerification(fForm));
  if (aPath == "/api/action") {
    const auto name = query.get_param("name");
    std::string result;
    if (!name || !fForm.RunOperatorAction(std::string(*name), &result))
      return Text(aRequest, restinio::status_not_found(), "Action inconnue");
    // Has the mirror look at the window again, so that the open pages see the effect of the
    // action.
    fMirror.Touch();
    return Text(aRequest, restinio::status_ok(), result);
  }
  if (aPath == "/api/trace/clear") {
    // The server may run without a trace window; the request then succeeds with nothing to clear.
    if (fTrace != nullptr) fTrace->Button1Click();
    fMirror.Touch();
    return Text(aRequest, restinio::status_ok(), "ok");
  }
  // Acknowledgement of one notice (id=N) or of all of them (id=tout).
  const auto id = query.get_param("id");
  if (id && *id == "tout") {
    platform::OperatorNotices().AcknowledgeAll();
  } else {
    std::uint64_t number = 0;
    const std::string text(id ? *id : "");
    const auto res = std::from_chars(text.data(), text.data() + text.size(), number);
    // Acknowledge is called only for a text that is a number from end to end: "12" is tried, while
    // "12x", an empty id and a missing id give the 404, as does a number that Acknowledge refuses.
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() ||
        !platform::OperatorNotices().Acknowledge(number))
      return Text(aRequest, restinio::status_not_found(), "Message inconnu");
  }
  fMirror.Touch();
  return Text(aRequest, restinio::status_ok(), "ok");
}

// Opens one page's event stream. The first text holds the reconnect delay, then either the missed
// events or a full snapshot, then the status; later changes come through FlushAndPump.
TStatus THttpConsole::TImpl::OpenStream(const TRequest& aRequest, const TConsoleGuard::TSession& aSession) {
  if (fStreams.size() >= CONST_MAX_STREAMS)
    return Text(aRequest, restinio::status_service_unavailable(), "Trop de pages ouvertes");
  auto stream = std::make_shared<TEventStream>(aRequest->create_response<restinio::chunked_output_t>());
  Protected(stream->fResponse)
      .append_header(restinio::http_field::content_type, "text/event-stream; charset=utf-8")
      .append_header("X-Accel-Buffering", "no");

  // A page that reconnects says which event it saw last: it gets the ones it missed, or a new picture.
  const std::string lastEventId(aRequest->header().get_field_or("Last-Event-ID", ""));
  if (!fMirror.Active()) {
    // Nothing was recorded while no page was open: ids given before cannot be resumed from.
    fJournal.Forget();
    fMirror.SetActive(true);
  }
  // Brings waiting changes into the journal first, so that the snapshot and LastNumber() below
  // describe the same moment.
  fMirror.Flush();
  // Asks the browser to wait 1000 ms before it reconnects to a stream that has ended.
  std::string text = "retry: 1000\n\n";
  // A page that last saw event 41 when the journal stands at 44 gets 42, 43 and 44. Without an id,
  // or when the journal cannot go on from it, the page gets a snapshot.
  auto missed = lastEventId.empty() ? std::nullopt : fJournal.After(lastEventId);
  if (missed) {
    for (const TConsoleEvent* event : *missed) text += fJournal.WireText(*event);
  } else {
    // The snapshot carries the number of the last event, so a page that reconnects later can
    // resume from it.
    text += fJournal.WireText(fJournal.LastNumber(), "snapshot", JsonText(fMirror.Snapshot()));
  }
  stream->fSessionId = aSession.fId;
  // Both branches bring the page up to this number; a lower one would make FlushAndPump send
  // events twice.
  stream->fLastSent = fJournal.LastNumber();
  text += "event: status\ndata: " + JsonText(StatusPanel(fForm, fStart)) + "\n\n";
  stream->fPending = std::move(text);
  // Added before the write, since the list is what keeps the stream alive while its flush is under
  // way.
  fStreams.push_back(stream);
  Write(stream);
  ArmStatusTimer();
  return restinio::request_accepted();
}

// However often the window changes, the pages get its changes at most every CONST_MIN_FLUSH_INTERVAL_MS,
// gathered.
void THttpConsole::TImpl::ScheduleFlush() {
  // A flush is already waiting and will take this change along with the others.
  if (fFlushTimerArmed) return;
  fFlushTimerArmed = true;
  const auto due = fLastFlush + std::chrono::milliseconds(CONST_MIN_FLUSH_INTERVAL_MS);
  // Were the interval 100 ms and the last flush at 0, a change at 30 would wait until 100 and a
  // change at 250 would go at once.
  fFlushTimer.expires_at(std::max(due, std::chrono::steady_clock::now()));
  fFlushTimer.async_wait([this](const asio::error_code& ec) {
    // Cleared before the flush, so that a change made during it can arm the timer again.
    fFlushTimerArmed = false;
    if (!ec) FlushAndPump();
  });
}

void THttpConsole::TImpl::PruneStreams() {
  fStreams.remove_if([](const std::shared_ptr<TEventStream>& s) { return s->fClosed; });
  // With no page left, the mirror stops recording; the next OpenStream sees it inactive and makes
  // the journal forget its old events.
  if (fStreams.empty()) fMirror.SetActive(false);
}

// Moves the mirror's changes into the journal, then gives each stream the events after its own
// fLastSent. Both the flush timer and the status timer call it.
void THttpConsole::TImpl::FlushAndPump() {
  fLastFlush = std::chrono::steady_clock::now();
  fMirror.Flush();
  for (const std::shared_ptr<TEventStream>& stream : fStreams) {
    if (stream->fClosed || stream->fLastSent == fJournal.LastNumber()) continue;
    auto events = fJournal.AfterNumber(stream->fLastSent);
    // No value means that the journal cannot supply everything since fLastSent; sending only a
    // part would leave a gap in the page.
    if (!events) {
      Close(*stream);  // too far behind: the page reconnects and starts afresh
      continue;
    }
    std::string text;
    for (const TConsoleEvent* event : *events) text += fJournal.WireText(*event);
    stream->fLastSent = fJournal.LastNumber();
    Queue(*stream, std::move(text));
    // Does nothing if Queue has just closed the stream, or if a flush is in progress, whose
    // callback will send the text.
    Write(stream);
  }
  // Done after the loop: Close only marks a stream, because removing it from the list during the
  // walk would break the iteration.
  PruneStreams();
}

void THttpConsole::TImpl::Queue(TEventStream& aStream, std::string aText) {
  // Bounds the memory a slow page can hold. With a limit of 1,000 bytes, 900 waiting and 200 more
  // make 1,100, so the stream is closed instead of losing text from its middle.
  if (aStream.fPending.size() + aText.size() > CONST_MAX_STREAM_BACKLOG_BYTES) {
    Close(aStream);
    return;
  }
  aStream.fPending += aText;
}

void THttpConsole::TImpl::Write(const std::shared_ptr<TEventStream>& aStream) {
  // Called after each Queue and again by its own callback: these tests make the extra calls
  // harmless and end the chain when nothing waits.
  if (aStream->fWriting || aStream->fClosed || aStream->fPending.empty()) return;
  aStream->fWriting = true;
  aStream->fResponse.append_chunk(std::move(aStream->fPending));
  // A moved-from string has no guaranteed content; cleared, it is ready for the text that gathers
  // during the flush.
  aStream->fPending.clear();
  // The callback must not keep a removed stream alive; if the stream is gone, it returns before
  // touching anything else.
  std::weak_ptr<TEventStream> weak = aStream;
  aStream->fResponse.flush([this, weak](const asio::error_code& ec) {
    std::shared_ptr<TEventStream> stream = weak.lock();
    if (!stream) return;
    stream->fWriting = false;
    if (ec) {
      stream->fClosed = true;
      // Posted instead of called, so the list does not change under a method that may be walking
      // through it.
      asio::post(fIo, [this] { PruneStreams(); });
      return;
    }
    // Sends what was queued during the flush, as one chunk.
    Write(stream);
  });
}

// A page whose operator logged out sees no more of the server's log.
void THttpConsole::TImpl::CloseStreamsOf(const std::string& aSessionId) {
  for (const std::shared_ptr<TEventStream>& stream : fStreams)
    if (stream->fSessionId == aSessionId) Close(*stream);
  PruneStreams();
}

void THttpConsole::TImpl::Close(TEventStream& aStream) {
  if (aStream.fClosed) return;
  // Set before done(), so the stream counts as closed even when done() throws because the
  // connection has gone.
  aStream.fClosed = true;
  try {
    aStream.fResponse.done();
  } catch (const std::exception&) {
  }
}

void THttpConsole::TImpl::ArmStatusTimer() {
  // One timer serves all the streams. Once the last page leaves, it is not armed again until
  // OpenStream adds a stream.
  if (fStatusTimerArmed || fStreams.empty()) return;
  fStatusTimerArmed = true;
  fStatusTimer.expires_after(std::chrono::milliseconds(CONST_STATUS_PERIOD_MS));
  fStatusTimer.async_wait([this](const asio::error_code& ec) {
    fStatusTimerArmed = false;
    if (ec) return;
    // Numbered events go out before the status, so the figures do not run ahead of the changes
    // already recorded.
    FlushAndPump();
    SendStatus();
    ArmStatusTimer();
  });
}

// The status panel moves by itself (uptime, request rate): it is sent every few seconds, unnumbered,
// and doubles as the stream's keep-alive.
void THttpConsole::TImpl::SendStatus() {
  if (fStreams.empty()) return;
  // Built once and queued to each stream. It carries no id line, so the browser's Last-Event-ID
  // still names the last journal event.
  const std::string text = "event: status\ndata: " + JsonText(StatusPanel(fForm, fStart)) + "\n\n";
  for (const std::shared_ptr<TEventStream>& stream : fStreams) {
    Queue(*stream, text);
    Write(stream);
  }
  PruneStreams();
}

THttpConsole::THttpConsole(asio::io_context& anIo, TBorvanServer_Form& aForm, TTrace_Form* aTrace,
                           const TConsoleSettings& aSettings, std::string aToken)
    : fImpl(std::make_unique<TImpl>(anIo, aForm, aTrace, aSettings, std::move(aToken))) {}

THttpConsole::~THttpConsole() {
  if (!fImpl) return;
  fImpl->fStatusTimer.cancel();
  fImpl->fFlushTimer.cancel();
  // Dropped before the server closes: the write callbacks then fail to lock their stream and
  // return.
  fImpl->fStreams.clear();
  if (fImpl->fServer) {
    try {
      // An exception must not leave a destructor, so a failure to close is swallowed.
      fImpl->fServer->close_sync();
    } catch (const std::exception&) {
    }
  }
}

bool THttpConsole::Open(std::string* anError) {
  return fImpl->Open(anError);
}

unsigned short THttpConsole::Port() const {
  return fImpl->fPort;
}

// Starts the console if the settings allow it. Null means that there is no console, either turned
// off or failed with a message on standard error; the server runs on without it.
std::unique_ptr<THttpConsole> StartHttpConsole(asio::io_context& anIo, TBorvanServer_Form& aForm,
                                               TTrace_Form* aTrace) {
  // A missing parameters file was reported when the port was read: the console takes its defaults.
  TConsoleSettings settings;
  if (aForm.fFiles.FileExists(CONST_PARAMETRES_INI))
    settings = ReadConsoleSettings(TIniManager(aForm.fFiles, CONST_PARAMETRES_INI));
  // Tested before Enabled(), which is also false when there is an error: the other order would
  // turn the console off without saying why.
  if (!settings.fError.empty()) {
    platform::WriteStandardError(platform::TJournalLevel::Error, "Console : desactivee, " + settings.fError);
    return nullptr;
  }
  if (!settings.Enabled()) return nullptr;
  std::string token;
  // Fails also when the token was read but its file could not be restricted to its owner; the
  // console then stays off although a token is at hand.
  if (const platform::TStatus loaded =
          LoadOrCreateConsoleToken(aForm.fFiles.System(), CONST_CONSOLE_TOKEN_FILE, token);
      !loaded) {
    platform::WriteStandardError(platform::TJournalLevel::Error,
                                 "Console : desactivee, jeton indisponible (" + loaded.Message() + ")");
    return nullptr;
  }
  std::string error;
  auto console = std::make_unique<THttpConsole>(anIo, aForm, aTrace, settings, std::move(token));
  if (!console->Open(&error)) {
    platform::WriteStandardError(platform::TJournalLevel::Error,
                                 "Console : impossible d'ecouter sur " + settings.fAddress + ":" +
                                     std::to_string(settings.fPort) + " (" + error +
                                     ") ; le serveur continue sans console");
    return nullptr;
  }
  // An IPv6 address needs brackets in a URL, to part its colons from the port's: "::1" becomes
  // "[::1]".
  const std::string host =
      settings.fAddress.find(':') != std::string::npos ? "[" + settings.fAddress + "]" : settings.fAddress;
  // Prints the bound port, not the configured one, which may be 0.
  std::cout << "Console : http://" << host << ":" << console->Port() << "/" << std::endl;
  if (!IsLoopbackAddress(settings.fAddress))
    std::cout << platform::JournalPrefix(platform::TJournalLevel::Warning, STDOUT_FILENO)
              << "Attention : la console ecoute sur " << settings.fAddress
              << ", elle est joignable depuis d'autres machines" << std::endl;
  return console;
}
