#pragma once
// A plain HTTP/1.1 client for the console's end-to-end tests: it writes exactly the headers it is
// given (a foreign Host, a missing Origin...), which a ready-made client would not let a test do.
#include <chrono>
#include <map>
#include <optional>
#include <string>

struct THttpResponse {
  int fStatus = 0;                              // 0 when no response came
  std::map<std::string, std::string> fHeaders;  // names in lower case
  std::string fBody;
  std::string Header(const std::string& aLowerName) const;
};

// Sends aRequest (request line and headers, without the blank line; Connection: close is added) and
// aBody, and reads until the server closes the connection.
THttpResponse HttpExchange(unsigned short aPort, const std::string& aRequest, const std::string& aBody = "",
                           std::chrono::milliseconds aTimeout = std::chrono::seconds(10));

// An open event stream of the console: reads until a text shows up.
class THttpStream {
 public:
  THttpStream(unsigned short aPort, const std::string& aRequest);
  ~THttpStream();
  THttpStream(const THttpStream&) = delete;
  THttpStream& operator=(const THttpStream&) = delete;
  // Everything received so far once aText is in it; nullopt if it did not come in time.
  std::optional<std::string> ReadUntil(const std::string& aText,
                                       std::chrono::milliseconds aTimeout = std::chrono::seconds(10));
  const std::string& Received() const { return fReceived; }

 private:
  int fSocket = -1;
  std::string fReceived;
};

// The port of "Console : http://<address>:<port>/" in a server's standard output; 0 when absent.
unsigned short ConsolePortIn(const std::string& aStandardOutput);
