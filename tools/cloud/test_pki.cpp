// SPDX-License-Identifier: Apache-2.0
// Certificate authority of the local cloud, made with OpenSSL's API.
#include "test_pki.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "cloud_topology.h"

namespace skyquill::cloud {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using FilePtr = std::unique_ptr<FILE, decltype(&fclose)>;

// Generates P-256 keys and X.509 certificates and writes them as PEM files. MakeTestPki takes the
// paths from TestPkiIn, then issues three self-signed roots and the server certificates they sign.
// Each Issue call creates a key, has NewCert build and sign the certificate, and writes both
// through WritePem. Roots come first because their keys and certificates are used from memory as
// issuers. The first failure ends the run and leaves its reason in `error`.
constexpr long kValidBackSeconds = 3600;
constexpr long kValidDays = 30;

// Reports the oldest queued OpenSSL error, then empties the queue so that a later failure can't
// pick up leftovers from this one.
std::string OpenSslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return what + ": " + text;
}

KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the certificates that values such as "hash" and "keyid:always" are
  // computed from, so the subject's public key must be set before those extensions are added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so `ext` is freed here whether or not it succeeds; -1 appends it
  // at the end.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Self-signed when issuer/issuerKey are null.
CertPtr NewCert(EVP_PKEY* key, const std::string& commonName, bool isCa,
                const std::string& subjectAltName, X509* issuer,
                EVP_PKEY* issuerKey) {
  CertPtr cert(X509_new(), &X509_free);
  if (!cert) return cert;
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the sign bit, so the serial is encoded as a positive integer in at most 16 bytes; a
  // first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Both times are offsets from now. Starting an hour back lets a peer whose clock runs slightly
  // behind accept the certificate; the end lies 30 * 24 * 3600 = 2,592,000 seconds ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kValidBackSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(
                                 "Skyquill local cloud (test only)"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  EVP_PKEY* signerKey = issuerKey ? issuerKey : key;
  // On a self-signed certificate the signer is the certificate itself, so its subject name must be
  // complete before it is copied here as the issuer.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  // Roots may sign certificates and revocation lists; the others are limited to TLS server use and
  // carry the addresses that clients match.
  if (isCa) {
    ok = AddExtension(cert.get(), signer, NID_basic_constraints,
                      "critical,CA:TRUE") &&
         AddExtension(cert.get(), signer, NID_key_usage,
                      "critical,keyCertSign,cRLSign");
  } else {
    ok = AddExtension(cert.get(), signer, NID_basic_constraints,
                      "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage,
                      "critical,digitalSignature") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name,
                      subjectAltName.c_str());
  }
  // The authority identifier is taken from the signer's subject identifier. On a root that is this
  // same certificate, so the subject identifier has to be added first.
  ok = ok &&
       AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
       AddExtension(cert.get(), signer, NID_authority_key_identifier,
                    "keyid:always");
  // Signing comes last because the signature covers all the fields and extensions set above.
  // X509_sign returns the signature's length, or 0 on failure, and a failure becomes a null
  // result.
  if (!ok || X509_sign(cert.get(), signerKey, EVP_sha256()) == 0) {
    cert.reset();
  }
  return cert;
}

// Writes the certificate when `cert` is set, otherwise the private key, which is stored without a
// passphrase.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key,
              std::string* error) {
  FilePtr file(fopen(path.c_str(), "wb"), &fclose);
  if (!file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = cert ? PEM_write_X509(file.get(), cert) == 1
                 : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0,
                                        nullptr, nullptr) == 1;
  if (!ok) *error = OpenSslError("PEM write " + path);
  if (!cert) chmod(path.c_str(), 0600);
  return ok;
}

// A function-pointer deleter has no usable default, so the empty pointers name theirs. Assigning a
// new key or certificate frees the old one, which lets one object serve for several Issue calls.
struct Issued {
  KeyPtr key{nullptr, &EVP_PKEY_free};
  CertPtr cert{nullptr, &X509_free};
};

// A null `issuer` makes the certificate self-signed. `out` keeps key and certificate after the
// files are written, so it can be passed as the issuer of later calls.
bool Issue(const std::string& commonName, bool isCa, const std::string& san,
           const Issued* issuer, const std::string& certPath,
           const std::string& keyPath, Issued* out, std::string* error) {
  out->key = NewKey();
  if (!out->key) {
    *error = OpenSslError("key generation");
    return false;
  }
  out->cert = NewCert(out->key.get(), commonName, isCa, san,
                      issuer ? issuer->cert.get() : nullptr,
                      issuer ? issuer->key.get() : nullptr);
  if (!out->cert) {
    *error = OpenSslError("certificate for " + commonName);
    return false;
  }
  return WritePem(certPath, out->cert.get(), nullptr, error) &&
         WritePem(keyPath, nullptr, out->key.get(), error);
}

// The "IP:" prefix makes OpenSSL store an address entry, which is what clients check when they
// connect by IP address.
std::string IpSan(const char* address) { return std::string("IP:") + address; }

}  // namespace

TestPki TestPkiIn(const std::string& dir) {
  TestPki p;
  p.dir = dir;
  auto f = [&](const char* name) { return dir + "/" + name; };
  p.caCert = f("cacert.pem");
  p.caKey = f("ca-key.pem");
  p.smartHomeRoot = f("smarthomerootcert.pem");
  p.smartHomeRootKey = f("smarthome-root-key.pem");
  p.wrongRoot = f("wrongrootcert.pem");
  p.wrongRootKey = f("wrong-root-key.pem");
  p.oauthCert = f("oauth-cert.pem");
  p.oauthKey = f("oauth-key.pem");
  p.printCert = f("print-cert.pem");
  p.printKey = f("print-key.pem");
  p.smartHomeCert = f("smarthome-cert.pem");
  p.smartHomeKey = f("smarthome-key.pem");
  p.untrustedCert = f("untrusted-cert.pem");
  p.untrustedKey = f("untrusted-key.pem");
  p.mismatchCert = f("mismatch-cert.pem");
  p.mismatchKey = f("mismatch-key.pem");
  p.smartHomeMismatchCert = f("smarthome-mismatch-cert.pem");
  p.smartHomeMismatchKey = f("smarthome-mismatch-key.pem");
  return p;
}

// Checks only that the files exist; contents and expiry are not looked at. The error_code overload
// turns a failed lookup into false instead of an exception.
bool TestPkiComplete(const TestPki& p) {
  std::error_code ec;
  for (const std::string* path :
       {&p.caCert, &p.caKey, &p.smartHomeRoot, &p.smartHomeRootKey,
        &p.wrongRoot, &p.wrongRootKey, &p.oauthCert, &p.oauthKey, &p.printCert,
        &p.printKey, &p.smartHomeCert, &p.smartHomeKey, &p.untrustedCert,
        &p.untrustedKey, &p.mismatchCert, &p.mismatchKey,
        &p.smartHomeMismatchCert, &p.smartHomeMismatchKey}) {
    if (!std::filesystem::is_regular_file(*path, ec)) return false;
  }
  return true;
}

bool MakeTestPki(const std::string& dir, TestPki* pki, std::string* error) {
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  std::error_code ec;
  // create_directories also returns false for a folder that already exists, so the folder itself
  // is tested and `made` only feeds the message.
  if (!std::filesystem::is_directory(dir, ec)) {
    *error = "cannot create " + dir + ": " +
             (made ? made.message() : std::string("it is not a folder"));
    return false;
  }
  TestPki p = TestPkiIn(dir);
  Issued root, smartRoot, wrongRoot, leaf;
  // Covers all three service addresses in one certificate, so that the untrusted one fails on its
  // issuer and not on its host name.
  std::string all = IpSan(kOAuthAddress) + "," + IpSan(kSmartHomeAddress) +
                    "," + IpSan(kPrintAddress);
  // The && chain stops at the first failure, and files written until then stay on disk. `leaf` is
  // overwritten by each server certificate, as none of them signs anything.
  bool ok =
      Issue("Skyquill Test Root CA", true, "", nullptr, p.caCert, p.caKey,
            &root, error) &&
      Issue("Skyquill Smart-Home Test Root", true, "", nullptr, p.smartHomeRoot,
            p.smartHomeRootKey, &smartRoot, error) &&
      Issue("Skyquill Wrong Root", true, "", nullptr, p.wrongRoot,
            p.wrongRootKey, &wrongRoot, error) &&
      Issue(kOAuthAddress, false, IpSan(kOAuthAddress), &root, p.oauthCert,
            p.oauthKey, &leaf, error) &&
      Issue(kPrintAddress, false, IpSan(kPrintAddress), &root, p.printCert,
            p.printKey, &leaf, error) &&
      Issue(kSmartHomeAddress, false, IpSan(kSmartHomeAddress), &smartRoot,
            p.smartHomeCert, p.smartHomeKey, &leaf, error) &&
      Issue("untrusted", false, all, &wrongRoot, p.untrustedCert,
            p.untrustedKey, &leaf, error) &&
      Issue("127.0.0.99", false, "IP:127.0.0.99", &root, p.mismatchCert,
            p.mismatchKey, &leaf, error) &&
      Issue("127.0.0.99", false, "IP:127.0.0.99", &smartRoot,
            p.smartHomeMismatchCert, p.smartHomeMismatchKey, &leaf, error);
  // `pki` may be null, and it is filled only when every file was written.
  if (ok && pki) *pki = p;
  return ok;
}

}  // namespace skyquill::cloud
