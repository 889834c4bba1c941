// Sends one request to a back-office server and prints its reply on standard output.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

#include "client/gestion_client.h"

// Returns 0 once the reply is printed, 1 for an id with ';' or a socket error, and 2 for a
// time-out. Error messages go to standard error, so a script can take standard output as the
// reply.
int main(int argc, char** argv) {
  CLI::App app{
      "Sends one request \"<id>;<message>\" to a back-office server over UDP (a message longer than 20000 "
      "bytes goes as \"partiel\" parts), reassembles the reply and prints it on standard output without "
      "its \"<id>;\" prefix (with --raw: the whole reply text \"<id>;<reply>\"). The id \"test\" without a "
      "message and without --raw sends the liveness probe and prints \"ok\". Exits with status 2 when no "
      "complete reply comes within the time-out."};
  // The defaults are set before the options are declared because capture_default_str copies the
  // current values into the help text.
  std::string host = "127.0.0.1";
  unsigned short port = 9000;
  std::string local = "0.0.0.0";
  int timeoutMs = 5000;
  bool raw = false;
  bool messageFromStdin = false;
  std::string id;
  std::string message;
  app.set_version_flag("--version", std::string("borvan_client ") + BORVAN_VERSION,
                       "Print the version and exit");
  app.add_option("--host", host, "Server IPv4 address")->capture_default_str();
  app.add_option("--port", port, "Server UDP port")->capture_default_str();
  app.add_option("--local", local, "Local IPv4 address to send from (the server knows clients by it)")
      ->capture_default_str();
  app.add_option("--timeout-ms", timeoutMs, "How long to wait for the complete reply")->capture_default_str();
  app.add_flag("--raw", raw, "Print the whole reply text \"<id>;<reply>\"");
  app.add_flag("--stdin", messageFromStdin, "Read the message from standard input");
  app.add_option("id", id, "Request id, such as GRILLEFACTURES")->required();
  app.add_option("message", message, "Request message (may be empty)");
  // Leaves main here after --help, --version or a command line that does not parse.
  CLI11_PARSE(app, argc, argv);

  // The first ';' ends the id on the wire, so an id containing one would be read as a shorter id
  // and part of the message.
  if (id.find(';') != std::string::npos) {
    std::cerr << "borvan_client: the request id must not contain ';'\n";
    return 1;
  }
  // Replaces a message given on the command line. Input is read up to its end, with white space
  // and line ends kept.
  if (messageFromStdin)
    message.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  try {
    TGestionClient client(host, port, local);
    const std::chrono::milliseconds timeout(timeoutMs);
    // With --raw, --stdin or a message, "test" goes out as an ordinary request instead.
    if (id == "test" && message.empty() && !raw && !messageFromStdin) {
      if (!client.Probe(timeout)) {
        std::cerr << "borvan_client: no answer to the probe from " << host << ":" << port << " within "
                  << timeoutMs << " ms\n";
        return 2;
      }
      std::cout << "ok\n";
      return 0;
    }
    std::optional<std::string> reply = client.Request(id, message, timeout);
    if (!reply) {
      std::cerr << "borvan_client: no complete reply to " << id << " from " << host << ":" << port
                << " within " << timeoutMs << " ms\n";
      return 2;
    }
    // Request has removed the prefix, so it is put back here.
    if (raw) std::cout << id << ";";
    std::cout << *reply << "\n";
  } catch (const std::system_error& e) {
    std::cerr << "borvan_client: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
