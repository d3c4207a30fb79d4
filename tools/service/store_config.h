// The store's configuration: one TOML file naming the store, its intake, its sync and
// schedule settings and its scales, each with its address, edition, charset, the fields of
// its scale object and the tables it takes. It holds no secret.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace n27 {

struct StoreSection {
  std::string id;
  std::string edition = "standard";  // as the driver names editions
  std::string charset = "CP1252";    // an iconv name
  std::string work;      // absolute: relative paths are taken from the file's folder
  std::string database;  // absolute, as work
};

struct IntakeSection {
  std::string address = "0.0.0.0:7070";  // where the scales push their sales (UDP)
  std::string sync = "full";              // "full" or "normal": when a commit returns
};

struct SyncSection {
  int64_t maxParallel = 4;        // connections to scales at once
  int64_t retryBaseSeconds = 5;   // first wait after a failed scale
  int64_t retryCapSeconds = 300;  // the longest wait
};

struct SchedulesSection {
  int64_t clockCheckSeconds = 3600;
  int64_t clockDriftSeconds = 30;  // a scale's clock further off is set
  std::string backupAt = "02:30";  // "HH:MM", local time
  int64_t backupGenerations = 7;
  int64_t compareEverySeconds = 0;  // 0: scales are not compared with the store
};

// The store's HTTP side: status, tickets, reports and metrics, read-only but for the routes
// that need the bearer token. Off unless the file has an [http] section.
struct HttpSection {
  bool enabled = false;
  std::string listen = "127.0.0.1:8027";
  std::string tokenFile;  // absolute, as work; empty: none, and the token's routes are refused
  int64_t maxBodyBytes = 8 * 1024 * 1024;
};

// The store's link to head office; none configured: a store of its own.
struct ChainSection {
  std::string db;                   // head office's PostgreSQL URL, without a password
  std::vector<std::string> groups;  // the groups of stores whose master data this store takes too
  int64_t batch = 500;              // tickets forwarded in one head office transaction
  int64_t pollSeconds = 2;          // the longest a ticket waits to be forwarded; master data is asked for as often
};

struct ScaleEntry {
  std::string name;  // unique in the store
  std::string host;
  int port = 0;
  std::string edition;  // the store's unless given
  std::string charset;  // the store's unless given
  // The scale object in its JSON form, as the plug-in is given it: the fields the store
  // sets (DeviceID, LocalStoreID, CWANID, DecimalDigits, ScaleTypeNumber) with IPAddress
  // and Port from the address. LocalStoreID is the store's id unless given.
  nlohmann::json object;
  std::vector<std::string> tables;  // every table of its edition unless given
};

struct StoreConfig {
  std::string path;  // the file it was read from
  StoreSection store;
  IntakeSection intake;
  SyncSection sync;
  SchedulesSection schedules;
  HttpSection http;
  std::optional<ChainSection> chain;
  std::vector<ScaleEntry> scales;

  // What was read, as `n27 config check` prints it.
  nlohmann::ordered_json Json() const;
};

// Reads and checks the file. Throws InputError naming the file, the line and column, and
// what was expected there.
StoreConfig ReadStoreConfig(const std::string& path);
// The same from a text, named `path` in messages and relative paths taken from its folder.
StoreConfig ParseStoreConfig(const std::string& text, const std::string& path);

// The scale number its sales carry: its scale object's DeviceID, when that is a number from 0
// to 65535 (the host's scale object has no number field of its own).
std::optional<int32_t> SalesNumber(const ScaleEntry& scale);

// The scale of that name; throws InputError naming the option and the file when there is none.
const ScaleEntry& FindScale(const StoreConfig& config, const std::string& name);

// Whether a listening host is this machine alone: 127.0.0.0/8, ::1 or "localhost".
bool IsLoopbackHost(const std::string& host);
// A PostgreSQL URL as it may be shown: any password in it left out.
std::string ShownUrl(std::string_view url);

// The tables an edition's command list has, as the driver names them.
std::vector<std::string> TablesOfEdition(const std::string& edition);

}  // namespace n27
