/*
 * Checks a detached Ed25519 signature with OpenSSL. The key text is decoded and measured first,
 * then wrapped as a key object and used for one verification over all the data. Each step that
 * fails ends in a plain false, so a caller can't tell a malformed key from a wrong signature.
 */
#include "Base/qxCodeSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace qx::utils {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

// The raw key, or nothing when the text is not the base64 form of exactly 32 bytes.
std::vector<unsigned char> DecodeKey(const std::string& text) {
  std::string clean;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
  }
  // 32 bytes take 44 base64 characters, the last one padding.
  if (clean.size() != 44) return {};
  std::vector<unsigned char> decoded(clean.size() / 4 * 3);
  const int length = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                     static_cast<int>(clean.size()));
  // EVP_DecodeBlock counts padding as data, so 44 characters give 33 bytes. One '=' means 32 real
  // bytes; two would mean 31 and are refused.
  if (length != static_cast<int>(decoded.size()) || clean.back() != '=' || clean[clean.size() - 2] == '=') return {};
  decoded.resize(kKeySize);
  return decoded;
}

}  // namespace

bool VerifyCodeSignature(const void* data, std::size_t size, const std::vector<unsigned char>& signature,
                         const std::string& publicKeyBase64) {
  if (signature.size() != kSignatureSize) return false;
  const std::vector<unsigned char> raw = DecodeKey(publicKeyBase64);
  if (raw.size() != kKeySize) return false;
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()), &EVP_PKEY_free);
  if (!key) return false;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 hashes internally, so no digest is named.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // A mismatch gives 0 and an error may give a negative number, hence the comparison with 1.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), static_cast<const unsigned char*>(data),
                          size) == 1;
}

}  // namespace qx::utils
