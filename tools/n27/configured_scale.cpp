/*
 * Lets a subcommand name its scale either by address or, with --config, by its name in the store's
 * configuration. ConfiguredScale adds the option and resolves the parsed values into a
 * ScaleTarget, which holds a copy of the scale's entry if a file was given and passes the command
 * line's values through if not. TargetTask then uses the target to build the table command and the
 * task in the order that the settings require.
 */
#include "n27/configured_scale.h"

#include "driver/errors.h"
#include "service/scale_sync.h"
#include "vxhost/object_json.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

// As --scale takes an address: an IPv6 host in brackets.
std::string AddressOf(const ScaleEntry& scale) {
  // Host scale1 with port 5000 gives scale1:5000, while the IPv6 host ::1 gives [::1]:5000; the
  // colon in the host decides.
  const std::string host = scale.host.find(':') == std::string::npos ? scale.host : "[" + scale.host + "]";
  return host + ":" + std::to_string(scale.port);
}

// The host's settings are the scale's before its table command is made, which copies them.
const char* WithHostSettings(const ScaleTarget& target, const char* tableName) {
  target.ApplyHostSettings();
  return tableName;
}

}  // namespace

std::string ScaleTarget::Edition(const std::string& given) const { return configured ? configured->edition : given; }

std::string ScaleTarget::DeviceId(const std::string& given) const {
  if (!configured) return given;
  const auto device = configured->object.find("DeviceID");
  // A configured scale whose DeviceID is missing or not a string yields an empty ID; the given one
  // is not used in its place.
  return device != configured->object.end() && device->is_string() ? device->get<std::string>() : "";
}

std::string ScaleTarget::DeviceIdOrigin() const {
  return configured ? "--scale " + configured->name + ": its DeviceID in " + config : "--device";
}

// Writes to process-wide singletons, so the values stay in force after this target is gone.
// Decimal digits that the file does not set keep their present value.
void ScaleTarget::ApplyHostSettings() const {
  if (!configured) return;
  const TableOptions table = OptionsFor(*configured, "", TransferOp::Write);
  CGeneralSettings::GetInstance()->SysCharset(table.charset.c_str());
  if (table.decimalDigits) CUserSettings::GetInstance()->DecimalDigits(*table.decimalDigits);
}

void ScaleTarget::ApplyTo(HostTask& task) const {
  if (!configured) return;
  std::string error;
  // The file was read with this very object, so it converts.
  if (!vxjson::FromJson(configured->object, task.Scale(), &error)) throw InputError("--scale " + configured->name + ": " + error);
}

// Replaces these four values even where the command line had set them; the table name and the
// other options stay as they are.
void ScaleTarget::ApplyTo(TableOptions& table) const {
  if (!configured) return;
  const TableOptions fromFile = OptionsFor(*configured, table.table, TransferOp::Write);
  table.edition = fromFile.edition;
  table.charset = fromFile.charset;
  table.scale = fromFile.scale;
  table.decimalDigits = fromFile.decimalDigits;
}

// WithHostSettings runs while m_command's arguments are evaluated, ahead of its construction.
// m_task is built from *m_command, so the command has to come first.
TargetTask::TargetTask(const ScaleTarget& target, const char* tableName, const std::string& taskName, const std::string& deviceId)
    : m_command(WithHostSettings(target, tableName), target.Edition()),
      m_task(target.options, *m_command, taskName, target.DeviceId(deviceId)) {
  target.ApplyTo(*m_task);
}

void ConfiguredScale::AddTo(CLI::App& command, std::vector<CLI::Option*> fromFile) {
  command.add_option("--config", m_config,
                     "the store's configuration file: --scale is then a scale's name in it, and its address, edition, charset and "
                     "scale object come from the file");
  command.get_option("--scale")->description("the scale's ADDR:PORT, or with --config its name in the store's configuration");
  // Only pointers are kept; the options belong to the command and are read again in Resolve, once
  // parsing has filled them.
  m_fromFile = std::move(fromFile);
}

ScaleTarget ConfiguredScale::Resolve(const ScaleOptions& options) const {
  ScaleTarget target{options, std::nullopt, m_config};
  if (m_config.empty()) return target;
  // count() is above zero only for options that were really given, so defaults do not conflict.
  // The check comes before the file is read.
  for (const CLI::Option* option : m_fromFile)
    if (option->count() > 0)
      throw InputError(option->get_name() + ": not with --config " + m_config +
                       ", which gives the scale's own (leave out one of them)");
  const StoreConfig config = ReadStoreConfig(m_config);
  // Copies the entry, because config ends with this function. Until the next line options.scale
  // holds the name to look up; after it, the address to connect to.
  target.configured = FindScale(config, options.scale);
  target.options.scale = AddressOf(*target.configured);
  return target;
}

}  // namespace n27
