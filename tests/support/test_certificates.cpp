#include "support/test_certificates.h"

#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace mardotel::testing {

std::string MakeLoopbackCertificates(const std::string& folder) {
    WriteRaw(folder + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Mardotel Test CA"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
    };
    for (const auto& step : steps) {
        const int rc = RunToEnd(step, folder);
        if (rc != 0) return "openssl " + step[1] + " for " + step.back() + " ended with " + std::to_string(rc);
    }
    // The same request can be signed again later through this function with another lifetime.
    const int rc = SignLoopbackServerCertificate(folder, "server.pem", 2);
    return rc == 0 ? std::string() : "openssl x509 for server.pem ended with " + std::to_string(rc);
}

int SignLoopbackServerCertificate(const std::string& folder, const std::string& out, int days) {
    // -CAcreateserial makes openssl create a serial file when none exists, so signing can be
    // repeated in the same folder.
    return RunToEnd({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-out", out, "-days", std::to_string(days), "-extfile", "ext.cnf"},
                    folder);
}

}  // namespace mardotel::testing
