#pragma once
// Signs updater modules the way the launcher checks them: a detached Ed25519
// signature ("<module>.sig", the 64 signature bytes over the whole file) by a
// publisher whose public key the launcher's preferences hold as the base64 text
// of its 32 raw bytes ("updater_public_key").
#include <filesystem>
#include <stdexcept>
#include <string>

namespace updater_signing {

class SigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct KeyPair {
  std::string privateKeyPem;  // PKCS#8
  std::string publicKeyBase64;
};

// A new key pair. Throws SigningError.
KeyPair MakeKeyPair();
// Writes file + ".sig". Throws SigningError.
void SignFile(const std::filesystem::path& file, const std::string& privateKeyPem);

}  // namespace updater_signing
