// Model management against a scripted local model server: detection order
// and fallbacks, counts and n-th instances, loads and refusals, raising a
// model to three instances, request resolution and the load table's picks.
#include "model_clients/lms/lms_model_resolution.h"
#include "model_clients/lms/lms_models.h"

#include <gtest/gtest.h>

#include "lms_fake_server.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_client.h"
#include "model_clients/lms/lms_load_table.h"

namespace mardotel::model_clients {
namespace {

using lms_fake::FakeInstance;
using lms_fake::FakeLmStudio;
using lms_fake::FakeModel;

// Every listed instance gets the state "loaded", so an empty list gives a model with nothing
// loaded; the type defaults to "llm", and only the embeddings models in these tests pass another
// type.
FakeModel Model(std::string key, std::vector<std::string> instances, std::string type = "llm") {
    FakeModel m;
    m.key = std::move(key);
    m.type = std::move(type);
    for (auto& id : instances) m.instances.push_back(FakeInstance{std::move(id), "loaded"});
    return m;
}

// Each test gets its own FakeLmStudio, built before SetUp runs. SetUp points the client at it
// first, then turns auto-load on with 3000 and 100, then calls LMS_InitSlotTable. Tests that need
// other settings change them later.
class LmsModels : public ::testing::Test {
protected:
    void SetUp() override {
        LMS_Initialize(server_.BaseUrl());
        LMS_SetAutoLoad(1, 3000, 100);
        LMS_InitSlotTable();
    }

    // Shows both slots as "model=instance|model=instance". An empty slot shows as a bare "=", so
    // "chat=chat|=" means only slot 1 is filled.
    static std::string Slots() {
        return LMS_GetSlotModel(1) + "=" + LMS_GetSlotInstance(1) + "|" + LMS_GetSlotModel(2) + "=" +
               LMS_GetSlotInstance(2);
    }
    // Code and Text read the last error straight from the shared client state, so each check sees
    // what the most recent LMS_ call left there.
    static std::int32_t Code() { return detail::LmsState().lastErrorCode; }
    static std::string Text() { return detail::LmsState().lastErrorText; }

    FakeLmStudio server_;
};

// The embeddings model, the model with no instances and the model whose only instance is "loading"
// are all skipped. The first chat model with loaded instances, "a", then fills both slots from its
// two instances, and "b" is never reached.
TEST_F(LmsModels, DetectionPrefersTheManagedListingAndSkipsWhatIsNoChatModel) {
    FakeModel unloaded = Model("idle", {});
    FakeModel starting = Model("warming", {"warming"});
    starting.instances[0].state = "loading";
    server_.SetModels(
        {Model("embed", {"embed"}, "embeddings"), unloaded, starting, Model("a", {"a", "a:2"}), Model("b", {"b"})});
    LMS_DetectModels();
    EXPECT_EQ(Slots(), "a=a|a=a:2");
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(Text(), "");
    // No GET on the runtime listing: once the managed listing yields a chat model, the runtime
    // listing is not consulted.
    EXPECT_EQ(server_.Count("GET", "/api/v0/models"), 0);

    // The managed listing's "models" array when "data" is empty, an instance
    // without state, and the model key standing in for a missing identifier.
    server_.SetManaged(200, R"({"data":[],"models":[{"model_key":"k","loaded_instances":[{"state":""},{}]}]})");
    // Both the instance with an empty state and the one with no state count as loaded. Each takes
    // the model key "k" as its id, so both slots become k=k.
    LMS_DetectModels();
    EXPECT_EQ(Slots(), "k=k|k=k");
}

TEST_F(LmsModels, DetectionFallsBackToTheRuntimeListing) {
    // Only embeddings loaded in the managed listing: the runtime listing decides.
    FakeModel chat = Model("chat", {});
    FakeModel off = Model("off", {});
    // With the runtime state "not-loaded", "off" is not picked even though it comes before "chat".
    // Only "chat" fills slot 1, and slot 2 stays empty.
    off.runtimeState = "not-loaded";
    server_.SetModels({Model("embed", {"embed"}, "embeddings"), off, chat});
    LMS_DetectModels();
    EXPECT_EQ(Slots(), "chat=chat|=");
    EXPECT_EQ(Code(), 0);
    // Exactly one runtime GET shows that detection fell back to the runtime listing.
    EXPECT_EQ(server_.Count("GET", "/api/v0/models"), 1);

    struct Case {
        const char* name;
        int runtimeStatus;
        std::string runtimeBody;
        int code;
        std::string text;
        std::string slots;
    };
    const Case cases[] = {
        {"runtime not json", 200, "<html>", 704, "Could not parse runtime model list JSON", "chat=chat|="},
        {"runtime without data", 200, R"({"data":[]})", 706, "Runtime model list missing data array", "chat=chat|="},
        {"nothing loaded", 200, R"({"data":[{"id":"x","state":"not-loaded"}]})", 705,
         "No loaded chat-capable model found in LM Studio", "=|="},
    };
    // The managed listing fails for every case, so each detection in the loop goes through the
    // runtime listing.
    server_.SetManaged(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-initialising and then refilling from a good runtime reply starts each case from
        // "chat=chat|=". The table can then show what a bad reply does to known slots: the parse
        // errors 704 and 706 keep them, while a valid listing with nothing loaded (705) clears
        // them to "=|=".
        LMS_Initialize(server_.BaseUrl());
        server_.SetRuntime(200);
        LMS_DetectModels();  // fills the slots from the runtime listing
        ASSERT_EQ(Slots(), "chat=chat|=");
        server_.SetRuntime(c.runtimeStatus, c.runtimeBody);
        LMS_DetectModels();
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(Slots(), c.slots);
    }
}

TEST_F(LmsModels, ServerDownKeepsKnownSlotsOrReportsNoModels) {
    server_.SetModels({Model("a", {"a"})});
    LMS_DetectModels();
    ASSERT_EQ(Slots(), "a=a|=");
    server_.SetManaged(500);
    server_.SetRuntime(503);
    // With both listings down and slots already known, the code stays 0 and only an informational
    // text is set, so the cached slots are kept.
    LMS_DetectModels();
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(Text(), "Model refresh returned no data; using cached loaded model list.");
    EXPECT_EQ(Slots(), "a=a|=");

    // After LMS_Initialize the slots are empty, so the same outage now reports 705 instead of
    // falling back.
    LMS_Initialize(server_.BaseUrl());  // forgets the slots
    LMS_DetectModels();
    EXPECT_EQ(Code(), 705);
    EXPECT_EQ(Text(), "No models returned from LM Studio");

    EXPECT_EQ(LMS_QueryManagedModels(), "");
    EXPECT_EQ(Code(), 702);
    // The expected URL drops the last three characters of BaseUrl, taking them to be a final
    // "/v1", and appends "/api/v1/models". This matches how the server root drops a final v1.
    EXPECT_EQ(Text(), "Failed to query managed models from " +
                          server_.BaseUrl().substr(0, server_.BaseUrl().size() - 3) + "/api/v1/models");
}

// Key matching is trimmed and case-insensitive, so " A " counts the two instances of "a" and the
// one of "A", giving 3. The n-th lookup runs over all matching models in listing order, so n=3
// reaches "a-third". Here n=0 also gives the first instance, and an n past the count gives "".
TEST_F(LmsModels, CountsAndNthInstances) {
    server_.SetModels({Model("a", {"a", "a:2"}), Model("b", {"b"}), Model("A", {"a-third"})});
    EXPECT_EQ(LMS_CountLoadedInstances(" A "), 3);
    EXPECT_EQ(LMS_CountLoadedInstances("b"), 1);
    EXPECT_EQ(LMS_CountLoadedInstances("none"), 0);
    EXPECT_EQ(LMS_CountLoadedInstances(""), 0);
    EXPECT_EQ(LMS_GetNthInstanceId("a", 0), "a");
    EXPECT_EQ(LMS_GetNthInstanceId("a", 2), "a:2");
    EXPECT_EQ(LMS_GetNthInstanceId("a", 3), "a-third");
    EXPECT_EQ(LMS_GetNthInstanceId("a", 4), "");

    // Without the managed listing the slots answer.
    LMS_DetectModels();
    // With the managed listing failing, the answers come from the slots. Both slots hold "a", so
    // the count is 2, and "a-third", which no slot holds, cannot be found as n=3.
    server_.SetManaged(500);
    EXPECT_EQ(LMS_CountLoadedInstances("a"), 2);
    EXPECT_EQ(LMS_GetNthInstanceId("a", 2), "a:2");
    EXPECT_EQ(LMS_GetNthInstanceId("a", 3), "");
    // A managed reply that is not JSON gives 0 and "" rather than falling back to the slots.
    server_.SetManaged(200, "not json");
    EXPECT_EQ(LMS_CountLoadedInstances("a"), 0);
    EXPECT_EQ(LMS_GetNthInstanceId("a", 1), "");
}

// The answers follow the slots "a=a|a=a:2". A "local:" prefix and square brackets are stripped and
// case is ignored. "b" is 0 even though the server lists it, because no slot holds it, and another
// provider's prefix gives 0.
TEST_F(LmsModels, IsModelLoaded) {
    server_.SetModels({Model("a", {"a", "a:2"}), Model("b", {"b-1"})});
    LMS_DetectModels();
    ASSERT_EQ(Slots(), "a=a|a=a:2");
    const std::pair<std::string, int> cases[] = {
        {"A", 1}, {"local:a:2", 1}, {"a:2", 1}, {"b", 0}, {"openai:a", 0}, {"", 0}, {"a:3", 0}, {"[a:2]", 1},
    };
    for (const auto& [request, loaded] : cases) EXPECT_EQ(LMS_IsModelLoaded(request), loaded) << request;
}

TEST_F(LmsModels, LoadAndUnload) {
    server_.SetModels({});
    // The key is trimmed before use, and the body carries the context length and the key. With no
    // instance id in the reply, the result falls back to the key "m".
    EXPECT_EQ(LMS_LoadModelInstance(" m ", "wanted", 4096), "m");
    EXPECT_EQ(Code(), 0);
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"context_length":4096,"model":"m"})");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=utf-8");

    struct Case {
        const char* reply;
        const char* wanted;
        const char* id;
    };
    // The id comes from loaded_instance.instance_id or from data.id. A blank id falls back to the
    // wanted name "w", and a reply that is not JSON with no wanted name falls back to the key "m".
    const Case cases[] = {
        {R"({"loaded_instance":{"instance_id":"deep"}})", "w", "deep"},
        {R"({"data":{"id":"d"}})", "w", "d"},
        {R"({"id":" "})", "w", "w"},
        {"not json", "", "m"},
    };
    for (const Case& c : cases) {
        server_.SetLoadReply(c.reply);
        EXPECT_EQ(LMS_LoadModelInstance("m", c.wanted, 0), c.id) << c.reply;
    }
    EXPECT_EQ(LMS_LoadModelInstance("  ", "w", 0), "");

    // Once the fake refuses loads, the call returns "" and sets 703, with the status shown in the
    // text as "(0)".
    server_.SetLoads(500);
    EXPECT_EQ(LMS_LoadModelInstance("m", "", 0), "");
    EXPECT_EQ(Code(), 703);
    EXPECT_EQ(Text(), "LM Studio load request failed (0)");

    EXPECT_EQ(LMS_UnloadModelInstance("m:2"), 1);
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(LMS_UnloadModelInstance("gone"), 0);
    EXPECT_EQ(Code(), 703);
    EXPECT_EQ(Text(), "LM Studio unload request failed (0)");
    // A blank id sends nothing: the last request afterwards is still the unload of "gone".
    EXPECT_EQ(LMS_UnloadModelInstance(" "), 0);
    requests = server_.Requests();
    EXPECT_EQ(requests.back().body, R"({"instance_id":"gone"})");
}

// Starting from one instance, a target of 3 takes two loads, each carrying only the model key, and
// returns 3. A lower target returns the current count without sending any request.
TEST_F(LmsModels, RaisingToThreeInstancesLoadsTwoAndStopsAtARefusal) {
    server_.SetModels({Model("m", {"m"})});
    EXPECT_EQ(LMS_EnsureModelInstanceCount("m", 3, 5000, 100), 3);
    EXPECT_EQ(server_.Count("POST", "/api/v1/models/load"), 2);
    for (const auto& r : server_.Requests()) {
        if (r.target == "/api/v1/models/load") {
            EXPECT_EQ(r.body, R"({"model":"m"})");
        }
    }
    EXPECT_EQ(LMS_EnsureModelInstanceCount("m", 2, 0, 0), 3);  // never unloads
    EXPECT_EQ(server_.Count("POST", "/api/v1/models/load"), 2);

    server_.SetModels({Model("m", {"m"})});
    // After this setting a later load is refused. Raising the count then stops at 2 and leaves
    // 703, and an empty model name gives 0.
    server_.SetLoads(200, 1);
    EXPECT_EQ(LMS_EnsureModelInstanceCount("m", 3, 5000, 100), 2);
    EXPECT_EQ(Code(), 703);
    EXPECT_EQ(LMS_EnsureModelInstanceCount("", 3, 0, 0), 0);
}

TEST_F(LmsModels, ResolutionOfRequests) {
    server_.SetModels({Model("a", {"a"}), Model("b", {"b"})});
    std::string primary, fallback;

    // Another provider's request comes back unchanged without asking the server.
    LMS_ResolveModelSelection(" openai:gpt-x ", 1, primary, fallback);
    // A prefix for another provider is trimmed and returned as it is, with no fallback and no
    // request to the server.
    EXPECT_EQ(primary, "openai:gpt-x");
    EXPECT_EQ(fallback, "");
    EXPECT_TRUE(server_.Requests().empty());

    struct Case {
        std::string request;
        std::string primary;
    };
    // "local: B " resolves to the loaded key "b": the prefix is removed, the rest is trimmed and
    // matched without regard to case. All three are already loaded, so no load is sent.
    const Case cases[] = {{"b", "b"}, {"local: B ", "b"}, {"a", "a"}};
    for (const Case& c : cases) {
        LMS_ResolveModelSelection(c.request, 1, primary, fallback);
        EXPECT_EQ(primary, c.primary) << c.request;
        EXPECT_EQ(fallback, "") << c.request;
    }
    EXPECT_EQ(server_.Count("POST", "/api/v1/models/load"), 0);

    // Without auto-load an instance nobody has falls back to slot 1.
    LMS_SetAutoLoad(0, 0, 0);
    // An unknown model with an instance suffix resolves to slot 1's model "a" while auto-load is
    // off, and nothing is loaded.
    LMS_ResolveModelSelection("zzz:2", 1, primary, fallback);
    EXPECT_EQ(primary, "a");
    EXPECT_EQ(fallback, "");
    EXPECT_EQ(server_.Count("POST", "/api/v1/models/load"), 0);

    // A model that is not loaded is loaded once, even with auto-load off.
    server_.SetModels({Model("a", {"a"})});
    const int loadsBefore = server_.Count("POST", "/api/v1/models/load");
    // "c" is not loaded, so resolving it sends exactly one load even though auto-load is off, and
    // "c" becomes the primary.
    LMS_ResolveModelSelection("c", 0, primary, fallback);
    EXPECT_EQ(server_.Count("POST", "/api/v1/models/load"), loadsBefore + 1);
    EXPECT_EQ(primary, "c");

    // An instance suffix loads instances only with auto-load on.
    server_.SetModels({Model("m", {"m"})});
    // With auto-load off, "m:3" sends no load and resolves to the base "m".
    LMS_ResolveModelSelection("m:3", 0, primary, fallback);
    EXPECT_EQ(server_.Count("POST", "/api/v1/models/load"), loadsBefore + 1);
    EXPECT_EQ(primary, "m");
    LMS_SetAutoLoad(1, 5000, 100);
    // With auto-load on, two loads raise "m" from one instance to three, and the suffixed name
    // "m:3" becomes the primary.
    LMS_ResolveModelSelection("m:3", 0, primary, fallback);
    EXPECT_EQ(server_.Count("POST", "/api/v1/models/load"), loadsBefore + 3);
    EXPECT_EQ(primary, "m:3");
}

// When one model holds both slots, the primary comes from the load table and alternates between
// "m#2" and "m#1", with the other instance as the fallback. A 0 in the fourth argument gives no
// fallback, an empty request takes slot 1's instance, and "m:2" picks the second instance. No load
// is sent.
TEST_F(LmsModels, BothSlotsOfOneModelGivePrimaryFromTheLoadTableAndTheOtherAsFallback) {
    server_.SetModels({Model("m", {"m#1", "m#2"})});
    std::string primary, fallback;
    const std::pair<std::string, std::string> expected[] = {{"m#2", "m#1"}, {"m#1", "m#2"}};
    for (const auto& [p, f] : expected) {
        LMS_ResolveModelSelection("m", 1, primary, fallback);
        EXPECT_EQ(primary, p);
        EXPECT_EQ(fallback, f);
    }
    LMS_ResolveModelSelection("m", 0, primary, fallback);
    EXPECT_EQ(primary, "m#2");
    EXPECT_EQ(fallback, "");
    LMS_ResolveModelSelection("", 1, primary, fallback);
    EXPECT_EQ(primary, "m#1");
    EXPECT_EQ(fallback, "");
    LMS_ResolveModelSelection("m:2", 1, primary, fallback);
    EXPECT_EQ(primary, "m#2");
    EXPECT_EQ(fallback, "m#1");
    EXPECT_EQ(server_.Count("POST", "/api/v1/models/load"), 0);
}

// With "a" in slot 1 and "b" in slot 2, the picks start at slot 2 and alternate.
// LMS_NoteSlotRequest matches names trimmed and without regard to case and raises that slot's
// request count, which steers later picks toward the less-used slot.
TEST_F(LmsModels, PicksAndTieBreaks) {
    server_.SetModels({Model("a", {"a"}), Model("b", {"b"})});
    LMS_InitSlotTable();
    EXPECT_EQ(LMS_PickSlotInstance(), "b");  // first tie
    EXPECT_EQ(LMS_PickSlotInstance(), "a");
    EXPECT_EQ(LMS_PickSlotInstance(), "b");
    LMS_NoteSlotRequest(" B ");  // counts 0/1
    EXPECT_EQ(LMS_PickSlotInstance(), "a");
    LMS_NoteSlotRequest("a");  // counts 1/1: the fourth tie goes to slot 1
    EXPECT_EQ(LMS_PickSlotInstance(), "a");
    LMS_NoteSlotRequest("a");  // counts 2/1
    EXPECT_EQ(LMS_PickSlotInstance(), "b");

    // The same name in another case keeps the count; another name resets it.
    LMS_AssignSlot(1, " A ");
    // loadTable[0] is slot 1. Reassigning it the same name with other case and spaces keeps its
    // request count of 2.
    EXPECT_EQ(detail::LmsState().loadTable[0].requestCount, 2);
    LMS_AssignSlot(1, "other");
    EXPECT_EQ(detail::LmsState().loadTable[0].requestCount, 0);
    // The lookup ignores case and returns a 1-based slot number, and 0 when nothing matches or the
    // name is empty.
    EXPECT_EQ(LMS_FindSlotByName("OTHER"), 1);
    EXPECT_EQ(LMS_FindSlotByName("b"), 2);
    EXPECT_EQ(LMS_FindSlotByName(""), 0);
    LMS_AssignSlot(3, "x");
    LMS_AssignSlot(2, "  ");
    // The blank name given to slot 2 empties it, so "b" is no longer found.
    EXPECT_EQ(LMS_FindSlotByName("b"), 0);

    // One filled slot is always picked; none gives nothing.
    server_.SetModels({Model("a", {"a"})});
    // Picks follow the server's current listing rather than the assigned names: slot 1 was set to
    // "other", yet "a" is picked. With only a not-loaded model listed, the pick is "".
    EXPECT_EQ(LMS_PickSlotInstance(), "a");
    FakeModel idle = Model("idle", {});
    idle.runtimeState = "not-loaded";
    server_.SetModels({idle});
    EXPECT_EQ(LMS_PickSlotInstance(), "");
}

}  // namespace
}  // namespace mardotel::model_clients
