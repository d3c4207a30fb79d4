// Throughput of the store, staff and customer tables: a user download through the list
// callback, VIP customers with all ten levels, and heading texts read back, per charset.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host_calls.h"
#include "frame/command.h"
#include "records/store/heading_foot.h"
#include "records/store/user.h"
#include "records/store/vip_info.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/store.h"
#include "vxhost/settings.h"

namespace {

using bench::Download;
using bench::FreeAnswer;
using bench::Send;

// Users with names that need conversion, 66 (Brisken 52) records a package.
template <class Command>
void UserDownload(benchmark::State& state) {
  Command command;
  std::vector<CVXObjectUser> users(static_cast<size_t>(state.range(0)));
  std::vector<void*> objects;
  for (size_t i = 0; i < users.size(); ++i) {
    users[i].UserID(static_cast<int32_t>(i));
    users[i].UserName(("Jörg Bäcker " + std::to_string(i)).c_str());
    users[i].Password("2580");
    objects.push_back(&users[i]);
  }
  for (auto _ : state) Download(command, objects);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UserDownload<CVXN27_User_STD>)->Arg(1000);
BENCHMARK(UserDownload<CVXN27_User_Brisken>)->Arg(1000);

// VIP customers with all ten levels, 12 records a package.
void VIPDownload(benchmark::State& state) {
  CVXN27_VIPInfo_STD command;
  std::vector<CVXObjectVIPInfo> customers(static_cast<size_t>(state.range(0)));
  std::vector<void*> objects;
  for (size_t i = 0; i < customers.size(); ++i) {
    customers[i].MagicID(static_cast<int32_t>(100000 + i));
    customers[i].Password("123");
    for (int k = 0; k < 10; ++k) {
      auto* level = new CVXObjectVIPLevel();
      level->CardLevel(k + 1);
      level->Sum(100.0 * (k + 1));
      customers[i].VIPLevels()->push_back(level);
    }
    objects.push_back(&customers[i]);
  }
  for (auto _ : state) Download(command, objects);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(VIPDownload)->Arg(1000);

// A full 138-byte heading text read back from the scale, in a single-byte and a
// double-byte charset.
void HeadingReadBack(benchmark::State& state, const char* charset, const char* character) {
  const std::string saved = CGeneralSettings::GetInstance()->SysCharset();
  CGeneralSettings::GetInstance()->SysCharset(charset);
  CVXN27_HeadingFoot_STD command;
  CGeneralSettings::GetInstance()->SysCharset(saved.c_str());
  CVXObjectCommand task;
  task.Control(EControl_Write);
  command.Command(&task);
  CVXObjectHeadingFoot text;
  std::string utf8;
  while (utf8.size() < 3 * 138) utf8 += character;
  text.Text(utf8.c_str());
  int control = EControl_Write;
  void* params[] = {&text, &control};
  _SCBCommonOutData* written = Send(command, vxhost::kConvertObject, params, 2);
  auto* pair = static_cast<_SCBDataPair*>(written->pOutParam);
  auto* record = static_cast<unsigned char*>(pair->pData);
  int length = *pair->pLength;
  for (auto _ : state) {
    void* read[] = {record, &length};
    _SCBCommonOutData* out = Send(command, vxhost::kConvertRecord, read, 2);
    auto* object = static_cast<CVXObjectHeadingFoot*>(out->pOutParam);
    CVXObjectHeadingFoot::FreeInstance(&object);
    delete out;
  }
  delete[] record;
  FreeAnswer(written, false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(HeadingReadBack, CP1252, "CP1252", "\xc3\xa4");
BENCHMARK_CAPTURE(HeadingReadBack, GBK, "GBK", "\xe4\xb8\xad");

}  // namespace

BENCHMARK_MAIN();
