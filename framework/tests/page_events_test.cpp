/*
 * Checks how events travel from an emitter, native code or a page, to the listeners that pages
 * register. A page listens through a facility command and gets an id; each delivery carries the
 * page's handler number together with that id and the payload. An emission on the UI thread shows
 * up at once, while one from another thread waits for run_posted_tasks. The fake backend lists
 * emissions and deliveries separately, so a test can tell an event nobody heard from one that was
 * refused.
 */
#include <gtest/gtest.h>

#include <thread>

#include "event_hub.hpp"
#include "framework/application.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

// Registers from "main" for any target and returns the listener's id. A refusal is recorded as a
// failure and gives null, so the calling test still runs on.
Json listen(testing::FakeBackend& fake, std::string_view event, std::uint32_t handler) {
  auto id = fake.invoke("main", "plugin:event|listen",
                        {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", handler}});
  EXPECT_TRUE(id.has_value()) << id.error();
  return id.value_or(Json());
}

TEST(PageEvents, EmittedEventsReachTheListenersOfThatNameWithTheirPayload) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto letters = listen(fake, "navigate-letter", 11);
    const auto other = listen(fake, "quick-record-requested", 12);
    EXPECT_NE(letters, other);
    ASSERT_TRUE(emit_page_event(fake.application(), "navigate-letter", Json{{"letterId", "L1"}}));
    ASSERT_TRUE(emit_page_event(fake.application(), "quick-record-requested", std::nullopt));
    // An emission without a payload arrives as null, and each event carries the id of the listener
    // it reached.
    const std::vector<Json> expected{
        {{"handler", 11},
         {"event",
          {{"event", "navigate-letter"}, {"id", letters}, {"payload", {{"letterId", "L1"}}}}}},
        {{"handler", 12},
         {"event", {{"event", "quick-record-requested"}, {"id", other}, {"payload", nullptr}}}}};
    EXPECT_EQ(fake.delivered_events("main"), expected);
  });
}

TEST(PageEvents, UnlistenStopsDeliveryAndANewDocumentDropsItsListeners) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto id = listen(fake, "navigate-letters", 3);
    EXPECT_EQ(fake.invoke("main", "plugin:event|unlisten",
                          {{"event", "navigate-letters"}, {"eventId", id}}),
              Result<Json>(Json(nullptr)));
    (void)emit_page_event(fake.application(), "navigate-letters", std::nullopt);
    // This listener is never removed by hand; the page load that follows has to drop it.
    listen(fake, "navigate-letters", 4);
    fake.deliver_page_load("main", test::service_root, PageLoadStage::Started);
    fake.deliver_page_load("main", test::service_root, PageLoadStage::Committed);
    (void)emit_page_event(fake.application(), "navigate-letters", std::nullopt);
    EXPECT_TRUE(fake.delivered_events("main").empty());
    // Both emissions were accepted, so the empty delivery list means there was no listener left,
    // not that the events were refused.
    EXPECT_EQ(fake.emitted_events().size(), 2u);
  });
}

TEST(PageEvents, PagesEmitToEveryListenerOrToOneWindow) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    listen(fake, "ping", 5);
    EXPECT_EQ(fake.invoke("main", "plugin:event|emit", {{"event", "ping"}, {"payload", 1}}),
              Result<Json>(Json(nullptr)));
    EXPECT_EQ(fake.invoke("main", "plugin:event|emit_to",
                          {{"target", {{"kind", "WebviewWindow"}, {"label", "other"}}},
                           {"event", "ping"},
                           {"payload", 2}}),
              Result<Json>(Json(nullptr)));
    // A target may also be a plain label in place of an object.
    EXPECT_EQ(fake.invoke("main", "plugin:event|emit_to",
                          {{"target", "main"}, {"event", "ping"}, {"payload", 3}}),
              Result<Json>(Json(nullptr)));
    const auto delivered = fake.delivered_events("main");
    // Payload 2 is missing because it was aimed at the window "other"; listening for any target
    // doesn't bring in events addressed elsewhere.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0]["event"]["payload"], 1);
    EXPECT_EQ(delivered[1]["event"]["payload"], 3);
    // The target is absent too, but the refusal names only the handler.
    EXPECT_EQ(fake.invoke("main", "plugin:event|listen", {{"event", "ping"}}),
              Result<Json>(std::unexpected(
                  std::string("invalid args `handler` for command `listen`: command "
                              "listen missing required key handler"))));
  });
}

TEST(PageEvents, EmissionsFromOtherThreadsAreDeliveredByTheUiThread) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    listen(fake, "global-dictation-status", 9);
    // Joined before the checks, so the emission is complete and only its delivery is outstanding.
    std::thread([app = fake.application()] {
      (void)emit_page_event(app, "global-dictation-status", Json{{"status", "listening"}});
    }).join();
    EXPECT_TRUE(fake.delivered_events("main").empty());
    fake.run_posted_tasks();
    ASSERT_EQ(fake.delivered_events("main").size(), 1u);
    // The request to the backend was made on the thread that ran the posted tasks, not on the
    // emitting one.
    EXPECT_EQ(fake.request_threads().back(), std::this_thread::get_id());
  });
}

struct NameCase {
  std::string name;
  bool valid;
};

class EventNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EventNames, AllowLettersDigitsAndFourSeparators) {
  EXPECT_EQ(detail::is_valid_event_name(GetParam().name), GetParam().valid) << GetParam().name;
}

// Letters and digits of other scripts are allowed, and the separators are "-", "/", ":" and "_".
// The last case isn't valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, EventNames,
    ::testing::Values(NameCase{"global-dictation-status", true}, NameCase{"app://focus", true},
                      NameCase{"a/b:c_d-e", true}, NameCase{"Ünïcødé9", true}, NameCase{"٣٤", true},
                      NameCase{"", false}, NameCase{"with space", false},
                      NameCase{"dot.name", false}, NameCase{"bad\xff", false}));

TEST(PageEvents, EmitRefusesAnInvalidName) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    EXPECT_FALSE(emit_page_event(fake.application(), "no spaces", std::nullopt));
    // The name is checked before anything is sent, so a refused event leaves no trace in the
    // backend.
    EXPECT_TRUE(fake.emitted_events().empty());
  });
}

}  // namespace
}  // namespace scrivan::framework
