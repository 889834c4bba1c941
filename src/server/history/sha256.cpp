/*
 * Hashes a byte string with OpenSSL and returns the digest as hexadecimal text, throwing when the
 * library reports a failure.
 */
#include "server/history/sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

std::string Sha256Hex(std::string_view aData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(aData.data(), aData.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x0a gives "0a".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0f];
  }
  return hex;
}
