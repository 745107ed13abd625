#pragma once
// Detached Ed25519 signatures of files that the launcher runs as code: the
// signature file holds the 64 signature bytes over the whole file; the
// publisher's public key is the base64 text of its 32 raw bytes.
#include <cstddef>
#include <string>
#include <vector>

namespace qx::utils {

// The bytes carry a valid signature by the key's holder. A key or signature that
// is malformed verifies nothing.
bool VerifyCodeSignature(const void* data, std::size_t size, const std::vector<unsigned char>& signature,
                         const std::string& publicKeyBase64);

}  // namespace qx::utils
