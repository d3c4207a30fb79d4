// The subcommands of n27 and the parts of `n27 demo`, each defined in its own file and
// listed, in order, in main.cpp.
#pragma once

#include <span>

#include <CLI/CLI.hpp>

#include "n27/cli.h"
#include "service/master_import.h"

namespace n27 {

// Each adds its subcommand, with its options and its callback, to the app.
void AddBackupSubcommand(CLI::App& app);         // backup_command.cpp
void AddCheckSubcommand(CLI::App& app);          // check_command.cpp
void AddClockSubcommand(CLI::App& app);          // clock_command.cpp
void AddCommSubcommand(CLI::App& app);           // comm_command.cpp
void AddCommandsSubcommand(CLI::App& app);       // commands.cpp
void AddCompareSubcommand(CLI::App& app);        // compare_command.cpp
void AddConfigSubcommand(CLI::App& app);         // config_command.cpp
void AddDecodeSubcommand(CLI::App& app);         // decode_command.cpp
void AddDecodeRecordsSubcommand(CLI::App& app);  // decode_records.cpp
void AddDefaultSubcommand(CLI::App& app);        // default_record.cpp
void AddEncodeSubcommand(CLI::App& app);         // encode.cpp
void AddExplainSubcommand(CLI::App& app);        // explain_command.cpp
void AddFieldsSubcommand(CLI::App& app);         // fields_command.cpp
void AddHqSubcommand(CLI::App& app);             // hq_command.cpp
void AddImportSubcommand(CLI::App& app);         // import_command.cpp
void AddRemoveSubcommand(CLI::App& app);         // import_command.cpp
void AddReportSubcommand(CLI::App& app);         // report_command.cpp
void AddListenSubcommand(CLI::App& app);         // listen_command.cpp
void AddPasswordsSubcommand(CLI::App& app);      // passwords_command.cpp
void AddRestoreSubcommand(CLI::App& app);        // restore_command.cpp
void AddScaleSimSubcommand(CLI::App& app);       // scale_sim_command.cpp
void AddServeSubcommand(CLI::App& app);          // serve_command.cpp (serve, resync and clear)
void AddStatusSubcommand(CLI::App& app);         // status_command.cpp
void AddTicketsSubcommand(CLI::App& app);        // tickets_command.cpp
void AddTransferSubcommand(CLI::App& app);       // transfer_command.cpp

// The line of each table an import read (and wrote); true when a scale would cut an object
// (import_command.cpp).
bool PrintImportLines(const ImportReport& report);

// Runs the parts of the demo as one store session on an in-process scale (demo_session.cpp).
void RunDemoSession(std::span<const DemoStep> steps, const DemoContext& context);

// The parts of the demo.
void DemoCommandList(const DemoContext& context);       // demo_commands.cpp
void DemoMasterData(const DemoContext& context);        // demo_master_data.cpp
void DemoClockAndPasswords(const DemoContext& context); // demo_exchange.cpp
void DemoBackupAndRestore(const DemoContext& context);  // demo_exchange.cpp
void DemoRealTime(const DemoContext& context);          // realtime_demo.cpp
void DemoStoreService(const DemoContext& context);      // demo_store.cpp

}  // namespace n27
