// Multipart bodies and uploads, downloads to file, the simple GET and the
// model listing, against the loopback test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "http/detail/multipart_steps.h"
#include "http/download.h"
#include "http/multipart.h"
#include "http/request.h"
#include "http/simple_get.h"
#include "http/thread_state.h"
#include "support/fresh_thread.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace mardotel::http {
namespace {

using testing::HttpRequestRecord;
using testing::LoopbackConnection;
using testing::LoopbackServer;

using mardotel::testing::OnFreshThread;

// Substring test, so an assertion can match one header or line inside a larger body without
// pinning the whole text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A fixed boundary with the same shape MakeMultipartBoundary gives (22-character prefix plus 16
// alphanumerics, 38 in all), so that expected bodies can be written out literally.
const std::string kB = "----WebKitFormBoundaryAbC123dEf456gHiJ";

TEST(Multipart, BoundaryHasTheFixedPrefixAnd16RandomCharacters) {
    const std::string b = MakeMultipartBoundary();
    EXPECT_TRUE(std::regex_match(b, std::regex("----WebKitFormBoundary[0-9A-Za-z]{16}"))) << b;
    EXPECT_EQ(b.size(), 38u);
    // Two calls in a row give different boundaries, so the 16-character tail changes from call to
    // call.
    EXPECT_NE(b, MakeMultipartBoundary());
}

TEST(Multipart, FullBodyLayout) {
    testing::TempDir dir;
    testing::WriteRaw(dir / "a.wav", "RIFF");
    // The table covers the trimming rules: a name made only of blanks drops its field, names and
    // values are trimmed, and a value that trims to nothing still gets a part with an empty body.
    const HtpFormFieldList fields = {{"model", "m"}, {"   ", "skipped"}, {" response_format ", " text "}, {"blank", "   "}};
    std::string body;
    // With the empty content type argument the type comes from the extension (.wav gives
    // audio/wav); "file" is the part name and 1 means success.
    ASSERT_EQ(HTP_BuildMultipartBody_Full(kB, dir / "a.wav", fields, body, "file", ""), 1);
    // Field parts come first in list order, then the file part with its filename and type, then
    // the closing boundary with two trailing dashes; every line ends in CRLF.
    EXPECT_EQ(body, "--" + kB + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm\r\n"
                    "--" + kB + "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\ntext\r\n"
                    "--" + kB + "\r\nContent-Disposition: form-data; name=\"blank\"\r\n\r\n\r\n"
                    "--" + kB + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                    "Content-Type: audio/wav\r\n\r\nRIFF\r\n--" + kB + "--\r\n");
}

TEST(Multipart, ContentTypesAndNamesInTheFilePart) {
    testing::TempDir dir;
    struct Case {
        std::string file;
        std::string given;
        std::string type;
    };
    // Each row gives the file name, the content type the caller passes and the type expected in
    // the header. Extensions match without regard to case (.JPE gives image/jpeg); .PDF and a name
    // with no extension get application/octet-stream, and a given type is trimmed and lower-cased.
    const Case cases[] = {{"report.PDF", "", "application/octet-stream"}, {"photo.JPE", "", "image/jpeg"},
                          {"noext", "", "application/octet-stream"},     {"x.m4a", "", "audio/mp4"},
                          {"x.wav", "  Text/Plain ", "text/plain"},      {"x.dib", "", "image/bmp"}};
    for (const auto& c : cases) {
        testing::WriteRaw(dir / c.file, "z");
        std::string preamble, header;
        // The streamed builder splits its output into the field preamble and the file part header,
        // so the file bytes can be sent between them and the closing boundary. An empty part name
        // falls back to "file".
        ASSERT_EQ(HTP_BuildMultipartBody_Streamed(kB, dir / c.file, {}, preamble, header, "", c.given), 1);
        EXPECT_TRUE(Contains(header, "name=\"file\"; filename=\"" + c.file + "\"\r\nContent-Type: " + c.type + "\r\n\r\n"))
            << header;
    }
    // Quotes and line breaks in names cannot end the header line.
    testing::WriteRaw(dir / "we\"ird\nname.txt", "z");
    std::string preamble, header;
    // Quotes, CR and LF in field names, part names and filenames are percent-encoded as %22, %0D
    // and %0A.
    ASSERT_EQ(HTP_BuildMultipartBody_Streamed(kB, dir / "we\"ird\nname.txt", {{"a\"b\r\nc", "v"}}, preamble, header,
                                              "f\"", ""),
              1);
    EXPECT_TRUE(Contains(preamble, "name=\"a%22b%0D%0Ac\"\r\n"));
    EXPECT_TRUE(Contains(header, "name=\"f%22\"; filename=\"we%22ird%0Aname.txt\"\r\n"));
}

TEST(Multipart, BuilderFailures) {
    testing::TempDir dir;
    // Run on a fresh thread, so the last-error values read here come only from these calls.
    OnFreshThread([&] {
        std::string preamble, header, body;
        // A path of only blanks is refused with 87 and a missing file with 53, and each returns 0.
        EXPECT_EQ(HTP_BuildMultipartBody_Streamed(kB, "  ", {}, preamble, header, "", ""), 0);
        EXPECT_EQ(HTP_GetLastError(), 87);
        EXPECT_EQ(HTP_BuildMultipartBody_Streamed(kB, dir / "missing", {}, preamble, header, "", ""), 0);
        EXPECT_EQ(HTP_GetLastError(), 53);
        // The full builder reads the file contents, and when that read fails it says so in the
        // error text.
        EXPECT_EQ(HTP_BuildMultipartBody_Full(kB, dir / "missing", {}, body, "", ""), 0);
        EXPECT_NE(HTP_GetLastError(), 0);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "Cannot read file content: "));
        testing::WriteRaw(dir / "f.txt", "z");
        // A given content type that holds CR LF is refused with 87 instead of being written into
        // the part header.
        EXPECT_EQ(HTP_BuildMultipartBody_Full(kB, dir / "f.txt", {}, body, "", "text/plain\r\nX: y"), 0);
        EXPECT_EQ(HTP_GetLastError(), 87);
    });
}

TEST(MultipartUpload, InMemoryAndStreamedRoutesSendTheSameBody) {
    testing::TempDir dir;
    // 200000 bytes of a position-based pattern that includes NUL bytes, so any truncation or text
    // conversion would change the body.
    std::string data(200000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    testing::WriteRaw(dir / "speech.wav", data);
    LoopbackServer server([](const HttpRequestRecord&, LoopbackConnection& c) { c.Reply(200, "{\"text\":\"hi\"}"); });
    OnFreshThread([&] {
        const HtpFormFieldList fields = {{"model", "whisper-1"}, {"response_format", "json"}};
        // The empty Expect value removes the default Expect header instead of sending a blank one.
        const HtpHeaderList headers = {{u"Authorization", u"Bearer key"}, {u"Expect", u""}, {u"Connection", u"close"}};
        std::string response;
        // The in-memory route returns the HTTP status and fills response with the reply body.
        EXPECT_EQ(HTP_UploadMultipartForm("POST", server.Url("/v1/audio"), dir / "speech.wav", "file", fields, response,
                                          &headers, 0, -1),
                  200);
        EXPECT_EQ(response, "{\"text\":\"hi\"}");
        // The streamed route takes its arguments in a different order (response last, no part
        // name) and still names the file part "file", as the rebuilt body below shows.
        EXPECT_EQ(HTP_UploadFile("POST", server.Url("/v1/stream"), dir / "speech.wav", fields, nullptr, 0, -1, response),
                  200);
        EXPECT_EQ(response, "{\"text\":\"hi\"}");
    });
    const auto r = server.Requests();
    ASSERT_EQ(r.size(), 2u);
    // Each upload used its own random boundary. Rebuilding the body in memory with that boundary
    // must give the exact bytes the server received, which shows both routes send the same body.
    for (const auto& req : r) {
        const std::string type = req.Header("Content-Type");
        ASSERT_EQ(type.rfind("multipart/form-data; boundary=----WebKitFormBoundary", 0), 0u) << type;
        const std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
        std::string expected;
        ASSERT_EQ(HTP_BuildMultipartBody_Full(boundary, dir / "speech.wav",
                                              {{"model", "whisper-1"}, {"response_format", "json"}}, expected, "file", ""),
                  1);
        EXPECT_EQ(req.body, expected) << req.target;
    }
    EXPECT_EQ(r[0].Header("Authorization"), "Bearer key");
    EXPECT_FALSE(r[0].HasHeader("Expect"));  // the caller's empty Expect replaces the default
    // Without caller headers the streamed route sends Expect: 100-continue.
    EXPECT_EQ(r[1].Header("Expect"), "100-continue");
}

TEST(MultipartUpload, StatusesAndEarlyFailures) {
    testing::TempDir dir;
    testing::WriteRaw(dir / "a.wav", "RIFF");
    LoopbackServer server([](const HttpRequestRecord&, LoopbackConnection& c) { c.Reply(400, "{\"error\":\"bad\"}"); });
    OnFreshThread([&] {
        std::string response;
        // For a status that is not 2xx the in-memory route returns the status itself and puts the
        // response body into the error text.
        EXPECT_EQ(HTP_UploadMultipartForm("POST", server.Url("/"), dir / "a.wav", "", {}, response, nullptr, 0, -1), 400);
        EXPECT_EQ(response, "{\"error\":\"bad\"}");
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "(Type: HTTP Status Error. Response Body: {\"error\":\"bad\"}): Error ( 400)"));

        // The streamed route instead returns 0 and leaves the status as the last-error code, but
        // it still passes back the response body.
        EXPECT_EQ(HTP_UploadFile("POST", server.Url("/"), dir / "a.wav", {}, nullptr, 0, -1, response), 0);
        EXPECT_EQ(response, "{\"error\":\"bad\"}");
        EXPECT_EQ(HTP_GetLastError(), 400);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "HTP_UploadFile (URL: HTTP Error Status 400) (Type: " + server.Url("/")));

        EXPECT_EQ(HTP_UploadMultipartForm("POST", "  ", dir / "missing", "", {}, response, nullptr, 0, -1), 0);
        EXPECT_EQ(HTP_GetLastError(), 12005);  // the URL is checked before the file
        // A folder path and a wildcard pattern are both refused as missing files (53), before any
        // request is sent.
        EXPECT_EQ(HTP_UploadMultipartForm("POST", server.Url("/"), dir.path(), "", {}, response, nullptr, 0, -1), 0);
        EXPECT_EQ(HTP_GetLastError(), 53);
        EXPECT_EQ(HTP_UploadMultipartForm("POST", server.Url("/"), dir / "*.wav", "", {}, response, nullptr, 0, -1), 0);
        EXPECT_EQ(HTP_GetLastError(), 53);
        EXPECT_EQ(HTP_UploadFile("POST", server.Url("/"), dir / "missing", {}, nullptr, 0, -1, response), 0);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "HTP_UploadFile (URL: File not found: "));
    });
    // Only the two status uploads reached the server; every early failure stopped before it
    // connected.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(Download, ReplaceAppendAndStatusErrors) {
    testing::TempDir dir;
    // /missing answers 404 and /broken announces 1000 bytes but sends only the 7 of "partial";
    // every other target echoes "NEW" plus the request body.
    LoopbackServer server([](const HttpRequestRecord& r, LoopbackConnection& c) {
        if (r.target == "/missing") {
            c.Reply(404, "{\"error\":\"no such\"}");
        } else if (r.target == "/broken") {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial");
        } else {
            c.Reply(200, "NEW" + r.body);
        }
    });
    OnFreshThread([&] {
        const std::string out = dir / "out.bin";
        testing::WriteRaw(out, "OLD");
        // Append mode adds the response to what the file holds: "OLD" followed by "NEW" gives
        // "OLDNEW".
        EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server.Url("/f"), out, "", nullptr, 0, -1, kSaveModeAppend), 200);
        EXPECT_EQ(testing::ReadRaw(out), "OLDNEW");
        // Mode 0 replaces the file, and the "+body" request body comes back in the echo, so the
        // file becomes "NEW+body".
        EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server.Url("/f"), out, "+body", nullptr, kFlagHead, -1, 0), 200);
        EXPECT_EQ(testing::ReadRaw(out), "NEW+body");

        // A 404 returns its status but leaves the file unchanged, and the error body goes into the
        // error text.
        EXPECT_EQ(HTP_RequestAndSaveToFile("POST", server.Url("/missing"), out, "", nullptr, 0, -1, 0), 404);
        EXPECT_EQ(testing::ReadRaw(out), "NEW+body");
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "(Type: POST Status Error: {\"error\":\"no such\"}): Error ( 404)"));

        // A download that breaks off leaves the old file whole.
        EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server.Url("/broken"), out, "", nullptr, 0, -1, 0), 0);
        // The short body ends the download with result 0 and code 12030.
        EXPECT_EQ(HTP_GetLastError(), 12030);
        EXPECT_EQ(testing::ReadRaw(out), "NEW+body");
        std::vector<std::string> names;
        // Collect every entry left in the folder.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"out.bin"});  // no temporary left behind

        // A blank target path, the TRACE method and a missing parent folder each fail with their
        // own code; the last one names the step that receives into the file.
        EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server.Url("/f"), " ", "", nullptr, 0, -1, 0), 0);
        EXPECT_EQ(HTP_GetLastError(), 87);
        EXPECT_EQ(HTP_RequestAndSaveToFile("TRACE", server.Url("/f"), out, "", nullptr, 0, -1, 0), 0);
        EXPECT_EQ(HTP_GetLastError(), 12006);
        EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server.Url("/f"), dir / "nofolder/x", "", nullptr, 0, -1, 0), 0);
        EXPECT_EQ(HTP_GetLastError(), 76);
        EXPECT_TRUE(Contains(HTP_GetLastErrorText(), "INT_ReceiveResponseToFile (File I/O)"));
    });
    const auto r = server.Requests();
    // Only the first two requests are checked below, so the count is only bounded from below.
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[1].method, "GET");  // flag 2 does not turn the request into HEAD
    EXPECT_EQ(r[1].body, "+body");  // a GET with a body sends it
}

TEST(Download, LargeBodyStreamsIntoTheFile) {
    testing::TempDir dir;
    // Just over 5 MiB of data, large enough that the body has to arrive in more than one piece.
    std::string big(5 * 1024 * 1024 + 3, '\0');
    // Mixing in i >> 9 makes each byte depend on its position, so a repeated or reordered stretch
    // would not match.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31) ^ (i >> 9));
    LoopbackServer server([&](const HttpRequestRecord&, LoopbackConnection& c) { c.Reply(200, big); });
    OnFreshThread([&] {
        EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server.Url("/big"), dir / "big.bin", "", nullptr, 0, -1, 0), 200);
    });
    // EXPECT_TRUE around == keeps gtest from printing two 5 MiB strings when they differ.
    EXPECT_TRUE(testing::ReadRaw(dir / "big.bin") == big);
}

TEST(SimpleGet, BodiesModelListingAndBaseUrls) {
    LoopbackServer server([](const HttpRequestRecord& r, LoopbackConnection& c) {
        if (r.target == "/v1/models") c.Reply(200, "{\"data\":[{\"id\":\"m1\"}]}");
        else c.Reply(404, "not here");
    });
    OnFreshThread([&] {
        // A simple GET returns the body even for a 404 status.
        EXPECT_EQ(HTP_SimpleGet(server.Url("/nothing")), "not here");
        // The base URL is trimmed, unquoted and stripped of trailing slashes before /models is
        // added; an empty key sends no Authorization header.
        EXPECT_EQ(FetchEndpointModels("  \"" + server.Url("/v1") + "//\" ", ""), "{\"data\":[{\"id\":\"m1\"}]}");
        EXPECT_EQ(FetchEndpointModels(server.Url("/v1"), "sk-x"), "{\"data\":[{\"id\":\"m1\"}]}");
        // Once a default token is set, a simple GET sends it as a Bearer token.
        HTP_SetDefaultToken("tok");
        EXPECT_EQ(HTP_SimpleGet(server.Url("/nothing")), "not here");
        const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
        // An unreachable host gives an empty string.
        EXPECT_EQ(HTP_SimpleGet(unreachable), "");
    });
    const auto r = server.Requests();
    // The unreachable GET never gets here, so there are four requests: two simple GETs and two
    // model listings.
    ASSERT_EQ(r.size(), 4u);
    // A simple GET sends no Content-Type, while the model listing sends application/json.
    EXPECT_FALSE(r[0].HasHeader("Content-Type"));
    EXPECT_EQ(r[1].Header("Content-Type"), "application/json");
    EXPECT_FALSE(r[1].HasHeader("Authorization"));
    EXPECT_EQ(r[2].Header("Authorization"), "Bearer sk-x");
    EXPECT_EQ(r[3].Header("Authorization"), "Bearer tok");

    // Empty or blank input gives the default local base URL, and blanks, surrounding quotes and
    // trailing slashes are removed. A lone quote is kept as it is, while "///" and an empty quoted
    // string both give "".
    const std::pair<std::string, std::string> urls[] = {
        {"", "http://127.0.0.1:1234/v1"}, {"   ", "http://127.0.0.1:1234/v1"}, {" \"http://h/v1//\" ", "http://h/v1"},
        {"\"", "\""},                     {"///", ""},                        {"\"\"", ""}};
    for (const auto& [in, out] : urls) EXPECT_EQ(NormalizeEndpointBaseUrl(in), out) << in;
    EXPECT_EQ(HTP_GetVersion(), "DIZ_EZID_IDE 0.1.0");
}

}  // namespace
}  // namespace mardotel::http
