// The one-call forms end to end against the scripted double: what they
// return, the image files they write (whole, atomically, kept on failure),
// and the settings they leave behind or restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/base64.h"
#include "error_line.h"
#include "http/text_ops.h"
#include "model_clients/high_level_calls.h"
#include "model_clients/image_request.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "platform/fs.h"
#include "scripted_double.h"
#include "support/fresh_thread.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;
using testing::ReadRaw;
using testing::ScriptedDouble;

constexpr const char* kKey = "sk-high-0123456789abcdef";

// A small but real PNG: signature, IHDR, IDAT and IEND of a 1x1 image.
const std::string kPng = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
    "\0\0\0\rIDATx\x9c\x63\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99\x3d\x1d\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// Encodes bytes as Base64 text so replies can carry the PNG as b64_json.
std::string Base64(const std::string& bytes) {
    std::string out;
    http::HTP_Encode_Base64(bytes, 0, out);
    return out;
}

// Owns a scripted double server and a temporary directory. Each test calls Configure inside the
// fresh thread that then makes the calls, pointing all four endpoints at the double.
class HighLevelCalls : public ::testing::Test {
protected:
    void Configure() {
        AIU_Initialize();
        AIU_SetAPI_Key(kKey);
        AIU_SetModel("m1");
        AIU_SetResponsesEndpoint(server_.Url("/v1/responses"));
        AIU_SetEmbeddingsEndpoint(server_.Url("/v1/embeddings"));
        AIU_SetImagesEndpoint(server_.Url("/v1/images/generations"));
        AIU_SetImageEditsEndpoint(server_.Url("/v1/images/edits"));
    }
    // A reply whose only image is the test PNG in Base64, the form the file-writing calls decode.
    std::string ImageReply() const { return "{\"data\":[{\"b64_json\":\"" + Base64(kPng) + "\"}]}"; }

    ScriptedDouble server_;
    testing::TempDir dir_;
};

TEST_F(HighLevelCalls, CompletionEmbeddingAndImageUrl) {
    OnFreshThread([&] {
        Configure();
        server_.Answer(200, R"({"choices":[{"text":"four words in here","finish_reason":"stop"}]})");
        // The image text is sent as a JPEG data URL in the request's image member. The word count
        // is taken from the returned text: four words give 4.
        EXPECT_EQ(AIU_ResponsesCompletion(u"say it", "QUJD"), u"four words in here");
        EXPECT_EQ(AIU_GetLastContentWordCount(), 4);
        EXPECT_NE(server_.Last().body.find("\"image\":\"data:image/jpeg;base64,QUJD\""), std::string::npos);

        // An API error: empty result, 108, and the quoted text as content.
        server_.Answer(200, R"({"error":{"message":"model overloaded"}})");
        // An error member in a 2xx reply gives code 108 and the quoted error text as content.
        EXPECT_EQ(AIU_ResponsesCompletion(u"say it"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 108);
        EXPECT_EQ(AIU_GetLastContent(), u"\"Error: model overloaded\"");

        // A 2xx answer without body fails the analysis.
        server_.Answer(200, "");
        EXPECT_EQ(AIU_ResponsesCompletion(u"say it"), u"");
        // Code 100, with the analysis error at the end of the thread's error line.
        EXPECT_EQ(AIU_GetLastErrorCode(), 100);
        EXPECT_TRUE(EndsWith(Line(), "Error (100): Input JSON string is empty.")) << Line();

        server_.Answer(200, R"({"data":[{"embedding":[0.25,-0.5]}],"usage":{"total_tokens":2}})");
        EXPECT_EQ(AIU_CreateEmbedding(u"text"), u"[0.25,-0.5]");
        std::vector<long double> vector;
        // The embedding text is the array as sent, the vector gets its two values and the total
        // comes from usage.
        EXPECT_EQ(AIU_GetEmbeddingVector(vector), 2);
        EXPECT_EQ(AIU_GetTotalTokens(), 2);

        // A failed request leaves no content of the one before.
        server_.Answer(500, "{}");
        EXPECT_EQ(AIU_CreateEmbedding(u"text"), u"");
        // A status outside 2xx gives 104, here and in the 400 case below.
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_EQ(AIU_GetLastContent(), u"");

        AIU_SetImageResponseFormat("b64_json");
        server_.Answer(200, R"({"data":[{"url":"https://img/1.png"}]})");
        EXPECT_EQ(AIU_GenerateImage(u"a cat"), u"https://img/1.png");
        // The stored b64_json is not kept: this plain call leaves the format at "url".
        EXPECT_EQ(AIU_GetImageResponseFormat(), "url");
        // A GPT image model answering with Base64 only has no URL to give.
        server_.Answer(200, ImageReply());
        EXPECT_EQ(AIU_GenerateImage(u"a cat"), u"");
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AnalyzeOpenAIImagesResponse] Error (107): No image URL found in response."))
            << Line();
    });
}

TEST_F(HighLevelCalls, ImageFilesAreReplacedWholeAndKeptOnFailure) {
    const std::string path = dir_ / "out.png";
    const std::string old(500, 'o');
    OnFreshThread([&] {
        Configure();
        testing::WriteRaw(path, old);
        server_.Answer(200, ImageReply());
        // The path is trimmed and returned. The 500 old bytes are wholly replaced by the 67-byte
        // PNG, so nothing of the old file remains. The stored format becomes b64_json and the
        // request asks for png output.
        EXPECT_EQ(AIU_GenerateImageToFile(u"a cat", " " + path + " "), path);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0) << Line();
        EXPECT_EQ(ReadRaw(path), kPng);
        EXPECT_EQ(AIU_GetImageResponseFormat(), "b64_json");
        EXPECT_NE(server_.Last().body.find("\"output_format\":\"png\""), std::string::npos);

        struct Failure {
            std::string reply;
            std::int32_t code;
            std::string lineTail;
        };
        // An empty reply gives 100, undecodable Base64 gives 110 and a URL-only reply gives 107.
        // Each time the old file stays as it was.
        const std::vector<Failure> failures = {
            {"", 100, "[AIU:AnalyzeOpenAIImagesResponse] Error (100): Input JSON string is empty."},
            {R"({"data":[{"b64_json":"!!!!"}]})", 110,
             "[AIU:AIU_GenerateImageToFile] Error (110): Failed to decode base64 image data (empty result)."},
            {R"({"data":[{"url":"https://img/1.png"}]})", 107, "Error (107): No base64 image data found in response."},
        };
        for (const Failure& f : failures) {
            testing::WriteRaw(path, old);
            server_.Answer(200, f.reply);
            EXPECT_EQ(AIU_GenerateImageToFile(u"a cat", path), "");
            EXPECT_EQ(AIU_GetLastErrorCode(), f.code);
            EXPECT_TRUE(EndsWith(Line(), f.lineTail)) << Line();
            EXPECT_EQ(ReadRaw(path), old);
        }
        server_.Answer(200, ImageReply());
        // With the write fault injected the call fails with 109, yet the target still holds its
        // old bytes, so a failed write leaves no partial image. Faults are cleared before the file
        // is read back.
        platform::InjectFileFault(platform::FileOp::Write, 1);
        EXPECT_EQ(AIU_GenerateImageToFile(u"a cat", path), "");
        platform::ClearFileFaults();
        EXPECT_TRUE(EndsWith(Line(), "Error (109): Failed to write image file '" + path + "' using F_BJ.")) << Line();
        EXPECT_EQ(ReadRaw(path), old);

        const std::size_t sent = server_.Requests().size();
        // A blank path is refused before any request, so the request count is unchanged.
        EXPECT_EQ(AIU_GenerateImageToFile(u"a cat", "  "), "");
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AIU_GenerateImageToFile] Error (100): File path not specified."));
        EXPECT_EQ(server_.Requests().size(), sent);
    });
}

TEST_F(HighLevelCalls, OptionCallsApplyTheirOptionsForOneCall) {
    OnFreshThread([&] {
        Configure();
        AIU_SetImageModel("dall-e-3");
        AIU_SetImageSize("1024x1792");
        AIU_SetImageQuality("standard");
        server_.Answer(200, R"({"data":[{"url":"https://img/2.png"}]})");
        // Only a size: model and quality kept, the size normalised for dall-e-3.
        EXPECT_EQ(AIU_GenerateImageWithOptions(u"a cat", " ", "2000", ""), u"https://img/2.png");
        EXPECT_EQ(server_.Last().body,
                  "{\"model\":\"dall-e-3\",\"n\":1,\"prompt\":\"a cat\",\"quality\":\"standard\",\"response_format\":"
                  "\"url\",\"size\":\"1792x1024\"}");
        EXPECT_EQ(AIU_GetImageModel(), "dall-e-3");
        EXPECT_EQ(AIU_GetImageSize(), "1024x1792");
        EXPECT_EQ(AIU_GetImageQuality(), "standard");

        // Six options, restored also after a failure.
        server_.Answer(400, "{}");
        const std::string path = dir_ / "x.jpg";
        // "jpg" is sent as "jpeg" and the compression as the number 40. This body has no n or
        // response_format. After the 104 failure all six settings read back as before and no file
        // exists.
        EXPECT_EQ(AIU_GenerateImageToFileWithOptions(u"a cat", path, "gpt-image-1", "1536x1024", "low",
                                                     "transparent", "jpg", "40"),
                  "");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_EQ(server_.Last().body,
                  "{\"background\":\"transparent\",\"model\":\"gpt-image-1\",\"output_compression\":40,"
                  "\"output_format\":\"jpeg\",\"prompt\":\"a cat\",\"quality\":\"low\",\"size\":\"1536x1024\"}");
        EXPECT_EQ(AIU_GetImageModel(), "dall-e-3");
        EXPECT_EQ(AIU_GetImageSize(), "1024x1792");
        EXPECT_EQ(AIU_GetImageQuality(), "standard");
        EXPECT_EQ(AIU_GetImageBackground(), "auto");
        EXPECT_EQ(AIU_GetImageOutputFormat(), "png");
        EXPECT_EQ(AIU_GetImageOutputCompression(), "");
        EXPECT_FALSE(testing::RawExists(path));
    });
}

TEST_F(HighLevelCalls, EditedImageIsWrittenWhateverTheResponseFormatWas) {
    const std::string source = dir_ / "in.png";
    const std::string out = dir_ / "out.png";
    OnFreshThread([&] {
        testing::WriteRaw(source, kPng);
        testing::WriteRaw(out, std::string(300, 'o'));
        Configure();
        server_.Answer(200, R"({"data":[{"url":"https://img/3.png"}]})");
        AIU_GenerateImage(u"a cat");
        ASSERT_EQ(AIU_GetImageResponseFormat(), "url");

        server_.Answer(200, ImageReply());
        // The earlier plain call left the format at "url", yet the edit still writes the decoded
        // image. It returns the output path and sets the format to b64_json. Afterwards the stored
        // model and output format are not the ones passed to the edit.
        EXPECT_EQ(AIU_EditImageToFileEx(source, u"make it blue", out, "gpt-image-1", "", "medium", "", "webp", "30"),
                  out);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0) << Line();
        EXPECT_EQ(ReadRaw(out), kPng);
        EXPECT_EQ(AIU_GetImageResponseFormat(), "b64_json");
        EXPECT_EQ(AIU_GetImageModel(), "gpt-image-1.5");
        EXPECT_EQ(AIU_GetImageOutputFormat(), "png");
        std::vector<testing::FormPart> parts;
        std::string boundary, error;
        ASSERT_TRUE(testing::ParseMultipart(server_.Last(), parts, boundary, error)) << error;
        std::vector<std::string> fields;
        for (const auto& p : parts) fields.push_back(p.name + "=" + (p.fileName.empty() ? p.value : p.fileName));
        // The fields come in this fixed order. The blank size and background are sent as
        // "1024x1024" and "auto", and the image part is sent under its file name.
        EXPECT_EQ(fields, (std::vector<std::string>{"model=gpt-image-1", "prompt=make it blue", "size=1024x1024",
                                                    "quality=medium", "background=auto", "output_format=webp",
                                                    "output_compression=30", "image=in.png"}));

        // A refused edit leaves the file; a blank output path sends nothing.
        server_.Answer(200, "");
        // An empty reply gives 105 and leaves the earlier file in place.
        EXPECT_EQ(AIU_EditImageToFileEx(source, u"p", out, "", "", "", "", "", ""), "");
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AIU_CallOpenAIImageEdit] Error (105): Failed to decode image-edit response."))
            << Line();
        EXPECT_EQ(ReadRaw(out), kPng);
        const std::size_t sent = server_.Requests().size();
        EXPECT_EQ(AIU_EditImageToFileEx(source, u"p", " ", "", "", "", "", "", ""), "");
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AIU_EditImageToFileEx] Error (100): File path not specified."));
        EXPECT_EQ(server_.Requests().size(), sent);

        server_.Answer(200, R"({"data":[{"b64_json":"%%%"}]})");
        // Undecodable Base64 in an edit reply gives 110, tagged with the edit call's own name.
        EXPECT_EQ(AIU_EditImageToFileEx(source, u"p", out, "", "", "", "", "", ""), "");
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AIU_EditImageToFileEx] Error (110): Failed to decode base64 image data "
                                     "(empty result)."))
            << Line();
    });
}

}  // namespace
}  // namespace mardotel::model_clients
