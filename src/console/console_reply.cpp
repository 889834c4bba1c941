/*
 * Builds the console's replies, each maker fixing the status and, for JSON and errors, the content
 * type too.
 */
#include "console/console_reply.h"

#include "console/console_view.h"

TConsoleReply TConsoleReply::Json(const nlohmann::json& aValue) {
  // The braces fill the fields in the order the struct declares them, so reordering those would
  // misplace the values here.
  return TConsoleReply{200, "application/json", JsonText(aValue), "", ""};
}

TConsoleReply TConsoleReply::NotFound(std::string aWhat) {
  return TConsoleReply{404, "text/plain; charset=utf-8", std::move(aWhat) + "\n", "", ""};
}

TConsoleReply TConsoleReply::BadRequest(std::string aWhat) {
  return TConsoleReply{400, "text/plain; charset=utf-8", std::move(aWhat) + "\n", "", ""};
}

TConsoleReply TConsoleReply::Download(std::string aName, std::string aContentType, std::string aBody) {
  return TConsoleReply{200, std::move(aContentType), std::move(aBody), std::move(aName), ""};
}

TConsoleReply TConsoleReply::SendFile(std::string aName, std::string aContentType, std::string aPath) {
  // The body stays empty because fFilePath names the file to send instead.
  TConsoleReply reply = Download(std::move(aName), std::move(aContentType), "");
  reply.fFilePath = std::move(aPath);
  return reply;
}

std::string ParamOr(const TConsoleParams& aParams, const std::string& aName, std::string aDefault) {
  const auto it = aParams.find(aName);
  // A parameter present with an empty value gives that empty value, not the default.
  return it == aParams.end() ? aDefault : it->second;
}
