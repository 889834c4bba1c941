/*
 * Reports a failure through the messenger and answers empty text; a successful text passes through
 * unchanged.
 */
#include "server/operation_reply.h"

#include "common/ltrace_unit.h"

std::string Replied(const platform::TStatus& aStatus) {
  if (!aStatus) M.ErrorText(aStatus.Message());
  return std::string();
}

std::string Replied(platform::TStatusOr<std::string> aReply) {
  if (!aReply) return Replied(aReply.Status());
  return aReply.TakeValue();
}
