// The import of master data into the store's database: JSON arrays of host objects, as
// `n27 encode` reads them, each object keyed through the plug-in by the key its scales
// delete it by and converted as the scales of the store will hold it, all tables in one
// transaction.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "service/master_store.h"
#include "service/store_config.h"

namespace n27 {

struct ImportRequest {
  std::string table;  // empty: each file's table from its name
  std::string input;  // a file, or a folder of one file a table
  bool replace = false;
  bool strict = false;  // nothing is written when a scale would cut an object
};

struct TableImportReport {
  ImportCounts counts;
  std::string file;
  size_t objects = 0;
  size_t cut = 0;  // objects a scale taking the table holds otherwise than given
};

struct ImportReport {
  std::vector<TableImportReport> tables;
  bool written = false;
  int64_t revision = 0;  // the store's last revision after it
};

// The files of an import and their tables: a file's table is the one named, else the one
// whose sample file name or "<Table>.json" it has. Throws InputError for a file of no table.
struct TableFile {
  std::string table;
  std::string file;
};
std::vector<TableFile> ImportFiles(const ImportRequest& request);

// Every file read, keyed and checked, nothing written yet: the tables to import, and the report
// without counts. Throws InputError as ImportMasterData does.
struct PreparedImport {
  std::vector<TableImport> tables;
  ImportReport report;
  bool cut = false;  // a scale would cut an object
};
PreparedImport PrepareImport(const StoreConfig& config, const ImportRequest& request);

// Reads, keys and checks every file before anything is written, then writes them in one
// transaction unless the request is strict and a scale would cut an object. Throws
// InputError naming the file and the object (its index) that is not one or that the
// plug-in refuses, with nothing written.
ImportReport ImportMasterData(const StoreConfig& config, const ImportRequest& request);

// The key as the store holds it: hex in lower case.
std::string NormalKey(const std::string& key);

// The scales of the configuration with their tables.
std::vector<ScaleTables> ScalesOf(const StoreConfig& config);

}  // namespace n27
