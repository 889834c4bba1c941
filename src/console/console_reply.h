#pragma once
// What a read-only page of the console answers, independent of the HTTP library: the console's read
// routes take the path and the query's parameters and give a status, a type and a body (a download
// names its file).
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

using TConsoleParams = std::map<std::string, std::string>;

struct TConsoleReply {
  int fStatus = 200;
  std::string fContentType = "application/json";
  std::string fBody;
  std::string fDownloadName;  // non-empty: offered as a file of that name
  std::string fFilePath;      // non-empty: the body is that file, sent from the disk as it is read

  static TConsoleReply Json(const nlohmann::json& aValue);
  static TConsoleReply NotFound(std::string aWhat);
  static TConsoleReply BadRequest(std::string aWhat);
  static TConsoleReply Download(std::string aName, std::string aContentType, std::string aBody);
  static TConsoleReply SendFile(std::string aName, std::string aContentType, std::string aPath);
};

// The parameter's value, or aDefault when absent.
std::string ParamOr(const TConsoleParams& aParams, const std::string& aName, std::string aDefault = "");
