#pragma once
// The console's page, login page, script and style sheet, built into the program: nothing is fetched
// from anywhere else.
#include <string_view>

struct TConsoleAsset {
  std::string_view fName;  // "index.html", "console.js"...
  std::string_view fContentType;
  std::string_view fBody;
};

// nullptr when there is no asset of that name.
const TConsoleAsset* FindConsoleAsset(std::string_view aName);
