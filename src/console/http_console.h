#pragma once
// The operator console over HTTP: the server's window and trace window, live in a browser, with their
// buttons, the pending notices and a status panel; /healthz, /readyz and /api/status for scripts.
// It runs on the server's own event loop, so its handlers read and change server state exactly as a
// button click does. The HTTP library is used here and nowhere else.
#include <asio/io_context.hpp>
#include <memory>

class TBorvanServer_Form;
class TTrace_Form;
struct TConsoleSettings;

class THttpConsole {
 public:
  // Caps against hostile clients: connections open at once (further ones are closed at once; each
  // address has a smaller cap of its own, see console_guard_connections.h), live pages streaming at
  // once, sizes of what a request may carry, and idle times.
  static constexpr std::size_t CONST_MAX_CONNECTIONS = 64;
  static constexpr std::size_t CONST_MAX_STREAMS = 16;
  static constexpr std::size_t CONST_MAX_URL_BYTES = 2048;
  static constexpr std::size_t CONST_MAX_HEADER_NAME_BYTES = 256;
  static constexpr std::size_t CONST_MAX_HEADER_VALUE_BYTES = 8192;
  static constexpr std::size_t CONST_MAX_HEADER_COUNT = 64;
  static constexpr std::size_t CONST_MAX_BODY_BYTES = 4096;
  // A page that reads slower than this much pending output is cut off (it reconnects and resumes).
  static constexpr std::size_t CONST_MAX_STREAM_BACKLOG_BYTES = 4 * 1024 * 1024;
  static constexpr int CONST_IDLE_SECONDS = 10;
  static constexpr int CONST_STATUS_PERIOD_MS = 2000;
  // Pages get the window's changes gathered, at most this often (about ten updates a second).
  static constexpr int CONST_MIN_FLUSH_INTERVAL_MS = 100;

  THttpConsole(asio::io_context& anIo, TBorvanServer_Form& aForm, TTrace_Form* aTrace,
               const TConsoleSettings& aSettings, std::string aToken);
  ~THttpConsole();
  THttpConsole(const THttpConsole&) = delete;
  THttpConsole& operator=(const THttpConsole&) = delete;

  // Binds and listens; false with the reason in *anError.
  bool Open(std::string* anError);
  unsigned short Port() const;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> fImpl;
};

// Starts the console that ./Data/Parametres.ini asks for and says so on standard output
// ("Console : http://<address>:<port>/"); nullptr when it is turned off or cannot start (then the
// reason is on standard error and the server runs without it).
std::unique_ptr<THttpConsole> StartHttpConsole(asio::io_context& anIo, TBorvanServer_Form& aForm,
                                               TTrace_Form* aTrace);
