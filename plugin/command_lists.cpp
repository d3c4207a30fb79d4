// Which table commands each edition lists, in list order.
#include <array>

#include "exchange/bram.h"
#include "exchange/device_time.h"
#include "exchange/firmware.h"
#include "exchange/password.h"
#include "plugin/edition.h"
#include "records/items/item.h"
#include "records/items/item_norvale.h"
#include "records/items/member_price.h"
#include "records/items/payment_method.h"
#include "records/items/preset.h"
#include "records/items/special_price.h"
#include "records/items/tare.h"
#include "records/store/delivery.h"
#include "records/store/heading_foot.h"
#include "records/store/running_message.h"
#include "records/store/store_info.h"
#include "records/store/user.h"
#include "records/store/vip_info.h"

namespace vxn27 {
namespace {

using Factory = CVXCommandExecutor* (*)();

template <class Command>
CVXCommandExecutor* Make() {
  return new Command();
}

// One row per list position: the standard, Brisken and Norvale command (null: not listed).
struct Row {
  Factory standard;
  Factory brisken;
  Factory norvale;
};

constexpr auto kRows = std::to_array<Row>({
    /*  1 */ {Make<CVXN27_Item_STD>, Make<CVXN27_Item_STD>, Make<CVXN27_Item_Norvale>},
    /*  2 */ {Make<CVXN27_HeadingFoot_STD>, Make<CVXN27_HeadingFoot_STD>, Make<CVXN27_HeadingFoot_STD>},
    /*  3 */ {Make<CVXN27_Tare_STD>, Make<CVXN27_Tare_STD>, Make<CVXN27_Tare_STD>},
    /*  4 */ {Make<CVXN27_PresetDefinition_STD>, Make<CVXN27_PresetDefinition_STD>, Make<CVXN27_PresetDefinition_STD>},
    /*  5 */ {Make<CVXN27_DeviceTime_STD>, Make<CVXN27_DeviceTime_STD>, Make<CVXN27_DeviceTime_STD>},
    /*  6 */ {Make<CVXN27_Password_STD>, Make<CVXN27_Password_STD>, Make<CVXN27_Password_STD>},
    /*  7 */ {Make<CVXN27_RunningMessage_STD>, Make<CVXN27_RunningMessage_STD>, Make<CVXN27_RunningMessage_STD>},
    /*  8 */ {Make<CVXN27_Firmware_STD>, Make<CVXN27_Firmware_STD>, Make<CVXN27_Firmware_STD>},
    /*  9 */ {Make<CVXN27_SpecialPrice_STD>, Make<CVXN27_SpecialPrice_STD>, Make<CVXN27_SpecialPrice_STD>},
    /* 10 */ {Make<CVXN27_StoreInfo_STD>, Make<CVXN27_StoreInfo_STD>, Make<CVXN27_StoreInfo_STD>},
    /* 11 */ {Make<CVXN27_MemberPrice_STD>, Make<CVXN27_MemberPrice_STD>, Make<CVXN27_MemberPrice_Norvale>},
    /* 12 */ {Make<CVXN27_PaymentMethod_STD>, Make<CVXN27_PaymentMethod_STD>, Make<CVXN27_PaymentMethod_Norvale>},
    /* 13 */ {Make<CVXN27_User_STD>, Make<CVXN27_User_Brisken>, Make<CVXN27_User_STD>},
    /* 14 */ {Make<CVXN27_Bram_STD>, Make<CVXN27_Bram_STD>, Make<CVXN27_Bram_STD>},
    /* 15 */ {Make<CVXN27_Delivery_STD>, nullptr, nullptr},
    /* 16 */ {Make<CVXN27_VIPInfo_STD>, nullptr, nullptr},
});

}  // namespace

void AppendEditionCommands(Edition edition, std::vector<CVXCommandExecutor*>& commands) {
  for (const Row& row : kRows) {
    const Factory make = edition == Edition::Brisken ? row.brisken : edition == Edition::Norvale ? row.norvale : row.standard;
    if (make) commands.push_back(make());
  }
}

}  // namespace vxn27
