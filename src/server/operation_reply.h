#pragma once
// The reply of a business operation whose failure was built where it happened: the failure is reported
// here, once, through the messenger (as an error), and answered with the empty text.
#include <string>

#include "platform/status.h"

std::string Replied(const platform::TStatus& aStatus);
std::string Replied(platform::TStatusOr<std::string> aReply);
