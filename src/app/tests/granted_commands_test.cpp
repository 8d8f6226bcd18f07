// Every granted facility command, sent from the service page through the real router of the
// assembled application: it reaches a command body, or it is one of the commands the README
// lists under "What the system does not do" as not built yet, which answer "Command {} not
// found". The README's list and the build agree both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "app/run.hpp"
#include "configuration/build_values.hpp"
#include "fake_application.hpp"

namespace scrivan::app {
namespace {

using shell::testing::FakeApplication;
using shell::testing::FakeBackend;

constexpr std::string_view unbuilt_marker = "granted facility commands are not built yet";

// The backticked "plugin:" names of the README's bullet that carries the marker (anywhere in
// the bullet).
std::set<std::string> readme_unbuilt_names() {
  std::ifstream readme(std::string(SCRIVAN_SOURCE_DIR) + "/README.md");
  std::string line;
  std::string bullet;
  std::string current;
  while (std::getline(readme, line)) {
    if (line.starts_with("- ") || line.starts_with("#")) {
      if (current.find(unbuilt_marker) != std::string::npos)
        bullet = current;
      current.clear();
    }
    current += line + "\n";
  }
  if (current.find(unbuilt_marker) != std::string::npos)
    bullet = current;
  std::set<std::string> names;
  const std::regex name("`(plugin:[a-z_-]+\\|[A-Za-z_-]+)`");
  for (std::sregex_iterator at(bullet.begin(), bullet.end(), name), end; at != end; ++at)
    names.insert((*at)[1].str());
  return names;
}

std::string bare_command(const std::string& name) {
  return name.substr(name.find('|') + 1);
}

TEST(GrantedCommands, EachReachesABodyOrIsListedAsNotBuilt) {
  const auto listed = readme_unbuilt_names();
  ASSERT_FALSE(listed.empty()) << "the README's list of unbuilt commands was not found";
  FakeApplication application;
  assemble_application(application.builder());
  std::set<std::string> granted;
  std::set<std::string> not_found;
  ::testing::internal::CaptureStderr();
  const auto code = application.run([&](FakeBackend& fake) {
    const auto page = std::string(config::build_values::service_origin) + "/";
    fake.deliver_page_load("main", page, framework::PageLoadStage::Finished);
    const auto app = fake.application();
    std::map<std::string, std::uint64_t> sent;
    for (const auto& [name, grants] :
         framework::application_context(app).command_authority.table().allowed_commands) {
      granted.insert(name);
      // Empty arguments: a built body refuses them (or starts its work) instead of "not found".
      sent.emplace(name, fake.send_call("main", name, framework::Json::object(), page));
    }
    // A call still unanswered after the wait has reached a body that answers later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::map<std::string, framework::Result<framework::Json>> answers;
    while (answers.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
      fake.run_posted_tasks();
      for (const auto& [name, id] : sent) {
        if (!answers.contains(name))
          if (auto answer = fake.answer_of("main", id))
            answers.emplace(name, *answer);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const auto& [name, answer] : answers) {
      if (!answer && answer.error() == "Command " + bare_command(name) + " not found") {
        not_found.insert(name);
      } else if (!answer) {
        EXPECT_NE(answer.error(), "Command " + name + " not allowed by ACL") << name;
      }
    }
  });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(granted.size(), 144u);
  // fs "scope-app-index" and "scope-app-recursive" are permission sets, never commands.
  std::set<std::string> expected_not_found = listed;
  expected_not_found.insert({"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive"});
  std::string listed_but_built;
  std::string unbuilt_but_unlisted;
  for (const auto& name : expected_not_found) {
    if (!not_found.contains(name))
      listed_but_built += " " + name;
  }
  for (const auto& name : not_found) {
    if (!expected_not_found.contains(name))
      unbuilt_but_unlisted += " " + name;
  }
  EXPECT_EQ(listed_but_built, "") << "built now: take them off the README's list";
  EXPECT_EQ(unbuilt_but_unlisted, "") << "answer not found: add them to the README's list";
  for (const auto& name : listed)
    EXPECT_TRUE(granted.contains(name)) << name << " is listed but not granted";
}

}  // namespace
}  // namespace scrivan::app
