// Real-time intake: ticket, item line and payment packets through the exported executor of
// the standard and of the Norvale edition ("RTProcessData", then "RTGetSendData", the ticket
// and reply freed as the host frees them), each against a baseline that builds and frees
// the equal tickets directly through the host data objects. The ratio of their costs is
// what the plug-in adds to the host's own object work; the goal is at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "n27/plugin.h"
#include "vxhost/callbacks.h"
#include "vxhost/executor.h"
#include "vxhost/host_calls.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/ticket.h"

namespace {

constexpr uint16_t kNewProtocol = 927;
constexpr uint16_t kOldProtocol = 356;

// --- the packets ---------------------------------------------------------------------------

class Record {
 public:
  Record(size_t size, uint8_t recordType) : m_bytes(size) {
    Put(0, 2, 3).Put(2, 2, 45).Date(68).Put(74, 2, 7).Put(76, 2, 12).Put(83, 1, recordType);
  }
  Record& Put(size_t offset, size_t width, int64_t value) {
    for (size_t i = 0; i < width; ++i) m_bytes[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return *this;
  }
  Record& Text(size_t offset, const char* text) {
    for (size_t i = 0; text[i] != 0; ++i) m_bytes[offset + i] = static_cast<uint8_t>(text[i]);
    return *this;
  }
  // 2026-12-22 10:15:07, day first.
  Record& Date(size_t offset) {
    const uint8_t date[] = {22, 12, 26, 10, 15, 7};
    std::copy(std::begin(date), std::end(date), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }
  // The packet around the record: a 15-byte header, the filler byte when asked for, the
  // record and two trailer bytes.
  std::vector<uint8_t> Packet(uint16_t version = kNewProtocol, bool filler = false) const {
    const uint8_t header[] = {2, 0, 0, 0, 0, 0, 0, 1, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
                              12, 0, 0, 0, 0};
    const size_t headerLength = sizeof header + (filler ? 1 : 0);
    std::vector<uint8_t> packet(headerLength + m_bytes.size() + 2);
    std::copy(std::begin(header), std::end(header), packet.begin());
    std::copy(m_bytes.begin(), m_bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(headerLength));
    return packet;
  }
  // A Norvale scale's packet: version 356 and the filler byte.
  std::vector<uint8_t> NorvalePacket() const { return Packet(kOldProtocol, true); }

 private:
  std::vector<uint8_t> m_bytes;
};

std::vector<std::vector<uint8_t>> SalesPackets() {
  return {
      Record(184, 0).Put(4, 4, 2001).Text(8, "4011").Text(21, "Apples Elstar").Put(50, 4, 349).Put(54, 4, 299)
          .Put(58, 4, 1250).Put(62, 4, 374).Packet(),
      Record(184, 6).Text(4, "4000123412341234").Put(24, 4, 2000).Put(32, 1, 1).Put(34, 2, 1)
          .Text(36, "6011000990139424").Put(56, 4, 1000).Put(60, 4, 266).Put(64, 1, 2).Put(66, 2, 3)
          .Text(84, "TRX-20261222-0001").Text(116, "TRX-20261222-0002").Packet(),
      Record(184, 1).Put(4, 4, 2734).Text(16, "M-100234").Put(62, 4, 150).Put(66, 2, -1).Packet(),
  };
}

// The Norvale edition's records of the same sale: the line with a tare, the payments in
// two slots of a payment record, the ticket with its two paid methods.
std::vector<std::vector<uint8_t>> NorvaleSalesPackets() {
  return {
      Record(140, 0).Put(4, 4, 2001).Text(8, "4011").Text(21, "Apples Elstar").Put(50, 4, 349).Put(54, 4, 299)
          .Put(58, 4, 1250).Put(62, 4, 374).Put(89, 1, 2).Put(90, 4, 25).NorvalePacket(),
      Record(140, 6).Text(4, "4000123412341234").Put(20, 4, 2000).Put(25, 1, 'A').Put(34, 4, 50)
          .Text(40, "6011000990139424").Put(56, 4, 1000).Put(61, 1, 'B').Put(62, 4, 266).Put(66, 4, 20)
          .Put(70, 4, 0).Put(74, 1, 1).Text(120, "PAY").Date(128).Put(134, 2, 7).NorvalePacket(),
      Record(140, 1).Put(4, 4, 2734).Put(18, 4, 2000).Put(26, 4, 734).Put(54, 4, 2000).Put(62, 4, 150)
          .Put(66, 2, -1).Put(80, 2, 0b101).Text(106, "M-100234").Text(122, "TKT").NorvalePacket(),
  };
}

std::unique_ptr<CVXObjectScale> BenchScale() {
  auto scale = std::make_unique<CVXObjectScale>();
  scale->DeviceID("N27-0012");
  scale->LocalStoreID("S001");
  scale->CWANID("WAN-7");
  scale->DecimalDigits(2);
  return scale;
}

// --- the executor, as the host drives it -----------------------------------------------

_SCBCommonOutData* Send(CVXScaleExecutor& executor, const char* name, void** params, int count) {
  return vxhost::SendCallback(executor, name, params, count).release();
}

// One packet through the executor; the ticket goes to the caller.
CVXObjectTicket* Intake(CVXScaleExecutor& executor, const std::vector<uint8_t>& packet, CVXObjectScale& scale) {
  uint32_t length = static_cast<uint32_t>(packet.size());
  char sender[] = "192.168.1.27";
  void* params[] = {const_cast<uint8_t*>(packet.data()), &length, &scale, sender};
  _SCBCommonOutData* out = Send(executor, vxhost::kProcessData, params, 4);
  auto* ticket = static_cast<CVXObjectTicket*>(out->nResult == 0 ? out->pOutParam : nullptr);
  delete out;
  out = Send(executor, vxhost::kGetSendData, params, 0);
  auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
  benchmark::DoNotOptimize(static_cast<unsigned char*>(pair->pData)[0]);
  delete[] static_cast<unsigned char*>(pair->pData);
  delete pair->pLength;
  delete pair;
  delete out;
  return ticket;
}

// --- the baseline: the same tickets built by hand --------------------------------------

_STSystemTime SaleTime() {
  _STSystemTime time;
  time.wYear = 2026;
  time.wMonth = 12;
  time.wDay = 22;
  time.wHour = 10;
  time.wMinute = 15;
  time.wSecond = 7;
  return time;
}

template <class T>
void Origin(T& object) {
  object.LocalStoreID("S001");
  object.CWANID("WAN-7");
  object.ScaleID("12");
  object.IPPoint("192.168.1.27");
  object.DeviceID("N27-0012");
  object.UserID(7);
  object.SubNo(3);
  object.TicketNo(45);
}

// The weighed apples of both editions' line records, before what only one edition sets.
CVXObjectTicketRegistration* AppleLine() {
  auto* line = CVXObjectTicketRegistration::CreateInstance(nullptr);
  Origin(*line);
  line->AlternativeItemID("4011");
  line->Amount(3.74);
  line->PriceToPay(3.74);
  line->EffectivePrice(3.74);
  auto* price = CVXObjectRegistrationPrice::CreateInstance(nullptr);
  price->BasePrice(3.49);
  price->UnitPrice(2.99);
  price->UnitOfMeasureCode(EUnitOfMeasure{0});
  price->ValueTypeName("BasePrice");
  line->BasePrice(price);
  CVXObjectRegistrationPrice::FreeInstance(&price);
  line->Count(0.0);
  auto* weight = CVXObjectRegistrationWeight::CreateInstance(nullptr);
  weight->Value(1.25);
  weight->UnitOfMeasureCode(EUnitOfMeasure{0});
  line->Weight(weight);
  CVXObjectRegistrationWeight::FreeInstance(&weight);
  line->Description("Apples Elstar");
  auto* plu = CVXObjectRegistrationPLU::CreateInstance(nullptr);
  plu->Value(2001);
  plu->UnitOfMeasureCode(EUnitOfMeasure{0});
  line->PLU(plu);
  CVXObjectRegistrationPLU::FreeInstance(&plu);
  line->TradeDate(SaleTime());
  line->SalesType(ETicketType{0});
  line->VoidType(EVoidType{0});
  line->SellType(0);
  line->ScaleType("n27");
  line->FlowNo("0000-WAN-7-S001-12-20261222-101507-000045-000003-0000");
  return line;
}

CVXObjectTicket* LineTicket(CVXObjectTicketRegistration* line) {
  auto* ticket = CVXObjectTicket::CreateInstance(nullptr);
  ticket->SalesType(ETicketType{0});
  ticket->Registration()->push_back(line);
  return ticket;
}

CVXObjectTicket* StandardLineTicket() {
  CVXObjectTicketRegistration* line = AppleLine();
  line->PriceRuleType(EPriceRuleType{0});
  return LineTicket(line);
}

CVXObjectTicket* NorvaleLineTicket() {
  CVXObjectTicketRegistration* line = AppleLine();
  auto* tare = CVXObjectRegistrationTare::CreateInstance(nullptr);
  tare->Type(ETicketTareType{2});
  tare->Value(0.025);
  tare->UnitOfMeasureCode(EUnitOfMeasureTare{0});
  line->TareWeight(tare);
  CVXObjectRegistrationTare::FreeInstance(&tare);
  line->StringBak3("");
  return LineTicket(line);
}

// Payment seqNo of the sale: method and value, its key, what every payment has.
CVXObjectTicketPayment* Payment(int32_t method, double value, int32_t seqNo) {
  auto* payment = CVXObjectTicketPayment::CreateInstance(nullptr);
  Origin(*payment);
  payment->TradeTime(SaleTime());
  payment->PaymentID(method);
  payment->PaymentValue(value);
  payment->SeqNo(seqNo);
  payment->ScaleType("n27");
  payment->FlowNo(seqNo == 1 ? "0006-WAN-7-S001-12-20261222-101507-000045-000003-0001"
                             : "0006-WAN-7-S001-12-20261222-101507-000045-000003-0002");
  return payment;
}

CVXObjectTicketPayment* CardPayment(const char* card, int32_t method, double value, int32_t seqNo, double remain) {
  CVXObjectTicketPayment* payment = Payment(method, value, seqNo);
  payment->CardNo(card);
  payment->RemainMoney(remain);
  return payment;
}

CVXObjectTicket* PaymentTicket() {
  auto* ticket = CVXObjectTicket::CreateInstance(nullptr);
  ticket->Payment()->push_back(CardPayment("4000123412341234", 1, 20.0, 1, 0.0));
  ticket->Payment()->back()->TradeNo("TRX-20261222-0001");
  ticket->Payment()->push_back(CardPayment("6011000990139424", 3, 10.0, 2, 2.66));
  ticket->Payment()->back()->TradeNo("TRX-20261222-0002");
  return ticket;
}

CVXObjectTicketPayment* NorvaleCardPayment(const char* card, int32_t method, double value, int32_t seqNo,
                                           double remain, double bizDiscount, double payDiscount, int32_t confirmed) {
  CVXObjectTicketPayment* payment = CardPayment(card, method, value, seqNo, remain);
  payment->BizDiscount(bizDiscount);
  payment->PayDiscount(payDiscount);
  payment->ManualConfirmFlag(confirmed);
  payment->StringBak3("PAY");
  return payment;
}

CVXObjectTicket* NorvalePaymentTicket() {
  auto* ticket = CVXObjectTicket::CreateInstance(nullptr);
  ticket->Payment()->push_back(NorvaleCardPayment("4000123412341234", 10, 20.0, 1, 0.0, 0.0, 0.5, 0));
  ticket->Payment()->push_back(NorvaleCardPayment("6011000990139424", 11, 10.0, 2, 2.66, 0.2, 0.0, 1));
  return ticket;
}

CVXObjectTicket* TotalsTicket() {
  auto* ticket = CVXObjectTicket::CreateInstance(nullptr);
  Origin(*ticket);
  ticket->PriceToPay(25.85);
  ticket->Amount(27.34);
  ticket->TotalSum(27.34);
  ticket->DiscountAmount(1.5);
  ticket->MemberID("M-100234");
  ticket->CashSum(0.0);
  ticket->ReceiptDate(SaleTime());
  ticket->RoundAmount(-0.01);
  ticket->SellType(0);
  ticket->SalesType(ETicketType{0});
  ticket->ScaleType("n27");
  ticket->FlowNo("0001-WAN-7-S001-12-20261222-101507-000045-000003-0000");
  return ticket;
}

CVXObjectTicket* StandardTotalsTicket() {
  CVXObjectTicket* ticket = TotalsTicket();
  ticket->DiscountPay(0.0);
  return ticket;
}

CVXObjectTicket* NorvaleTotalsTicket() {
  CVXObjectTicket* ticket = TotalsTicket();
  ticket->NoCashSum(20.0);
  ticket->StringBak3("TKT");
  for (CVXObjectTicketPayment* payment : {Payment(1, 20.0, 1), Payment(3, 7.34, 2)}) {
    payment->StringBak3("TKT");
    ticket->Payment()->push_back(payment);
  }
  return ticket;
}

// One edition's sale: its packets and, packet by packet, the ticket the host would build.
using Builder = CVXObjectTicket* (*)();
struct Sale {
  const char* edition;  // the edition name for LoadVXScaleN27RT; null for the standard edition
  std::vector<std::vector<uint8_t>> (*packets)();
  std::vector<Builder> builders;
};
const Sale kStandardSale{nullptr, SalesPackets, {StandardLineTicket, PaymentTicket, StandardTotalsTicket}};
const Sale kNorvaleSale{"Norvale", NorvaleSalesPackets, {NorvaleLineTicket, NorvalePaymentTicket, NorvaleTotalsTicket}};

void ExecutorIntake(benchmark::State& state, const Sale& sale) {
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::ExecutorHandle executor(plugin, plugin.LoadRT(sale.edition));
  std::unique_ptr<CVXObjectScale> scale = BenchScale();
  const std::vector<std::vector<uint8_t>> packets = sale.packets();
  for (auto _ : state) {
    for (const std::vector<uint8_t>& packet : packets) {
      CVXObjectTicket* ticket = Intake(*executor.get(), packet, *scale);
      CVXObjectTicket::FreeInstance(&ticket);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(packets.size()));
}
BENCHMARK_CAPTURE(ExecutorIntake, standard, kStandardSale)->Repetitions(5);
BENCHMARK_CAPTURE(ExecutorIntake, Norvale, kNorvaleSale)->Repetitions(5);

void HostObjectsBaseline(benchmark::State& state, const Sale& sale) {
  for (auto _ : state) {
    for (Builder build : sale.builders) {
      CVXObjectTicket* ticket = build();
      benchmark::DoNotOptimize(ticket);
      CVXObjectTicket::FreeInstance(&ticket);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sale.builders.size()));
}
BENCHMARK_CAPTURE(HostObjectsBaseline, standard, kStandardSale)->Repetitions(5);
BENCHMARK_CAPTURE(HostObjectsBaseline, Norvale, kNorvaleSale)->Repetitions(5);

// The baseline is only fair when it builds what the executor builds.
bool BaselineMatchesTheExecutor(const Sale& sale) {
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::ExecutorHandle executor(plugin, plugin.LoadRT(sale.edition));
  std::unique_ptr<CVXObjectScale> scale = BenchScale();
  const std::vector<std::vector<uint8_t>> packets = sale.packets();
  bool same = true;
  for (size_t i = 0; i < packets.size(); ++i) {
    std::unique_ptr<CVXObjectTicket> decoded(Intake(*executor.get(), packets[i], *scale));
    std::unique_ptr<CVXObjectTicket> built(sale.builders[i]());
    if (decoded == nullptr || vxjson::ToJson(*decoded) != vxjson::ToJson(*built)) {
      std::fprintf(stderr, "%s baseline %zu differs from the executor's ticket:\n%s\n%s\n",
                   sale.edition ? sale.edition : "standard", i,
                   decoded ? vxjson::Dump(vxjson::ToJson(*decoded)).c_str() : "(refused)",
                   vxjson::Dump(vxjson::ToJson(*built)).c_str());
      same = false;
    }
  }
  return same;
}

// Prints the runs as the console does and keeps each benchmark's best time per iteration:
// the machine's other work only ever adds time, so the best repetition is the fairest.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto [entry, added] = m_secondsPerIteration.emplace(run.run_name.function_name, seconds);
      if (!added) entry->second = std::min(entry->second, seconds);
    }
  }
  double SecondsPerIteration(const std::string& name) const {
    const auto found = m_secondsPerIteration.find(name);
    return found == m_secondsPerIteration.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> m_secondsPerIteration;
};

void PrintRatio(const RatioReporter& reporter, const char* edition, const Sale& sale) {
  const double executor = reporter.SecondsPerIteration(std::string("ExecutorIntake/") + edition);
  const double baseline = reporter.SecondsPerIteration(std::string("HostObjectsBaseline/") + edition);
  const double packets = static_cast<double>(sale.builders.size());
  if (executor > 0 && baseline > 0)
    std::printf("real-time intake, %s edition: %.0f packets/s through the executor, %.0f through the host "
                "objects alone; cost ratio %.2f (goal at most 1.50)\n",
                edition, packets / executor, packets / baseline, executor / baseline);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const bool standardMatches = BaselineMatchesTheExecutor(kStandardSale);
  if (!BaselineMatchesTheExecutor(kNorvaleSale) || !standardMatches) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "standard", kStandardSale);
  PrintRatio(reporter, "Norvale", kNorvaleSale);
  benchmark::Shutdown();
  return 0;
}
