// Certificates for TLS tests, made with the openssl command in a folder the
// test owns: a certificate authority and a server certificate for the
// address 127.0.0.1 signed by it. A client trusts the peer by pointing the
// CA-bundle setting at ca.pem.
#pragma once

#include <string>

namespace mardotel::testing {

// Makes in `folder`: ca.key and ca.pem (the authority), server.key,
// server.csr and server.pem (for IP 127.0.0.1), valid two days, plus ext.cnf
// with the address extension. Empty on success; otherwise the step that
// failed, for a test's failure message.
std::string MakeLoopbackCertificates(const std::string& folder);

// Signs folder/server.csr with the authority again into folder/`out`,
// valid `days` days (0: expired a second after it was made). openssl's exit
// code, -1 when it could not start.
int SignLoopbackServerCertificate(const std::string& folder, const std::string& out, int days);

}  // namespace mardotel::testing
