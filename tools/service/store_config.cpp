/*
 * Turns a store's TOML configuration into a checked StoreConfig, and holds helpers that work on
 * the result. ParseStoreConfig hands the text to a ConfigReader, whose Read walks the root table
 * and passes each section to its own method; these share ReadKeys for the lookup of keys and small
 * typed readers for the values. A wrong value ends the reading with an InputError that carries the
 * path, line and column, so a caller gets a complete configuration or none. The [store] table must
 * be read before the scales, which take its edition, charset and id as their defaults.
 * StoreConfig::Json gives the configuration back with those defaults filled in.
 */
#include "service/store_config.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <set>

#include <toml++/toml.h>

#include "driver/errors.h"
#include "driver/input_files.h"
#include "driver/names.h"
#include "driver/object_fields.h"
#include "driver/plugin.h"
#include "driver/tables.h"
#include "vxhost/executor.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/core.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

// Fields of the scale object the address gives, or that belong to a task or to a packet
// rather than to the store's setting of the scale.
const std::set<std::string> kScaleFieldsNotSet = {"IPAddress", "Port", "DataFile", "ScaleType"};

// The scale object's fields a store sets, with their types, from the host's member list.
const std::vector<ObjectField>& ScaleObjectFields() {
  // The list is built on the first call and kept for the life of the process, so reading many
  // scales asks for the members once. The address fields are left out here, which makes a key such
  // as Port in a scale's table an unknown key.
  static const std::vector<ObjectField> fields = [] {
    CVXWeighnetScale scale;
    std::vector<ObjectField> set;
    for (ObjectField& field : FieldsOf(scale))
      if (!kScaleFieldsNotSet.contains(field.key)) set.push_back(std::move(field));
    return set;
  }();
  return fields;
}

// Gives the type with its article, because the messages put it straight after "found", as in
// "expected a table, found an integer".
const char* TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a text";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a real number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date and time";
    default: return "nothing";
  }
}

struct HostPort {
  std::string host;
  int port = 0;
};

// Port 0 is no scale's port; the intake takes it as "a free one", as n27 listen does.
enum class PortZero { Refused, Free };

// Splits at the last colon, so an IPv6 host keeps its own: "[::1]:8080" gives host "::1" and port
// 8080. Brackets are taken off only as a pair. Gives nothing when the host or the port is empty,
// when the port has a character other than a digit, and for port 0 unless `zero` allows it.
std::optional<HostPort> ParseHostPort(const std::string& text, PortZero zero) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return std::nullopt;
  int port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    port = port * 10 + (text[i] - '0');
    // Checked after each digit, so the number stays far below the limit of an int however long the
    // text is: "70000" is refused at its fifth digit.
    if (port > 65535) return std::nullopt;
  }
  if (port == 0 && zero == PortZero::Refused) return std::nullopt;
  return HostPort{host, port};
}

// Takes exactly five characters with two-digit hours and minutes, from "00:00" to "23:59"; "7:30"
// and "24:00" are refused. The size is tested first, since the digit tests read fixed positions in
// the text.
bool IsTimeOfDay(const std::string& text) {
  const auto digit = [&text](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
  // Only the tens digit of the minutes needs a limit: below '6' it leaves 00 to 59.
  return (text[0] - '0') * 10 + (text[1] - '0') < 24 && text[3] < '6';
}

// A key of a section and how its value is read.
struct KeyReader {
  std::string name;
  // Called only when the key is in the table, so a section that requires a key has to notice for
  // itself that its reader never ran.
  std::function<void(const toml::node& value)> read;
};

class ConfigReader {
 public:
  ConfigReader(std::string path) : m_path(std::move(path)) {
    // Reads m_path, since `path` has been moved from by now. The folder is made absolute here, so
    // a later change of the process's working folder does not move the files the configuration
    // names.
    m_folder = std::filesystem::absolute(FilePath(m_path)).parent_path();
  }

  // Readers for the store and the scales only note their nodes during the walk over the root. The
  // nodes belong to `root`, so the pointers hold until this method returns.
  StoreConfig Read(const std::string& text) {
    toml::table root;
    try {
      root = toml::parse(text, m_path);
    } catch (const toml::parse_error& error) {
      // A syntax error is thrown again as an InputError, in the same path, line and column form as
      // a wrong value.
      Fail(error.source(), std::string(error.description()));
    }
    StoreConfig config;
    config.path = m_path;
    // The defaults go through Path like given values, so without these keys the database and the
    // work folder lie beside the configuration file, not in the process's working folder.
    config.store.database = Path("store.db");
    config.store.work = Path(".");
    const toml::node* scales = nullptr;
    const toml::node* store = nullptr;
    ReadKeys(root, "the file", {{"store", [&](const toml::node& v) { store = &v; }},
                                {"intake", [&](const toml::node& v) { ReadIntake(Table(v, "[intake]"), config.intake); }},
                                {"sync", [&](const toml::node& v) { ReadSync(Table(v, "[sync]"), config.sync); }},
                                {"schedules", [&](const toml::node& v) { ReadSchedules(Table(v, "[schedules]"), config.schedules); }},
                                {"http", [&](const toml::node& v) { ReadHttp(Table(v, "[http]"), config.http); }},
                                {"chain", [&](const toml::node& v) { config.chain = ReadChain(Table(v, "[chain]")); }},
                                {"scale", [&](const toml::node& v) { scales = &v; }}});
    if (store == nullptr) Fail(root.source(), "no [store] table (expected [store] with its id)");
    // Comes after the walk and before the scales, so the order in which the table yields its keys
    // has no effect on the defaults the scales take.
    ReadStore(Table(*store, "[store]"), config.store);
    if (scales != nullptr) {
      const toml::array* list = scales->as_array();
      // A single [scale] table is refused here as well. Past this check each element is a table,
      // which the dereference of as_table() below relies on.
      if (list == nullptr || !list->is_array_of_tables())
        Fail(scales->source(), "scale: expected [[scale]] tables, found " + std::string(TypeName(*scales)));
      // Each scale is appended before the next is read: ReadScale looks at the scales so far to
      // number the new one and to find a name used twice.
      for (const toml::node& scale : *list) config.scales.push_back(ReadScale(*scale.as_table(), config));
    }
    return config;
  }

 private:
  // Throws on each call, which lets the value readers end in Fail without a return after it.
  [[noreturn]] void Fail(const toml::source_region& at, const std::string& what) const {
    throw InputError(m_path + ":" + std::to_string(at.begin.line) + ":" + std::to_string(at.begin.column) + ": " + what);
  }

  // Walks the keys the table has, not the ones expected, so a misspelt key is reported instead of
  // being left at its default without a word. Readers run in the table's order, not in that of
  // `keys`; a check that involves two keys therefore belongs after this call.
  void ReadKeys(const toml::table& table, const std::string& section, const std::vector<KeyReader>& keys) const {
    std::vector<std::string> names;
    for (const KeyReader& key : keys) names.push_back(key.name);
    for (const auto& [key, value] : table) {
      const std::string name(key.str());
      const auto found = std::find_if(keys.begin(), keys.end(), [&name](const KeyReader& k) { return k.name == name; });
      if (found == keys.end()) Fail(key.source(), UnknownName(name, names, "key in " + section));
      found->read(value);
    }
  }

  const toml::table& Table(const toml::node& node, const std::string& section) const {
    if (const toml::table* table = node.as_table()) return *table;
    Fail(node.source(), section + ": expected a table, found " + TypeName(node));
  }

  // Refuses an empty text as well as another type, so a key that is present cannot pass for one
  // left out where later code tests for empty.
  std::string Text(const toml::node& node, const std::string& what) const {
    if (const auto* text = node.as_string()) {
      if (text->get().empty()) Fail(node.source(), what + ": expected a text, found an empty one");
      return text->get();
    }
    Fail(node.source(), what + ": expected a text, found " + TypeName(node));
  }

  // Both bounds are allowed values. A number written as a real, such as 5.0, is refused and not
  // rounded.
  int64_t Integer(const toml::node& node, const std::string& what, int64_t least, int64_t most) const {
    const auto* integer = node.as_integer();
    if (integer == nullptr) Fail(node.source(), what + ": expected an integer, found " + TypeName(node));
    const int64_t value = integer->get();
    if (value < least || value > most)
      Fail(node.source(), what + ": expected an integer from " + std::to_string(least) + " to " + std::to_string(most) +
                              ", found " + std::to_string(value));
    return value;
  }

  // Leaves an absolute path where it is and takes a relative one from the configuration's folder,
  // then removes "." and ".." by text alone, without looking at the disk. With the configuration
  // in /srv/shop, "../data/store.db" becomes /srv/data/store.db.
  std::string Path(const std::string& text) const {
    const std::filesystem::path path = FilePath(text);
    return PathText((path.is_absolute() ? path : m_folder / path).lexically_normal());
  }

  // Returns the name MatchName found and not the text as given, so later lookups by edition work
  // with a name from EditionNames.
  std::string Edition(const toml::node& node, const std::string& what) const {
    const std::string given = Text(node, what);
    if (const std::optional<std::string> name = MatchName(given, EditionNames())) return *name;
    Fail(node.source(), what + ": " + UnknownName(given, EditionNames(), "edition"));
  }

  std::string Charset(const toml::node& node, const std::string& what) const {
    const std::string charset = Text(node, what);
    try {
      // Called only for its exception, which knows nothing of the file; it is replaced by one with
      // the position and the key.
      CheckCharset(charset);
    } catch (const InputError&) {
      Fail(node.source(), what + ": " + charset + " is " + CharsetRefusal());
    }
    return charset;
  }

  // Port 0 is refused unless the caller asks otherwise: a scale must have a real port to connect
  // to, while the two listening addresses pass PortZero::Free.
  HostPort Address(const toml::node& node, const std::string& what, PortZero zero = PortZero::Refused) const {
    const std::string text = Text(node, what);
    if (const std::optional<HostPort> address = ParseHostPort(text, zero)) return *address;
    Fail(node.source(), what + ": expected \"HOST:PORT\" with a port from " + (zero == PortZero::Free ? "0 (a free one)" : "1") +
                            " to 65535, found \"" + text + "\"");
  }

  void ReadStore(const toml::table& table, StoreSection& store) const {
    bool hasId = false;
    ReadKeys(table, "[store]", {{"id", [&](const toml::node& v) { store.id = Text(v, "[store] id"); hasId = true; }},
                                {"edition", [&](const toml::node& v) { store.edition = Edition(v, "[store] edition"); }},
                                {"charset", [&](const toml::node& v) { store.charset = Charset(v, "[store] charset"); }},
                                {"work", [&](const toml::node& v) { store.work = Path(Text(v, "[store] work")); }},
                                {"database", [&](const toml::node& v) { store.database = Path(Text(v, "[store] database")); }}});
    if (!hasId) Fail(table.source(), "[store] has no id (expected id = \"STORE\")");
  }

  void ReadIntake(const toml::table& table, IntakeSection& intake) const {
    ReadKeys(table, "[intake]", {{"address", [&](const toml::node& v) {
                                    // Only checks the address; the result is dropped and the text
                                    // is stored as it was written, with brackets if it has them.
                                    Address(v, "[intake] address", PortZero::Free);
                                    intake.address = Text(v, "[intake] address");
                                  }},
                                 {"sync", [&](const toml::node& v) {
                                    intake.sync = Text(v, "[intake] sync");
                                    if (intake.sync != "full" && intake.sync != "normal")
                                      Fail(v.source(), "[intake] sync: expected \"full\" or \"normal\", found \"" + intake.sync + "\"");
                                  }}});
  }

  void ReadSync(const toml::table& table, SyncSection& sync) const {
    constexpr int64_t kDay = 86400;
    ReadKeys(table, "[sync]", {{"max_parallel", [&](const toml::node& v) { sync.maxParallel = Integer(v, "[sync] max_parallel", 1, 256); }},
                               {"retry_base_seconds", [&](const toml::node& v) { sync.retryBaseSeconds = Integer(v, "[sync] retry_base_seconds", 1, kDay); }},
                               {"retry_cap_seconds", [&](const toml::node& v) { sync.retryCapSeconds = Integer(v, "[sync] retry_cap_seconds", 1, kDay); }}});
    // Compared once all keys are read, because either value may be the default while the other
    // comes from the file. Equal values pass; a base of 600 with a cap of 300 is refused.
    if (sync.retryCapSeconds < sync.retryBaseSeconds)
      Fail(table.source(), "[sync]: retry_cap_seconds (" + std::to_string(sync.retryCapSeconds) + ") is below retry_base_seconds (" +
                               std::to_string(sync.retryBaseSeconds) + ")");
  }

  void ReadSchedules(const toml::table& table, SchedulesSection& schedules) const {
    constexpr int64_t kDay = 86400;
    ReadKeys(table, "[schedules]",
             {{"clock_check_seconds", [&](const toml::node& v) { schedules.clockCheckSeconds = Integer(v, "[schedules] clock_check_seconds", 1, kDay); }},
              {"clock_drift_seconds", [&](const toml::node& v) { schedules.clockDriftSeconds = Integer(v, "[schedules] clock_drift_seconds", 0, kDay); }},
              {"backup_at", [&](const toml::node& v) {
                 schedules.backupAt = Text(v, "[schedules] backup_at");
                 if (!IsTimeOfDay(schedules.backupAt))
                   Fail(v.source(), "[schedules] backup_at: expected a time of day \"HH:MM\", found \"" + schedules.backupAt + "\"");
               }},
              {"backup_generations", [&](const toml::node& v) { schedules.backupGenerations = Integer(v, "[schedules] backup_generations", 1, 1000); }},
              {"compare_every_seconds", [&](const toml::node& v) {
                 schedules.compareEverySeconds = Integer(v, "[schedules] compare_every_seconds", 0, 7 * kDay);
               }}});
  }

  void ReadHttp(const toml::table& table, HttpSection& http) const {
    // The table's presence is what turns HTTP on, even if it has no keys; Json shows the section
    // only then.
    http.enabled = true;
    const toml::node* listen = nullptr;
    ReadKeys(table, "[http]", {{"listen", [&](const toml::node& v) {
                                  Address(v, "[http] listen", PortZero::Free);
                                  http.listen = Text(v, "[http] listen");
                                  listen = &v;
                                }},
                               {"token_file", [&](const toml::node& v) { http.tokenFile = Path(Text(v, "[http] token_file")); }},
                               {"max_body_bytes", [&](const toml::node& v) {
                                  // The upper bound is 4294967296 bytes; the int64_t is needed
                                  // because a plain int cannot hold a shift by 32.
                                  http.maxBodyBytes = Integer(v, "[http] max_body_bytes", 1024, int64_t{1} << 32);
                                }}});
    // Without a token anyone who reaches the port reads the store's sales: only this machine may.
    const std::string host = ParseHostPort(http.listen, PortZero::Free)->host;
    if (!IsLoopbackHost(host) && http.tokenFile.empty())
      Fail(listen != nullptr ? listen->source() : table.source(),
           "[http] listen: " + http.listen + " is reachable from other machines, which needs token_file (or listen on 127.0.0.1)");
  }

  ChainSection ReadChain(const toml::table& table) const {
    ChainSection chain;
    bool hasDb = false;
    ReadKeys(table, "[chain]",
             {{"db", [&](const toml::node& v) {
                 chain.db = Text(v, "[chain] db");
                 hasDb = true;
                 // Comes before the password check, because ShownUrl reads any text without one of
                 // these two prefixes as a list of key=value settings.
                 if (!chain.db.starts_with("postgresql://") && !chain.db.starts_with("postgres://"))
                   Fail(v.source(), "[chain] db: expected a URL postgresql://HOST/DATABASE, found \"" + ShownUrl(chain.db) + "\"");
                 // ShownUrl cuts a password out, so a URL that holds one comes back changed and is
                 // refused. The message leaves the URL out.
                 if (ShownUrl(chain.db) != chain.db)
                   Fail(v.source(), "[chain] db: the URL holds a password; put it in a passfile (?passfile=PATH or PGPASSFILE)");
               }},
              {"groups", [&](const toml::node& v) {
                 const toml::array* list = v.as_array();
                 if (list == nullptr)
                   Fail(v.source(), "[chain] groups: expected an array of group names, found " + std::string(TypeName(v)));
                 for (const toml::node& entry : *list) {
                   const std::string group = Text(entry, "[chain] groups");
                   if (std::find(chain.groups.begin(), chain.groups.end(), group) != chain.groups.end())
                     Fail(entry.source(), "[chain] groups: " + group + " is listed twice");
                   chain.groups.push_back(group);
                 }
               }},
              {"batch", [&](const toml::node& v) { chain.batch = Integer(v, "[chain] batch", 1, 10000); }},
              {"poll_seconds", [&](const toml::node& v) { chain.pollSeconds = Integer(v, "[chain] poll_seconds", 1, 3600); }}});
    if (!hasDb) Fail(table.source(), "[chain] has no db (expected db = \"postgresql://HOST/DATABASE\")");
    return chain;
  }

  // Checks each name against all tables first and then against those of the edition, so a
  // misspelling and a table the edition lacks get different messages. The result keeps the order
  // of the file, and an empty array gives an empty list.
  std::vector<std::string> Tables(const toml::node& node, const std::string& what, const std::string& edition) const {
    const toml::array* list = node.as_array();
    if (list == nullptr) Fail(node.source(), what + ": expected an array of table names, found " + TypeName(node));
    const std::vector<std::string> ofEdition = TablesOfEdition(edition);
    std::vector<std::string> tables;
    for (const toml::node& entry : *list) {
      const std::string given = Text(entry, what);
      const std::optional<std::string> name = MatchName(given, TableNames());
      if (!name) Fail(entry.source(), what + ": " + UnknownName(given, TableNames(), "table"));
      if (std::find(ofEdition.begin(), ofEdition.end(), *name) == ofEdition.end())
        Fail(entry.source(), what + ": the " + edition + " edition has no " + *name + " table (it has: " + JoinedNames(ofEdition) + ")");
      // Compares the matched names, so two spellings that MatchName takes for one table count as a
      // repeat.
      if (std::find(tables.begin(), tables.end(), *name) != tables.end()) Fail(entry.source(), what + ": " + *name + " is listed twice");
      tables.push_back(*name);
    }
    return tables;
  }

  static std::string JoinedNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
  }

  void ScaleField(const ObjectField& field, const toml::node& node, const std::string& what, nlohmann::json& object) const {
    if (field.type == "text") {
      object[field.key] = Text(node, what);
    } else {
      // Any type other than "text" is read as an integer within 32 bits.
      object[field.key] = Integer(node, what, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    }
  }

  // Notes the name, address and tables first and handles them after ReadKeys in a fixed order,
  // because the name goes into later messages and the tables depend on the edition. The result has
  // its edition, charset, tables and object filled from the store where the scale's table is
  // silent.
  ScaleEntry ReadScale(const toml::table& table, const StoreConfig& config) {
    // Counts from 1 over the scales already read, so with two in the list the messages speak of
    // "[[scale]] 3".
    const std::string what = "[[scale]] " + std::to_string(config.scales.size() + 1);
    ScaleEntry scale;
    const toml::node* address = nullptr;
    const toml::node* tables = nullptr;
    const toml::node* name = nullptr;
    std::vector<KeyReader> keys = {{"name", [&](const toml::node& v) { name = &v; }},
                                   {"address", [&](const toml::node& v) { address = &v; }},
                                   {"edition", [&](const toml::node& v) { scale.edition = Edition(v, what + " edition"); }},
                                   {"charset", [&](const toml::node& v) { scale.charset = Charset(v, what + " charset"); }},
                                   {"tables", [&](const toml::node& v) { tables = &v; }}};
    for (const ObjectField& field : ScaleObjectFields())
      keys.push_back({field.key, [&, field](const toml::node& v) { ScaleField(field, v, what + " " + field.key, scale.object); }});
    ReadKeys(table, what, keys);

    if (name == nullptr) Fail(table.source(), what + " has no name (expected name = \"NAME\", unique in the store)");
    scale.name = Text(*name, what + " name");
    for (const ScaleEntry& other : config.scales)
      if (other.name == scale.name) Fail(name->source(), what + " name: \"" + scale.name + "\" is the name of another scale already");
    if (address == nullptr) Fail(table.source(), what + " (" + scale.name + ") has no address (expected address = \"HOST:PORT\")");
    const HostPort hostPort = Address(*address, what + " address");
    scale.host = hostPort.host;
    scale.port = hostPort.port;
    if (scale.edition.empty()) scale.edition = config.store.edition;
    if (scale.charset.empty()) scale.charset = config.store.charset;
    // Needs the edition settled above. Without the key the scale gets all the tables of its
    // edition, whereas tables = [] leaves it with none.
    scale.tables = tables != nullptr ? Tables(*tables, what + " tables", scale.edition) : TablesOfEdition(scale.edition);

    // Set only if the scale's table has no LocalStoreID of its own. The two address fields below
    // are written without a test, since ScaleObjectFields keeps them from being keys.
    if (!scale.object.contains("LocalStoreID")) scale.object["LocalStoreID"] = config.store.id;
    scale.object["IPAddress"] = scale.host;
    scale.object["Port"] = scale.port;
    CVXWeighnetScale object;
    std::string error;
    // A trial conversion whose object is thrown away: a value the host's scale object does not
    // take is reported at the scale's table now, not when the scale is first used.
    if (!vxjson::FromJson(scale.object, object, &error)) Fail(table.source(), what + ": the scale object: " + error);
    return scale;
  }

  std::string m_path;
  // The absolute folder of the configuration file, from which Path takes relative paths.
  std::filesystem::path m_folder;
};

}  // namespace

namespace {
bool IsUri(std::string_view url) { return url.starts_with("postgresql://") || url.starts_with("postgres://"); }
}  // namespace

std::string ShownUrl(std::string_view url) {
  std::string shown(url);
  // In the key=value form the value may be quoted and contain spaces: "host=db password='a b'
  // user=n" becomes "host=db user=n".
  if (!IsUri(shown)) return std::regex_replace(shown, std::regex(R"(password\s*=\s*('([^'\\]|\\.)*'|\S+)\s*)"), "");
  const size_t authority = shown.find("://") + 3;
  const size_t authorityEnd = std::min(shown.find_first_of("/?", authority), shown.size());
  // Takes the last '@' before the path or query, so a password with an '@' in it goes as a whole.
  const size_t at = shown.rfind('@', authorityEnd);
  if (at != std::string::npos && at >= authority) {
    const size_t colon = shown.find(':', authority);
    // Without a password the first colon is the port's, after the '@', or there is none; in both
    // cases the test fails and nothing is erased.
    if (colon < at) shown.erase(colon, at - colon);
  }
  // Searched for after the erase above, which shifts the positions in the text.
  const size_t query = shown.find('?');
  if (query == std::string::npos) return shown;
  std::string kept;
  size_t start = query + 1;
  // With `end` at the end of the text, `start` becomes size + 1 and the loop ends; "<=" lets an
  // empty last parameter through, which is then dropped.
  while (start <= shown.size()) {
    const size_t end = std::min(shown.find('&', start), shown.size());
    const std::string parameter = shown.substr(start, end - start);
    if (!parameter.starts_with("password=") && !parameter.empty()) kept += (kept.empty() ? "" : "&") + parameter;
    start = end + 1;
  }
  return shown.substr(0, query) + (kept.empty() ? "" : "?" + kept);
}

// Asks the plug-in itself: loads it, creates the edition's executor and keeps the commands' table
// names that TableNames knows, in the order of the command list. The plug-in is opened anew on
// each call. `executor` is declared after `plugin` so that it is destroyed first.
std::vector<std::string> TablesOfEdition(const std::string& edition) {
  const Plugin plugin(Plugin::DefaultPath());
  const ExecutorHandle executor(plugin, plugin.LoadTD(EditionArgument(edition)));
  const std::vector<std::string> known = TableNames();
  std::vector<std::string> tables;
  for (CVXCommandExecutor* command : GenerateCommandList(*executor.get())) {
    const std::string name = command->TableName();
    if (std::find(known.begin(), known.end(), name) != known.end()) tables.push_back(name);
  }
  return tables;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  int octets = 0;
  for (size_t start = 0; start <= host.size(); ++octets) {
    const size_t dot = std::min(host.find('.', start), host.size());
    const std::string octet = host.substr(start, dot - start);
    // The order matters: std::stoi runs only on one to three digits, so it can neither throw nor
    // overflow. An empty part, as in "127..0.1" or after a trailing dot, is refused.
    if (octet.empty() || octet.size() > 3 || octet.find_first_not_of("0123456789") != std::string::npos || std::stoi(octet) > 255)
      return false;
    if (octets == 0 && octet != "127") return false;
    start = dot + 1;
  }
  // Rejects too few or too many parts: "127.0.1" counts three and "127.0.0.1.5" five.
  return octets == 4;
}

StoreConfig ParseStoreConfig(const std::string& text, const std::string& path) { return ConfigReader(path).Read(text); }

// The scale's DeviceID as a number from 0 to 65535. Gives nothing when the field is absent, is not
// a text, does not convert or lies outside that range, so a caller must expect a scale without a
// number.
std::optional<int32_t> SalesNumber(const ScaleEntry& scale) {
  const auto device = scale.object.find("DeviceID");
  int32_t number = 0;
  if (device == scale.object.end() || !device->is_string()) return std::nullopt;
  if (!COsConverter::StringToInt32(device->get_ref<const std::string&>().c_str(), &number) || number < 0 || number > 0xFFFF)
    return std::nullopt;
  return number;
}

// Returns a reference into `config`, which must outlive it. The first match is the only one in a
// configuration that was read here, as ReadScale refuses a second scale of the same name.
const ScaleEntry& FindScale(const StoreConfig& config, const std::string& name) {
  for (const ScaleEntry& scale : config.scales)
    if (scale.name == name) return scale;
  throw InputError("--scale " + name + ": no such scale in " + config.path);
}

StoreConfig ReadStoreConfig(const std::string& path) {
  if (path.empty()) throw InputError("--config: no configuration file given");
  return ParseStoreConfig(ReadInput(path), path);
}

// Shows the settings in effect, with defaults filled in and paths resolved, in the fixed order of
// an ordered_json. The http and chain sections appear only if the file has them.
nlohmann::ordered_json StoreConfig::Json() const {
  nlohmann::ordered_json scaleLines = nlohmann::ordered_json::array();
  for (const ScaleEntry& scale : scales)
    scaleLines.push_back({{"name", scale.name},
                          {"address", scale.host + ":" + std::to_string(scale.port)},
                          {"edition", scale.edition},
                          {"charset", scale.charset},
                          {"object", scale.object},
                          {"tables", scale.tables}});
  nlohmann::ordered_json read{{"config", path},
          {"store", store.id},
          {"edition", store.edition},
          {"charset", store.charset},
          {"work", store.work},
          {"database", store.database},
          {"intake", {{"address", intake.address}, {"sync", intake.sync}}},
          {"sync", {{"max_parallel", sync.maxParallel}, {"retry_base_seconds", sync.retryBaseSeconds}, {"retry_cap_seconds", sync.retryCapSeconds}}},
          {"schedules",
           {{"clock_check_seconds", schedules.clockCheckSeconds},
            {"clock_drift_seconds", schedules.clockDriftSeconds},
            {"backup_at", schedules.backupAt},
            {"backup_generations", schedules.backupGenerations},
            {"compare_every_seconds", schedules.compareEverySeconds}}},
          {"scales", scaleLines}};
  if (http.enabled) read["http"] = {{"listen", http.listen}, {"token_file", http.tokenFile}, {"max_body_bytes", http.maxBodyBytes}};
  if (chain)
    read["chain"] = {
        {"db", ShownUrl(chain->db)}, {"groups", chain->groups}, {"batch", chain->batch}, {"poll_seconds", chain->pollSeconds}};
  return read;
}

}  // namespace n27
