/*
 * Takes the port from the parameters file and checks it in stages, each refusal putting its own
 * French message in *anError; on success *anError is left untouched.
 */
#include "server/server_port.h"

#include "common/lini_manager_unit.h"
#include "platform/files.h"

std::optional<unsigned short> ReadServerPort(platform::TFiles& aFiles, const std::string& aIniFile,
                                             std::string* anError) {
  const std::string where = std::string("la cle ") + CONST_PORT_KEY + " de la section [" +
                            CONST_PORT_SECTION + "] du fichier " + aIniFile;
  if (!aFiles.FileExists(aIniFile)) {
    *anError = "Demarrage impossible : le fichier de parametres " + aIniFile + " est absent (" + where +
               " donne le port)";
    return std::nullopt;
  }
  TIniManager parametres(aFiles, aIniFile);
  const std::string value = parametres.Get(CONST_PORT_SECTION, CONST_PORT_KEY);
  if (value.empty()) {
    *anError = "Demarrage impossible : " + where + " est absente ou vide";
    return std::nullopt;
  }
  // At most five digits reach std::stol, so it can neither throw nor overflow. "+80" becomes 0 and
  // "99999" stays as it is; the range test refuses both.
  const bool digits = value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos;
  const long port = digits ? std::stol(value) : 0;
  if (port < 1 || port > 65535) {
    *anError = "Demarrage impossible : " + where + " vaut \"" + value.substr(0, 40) +
               "\" ; un port de 1 a 65535 est attendu";
    return std::nullopt;
  }
  return static_cast<unsigned short>(port);
}
