/*
 * Keeps JSON key-value stores in memory for pages and writes them to files under the application
 * data folder. Loading reads the options, merges defaults with the file and registers the store as
 * an application resource; the facility remembers it by file through a weak reference. Later
 * commands reach it by resource id. Changes are announced to pages, then saved at once, after a
 * delay on the timer's thread, or not until asked. Each store has one lock for its content and
 * another that orders its saves; the timer and the facility have their own. Stopping the facility
 * saves the stores still alive.
 */
#include "framework/facilities/key_value_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <thread>

#include "framework/base_directory.hpp"
#include "framework/command_table.hpp"
#include "replace_file.hpp"
#include "text_fill.hpp"

namespace scrivan::framework {
namespace detail {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds default_auto_save{100};

// One loaded store. Its content changes only under its lock.
struct KeyValueStore {
  std::filesystem::path file;
  ResourceId rid = 0;
  std::optional<Json> defaults;
  // A delay of 0 is different from nothing: it saves after each change without going through the
  // timer.
  std::optional<std::chrono::milliseconds> auto_save = default_auto_save;  // nothing: off
  std::mutex mutex;
  Json data = Json::object();
  bool unsaved = false;  // a change waits for the auto-save
  std::mutex saving;     // one save at a time, so an older snapshot never lands last

  Result<void> save() {
    // Taken before mutex and held through the write. The content lock covers just the snapshot, so
    // reads and changes go on while the file is written; a caller must not hold mutex here.
    std::lock_guard one_at_a_time(saving);
    std::string text;
    {
      std::lock_guard lock(mutex);
      text = data.dump(2);
      // Cleared under the same lock as the snapshot, so a change made after it sets the flag again
      // and is not taken for saved.
      unsaved = false;
    }
    return replace_file_atomically(file, text);
  }

  // A pending auto-save is flushed when the store is closed.
  ~KeyValueStore() {
    // No lock is needed, as the last owner is gone. With auto-save off the flag stays false, so
    // such changes are not written here.
    if (unsaved)
      (void)save();
  }
};

// Runs each store's auto-save once its delay has passed without a further change.
class SaveTimer {
 public:
  SaveTimer() = default;
  SaveTimer(const SaveTimer&) = delete;
  SaveTimer& operator=(const SaveTimer&) = delete;
  ~SaveTimer() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so the thread cannot miss it between testing the flag and starting to
      // wait. Entries still due are not run by the timer after this.
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

  // Restarts the store's delay.
  void schedule(const std::shared_ptr<KeyValueStore>& store, std::chrono::milliseconds delay) {
    {
      std::lock_guard lock(mutex_);
      // Overwrites an earlier entry, which is what restarts the delay. With 100 ms, changes at 0
      // and 60 move the due time from 100 to 160, and one save covers both.
      due_[store.get()] = {store, Clock::now() + delay};
      // The thread starts with the first scheduled save, so an application that schedules none has
      // no timer thread.
      if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }

  // Drops a waiting entry but does not stop a save the thread has already begun.
  void cancel(const KeyValueStore* store) {
    std::lock_guard lock(mutex_);
    due_.erase(store);
  }

 private:
  struct Due {
    // Weak, so a waiting save does not keep a closed store alive; the store's destructor does the
    // flush instead.
    std::weak_ptr<KeyValueStore> store;
    Clock::time_point at;
  };

  // Each round looks again for the earliest entry, because the map may have changed while the lock
  // was released in a wait or a save.
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (due_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto next = due_.begin();
      for (auto at = due_.begin(); at != due_.end(); ++at) {
        if (at->second.at < next->second.at)
          next = at;
      }
      if (Clock::now() < next->second.at) {
        // May return early for a new entry, a stop or no reason, so the loop starts over rather
        // than assume the time has come.
        wake_.wait_until(lock, next->second.at);
        continue;
      }
      auto store = next->second.store.lock();
      due_.erase(next);
      // Saving without the timer's lock lets other threads schedule and cancel during a slow
      // write.
      lock.unlock();
      // An explicit save may have cleared the flag since this was scheduled, and then nothing is
      // left to write.
      if (store && store->unsaved)
        (void)store->save();
      // Released before the lock is taken again: if this is the last reference, the store's
      // destructor runs here and may write the file.
      store.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // Keyed by address while the entry lives; an entry whose store is gone is dropped unused.
  std::map<const KeyValueStore*, Due> due_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace detail

namespace {

using detail::KeyValueStore;
namespace fs = std::filesystem;

KeyValueStoreFacility& facility_of(const CommandCall& call) {
  return shared_state<KeyValueStoreFacility>(call.application());
}

Result<fs::path> store_file(const CommandCall& call, const std::string& path) {
  // Stores stay inside the data folder: the page names them, never other files.
  const fs::path relative(path);
  // The check works on whole path components: "a/../b.json" is refused though it would end up
  // inside, while "a..b.json" passes. An empty path is refused too.
  bool escapes = path.empty() || relative.is_absolute();
  for (const auto& part : relative)
    escapes = escapes || part == "..";
  if (escapes)
    return std::unexpected("forbidden path: " + path);
  return resolve_in_base_directory(call.application(), BaseDirectory::AppData, path);
}

// The value is null both for a removed key and for a stored null; "exists" tells them apart. The
// store's lock is not taken here, so callers may already hold it.
Json change_payload(const KeyValueStore& store, const std::string& key, const Json* value) {
  return Json{{"path", store.file.string()},
              {"resourceId", store.rid},
              {"key", key},
              {"value", value ? *value : Json(nullptr)},
              {"exists", value != nullptr}};
}

void announce(const CommandCall& call, const Json& payload) {
  (void)emit_page_event(call.application(), "store://change", payload);
}

// After a change: the save now (delay 0), after the delay, or not at all.
void changed(const CommandCall& call, const std::shared_ptr<KeyValueStore>& store) {
  std::optional<std::chrono::milliseconds> delay;
  {
    std::lock_guard lock(store->mutex);
    delay = store->auto_save;
    // With auto-save off the change is left unmarked, and it reaches the file through an explicit
    // save or when the facility stops.
    store->unsaved = delay.has_value();
  }
  if (!delay)
    return;
  if (delay->count() == 0) {
    // The captured pointer keeps the store alive until the save has finished.
    spawn_async_task(call.application(), [store] { (void)store->save(); });
    return;
  }
  facility_of(call).save_timer().schedule(store, *delay);
}

// --- load ---

struct LoadOptions {
  std::optional<Json> defaults;
  std::optional<std::chrono::milliseconds> auto_save = detail::default_auto_save;
  bool create_new = false;
  bool override_defaults = false;
};

// An option nested under `options` (newer pages) or spread at the top level (older ones).
const Json* option(const CommandCall& call, std::string_view key) {
  // The nested value wins. A null counts as absent at either level, so a null under `options`
  // falls through to the top level.
  const auto& arguments = call.arguments();
  if (const auto options = arguments.find("options");
      options != arguments.end() && options->is_object()) {
    if (const auto found = options->find(key); found != options->end() && !found->is_null())
      return &*found;
  }
  const auto found = arguments.find(key);
  return found != arguments.end() && !found->is_null() ? &*found : nullptr;
}

Result<LoadOptions> read_load_options(const CommandCall& call) {
  LoadOptions options;
  const auto wrong = [&](std::string_view key, std::string reason) {
    return std::unexpected(invalid_argument_text(call, key, reason));
  };
  if (const auto* defaults = option(call, "defaults")) {
    if (!defaults->is_object())
      return wrong("defaults", read_json_as<JsonObject>(*defaults).error());
    options.defaults = *defaults;
  }
  if (const auto* auto_save = option(call, "autoSave")) {
    // true means the default 100 ms, false means off, 250 means 250 ms and 0 means a save after
    // each change. An absent option keeps the default.
    if (auto_save->is_boolean())
      options.auto_save =
          auto_save->get<bool>() ? std::optional(detail::default_auto_save) : std::nullopt;
    else if (auto ms = read_json_as<std::uint64_t>(*auto_save))
      options.auto_save = std::chrono::milliseconds(*ms);
    else  // neither a boolean nor a count: the reader's wording for the value
      return wrong("autoSave", read_json_as<bool>(*auto_save).error() + " or milliseconds");
  }
  for (const auto& [key, message] :
       {std::pair{"serializeFnName", "Serialize Function \"{}\" not found"},
        std::pair{"deserializeFnName", "Deserialize Function \"{}\" not found"}}) {
    // No codecs are registered on the host, so every name is unknown.
    if (const auto* name = option(call, key))
      return std::unexpected(
          detail::fill(message, {name->is_string() ? name->get<std::string>() : name->dump()}));
  }
  for (const auto& [key, target] : {std::pair{"createNew", &options.create_new},
                                    std::pair{"overrideDefaults", &options.override_defaults}}) {
    if (const auto* flag = option(call, key)) {
      if (!flag->is_boolean())
        return wrong(key, read_json_as<bool>(*flag).error());
      *target = flag->get<bool>();
    }
  }
  // Reached when each option given was valid; the first bad one has already ended the call, before
  // any store is touched.
  return options;
}

// The file's entries, or nothing when it is missing or unreadable.
std::optional<Json> read_store_file(const fs::path& file, int& error) {
  // The caller's error is set just on failure: the system's code when the file does not open,
  // EINVAL when it opens but does not hold a JSON object.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = errno;
    return std::nullopt;
  }
  // With exceptions off, bad JSON gives a discarded value, which the object test below also
  // rejects.
  auto parsed = Json::parse(in, nullptr, false);
  if (!parsed.is_object()) {
    error = EINVAL;
    return std::nullopt;
  }
  return parsed;
}

// File entries win over defaults key by key. Defaults {a:1, b:2} and a file {b:3} give {a:1, b:3},
// or just {b:3} with override_defaults. With create_new, or when the file cannot be read, the
// defaults stand alone.
Json initial_content(const fs::path& file, const LoadOptions& options) {
  Json data = options.defaults.value_or(Json::object());
  if (options.create_new)
    return data;
  int error = 0;
  auto stored = read_store_file(file, error);
  if (!stored)
    return data;
  if (options.override_defaults)
    return *stored;
  for (auto& [key, value] : stored->items())
    data[key] = value;
  return data;
}

Result<Json> load(const CommandCall& call, std::string path) {
  auto options = read_load_options(call);
  if (!options)
    return std::unexpected(options.error());
  auto file = store_file(call, path);
  if (!file)
    return std::unexpected(file.error());
  auto& facility = facility_of(call);
  // Held to the end, so two loads of one file cannot both find nothing and create two stores for
  // it.
  std::lock_guard one_load_at_a_time(facility.load_lock());
  ResourceId existing = 0;
  if (facility.loaded(*file, &existing)) {
    // The store already loaded is returned as it is; the defaults and auto-save given in this call
    // are not applied to it.
    if (!options->create_new)
      return Json(existing);
    // Released before the new store is made, so the page's old id stops naming a store for this
    // file.
    release_application_resource(call.application(), existing);
  }
  auto store = std::make_shared<KeyValueStore>();
  store->file = *file;
  store->defaults = options->defaults;
  store->auto_save = options->auto_save;
  store->data = initial_content(*file, *options);
  store->rid = add_application_resource(call.application(), store);
  // Replaces the entry of an earlier store for the same file, whether that one was released or has
  // expired.
  facility.remember(*file, {store->rid, store});
  return Json(store->rid);
}

// Answers null rather than an error for a store that is not loaded, and does not read the file.
Result<Json> get_store(const CommandCall& call, std::string path) {
  auto file = store_file(call, path);
  if (!file)
    return std::unexpected(file.error());
  ResourceId rid = 0;
  if (!facility_of(call).loaded(*file, &rid))
    return Json(nullptr);
  return Json(rid);
}

// --- reading and changing one store ---

Result<std::string> read_path(const CommandCall& call) {
  return command_argument<std::string>(call, "path");
}

using StoreRef = std::shared_ptr<KeyValueStore>;

Result<StoreRef> read_store(const CommandCall& call) {
  return resource_argument<KeyValueStore>(call);
}

struct KeyArgs {
  StoreRef store;
  std::string key;
};

Result<KeyArgs> read_key(const CommandCall& call) {
  auto store = read_store(call);
  if (!store)
    return std::unexpected(store.error());
  auto key = command_argument<std::string>(call, "key");
  if (!key)
    return std::unexpected(key.error());
  return KeyArgs{std::move(*store), std::move(*key)};
}

struct SetArgs {
  StoreRef store;
  std::string key;
  Json value;
};

// Builds on read_key, so errors come in the order store, key, value.
Result<SetArgs> read_set(const CommandCall& call) {
  auto key = read_key(call);
  if (!key)
    return std::unexpected(key.error());
  auto value = command_argument<Json>(call, "value");
  if (!value)
    return std::unexpected(value.error());
  return SetArgs{std::move(key->store), std::move(key->key), std::move(*value)};
}

Result<void> set(const CommandCall& call, SetArgs arguments) {
  auto& store = *arguments.store;
  {
    std::lock_guard lock(store.mutex);
    store.data[arguments.key] = arguments.value;
  }
  // Done after the lock is released, because changed takes the same lock. A set is announced and
  // saved even when the value equals the old one, unlike in replace_content.
  announce(call, change_payload(store, arguments.key, &arguments.value));
  changed(call, arguments.store);
  return {};
}

Result<Json> get(const CommandCall&, KeyArgs arguments) {
  std::lock_guard lock(arguments.store->mutex);
  const auto& data = arguments.store->data;
  const auto found = data.find(arguments.key);
  // The second element separates the cases: a stored null gives [null, true], a missing key [null,
  // false].
  if (found == data.end())
    return Json::array({nullptr, false});
  return Json::array({*found, true});
}

Result<Json> has(const CommandCall&, KeyArgs arguments) {
  std::lock_guard lock(arguments.store->mutex);
  return Json(arguments.store->data.contains(arguments.key));
}

Result<Json> remove_key(const CommandCall& call, KeyArgs arguments) {
  bool existed = false;
  {
    std::lock_guard lock(arguments.store->mutex);
    existed = arguments.store->data.erase(arguments.key) > 0;
  }
  // Removing a key that was not there announces nothing and starts no save.
  if (existed) {
    announce(call, change_payload(*arguments.store, arguments.key, nullptr));
    changed(call, arguments.store);
  }
  return Json(existed);
}

// Replaces the content, announcing each key whose value changed.
void replace_content(const CommandCall& call, const StoreRef& store, Json next) {
  // Payloads are collected under the lock and sent after it. Going from {a:1, b:2, c:5} to {b:3,
  // c:5} announces a as removed, then b as 3, and nothing for c.
  std::vector<Json> announcements;
  {
    std::lock_guard lock(store->mutex);
    for (const auto& [key, value] : store->data.items()) {
      if (!next.contains(key))
        announcements.push_back(change_payload(*store, key, nullptr));
    }
    for (const auto& [key, value] : next.items()) {
      const auto old = store->data.find(key);
      if (old == store->data.end() || *old != value)
        announcements.push_back(change_payload(*store, key, &value));
    }
    store->data = std::move(next);
  }
  for (const auto& payload : announcements)
    announce(call, payload);
  // Runs even when no key differed, so clearing an empty store with auto-save on still leads to a
  // save.
  changed(call, store);
}

Result<void> clear(const CommandCall& call, StoreRef store) {
  replace_content(call, store, Json::object());
  return {};
}

Result<void> reset(const CommandCall& call, StoreRef store) {
  // Without defaults this does the same as clear. The defaults are set once while loading and not
  // changed afterwards, so they are read without the lock.
  auto defaults = store->defaults.value_or(Json::object());
  replace_content(call, store, std::move(defaults));
  return {};
}

// Pick runs under the store's lock and so must not take it again. The result holds the picked
// values themselves, so it stays valid once the lock is gone.
template <class Pick>
Json collect(const StoreRef& store, Pick pick) {
  std::lock_guard lock(store->mutex);
  Json result = Json::array();
  for (const auto& [key, value] : store->data.items())
    result.push_back(pick(key, value));
  return result;
}

Result<Json> keys(const CommandCall&, StoreRef store) {
  return collect(store, [](const std::string& key, const Json&) { return Json(key); });
}

Result<Json> values(const CommandCall&, StoreRef store) {
  return collect(store, [](const std::string&, const Json& value) { return value; });
}

Result<Json> entries(const CommandCall&, StoreRef store) {
  return collect(store, [](const std::string& key, const Json& value) {
    return Json::array({key, value});
  });
}

Result<Json> length(const CommandCall&, StoreRef store) {
  std::lock_guard lock(store->mutex);
  return Json(store->data.size());
}

Result<void> reload(const CommandCall& call, StoreRef store) {
  auto ignore_defaults = optional_command_argument<bool>(call, "ignoreDefaults");
  if (!ignore_defaults)
    return std::unexpected(ignore_defaults.error());
  int error = 0;
  // Read before the lock is taken, so other commands on the store do not wait for the disk. A
  // failed read leaves the content as it was.
  auto stored = read_store_file(store->file, error);
  if (!stored)
    return std::unexpected(detail::fill("failed to read store file at path: {} with error: {}",
                                        {store->file.string(), std::strerror(error)}));
  std::lock_guard lock(store->mutex);
  // With content {a:1, b:2} and a file {a:5}, true gives {a:5}; false or an absent argument merges
  // and gives {a:5, b:2}.
  if (ignore_defaults->value_or(false)) {
    store->data = std::move(*stored);
  } else {
    for (auto& [key, value] : stored->items())
      store->data[key] = value;
  }
  return {};
}

Result<void> save(const CommandCall& call, StoreRef store) {
  // The save below covers whatever the timer was waiting to write, so the pending entry is dropped
  // first.
  facility_of(call).save_timer().cancel(store.get());
  return store->save();
}

constexpr auto at_once = CommandRuns::AtOnce;
constexpr auto on_worker = CommandRuns::OnRuntimeWorker;

// Where two functions are given, the first reads the arguments and the second receives them. The
// commands that themselves read or write the store's file run on a worker; the others run at once.
constexpr PageCommand store_commands[] = {
    command_entry<read_path, load>("load", on_worker),
    command_entry<read_path, get_store>("get_store", at_once),
    command_entry<read_set, set>("set", at_once),
    command_entry<read_key, get>("get", at_once),
    command_entry<read_key, has>("has", at_once),
    command_entry<read_key, remove_key>("delete", at_once),
    command_entry<read_store, clear>("clear", at_once),
    command_entry<read_store, reset>("reset", at_once),
    command_entry<read_store, keys>("keys", at_once),
    command_entry<read_store, values>("values", at_once),
    command_entry<read_store, entries>("entries", at_once),
    command_entry<read_store, length>("length", at_once),
    command_entry<read_store, reload>("reload", on_worker),
    command_entry<read_store, save>("save", on_worker),
};

}  // namespace

KeyValueStoreFacility::KeyValueStoreFacility()
    : save_timer_(std::make_unique<detail::SaveTimer>()) {}
// Defined here because SaveTimer is complete only in this file, and the unique_ptr needs the full
// type to delete it.
KeyValueStoreFacility::~KeyValueStoreFacility() = default;

std::span<const PageCommand> KeyValueStoreFacility::page_commands() const {
  return store_commands;
}

std::shared_ptr<detail::KeyValueStore> KeyValueStoreFacility::loaded(
    const std::filesystem::path& file, ResourceId* rid) const {
  std::lock_guard lock(mutex_);
  const auto found = stores_.find(file);
  if (found == stores_.end())
    return nullptr;
  // The entry stays after its store is gone, so the weak reference decides whether the file counts
  // as loaded. The id is written just when the store is alive.
  auto store = found->second.store.lock();
  if (store && rid != nullptr)
    *rid = found->second.rid;
  return store;
}

void KeyValueStoreFacility::remember(const std::filesystem::path& file, Loaded loaded) {
  std::lock_guard lock(mutex_);
  stores_.insert_or_assign(file, std::move(loaded));
}

void KeyValueStoreFacility::stop(const ApplicationHandle&) {
  // Strong references are gathered under the lock and the writing is done without it, so the
  // stores stay alive and slow writes do not block lookups. Each is saved whether or not it is
  // marked unsaved, which includes stores with auto-save off.
  std::vector<std::shared_ptr<detail::KeyValueStore>> open;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [file, loaded] : stores_) {
      if (auto store = loaded.store.lock())
        open.push_back(std::move(store));
    }
  }
  for (const auto& store : open)
    (void)store->save();
}

}  // namespace scrivan::framework
