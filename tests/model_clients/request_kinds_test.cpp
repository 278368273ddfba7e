// The Responses, embeddings, images and image-edit requests: the bodies the
// settings produce, where and with which headers they are sent, and how
// refusals, failed answers and missing answers end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "error_line.h"
#include "http/text_ops.h"
#include "model_clients/embeddings_request.h"
#include "model_clients/image_edit.h"
#include "model_clients/image_request.h"
#include "model_clients/responses_request.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "scripted_double.h"
#include "support/fresh_thread.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;
using testing::ScriptedDouble;

// The key is distinctive so the logs can be searched for it to confirm that it was masked.
constexpr const char* kKey = "sk-kinds-0123456789abcdef";

// Configure resets all settings, then points the Responses, embeddings and images endpoints at the
// scripted server, with the key and the model "m1".
void Configure(const ScriptedDouble& server) {
    AIU_Initialize();
    AIU_SetAPI_Key(kKey);
    AIU_SetModel("m1");
    AIU_SetResponsesEndpoint(server.Url("/v1/responses"));
    AIU_SetEmbeddingsEndpoint(server.Url("/v1/embeddings"));
    AIU_SetImagesEndpoint(server.Url("/v1/images/generations"));
}

// The request's headers of the given names, in the order they were sent.
std::vector<std::string> HeadersNamed(const testing::HttpRequestRecord& request,
                                      const std::vector<std::string>& names) {
    // The result follows the order in which headers appear in the request, not the order of names.
    // A header sent twice appears twice.
    std::vector<std::string> out;
    for (const auto& [name, value] : request.headers)
        for (const std::string& wanted : names)
            if (name == wanted) out.push_back(name + ": " + value);
    return out;
}

// A case gives its settings, the builder call, the exact body expected, and for a refusal the code
// and the text that must end the error line.
struct BodyCase {
    const char* name;
    std::function<void()> settings;
    std::function<std::string()> build;
    std::string body;  // expected body; empty when refused
    std::int32_t code;
    std::string lineTail;
};

TEST(RequestBodies, SettingsMakeTheseBodies) {
    const auto responses = [] { return AIU_CreateOpenAIResponsesJSONPayload(u"hi \u00e9", ""); };
    const auto images = [] { return AIU_CreateOpenAIImagesJSONPayload(u"a cat"); };
    const std::vector<BodyCase> cases = {
        {"responses minimal", [] {}, responses,
         "{\"input\":\"hi \\u00E9\",\"max_output_tokens\":4096,\"model\":\"m1\",\"store\":false}", 0, ""},
        {"responses full",
         [] {
             AIU_SetMaxToken(100);
             // The padded, upper-case " TRUE " is still read as true.
             AIU_SetStore(" TRUE ");
             AIU_SetPreviousResponseId("resp_1");
             AIU_SetTemperature("0.5");
             // "1" is written as the bare number 1, and "-1.25" keeps its fraction.
             AIU_SetTopP("1");
             AIU_SetPresencePenalty("-1.25");
             AIU_SetFrequencyPenalty("2");
             AIU_SetStop("a, ,b,c,d");  // five fields, the second empty: a, b, c
             AIU_SetSeed(7);
             AIU_SetUser("u1");
         },
         [] { return AIU_CreateOpenAIResponsesJSONPayload(u"hi", "QUJD"); },
         "{\"frequency_penalty\":2,\"image\":\"data:image/jpeg;base64,QUJD\",\"input\":\"hi\","
         "\"max_output_tokens\":100,\"model\":\"m1\",\"presence_penalty\":-1.25,\"previous_response_id\":\"resp_1\","
         "\"seed\":7,\"stop\":[\"a\",\"b\",\"c\"],\"store\":true,\"temperature\":0.5,\"top_p\":1,\"user\":\"u1\"}",
         0, ""},
        {"responses blank image left out", [] {},
         [] { return AIU_CreateOpenAIResponsesJSONPayload(u"hi", "   "); },
         "{\"input\":\"hi\",\"max_output_tokens\":4096,\"model\":\"m1\",\"store\":false}", 0, ""},
        {"responses refuse tools", [] { AIU_SetTools("[{\"type\":\"function\"}]"); }, responses, "", 100,
         "[AIU:AIU_CreateOpenAIResponsesJSONPayload] Error (100): 'tools' parameter is not supported by the legacy "
         "Responses API."},
        {"responses refuse json_object", [] { AIU_SetResponseFormat("json_object"); }, responses, "", 100,
         "Error (100): 'response_format' parameter is not supported by the legacy Responses API."},
        {"responses without max tokens", [] { AIU_SetMaxToken(0); }, responses, "", 100,
         "Error (100): AIU_MaxToken is not set or invalid."},
        {"embeddings", [] { AIU_SetUser("u2"); },
         [] { return AIU_CreateOpenAIEmbeddingsJSONPayload(u"  some text "); },
         "{\"input\":\"  some text \",\"model\":\"m1\",\"user\":\"u2\"}", 0, ""},
        {"embeddings blank input", [] {}, [] { return AIU_CreateOpenAIEmbeddingsJSONPayload(u"   "); }, "", 100,
         "[AIU:AIU_CreateOpenAIEmbeddingsJSONPayload] Error (100): Input text is empty."},
        {"images defaults (GPT image)", [] {}, images,
         "{\"background\":\"auto\",\"model\":\"gpt-image-1.5\",\"output_format\":\"png\",\"prompt\":\"a cat\","
         "\"quality\":\"high\",\"size\":\"1024x1024\"}",
         0, ""},
        {"images DALL-E medium is standard",
         [] {
             // The model name is sent lower-cased as "dall-e-3". DALL-E bodies carry n and
             // response_format but no background or output_format, and "medium" becomes
             // "standard".
             AIU_SetImageModel("DALL-E-3");
             AIU_SetImageQuality("medium");
             AIU_SetImageSize("1792x1024");
         },
         images,
         "{\"model\":\"dall-e-3\",\"n\":1,\"prompt\":\"a cat\",\"quality\":\"standard\",\"response_format\":\"url\","
         "\"size\":\"1792x1024\"}",
         0, ""},
        {"images DALL-E high is hd, auto is standard",
         [] {
             AIU_SetImageModel("dall-e-2");
             AIU_SetImageQuality("high");
             // "high" becomes "hd" for DALL-E, and the b64_json format and the user both go into
             // the body.
             AIU_SetImageResponseFormat("b64_json");
             AIU_SetUser("u3");
         },
         images,
         "{\"model\":\"dall-e-2\",\"n\":1,\"prompt\":\"a cat\",\"quality\":\"hd\",\"response_format\":\"b64_json\","
         "\"size\":\"1024x1024\",\"user\":\"u3\"}",
         0, ""},
        {"images GPT hd is high, jpeg takes compression",
         [] {
             AIU_SetImageModel("gpt-image-1");
             // For GPT image models "hd" becomes "high", and "jpg" below is sent as "jpeg"
             // together with output_compression 55.
             AIU_SetImageQuality("hd");
             AIU_SetImageOutputFormat("jpg");
             AIU_SetImageOutputCompression("55");
             AIU_SetImageBackground("transparent");
         },
         images,
         "{\"background\":\"transparent\",\"model\":\"gpt-image-1\",\"output_compression\":55,\"output_format\":"
         "\"jpeg\",\"prompt\":\"a cat\",\"quality\":\"high\",\"size\":\"1024x1024\"}",
         0, ""},
        {"images GPT standard is medium, png leaves compression out",
         [] {
             AIU_SetImageModel("gpt-image-1-mini");
             AIU_SetImageQuality("standard");
             // With the png format the compression is left out even though it is set, and
             // "standard" becomes "medium".
             AIU_SetImageOutputCompression("55");
         },
         images,
         "{\"background\":\"auto\",\"model\":\"gpt-image-1-mini\",\"output_format\":\"png\",\"prompt\":\"a cat\","
         "\"quality\":\"medium\",\"size\":\"1024x1024\"}",
         0, ""},
        {"images webp takes compression",
         [] {
             AIU_SetImageOutputFormat("webp");
             // "80.4" is sent as the integer 80 with the webp format.
             AIU_SetImageOutputCompression("80.4");
         },
         images,
         "{\"background\":\"auto\",\"model\":\"gpt-image-1.5\",\"output_compression\":80,\"output_format\":\"webp\","
         "\"prompt\":\"a cat\",\"quality\":\"high\",\"size\":\"1024x1024\"}",
         0, ""},
        {"images blank prompt", [] {}, [] { return AIU_CreateOpenAIImagesJSONPayload(u"  "); }, "", 100,
         "[AIU:AIU_CreateOpenAIImagesJSONPayload] Error (100): Prompt is empty."},
    };
    // Each case starts from AIU_Initialize plus model "m1", so one case's settings never reach the
    // next.
    OnFreshThread([&] {
        for (const BodyCase& c : cases) {
            SCOPED_TRACE(c.name);
            AIU_Initialize();
            AIU_SetModel("m1");
            c.settings();
            // A refused build returns an empty body, which the refusal cases expect.
            EXPECT_EQ(c.build(), c.body);
            EXPECT_EQ(AIU_GetLastErrorCode(), c.code);
            if (c.code != 0) {
                EXPECT_TRUE(EndsWith(Line(), c.lineTail)) << Line();
            }
        }
    });
}

// Responses and embeddings are expected to send Content-Type and a Bearer Authorization. Images
// also send "Accept: application/json".
TEST(RequestCalls, EachKindPostsItsBodyToItsEndpointWithItsHeaders) {
    ScriptedDouble server;
    OnFreshThread([&] {
        Configure(server);
        server.Answer(200, "{\"choices\":[{\"text\":\"ok\"}]}");
        std::u16string reply;
        AIU_CallOpenAIResponses(u"hi", 0, reply, " ");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0) << Line();
        EXPECT_EQ(reply, u"{\"choices\":[{\"text\":\"ok\"}]}");
        // The reply is also stored as the last raw response.
        EXPECT_EQ(AIU_GetLastRawResponse(), reply);
        auto request = server.Last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/responses");
        EXPECT_EQ(request.body, AIU_CreateOpenAIResponsesJSONPayload(u"hi", ""));
        EXPECT_EQ(HeadersNamed(request, {"Content-Type", "Authorization"}),
                  (std::vector<std::string>{"Content-Type: application/json; charset=utf-8",
                                            std::string("Authorization: Bearer ") + kKey}));

        AIU_CallOpenAIEmbeddings(u"text", 0, reply);
        request = server.Last();
        EXPECT_EQ(request.target, "/v1/embeddings");
        // With no user set, the embeddings body holds only input and model.
        EXPECT_EQ(request.body, "{\"input\":\"text\",\"model\":\"m1\"}");

        AIU_CallOpenAIImages(u"a cat", 0, reply);
        request = server.Last();
        EXPECT_EQ(request.target, "/v1/images/generations");
        EXPECT_EQ(request.body, AIU_CreateOpenAIImagesJSONPayload(u"a cat"));
        EXPECT_EQ(HeadersNamed(request, {"Content-Type", "Authorization", "Accept"}),
                  (std::vector<std::string>{"Content-Type: application/json; charset=utf-8",
                                            std::string("Authorization: Bearer ") + kKey,
                                            "Accept: application/json"}));
    });
}

// A path ending in "images", in any case, gets "/generations" appended. An ".../images/edits" path
// loses "/edits" and any query and gets "/generations". Any other path is posted as it stands.
TEST(RequestCalls, ImagesEndpointsAreRewrittenToGenerations) {
    ScriptedDouble server;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/v1/images", "/v1/images/generations"},
        {"/v1/IMAGES", "/v1/IMAGES/generations"},
        {"/v1/images/edits", "/v1/images/generations"},
        {"/v1/images/edits?x=1", "/v1/images/generations"},
        {"/custom/draw", "/custom/draw"},
    };
    OnFreshThread([&] {
        for (const auto& [endpoint, posted] : cases) {
            Configure(server);
            AIU_SetImagesEndpoint(server.Url(endpoint));
            std::u16string reply;
            AIU_CallOpenAIImages(u"a cat", 0, reply);
            EXPECT_EQ(server.Last().target, posted) << endpoint;
        }
    });
}

// The edits URL turns a trailing "images/generations" into "images/edits". It appends "/edits" to
// a trailing "images", keeping that segment's case, and otherwise appends "images/edits" after a
// single slash.
TEST(RequestCalls, EditsUrlIsDerivedFromTheImagesEndpoint) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h/v1/images/generations", "http://h/v1/images/edits"},
        {"http://h/V1/Images/Generations", "http://h/V1/images/edits"},
        {"http://h/api/", "http://h/api/images/edits"},
        {"http://h/v1/images/", "http://h/v1/images/edits"},
        {"http://h/v1/Images", "http://h/v1/Images/edits"},
        {"http://h/draw", "http://h/draw/images/edits"},
    };
    OnFreshThread([&] {
        for (const auto& [images, edits] : cases) {
            AIU_Initialize();
            AIU_SetImagesEndpoint(images);
            EXPECT_EQ(AIU_GetImageEditsURL(), edits) << images;
        }
        // An edits endpoint set explicitly is used trimmed, in place of the derived one, until
        // AIU_Initialize restores the default.
        AIU_SetImageEditsEndpoint("  http://e/x/edit  ");
        EXPECT_EQ(AIU_GetImageEditsURL(), "http://e/x/edit");
        AIU_Initialize();
        EXPECT_EQ(AIU_GetImageEditsURL(), "https://api.openai.com/v1/images/edits");
    });
}

TEST(RequestCalls, RefusalsAndFailedAnswers) {
    ScriptedDouble server;
    OnFreshThread([&] {
        std::u16string reply = u"stale";
        Configure(server);
        // With the second switch at 0 the Responses call is refused as chat disabled. The stale
        // reply is cleared as well.
        AIU_SetServiceSwitches(1, 0, 1, 1);
        AIU_CallOpenAIResponses(u"hi", 0, reply, "");
        EXPECT_EQ(reply, u"");
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AIU_CallOpenAIResponses] Error (100): OpenAI chat service is disabled by "
                                     "settings."))
            << Line();
        // Embeddings and images do not check the chat switch.
        server.Answer(200, "{}");
        AIU_CallOpenAIEmbeddings(u"x", 0, reply);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);

        Configure(server);
        // A blank key is refused with 101 before anything is sent.
        AIU_SetAPI_Key("");
        AIU_CallOpenAIImages(u"a cat", 0, reply);
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AIU_CallOpenAIImages] Error (101): API key not set.")) << Line();

        // A refused request never reaches the server.
        const std::size_t sent = server.Requests().size();
        Configure(server);
        // The tools setting fails payload building. The error line then names the payload builder
        // instead of the call, and no request reaches the server.
        AIU_SetTools("[]");
        AIU_CallOpenAIResponses(u"hi", 0, reply, "");
        EXPECT_EQ(AIU_GetLastErrorCode(), 100);
        EXPECT_NE(Line().find("[AIU:AIU_CreateOpenAIResponsesJSONPayload]"), std::string::npos);
        EXPECT_EQ(server.Requests().size(), sent);

        // A 2xx answer without body succeeds empty.
        Configure(server);
        server.Answer(200, "");
        // A 200 answer with an empty body succeeds. It overwrites the earlier raw response "old"
        // with an empty one.
        AIU_SetLastRawResponse(u"old");
        AIU_CallOpenAIResponses(u"hi", 0, reply, "");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        EXPECT_EQ(reply, u"");
        EXPECT_EQ(AIU_GetLastRawResponse(), u"");

        // A refusal: the HTTP line, and for images a preview of the body
        // without the key it quotes.
        const std::string body = std::string("{\"error\":{\"message\":\"Incorrect API key provided: ") + kKey +
                                 "\"}}\r\n" + std::string(700, 'z');
        // The body is 779 bytes: 79 of JSON with the key and CRLF, then 700 'z'. Embeddings log
        // only the HTTP failure. Images add a preview where the key becomes "***", CRLF shows as
        // "<CRLF>", and the cut after 600 bytes reads "...<179 omitted>...".
        server.Answer(401, body);
        AIU_CallOpenAIEmbeddings(u"x", 0, reply);
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(Line().find("[AIU:AIU_CallOpenAIEmbeddings] Error (104): HTTP Request Failed. "), std::string::npos);
        EXPECT_EQ(Line().find(" | Response: "), std::string::npos);
        AIU_CallOpenAIImages(u"a cat", 0, reply);
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        const std::string line = Line();
        EXPECT_NE(line.find("HTTP Status Error: 401"), std::string::npos) << line;
        EXPECT_NE(line.find(" | Response: {\"error\":{\"message\":\"Incorrect API key provided: ***\"}}<CRLF>zzz"),
                  std::string::npos)
            << line;
        EXPECT_TRUE(EndsWith(line, "...<" + std::to_string(body.size() - 600) + " omitted>...")) << line;
        EXPECT_EQ(line.find(kKey), std::string::npos);
        // Neither the error line nor the full log may contain the key.
        EXPECT_EQ(AIU_GetLog().find(kKey), std::string::npos);
        EXPECT_EQ(reply, u"");
        EXPECT_EQ(AIU_GetLastRawResponse(), u"");

        // No answer at all: one attempt, no retry.
        const std::size_t before = server.Requests().size();
        // With no answer at all, the Responses call makes a single attempt, and the request count
        // grows by exactly one.
        server.AnswerNothing();
        AIU_CallOpenAIResponses(u"hi", 0, reply, "");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(Line().find("Error (104): HTTP Request Failed. "), std::string::npos);
        EXPECT_EQ(server.Requests().size(), before + 1);
    });
}

// Before each test the fixture writes a small PNG file. Parts parses the last request as multipart
// form data, and Fields turns each part into "name=value", or "name=filename" for a file part.
class ImageEdit : public ::testing::Test {
protected:
    void SetUp() override { testing::WriteRaw(source_, png_); }

    void Configure() {
        AIU_Initialize();
        AIU_SetAPI_Key(kKey);
        AIU_SetImageEditsEndpoint(server_.Url("/v1/images/edits"));
    }

    std::vector<testing::FormPart> Parts() {
        std::vector<testing::FormPart> parts;
        std::string boundary, error;
        EXPECT_TRUE(testing::ParseMultipart(server_.Last(), parts, boundary, error)) << error;
        return parts;
    }

    static std::vector<std::string> Fields(const std::vector<testing::FormPart>& parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.push_back(p.name + "=" + (p.fileName.empty() ? p.value : p.fileName));
        return out;
    }

    ScriptedDouble server_;
    testing::TempDir dir_;
    // The path is built from dir_, which works because members are initialised in declaration
    // order and dir_ is declared first.
    std::string source_ = dir_ / "in.png";
    // The file is the 8-byte PNG signature followed by 40 filler bytes.
    std::string png_ = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\x01');
};

TEST_F(ImageEdit, GptImageFieldsAndHeaders) {
    OnFreshThread([&] {
        Configure();
        AIU_SetImageOutputFormat("webp");
        AIU_SetImageOutputCompression("70");
        AIU_SetImageBackground("opaque");
        server_.Answer(200, "{\"data\":[{\"b64_json\":\"QUJD\"}]}");
        std::u16string reply;
        // The path and the model are trimmed, but the model's case is kept as "GPT-Image-1". "HD"
        // is sent as quality "high", and the image part comes after all the text fields.
        AIU_CallOpenAIImageEdit(" " + source_ + " ", u"make it blue", reply, " GPT-Image-1 ", "1536x1024", "HD");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0) << Line();
        EXPECT_EQ(reply, u"{\"data\":[{\"b64_json\":\"QUJD\"}]}");
        EXPECT_EQ(AIU_GetLastRawResponse(), reply);
        const auto request = server_.Last();
        EXPECT_EQ(request.target, "/v1/images/edits");
        EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
        EXPECT_EQ(request.Header("Connection"), "close");
        // The upload is sent without "Expect: 100-continue" and closes its connection.
        EXPECT_NE(request.Header("Expect"), "100-continue");
        const auto parts = Parts();
        EXPECT_EQ(Fields(parts), (std::vector<std::string>{"model=GPT-Image-1", "prompt=make it blue",
                                                           "size=1536x1024", "quality=high", "background=opaque",
                                                           "output_format=webp", "output_compression=70",
                                                           "image=in.png"}));
        // The file's bytes arrive in the last part unchanged.
        EXPECT_EQ(parts.back().value, png_);

        // Blank arguments fall back to the settings; chatgpt-image-latest
        // counts as a GPT image model; png sends no compression.
        Configure();
        AIU_SetImageModel("chatgpt-image-latest");
        AIU_SetImageQuality("standard");
        AIU_SetImageOutputCompression("70");
        // Blank size, model and quality fall back to the settings. This gives the default size
        // 1024x1024 and "standard" mapped to "medium", with background auto and the png format.
        AIU_CallOpenAIImageEdit(source_, u"p", reply, "", "", "");
        EXPECT_EQ(Fields(Parts()),
                  (std::vector<std::string>{"model=chatgpt-image-latest", "prompt=p", "size=1024x1024",
                                            "quality=medium", "background=auto", "output_format=png",
                                            "image=in.png"}));
    });
}

// A model other than the GPT image ones is sent as dall-e-2, unless it is given as "DALL-E-2" in
// some case, which keeps its spelling. These requests send response_format=b64_json and no
// quality. A non-square size becomes 1024x1024, and "512X512" is lower-cased.
TEST_F(ImageEdit, OtherModelsAreSentAsDalle2WithASquareSize) {
    OnFreshThread([&] {
        const std::vector<std::vector<std::string>> cases = {
            {"dall-e-3", "1792x1024", "dall-e-2", "1024x1024"},
            {"DALL-E-2", "512X512", "DALL-E-2", "512x512"},
            {"my-model", "256x256", "dall-e-2", "256x256"},
        };
        for (const auto& c : cases) {
            Configure();
            server_.Answer(200, "{}");
            std::u16string reply;
            AIU_CallOpenAIImageEdit(source_, u"p", reply, c[0], c[1], "high");
            EXPECT_EQ(Fields(Parts()), (std::vector<std::string>{"model=" + c[2], "response_format=b64_json",
                                                                 "prompt=p", "size=" + c[3], "image=in.png"}))
                << c[0];
        }
    });
}

// A refusal is logged with 100 or 101 before any connection is made, so the server records no
// requests here.
TEST_F(ImageEdit, RefusalsFailuresAndTheRetryWithoutAnswer) {
    OnFreshThread([&] {
        std::u16string reply;
        const std::vector<std::tuple<std::string, std::u16string, std::string, std::int32_t>> refusals = {
            {"  ", u"p", "Error (100): Source image file not specified.", 100},
            {dir_ / "missing.png", u"p", "Error (100): Source image file not found: " + (dir_ / "missing.png"), 100},
            {source_, u"   ", "Error (100): Prompt is empty.", 100},
        };
        for (const auto& [source, prompt, tail, code] : refusals) {
            Configure();
            AIU_CallOpenAIImageEdit(source, prompt, reply, "", "", "");
            EXPECT_EQ(AIU_GetLastErrorCode(), code);
            EXPECT_TRUE(EndsWith(Line(), tail)) << Line();
        }
        Configure();
        AIU_SetAPI_Key("");
        AIU_CallOpenAIImageEdit(source_, u"p", reply, "", "", "");
        EXPECT_EQ(AIU_GetLastErrorCode(), 101);
        EXPECT_TRUE(server_.Requests().empty());

        // An answer of any status is final; the excerpt is the body's start.
        Configure();
        // The body is the key inside JSON followed by 900 'y' characters. The 400 answer is final
        // after one connection.
        const std::string body = std::string("{\"error\":\"bad ") + kKey + "\"}" + std::string(900, 'y');
        server_.Answer(400, body);
        AIU_CallOpenAIImageEdit(source_, u"p", reply, "", "", "");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        const std::string line = Line();
        EXPECT_NE(line.find("Error (104): HTTP request failed with status  400. Upload field: image. HTP Error: "),
                  std::string::npos)
            << line;
        // The expected excerpt is the first 800 UTF-16 units of the body, with the key replaced by
        // "***".
        std::string excerpt = http::HTP_WideToUtf8(http::HTP_Utf8ToWide(body).substr(0, 800));
        excerpt.replace(excerpt.find(kKey), std::string(kKey).size(), "***");
        EXPECT_TRUE(EndsWith(line, " Response: " + excerpt)) << line;
        EXPECT_EQ(server_.ConnectionCount(), 1);

        // No answer: a second attempt 250 ms later, then status 0.
        server_.AnswerNothing();
        const auto start = std::chrono::steady_clock::now();
        AIU_CallOpenAIImageEdit(source_, u"p", reply, "", "", "");
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(Line().find("Error (104): HTTP request failed with status 0. "), std::string::npos) << Line();
        EXPECT_EQ(server_.ConnectionCount(), 3);
        EXPECT_EQ(reply, u"");
    });
}

}  // namespace
}  // namespace mardotel::model_clients
