/*
 * Converts payment methods between host objects and two record layouts: the standard one with
 * name, card device, limits and options, and the Norvale one with just a one-byte ID code and a
 * name. One device table serves both directions of the standard layout, searched by driver and
 * storage when sending and by class and code when reading. Methods that a layout cannot express
 * are refused with kNotRepresentable before a buffer is made. Fields that a layout does not carry
 * are either left alone or set to a fixed value on reading.
 */
#include "records/items/payment_method.h"

#include <memory>
#include <optional>

#include "frame/record_io.h"
#include "frame/record_text.h"
#include "records/items/pricing_layout.h"
#include "records/items/table_helpers.h"
#include "vxhost/objects/pricing.h"

namespace payment_method = vxn27::payment_method;

namespace {

constexpr std::initializer_list<int> kFlags = {4, 5, 6};

// The scale's card payment devices by host driver (and card storage), in both directions.
// Driver 0 without chip storage has a device of its own that the scale reports back in a
// form no host driver matches, so it reads back without a driver.
struct PaymentDevice {
  int32_t driver;
  std::optional<int32_t> storage;  // none: any storage
  uint8_t code;                    // offset 22
  uint8_t deviceClass;             // offset 30
  bool readsBack;
};
// Order matters, because DeviceOf takes the first row that fits. Driver 0 with storage 1 must come
// before driver 0 with any storage; swapped, it would be sent as code 8, class 2 instead of code
// 6, class 3. No row has code 0 and class 0, the pair sent when there is no device.
constexpr PaymentDevice kPaymentDevices[] = {
    {0, 1, 6, 3, true},
    {0, std::nullopt, 8, 2, false},
    {1, std::nullopt, 5, 1, true},
    {2, std::nullopt, 3, 2, true},
    {4, std::nullopt, 7, 2, true},
};
// A driver the scale has no device code for.
constexpr int32_t kUnrepresentableDriver = 5;

// The device of a payment method; none for no driver or a driver the scale does not know.
const PaymentDevice* DeviceOf(const CVXObjectPaymentMethod& method) {
  // Driver 0 is a real driver, so a missing one has to be told apart here, before the value is
  // read with a default.
  if (!method.DriverName().HasValue()) return nullptr;
  const int32_t driver = method.DriverName().GetValueOrDefault();
  const int32_t storage = method.Storage().GetValueOrDefault();
  for (const PaymentDevice& device : kPaymentDevices)
    if (device.driver == driver && (!device.storage || *device.storage == storage)) return &device;
  return nullptr;
}

// Class and code must both match, since class 2 alone covers drivers 2 and 4: code 3 means driver
// 2, code 7 driver 4. Storage is set only where the row names one, so class 3 with code 6 gives
// driver 0 and storage 1. Without a match, driver and storage stay untouched.
void ReadDevice(uint8_t deviceClass, uint8_t code, CVXObjectPaymentMethod& method) {
  for (const PaymentDevice& device : kPaymentDevices) {
    if (!device.readsBack || device.deviceClass != deviceClass || device.code != code) continue;
    method.DriverName(static_cast<EPaymentDriverName>(device.driver));
    if (device.storage) method.Storage(static_cast<ECardStorageType>(*device.storage));
    return;
  }
}

uint16_t OptionBits(const CVXObjectPaymentMethod& method) {
  uint16_t bits = 0;
  if (method.PrintCardNumber()) bits |= payment_method::kOptionPrintCardNumber;
  if (method.PrintCardRemain()) bits |= payment_method::kOptionPrintCardRemain;
  // Only the lowest bit of these two host codes travels: 1 and 3 set the option, 0 and 2 clear it.
  if (static_cast<uint32_t>(method.DefaultAmount().GetValueOrDefault()) & 1u) bits |= payment_method::kOptionDefaultAmount;
  if (static_cast<uint32_t>(method.CardNoType().GetValueOrDefault()) & 1u) bits |= payment_method::kOptionCardNoType;
  return bits;
}

// Sets all four options whether their bits are on or off, so a clear bit reads back as an explicit
// false or 0. The two host codes come back as 0 or 1 only; a card number type of 3 returns as 1.
void ReadOptionBits(uint16_t bits, CVXObjectPaymentMethod& method) {
  method.PrintCardNumber((bits & payment_method::kOptionPrintCardNumber) != 0);
  method.CardNoType(static_cast<ECardNoType>((bits & payment_method::kOptionCardNoType) != 0));
  method.DefaultAmount(static_cast<EDefaultAmount>((bits & payment_method::kOptionDefaultAmount) != 0));
  method.PrintCardRemain((bits & payment_method::kOptionPrintCardRemain) != 0);
}

// Sets the name from a field that holds one; an empty field leaves the name unset.
void ReadName(vxn27::RecordReader& r, size_t offset, size_t width, const std::string& charset, CVXObjectPaymentMethod& method) {
  // Tests the raw field first, so an empty one never reaches the charset conversion.
  if (r.Text(offset, width).empty()) return;
  // The converted text is an array this function owns, and it is released on return. A null result
  // leaves the name unset too.
  std::unique_ptr<char[]> name(vxn27::GetHostText(r, offset, width, charset));
  if (name) method.PaymentName(name.get());
}

// The Norvale scale names payment methods by one byte: 0 to 9, then 'A' to 'Z'.
std::optional<uint8_t> NorvaleIdCode(int32_t id) {
  // IDs 0 to 9 travel as the byte values 0 to 9, not as digit characters. ID 10 becomes 65, which
  // is 'A', and ID 35 becomes 90, which is 'Z'. For other IDs the empty result makes the caller
  // refuse the method.
  if (id < 0 || id > payment_method::kMaxNorvaleId) return std::nullopt;
  return static_cast<uint8_t>(id <= payment_method::kMaxNorvaleDigitId ? id : id + payment_method::kNorvaleLetterBase);
}

// Inverse of NorvaleIdCode, so 65 gives 10 again. It expects a code from that function's range;
// the values between 9 and 'A' stand for no ID.
int32_t NorvalePaymentId(uint8_t code) {
  return code <= payment_method::kMaxNorvaleDigitId ? code : code - payment_method::kNorvaleLetterBase;
}

int DefaultPaymentMethod(CVXN27Command& command, int control, unsigned char** record) {
  return vxn27::DefaultThroughZeroKey<CVXObjectPaymentMethod>(
      command, control, record, [](CVXObjectPaymentMethod& method, int32_t key) { method.PaymentID(key); });
}

}  // namespace

CVXN27_PaymentMethod_STD::CVXN27_PaymentMethod_STD() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_PaymentMethod_STD",
             .tableName = "PaymentMethod",
             .commandNo = payment_method::kTableCode,
             .recordSize = payment_method::kRecordSize,
             .maxRecordsPerPackage = payment_method::kMaxPerPackage,
             .flags = kFlags});
}

// Payment method record, 50 bytes. Without a known device the password input is off.
int CVXN27_PaymentMethod_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto& method = *static_cast<const CVXObjectPaymentMethod*>(object);
  // Comes before the driver check, so a method whose full record is refused can still be named by
  // its key. The ID must fit 16 bits, here and in the full record.
  if (control == EControl_Key) {
    vxn27::OwnedRecord key(payment_method::kKeyRecordSize);
    key.writer().U16(payment_method::kOffsetId, static_cast<uint16_t>(method.PaymentID()));
    return key.Release(record);
  }
  // Only this driver is refused. Another driver missing from the table, such as 3, still gets a
  // record, with device code, class and password input all 0.
  if (method.DriverName().HasValue() && method.DriverName().GetValueOrDefault() == kUnrepresentableDriver)
    return vxhost::kNotRepresentable;
  const PaymentDevice* device = DeviceOf(method);
  vxn27::OwnedRecord out(payment_method::kRecordSize);
  vxn27::RecordWriter& w = out.writer();
  w.U16(payment_method::kOffsetId, static_cast<uint16_t>(method.PaymentID()));
  vxn27::PutHostText(w, payment_method::kOffsetName, payment_method::kNameWidth, method.PaymentName(), m_charset);
  w.U8(payment_method::kOffsetDeviceCode, device ? device->code : 0);
  w.U8(payment_method::kOffsetPasswordInput, device ? static_cast<uint8_t>(method.PasswordInputType().GetValueOrDefault()) : 0);
  w.U8(payment_method::kOffsetPayTimesLimit, static_cast<uint8_t>(method.PayTimesLimit()));
  w.U8(payment_method::kOffsetKeyNo, static_cast<uint8_t>(method.KeyNo()));
  // Only input type 1 is sent as 1; any other type becomes 0 and reads back as 0.
  w.U8(payment_method::kOffsetAmountInput, method.AmountInputType().GetValueOrDefault() == 1);
  w.U16(payment_method::kOffsetOptions, OptionBits(method));
  w.U8(payment_method::kOffsetDeviceClass, device ? device->deviceClass : 0);
  return out.Release(record);
}

// The scale keeps no password input type of its own: every method it reports asks for one.
int CVXN27_PaymentMethod_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader r(record, vxn27::ReceivedLength(length), payment_method::kRecordSize);
  CVXObjectPaymentMethod* method = CVXObjectPaymentMethod::CreateInstance(nullptr);
  method->PaymentID(r.U16(payment_method::kOffsetId));
  ReadName(r, payment_method::kOffsetName, payment_method::kNameWidth, m_charset, *method);
  // The limit and the key number are sent as plain bytes but read as signed ones, so -1 goes out
  // as 255 and returns as -1. Values from -128 to 127 survive the round trip.
  method->PayTimesLimit(r.I8(payment_method::kOffsetPayTimesLimit));
  method->KeyNo(r.I8(payment_method::kOffsetKeyNo));
  ReadOptionBits(r.U16(payment_method::kOffsetOptions), *method);
  method->PasswordInputType(static_cast<EPasswordInputType>(1));
  method->AmountInputType(static_cast<EAmountInputType>(r.U8(payment_method::kOffsetAmountInput) == 1));
  ReadDevice(r.U8(payment_method::kOffsetDeviceClass), r.U8(payment_method::kOffsetDeviceCode), *method);
  // The record sent has no enabled field, so a method counts as enabled because the scale reports
  // it.
  method->Enabled(true);
  vxn27::CheckInLayout(r);
  *object = method;
  return 1;
}

int CVXN27_PaymentMethod_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  return DefaultPaymentMethod(*this, control, record);
}

CVXN27_PaymentMethod_Norvale::CVXN27_PaymentMethod_Norvale() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_PaymentMethod_Norvale",
             .tableName = "PaymentMethod",
             .commandNo = payment_method::kTableCode,
             .recordSize = payment_method::kNorvaleRecordSize,
             .maxRecordsPerPackage = payment_method::kMaxPerPackage,
             .flags = kFlags});
}

// Payment method record, 21 bytes: ID code and name.
int CVXN27_PaymentMethod_Norvale::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto& method = *static_cast<const CVXObjectPaymentMethod*>(object);
  // Unlike in the standard edition, the ID is checked before the key branch, because the key
  // record itself is made of this one-byte code.
  const std::optional<uint8_t> code = NorvaleIdCode(method.PaymentID());
  if (!code) return vxhost::kNotRepresentable;
  if (control == EControl_Key) {
    vxn27::OwnedRecord key(payment_method::kKeyRecordSize);
    key.writer().U8(payment_method::kOffsetNorvaleCode, *code);
    return key.Release(record);
  }
  vxn27::OwnedRecord out(payment_method::kNorvaleRecordSize);
  vxn27::RecordWriter& w = out.writer();
  w.U8(payment_method::kOffsetNorvaleCode, *code);
  vxn27::PutHostText(w, payment_method::kOffsetNorvaleName, payment_method::kNorvaleNameWidth, method.PaymentName(), m_charset);
  return out.Release(record);
}

int CVXN27_PaymentMethod_Norvale::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader r(record, vxn27::ReceivedLength(length), payment_method::kNorvaleRecordSize);
  CVXObjectPaymentMethod* method = CVXObjectPaymentMethod::CreateInstance(nullptr);
  method->PaymentID(NorvalePaymentId(r.U8(payment_method::kOffsetNorvaleCode)));
  // Reading has a width constant of its own, apart from the one used for writing, so a change to
  // the name field has to consider both.
  ReadName(r, payment_method::kOffsetNorvaleName, payment_method::kNorvaleNameReadWidth, m_charset, *method);
  method->Enabled(true);
  vxn27::CheckInLayout(r);
  *object = method;
  return 1;
}

int CVXN27_PaymentMethod_Norvale::DefaultDataToScaleData(int control, unsigned char** record) {
  return DefaultPaymentMethod(*this, control, record);
}
