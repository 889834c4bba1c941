// A parameters file of any content: loading it and reading the server's keys from it.
#include <string>

#include "common/lini_manager_unit.h"
#include "fuzz_support.h"
#include "platform/files.h"
#include "server/client_expiry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  fuzz_support::WriteFile("Data/Parametres.ini", fuzz_support::Text(data, size));
  TIniManager parametres(fuzz_support::FuzzFiles(), "./Data/Parametres.ini");
  parametres.GetInt("general", "GestionServerPort");
  parametres.Has("general", "ClientNetworks");
  parametres.Get("General ", "listenaddress");
  ReadClientQueueIdleMinutes(parametres);
  parametres.FindSectionNormalIndex("general");
  fuzz_support::ForgetNotices();
  return 0;
}
