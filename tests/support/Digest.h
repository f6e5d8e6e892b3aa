// An MD5 of the tests' own (OpenSSL's), independent of the library's: for
// Digest answers and for files that must come out byte for byte the same.
#ifndef RILO_TESTS_DIGEST_H
#define RILO_TESTS_DIGEST_H

#include <openssl/evp.h>

#include <cstdio>
#include <string>

namespace testsupport {

inline std::string Md5Hex(const std::string& s)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    std::string out;
    char b[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        out += b;
    }
    return out;
}

} // namespace testsupport

#endif
