/*
 * Makes Ed25519 key pairs and writes detached signatures with OpenSSL. MakeKeyPair gives the
 * private key as PEM text, the form SignFile takes back, and the public key as base64 of its raw
 * bytes. Every OpenSSL object sits in a unique_ptr with its own free function, so the exception
 * Check throws on a failed step releases what was made so far.
 */
#include "ModuleSigning.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace updater_signing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

void Check(bool ok, const std::string& what) {
  if (!ok) throw SigningError(what);
}

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  Check(static_cast<bool>(in), "cannot read " + file.string());
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

KeyPair MakeKeyPair() {
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
  Check(context && EVP_PKEY_keygen_init(context.get()) == 1, "cannot start making a key");
  EVP_PKEY* made = nullptr;
  Check(EVP_PKEY_keygen(context.get(), &made) == 1, "cannot make a key");
  const Key key(made, &EVP_PKEY_free);

  KeyPair pair;
  const Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  Check(bio && PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "cannot write the private key");
  // data points into memory the BIO owns and has no terminating null to rely on, so the text is
  // copied by length while the BIO is alive.
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  pair.privateKeyPem.assign(data, static_cast<std::size_t>(length));

  unsigned char raw[32];
  std::size_t rawLength = sizeof raw;
  Check(EVP_PKEY_get_raw_public_key(key.get(), raw, &rawLength) == 1 && rawLength == sizeof raw,
        "cannot read the public key");
  // 32 bytes encode to 11 groups of 4 characters, 44 in all, plus the null EVP_EncodeBlock adds.
  // The returned count leaves that null out.
  unsigned char text[64] = {};
  const int written = EVP_EncodeBlock(text, raw, static_cast<int>(rawLength));
  pair.publicKeyBase64.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(written));
  return pair;
}

void SignFile(const std::filesystem::path& file, const std::string& privateKeyPem) {
  const Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())), &BIO_free);
  Check(static_cast<bool>(bio), "cannot read the private key");
  const Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  Check(static_cast<bool>(key), "not a private key");
  const std::vector<unsigned char> bytes = ReadBytes(file);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument must be null: Ed25519 does its own hashing. It also signs only in one
  // shot, which is why the whole file is read into memory first.
  Check(context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1,
        "cannot start signing");
  unsigned char signature[64];
  // Goes in as the room in the buffer and comes back as the signature's size.
  std::size_t length = sizeof signature;
  Check(EVP_DigestSign(context.get(), signature, &length, bytes.data(), bytes.size()) == 1 && length == sizeof signature,
        "cannot sign " + file.string());
  std::filesystem::path out = file;
  // Appends rather than replacing the extension: "m.so" gives "m.so.sig".
  out += ".sig";
  std::ofstream stream(out, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(signature), static_cast<std::streamsize>(length));
  // Flushing before the test brings out write errors that buffering would hide until the stream
  // closes.
  Check(static_cast<bool>(stream.flush()), "cannot write " + out.string());
}

}  // namespace updater_signing
